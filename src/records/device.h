// What belongs to one register, and how a call finds it.
//
// A till may have several registers (two legal entities, or excise goods on a
// register of their own), all driven through this one library. The host
// connects each with ConnectEquipment and passes the id it got back as the
// first argument of every method that works with a register; each connected
// register keeps its settings, the marking-code check results for its receipts
// and its last marking-code result in a DeviceRecord of its own. Hosts that
// configure with SetParameter and never connect (and every id that no
// ConnectEquipment gave) work with the library-wide record.
//
// The host may call from many threads at once (a server process of the
// platform does): a record guards itself, and a call works with a copy of its
// record's settings taken when the call begins (CallScope), so that a setting
// changed by another thread takes effect with the next call, never halfway
// through one.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host_values.h"
#include "records/last_error.h"
#include "records/settings.h"

// Decoded marking code -> the "document" object of the register's successful
// check answer for it, in the order the codes were first checked. A shop checks
// thousands of codes in a shift, and every marked position of a receipt looks
// its own up: both take the same time however many are kept.
class CheckResults {
  public:
    using Json = nlohmann::ordered_json;
    using Entry = std::pair<std::string, Json>;

    // The result for `mark` from now on; a mark checked before keeps its place.
    void store(const std::string& mark, Json result);
    // Null when the mark was not checked.
    const Json* find(const std::string& mark) const;
    void clear();
    std::size_t size() const { return entries_.size(); }
    // In the order the marks were first checked.
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;  // mark -> place in entries_
};

class DeviceRecord {
  public:
    explicit DeviceRecord(DriverSettings initial = {}) : settings_(std::move(initial)) {}
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;

    DriverSettings settings() const;
    void replaceSettings(const DriverSettings& settings);
    template <class Change>
    void changeSettings(Change&& change) {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(settings_);
    }
    // The record's own settings without its guard: for code that runs outside
    // any host call on one thread (the tests of single functions, the tools).
    DriverSettings& unguardedSettings() { return settings_; }

    // Marking-code check results, kept for the receipts of this register.
    void storeCheckResult(const std::string& mark, CheckResults::Json result);
    std::optional<CheckResults::Json> findCheckResult(const std::string& mark) const;
    void clearCheckResults();
    // A copy, in the order the marks were first checked.
    std::vector<CheckResults::Entry> checkResults() const;

    // The ProcessingKMResult document of the last RequestKM that the register
    // answered with "result" 0; empty from the start of every RequestKM until then.
    WideString lastProcessingKMResult() const;
    void setLastProcessingKMResult(WideString document);

  private:
    mutable std::mutex mutex_;
    DriverSettings settings_;
    CheckResults checks_;
    WideString lastProcessingKMResult_;
};

// ---- The records of the library.

// The library-wide record: lives as long as the library.
const std::shared_ptr<DeviceRecord>& libraryDevice();
// The record of a connected device; null for an id that no ConnectEquipment
// gave, or one that was disconnected since.
std::shared_ptr<DeviceRecord> connectedDevice(std::string_view id);
// Keeps `settings` for the register they point at (BasicURL and ClientID): a
// register that is connected already has its record updated and keeps its id;
// another gets a record and an id of its own, never one in use. The first id
// is "12345".
std::string connectDevice(const DriverSettings& settings);
// Forgets the device; an unknown id changes nothing. A call that is working
// with the device keeps its record until it ends.
void disconnectDevice(std::string_view id);

// Forgets every connected device and gives the library-wide record its
// initial values: for harnesses that run many host calls in one process.
void resetDevices();

// ---- The call in progress on this thread.

// Set up by the component for every call the host makes: the record the call
// works with, and the last-error record of the component object it was made
// on. Scopes nest; the inner one wins until it ends.
class CallScope {
  public:
    CallScope(std::shared_ptr<DeviceRecord> device, LastErrorSlot* lastError);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    DriverSettings& settings() { return settings_; }
    DeviceRecord& device() { return *device_; }
    LastErrorSlot& lastError() { return *lastError_; }

  private:
    std::shared_ptr<DeviceRecord> device_;
    DriverSettings settings_;  // copied from the record when the call began
    LastErrorSlot* lastError_;
    CallScope* outer_;
};

// The record the current call works with (the library-wide one outside a call).
DeviceRecord& currentDevice();

// Changes the settings of the current call's record, and the call's copy with
// them.
template <class Change>
void changeSettings(Change&& change);

// ---- Implementation of the template above.
CallScope* currentCallScope();

template <class Change>
void changeSettings(Change&& change) {
    CallScope* scope = currentCallScope();
    if (scope == nullptr) {
        libraryDevice()->changeSettings(change);
        return;
    }
    scope->device().changeSettings(change);
    scope->settings() = scope->device().settings();
}
