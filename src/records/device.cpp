#include "records/device.h"

#include <map>

// ---- CheckResults

void CheckResults::store(const std::string& mark, Json result) {
    const auto [place, added] = index_.try_emplace(mark, entries_.size());
    if (added) {
        entries_.emplace_back(mark, std::move(result));
    } else {
        entries_[place->second].second = std::move(result);
    }
}

const CheckResults::Json* CheckResults::find(const std::string& mark) const {
    const auto place = index_.find(mark);
    return place != index_.end() ? &entries_[place->second].second : nullptr;
}

void CheckResults::clear() {
    entries_.clear();
    index_.clear();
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

void DeviceRecord::storeCheckResult(const std::string& mark, CheckResults::Json result) {
    const std::lock_guard<std::mutex> lock(mutex_);
    checks_.store(mark, std::move(result));
}

std::optional<CheckResults::Json> DeviceRecord::findCheckResult(const std::string& mark) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const CheckResults::Json* found = checks_.find(mark)) {
        return *found;
    }
    return std::nullopt;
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
    std::map<std::string, std::shared_ptr<DeviceRecord>, std::less<>> devices;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// The form asks for an address ending in "/", the equipment form for one
// without: both name the same register.
std::string_view registerAddress(std::string_view url) {
    while (!url.empty() && url.back() == '/') {
        url.remove_suffix(1);
    }
    return url;
}

bool sameRegister(const DriverSettings& a, const DriverSettings& b) {
    return registerAddress(a.BasicURL) == registerAddress(b.BasicURL) && a.ClientID == b.ClientID;
}

}  // namespace

const std::shared_ptr<DeviceRecord>& libraryDevice() {
    static const std::shared_ptr<DeviceRecord> record = std::make_shared<DeviceRecord>();
    return record;
}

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
    DeviceRecord& library = *libraryDevice();
    library.replaceSettings(DriverSettings{});
    library.clearCheckResults();
    library.setLastProcessingKMResult({});
}

// ---- The call in progress

namespace {

thread_local CallScope* currentScope = nullptr;

}  // namespace

CallScope::CallScope(std::shared_ptr<DeviceRecord> device, LastErrorSlot* lastError)
    : device_(device ? std::move(device) : libraryDevice()),
      settings_(device_->settings()),
      lastError_(lastError != nullptr ? lastError : &currentLastError()),
      outer_(currentScope) {
    currentScope = this;
}

CallScope::~CallScope() {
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
