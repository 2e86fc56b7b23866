// A register that misbehaves on purpose: endless status lines and headers, an
// answer trickled byte by byte, an encoded or oversized body, documents nested
// without end, an address that is all host name. Each must end as an ordinary
// failure (the empty answer and code 2, or a parse failure with code 3), with
// the log written and the process still standing.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "records/last_error.h"
#include "records/settings.h"
#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"
#include "transport/http.h"

namespace {

using namespace std::chrono_literals;
using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out.append(piece);
    }
    return out;
}

std::string answer200(std::string_view headers, std::string_view body) {
    std::string text = "HTTP/1.1 200 OK\r\n";
    text.append(headers).append("Content-Length: ").append(std::to_string(body.size()));
    text.append("\r\n\r\n").append(body);
    return text;
}

// {"result":0} as gzip writes it.
const std::string kGzipResult(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x4a\x2d\x2e\xcd\x29\x51\xb2\x32\xa8"
    "\x05\x00\x9d\x98\x6b\x29\x0c\x00\x00\x00",
    32);

// The whole-exchange limit shortened for one test, restored whatever happens.
class ShortExchangeLimit {
  public:
    explicit ShortExchangeLimit(std::chrono::milliseconds limit) {
        setExchangeTimeLimitForTests(limit);
    }
    ~ShortExchangeLimit() { setExchangeTimeLimitForTests(0ms); }
    ShortExchangeLimit(const ShortExchangeLimit&) = delete;
    ShortExchangeLimit& operator=(const ShortExchangeLimit&) = delete;
};

class MisbehavingRegister : public velto::test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        settings().debugOutput = true;
        setLastError(0, "Нет ошибок");
    }
};

struct BoundCase {
    const char* label;
    std::function<std::string(FakeRegister&)> script;  // sets up, returns the base URL
    const char* description;                           // curl's, in the failure line
};

TEST_F(MisbehavingRegister, EveryBoundOfTheExchangeEndsAsAFailedRequest) {
    // The trickle would otherwise hold the test for the real 195 seconds.
    ShortExchangeLimit limit(2s);
    const std::string oversized(kMaxAnswerBodyBytes + 1, 'x');
    const BoundCase cases[] = {
        {"a status line of 100,000 characters",
         [](FakeRegister& r) {
             std::string line = "HTTP/1.1 200 ";
             line.append(100000 - line.size(), 'x');
             r.on("GET", "/s").raw(line + "\r\nContent-Length: 2\r\n\r\n{}");
             return r.baseUrl();
         },
         "Weird server reply"},
        {"200,000 headers",
         [](FakeRegister& r) {
             r.on("GET", "/s").raw(answer200(repeated("X-Filler: 1\r\n", 200000), "{}"));
             return r.baseUrl();
         },
         "Weird server reply"},
        {"an answer trickled one byte a second",
         [](FakeRegister& r) {
             r.on("GET", "/s").raw(answer200("", R"({"result":0})"), 1s);
             return r.baseUrl();
         },
         "Timeout was reached"},
        {"a gzip-encoded answer",
         [](FakeRegister& r) {
             r.on("GET", "/s").raw(answer200("Content-Encoding: gzip\r\n", kGzipResult));
             return r.baseUrl();
         },
         "Unrecognized or bad HTTP Content or Transfer-Encoding"},
        {"a body above the limit, its length announced",
         [&oversized](FakeRegister& r) {
             r.on("GET", "/s").reply(200, oversized);
             return r.baseUrl();
         },
         "Maximum file size exceeded"},
        {"a body above the limit, read until the connection closes",
         [&oversized](FakeRegister& r) {
             r.on("GET", "/s").raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + oversized);
             return r.baseUrl();
         },
         "Maximum file size exceeded"},
        {"a BasicURL of 100,000 characters",
         [](FakeRegister&) { return "http://" + std::string(100000 - 12, 'a') + ":8088"; },
         "URL using bad/illegal format or missing URL"},
    };

    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakeRegister fresh;
        const std::string base = c.script(fresh);
        const std::size_t before = logMessages().size();

        EXPECT_EQ(sendGet(base, "/s", "su", "47"), "");
        EXPECT_FALSE(processHttpError("methGetCurrentStatus"));
        EXPECT_EQ(lastError().code, 2);
        EXPECT_EQ(lastError().text, "methGetCurrentStatus HTTP error");

        std::vector<std::string> lines = logMessages();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        const std::vector<std::string> expected = {
            "httpworker getURL entry " + base + "/s userName=su userPass=***",
            std::string("res is false. error description = ") + c.description,
            "methGetCurrentStatus HttpError ",
        };
        EXPECT_EQ(lines, expected);
    }
}

TEST_F(MisbehavingRegister, AnswersUpToTheBoundsArriveWhole) {
    const std::string atLimit(kMaxAnswerBodyBytes, 'x');
    struct Case {
        const char* label;
        std::function<void(FakeRegister&)> script;
        std::string body;
    };
    const Case cases[] = {
        {"a body of exactly the limit, its length announced",
         [&atLimit](FakeRegister& r) { r.on("GET", "/s").reply(200, atLimit); }, atLimit},
        {"a body of exactly the limit, read until the connection closes",
         [&atLimit](FakeRegister& r) {
             r.on("GET", "/s").raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + atLimit);
         },
         atLimit},
        {"content that says it is not encoded",
         [](FakeRegister& r) {
             r.on("GET", "/s").raw(answer200("Content-Encoding: identity\r\n", R"({"result":0})"));
         },
         R"({"result":0})"},
        {"an answer that comes in chunks",
         [](FakeRegister& r) {
             r.on("GET", "/s")
                 .raw(
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "5\r\n{\"res\r\n7\r\nult\":0}\r\n0\r\n\r\n");
         },
         R"({"result":0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeRegister fresh;
        c.script(fresh);
        EXPECT_EQ(sendGet(fresh.baseUrl(), "/s", "su", "47"), c.body);
    }
}

// The driver's own methods against answers nested 100,000 levels deep: each is
// refused as a document that does not parse, before anything reads it (and
// where the register had a receipt or a shift to do, it may have done it).
class DeepAnswers : public velto::test::RegisterTest {
  protected:
    static std::string fixture(const std::string& name) {
        std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/" + name, std::ios::binary);
        EXPECT_TRUE(in) << name;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(DeepAnswers, NestingBeyondTheBoundIsAParseFailure) {
    constexpr std::size_t kDepth = 100000;
    const std::string deepArray = std::string(kDepth, '[') + std::string(kDepth, ']');
    const std::string deepObject = repeated(R"({"a":)", kDepth) + "1" + std::string(kDepth, '}');
    const std::string input =
        R"(<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>)";
    const std::string sale = fixture("sale_cash_card.xml");
    const std::string tooDeep = " JSON: parse error: nested deeper than 64 levels";

    struct Case {
        const char* label;
        bool format105;
        const char* method;  // of the request
        const char* path;
        std::string answer;
        std::function<CallResult(AddIn&)> call;
        std::string lastError;  // empty: only the code is compared
    };
    const auto shiftCall = [&input](const char* name) {
        return [&input, name](AddIn& a) {
            return a.call(name, {Arg::text("1"), Arg::text(input), Arg::out()});
        };
    };
    const Case cases[] = {
        {"status, a deep member", false, "GET", "/api012/v1/cashboxstatus.json",
         R"({"result":0,"status":)" + deepArray + "}", shiftCall("GetCurrentStatus"),
         " methGetCurrentStatus" + tooDeep},
        {"shift opening, a deep document", false, "POST", "/api012/v1/cycleopen.json",
         R"({"result":0,"document":)" + deepObject + "}", shiftCall("OpenShift"),
         velto::test::withMayHaveActedRemark(" OpenShift" + tooDeep)},
        {"shift closing, a deep counter", false, "POST", "/api012/v1/cycleclose.json",
         R"({"result":0,"document":{"cycle":5,"fsCounters":{"debitRefund":{"count":)" + deepArray +
             "}}}}",
         shiftCall("CloseShift"), velto::test::withMayHaveActedRemark(" CloseShift" + tooDeep)},
        {"marking-code check, a deep document", false, "POST", "/api012/v1/labelcheck.json",
         R"({"result":0,"document":)" + deepObject + "}",
         [](AddIn& a) {
             return a.call("RequestKM",
                           {Arg::text("1"),
                            Arg::text(R"(<RequestKM GUID="g" MarkingCode="MDEx" Quantity="1"/>)"),
                            Arg::out()});
         },
         " RequestKM" + tooDeep},
        {"receipt, a deep answer", false, "POST", "/api012/v1/receipt.json",
         R"({"result":0,"document":{"fiscalCode":)" + deepArray + "}}",
         [&sale](AddIn& a) {
             return a.call("ProcessCheck",
                           {Arg::text("1"), Arg::boolean(false), Arg::text(sale), Arg::out()});
         },
         velto::test::withMayHaveActedRemark(" ProcessCheck" + tooDeep)},
        // The XML parser has a depth bound of its own.
        {"format 1.05 shift opening, deep elements", true, "POST", "/cycleopen.xml",
         repeated("<document>", kDepth) + repeated("</document>", kDepth), shiftCall("OpenShift"),
         ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        use105(c.format105);
        reg.clearScripts();
        reg.on(c.method, c.path).reply(200, c.answer);
        const std::size_t before = logMessages().size();

        const CallResult r = c.call(addin());
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(r.type(r.params.size() - 1), VTYPE_EMPTY) << "no output on a failure";
        EXPECT_EQ(addin().lastError().code, 3) << addin().lastError().text;
        if (!c.lastError.empty()) {
            EXPECT_EQ(addin().lastError().text, c.lastError);
        }
        EXPECT_EQ(reg.requestsTo(c.path).size(), 1u);

        // The answer was logged as it came, then the refusal.
        std::vector<std::string> lines = logMessages();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "200 ok body= " + c.answer), 1);
        if (!c.lastError.empty()) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "JSON error:"), 1);
        }
    }
}

}  // namespace
