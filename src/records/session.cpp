#include "records/session.h"

#include "records/bounds.h"

#include <algorithm>
#include <iterator>

namespace velto {

// ---- CheckResults

bool CheckResults::store(const std::string& mark, std::string document) {
    const std::size_t size = mark.size() + document.size();
    if (size > kMaxBytes) {
        return false;
    }
    if (const auto found = index_.find(mark); found != index_.end()) {
        bytes_ -= found->second->first.size() + found->second->second.size();
        entries_.erase(found->second);
        index_.erase(found);
    }
    while (!entries_.empty() && (entries_.size() >= kMaxEntries || bytes_ + size > kMaxBytes)) {
        const Entry& oldest = entries_.front();
        bytes_ -= oldest.first.size() + oldest.second.size();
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

// ---- MarkingState

bool MarkingState::storeCheckResult(const std::string& mark, std::string document) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return checks_.store(mark, std::move(document));
}

std::optional<std::string> MarkingState::findCheckResult(const std::string& mark) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string* found = checks_.find(mark);
    if (found == nullptr) {
        return std::nullopt;
    }
    return *found;
}

void MarkingState::clearCheckResults() {
    const std::lock_guard<std::mutex> lock(mutex_);
    checks_.clear();
}

std::vector<CheckResults::Entry> MarkingState::checkResults() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return checks_.entries();
}

WideString MarkingState::lastProcessingKMResult() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastProcessingKMResult_;
}

void MarkingState::setLastProcessingKMResult(WideString document) {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastProcessingKMResult_ = std::move(document);
}

// ---- ReceiptDoubt

void ReceiptDoubt::keep(Request request) {
    const std::lock_guard<std::mutex> lock(mutex_);
    kept_ = std::move(request);
}

std::optional<ReceiptDoubt::Request> ReceiptDoubt::repeatOf(std::uint64_t input,
                                                            Clock::time_point now) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!kept_ || kept_->input != input || now - kept_->sent > kReceiptDoubtLifetime) {
        return std::nullopt;
    }
    return kept_;
}

void ReceiptDoubt::end() {
    const std::lock_guard<std::mutex> lock(mutex_);
    kept_.reset();
}

// ---- Connection

DriverSettings Connection::settings() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

// ---- Registry

namespace {

// The form asks for an address ending in "/", the equipment form for one
// without: both name the same register.
std::string_view registerAddress(std::string_view url) {
    while (!url.empty() && url.back() == '/') {
        url.remove_suffix(1);
    }
    return url;
}

}  // namespace

Registry& Registry::process() {
    static Registry instance;
    return instance;
}

std::shared_ptr<Connection> Registry::connect(const DriverSettings& settings) {
    const std::string_view address = registerAddress(settings.BasicURL);
    const std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(registers_.begin(), registers_.end(), [&](const Register& r) {
        return r.address == address && r.clientId == settings.ClientID;
    });
    if (found == registers_.end()) {
        registers_.push_back(
            {std::to_string(nextId_++), std::string(address), settings.ClientID, {}});
        found = std::prev(registers_.end());
    }
    auto connection = std::make_shared<Connection>(found->id, settings);
    // Holds that ended are forgotten as new ones come, so that a session that
    // connects around every operation does not grow the list.
    std::erase_if(found->holders, [](const std::weak_ptr<Connection>& h) { return h.expired(); });
    found->holders.push_back(connection);
    return connection;
}

Registry::Found Registry::find(std::string_view id) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(registers_.begin(), registers_.end(),
                                    [&](const Register& r) { return r.id == id; });
    Found result;
    if (found == registers_.end()) {
        return result;
    }
    result.given = true;
    for (auto holder = found->holders.rbegin(); holder != found->holders.rend(); ++holder) {
        if ((result.lastHolder = holder->lock())) {
            break;
        }
    }
    return result;
}

void Registry::reset() {
    const std::lock_guard<std::mutex> lock(mutex_);
    registers_.clear();
    nextId_ = 12345;
}

// ---- Session

DriverSettings Session::settings() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

std::string Session::connect(const DriverSettings& settings) {
    std::shared_ptr<Connection> connection = Registry::process().connect(settings);
    std::string id = connection->id();
    std::shared_ptr<Connection> replaced;  // released outside the guard
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& held = connections_[id];
    replaced = std::move(held);
    held = std::move(connection);
    return id;
}

void Session::disconnect(std::string_view id) {
    std::shared_ptr<Connection> released;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = connections_.find(id); found != connections_.end()) {
        released = std::move(found->second);
        connections_.erase(found);
    }
}

std::shared_ptr<RegisterState> Session::stateFor(const std::string& registerId) {
    std::shared_ptr<RegisterState>& state = registers_[registerId];
    if (!state) {
        state = std::make_shared<RegisterState>();
    }
    return state;
}

Route Session::route(std::optional<std::string_view> id) {
    if (id) {
        std::shared_ptr<Connection> own;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (const auto found = connections_.find(*id); found != connections_.end()) {
                own = found->second;
            }
        }
        const Registry::Found other = own ? Registry::Found{} : Registry::process().find(*id);
        if (const auto& connection = own ? own : other.lastHolder) {
            const std::lock_guard<std::mutex> lock(mutex_);
            return {connection->settings(), stateFor(connection->id())};
        }
        if (other.given) {
            const std::lock_guard<std::mutex> lock(mutex_);
            return {settings_, stateFor(""), true};
        }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return {settings_, stateFor("")};
}

void Session::reset() {
    std::map<std::string, std::shared_ptr<Connection>, std::less<>> released;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        released.swap(connections_);
        registers_.clear();
        settings_ = DriverSettings{};
    }
    lastError_.reset();
}

}  // namespace velto
