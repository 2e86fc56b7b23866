// The work the driver does on the host's thread besides waiting for the register:
// translating a check package into the register's request, and text conversion at
// the boundary. Run: build with -DVELTO_BUILD_BENCH=ON, then bench_translation.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host_values.h"
#include "receipts/receipt_v12.h"
#include "records/settings.h"

namespace {

std::string readFixture(const char* name) {
    std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Logging is switched off: the benchmark measures translation, not the file system.
void quiet() {
    settings().debugOutput = false;
}

void BM_MakeProcessCheckJSON(benchmark::State& state) {
    quiet();
    const std::string xml = readFixture("sale_marked_agent.xml");
    for (auto _ : state) {
        tinyxml2::XMLDocument package;
        package.Parse(xml.c_str(), xml.size());
        benchmark::DoNotOptimize(makeProcessCheckJSON(package));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_MakeProcessCheckJSON);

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

BENCHMARK_MAIN();
