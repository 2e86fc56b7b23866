/*
 * Keeps the state of each connected register, hands out the ids that hosts know them by, and ties
 * a running call to one of them. A connect finds or makes a record in a mutex-guarded map; a call
 * looks its record up by id and opens a scope on it, which the free functions at the end consult
 * through a thread-local pointer. With no scope open they fall back to one library-wide record.
 * Each record guards its settings and its size-bounded store of check results with its own mutex.
 */
#include "records/device.h"

#include <iterator>
#include <map>

// ---- CheckResults

bool CheckResults::store(const std::string& mark, std::string document) {
    const std::size_t size = mark.size() + document.size();
    // A document too large even for an empty store is refused before anything is removed, so an
    // earlier result for the same mark stays.
    if (size > kMaxBytes) {
        return false;
    }
    // The old entry goes first, so its bytes are not counted twice and the renewed mark counts as
    // the newest for eviction.
    if (const auto found = index_.find(mark); found != index_.end()) {
        bytes_ -= found->second->first.size() + found->second->second.size();
        entries_.erase(found->second);
        index_.erase(found);
    }
    // Evicts from the front until one more entry fits both limits. With a limit of 100 bytes, 90
    // held and 30 arriving, entries go until at most 70 remain.
    while (!entries_.empty() && (entries_.size() >= kMaxEntries || bytes_ + size > kMaxBytes)) {
        const Entry& oldest = entries_.front();
        bytes_ -= oldest.first.size() + oldest.second.size();
        // The key is a reference into the front entry, so the index must be cleaned before that
        // entry is popped.
        index_.erase(oldest.first);
        entries_.pop_front();
    }
    entries_.emplace_back(mark, std::move(document));
    index_.emplace(mark, std::prev(entries_.end()));
    bytes_ += size;
    return true;
}

const std::string* CheckResults::find(const std::string& mark) const {
    const auto found = index_.find(mark);
    return found != index_.end() ? &found->second->second : nullptr;
}

void CheckResults::clear() {
    entries_.clear();
    index_.clear();
    bytes_ = 0;
}

// ---- DeviceRecord

DriverSettings DeviceRecord::settings() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void DeviceRecord::replaceSettings(const DriverSettings& settings) {
    const std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

bool DeviceRecord::storeCheckResult(const std::string& mark, std::string document) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return checks_.store(mark, std::move(document));
}

std::optional<nlohmann::ordered_json> DeviceRecord::findCheckResult(const std::string& mark) const {
    std::string text;
    {
        // The lock covers only the copy of the text; parsing a long document happens outside it
        // and does not hold up other threads.
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::string* found = checks_.find(mark);
        if (found == nullptr) {
            return std::nullopt;
        }
        text = *found;
    }
    // The dump of a document that was read within the nesting bound.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    return document;
}

void DeviceRecord::clearCheckResults() {
    const std::lock_guard<std::mutex> lock(mutex_);
    checks_.clear();
}

std::vector<CheckResults::Entry> DeviceRecord::checkResults() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return checks_.entries();
}

WideString DeviceRecord::lastProcessingKMResult() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastProcessingKMResult_;
}

void DeviceRecord::setLastProcessingKMResult(WideString document) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastProcessingKMResult_ = std::move(document);
}

// ---- The records of the library

namespace {

constexpr long kFirstDeviceId = 12345;

struct Registry {
    std::mutex mutex;
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, std::shared_ptr<DeviceRecord>, std::less<>> devices;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The form asks for an address ending in "/", the equipment form for one
// without: both name the same register.
std::string_view registerAddress(std::string_view url) {
    // Strips every trailing slash, so "x", "x/" and "x//" compare equal. The result points into
    // the caller's string.
    while (!url.empty() && url.back() == '/') {
        url.remove_suffix(1);
    }
    return url;
}

bool sameRegister(const DriverSettings& a, const DriverSettings& b) {
    // One address with two different ClientIDs counts as two registers.
    return registerAddress(a.BasicURL) == registerAddress(b.BasicURL) && a.ClientID == b.ClientID;
}

}  // namespace

const std::shared_ptr<DeviceRecord>& libraryDevice() {
    static const std::shared_ptr<DeviceRecord> record = std::make_shared<DeviceRecord>();
    return record;
}

// The caller shares ownership, so the record outlives a disconnect for as long as a call still
// holds it.
std::shared_ptr<DeviceRecord> connectedDevice(std::string_view id) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.devices.find(id);
    return found != r.devices.end() ? found->second : nullptr;
}

std::string connectDevice(const DriverSettings& settings) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [id, device] : r.devices) {
        // Takes the record's mutex while the registry's is held; code that took them in the
        // opposite order could deadlock. A reconnect keeps the id and the stored check results and
        // replaces only the settings.
        if (sameRegister(device->settings(), settings)) {
            device->replaceSettings(settings);
            return id;
        }
    }
    // The lowest id not in use: the first register gets the id that hosts have
    // always received, and ids stay short however often registers come and go.
    for (long number = kFirstDeviceId;; ++number) {
        std::string id = std::to_string(number);
        if (r.devices.find(id) == r.devices.end()) {
            r.devices.emplace(id, std::make_shared<DeviceRecord>(settings));
            return id;
        }
    }
}

void disconnectDevice(std::string_view id) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.devices.find(id);
    if (found != r.devices.end()) {
        r.devices.erase(found);
    }
}

void resetDevices() {
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        r.devices.clear();
    }
    // The library record is emptied in place, since others may hold pointers to it.
    DeviceRecord& library = *libraryDevice();
    library.replaceSettings(DriverSettings{});
    library.clearCheckResults();
    library.setLastProcessingKMResult({});
}

// ---- The call in progress

namespace {

thread_local CallScope* currentScope = nullptr;

}  // namespace

// The settings are read from the device just chosen, so device_ has to be initialized before
// settings_. Without a slot of its own, a nested scope inherits the outer one's, because
// currentScope still points there until the body runs.
CallScope::CallScope(std::shared_ptr<DeviceRecord> device, LastErrorSlot* lastError)
    : device_(device ? std::move(device) : libraryDevice()),
      settings_(device_->settings()),
      lastError_(lastError != nullptr ? lastError : &currentLastError()),
      outer_(currentScope) {
    currentScope = this;
}

CallScope::~CallScope() {
    // Scopes must end in reverse order on the thread that opened them, or the pointer would name a
    // finished scope.
    currentScope = outer_;
}

CallScope* currentCallScope() {
    return currentScope;
}

DeviceRecord& currentDevice() {
    return currentScope != nullptr ? currentScope->device() : *libraryDevice();
}

DriverSettings& settings() {
    return currentScope != nullptr ? currentScope->settings()
                                   : libraryDevice()->unguardedSettings();
}

LastErrorSlot& currentLastError() {
    if (currentScope != nullptr) {
        return currentScope->lastError();
    }
    static LastErrorSlot library;
    return library;
}
