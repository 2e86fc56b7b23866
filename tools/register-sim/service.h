// The register's HTTP service without the HTTP: each route turns one request
// into one answer against the shared register. The front (main.cpp) owns the
// sockets, the authentication and the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "faults.h"
#include "register.h"
#include "repeats.h"
#include "request_log.h"
#include "tape.h"

namespace sim {

struct Service {
    explicit Service(CashRegister::Options options, std::time_t now)
        : cashRegister(std::move(options), now) {}

    CashRegister cashRegister;
    // The receipts and corrections made, by their identifier ("externalId N",
    // "sessionId N"): each service names its own.
    RememberedRequests repeats;

    // ---- What the workbench page shows, and the faults it arms.
    Tape tape;
    // The marking-code checks answered, newest first.
    std::deque<nlohmann::ordered_json> markChecks;
    RequestLog requests;
    Faults faults;
    // Counts every change the page could show, so that it asks for the whole
    // state only when something happened.
    std::uint64_t version = 1;

    void checkedMark(const MarkChecked& checked, std::time_t now);
};

// A late answer's wait, cut short when the simulator stops.
class Pause {
  public:
    // False when the wait was cut short.
    bool wait(std::chrono::seconds length) {
        std::unique_lock guard(mutex_);
        return !stopped_.wait_for(guard, length, [this] { return stopping_; });
    }
    void stopAll() {
        {
            const std::scoped_lock guard(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
};

struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;  // decoded, first value of each name
    std::string body;
    std::time_t now = 0;

    std::string queryValue(const std::string& name) const {
        const auto found = query.find(name);
        return found != query.end() ? found->second : std::string();
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType;
    std::string note;  // what happened, for the request's log line
    // For the page's request log: the request came again under an identifier
    // already made a document for, and what it got.
    std::string repeat;
};

using Handler = Reply (*)(Service&, const Request&);

// What a receipt or correction under `identifier` ("externalId N", empty when
// the request has none) gets before anything is read: when the identifier made
// a document, the same request (path and `document`, the body less the
// identifier) gets that document's answer again, marked on the tape, and
// nothing else happens; another request is refused in the service's form
// (`refuse`). Nothing when the identifier is new.
std::optional<Reply> answerRepeat(Service& service, const std::string& identifier,
                                  const Request& request, const std::string& document,
                                  Reply (*refuse)(const Refused&));
// After a document was made for the request: its answer, for a repeat.
void rememberAnswer(Service& service, const std::string& identifier, const Request& request,
                    std::string document, const Reply& reply, int fiscalDocument);

// A request of the register's service as the faults let it through: refused
// in the service's form, carried out as usual, or carried out and then
// answered late, with a 500, or not at all (drop). Runs under the front's lock.
struct Served {
    Reply reply;
    bool drop = false;
    int delaySeconds = 0;
    std::string fault;  // the fault it met, for the request log
};
Served serveWithFaults(Service& service, Handler handler, const Request& request);

struct Route {
    const char* method;
    const char* path;
    Handler handler;
};

// The format 1.2 service under "/api012/v1/".
std::vector<Route> routesV12();
// The format 1.05 service at the root.
std::vector<Route> routesV105();
// Printing and the drawer, both dialects: X report (1.2), cash in and out,
// copies, text, the settlement report.
std::vector<Route> routesPrinting();
// ", cash in X, out Y, drawer Z": the drawer's moves of the current (or just
// closed) shift, for the log line of a closing.
std::string cashMovesNote(const CashRegister& reg);

// ---- Registration of the fiscal storage, both dialects.
// Registering, changing the registration and closing the storage.
std::vector<Route> routesRegistration();
// The registration's part of the format 1.2 status: "status"."reg", "model",
// and the storage's phase and format version under "fs".
void addRegistrationStatus12(const CashRegister& reg, nlohmann::ordered_json& status);
// The register's state for the workbench page: shift, counters, drawer,
// backlog, registration.
nlohmann::ordered_json registerState(const CashRegister& reg, std::time_t now);

// The format 1.05 JSON status ("/cashboxstatus.json"): the registration and a
// summary of the shift.
Reply registrationStatus105(Service& service, const Request& request);

}  // namespace sim
