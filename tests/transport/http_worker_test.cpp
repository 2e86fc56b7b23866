// The HTTP worker against the fake register: what goes out on the wire, what
// comes back, and what the log shows.
#include <tinyxml2.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/call.h"
#include "records/last_error.h"
#include "records/settings.h"
#include "scoped_env.h"
#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"
#include "transport/http.h"

using namespace velto;

namespace {

using velto::test::TempDirTest;

class HttpWorker : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        call.settings().debugOutput = true;
        setLastError(call, 0, "Нет ошибок");
    }
    void TearDown() override {
        call.settings().debugOutput = true;
        TempDirTest::TearDown();
    }

    FakeRegister reg;
    Session session;
    Call call{session};
};

struct Method {
    const char* label;
    const char* method;
    const char* contentType;  // expected on the wire
    std::function<std::string(const std::string& base, const std::string& body)> send;
};

const Method kExchanges[] = {
    {"sendGet", "GET", "application/x-www-form-urlencoded",
     [](const std::string& base, const std::string&) {
         return getURL(Endpoint{base, "kassir", "s3cret pass"},
                       "/api012/v1/cashboxstatus.json?clientid=507416");
     }},
    {"sendPostJSON", "POST", "application/json",
     [](const std::string& base, const std::string& body) {
         return postURLJSON(Endpoint{base, "kassir", "s3cret pass"},
                            "/api012/v1/cashboxstatus.json?clientid=507416", body);
     }},
    {"postURLXML", "POST", "application/xml",
     [](const std::string& base, const std::string& body) {
         return postURLXML(Endpoint{base, "kassir", "s3cret pass"},
                           "/api012/v1/cashboxstatus.json?clientid=507416", body);
     }},
};

TEST_F(HttpWorker, SendsTheRegistersHeadersAndBasicAuthentication) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, R"({"result":0})");
    reg.on("POST", "/api012/v1/cashboxstatus.json").reply(200, R"({"result":0})");

    for (const Method& exchange : kExchanges) {
        SCOPED_TRACE(exchange.label);
        reg.clearRequests();
        EXPECT_EQ(exchange.send(reg.baseUrl(), R"({"a":1})"), R"({"result":0})");

        ASSERT_EQ(reg.requestCount(), 1u);
        const RecordedRequest r = reg.lastRequest();
        EXPECT_EQ(r.method, exchange.method);
        EXPECT_EQ(r.target, "/api012/v1/cashboxstatus.json?clientid=507416");
        EXPECT_EQ(r.header("Accept"), "application/json, text/plain");
        EXPECT_EQ(r.headerCount("Content-Type"), 1u);
        EXPECT_EQ(r.header("Content-Type"), exchange.contentType);
        // The header is named "Expect:" itself, so the server sees a colon as its value.
        EXPECT_EQ(r.headerCount("Expect"), 1u);
        EXPECT_NE(r.header("Expect"), "100-continue");
        EXPECT_NE(r.header("Connection"), "close");
        EXPECT_TRUE(r.hasBasicAuth);
        EXPECT_EQ(r.user, "kassir");
        EXPECT_EQ(r.password, "s3cret pass");
        if (std::string(exchange.method) == "POST") {
            EXPECT_EQ(r.body, R"({"a":1})");
        }
    }
}

TEST_F(HttpWorker, EmptyPostBodyGoesOutAsEmptyObjectWhateverTheContentType) {
    reg.on("POST", "/api012/v1/cashboxstatus.json").reply(200, "ok");
    for (const Method& exchange : kExchanges) {
        if (std::string(exchange.method) != "POST") {
            continue;
        }
        SCOPED_TRACE(exchange.label);
        reg.clearRequests();
        EXPECT_EQ(exchange.send(reg.baseUrl(), ""), "ok");
        const RecordedRequest r = reg.lastRequest();
        EXPECT_EQ(r.body, "{}");
        EXPECT_EQ(r.header("Content-Type"), exchange.contentType);
    }
}

struct Failure {
    const char* label;
    std::function<std::string(FakeRegister&)> script;  // sets up, returns the base URL
    std::vector<std::string> logLines;                 // expected, in this order
};

TEST_F(HttpWorker, EveryFailureIsTheEmptyAnswerAndBecomesCodeTwo) {
    ClosedPort closed;
    const Failure failures[] = {
        {"status 500 with a body",
         [](FakeRegister& r) {
             r.on("GET", "/s").reply(500, R"({"error":"busy"})");
             return r.baseUrl();
         },
         {"res status 500 err=No error", R"(body= {"error":"busy"})"}},
        {"status 404 without a body",
         [](FakeRegister& r) {
             r.on("GET", "/s").reply(404, "");
             return r.baseUrl();
         },
         {"res status 404 err=No error"}},
        {"status 200 with an empty body",
         [](FakeRegister& r) {
             r.on("GET", "/s").reply(200, "");
             return r.baseUrl();
         },
         {"200 ok body= "}},
        {"closed port",
         [&closed](FakeRegister&) { return closed.baseUrl(); },
         {"res is false. error description = Couldn't connect to server"}},
        {"dropped connection",
         [](FakeRegister& r) {
             r.on("GET", "/s").drop();
             return r.baseUrl();
         },
         {"res is false. error description = Server returned nothing (no headers, no data)"}},
    };

    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.label);
        FakeRegister fresh;
        const std::string base = failure.script(fresh);
        const std::size_t before = logMessages().size();

        EXPECT_EQ(getURL(Endpoint{base, "su", "47"}, "/s"), "");
        setLastError(call, -99, "Метод не поддерживается");
        EXPECT_FALSE(processHttpError(call, "methGetCurrentStatus"));
        EXPECT_EQ(call.lastError().get().code, 2);
        EXPECT_EQ(call.lastError().get().text, "methGetCurrentStatus HTTP error");

        std::vector<std::string> lines = logMessages();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        std::vector<std::string> expected = {"httpworker getURL entry " + base +
                                             "/s userName=su userPass=***"};
        expected.insert(expected.end(), failure.logLines.begin(), failure.logLines.end());
        expected.push_back("methGetCurrentStatus HttpError ");
        EXPECT_EQ(lines, expected);
    }
}

// Whether the register may have done what it was asked: only a request that
// went out and got no whole answer back leaves that open, and only then does
// the failure of an operation that makes the register act say so.
TEST_F(HttpWorker, TellsWhetherTheRequestReachedTheRegister) {
    ClosedPort closed;
    struct Case {
        const char* label;
        std::function<std::string(FakeRegister&)> script;  // sets up, returns the base URL
        velto::Exchange exchange;
    };
    const Case cases[] = {
        {"an answer",
         [](FakeRegister& r) {
             r.on("POST", "/s").reply(200, "{}");
             return r.baseUrl();
         },
         velto::Exchange::Answered},
        {"closed port", [&closed](FakeRegister&) { return closed.baseUrl(); },
         velto::Exchange::NotSent},
        {"an address curl cannot use", [](FakeRegister&) { return std::string("http://"); },
         velto::Exchange::NotSent},
        {"status 401",
         [](FakeRegister& r) {
             r.on("POST", "/s").reply(401, "");
             return r.baseUrl();
         },
         velto::Exchange::Refused},
        {"status 404 with a body",
         [](FakeRegister& r) {
             r.on("POST", "/s").reply(404, "not found");
             return r.baseUrl();
         },
         velto::Exchange::Refused},
        // The service failed on the request, perhaps after it had done its part.
        {"status 500 with a body",
         [](FakeRegister& r) {
             r.on("POST", "/s").reply(500, R"({"result":0})");
             return r.baseUrl();
         },
         velto::Exchange::AnswerLost},
        {"dropped before the answer",
         [](FakeRegister& r) {
             r.on("POST", "/s").drop();
             return r.baseUrl();
         },
         velto::Exchange::AnswerLost},
        {"dropped inside the answer",
         [](FakeRegister& r) {
             r.on("POST", "/s").raw("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n{\"res");
             return r.baseUrl();
         },
         velto::Exchange::AnswerLost},
        {"status 200 with an empty body",
         [](FakeRegister& r) {
             r.on("POST", "/s").reply(200, "");
             return r.baseUrl();
         },
         velto::Exchange::AnswerLost},
        {"no answer within the time limit",
         [](FakeRegister& r) {
             r.on("POST", "/s").reply(200, "{}").delay(std::chrono::milliseconds(1500));
             return r.baseUrl();
         },
         velto::Exchange::AnswerLost},
    };
    // A time-out after the request went out, in a fraction of a second.
    struct ShortExchangeLimit {
        ShortExchangeLimit() { setExchangeTimeLimitForTests(std::chrono::milliseconds(300)); }
        ~ShortExchangeLimit() { setExchangeTimeLimitForTests(std::chrono::milliseconds(0)); }
    } limit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeRegister fresh;
        const std::string base = c.script(fresh);
        velto::Exchange exchange = velto::Exchange::Answered;
        const std::string answer = postURLJSON(Endpoint{base, "su", "47"}, "/s", "{}", &exchange);
        EXPECT_EQ(exchange, c.exchange);
        if (c.exchange == velto::Exchange::Answered) {
            EXPECT_EQ(answer, "{}");
            continue;
        }
        EXPECT_EQ(answer, "");
        EXPECT_FALSE(processHttpError(call, "ProcessCheck", exchange));
        EXPECT_EQ(call.lastError().get().code, 2);
        EXPECT_EQ(call.lastError().get().text,
                  c.exchange == velto::Exchange::AnswerLost
                      ? velto::test::withMayHaveActedRemark("ProcessCheck HTTP error")
                      : "ProcessCheck HTTP error");
    }
}

TEST_F(HttpWorker, AnswerBodyIsReturnedAndLoggedOnStatus200) {
    reg.on("POST", "/api012/v1/receipt.json").reply(200, R"({"result":0,"n":"Чек"})");
    EXPECT_EQ(postURLJSON(Endpoint{reg.baseUrl(), "su", "47"},
                          "/api012/v1/receipt.json?silent=true", R"({"x":1})"),
              R"({"result":0,"n":"Чек"})");
    const std::vector<std::string> expected = {
        "httpworker postURLJSON entry " + reg.baseUrl() +
            R"(/api012/v1/receipt.json?silent=true userName=su userPass=*** data={"x":1})",
        R"(200 ok body= {"result":0,"n":"Чек"})",
    };
    EXPECT_EQ(logMessages(), expected);
}

// The stand-in of the fuzzing harness sees the request as it would go on the
// wire, its answer takes the network's place with the same log lines, and
// clearing it gives the network back.
std::vector<std::string> standInSaw;
std::string standInAnswer(const RequestForTests& request) {
    standInSaw.push_back(std::string(request.target) + " " +
                         (request.contentType ? request.contentType : "GET") + " " +
                         (request.body ? *request.body : "-"));
    return standInSaw.size() == 1 ? R"({"result":0})" : "";
}

TEST_F(HttpWorker, StandInOfTestsTakesTheExchangeUntilCleared) {
    reg.on("GET", "/s").reply(200, "from the network");
    standInSaw.clear();
    setExchangeForTests(&standInAnswer);
    EXPECT_EQ(getURL(Endpoint{reg.baseUrl(), "su", "47"}, "/s?fd=1 2"), R"({"result":0})");
    EXPECT_EQ(postURLXML(Endpoint{reg.baseUrl(), "su", "47"}, "/x.xml", ""), "");
    setExchangeForTests(nullptr);
    EXPECT_EQ(getURL(Endpoint{reg.baseUrl(), "su", "47"}, "/s"), "from the network");

    EXPECT_EQ(standInSaw,
              (std::vector<std::string>{"/s?fd=1%202 GET -", "/x.xml application/xml {}"}));
    EXPECT_EQ(reg.requestCount(), 1u);
    const std::vector<std::string> expected = {
        "httpworker getURL entry " + reg.baseUrl() + "/s?fd=1 2 userName=su userPass=***",
        R"(200 ok body= {"result":0})",
        "httpworker postURLXML entry " + reg.baseUrl() + "/x.xml userName=su userPass=*** data=",
        "200 ok body= ",
        "httpworker getURL entry " + reg.baseUrl() + "/s userName=su userPass=***",
        "200 ok body= from the network",
    };
    EXPECT_EQ(logMessages(), expected);
}

TEST_F(HttpWorker, PostFailureLineStartsWithPostStatus) {
    reg.on("POST", "/cycleopen.xml").reply(503, "<error/>");
    EXPECT_EQ(postURLXML(Endpoint{reg.baseUrl(), "su", "47"}, "/cycleopen.xml?", "<doc/>"), "");
    EXPECT_TRUE(logHas("post status 503 err=No error"));
    EXPECT_TRUE(logHas("body= <error/>"));
}

TEST_F(HttpWorker, WorkerLinesDoNotDependOnDebugOutputButTheReporterLineDoes) {
    call.settings().debugOutput = false;
    reg.on("GET", "/s").reply(200, "fine");
    EXPECT_EQ(getURL(Endpoint{reg.baseUrl(), "su", "47"}, "/s"), "fine");
    EXPECT_FALSE(processHttpError(call, "PrintXReport"));
    const std::vector<std::string> expected = {
        "httpworker getURL entry " + reg.baseUrl() + "/s userName=su userPass=***",
        "200 ok body= fine",
    };
    EXPECT_EQ(logMessages(), expected);
    EXPECT_EQ(call.lastError().get().text, "PrintXReport HTTP error");
}

TEST_F(HttpWorker, SecretsNeverReachTheLog) {
    reg.on("POST", "/fiscalcheck.xml").reply(500, "<bankPassword>Pin-2024</bankPassword>");
    const std::string body =
        "<document><bankLogin>bank</bankLogin><bankPassword>Pin-2024</bankPassword></document>";
    EXPECT_EQ(postURLXML(Endpoint{reg.baseUrl(), "su", "Top-Secret-47"}, "/fiscalcheck.xml", body),
              "");
    reg.on("POST", "/api012/v1/receipt.json").reply(200, "{}");
    EXPECT_EQ(postURLJSON(Endpoint{reg.baseUrl(), "su", "Top-Secret-47"}, "/api012/v1/receipt.json",
                          R"({"bankPassword":"Pin-2024"})"),
              "{}");

    // The register itself gets the real values.
    EXPECT_EQ(reg.requests().front().password, "Top-Secret-47");
    EXPECT_EQ(reg.requests().front().body, body);

    const std::string log = logText();
    EXPECT_EQ(log.find("Top-Secret-47"), std::string::npos) << log;
    EXPECT_EQ(log.find("Pin-2024"), std::string::npos) << log;
    EXPECT_NE(log.find("userPass=***"), std::string::npos);
    EXPECT_NE(log.find("<bankPassword>***</bankPassword>"), std::string::npos);
    EXPECT_NE(log.find(R"("bankPassword":"***")"), std::string::npos);
}

TEST_F(HttpWorker, AddressWithTrailingSlashFromTheSettingsFormStillReachesTheRegister) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, "{}");
    EXPECT_EQ(getURL(Endpoint{reg.baseUrl() + "/", "su", "47"}, "/api012/v1/cashboxstatus.json"),
              "{}");
    EXPECT_EQ(reg.requestCount(), 1u);
}

TEST_F(HttpWorker, EncodedQueryValueArrivesAsOneParameter) {
    const std::string clientId = "50&print=0 Касса#1+%";
    reg.on("GET", "/xreport.xml").reply(200, "<ok/>");
    const std::string path = "/xreport.xml?print=1&clientid=" + encodeQueryValue(clientId);

    EXPECT_EQ(getURL(Endpoint{reg.baseUrl(), "su", "47"}, path), "<ok/>");
    const RecordedRequest r = reg.lastRequest();
    EXPECT_EQ(r.target, path);
    EXPECT_EQ(r.queryPairs().size(), 2u);
    EXPECT_EQ(r.queryParam("print"), "1");
    EXPECT_EQ(r.queryParam("clientid"), clientId);
}

TEST_F(HttpWorker, PathReachesTheRegisterWithOnlyUnsafeBytesEscaped) {
    // The fake matches scripts on the path as it arrives, still encoded.
    reg.on("GET", "/api012/v1/x%20y.json").reply(200, "ok");
    reg.on("GET", "/a/b").reply(200, "ok");
    struct Case {
        const char* path;
        const char* target;  // as the register sees it
    };
    const Case cases[] = {
        {"/api012/v1/x y.json?n=Чек 1&c='a+b',c;d",
         "/api012/v1/x%20y.json?n=%D0%A7%D0%B5%D0%BA%201"
         "&c=%27a%2Bb%27%2Cc%3Bd"},
        // Control bytes and "#" would not reach the register as written at all.
        {"/api012/v1/x y.json?a=1\t2\r\n#3\x7F", "/api012/v1/x%20y.json?a=1%092%0D%0A%233%7F"},
        {"/a/b?q=%D0%A4&r=/x", "/a/b?q=%D0%A4&r=/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        reg.clearRequests();
        EXPECT_EQ(getURL(Endpoint{reg.baseUrl(), "su", "47"}, c.path), "ok");
        EXPECT_EQ(reg.lastRequest().target, c.target);
    }
}

TEST_F(HttpWorker, ProxySettingsOfTheEnvironmentAreNotFollowed) {
    ClosedPort proxy;
    testenv::SavedEnv http("http_proxy");
    testenv::SavedEnv upper("HTTP_PROXY");
    testenv::SavedEnv all("ALL_PROXY");
    velto::test::setEnv("http_proxy", proxy.baseUrl());
    velto::test::setEnv("HTTP_PROXY", proxy.baseUrl());
    velto::test::setEnv("ALL_PROXY", proxy.baseUrl());

    reg.on("GET", "/s").reply(200, "direct");
    EXPECT_EQ(getURL(Endpoint{reg.baseUrl(), "su", "47"}, "/s"), "direct");
}

TEST_F(HttpWorker, RedirectsAreNotFollowed) {
    reg.on("GET", "/s").raw("HTTP/1.1 302 Found\r\nLocation: /t\r\nContent-Length: 0\r\n\r\n");
    reg.on("GET", "/t").reply(200, "moved");
    EXPECT_EQ(getURL(Endpoint{reg.baseUrl(), "su", "47"}, "/s"), "");
    EXPECT_EQ(reg.requestCount(), 1u);
    EXPECT_TRUE(logHas("res status 302 err=No error"));
}

TEST(EncodeQueryValue, KeepsUnreservedBytesAndEscapesEverythingElse) {
    struct Case {
        const char* value;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"507416", "507416"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b=c?d#e", "a%26b%3Dc%3Fd%23e"},
        {"1 2+3%4", "1%202%2B3%254"},
        {"/:;,'\"", "%2F%3A%3B%2C%27%22"},
        {"Ф", "%D0%A4"},
        {"\n\x7F\xFF", "%0A%7F%FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(encodeQueryValue(c.value), c.encoded);
    }
}

}  // namespace
