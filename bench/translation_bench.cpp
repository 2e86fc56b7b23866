// The work the driver does on the host's thread besides waiting for the register:
// translating a check package into the register's request, next to a plain parse
// of the same package, the stored marking-code results a receipt looks its codes
// up in, and text conversion at the boundary.
//
// The debug log is off (the host's debugOutput false); the entries that are
// always written still go to the log, in a folder of the benchmark's own.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "platform/host_values.h"
#include "receipts/receipt_v105.h"
#include "receipts/receipt_v12.h"
#include "records/bounds.h"
#include "records/call.h"
#include "records/log.h"

using namespace velto;

namespace {

const LogFolder* logFolder = nullptr;

// The session and call the translations are made for, with the log off.
Session& benchSession() {
    static Session session;
    return session;
}
Call& benchCall() {
    static Call call(benchSession());
    return call;
}

void quiet() {
    benchCall().settings().debugOutput = false;
}

// Now and then, outside the timed part: the always-written entries add up.
void trimLog(benchmark::State& state) {
    static unsigned calls = 0;
    if (++calls % 256 == 0) {
        state.PauseTiming();
        logFolder->trim();
        state.ResumeTiming();
    }
}

// The plain parse: the floor under every translation.
tinyxml2::XMLError parse(const std::string& xml) {
    tinyxml2::XMLDocument package;
    return package.Parse(xml.c_str(), xml.size());
}

// The package read as the add-in reads the host's (parsed within the bounds,
// its text let go once parsed) and translated into the body of receipt.json or
// of fiscalcheck.xml. Without the bound on the size of the host's document,
// which the largest of these packages are past.
std::string translate(std::string xml, bool v105) {
    tinyxml2::XMLDocument package;
    if (!readXMLWithin(package, xml, std::numeric_limits<std::size_t>::max()).ok()) {
        return {};
    }
    std::string().swap(xml);
    return v105 ? makeProcessCheckXML(benchCall(), false, package, "1709633700123456")
                : makeProcessCheckJSON(benchCall(), package);
}

std::string translateV12(const std::string& xml) {
    return translate(xml, false);
}

std::string translateV105(const std::string& xml) {
    return translate(xml, true);
}

// Time per position next to the time per package.
void countPositions(benchmark::State& state, std::int64_t positions) {
    state.counters["per_position"] = benchmark::Counter(
        static_cast<double>(positions),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The floor: the package parsed and nothing else.
void BM_ParsePackage(benchmark::State& state) {
    const std::string xml = checkPackageV12(static_cast<int>(state.range(0)));
    parse(xml);  // warm-up: the heap of a process that has done this before
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(xml));
    }
    countPositions(state, state.range(0));
}

// Parsed and translated into the body of receipt.json.
void BM_TranslateV12(benchmark::State& state) {
    quiet();
    benchCall().marking().clearCheckResults();
    const std::string xml = checkPackageV12(static_cast<int>(state.range(0)));
    translateV12(xml);  // warm-up
    for (auto _ : state) {
        benchmark::DoNotOptimize(translateV12(xml));
        trimLog(state);
    }
    countPositions(state, state.range(0));
}

void BM_ParsePackageV105(benchmark::State& state) {
    const std::string xml = checkPackageV105(static_cast<int>(state.range(0)));
    parse(xml);  // warm-up: the heap of a process that has done this before
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(xml));
    }
    countPositions(state, state.range(0));
}

// Parsed and translated into the body of fiscalcheck.xml.
void BM_TranslateV105(benchmark::State& state) {
    quiet();
    const std::string xml = checkPackageV105(static_cast<int>(state.range(0)));
    translateV105(xml);  // warm-up
    for (auto _ : state) {
        benchmark::DoNotOptimize(translateV105(xml));
        trimLog(state);
    }
    countPositions(state, state.range(0));
}

// The package of a shoe shop's sale from the tests' fixtures: four positions, two
// of them marked, an agent's and a vendor's data.
std::string markedSaleFixture() {
    std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/sale_marked_agent.xml",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_ParseFixture(benchmark::State& state) {
    const std::string xml = markedSaleFixture();
    parse(xml);  // warm-up: the heap of a process that has done this before
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse(xml));
    }
}
BENCHMARK(BM_ParseFixture);

void BM_TranslateFixture(benchmark::State& state) {
    quiet();
    benchCall().marking().clearCheckResults();
    const std::string xml = markedSaleFixture();
    translateV12(xml);  // warm-up
    for (auto _ : state) {
        benchmark::DoNotOptimize(translateV12(xml));
        trimLog(state);
    }
}
BENCHMARK(BM_TranslateFixture);

// The most positions whose package the host's size bound lets through.
int largestAccepted(std::string (*package)(int, int)) {
    // The packages grow by the same text every four positions.
    const auto size = [package](int positions) { return package(positions, 0).size(); };
    const std::size_t cycle = size(8) - size(4);
    int positions = static_cast<int>(4 * (kMaxHostDocumentBytes - size(4)) / cycle) + 4;
    while (size(positions) > kMaxHostDocumentBytes) {
        --positions;
    }
    return positions;
}

int largestV12() {
    static const int positions = largestAccepted(checkPackageV12);
    return positions;
}
int largestV105() {
    static const int positions = largestAccepted(checkPackageV105);
    return positions;
}

void scalePositions(benchmark::internal::Benchmark* b, int largest) {
    for (const int positions : {1, 10, 100, 1000, 10000, largest, 100000}) {
        b->Arg(positions);
    }
}
void scaleV12(benchmark::internal::Benchmark* b) {
    scalePositions(b, largestV12());
}
void scaleV105(benchmark::internal::Benchmark* b) {
    scalePositions(b, largestV105());
}
BENCHMARK(BM_ParsePackage)->Apply(scaleV12);
BENCHMARK(BM_TranslateV12)->Apply(scaleV12);
BENCHMARK(BM_ParsePackageV105)->Apply(scaleV105);
BENCHMARK(BM_TranslateV105)->Apply(scaleV105);

// A receipt of 100 marked positions while the store holds `stored` check
// results: none, the receipt's own 100, or 10,000 of which the receipt's are
// the last checked.
constexpr int kMarkedPositions = 100;

void fillCheckResults(int stored) {
    benchCall().marking().clearCheckResults();
    const int firstCode = 1000000 - stored;
    for (int k = firstCode; k < firstCode + stored; ++k) {
        benchCall().marking().storeCheckResult(decodedMark(k), Json{{"rawLabel", decodedMark(k)},
                                                                    {"reqCode2105", 0},
                                                                    {"reqResult", 1},
                                                                    {"st2109", 1},
                                                                    {"checkNo", k}}
                                                                   .dump());
    }
}

void BM_MarkedReceipt(benchmark::State& state) {
    quiet();
    const int stored = static_cast<int>(state.range(0));
    fillCheckResults(stored);
    const std::string xml = markedCheckPackageV12(kMarkedPositions, 1000000 - kMarkedPositions);
    translateV12(xml);  // warm-up
    for (auto _ : state) {
        benchmark::DoNotOptimize(translateV12(xml));
        trimLog(state);
    }
    benchCall().marking().clearCheckResults();
}
BENCHMARK(BM_MarkedReceipt)->Arg(0)->Arg(kMarkedPositions)->Arg(10000);

// Storing 10,000 check results one after the other, as 10,000 checks do.
void BM_StoreCheckResults(benchmark::State& state) {
    for (auto _ : state) {
        fillCheckResults(static_cast<int>(state.range(0)));
    }
    benchCall().marking().clearCheckResults();
}
BENCHMARK(BM_StoreCheckResults)->Arg(10000)->Unit(benchmark::kMillisecond);

// The process's resident memory now and at its peak since the last reset, in
// bytes (Linux: /proc/self/status).
struct Resident {
    std::int64_t now = 0;
    std::int64_t peak = 0;
};

Resident resident() {
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        const auto kib = [&line] { return std::stoll(line.substr(line.find(':') + 1)) * 1024; };
        if (line.rfind("VmRSS:", 0) == 0) {
            r.now = kib();
        } else if (line.rfind("VmHWM:", 0) == 0) {
            r.peak = kib();
        }
    }
    return r;
}

// The peak of the resident memory from here on is counted afresh.
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The memory one receipt of many positions takes at its peak, the way the
// add-in handles it: the host's document (UTF-16) made UTF-8, parsed whole
// (the text let go once parsed) and translated into the request. What the
// process held before (the host's document among it) is not counted; what the
// allocator kept from earlier is given back first, so that the peak is this
// receipt's own.
void BM_PeakMemory(benchmark::State& state, bool v105) {
    quiet();
    benchCall().marking().clearCheckResults();
    const int positions = static_cast<int>(state.range(0));
    const WideString host =
        utf8ToWide(v105 ? checkPackageV105(positions) : checkPackageV12(positions));
    std::int64_t growth = 0;
    for (auto _ : state) {
        malloc_trim(0);
        if (!resetPeak()) {
            state.SkipWithError("the peak of the resident memory cannot be reset here");
            break;
        }
        const Resident before = resident();
        {
            std::string xml = wideToUtf8(host);
            const double packageBytes = static_cast<double>(xml.size());
            const std::string body = translate(std::move(xml), v105);
            benchmark::DoNotOptimize(body.data());
            state.counters["package_bytes_per_position"] = packageBytes / positions;
            state.counters["request_bytes_per_position"] =
                static_cast<double>(body.size()) / positions;
        }
        growth = std::max<std::int64_t>(growth, resident().peak - before.now);
    }
    state.counters["peak_bytes_per_position"] =
        static_cast<double>(growth) / static_cast<double>(positions);
    state.counters["peak_mib"] = static_cast<double>(growth) / (1024.0 * 1024.0);
}
// At the largest package the host's bound lets through, and at 100,000
// positions (past it), what the translation alone would need.
BENCHMARK_CAPTURE(BM_PeakMemory, v12, false)
    ->Arg(largestV12())
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakMemory, v105, true)
    ->Arg(largestV105())
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Utf8RoundTrip(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) {
        text += "Кроссовки мужские, р. 43 — 5490.00 ₽; ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(wideToUtf8(utf8ToWide(text)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8RoundTrip)->Arg(256)->Arg(64 * 1024);

}  // namespace

int main(int argc, char** argv) {
    const LogFolder folder;
    logFolder = &folder;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
