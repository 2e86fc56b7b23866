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

#include "records/bounds.h"
#include "records/call.h"
#include "records/last_error.h"
#include "records/settings.h"
#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"
#include "transport/http.h"

using namespace velto;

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
        call.settings().debugOutput = true;
        setLastError(call, 0, "Нет ошибок");
    }

    Session session;
    Call call{session};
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

        EXPECT_EQ(getURL(Endpoint{base, "su", "47"}, "/s"), "");
        EXPECT_FALSE(processHttpError(call, "methGetCurrentStatus"));
        EXPECT_EQ(call.lastError().get().code, 2);
        EXPECT_EQ(call.lastError().get().text, "methGetCurrentStatus HTTP error");

        std::vector<std::string> lines = logMessages();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        // An entry longer than the bound shows its head and its size.
        std::string entry = "httpworker getURL entry " + base + "/s userName=su userPass=***";
        if (entry.size() > kMaxLogEntryBytes) {
            entry = entry.substr(0, kMaxLogEntryBytes) +
                    " ... [cut: " + std::to_string(entry.size()) + " bytes in all]";
        }
        const std::vector<std::string> expected = {
            entry,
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
        EXPECT_EQ(getURL(Endpoint{fresh.baseUrl(), "su", "47"}, "/s"), c.body);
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
         velto::test::withSameReceiptRemark(" ProcessCheck" + tooDeep)},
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

        // The answer was logged as it came (by its head: it is longer than an
        // entry), then the refusal.
        std::vector<std::string> lines = logMessages();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        const std::string logged = "200 ok body= " + c.answer.substr(0, 1000);
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.rfind(logged, 0) == 0; }),
            1);
        if (!c.lastError.empty()) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "JSON error:"), 1);
        }
    }
}

// Breadth: answers with an object or an element wider than its bound are
// refused before they are parsed, as unreadable answers (the remark where the
// register had something to do); at the bound they are read as usual.
TEST_F(DeepAnswers, BreadthBeyondTheBoundIsAParseFailure) {
    const auto members = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += ",\"m" + std::to_string(i) + "\":0";
        }
        return text;
    };
    const auto attributes = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += " a" + std::to_string(i) + "=\"1\"";
        }
        return text;
    };
    const std::string sale = fixture("sale_cash_card.xml");
    const std::string receipt = R"({"result":0,"document":{"fiscalCode":"123")";
    const std::string input =
        R"(<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>)";
    const std::string opened105 =
        "<document><result>0</result><data><fiscprops><prop tag=\"1038\" value=\"5\"/>"
        "</fiscprops></data>";

    struct Case {
        const char* label;
        bool format105;
        const char* path;
        std::string answer;
        const char* method;
        std::string lastError;  // empty: the call succeeds
    };
    const Case cases[] = {
        {"receipt, an object at the bound", false, "/api012/v1/receipt.json",
         receipt + members(kMaxJSONMembers - 1) + "}}", "ProcessCheck", ""},
        {"receipt, an object past the bound", false, "/api012/v1/receipt.json",
         receipt + members(kMaxJSONMembers) + "}}", "ProcessCheck",
         velto::test::withSameReceiptRemark(
             " ProcessCheck JSON: parse error: an object with more than 256 members")},
        {"format 1.05 shift opening, an element at the bound", true, "/cycleopen.xml",
         opened105 + "<x" + attributes(kMaxXMLAttributes) + "/></document>", "OpenShift", ""},
        {"format 1.05 shift opening, an element past the bound", true, "/cycleopen.xml",
         opened105 + "<x" + attributes(kMaxXMLAttributes + 1) + "/></document>", "OpenShift",
         velto::test::withMayHaveActedRemark(
             " OpenShift JSON: an element with more than 256 attributes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        use105(c.format105);
        reg.clearScripts();
        reg.on("POST", c.path).reply(200, c.answer);
        const CallResult r =
            std::string_view(c.method) == "ProcessCheck"
                ? addin().call("ProcessCheck",
                               {Arg::text("1"), Arg::boolean(false), Arg::text(sale), Arg::out()})
                : addin().call(c.method, {Arg::text("1"), Arg::text(input), Arg::out()});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.retBool(), c.lastError.empty()) << addin().lastError().text;
        if (!c.lastError.empty()) {
            EXPECT_EQ(addin().lastError().code, 3);
            EXPECT_EQ(addin().lastError().text, c.lastError);
        }
    }
}

// The host's documents: past the size or breadth bound, refused before anything
// is sent, with the bound named.
TEST_F(DeepAnswers, HostDocumentsPastTheirBoundsAreRefused) {
    const std::string sale = fixture("sale_cash_card.xml");
    std::string wide = "<CheckPackage><Parameters";
    for (std::size_t i = 0; i <= kMaxXMLAttributes; ++i) {
        wide += " a" + std::to_string(i) + "=\"1\"";
    }
    wide += "/></CheckPackage>";
    std::string large = sale;
    large.insert(large.find("<CheckPackage"),
                 "<!--" + std::string(kMaxHostDocumentBytes, ' ') + "-->");
    // The cashier's document of a shift, which reads as no cashier when it does
    // not parse, is refused past a bound all the same.
    std::string largeInput =
        R"(<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>)";
    largeInput.append(kMaxHostDocumentBytes, ' ');
    struct Case {
        const char* label;
        const char* method;
        std::string document;
        std::string lastError;
    };
    const Case cases[] = {
        {"an element with too many attributes", "ProcessCheck", wide,
         "ProcessCheck XML parse error: an element with more than 256 attributes"},
        {"a document too large", "ProcessCheck", large,
         "ProcessCheck XML parse error: a document of " + std::to_string(large.size()) +
             " bytes, more than 4194304"},
        {"a shift's document too large", "OpenShift", largeInput,
         "OpenShift XML parse error: a document of " + std::to_string(largeInput.size()) +
             " bytes, more than 4194304"},
    };
    reg.on("POST", "/api012/v1/receipt.json").reply(200, R"({"result":0})");
    reg.on("POST", "/api012/v1/cycleopen.json").reply(200, R"({"result":0})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CallResult r =
            std::string_view(c.method) == "ProcessCheck"
                ? addin().call("ProcessCheck", {Arg::text("1"), Arg::boolean(false),
                                                Arg::text(c.document), Arg::out()})
                : addin().call(c.method, {Arg::text("1"), Arg::text(c.document), Arg::out()});
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(addin().lastError().code, 3);
        EXPECT_EQ(addin().lastError().text, c.lastError);
    }
    EXPECT_EQ(reg.requestCount(), 0u);
}

}  // namespace
