// Who owns what.
//
// A component object is one session of the platform: it owns its settings
// (what SetParameter, Open, ConnectEquipment and EquipmentTest write), its last
// error, its connections and its marking-code state. Nothing of one session is
// ever seen by another, except through the register registry.
//
// A connection is one session's hold on one register, made by
// ConnectEquipment: its settings come from the connection document and the
// defaults only, never from another register or another session.
//
// The register registry is the one piece of process-wide state besides the log
// writer. It gives ids: the first register connected in the process gets
// "12345"; the same register (the same BasicURL, a trailing "/" aside, and the
// same ClientID) gets the same id in every session; an id, once given, names
// that register for the life of the process and is never given to another.
// DisconnectEquipment releases the calling session's hold only; the register
// stays connected while any session holds it.
//
// The host may call from many threads at once (a server process of the
// platform does): every piece guards itself, and a call works with a copy of
// its settings taken when it begins, so that a setting changed by another
// thread takes effect with the next call, never halfway through one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "records/last_error.h"
#include "records/settings.h"

namespace velto {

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

// What one session knows of the marking codes it checked on one register: the
// check results kept for its receipts, and its last RequestKM's result. It
// belongs to the session and the register together, and outlives the
// session's disconnect and reconnect of that register.
class MarkingState {
  public:
    // False when the result is too large to be kept.
    bool storeCheckResult(const std::string& mark, std::string document);
    // The kept result, as the compact JSON text of the register's "document".
    std::optional<std::string> findCheckResult(const std::string& mark) const;
    void clearCheckResults();
    // A copy, checked longest ago first.
    std::vector<CheckResults::Entry> checkResults() const;

    // The ProcessingKMResult document of the last RequestKM that the register
    // answered with "result" 0; empty from the start of every RequestKM until then.
    WideString lastProcessingKMResult() const;
    void setLastProcessingKMResult(WideString document);

  private:
    mutable std::mutex mutex_;
    CheckResults checks_;
    WideString lastProcessingKMResult_;
};

// A receipt or correction whose request reached the register and whose answer
// was lost or could not be read: the register may have made it. The same
// receipt asked for again is sent exactly as it went, with the same
// identifier, so that a register that recognises a repeated identifier answers
// with the document it made instead of making a second one. Any other receipt,
// any other call that makes the register act, an answer that settles it (done
// or refused) or kReceiptDoubtLifetime ends the doubt.
class ReceiptDoubt {
  public:
    using Clock = std::chrono::steady_clock;
    struct Request {
        std::uint64_t input = 0;  // digest of what the host asked for
        std::string target;       // path and query, as sent
        std::string body;         // as sent
        std::string identifier;   // the request's identifier (externalId, sessionId)
        Clock::time_point sent{};
    };

    void keep(Request request);
    // The request kept for the host's `input`, unless it is older than
    // kReceiptDoubtLifetime at `now`.
    std::optional<Request> repeatOf(std::uint64_t input, Clock::time_point now) const;
    void end();

  private:
    mutable std::mutex mutex_;
    std::optional<Request> kept_;
};

// What one session keeps with one register.
struct RegisterState {
    MarkingState marking;
    ReceiptDoubt doubt;
};

// One session's hold on one register.
class Connection {
  public:
    Connection(std::string id, DriverSettings settings)
        : id_(std::move(id)), settings_(std::move(settings)) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& id() const { return id_; }
    DriverSettings settings() const;
    template <class Change>
    void changeSettings(Change&& change) {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(settings_);
    }

  private:
    const std::string id_;
    mutable std::mutex mutex_;
    DriverSettings settings_;
};

// The process's register ids.
class Registry {
  public:
    static Registry& process();

    // A new hold on the register that `settings` point at, under the
    // register's id (given now if the register never had one).
    std::shared_ptr<Connection> connect(const DriverSettings& settings);

    struct Found {
        bool given = false;                      // the id was ever given
        std::shared_ptr<Connection> lastHolder;  // null when nobody holds it
    };
    // The connection made last to the register `id` names, of those still held.
    Found find(std::string_view id) const;

    // Forgets every id: for harnesses that run many host calls in one process.
    void reset();

  private:
    struct Register {
        std::string id;
        std::string address;
        std::string clientId;
        std::vector<std::weak_ptr<Connection>> holders;  // connected longest ago first
    };
    mutable std::mutex mutex_;
    std::vector<Register> registers_;
    long nextId_ = 12345;
};

// What a call works with: the settings, and what the session keeps with the
// register the call names. Refused: the call names an id that nobody holds any
// longer.
struct Route {
    DriverSettings settings;
    std::shared_ptr<RegisterState> state;
    bool refused = false;
};

class Session {
  public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    DriverSettings settings() const;
    // Changes the session's settings and those of every connection it holds.
    template <class Change>
    void changeSettings(Change&& change);
    // The session's settings alone, as one step.
    template <class Change>
    void changeOwnSettings(Change&& change) {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(settings_);
    }

    // Holds the register `settings` point at; returns its id. Connecting a
    // register this session holds already replaces the hold's settings.
    std::string connect(const DriverSettings& settings);
    // Releases this session's hold; an id it does not hold changes nothing.
    void disconnect(std::string_view id);

    // The route of a call that names the register `id` (nullopt: the method
    // names none). An id this session holds: its connection. One that another
    // session holds: the connection made last to that register. One that was
    // given and that nobody holds: refused. Any other: the session's own
    // settings.
    Route route(std::optional<std::string_view> id);

    LastErrorSlot& lastError() const { return lastError_; }

    // Forgets every connection and marking-code state and gives the settings
    // and the last error their initial values: for harnesses.
    void reset();

  private:
    std::shared_ptr<RegisterState> stateFor(const std::string& registerId);

    mutable std::mutex mutex_;
    DriverSettings settings_;
    std::map<std::string, std::shared_ptr<Connection>, std::less<>> connections_;
    // By register id; "" for the session's own settings.
    std::map<std::string, std::shared_ptr<RegisterState>, std::less<>> registers_;
    // Guarded by itself: reading it changes nothing of the session.
    mutable LastErrorSlot lastError_;
};

template <class Change>
void Session::changeSettings(Change&& change) {
    std::vector<std::shared_ptr<Connection>> held;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(settings_);
        for (const auto& [id, connection] : connections_) {
            held.push_back(connection);
        }
    }
    for (const auto& connection : held) {
        connection->changeSettings(change);
    }
}

}  // namespace velto
