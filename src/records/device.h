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
#include <list>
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
// check answer for it, kept as its compact JSON text (a tree of it would take
// several times the memory) for the receipt that sells the code. A shop checks
// thousands of codes in a shift, and every marked position of a receipt looks
// its own up: both take the same time however many are kept. What is kept is
// bounded in number and in bytes: past either bound the results checked
// longest ago are dropped first (their sale would need a check again).
class CheckResults {
  public:
    static constexpr std::size_t kMaxEntries = 10000;
    static constexpr std::size_t kMaxBytes = 32 * 1024 * 1024;

    using Entry = std::pair<std::string, std::string>;  // mark, document text

    // The result for `mark` from now on, as the newest one. False when it alone
    // is larger than all that may be kept: then nothing changes.
    bool store(const std::string& mark, std::string document);
    // Null when the mark was not checked (or its result was dropped since).
    const std::string* find(const std::string& mark) const;
    void clear();
    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    // Checked longest ago first.
    std::vector<Entry> entries() const { return {entries_.begin(), entries_.end()}; }

  private:
    std::list<Entry> entries_;  // checked longest ago first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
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

    // Marking-code check results, kept for the receipts of this register as the
    // compact JSON text of the register's "document". False when the result is
    // too large to be kept.
    bool storeCheckResult(const std::string& mark, std::string document);
    std::optional<nlohmann::ordered_json> findCheckResult(const std::string& mark) const;
    void clearCheckResults();
    // A copy, checked longest ago first.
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
