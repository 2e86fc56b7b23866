// register-sim: a stateful stand-in for the cash register's HTTP service on
// 127.0.0.1, both dialects, for running the driver without a register.
//
//   register-sim [--port N] [--login L] [--password P] [--max-seconds N]
//                [--shift-age HOURS] [--cash AMOUNT] [--ofd-online] [--unregistered]
//                [--fault NAME[:KIND]]...
//
// The first line on stdout is "listening on http://127.0.0.1:PORT" (with
// --port 0 the system picks the port), the second names the workbench page
// ("workbench http://127.0.0.1:PORT/ui/"); every request to the register's
// service and to the control API then gets one line on stderr. SIGINT or
// SIGTERM stop it (on Windows: Ctrl+C, Ctrl+Break, or the console closing),
// and so does --max-seconds.
//
// Platform: the stop signals, the command line and the console's text are
// told apart below (StopWaiter, commandLine); localTime in register.cpp;
// everything else is portable C++ and cpp-httplib.

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "service.h"
#include "ui_routes.h"

// After httplib.h, which brings in winsock2.h before windows.h can bring in
// the older winsock.h.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <windows.h>

#include <condition_variable>
#include <utility>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

constexpr const char* kUsage =
    "usage: register-sim [options]\n"
    "  --port N           port on 127.0.0.1 (default 8088; 0 picks a free one)\n"
    "  --login L          user name the service accepts (default su)\n"
    "  --password P       password the service accepts (default 47)\n"
    "  --max-seconds N    stop after N seconds\n"
    "  --shift-age HOURS  start with a shift opened HOURS ago (over 24: expired)\n"
    "  --cash AMOUNT      cash in the drawer at start, e.g. 1000.00\n"
    "  --ofd-online       pass every document on to the operator at once\n"
    "                     (default: they stay in the unsent backlog)\n"
    "  --unregistered     start with a fiscal storage that has not been registered\n"
    "                     (default: registered, ready for shifts and receipts)\n"
    "  --fault NAME[:KIND]  arm a one-off fault at start, as the page arms it: the\n"
    "                     next operation (of KIND: receipt, correction, ...) is\n"
    "                     carried out and then answered with a 500 (error500), a\n"
    "                     dropped connection (drop); repeat it to arm more\n";

struct Options {
    int port = 8088;
    std::string login = "su";
    std::string password = "47";
    std::optional<long> maxSeconds;
    sim::CashRegister::Options cashRegister;
    // Control requests {"fault": NAME, "kind": KIND}, applied in order at start.
    std::vector<nlohmann::json> faults;
};

std::optional<long> wholeNumber(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Returns the options, or an error text for the usage line.
std::optional<Options> parseOptions(const std::vector<std::string>& argv, std::string& error) {
    const int argc = static_cast<int>(argv.size());
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "-h") {
            error.clear();
            return std::nullopt;
        }
        if (name == "--ofd-online") {
            options.cashRegister.ofdOnline = true;
            continue;
        }
        if (name == "--unregistered") {
            options.cashRegister.unregistered = true;
            continue;
        }
        if (!value) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return std::nullopt;
            }
            value = argv[++i];
        }
        const auto number = wholeNumber(*value);
        if (name == "--port" && number && *number <= 65535) {
            options.port = static_cast<int>(*number);
        } else if (name == "--login") {
            options.login = *value;
        } else if (name == "--password") {
            options.password = *value;
        } else if (name == "--max-seconds" && number) {
            options.maxSeconds = *number;
        } else if (name == "--shift-age" && number) {
            options.cashRegister.openShiftAge = *number * 3600;
        } else if (name == "--cash" && sim::parseMoney(*value) && *sim::parseMoney(*value) >= 0) {
            options.cashRegister.cash = *sim::parseMoney(*value);
        } else if (name == "--fault") {
            // What needs more than a kind (a refusal's code, a delay's seconds)
            // the page and the control API arm.
            const auto colon = value->find(':');
            nlohmann::json fault{{"fault", value->substr(0, colon)}};
            if (colon != std::string::npos) {
                fault["kind"] = value->substr(colon + 1);
            }
            options.faults.push_back(std::move(fault));
        } else {
            error = "bad option " + name + " " + *value;
            return std::nullopt;
        }
    }
    if (options.cashRegister.unregistered && options.cashRegister.openShiftAge) {
        error = "--shift-age needs a registered fiscal storage, not --unregistered";
        return std::nullopt;
    }
    return options;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        text += {kAlphabet[v >> 18 & 63], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63],
                 kAlphabet[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        text += {kAlphabet[v >> 18 & 63], kAlphabet[v >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += {kAlphabet[v >> 18 & 63], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63], '='};
    }
    return text;
}

// Every line of the simulator's output, its log of requests above all, goes
// out whole: one write under one lock, so that the lines of threads answering
// at the same time never run into one another.
void writeLine(std::FILE* stream, std::string_view line) {
    static std::mutex mutex;
    std::string whole(line);
    whole += '\n';
    const std::scoped_lock guard(mutex);
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
}

std::string clockNow() {
    const std::tm t = sim::localTime(std::time(nullptr));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// What the handler of the current request did, and the fault it met, for its
// log line; the server logs a request on the thread that handled it.
thread_local std::string requestNote;
thread_local std::string requestFault;
thread_local std::string requestRepeat;
thread_local bool requestDropped = false;

void addRoutes(httplib::Server& server, sim::Service& service, std::mutex& lock, sim::Pause& pause,
               const std::vector<sim::Route>& routes) {
    for (const sim::Route& route : routes) {
        const sim::Handler handler = route.handler;
        auto serve = [&service, &lock, &pause, handler](const httplib::Request& req,
                                                        httplib::Response& res) {
            sim::Request request;
            request.method = req.method;
            request.path = req.path;
            for (const auto& [name, value] : req.params) {
                request.query.emplace(name, value);
            }
            request.body = req.body;
            request.now = std::time(nullptr);
            sim::Served served;
            {
                const std::scoped_lock guard(lock);
                served = sim::serveWithFaults(service, handler, request);
            }
            if (served.delaySeconds > 0) {
                pause.wait(std::chrono::seconds(served.delaySeconds));
            }
            requestNote = std::move(served.reply.note);
            requestFault = std::move(served.fault);
            requestRepeat = std::move(served.reply.repeat);
            requestDropped = served.drop;
            if (served.drop) {
                // The status line and headers go out, the promised body never
                // does: the client sees the connection break off.
                res.set_content_provider(
                    1, "application/json",
                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            }
            res.status = served.reply.status;
            res.set_content(served.reply.body, served.reply.contentType.c_str());
        };
        if (std::string_view(route.method) == "GET") {
            server.Get(route.path, serve);
        } else {
            server.Post(route.path, serve);
        }
    }
}

// What the main thread waits for: a request to stop, or the end of the
// listener's thread. Made before any other thread is started.
class StopWaiter {
  public:
    static constexpr int kListenerEnded = -1;

    StopWaiter();
    ~StopWaiter();
    StopWaiter(const StopWaiter&) = delete;
    StopWaiter& operator=(const StopWaiter&) = delete;

    // Called by the listener's thread as it ends.
    void listenerEnded();
    // Waits up to `limit`: the number of the stop signal that came,
    // kListenerEnded, or 0 when neither came in time.
    int wait(std::chrono::nanoseconds limit);

  private:
#if defined(_WIN32)
    static BOOL WINAPI onConsoleEvent(DWORD event);
    static std::atomic<StopWaiter*> current_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int signal_ = 0;
    bool listenerEnded_ = false;
#else
    sigset_t signals_;
#endif
};

#if defined(_WIN32)

// The console runs its handlers on a thread of their own, which may take a
// lock: the stop is handed over through a condition variable. A console event
// is named by the C library's signal it stands for, so the log line reads as
// it does on Linux.
std::atomic<StopWaiter*> StopWaiter::current_ = nullptr;

StopWaiter::StopWaiter() {
    current_ = this;
    SetConsoleCtrlHandler(&StopWaiter::onConsoleEvent, TRUE);
}

StopWaiter::~StopWaiter() {
    SetConsoleCtrlHandler(&StopWaiter::onConsoleEvent, FALSE);
    current_ = nullptr;
}

BOOL WINAPI StopWaiter::onConsoleEvent(DWORD event) {
    const int number = event == CTRL_C_EVENT       ? SIGINT
                       : event == CTRL_BREAK_EVENT ? SIGBREAK
                                                   : SIGTERM;  // closed, logoff, shutdown
    StopWaiter* const waiter = current_;
    if (waiter == nullptr) {
        return FALSE;
    }
    {
        const std::scoped_lock guard(waiter->mutex_);
        waiter->signal_ = number;
    }
    waiter->changed_.notify_all();
    return TRUE;
}

void StopWaiter::listenerEnded() {
    {
        const std::scoped_lock guard(mutex_);
        listenerEnded_ = true;
    }
    changed_.notify_all();
}

int StopWaiter::wait(std::chrono::nanoseconds limit) {
    std::unique_lock guard(mutex_);
    changed_.wait_for(guard, limit, [this] { return signal_ != 0 || listenerEnded_; });
    if (listenerEnded_) {
        return kListenerEnded;
    }
    return std::exchange(signal_, 0);
}

#else

// Signals are taken by the main thread alone, with sigtimedwait: every thread
// the server starts inherits this mask. The listener's thread reports its end
// with SIGUSR1.
StopWaiter::StopWaiter() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

StopWaiter::~StopWaiter() = default;

void StopWaiter::listenerEnded() {
    kill(getpid(), SIGUSR1);
}

int StopWaiter::wait(std::chrono::nanoseconds limit) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit);
    const timespec pause{static_cast<std::time_t>(whole.count()),
                         static_cast<long>((limit - whole).count())};
    const int received = sigtimedwait(&signals_, nullptr, &pause);
    if (received == SIGUSR1) {
        return kListenerEnded;
    }
    return received == SIGINT || received == SIGTERM ? received : 0;
}

#endif

// The command line as UTF-8. On Windows the narrow argv is in the ANSI code
// page, so it is read in its wide form; and stdout and stderr carry the UTF-8
// bytes as they are, with "\n" line ends as on Linux, to a console switched to
// UTF-8 for as long as the simulator runs, so the Russian lines read right.
#if defined(_WIN32)
std::string wideToUtf8(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();  // the terminating NUL
    return text;
}

class Console {
  public:
    Console() : codePage_(GetConsoleOutputCP()) {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        SetConsoleOutputCP(CP_UTF8);
    }
    ~Console() {
        if (codePage_ != 0) {
            SetConsoleOutputCP(codePage_);
        }
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

  private:
    UINT codePage_;
};

std::vector<std::string> commandLine(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide != nullptr && i < count; ++i) {
        args.push_back(wideToUtf8(wide[i]));
    }
    LocalFree(wide);
    return args;
}
#else
struct Console {};

std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
#endif

}  // namespace

int main(int argc, char** rawArgv) {
    [[maybe_unused]] const Console console;
    std::string error;
    const std::optional<Options> options = parseOptions(commandLine(argc, rawArgv), error);
    if (!options) {
        const std::string_view usage(kUsage);
        writeLine(stderr, (error.empty() ? "" : "register-sim: " + error + "\n") +
                              std::string(usage.substr(0, usage.size() - 1)));
        return error.empty() ? 0 : 2;
    }

    StopWaiter waiter;

    sim::Service service(options->cashRegister, std::time(nullptr));
    for (const nlohmann::json& fault : options->faults) {
        const sim::Faults::Outcome armed =
            service.faults.apply(fault, service.cashRegister, std::time(nullptr));
        if (!armed.ok) {
            writeLine(stderr, "register-sim: --fault " + fault.dump() + ": " + armed.text);
            return 2;
        }
    }
    std::mutex lock;
    sim::Pause latePause;
    httplib::Server server;

    const std::string expectedAuth = "Basic " + base64(options->login + ":" + options->password);
    server.set_pre_routing_handler(
        [&expectedAuth](const httplib::Request& req, httplib::Response& res) {
            if (sim::isWorkbenchPath(req.path)) {
                return sim::refuseForeignWorkbenchRequest(req, res)
                           ? httplib::Server::HandlerResponse::Handled
                           : httplib::Server::HandlerResponse::Unhandled;
            }
            if (req.get_header_value("Authorization") == expectedAuth) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"register\"");
            res.set_content("{\"result\":401,\"message\":\"Неверный логин или пароль\"}",
                            "application/json; charset=utf-8");
            requestNote = req.has_header("Authorization") ? "wrong credentials" : "no credentials";
            return httplib::Server::HandlerResponse::Handled;
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404 && res.body.empty()) {
            res.set_content("{\"result\":404,\"message\":\"Нет такого метода\"}",
                            "application/json; charset=utf-8");
        }
    });
    // Each request is logged just before its answer goes out (the logger would run
    // after it): a client that has the answer finds its line in the log, and the
    // lines of one client's requests stand in the order it sent them.
    // The page's own requests (it asks every second) stay out of the log; the
    // control calls go in with their outcome, the register's requests also into
    // the request log the page shows.
    server.set_post_routing_handler([&service, &lock](const httplib::Request& req,
                                                      httplib::Response& res) {
        const bool page = req.path == "/ui" || req.path.rfind("/ui/", 0) == 0;
        const bool control = !page && sim::isWorkbenchPath(req.path);
        const bool dropped = requestDropped;
        if (!page) {
            std::string line = clockNow() + " " + req.method + " " + req.target + " -> " +
                               (dropped ? std::string("no answer") : std::to_string(res.status));
            if (control) {
                line += " " + res.body;
            } else if (!requestNote.empty()) {
                line += " " + requestNote;
            }
            writeLine(stderr, line);
        }
        if (!page && !control) {
            sim::RequestRecord record;
            record.time = clockNow();
            record.method = req.method;
            record.target = req.target;
            record.status = dropped ? 0 : res.status;
            record.note = requestNote;
            record.request = req.body;
            record.answer = dropped ? "(соединение оборвано, ответа нет)" : res.body;
            record.fault = requestFault;
            record.repeat = requestRepeat;
            const std::scoped_lock guard(lock);
            service.requests.add(std::move(record));
            ++service.version;
        }
        requestNote.clear();
        requestFault.clear();
        requestRepeat.clear();
        requestDropped = false;
    });
    addRoutes(server, service, lock, latePause, sim::routesV12());
    addRoutes(server, service, lock, latePause, sim::routesV105());
    addRoutes(server, service, lock, latePause, sim::routesPrinting());
    addRoutes(server, service, lock, latePause, sim::routesRegistration());
    sim::addWorkbenchRoutes(server, service, lock);

    int port = options->port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port <= 0) {
        writeLine(stderr,
                  "register-sim: cannot listen on 127.0.0.1:" + std::to_string(options->port));
        return 3;
    }
    writeLine(stdout, "listening on http://127.0.0.1:" + std::to_string(port));
    writeLine(stdout, "workbench http://127.0.0.1:" + std::to_string(port) + "/ui/");

    std::atomic<bool> listenFailed = false;
    std::thread listener([&server, &listenFailed, &waiter] {
        if (!server.listen_after_bind()) {
            listenFailed = true;
        }
        waiter.listenerEnded();
    });

    const auto deadline = options->maxSeconds
                              ? std::optional(std::chrono::steady_clock::now() +
                                              std::chrono::seconds(*options->maxSeconds))
                              : std::nullopt;
    bool listenerEnded = false;
    while (!listenerEnded) {
        std::chrono::nanoseconds wait = std::chrono::seconds(1);
        if (deadline) {
            const auto left = *deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::seconds(0)) {
                writeLine(stderr, "register-sim: --max-seconds reached");
                break;
            }
            if (left < wait) {
                wait = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
            }
        }
        const int received = waiter.wait(wait);
        if (received > 0) {
            writeLine(stderr, "register-sim: stopping on signal " + std::to_string(received));
            break;
        }
        listenerEnded = received == StopWaiter::kListenerEnded;
    }

    // Late answers still waiting are sent now, so that the server's threads end.
    latePause.stopAll();
    // A stop that comes before the listener has started would be lost, so it
    // is repeated until the listener reports its end.
    while (!listenerEnded) {
        server.stop();
        listenerEnded = waiter.wait(std::chrono::milliseconds(20)) == StopWaiter::kListenerEnded;
    }
    listener.join();
    return listenFailed ? 1 : 0;
}
