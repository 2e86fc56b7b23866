// A scripted stand-in for the register's HTTP service, running inside the test
// process on 127.0.0.1 with a port the system picks.
//
//   FakeRegister reg;                                   // listening when constructed
//   reg.baseUrl();                                      // "http://127.0.0.1:PORT"
//   reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, body);
//   reg.on("POST", "/api012/v1/receipt.json").reply(200, body).delay(50ms);
//   reg.on("POST", "/fiscalcheck.xml").drop();          // connection closed, no answer
//   reg.on("GET", "/z").raw("HTTP/1.1 200 OK\r\n...");   // bytes the server could not send
//   reg.on("GET", "/z").raw(bytes, 1s);                 // ... one byte a second
//   reg.on("GET", "/x").reply(500, "a").then(200, "b"); // answers in turn, the last repeats
//   reg.on("GET", "/y").respond([](const RecordedRequest& r) { return Reply{...}; });
//   reg.requests();                                     // everything that arrived, in order
//   reg.requestsTo("/api012/v1/receipt.json");          // only those to one path
//
// Scripts match on the method and the path without the query string. A request
// that no script matches gets 404. Each request is recorded before it is
// answered, so once the driver's call has returned its requests are all there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query exactly as sent on the wire, nothing decoded
    std::string path;    // target up to "?" (raw)
    std::string query;   // target behind "?" (raw; empty when there is none)
    // As the server parsed them: names as sent, one entry per header line.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string user;      // from "Authorization: Basic ..." (empty without one)
    std::string password;  // likewise
    bool hasBasicAuth = false;
    std::string body;

    // First value of a header, name compared without case; empty when absent.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    // The raw "key=value" pairs of the query, in order.
    std::vector<std::pair<std::string, std::string>> queryPairs() const;
    // The percent-decoded value of the first query pair with that (raw) key.
    std::optional<std::string> queryParam(std::string_view key) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType;  // empty: "application/xml" for *.xml paths, else "application/json"
    std::chrono::milliseconds delay{0};  // waited before answering (capped at kMaxDelay)
    bool drop = false;                   // close the connection without any answer
    // Not empty: written to the socket as it is in place of an answer, then the
    // connection is closed; with a pace, one byte at a time, for at most kMaxDelay.
    std::string raw;
    std::chrono::milliseconds pace{0};
};

class FakeRegister {
  public:
    static constexpr std::chrono::milliseconds kMaxDelay{5000};

    using Responder = std::function<Reply(const RecordedRequest&)>;

    // Edits the script of one method and path; every call replaces or extends it.
    class Script {
      public:
        // The answer from now on (replaces earlier ones).
        Script& reply(int status, std::string body = {}, std::string contentType = {});
        // One more answer in the sequence: each request takes the next one, the
        // last one is repeated.
        Script& then(int status, std::string body = {}, std::string contentType = {});
        // The last answer in the sequence waits this long before it goes out.
        Script& delay(std::chrono::milliseconds duration);
        // The last answer in the sequence is a connection closed without a word.
        Script& drop();
        // The answer from now on is these bytes exactly, with a pause after each
        // byte when a pace is given: the status lines, headers and encodings
        // that a well-behaved server never sends.
        Script& raw(std::string bytes, std::chrono::milliseconds pace = {});
        // Answers computed per request (for stateful tests); replaces the sequence.
        Script& respond(Responder responder);

      private:
        friend class FakeRegister;
        Script(FakeRegister* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
        FakeRegister* owner_;
        std::string key_;
    };

    FakeRegister();
    ~FakeRegister();
    FakeRegister(const FakeRegister&) = delete;
    FakeRegister& operator=(const FakeRegister&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:PORT", no trailing slash

    Script on(std::string_view method, std::string_view path);
    // Forgets every script (requests stay recorded).
    void clearScripts();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view path) const;
    std::size_t requestCount() const;
    // The last request; fails the current test when there is none.
    RecordedRequest lastRequest() const;
    void clearRequests();

  private:
    struct Rule {
        std::vector<Reply> replies;
        std::size_t next = 0;
        Responder responder;
    };

    Reply answerFor(const RecordedRequest& request);
    Rule& rule(const std::string& key);  // caller holds mutex_

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Rule> rules_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port on which nobody listens while this object lives: the socket is
// bound (so no one else gets the port) but never listens, so a connection is
// refused at once.
class ClosedPort {
  public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;

  private:
    std::intptr_t socket_ = -1;  // a descriptor, or a SOCKET handle on Windows
    int port_ = -1;
};

// Percent-decoding of a query value ("+" stays "+").
std::string percentDecode(std::string_view text);
