/*
 * Serves the workbench page from the built-in asset table, along with a JSON view of the
 * simulator's state and the calls that set or clear faults. The handlers that touch the Service
 * take the shared mutex first, and a successful change raises service.version, which the page's
 * polling compares with the number it last saw. The handlers do not check where a request came
 * from, so refuseForeignWorkbenchRequest has to run ahead of them.
 */
#include "ui_routes.h"

#include <charconv>
#include <ctime>
#include <string>

#include "ui_assets.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kJsonType = "application/json; charset=utf-8";

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The size tests come first because size() - 5 on a shorter name would wrap around and make substr
// throw.
const char* contentTypeOf(std::string_view name) {
    if (name.size() >= 5 && name.substr(name.size() - 5) == ".html") {
        return "text/html; charset=utf-8";
    }
    if (name.size() >= 3 && name.substr(name.size() - 3) == ".js") {
        return "text/javascript; charset=utf-8";
    }
    if (name.size() >= 4 && name.substr(name.size() - 4) == ".css") {
        return "text/css; charset=utf-8";
    }
    return "application/octet-stream";
}

// The replace handler turns invalid UTF-8 in a string into U+FFFD; the default handler would throw
// while the answer is being built.
void sendJson(httplib::Response& res, int status, const Json& json) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(json.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

// Reads many parts of the service, so the caller must already hold the lock.
Json wholeState(const Service& service, std::time_t now) {
    Json state;
    state["version"] = service.version;
    state["register"] = registerState(service.cashRegister, now);
    state["faults"] = service.faults.toJson(service.cashRegister);
    state["tape"] = service.tape.newestFirst(100);
    // Starts as an explicit array so that no checks give [] and not null.
    Json marks = Json::array();
    for (const Json& entry : service.markChecks) {
        marks.push_back(entry);
    }
    state["marks"] = std::move(marks);
    state["requests"] = service.requests.newestFirst(100);
    return state;
}

}  // namespace

bool isWorkbenchPath(std::string_view path) {
    return path == "/ui" || startsWith(path, "/ui/") || startsWith(path, "/control/");
}

// True means res is already filled in and the caller must stop; false leaves res untouched.
bool refuseForeignWorkbenchRequest(const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    // Cuts off the port: "localhost:8080" becomes "localhost" and "[::1]:8080" becomes "[::1]". A
    // bare "[::1]" ends in a bracket, so its last colon is kept. A missing Host stays empty and is
    // refused below.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.back() != ']') {
        host.resize(colon);
    }
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") {
        sendJson(res, 403, {{"ok", false}, {"error", "страница открывается только по 127.0.0.1"}});
        return true;
    }
    // Only the start is compared, so "application/json; charset=utf-8" passes too.
    if (req.method == "POST" &&
        !startsWith(req.get_header_value("Content-Type"), "application/json")) {
        sendJson(res, 415, {{"ok", false}, {"error", "нужен Content-Type: application/json"}});
        return true;
    }
    return false;
}

// The handlers keep references to service and lock, so both must outlive the server's use of them.
void addWorkbenchRoutes(httplib::Server& server, Service& service, std::mutex& lock) {
    server.Get("/ui",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ui/"); });
    for (std::size_t i = 0; i < kUiAssetCount; ++i) {
        const UiAsset& asset = kUiAssets[i];
        const std::string name = asset.name;
        const std::string path = name == "index.html" ? "/ui/" : "/ui/" + name;
        server.Get(path, [asset](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(reinterpret_cast<const char*>(asset.data), asset.size,
                            contentTypeOf(asset.name));
        });
    }
    // The page asks every second; with "since" equal to the current version it
    // gets the version back alone.
    server.Get("/ui/state.json",
               [&service, &lock](const httplib::Request& req, httplib::Response& res) {
                   const std::string since = req.get_param_value("since");
                   // Stays 0 when "since" is missing or not a number, since from_chars leaves its
                   // target alone on failure.
                   std::uint64_t known = 0;
                   std::from_chars(since.data(), since.data() + since.size(), known);
                   const std::scoped_lock guard(lock);
                   if (known == service.version) {
                       sendJson(res, 200, {{"version", service.version}});
                       return;
                   }
                   sendJson(res, 200, wholeState(service, std::time(nullptr)));
               });

    server.Get("/control/faults",
               [&service, &lock](const httplib::Request&, httplib::Response& res) {
                   const std::scoped_lock guard(lock);
                   sendJson(res, 200, service.faults.toJson(service.cashRegister));
               });
    server.Post("/control/faults", [&service, &lock](const httplib::Request& req,
                                                     httplib::Response& res) {
        // A control call is a few dozen bytes; nothing larger is read.
        nlohmann::json request(nlohmann::json::value_t::discarded);
        // A body of 8193 bytes is never parsed and leaves request discarded, the same value a
        // failed parse returns, so one test covers both.
        if (req.body.size() <= 8192) {
            request = nlohmann::json::parse(req.body, nullptr, false);
        }
        if (request.is_discarded()) {
            sendJson(res, 400, {{"ok", false}, {"error", "тело не является JSON (до 8 КиБ)"}});
            return;
        }
        const std::time_t now = std::time(nullptr);
        // Held until the answer is built, so a poll cannot see the fault applied without its tape
        // entry and new version.
        const std::scoped_lock guard(lock);
        Faults::Outcome outcome = service.faults.apply(request, service.cashRegister, now);
        if (!outcome.ok) {
            sendJson(res, 400, {{"ok", false}, {"error", outcome.text}});
            return;
        }
        if (outcome.shiftOpened) {
            service.tape.print(shiftOpenedDocument(service.cashRegister, *outcome.shiftOpened, ""));
        }
        // A page polling with since=7 now finds version 8 and gets the whole state; the refusal
        // above returns earlier and leaves the version as it was.
        ++service.version;
        sendJson(res, 200, {{"ok", true}, {"text", outcome.text}});
    });
    server.Post("/control/clear",
                [&service, &lock](const httplib::Request&, httplib::Response& res) {
                    const std::scoped_lock guard(lock);
                    service.faults.clear(service.cashRegister);
                    ++service.version;
                    sendJson(res, 200, {{"ok", true}, {"text", "all faults cleared"}});
                });
}

}  // namespace sim
