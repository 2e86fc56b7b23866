// The worst a register or a host can hand the driver within its bounds: a whole
// ProcessCheck, through the add-in's exported boundary, with every log entry on,
// against a 4 MiB answer of each hostile shape, and with a host document of
// each shape up to the host's bound. Each call should take about a second at
// most; the shapes are those that once cost the square of their size (wide
// objects, wide elements, start tags without end, members the secret mask looks
// at) next to plain large documents.
//
// Wall-clock time: the register's side runs on a thread of its own.
#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>

#include "bench_support.h"
#include "records/bounds.h"
#include "support/fake_register.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;

const LogFolder* logFolder = nullptr;

constexpr std::size_t kAnswerBytes = kMaxAnswerBodyBytes - 1024;
constexpr std::size_t kHostBytes = kMaxHostDocumentBytes - 1024;

// `piece(i)` appended until the text would pass `size`.
std::string filled(std::string text, std::size_t size, const std::function<std::string(int)>& piece,
                   const std::string& tail) {
    for (int i = 0;; ++i) {
        std::string next = piece(i);
        if (text.size() + next.size() + tail.size() > size) {
            break;
        }
        text += next;
    }
    return text + tail;
}

std::string members(int from, std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += (k == 0 ? "\"m" : ",\"m") + std::to_string(from + static_cast<int>(k)) + "\":0";
    }
    return text;
}

std::string attributes(std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        text += " a" + std::to_string(k) + "=\"1\"";
    }
    return text;
}

const std::string kReceiptHead = R"({"result":0,"document":{"fiscalCode":"1"},"x":[)";

// Format 1.2 receipt answers of 4 MiB.
std::string answerOfShape(int shape) {
    switch (shape) {
        case 0:  // objects as wide as the bound allows, one after the other
            return filled(
                kReceiptHead, kAnswerBytes,
                [](int i) {
                    return std::string(i == 0 ? "{" : ",{") + members(0, kMaxJSONMembers) + "}";
                },
                "]}");
        case 1:  // one object of 4 MiB of members: refused before the parse
            return filled(R"({"result":0)", kAnswerBytes,
                          [](int i) { return ",\"m" + std::to_string(i) + "\":0"; }, "}");
        case 2:  // a string of 4 MiB
            return filled(R"({"result":0,"document":{"fiscalCode":"1"},"s":")", kAnswerBytes,
                          [](int) { return std::string(4096, 'x'); }, "\"}");
        case 3:  // start tags without their end, in a value, for the secret mask
            return filled(R"({"result":0,"document":{"fiscalCode":"1"},"s":")", kAnswerBytes,
                          [](int) { return std::string("<bankPassword>x"); }, "\"}");
        case 4:  // secret members whose values never end, for the secret mask
            return filled(
                kReceiptHead, kAnswerBytes, [](int) { return std::string("\"bankPassword\":x"); },
                "]}");
        default:  // small arrays, the most values per byte
            return filled(
                kReceiptHead, kAnswerBytes,
                [](int i) { return std::string(i == 0 ? "[1]" : ",[1]"); }, "]}");
    }
}

const char* const kAnswerShapes[] = {
    "objects at the member bound", "one object past the member bound", "one long string",
    "start tags without end",      "secret members without end",       "small arrays",
};

void BM_ProcessCheckAnswer(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    state.SetLabel(kAnswerShapes[shape]);
    FakeRegister reg;
    reg.on("POST", "/api012/v1/receipt.json").reply(200, answerOfShape(shape));
    std::optional<AddIn> addin(AddIn::load());
    addin->setParameter("BasicURL", reg.baseUrl());
    addin->setParameter("debugOutput", true);
    const Arg package = Arg::text(checkPackageV12(20));
    for (auto _ : state) {
        addin->call("ProcessCheck", {Arg::text("1"), Arg::boolean(false), package, Arg::out()});
        state.PauseTiming();
        logFolder->trim();
        state.ResumeTiming();
    }
}

// Host documents up to the host's bound.
std::string documentOfShape(int shape) {
    switch (shape) {
        case 0: {  // as many format 1.2 positions as fit
            int positions = 1;
            while (checkPackageV12(positions * 2).size() <= kHostBytes) {
                positions *= 2;
            }
            for (int step = positions / 2; step > 0; step /= 2) {
                if (checkPackageV12(positions + step).size() <= kHostBytes) {
                    positions += step;
                }
            }
            return checkPackageV12(positions);
        }
        case 1:  // elements as wide as the bound allows
            return filled(
                "<CheckPackage><Parameters/><Positions>", kHostBytes,
                [](int) { return "<FiscalString" + attributes(kMaxXMLAttributes) + "/>"; },
                "</Positions></CheckPackage>");
        case 2:  // one element past the bound: refused before the parse
            return filled(
                "<CheckPackage", kHostBytes,
                [](int i) { return " a" + std::to_string(i) + "=\"1\""; }, "/>");
        default:  // past the size bound: refused before anything else
            return std::string(kMaxHostDocumentBytes + 1, ' ');
    }
}

const char* const kDocumentShapes[] = {
    "format 1.2 positions",
    "elements at the attribute bound",
    "one element past the attribute bound",
    "past the size bound",
};

void BM_ProcessCheckDocument(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    state.SetLabel(kDocumentShapes[shape]);
    FakeRegister reg;
    reg.on("POST", "/api012/v1/receipt.json").reply(200, R"({"result":0,"document":{}})");
    std::optional<AddIn> addin(AddIn::load());
    addin->setParameter("BasicURL", reg.baseUrl());
    addin->setParameter("debugOutput", true);
    const Arg package = Arg::text(documentOfShape(shape));
    for (auto _ : state) {
        addin->call("ProcessCheck", {Arg::text("1"), Arg::boolean(false), package, Arg::out()});
        state.PauseTiming();
        logFolder->trim();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ProcessCheckAnswer)
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessCheckDocument)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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
