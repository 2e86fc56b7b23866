// Identity, lifecycle and the two connection tests, through the test host.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/register_fixture.h"

using namespace velto;

namespace {

using velto::test::Arg;
using velto::test::RegisterTest;

constexpr const char* kSuccess = "Тест прошел успешно";
constexpr const char* kFailure = "Ошибка проверки статуса кассы! Возвращен пустой ответ.";
constexpr const char* kPath = "/api012/v1/cashboxstatus.json";

class Identity : public RegisterTest {};

TEST_F(Identity, FixedAnswers) {
    const auto version = addin().call("GetVersion");
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.retText(), "1.0.0.32");

    const auto description = addin().call("GetDescription", {Arg::out()});
    EXPECT_TRUE(description.ok);
    EXPECT_EQ(description.text(0),
              R"(<?xml version="1.0" encoding="UTF-8"?><DriverDescription  Name = )"
              R"("Драйвер ККТ Велто/Veviro" Description = "Драйвер ККТ Велто/Veviro ФФД 1.2")"
              R"(  EquipmentType = "ККТ"  IntegrationComponent = "false"  MainDriverInstalled = )"
              R"("true"  DriverVersion = "1.0.0.32"  IntegrationComponentVersion = "1.0.0.32")"
              R"(  DownloadURL = "" LogIsEnabled = "true"  LogPath = )"
              R"("%temp%\VeltoAddInNativeLog.txt"/>)");

    const auto actions = addin().call("GetAdditionalActions", {Arg::out()});
    EXPECT_TRUE(actions.retBool());
    EXPECT_EQ(actions.text(0), R"(<?xml version="1.0" encoding="UTF-8"?> <Actions> </Actions>)");

    const auto open = addin().call("Open", {Arg::out()});
    EXPECT_TRUE(open.ok);
    EXPECT_EQ(open.text(0), "12345678");

    for (const char* method : {"Close", "DoAdditionalAction"}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(addin().call(method, {Arg::text("12345")}).ok);
    }
    const auto info = addin().call("SetApplicationInformation", {Arg::text("<info app=\"УТ\"/>")});
    EXPECT_TRUE(info.retBool());
    EXPECT_TRUE(logHas("methSetApplicationInformation entry params=<info app=\"УТ\"/>"));

    EXPECT_TRUE(addin().setParameter("StringWidth", 48));
    const auto width = addin().call("GetLineLength", {Arg::text("1"), Arg::out()});
    EXPECT_TRUE(width.ok);
    EXPECT_EQ(width.type(1), VTYPE_I4);
    EXPECT_EQ(width.integer(1), 48);

    EXPECT_EQ(reg.requestCount(), 0u);  // none of these talks to the register
}

TEST_F(Identity, TextsThatAreOnlyLoggedNeverFailTheCall) {
    reg.on("GET", "/api012/v1/startlabelschecksession.json").reply(200, "{}");
    // A lone surrogate: valid nowhere, yet these methods only show the text.
    const auto broken = [] { return Arg::units(u"ККТ\xD800!"_host); };
    const std::string shown = "ККТ\xEF\xBF\xBD!";  // with U+FFFD in its place
    const std::string kConnection =
        R"(<Parameters><Parameter Name="BasicURL" Value=")" + reg.baseUrl() + R"("/></Parameters>)";
    struct Case {
        const char* method;
        std::function<velto::test::CallResult(velto::test::AddIn&)> call;
        std::string logLine;
    };
    const Case cases[] = {
        {"SetApplicationInformation",
         [&](auto& a) { return a.call("SetApplicationInformation", {broken()}); },
         "methSetApplicationInformation entry params=" + shown},
        {"EquipmentParameters",
         [&](auto& a) {
             return a.call("EquipmentParameters", {broken(), Arg::out()});
         },
         "methEquipmentParameters entry  devId=" + shown},
        {"ConnectEquipment",
         [&](auto& a) {
             return a.call("ConnectEquipment", {Arg::out(), broken(), Arg::text(kConnection)});
         },
         "methEquipmentParameters entry  EquipmentType=" + shown + " params=" + kConnection},
        {"ConfirmKM",
         [&](auto& a) {
             return a.call("ConfirmKM", {broken(), broken(), Arg::integer(1)});
         },
         "methConfirmKM entry deviceID = " + shown + " guid=" + shown + " confirmationType=1"},
        {"OpenSessionRegistrationKM",
         [&](auto& a) { return a.call("OpenSessionRegistrationKM", {broken()}); },
         "methOpenSessionRegistrationKM entry deviceID = " + shown},
        {"CloseSessionRegistrationKM",
         [&](auto& a) { return a.call("CloseSessionRegistrationKM", {broken()}); },
         "methCloseSessionRegistrationKM entry deviceID = " + shown},
    };
    for (const bool debug : {true, false}) {
        ASSERT_TRUE(addin().setParameter("debugOutput", debug));
        std::filesystem::remove(tempDir() / "veltoAddInNativeLog.txt");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + (debug ? "" : ", debugOutput off"));
            const auto r = c.call(addin());
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool());
            EXPECT_EQ(logHas(c.logLine), debug);
            EXPECT_EQ(addin().lastError().code, 0) << addin().lastError().text;
        }
    }
    const auto form = addin().call("EquipmentParameters", {broken(), Arg::out()});
    EXPECT_NE(form.text(1).find("<Settings>"), std::string::npos) << form.text(1);
}

TEST_F(Identity, TextsThatAreNotUtf8AreShownWithReplacementCharacters) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, "{\"s\":\"\xFF\"}");
    EXPECT_TRUE(addin()
                    .call("EquipmentTest",
                          {Arg::text("ККТ"), Arg::text("<Parameters/>"), Arg::out(), Arg::out()})
                    .retBool());
    EXPECT_TRUE(logHas("before return methEquipmentTest buf=[{\"s\":\"\xEF\xBF\xBD\"}]"));
    EXPECT_EQ(logText().find('\xFF'), std::string::npos);

    // An address whose reference the parser turns into bytes that are no text:
    // the test fails as any unreachable address does, and says where it looked.
    ClosedPort closed;
    const auto r = addin().call("EquipmentTest",
                                {Arg::text("ККТ"),
                                 Arg::text(R"(<Parameters><Parameter Name="BasicURL" Value=")" +
                                           closed.baseUrl() + R"(/&#xD800;"/></Parameters>)"),
                                 Arg::out(), Arg::out()});
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.retBool());
    EXPECT_EQ(r.text(2), kFailure);
    EXPECT_NE(r.text(3).find(closed.baseUrl() + "/\xEF\xBF\xBD"), std::string::npos) << r.text(3);
    EXPECT_EQ(addin().lastError().text, kFailure);
}

struct DeviceTestCase {
    const char* label;
    std::function<void(FakeRegister&)> script;
    bool ok;
};

TEST_F(Identity, DeviceTestSucceedsOnAnyAnswerAndKeepsTheEarlierCodeOnFailure) {
    const DeviceTestCase cases[] = {
        {"status document", [](FakeRegister& r) { r.on("GET", kPath).reply(200, "{}"); }, true},
        {"even an error document",
         [](FakeRegister& r) { r.on("GET", kPath).reply(200, R"({"result":5})"); }, true},
        {"status 500", [](FakeRegister& r) { r.on("GET", kPath).reply(500, "down"); }, false},
        {"empty 200", [](FakeRegister& r) { r.on("GET", kPath).reply(200, ""); }, false},
        {"dropped", [](FakeRegister& r) { r.on("GET", kPath).drop(); }, false},
        {"nothing scripted (404)", [](FakeRegister&) {}, false},
    };
    for (const DeviceTestCase& c : cases) {
        SCOPED_TRACE(c.label);
        reg.clearScripts();
        reg.clearRequests();
        c.script(reg);
        // An unsupported method leaves the code that the failed test must keep.
        addin().call("Delay", {Arg::integer(1)});

        const auto r = addin().call("DeviceTest", {Arg::out(), Arg::out()});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.retBool(), c.ok);
        EXPECT_EQ(r.text(0), c.ok ? kSuccess : kFailure);
        EXPECT_EQ(r.type(1), VTYPE_PWSTR);
        EXPECT_EQ(r.text(1), "");
        EXPECT_EQ(reg.requestCount(), 1u);
        const auto error = addin().lastError();
        EXPECT_EQ(error.code, -99);
        EXPECT_EQ(error.text, c.ok ? "Метод не поддерживается" : kFailure);
    }
    EXPECT_TRUE(logHas("все хорошечно"));
}

TEST_F(Identity, DeviceTestAgainstAClosedPortFails) {
    ClosedPort closed;
    ASSERT_TRUE(addin().setParameter("BasicURL", closed.baseUrl()));
    const auto r = addin().call("DeviceTest", {Arg::out(), Arg::out()});
    EXPECT_FALSE(r.retBool());
    EXPECT_EQ(r.text(0), kFailure);
    EXPECT_EQ(addin().lastError().code, 0);  // nothing failed before: the code stays 0
    EXPECT_EQ(addin().lastError().text, kFailure);
}

TEST_F(Identity, EquipmentTestAppliesTheParametersBeforeItAsks) {
    reg.on("GET", "/cashboxstatus.json").reply(200, R"({"ok":true})");
    const std::string parameters = R"(<Parameters><Parameter Name="use105Version" Value="true"/>)"
                                   R"(<Parameter Name="Password" Value="Kassa-Pass-9"/>)"
                                   R"(<Parameter Name="Port" Value="8088"/></Parameters>)";
    const auto r = addin().call("EquipmentTest",
                                {Arg::text("ККТ"), Arg::text(parameters), Arg::out(), Arg::out()});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.retBool());
    EXPECT_EQ(r.text(2), kSuccess);
    EXPECT_FALSE(r.text(3).empty());
    ASSERT_EQ(reg.requestCount(), 1u);
    EXPECT_EQ(reg.lastRequest().target, "/cashboxstatus.json");
    EXPECT_EQ(reg.lastRequest().password, "Kassa-Pass-9");

    EXPECT_TRUE(logHas("methEquipmentTest paramName= use105Version value=true"));
    EXPECT_TRUE(logHas("methSetWSParameter other param! Port=8088"));
    EXPECT_TRUE(logHas(R"(before return methEquipmentTest buf=[{"ok":true}])"));

    // The applied settings stay for the calls that follow.
    reg.clearRequests();
    EXPECT_TRUE(addin().call("DeviceTest", {Arg::out(), Arg::out()}).retBool());
    EXPECT_EQ(reg.lastRequest().path, "/cashboxstatus.json");
}

TEST_F(Identity, EquipmentTestFailureReportsInBothPlaces) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(503, "");
    const auto r = addin().call(
        "EquipmentTest", {Arg::text("ККТ"), Arg::text("<Parameters/>"), Arg::out(), Arg::out()});
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.retBool());
    EXPECT_EQ(r.text(2), kFailure);
    EXPECT_EQ(addin().lastError().text, kFailure);
    EXPECT_TRUE(logHas("before return methEquipmentTest buf=[]"));
}

TEST_F(Identity, PasswordsNeverReachTheLog) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, "{}");
    const char* secrets[] = {"Set-By-Parameter", "Bank-By-Parameter", "Set-By-Connect",
                             "Bank-By-Connect", "Set-By-Test"};
    EXPECT_TRUE(addin().setParameter("Password", secrets[0]));
    EXPECT_TRUE(addin().setParameter("bankPassword", secrets[1]));
    EXPECT_TRUE(addin().call("DeviceTest", {Arg::out(), Arg::out()}).retBool());
    addin().call(
        "ConnectEquipment",
        {Arg::out(), Arg::text("ККТ"),
         Arg::text(std::string(R"(<Parameters><Parameter Name="Password" Value=")") + secrets[2] +
                   R"("/><Parameter Name="bankPassword" Value=')" + secrets[3] +
                   R"('/><Parameter Name="password" Value="x"/>)" + "</Parameters>")});
    EXPECT_TRUE(
        addin()
            .call("EquipmentTest", {Arg::text("ККТ"),
                                    Arg::text(std::string(R"(<Parameters><Parameter Value=")") +
                                              secrets[4] + R"(" Name="Password"/></Parameters>)"),
                                    Arg::out(), Arg::out()})
            .retBool());
    EXPECT_EQ(reg.lastRequest().password, secrets[4]);

    const std::string log = logText();
    for (const char* secret : secrets) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
    EXPECT_TRUE(logHas("methConnectEquipment paramName= Password value=***"));
    EXPECT_TRUE(logHas("methConnectEquipment paramName= bankPassword value=***"));
    EXPECT_TRUE(logHas("methConnectEquipment other param! password=***"));
    EXPECT_NE(log.find("userPass=***"), std::string::npos);
}

}  // namespace
