// A whole ProcessCheck of 20 positions the way the platform makes it (the
// add-in loaded from its file, the call through the component's interfaces)
// against a register served on loopback inside this process, next to the cost
// that no driver can avoid: the same request body sent with the same HTTP client
// (libcurl, a new connection each time) and its answer read.
//
// Wall-clock time: the register's side runs on a thread of its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_support.h"
#include "formats/json_writer.h"
#include "platform/host_values.h"
#include "receipts/receipt_v12.h"
#include "records/call.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;

constexpr int kPositions = 20;
constexpr const char* kReceiptPath = "/api012/v1/receipt.json";
constexpr const char* kAnswer =
    R"({"result":0,"document":{"cycle":41,"dt":"2024-03-05T10:20:30Z","docNumber":1187,)"
    R"("receipt":23,"ftsSite":"www.nalog.gov.ru","fiscalCode":"3522746513"}})";

// The register's service: one fixed answer, nothing recorded.
class LoopbackRegister {
  public:
    LoopbackRegister() {
        server_.Post(kReceiptPath, [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kAnswer, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("cannot bind to 127.0.0.1");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~LoopbackRegister() {
        server_.stop();
        thread_.join();
    }
    LoopbackRegister(const LoopbackRegister&) = delete;
    LoopbackRegister& operator=(const LoopbackRegister&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

const LogFolder* logFolder = nullptr;
const LoopbackRegister* loopback = nullptr;

std::size_t collect(char* bytes, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(bytes, size * count);
    return size * count;
}

// One POST as the driver's client makes it (its headers, basic authentication),
// on a new handle and so a new connection; the answer body, empty on failure.
std::string bareExchange(const std::string& url, const std::string& body) {
    CURL* handle = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json, text/plain");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    std::string answer;
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(handle, CURLOPT_USERNAME, "su");
    curl_easy_setopt(handle, CURLOPT_PASSWORD, "47");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(&answer));
    long status = 0;
    if (curl_easy_perform(handle) != CURLE_OK ||
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
        answer.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    return answer;
}

void BM_BareExchange(benchmark::State& state) {
    Session session;
    Call call(session);
    call.settings().debugOutput = false;
    tinyxml2::XMLDocument package;
    const std::string xml = checkPackageV12(kPositions);
    package.Parse(xml.c_str(), xml.size());
    const std::string body = makeProcessCheckJSON(call, package);
    const std::string url = loopback->baseUrl() + kReceiptPath +
                            "?silent=false&clientId=507416&externalId=1709633700000001";
    for (auto _ : state) {
        if (bareExchange(url, body).empty()) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
}

// The other half of what a call cannot avoid: the host's document of the same
// 20 positions parsed once, and nothing else.
void BM_ParsePackage(benchmark::State& state) {
    const std::string xml = checkPackageV12(kPositions);
    for (auto _ : state) {
        tinyxml2::XMLDocument package;
        benchmark::DoNotOptimize(package.Parse(xml.c_str(), xml.size()));
    }
}

// Every attribute of the element and of the elements under it, its name and
// value written escaped into a JSON text: what reading each value once and
// writing it into the request costs.
void writeEveryValue(const tinyxml2::XMLElement& element, std::string& json) {
    json += '{';
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        appendJsonString(json, a->Name());
        json += ':';
        appendJsonString(json, a->Value());
        json += ',';
    }
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        writeEveryValue(*child, json);
    }
    json += '}';
}

// The least that a log-off call of the same 20 positions could do with the
// same libraries and a log of the same size, with nothing checked, bounded or
// masked: the host's UTF-16 text made UTF-8, the plain parse, every value read
// once and written into a JSON text, the call's log bytes appended to a file
// kept open (before the exchange, and after it), the bare exchange, the answer
// parsed and the output document made and turned into UTF-16. What the add-in
// takes over this is what its checks, its translation's rules and its log's
// formatting and file checks cost.
void BM_LeastCall(benchmark::State& state) {
    const std::string xml = checkPackageV12(kPositions);
    const WideString hostText = utf8ToWide(xml);
    tinyxml2::XMLDocument sample;
    sample.Parse(xml.c_str(), xml.size());
    Session session;
    Call call(session);
    call.settings().debugOutput = false;
    const std::string body = makeProcessCheckJSON(call, sample);
    const std::string url = loopback->baseUrl() + kReceiptPath +
                            "?silent=false&clientId=507416&externalId=1709633700000001";
    // What a log-off call of this package writes to the log: 11,123 bytes
    // before the exchange (its entries, then the request) and 248 after it.
    const std::string entries(body.size() < 11122 ? 11122 - body.size() : 0, 'x');
    const std::string answerEntry(248, 'x');
    const int log = ::open(logFolder->logFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                           S_IRUSR | S_IWUSR);
    if (log < 0) {
        state.SkipWithError("cannot open the log");
        return;
    }
    unsigned calls = 0;
    for (auto _ : state) {
        const std::optional<std::string> text = tryWideToUtf8(hostText);
        tinyxml2::XMLDocument package;
        package.Parse(text->c_str(), text->size());
        std::string json;
        json.reserve(body.size());
        writeEveryValue(*package.RootElement(), json);
        benchmark::DoNotOptimize(json.data());
        std::string written;
        written.reserve(entries.size() + body.size() + 1);
        written.append(entries).append(body).push_back('\n');
        benchmark::DoNotOptimize(::write(log, written.data(), written.size()));
        const std::string answer = bareExchange(url, body);
        if (answer.empty()) {
            state.SkipWithError("the exchange failed");
            break;
        }
        benchmark::DoNotOptimize(::write(log, answerEntry.data(), answerEntry.size()));
        const Json parsed = Json::parse(answer);
        benchmark::DoNotOptimize(utf8ToWide(makeCheckDocOutV12(parsed["document"])));
        if (++calls % 512 == 0) {
            state.PauseTiming();
            benchmark::DoNotOptimize(::ftruncate(log, 0));
            state.ResumeTiming();
        }
    }
    ::close(log);
}

enum class Log { Off, On, Unwritable };

// The platform's calls: the add-in found and created once, the method number
// looked up once, then ProcessCheck again and again.
void BM_ProcessCheck(benchmark::State& state, Log mode) {
    const std::string tmpdir = std::getenv("TMPDIR");
    if (mode == Log::Unwritable) {
        // The driver writes no log at all into a folder with a name this long.
        setenv("TMPDIR", (logFolder->logFile().parent_path() / std::string(250, 'x')).c_str(), 1);
    }
    // Each object has settings of its own.
    std::optional<AddIn> addin;
    const auto load = [&addin, mode] {
        addin.reset();
        addin.emplace(AddIn::load());
        addin->setParameter("BasicURL", loopback->baseUrl());
        addin->setParameter("debugOutput", mode == Log::On);
    };
    load();
    const long processCheck = addin->findMethod("ProcessCheck");
    const Arg device = Arg::text("1");
    const Arg print = Arg::boolean(false);
    const Arg package = Arg::text(checkPackageV12(kPositions));

    unsigned calls = 0;
    for (auto _ : state) {
        const auto result = addin->call(processCheck, {device, print, package, Arg::out()});
        if (!result.ok || result.ret.vt != VTYPE_BOOL || !result.ret.bVal) {
            state.SkipWithError("ProcessCheck failed");
            break;
        }
        // The host's memory manager keeps every output document; a new object
        // (of the same loaded library) lets them go now and then.
        if (++calls % 512 == 0) {
            state.PauseTiming();
            load();
            logFolder->trim();
            state.ResumeTiming();
        }
    }
    setenv("TMPDIR", tmpdir.c_str(), 1);
}

BENCHMARK(BM_BareExchange)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParsePackage)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeastCall)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Off: the host's debugOutput false, only the entries that are always written;
// on: every entry; unwritable: no log at all, the floor under both.
BENCHMARK_CAPTURE(BM_ProcessCheck, log_off, Log::Off)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProcessCheck, log_on, Log::On)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ProcessCheck, log_unwritable, Log::Unwritable)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const LogFolder folder;
    logFolder = &folder;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const LoopbackRegister server;
    loopback = &server;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
