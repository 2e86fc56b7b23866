// The fake register itself: every later test trusts its scripts and records.
#include <httplib.h>

#include <string>

#include <gtest/gtest.h>

#include "support/fake_register.h"

namespace {

struct Seen {
    int status;
    std::string body;
    std::string contentType;
};

Seen get(const FakeRegister& reg, const std::string& target) {
    httplib::Client client(reg.baseUrl());
    const auto result = client.Get(target);
    if (!result) {
        return {-1, httplib::to_string(result.error()), ""};
    }
    return {result->status, result->body, result->get_header_value("Content-Type")};
}

TEST(FakeRegister, AnswersByScriptAndRecordsWhatArrived) {
    FakeRegister reg;
    reg.on("GET", "/seq.json").reply(500, "first").then(200, "second");
    reg.on("GET", "/doc.xml").reply(200, "<a/>");
    reg.on("GET", "/echo").respond([](const RecordedRequest& r) {
        return Reply{201, "id=" + r.queryParam("id").value_or("?"), "text/plain"};
    });

    struct Step {
        const char* target;
        int status;
        const char* body;
        const char* contentType;
    };
    const Step steps[] = {
        {"/seq.json?n=1", 500, "first", "application/json"},
        {"/seq.json", 200, "second", "application/json"},
        {"/seq.json", 200, "second", "application/json"},  // the last answer repeats
        {"/doc.xml", 200, "<a/>", "application/xml"},
        {"/echo?id=%D0%A4%26x", 201, "id=Ф&x", "text/plain"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target);
        const Seen seen = get(reg, step.target);
        EXPECT_EQ(seen.status, step.status);
        EXPECT_EQ(seen.body, step.body);
        EXPECT_EQ(seen.contentType, step.contentType);
    }
    EXPECT_EQ(get(reg, "/nothing").status, 404);

    const auto all = reg.requests();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4].target, "/echo?id=%D0%A4%26x");  // as sent, nothing decoded
    EXPECT_EQ(all[4].path, "/echo");
    EXPECT_EQ(all[4].query, "id=%D0%A4%26x");
    EXPECT_EQ(all[5].path, "/nothing");
    EXPECT_EQ(reg.requestsTo("/seq.json").size(), 3u);

    httplib::Client client(reg.baseUrl());
    client.set_basic_auth("user", "pa:ss");
    EXPECT_EQ(client.Post("/seq.json", "body", "text/plain")->status, 404);  // other method
    const RecordedRequest post = reg.lastRequest();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, "body");
    EXPECT_EQ(post.user, "user");
    EXPECT_EQ(post.password, "pa:ss");

    reg.clearScripts();
    reg.clearRequests();
    EXPECT_EQ(get(reg, "/doc.xml").status, 404);
    EXPECT_EQ(reg.requestCount(), 1u);
}

TEST(FakeRegister, DropClosesTheConnectionWithoutAnAnswer) {
    FakeRegister reg;
    reg.on("GET", "/drop").reply(200, "never").drop();
    const Seen seen = get(reg, "/drop");
    EXPECT_EQ(seen.status, -1);
    EXPECT_EQ(reg.requestCount(), 1u);
    // The server carries on with the next connection.
    reg.on("GET", "/drop").reply(200, "now");
    EXPECT_EQ(get(reg, "/drop").body, "now");
}

TEST(FakeRegister, RawAnswersGoOutAsWrittenAlsoByteByByte) {
    FakeRegister reg;
    const std::string answer = "HTTP/1.1 203 Whatever\r\nX-Raw: yes\r\nContent-Length: 2\r\n\r\nhi";
    for (const auto pace : {std::chrono::milliseconds(0), std::chrono::milliseconds(1)}) {
        SCOPED_TRACE(pace.count());
        reg.on("GET", "/raw").raw(answer, pace);
        httplib::Client client(reg.baseUrl());
        const auto result = client.Get("/raw?x=1");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 203);
        EXPECT_EQ(result->get_header_value("X-Raw"), "yes");
        EXPECT_EQ(result->body, "hi");
        EXPECT_EQ(reg.lastRequest().target, "/raw?x=1");
    }
}

TEST(FakeRegister, ClosedPortRefusesConnections) {
    ClosedPort closed;
    httplib::Client client(closed.baseUrl());
    const auto result = client.Get("/");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), httplib::Error::Connection);
}

}  // namespace
