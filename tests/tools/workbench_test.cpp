// The simulator's workbench over HTTP: faults armed through the control API
// and what the register then answers, the conditions and their clearing, the
// guards of the control API, and what the page's state shows (the tape with
// its QR text, the request log without passwords).

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "sim_process.h"
#include "support/portable.h"
#include "support/test_host.h"

namespace {

#if defined(VELTO_REGISTER_SIM)

using Json = nlohmann::json;

constexpr const char* kJson = "application/json";
constexpr const char* kXml = "application/xml";

const std::string kSale = R"({"document":{"cashier":"Орлова Н.С.","paymentAttr":1,
    "cash":"200.00","operations":[{"name":"Хлеб","quantity":"2","price":"45.50",
    "cost":"91.00","vatRate":2,"costVat":"8.27"}]}})";

class WorkbenchTest : public velto::test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        sim.emplace(VELTO_REGISTER_SIM, velto::test::pathText(tempDir() / "register-sim.log"));
        ASSERT_EQ(sim->url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";
        client.emplace(sim->url());
        client->set_basic_auth("su", "47");
        client->set_read_timeout(10, 0);
    }
    void TearDown() override {
        client.reset();
        sim.reset();
        TempDirTest::TearDown();
    }

    httplib::Result post(const std::string& path, const std::string& body,
                         const char* type = kJson) {
        return client->Post(path, body, type);
    }
    // A control call; its answer's status and document.
    std::pair<int, Json> control(const std::string& path, const std::string& body) {
        const auto res = client->Post("/control/" + path, body, kJson);
        if (!res) {
            return {0, Json()};
        }
        return {res->status, Json::parse(res->body, nullptr, false)};
    }
    void arm(const std::string& body) {
        const auto [status, answer] = control("faults", body);
        ASSERT_EQ(status, 200) << body << " -> " << answer.dump();
    }
    Json state() {
        const auto res = client->Get("/ui/state.json");
        return res && res->status == 200 ? Json::parse(res->body, nullptr, false) : Json();
    }
    // Until the request log holds the answer to the request of `id` (at most 10 s).
    void waitForLoggedAnswer(const std::string& id) {
        for (int tries = 0; tries < 200; ++tries) {
            const Json now = state();
            for (const Json& request : now["requests"]) {
                const std::string target = request.value("target", "");
                const std::string body = request.value("request", "");
                if (request.contains("answer") &&
                    (target.find(id) != std::string::npos || body.find(id) != std::string::npos)) {
                    return;
                }
            }
            velto::test::pause(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the answer to " << id << " never reached the request log";
    }
    void openShift() {
        const auto res = post("/api012/v1/cycleopen.json", R"({"document":{}})");
        ASSERT_TRUE(res && res->status == 200 && Json::parse(res->body)["result"] == 0);
    }

    std::optional<velto::test::Simulator> sim;
    std::optional<httplib::Client> client;
};

// The "result" and message of a refusal in any of the service's forms.
std::pair<int, std::string> refusalOf(const std::string& body) {
    if (body.rfind("<?xml", 0) == 0) {
        tinyxml2::XMLDocument doc;
        doc.Parse(body.c_str(), body.size());
        const auto* root = doc.FirstChildElement("document");
        const auto* result = root ? root->FirstChildElement("result") : nullptr;
        const auto* text = root ? root->FirstChildElement("message") : nullptr;
        text = text ? text->FirstChildElement("resultDescription") : nullptr;
        return {result ? result->IntText(-1) : -1, text && text->GetText() ? text->GetText() : ""};
    }
    const Json json = Json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("result")) {
        return {-1, body};
    }
    return {json["result"].get<int>(), json.value("message", "")};
}

TEST_F(WorkbenchTest, ARefusalComesOnceInTheFormOfTheServiceAsked) {
    struct Case {
        const char* kind;
        const char* method;
        const char* path;
        std::string body;
        bool protocol;  // the format 1.05 service's JSON
    };
    const Case cases[] = {
        {"receipt", "POST", "/api012/v1/receipt.json", kSale, false},
        {"shiftOpen", "POST", "/cycleopen.xml", "<document><data/></document>", false},
        {"registration", "POST", "/fiscalize.json", R"({"document":{}})", true},
        {"any", "GET", "/cashboxstatus.json", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        arm(std::string(R"({"fault":"refuse","code":77,"message":"Отказ стенда","kind":")") +
            c.kind + "\"}");
        // A request of another kind passes the fault by (unless it takes any kind).
        if (std::string(c.kind) != "any") {
            const auto status = client->Get("/api012/v1/cashboxstatus.json");
            ASSERT_TRUE(status);
            EXPECT_EQ(refusalOf(status->body).first, 0);
        }
        const auto send = [&] {
            return std::string(c.method) == "GET"
                       ? client->Get(c.path)
                       : post(c.path, c.body, c.body.rfind("<", 0) == 0 ? kXml : kJson);
        };
        const auto refused = send();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 200);
        EXPECT_EQ(refusalOf(refused->body), (std::pair<int, std::string>{77, "Отказ стенда"}))
            << refused->body;
        EXPECT_EQ(refused->body.find("\"protocol\"") != std::string::npos, c.protocol);
        // Used once: the same request now gets the register's own answer.
        const auto again = send();
        ASSERT_TRUE(again);
        EXPECT_NE(refusalOf(again->body).first, 77) << again->body;

        const Json faults = state()["faults"];
        EXPECT_TRUE(faults["armed"].empty());
        EXPECT_EQ(faults["used"][0]["request"], std::string(c.method) + " " + c.path);
        EXPECT_EQ(faults["used"][0]["code"], 77);
    }
}

TEST_F(WorkbenchTest, AfterEffectsComeOnceTheOperationIsCarriedOut) {
    openShift();

    arm(R"({"fault":"error500","kind":"receipt"})");
    const auto failed = post("/api012/v1/receipt.json", kSale);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);

    arm(R"({"fault":"drop","kind":"cash"})");
    EXPECT_FALSE(client->Get("/api012/v1/introduction.json?cash=1000"));

    // The answer waits longer than this client does.
    arm(R"({"fault":"delay","kind":"xReport","seconds":3})");
    client->set_read_timeout(0, 500'000);
    EXPECT_FALSE(client->Get("/api012/v1/xreport.json"));
    client->set_read_timeout(10, 0);

    // Each of them was carried out all the same.
    const Json now = state();
    EXPECT_EQ(now["register"]["sales"][0]["count"], 1);
    EXPECT_EQ(now["register"]["cash"]["drawer"], "101.00");  // 91.00 kept, 10.00 put in
    EXPECT_EQ(now["tape"][0]["kind"], "xReport");
    EXPECT_EQ(now["tape"][1]["kind"], "cashIn");
    EXPECT_EQ(now["tape"][2]["kind"], "receipt");
    EXPECT_EQ(now["faults"]["used"].size(), 3u);
    // The log shows the connection that got no answer.
    bool dropped = false;
    for (const Json& r : now["requests"]) {
        dropped = dropped ||
                  (r["status"] == 0 && r["target"] == "/api012/v1/introduction.json?cash=1000");
    }
    EXPECT_TRUE(dropped) << now["requests"].dump();
}

// ---- Receipts and corrections repeated under their identifier -------------------

// A receipt or correction of one service, its identifier and its cash put in
// for "@ID@" and "@CASH@": another cash is another document.
struct Identified {
    const char* name;
    const char* kind;  // of the faults
    std::string path;
    std::string body;
    const char* type;
    const char* idName;

    std::string target(const std::string& id) const { return fill(path, id, ""); }
    std::string document(const std::string& id, const std::string& cash) const {
        return fill(body, id, cash);
    }
    static std::string fill(std::string text, const std::string& id, const std::string& cash) {
        for (const auto& [marker, value] :
             {std::pair<std::string_view, std::string>{"@ID@", id}, {"@CASH@", cash}}) {
            for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
                text.replace(at, marker.size(), value);
            }
        }
        return text;
    }
};

const Identified kIdentified[] = {
    {"1.2 receipt", "receipt", "/api012/v1/receipt.json?silent=false&clientId=&externalId=@ID@",
     R"({"document":{"paymentAttr":1,"cash":"@CASH@","operations":[{"name":"Хлеб","cost":"91.00"}]}})",
     kJson, "externalId"},
    {"1.2 correction", "correction",
     "/api012/v1/correction.json?silent=false&clientId=&externalId=@ID@",
     R"({"document":{"paymentAttr":1,"cash":"@CASH@","operations":[{"name":"Хлеб","cost":"91.00"}],)"
     R"("correctionReason":{"isIndependent":"1","date":"2024-03-05","docNumber":"7"}}})",
     kJson, "externalId"},
    {"1.05 receipt", "receipt", "/fiscalcheck.xml",
     R"(<?xml version="1.0" encoding="UTF-8"?><document><sessionId>@ID@</sessionId>)"
     R"(<print>1</print><data><type>1</type><fiscprops><prop tag="1031" value="@CASH@"/>)"
     R"(<prop tag="1059"><fiscprops><prop tag="1030" value="Вода"/><prop tag="1043" value="5000"/>)"
     R"(</fiscprops></prop></fiscprops></data></document>)",
     kXml, "sessionId"},
};

// The fiscal document number of a receipt's or correction's answer (0: none,
// as in a refusal).
int documentNumberOf(const std::string& body) {
    if (body.rfind("<?xml", 0) == 0) {
        tinyxml2::XMLDocument doc;
        doc.Parse(body.c_str(), body.size());
        const auto* root = doc.FirstChildElement("document");
        const auto* data = root ? root->FirstChildElement("data") : nullptr;
        const auto* number = data ? data->FirstChildElement("docNumber") : nullptr;
        return number ? number->IntText(0) : 0;
    }
    const Json json = Json::parse(body, nullptr, false);
    return json.is_object() && json.contains("document") ? json["document"].value("docNumber", 0)
                                                         : 0;
}

TEST_F(WorkbenchTest, AnIdentifierThatMadeADocumentGetsItsAnswerAgainAndMakesNoOther) {
    openShift();
    // What a new document would change: its number, the tape, the counters, the drawer.
    const auto footprint = [this] {
        const Json now = state();
        return Json::array({now["register"]["lastDocument"], now["tape"][0]["id"],
                            now["register"]["sales"], now["register"]["corrections"],
                            now["register"]["cash"]});
    };
    int serial = 0;
    for (const Identified& c : kIdentified) {
        SCOPED_TRACE(c.name);
        const auto send = [&](const std::string& id, const std::string& cash) {
            return post(c.target(id), c.document(id, cash), c.type);
        };
        const auto isNew = [&](const httplib::Result& res, int before) {
            ASSERT_TRUE(res);
            EXPECT_EQ(documentNumberOf(res->body), before + 1) << res->body;
        };
        const std::string cash = c.type == kXml ? "5000" : "91.00";
        const std::string otherCash = c.type == kXml ? "6000" : "100.00";

        // Same identifier, same document: the first answer to the byte, nothing made.
        const std::string id = "171000000" + std::to_string(++serial);
        const int before = state()["register"]["lastDocument"].get<int>();
        const auto first = send(id, cash);
        isNew(first, before);
        const Json made = footprint();
        const auto again = send(id, cash);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200);
        EXPECT_EQ(again->body, first->body);
        EXPECT_EQ(footprint(), made);
        // The page shows it as a repeat, beside the document and in the request log.
        const Json now = state();
        const std::string marked = std::string(c.idName) + " " + id;
        EXPECT_NE(now["requests"][0].value("repeat", "").find(marked), std::string::npos)
            << now["requests"][0].dump();
        int beside = 0;
        for (const Json& document : now["tape"]) {
            if (document.value("fd", 0) == documentNumberOf(first->body)) {
                ASSERT_EQ(document["repeats"].size(), 1u) << document.dump();
                EXPECT_NE(document["repeats"][0]["text"].get<std::string>().find(marked),
                          std::string::npos);
                ++beside;
            }
        }
        EXPECT_EQ(beside, 1);

        // Same identifier, another document: refused, nothing made.
        const auto other = send(id, otherCash);
        ASSERT_TRUE(other);
        const auto [code, message] = refusalOf(other->body);
        EXPECT_EQ(code, 13) << other->body;
        EXPECT_NE(message.find(std::string(c.idName) + " " + id), std::string::npos) << message;
        EXPECT_EQ(footprint(), made);

        // A request turned away remembers nothing: its repeat is a new request.
        struct TurnedAway {
            const char* cause;
            const char* setBack;
            int code;
        };
        for (const TurnedAway& t : {
                 TurnedAway{R"({"fault":"refuse","code":77,"message":"Отказ","kind":"@KIND@"})",
                            nullptr, 77},
                 TurnedAway{R"({"fault":"paperOut"})", R"({"fault":"paperOut","on":false})", 40},
                 TurnedAway{R"({"fault":"shiftExpired"})", R"({"fault":"shiftExpired","on":false})",
                            4},
             }) {
            SCOPED_TRACE(t.cause);
            const std::string refusedId = "171000000" + std::to_string(++serial);
            std::string cause = t.cause;
            if (const auto at = cause.find("@KIND@"); at != std::string::npos) {
                cause.replace(at, 6, c.kind);
            }
            arm(cause);
            const Json unmade = footprint();
            const auto turnedAway = send(refusedId, cash);
            ASSERT_TRUE(turnedAway);
            EXPECT_EQ(refusalOf(turnedAway->body).first, t.code) << turnedAway->body;
            EXPECT_EQ(footprint(), unmade);
            if (t.setBack != nullptr) {
                arm(t.setBack);
            }
            isNew(send(refusedId, cash), unmade[0].get<int>());
        }

        // The faults that break the answer off act first: the repeat after
        // them gets the document they made.
        for (const char* fault : {"drop", "error500", "delay"}) {
            SCOPED_TRACE(fault);
            const std::string lostId = "171000000" + std::to_string(++serial);
            const int last = state()["register"]["lastDocument"].get<int>();
            arm(std::string(R"({"fault":")") + fault + R"(","seconds":1,"kind":")" + c.kind +
                "\"}");
            client->set_read_timeout(0, 300'000);
            const auto lost = send(lostId, cash);
            client->set_read_timeout(10, 0);
            EXPECT_TRUE(!lost || lost->status == 500);
            if (std::string_view(fault) == "delay") {
                // The delayed answer goes into the request log only when it is
                // sent, a second later: it must not land among the next case's.
                waitForLoggedAnswer(lostId);
            }
            EXPECT_EQ(state()["register"]["lastDocument"], last + 1);
            const auto repeat = send(lostId, cash);
            ASSERT_TRUE(repeat);
            EXPECT_EQ(documentNumberOf(repeat->body), last + 1) << repeat->body;
            EXPECT_EQ(state()["register"]["lastDocument"], last + 1);
        }
    }

    // A receipt's identifier is not a correction's: another operation is another document.
    const auto receipt =
        post(kIdentified[0].target("171999"), kIdentified[0].document("171999", "91.00"));
    ASSERT_TRUE(receipt);
    const auto asCorrection =
        post("/api012/v1/correction.json?externalId=171999", kIdentified[0].document("", "91.00"));
    ASSERT_TRUE(asCorrection);
    EXPECT_EQ(refusalOf(asCorrection->body).first, 13) << asCorrection->body;
}

TEST_F(WorkbenchTest, WhatIsRememberedIsBoundedTheOldestForgottenFirst) {
    openShift();
    const Identified& sale = kIdentified[0];
    const auto send = [&](const std::string& id, const std::string& padding = {}) {
        std::string body = sale.document(id, "91.00");
        if (!padding.empty()) {
            body.insert(1, R"("padding":")" + padding + R"(",)");
        }
        const auto res = post(sale.target(id), body);
        return res ? documentNumberOf(res->body) : -1;
    };
    // By count: 256 identifiers are remembered.
    const int first = send("first");
    int last = 0;
    for (int i = 1; i <= 256; ++i) {
        last = send("k" + std::to_string(i));
    }
    EXPECT_EQ(last, first + 256);
    EXPECT_EQ(send("first"), last + 1);  // forgotten: a new document
    EXPECT_EQ(send("k2"), first + 2);    // still known
    // By bytes: two bodies of 9 MiB pass 16 MiB, and the older is forgotten.
    const std::string padding(9 * 1024 * 1024, 'x');
    const int big = send("big1", padding);
    EXPECT_EQ(send("big2", padding), big + 1);
    EXPECT_EQ(send("big2", padding), big + 1);
    EXPECT_EQ(send("big1", padding), big + 2);
}

TEST_F(WorkbenchTest, ConditionsHoldUntilSetBackOrCleared) {
    openShift();

    arm(R"({"fault":"offline"})");
    EXPECT_FALSE(client->Get("/api012/v1/cashboxstatus.json"));
    EXPECT_EQ(state()["faults"]["conditions"]["offline"], true);  // the page still answers
    arm(R"({"fault":"offline","on":false})");
    EXPECT_TRUE(client->Get("/api012/v1/cashboxstatus.json"));

    arm(R"({"fault":"paperOut"})");
    auto res = post("/api012/v1/receipt.json", kSale);
    ASSERT_TRUE(res);
    EXPECT_EQ(refusalOf(res->body), (std::pair<int, std::string>{40, "Нет бумаги в принтере ККТ"}));
    res = client->Get("/xreport.xml");
    ASSERT_TRUE(res);
    EXPECT_EQ(refusalOf(res->body).first, 40) << res->body;
    // Asking needs no paper.
    res = client->Get("/api012/v1/cashboxstatus.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(refusalOf(res->body).first, 0);
    arm(R"({"fault":"paperOut","on":false})");

    arm(R"({"fault":"shiftExpired"})");
    arm(R"({"fault":"fsNearlyFull"})");
    arm(R"({"fault":"fsClosed"})");
    res = post("/api012/v1/cycleclose.json", R"({"document":{}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(refusalOf(res->body).first, 32) << res->body;
    arm(R"({"fault":"fsClosed","on":false})");
    res = post("/api012/v1/receipt.json", kSale);
    ASSERT_TRUE(res);
    EXPECT_EQ(refusalOf(res->body),
              (std::pair<int, std::string>{4, "Смена превысила 24 часа, закройте смену"}));
    EXPECT_EQ(state()["register"]["shift"]["expired"], true);

    // The nearly full storage shows in the shift's reports of both services.
    res = post("/cycleclose.xml", "<document><data/></document>", kXml);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(R"(tag="1052" value="true")"), std::string::npos) << res->body;
    res = post("/api012/v1/cycleopen.json", R"({"document":{}})");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["document"]["fsIsOwerFlow"], true) << res->body;

    // Clearing sets every condition back.
    arm(R"({"fault":"fsClosed"})");
    arm(R"({"fault":"paperOut"})");
    arm(R"({"fault":"refuse","code":5,"message":"x"})");
    EXPECT_EQ(control("clear", "{}").first, 200);
    const Json faults = state()["faults"];
    EXPECT_TRUE(faults["armed"].empty());
    for (const auto& [name, on] : faults["conditions"].items()) {
        EXPECT_EQ(on, false) << name;
    }
    res = post("/api012/v1/receipt.json", kSale);
    ASSERT_TRUE(res);
    EXPECT_EQ(refusalOf(res->body).first, 0) << res->body;
}

TEST_F(WorkbenchTest, ControlCallsAreCheckedAndGuarded) {
    const std::pair<const char*, const char*> bad[] = {
        {"not JSON", "refuse"},
        {"no fault", R"({"kind":"receipt"})"},
        {"unknown fault", R"({"fault":"fire"})"},
        {"unknown kind", R"({"fault":"drop","kind":"sale"})"},
        {"refusal without code", R"({"fault":"refuse","message":"x"})"},
        {"refusal code 0 reads as success", R"({"fault":"refuse","code":0,"message":"x"})"},
        {"refusal without text", R"({"fault":"refuse","code":5,"message":""})"},
        {"delay of 0 s", R"({"fault":"delay","seconds":0})"},
        {"delay past ten minutes", R"({"fault":"delay","seconds":601})"},
        {"condition set by a text", R"({"fault":"offline","on":"yes"})"},
    };
    for (const auto& [name, body] : bad) {
        SCOPED_TRACE(name);
        const auto [status, answer] = control("faults", body);
        EXPECT_EQ(status, 400);
        EXPECT_FALSE(answer.value("error", "").empty()) << answer.dump();
    }
    EXPECT_TRUE(state()["faults"]["armed"].empty());
    EXPECT_EQ(state()["faults"]["conditions"]["offline"], false);

    // A form another site's page could post, and a name rebound to this machine.
    auto res = client->Post("/control/faults", R"({"fault":"offline"})", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 415);
    httplib::Headers foreign = {{"Host", "shop.example:8088"}};
    res = client->Get("/ui/state.json", foreign);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(state()["faults"]["conditions"]["offline"], false);

    // The page needs no credentials; the register's service still does.
    httplib::Client anonymous(sim->url());
    res = anonymous.Get("/ui/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("Симулятор ККТ"), std::string::npos);
    EXPECT_NE(res->body.find("app.js"), std::string::npos);
    res = anonymous.Get("/ui/app.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    res = anonymous.Get("/api012/v1/cashboxstatus.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
}

TEST_F(WorkbenchTest, TheStateShowsTheTapeAndTheRequestsWithoutPasswords) {
    openShift();
    auto res = post("/api012/v1/receipt.json", kSale);
    ASSERT_TRUE(res);
    const Json sold = Json::parse(res->body)["document"];
    res = client->Get("/api012/v1/doccopy.json?fd=" + std::to_string(sold["docNumber"].get<int>()));
    ASSERT_TRUE(res);
    res = post("/fiscalcheck.xml",
               R"(<document><data><type>1</type><bankPassword>s3cret-1</bankPassword><fiscprops>)"
               R"(<prop tag="1031" value="5000"/><prop tag="1059"><fiscprops>)"
               R"(<prop tag="1030" value="Вода"/><prop tag="1043" value="5000"/></fiscprops>)"
               R"(</prop></fiscprops></data></document>)",
               kXml);
    ASSERT_TRUE(res);
    res = client->Get("/api012/v1/introduction.json?cash=100&password=s3cret-2");
    ASSERT_TRUE(res);

    const Json now = state();
    const Json& tape = now["tape"];
    ASSERT_GE(tape.size(), 4u);
    // Newest first: the cash, the 1.05 sale, the copy of the 1.2 sale, the sale.
    EXPECT_EQ(tape[0]["kind"], "cashIn");
    EXPECT_EQ(tape[1]["kind"], "receipt");
    EXPECT_EQ(tape[1]["positions"][0]["name"], "Вода");
    EXPECT_EQ(tape[2]["kind"], "copy");
    EXPECT_EQ(tape[2]["copyOf"], sold["docNumber"]);
    const Json& sale = tape[3];
    EXPECT_EQ(sale["total"], "91.00");
    EXPECT_EQ(sale["positions"][0]["name"], "Хлеб");
    // The QR code's text in the tax service's format, the receipt's own attributes.
    const std::string dt = sold["dt"].get<std::string>();  // 2024-03-05T10:20:30Z
    const std::string stamp = dt.substr(0, 4) + dt.substr(5, 2) + dt.substr(8, 2) + "T" +
                              dt.substr(11, 2) + dt.substr(14, 2);
    EXPECT_EQ(sale["qr"], "t=" + stamp + "&s=91.00&fn=" + sold["fsNumber"].get<std::string>() +
                              "&i=" + std::to_string(sold["docNumber"].get<int>()) +
                              "&fp=" + sold["fiscalCode"].get<std::string>() + "&n=1");
    bool picture = false;
    for (const Json& row : sale["rows"]) {
        picture =
            picture || (row.contains("qr") && row["svg"].get<std::string>().rfind("<svg", 0) == 0);
    }
    EXPECT_TRUE(picture);
    // The copy prints the sale's own rows again.
    EXPECT_NE(tape[2]["rows"].dump().find("Хлеб"), std::string::npos);

    const std::string log = now["requests"].dump();
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_NE(log.find("<bankPassword>***</bankPassword>"), std::string::npos) << log;
    EXPECT_NE(log.find("password=***"), std::string::npos) << log;
    EXPECT_NE(log.find("Хлеб"), std::string::npos);  // the bodies themselves are there
    EXPECT_EQ(now["register"]["shift"]["receipts"], 2);
}

TEST_F(WorkbenchTest, LogLinesOfConcurrentRequestsStayWhole) {
    // Half the clients send no credentials: their requests are answered
    // without the register's lock, so their lines meet the others' head on.
    constexpr int kThreads = 16;
    constexpr int kEach = 100;
    std::atomic<int> answered = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, &answered, t] {
            httplib::Client own(sim->url());
            own.set_keep_alive(true);
            if (t % 2 == 0) {
                own.set_basic_auth("su", "47");
            }
            for (int i = 0; i < kEach; ++i) {
                if (own.Get("/api012/v1/cashboxstatus.json")) {
                    ++answered;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answered, kThreads * kEach);
    ASSERT_EQ(sim->stop(), 0);

    std::ifstream log(tempDir() / "register-sim.log", std::ios::binary);
    const std::regex request(
        R"(\d\d:\d\d:\d\d GET /api012/v1/cashboxstatus\.json -> (200 shift 0 closed|401 no credentials))");
    int requests = 0;
    std::vector<std::string> broken;
    for (std::string line; std::getline(log, line);) {
        if (std::regex_match(line, request)) {
            ++requests;
        } else if (line.rfind("register-sim: stopping on signal", 0) != 0) {
            broken.push_back(line);
        }
    }
    EXPECT_EQ(requests, kThreads * kEach);
    EXPECT_TRUE(broken.empty()) << broken.size() << " broken, the first: " << broken.front();
}

#else

TEST(WorkbenchTest, NeedsTheSimulator) {
    GTEST_SKIP() << "built without tools/register-sim";
}

#endif

}  // namespace
