// Several registers at one till: each register the host connects keeps a
// record of its own, found by the id ConnectEquipment handed back; each
// component object keeps its own last error; and all of it holds while many
// threads call at once.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_register.h"
#include "support/portable.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;
using velto::test::HostString;

// The fakes' replies and the request counts share these constants, so a path is changed in one
// place for both.
constexpr const char* kStatusPath = "/api012/v1/cashboxstatus.json";
constexpr const char* kOpenPath = "/api012/v1/cycleopen.json";
constexpr const char* kXReportPath = "/api012/v1/xreport.json";
constexpr const char* kReceiptPath = "/api012/v1/receipt.json";
constexpr const char* kLabelCheckPath = "/api012/v1/labelcheck.json";

// The smallest input these tests open a shift with: just the cashier's name.
constexpr const char* kShiftInput =
    R"(<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>)";

// The values are joined into the XML without escaping, so an argument must not contain quotes,
// ampersands or angle brackets. The default login is relied on by the threaded test, which expects
// it on each receipt.
std::string connectionParameters(const FakeRegister& reg, const std::string& clientId,
                                 const std::string& login = "su") {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Parameters>)"
           R"(<Parameter Name="BasicURL" Value=")" +
           reg.baseUrl() + R"("/><Parameter Name="ClientID" Value=")" + clientId +
           R"("/><Parameter Name="Login" Value=")" + login + R"("/></Parameters>)";
}

// The device id that ConnectEquipment answered; empty when it failed.
std::string connect(AddIn& addin, const std::string& parameters) {
    // The first argument is the output that receives the device id, which is why the id is read
    // back from position 0.
    const CallResult r =
        addin.call("ConnectEquipment", {Arg::out(), Arg::text("ККТ"), Arg::text(parameters)});
    return r.ok && r.retBool() ? r.text(0) : std::string();
}

// Tells only whether the call succeeded and drops the output document. Which register served it is
// read from the fakes' recorded requests.
bool openShift(AddIn& addin, const std::string& device) {
    return addin.call("OpenShift", {Arg::text(device), Arg::text(kShiftInput), Arg::out()})
        .retBool();
}

// A register that opens shifts and answers its status, and says which it is
// in every answer, so that a test sees who answered.
void serveShifts(FakeRegister& reg, int number) {
    reg.on("POST", kOpenPath)
        .reply(200, R"({"result":0,"document":{"cycle":)" + std::to_string(number) + "}}");
    reg.on("GET", kStatusPath).reply(200, R"({"result":0})");
}

class SeveralRegisters : public velto::test::TempDirTest {
  protected:
    // A new fixture is built for each test, so both registers start without replies or recorded
    // requests.
    FakeRegister first;
    FakeRegister second;
};

TEST_F(SeveralRegisters, EachConnectedRegisterGetsItsOwnIdAndItsOwnRequests) {
    serveShifts(first, 1);
    serveShifts(second, 2);
    for (const bool twoObjects : {false, true}) {
        SCOPED_TRACE(twoObjects ? "two objects" : "one object, two devices");
        AddIn one = AddIn::loadFresh();
        AddIn other = one.anotherObject();
        AddIn& secondHost = twoObjects ? other : one;
        first.clearRequests();
        second.clearRequests();

        const std::string a = connect(one, connectionParameters(first, "111"));
        const std::string b = connect(secondHost, connectionParameters(second, "222"));
        EXPECT_EQ(a, "12345");
        EXPECT_EQ(b, "12346");

        // Interleaved, so that nothing sticks to the register connected last.
        EXPECT_TRUE(openShift(one, a));
        EXPECT_TRUE(openShift(secondHost, b));
        EXPECT_TRUE(openShift(one, a));
        ASSERT_EQ(first.requestsTo(kOpenPath).size(), 2U);
        ASSERT_EQ(second.requestsTo(kOpenPath).size(), 1U);
        EXPECT_EQ(first.lastRequest().queryParam("clientid"), "111");
        EXPECT_EQ(second.lastRequest().queryParam("clientid"), "222");

        // The same register again keeps its id, with the settings of now.
        EXPECT_EQ(connect(one, connectionParameters(first, "111", "kassir")), a);
        EXPECT_TRUE(openShift(one, a));
        EXPECT_EQ(first.lastRequest().user, "kassir");
    }
}

// Who receives what, session by session. Each scenario runs on a fresh
// library with three registers; an object's own settings point at the third,
// so that a request that falls back to them shows.
TEST_F(SeveralRegisters, EveryRequestReachesTheRegisterItsSessionChose) {
    FakeRegister third;
    struct Scenario {
        const char* name;
        std::function<void(AddIn& one, AddIn& other)> run;
        std::size_t toFirst, toSecond, toThird;  // shift openings each register received
    };
    const auto ownSettingsAtThird = [&](AddIn& addin) {
        ASSERT_TRUE(addin.setParameter("BasicURL", third.baseUrl()));
    };
    const Scenario scenarios[] = {
        {"a shared register, one session disconnects",
         [&](AddIn& one, AddIn& other) {
             const std::string a = connect(one, connectionParameters(first, "111"));
             EXPECT_EQ(connect(other, connectionParameters(first, "111")), a);
             ownSettingsAtThird(other);
             EXPECT_TRUE(other.call("DisconnectEquipment", {Arg::text(a)}).retBool());
             // Another session still holds the register: the id still names it.
             EXPECT_TRUE(openShift(other, a));
             EXPECT_TRUE(openShift(one, a));
         },
         2, 0, 0},
        {"a register held by nobody, then a newcomer",
         [&](AddIn& one, AddIn& other) {
             const std::string a = connect(one, connectionParameters(first, "111"));
             ownSettingsAtThird(one);
             EXPECT_TRUE(one.call("DisconnectEquipment", {Arg::text(a)}).retBool());
             // Another register never gets a freed id.
             const std::string b = connect(other, connectionParameters(second, "222"));
             EXPECT_EQ(b, "12346");
             EXPECT_FALSE(openShift(one, a));
             EXPECT_EQ(one.lastError().code, 3);
             EXPECT_EQ(one.lastError().text,
                       "OpenShift: устройство 12345 не подключено (отключено "
                       "DisconnectEquipment); подключите его снова (ConnectEquipment)");
             EXPECT_TRUE(openShift(other, b));
             // Connected again, it works again, under its own id.
             EXPECT_EQ(connect(one, connectionParameters(first, "111")), a);
             EXPECT_TRUE(openShift(one, a));
         },
         1, 1, 0},
        {"a document that leaves things out, after another register",
         [&](AddIn& one, AddIn& other) {
             ASSERT_FALSE(connect(one, connectionParameters(second, "222", "admin2")).empty());
             const std::string bare = R"(<Parameters><Parameter Name="BasicURL" Value=")" +
                                      first.baseUrl() + R"("/></Parameters>)";
             const std::string a = connect(other, bare);
             EXPECT_TRUE(openShift(other, a));
             EXPECT_TRUE(openShift(one, "12345"));
             // The defaults, never what another register was connected with.
             EXPECT_EQ(first.lastRequest().user, "su");
             EXPECT_EQ(first.lastRequest().password, "47");
             EXPECT_EQ(first.lastRequest().queryParam("clientid"), "507416");
         },
         1, 1, 0},
        {"documents that cannot be read give no id",
         [&](AddIn& one, AddIn& other) {
             ASSERT_FALSE(connect(one, connectionParameters(first, "111")).empty());
             ownSettingsAtThird(other);
             for (const std::string& document :
                  {std::string(), std::string("<Parameters><Parameter"), std::string("<Other/>"),
                   std::string(
                       R"(<Parameters><Parameter Name="Login" Value="x"/></Parameters>)")}) {
                 SCOPED_TRACE(document);
                 const CallResult r = other.call(
                     "ConnectEquipment", {Arg::out(), Arg::text("ККТ"), Arg::text(document)});
                 EXPECT_TRUE(r.ok);
                 EXPECT_FALSE(r.retBool());
                 EXPECT_EQ(r.type(0), VTYPE_EMPTY);
                 EXPECT_EQ(other.lastError().code, 3);
                 EXPECT_EQ(other.lastError().text.rfind("ConnectEquipment: ", 0), 0U);
             }
             // Nor did they change the object's settings.
             EXPECT_TRUE(openShift(other, "1"));
         },
         0, 0, 1},
        {"SetParameter after ConnectEquipment reaches the connection",
         [&](AddIn& one, AddIn&) {
             const std::string a = connect(one, connectionParameters(first, "111"));
             ASSERT_TRUE(one.setParameter("needPrintCycleOpen", false));
             EXPECT_TRUE(openShift(one, a));
             EXPECT_EQ(first.lastRequest().queryParam("silent"), "true");
         },
         1, 0, 0},
        {"an id that no connection gave works with the object's own settings",
         [&](AddIn& one, AddIn& other) {
             ASSERT_EQ(connect(other, connectionParameters(first, "111")), "12345");
             ownSettingsAtThird(one);
             for (const char* id : {"1", "12346", ""}) {
                 SCOPED_TRACE(id);
                 EXPECT_TRUE(openShift(one, id));
             }
             // An id that is no text names no register either.
             EXPECT_TRUE(
                 one.call("OpenShift", {Arg::integer(12345), Arg::text(kShiftInput), Arg::out()})
                     .retBool());
         },
         0, 0, 4},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        for (FakeRegister* reg : {&first, &second, &third}) {
            reg->clearRequests();
        }
        serveShifts(first, 1);
        serveShifts(second, 2);
        serveShifts(third, 3);
        AddIn one = AddIn::loadFresh();
        AddIn other = one.anotherObject();
        scenario.run(one, other);
        EXPECT_EQ(first.requestsTo(kOpenPath).size(), scenario.toFirst);
        EXPECT_EQ(second.requestsTo(kOpenPath).size(), scenario.toSecond);
        EXPECT_EQ(third.requestsTo(kOpenPath).size(), scenario.toThird);
    }
}

TEST_F(SeveralRegisters, EquipmentTestNeverChangesAConnectedDevice) {
    serveShifts(first, 1);
    serveShifts(second, 2);
    AddIn addin = AddIn::loadFresh();
    const std::string a = connect(addin, connectionParameters(first, "111"));
    // The tested parameters carry the connected device's client id but the other register's
    // address. If the test stored them under that client id, the shift opened next would go to the
    // wrong register.
    const CallResult test = addin.call(
        "EquipmentTest",
        {Arg::text("ККТ"), Arg::text(connectionParameters(second, "111")), Arg::out(), Arg::out()});
    EXPECT_TRUE(test.retBool());
    // The equipment test reaches the register through one status request, sent to the address it
    // was given.
    EXPECT_EQ(second.requestsTo(kStatusPath).size(), 1U);
    EXPECT_TRUE(openShift(addin, a));
    EXPECT_EQ(first.requestsTo(kOpenPath).size(), 1U);
    EXPECT_EQ(second.requestsTo(kOpenPath).size(), 0U);
}

TEST_F(SeveralRegisters, EachObjectReportsItsOwnLastError) {
    // Different codes and messages make it visible whose error an object reports.
    first.on("GET", kXReportPath).reply(200, R"({"result":101,"message":"Смена не открыта"})");
    second.on("GET", kXReportPath).reply(200, R"({"result":202,"message":"Нет бумаги"})");
    AddIn one = AddIn::loadFresh();
    AddIn other = one.anotherObject();
    const std::string a = connect(one, connectionParameters(first, "111"));
    const std::string b = connect(other, connectionParameters(second, "222"));

    EXPECT_FALSE(one.call("PrintXReport", {Arg::text(a), Arg::text("")}).retBool());
    // Checked between the two failures: the first object has failed by now, and the other must
    // still report that there are no errors.
    EXPECT_EQ(other.lastError().text, "Нет ошибок");
    EXPECT_FALSE(other.call("PrintXReport", {Arg::text(b), Arg::text("")}).retBool());
    EXPECT_EQ(one.lastError().text, "Код ошибки 101 Смена не открыта");
    EXPECT_EQ(other.lastError().text, "Код ошибки 202 Нет бумаги");

    // A failure on an object that is gone stays with it.
    {
        // The inner scope destroys this object before the first one is asked again. Its code -99
        // must not appear there.
        AddIn third = one.anotherObject();
        third.call("Delay", {Arg::integer(1)});
        EXPECT_EQ(third.lastError().code, -99);
    }
    // A refusal by the register leaves the code at 0 and puts the register's own number into the
    // text, so code 0 alone doesn't mean that the last call succeeded.
    EXPECT_EQ(one.lastError().code, 0);
    EXPECT_EQ(one.lastError().text, "Код ошибки 101 Смена не открыта");
    // A new object starts without an error, even while an older one still holds its own.
    EXPECT_EQ(one.anotherObject().lastError().code, 0);
}

// ---- Many threads at once

std::string base64(const std::string& text) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes form 24 bits and are written as four groups of six: "Man" becomes "TWFu".
    // Testing i + 2 against the size, rather than i against size minus 2, keeps the unsigned
    // arithmetic from wrapping on texts shorter than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        // The casts matter where char is signed: a byte above 127 would otherwise be sign-extended
        // and spoil the upper bits.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        for (int shift : {18, 12, 6, 0}) {
            out.push_back(kAlphabet[(v >> shift) & 63]);
        }
    }
    // One or two bytes are left over and padded to four characters: "M" gives "TQ==" and "Ma"
    // gives "TWE=". An empty text or a length divisible by three skips this block.
    if (i < text.size()) {
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) {
            v |= static_cast<unsigned char>(text[i + 1]) << 8;
        }
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string saleOf(const std::string& mark) {
    // One marked position for 100.00, paid in full in cash. The mark is base64-encoded because it
    // contains the control character 0x1d, which XML 1.0 does not allow.
    return R"(<CheckPackage><Parameters CashierName="Кассир" OperationType="1" TaxationSystem="0"/>)"
           R"(<Positions><FiscalString Name="Обувь" Quantity="1" PriceWithDiscount="100.00" )"
           R"(AmountWithDiscount="100.00" VATRate="20" PaymentMethod="4" CalculationSubject="33" )"
           R"(MarkingCode=")" +
           base64(mark) + R"("/></Positions><Payments Cash="100.00"/></CheckPackage>)";
}

// A register that checks marks, registers receipts, reports its status and
// refuses X reports with its own code; each answer names the register. Its
// check answers carry an amount with a fraction, which the receipt must carry
// on exactly.
void serveEverything(FakeRegister& reg, int number) {
    // The mark is taken from the request as text: the JSON library of this
    // process reads the locale, which another thread of the test switches.
    reg.on("POST", kLabelCheckPath).respond([number](const RecordedRequest& r) {
        const std::string key = R"("rawLabel":")";
        const auto at = r.body.find(key);
        const auto end = at == std::string::npos ? at : r.body.find('"', at + key.size());
        const std::string mark = end == std::string::npos
                                     ? std::string()
                                     : r.body.substr(at + key.size(), end - at - key.size());
        return Reply{200, R"({"result":0,"document":{"rawLabel":")" + mark + R"(","register":)" +
                              std::to_string(number) + R"(,"weight":1234.56}})"};
    });
    reg.on("POST", kReceiptPath)
        .reply(200, R"({"result":0,"document":{"docNumber":7,"fiscalCode":"1"}})");
    reg.on("GET", kStatusPath).reply(200, R"({"result":0})");
    reg.on("GET", kXReportPath)
        .reply(200, R"({"result":)" + std::to_string(100 + number) + R"(,"message":"нет"})");
}

// Many sessions on many threads: two sessions on each register, one of them
// disconnecting and connecting again between its calls, while another thread
// changes an unconnected session's settings and one switches the process
// locale to a decimal comma and back. Every request reaches its register,
// every sale carries its own register's check, and every amount stays exact.
TEST_F(SeveralRegisters, ManyThreadsManySessionsSharedRegisters) {
    constexpr int kRegisters = 4;
    constexpr int kRounds = 15;
    std::vector<std::unique_ptr<FakeRegister>> registers;
    for (int k = 0; k < kRegisters; ++k) {
        registers.push_back(std::make_unique<FakeRegister>());
        serveEverything(*registers.back(), k);
    }
    FakeRegister library;
    serveShifts(library, 9);

    AddIn loaded = AddIn::loadFresh();
    std::vector<AddIn> objects;
    std::vector<std::string> ids;
    for (int session = 0; session < 2 * kRegisters; ++session) {
        const int k = session / 2;
        objects.push_back(loaded.anotherObject());
        ids.push_back(
            connect(objects.back(), connectionParameters(*registers[k], std::to_string(500 + k))));
        ASSERT_EQ(ids.back(), std::to_string(12345 + k));
    }
    AddIn settingsObject = loaded.anotherObject();

    std::atomic<int> faults{0};
    std::vector<std::string> faultTexts(objects.size());
    std::vector<std::thread> threads;
    for (std::size_t session = 0; session < objects.size(); ++session) {
        threads.emplace_back([&, session] {
            const int k = static_cast<int>(session / 2);
            const bool reconnects = session % 2 == 1;
            AddIn& addin = objects[session];
            const std::string& id = ids[session];
            const std::string parameters =
                connectionParameters(*registers[k], std::to_string(500 + k));
            for (int round = 0; round < kRounds; ++round) {
                const std::string mark = "01046" + std::to_string(session) + "21" +
                                         std::to_string(round) +
                                         "\x1d"
                                         "93ab";
                const std::string request =
                    R"(<RequestKM GUID="g" MarkingCode=")" + base64(mark) + R"("/>)";
                const bool checked =
                    addin.call("RequestKM", {Arg::text(id), Arg::text(request), Arg::out()})
                        .retBool();
                const bool again =
                    !reconnects || (addin.call("DisconnectEquipment", {Arg::text(id)}).retBool() &&
                                    connect(addin, parameters) == id);
                const bool sold = addin
                                      .call("ProcessCheck", {Arg::text(id), Arg::boolean(false),
                                                             Arg::text(saleOf(mark)), Arg::out()})
                                      .retBool();
                const bool status =
                    addin.call("GetCurrentStatus", {Arg::text(id), Arg::text(""), Arg::out()})
                        .retBool();
                const bool refused =
                    !addin.call("PrintXReport", {Arg::text(id), Arg::text("")}).retBool();
                const auto error = addin.lastError();
                if (!checked || !again || !sold || !status || !refused ||
                    error.text != "Код ошибки " + std::to_string(100 + k) + " нет") {
                    ++faults;
                    faultTexts[session] = error.text;
                }
            }
        });
    }
    // Meanwhile an unconnected session's settings change, and its calls use them.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            settingsObject.setParameter("BasicURL", library.baseUrl());
            settingsObject.setParameter("debugOutput", round % 2 == 0);
            settingsObject.setParameter("Login", "other" + std::to_string(round));
            openShift(settingsObject, "1");
        }
    });
    // And the host switches the process to a locale with a decimal comma and back.
    std::atomic<bool> done{false};
    std::thread locales([&] {
        const HostString comma = u"ru_RU.UTF-8"_host;
        const HostString plain = u"C"_host;
        while (!done) {
            settingsObject.locale()->SetLocale(comma.c_str());
            // A pause in each locale, so that the calls run in both of them; a
            // switch without end would starve them under valgrind, which runs
            // one thread at a time.
            velto::test::pause(std::chrono::microseconds(300));
            settingsObject.locale()->SetLocale(plain.c_str());
            velto::test::pause(std::chrono::microseconds(300));
        }
    });
    for (std::thread& t : threads) {
        t.join();
    }
    done = true;
    locales.join();
    EXPECT_EQ(faults.load(), 0) << ::testing::PrintToString(faultTexts);

    for (int k = 0; k < kRegisters; ++k) {
        SCOPED_TRACE(k);
        const FakeRegister& reg = *registers[k];
        EXPECT_EQ(reg.requestsTo(kLabelCheckPath).size(), std::size_t{2 * kRounds});
        EXPECT_EQ(reg.requestsTo(kStatusPath).size(), std::size_t{2 * kRounds});
        EXPECT_EQ(reg.requestsTo(kXReportPath).size(), std::size_t{2 * kRounds});
        EXPECT_EQ(reg.requestsTo(kOpenPath).size(), 0U);
        const auto receipts = reg.requestsTo(kReceiptPath);
        ASSERT_EQ(receipts.size(), std::size_t{2 * kRounds});
        for (const RecordedRequest& receipt : receipts) {
            EXPECT_EQ(receipt.queryParam("clientId"), std::to_string(500 + k));
            EXPECT_EQ(receipt.user, "su");
            // Each marked position carries its own register's check of its code.
            const auto body = nlohmann::json::parse(receipt.body);
            const auto marked = body["document"].value("labledOperations", nlohmann::json::array());
            ASSERT_EQ(marked.size(), 1U) << receipt.body;
            const auto check = marked[0].value("labelCheckResult", nlohmann::json::object());
            EXPECT_EQ(check.value("register", -1), k) << receipt.body;
            EXPECT_NE(receipt.body.find(R"("weight":1234.56)"), std::string::npos) << receipt.body;
            EXPECT_NE(receipt.body.find(R"("price":"100.00")"), std::string::npos) << receipt.body;
        }
    }
    EXPECT_EQ(library.requestsTo(kOpenPath).size(), std::size_t{kRounds});
}

}  // namespace
