// Settings: the two forms, SetParameter's three setters, and the connection
// parameters of ConnectEquipment.
#include <tinyxml2.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component/adapters.h"
#include "driver/settings_methods.h"
#include "records/call.h"
#include "support/register_fixture.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::RegisterTest;

struct Row {
    std::string name;
    std::string type;
    std::optional<std::string> defaultValue;
};

// Reads a form back, checking its frame and the attribute order of every row.
std::vector<Row> readForm(const std::string& form, std::string* basicUrlCaption,
                          std::string* clientIdCaption) {
    std::vector<Row> rows;
    EXPECT_EQ(form.rfind(R"(<?xml version="1.0" encoding="UTF-8"?>)", 0), 0u) << form;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(form.c_str()) != tinyxml2::XML_SUCCESS) {
        ADD_FAILURE() << "form does not parse: " << form;
        return rows;
    }
    const auto* page = doc.FirstChildElement("Settings")->FirstChildElement("Page");
    EXPECT_STREQ(page->Attribute("Caption"), "Параметры");
    const auto* group = page->FirstChildElement("Group");
    EXPECT_STREQ(group->Attribute("Caption"), "Параметры подключения");
    for (const auto* p = group->FirstChildElement(); p != nullptr; p = p->NextSiblingElement()) {
        EXPECT_STREQ(p->Name(), "Parameter");
        std::vector<std::string> order;
        for (const auto* a = p->FirstAttribute(); a != nullptr; a = a->Next()) {
            order.emplace_back(a->Name());
        }
        std::vector<std::string> expectedOrder = {"Name", "Caption", "TypeValue"};
        if (p->Attribute("DefaultValue") != nullptr) {
            expectedOrder.emplace_back("DefaultValue");
        }
        EXPECT_EQ(order, expectedOrder) << p->Attribute("Name");
        const char* def = p->Attribute("DefaultValue");
        rows.push_back({p->Attribute("Name"), p->Attribute("TypeValue"),
                        def != nullptr ? std::optional<std::string>(def) : std::nullopt});
        if (std::string(p->Attribute("Name")) == "BasicURL") {
            *basicUrlCaption = p->Attribute("Caption");
        }
        if (std::string(p->Attribute("Name")) == "ClientID") {
            *clientIdCaption = p->Attribute("Caption");
        }
    }
    return rows;
}

bool operator==(const Row& a, const Row& b) {
    return a.name == b.name && a.type == b.type && a.defaultValue == b.defaultValue;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name << "/" << r.type << "/" << r.defaultValue.value_or("<none>");
}

std::vector<Row> formRows(const char* basicUrlDefault, bool equipmentOrder) {
    const std::vector<Row> rows = {
        {"Login", "String", "su"},
        {"Password", "String", "47"},
        {"BasicURL", "String", basicUrlDefault},
        {"DeviceID", "Number", std::nullopt},
        {"StringWidth", "Number", "29"},
        {"ClientID", "String", std::nullopt},
        {"needXReportWithZReport", "Boolean", "true"},
        {"needPrintCycleOpen", "Boolean", "true"},
        {"needPrintCycleClose", "Boolean", "true"},
        {"debugOutput", "Boolean", "true"},
        {"debugOutputPath", "String", "C:\\Temp\\"},
        {"equiring", "Boolean", "false"},
        {"use105Version", "Boolean", "false"},
        {"bankLogin", "String", std::nullopt},
        {"bankPassword", "String", std::nullopt},
        {"HTTPConnectTimeout", "Number", "10"},
        {"HTTPDataTransferTimeout", "Number", "60"},
    };
    if (!equipmentOrder) {
        return rows;
    }
    std::vector<Row> moved;
    for (const int i : {0, 1, 2, 3, 4, 5, 12, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16}) {
        moved.push_back(rows[static_cast<std::size_t>(i)]);
    }
    return moved;
}

class SettingsForms : public velto::test::TempDirTest {};

TEST_F(SettingsForms, ListSeventeenParametersInTheirOrders) {
    AddIn addin = AddIn::loadFresh();
    struct Case {
        const char* method;
        std::size_t outIndex;
        std::vector<Row> rows;
        const char* basicUrlCaption;
    };
    const Case cases[] = {
        {"GetParameters", 0, formRows("http://127.0.0.1:8088/", false),
         "Базовый URL. Обязательно должен начинаться с http:// и заканчиваться символом /. "
         "Адрес в настройках кассы, порт 8088."},
        {"EquipmentParameters", 1, formRows("http://127.0.0.1:8088", true),
         "Базовый URL. Обязательно должен начинаться с http:// . Адрес в настройках кассы, порт "
         "8088."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const auto r = std::string(c.method) == "GetParameters"
                           ? addin.call(c.method, {Arg::out()})
                           : addin.call(c.method, {Arg::text("ККТ"), Arg::out()});
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool());
        std::string basicUrlCaption;
        std::string clientIdCaption;
        EXPECT_EQ(readForm(r.text(c.outIndex), &basicUrlCaption, &clientIdCaption), c.rows);
        EXPECT_EQ(basicUrlCaption, c.basicUrlCaption);
        EXPECT_EQ(clientIdCaption,
                  "Идентификатор Velto Cloud (РМК/Терминалы/Автоматы - заводской номер)");
    }
    EXPECT_TRUE(logHas("methEquipmentParameters entry  devId=ККТ"));
}

// ---- The setters, called directly on a session of their own ----------------

class Setters : public velto::test::TempDirTest {};

TEST_F(Setters, IntegerAndBooleanNamesCompareOverTwentyCharacters) {
    struct Case {
        const char* label;
        std::function<void(Call&)> set;
        std::function<bool(const DriverSettings&)> changed;
    };
    const Case cases[] = {
        {"long name agreeing in 20 characters selects it (integer)",
         [](Call& call) { methSetIntParameter(call, "needXReportWithZRepo", 0); },
         [](const DriverSettings& s) { return !s.needXReportWithZReport; }},
        {"long name agreeing in 20 characters selects it (boolean)",
         [](Call& call) { methSetBoolParameter(call, "needXReportWithZRepoXYZ", false); },
         [](const DriverSettings& s) { return !s.needXReportWithZReport; }},
        {"time-out name agreeing in 20 characters",
         [](Call& call) { methSetIntParameter(call, "HTTPDataTransferTim", 5); },
         [](const DriverSettings& s) { return s.HTTPDataTransferTimeout == 60; }},
        {"time-out name cut at 20 characters",
         [](Call& call) { methSetIntParameter(call, "HTTPDataTransferTime", 5); },
         [](const DriverSettings& s) { return s.HTTPDataTransferTimeout == 5; }},
        {"short names need all their characters",
         [](Call& call) { methSetBoolParameter(call, "debugOutputX", false); },
         [](const DriverSettings& s) { return s.debugOutput; }},
        {"names are case-sensitive",
         [](Call& call) { methSetIntParameter(call, "stringwidth", 40); },
         [](const DriverSettings& s) { return s.StringWidth == 29; }},
        {"integer 2 is not true", [](Call& call) { methSetIntParameter(call, "use105Version", 2); },
         [](const DriverSettings& s) { return !s.use105Version; }},
        {"integer 1 is true", [](Call& call) { methSetIntParameter(call, "equiring", 1); },
         [](const DriverSettings& s) { return s.equiring; }},
        {"printing flags take no integer",
         [](Call& call) { methSetIntParameter(call, "needPrintCycleOpen", 0); },
         [](const DriverSettings& s) { return s.needPrintCycleOpen; }},
        {"printing flags take a boolean",
         [](Call& call) { methSetBoolParameter(call, "needPrintCycleClose", false); },
         [](const DriverSettings& s) { return !s.needPrintCycleClose; }},
        {"booleans set no integer field",
         [](Call& call) { methSetBoolParameter(call, "StringWidth", true); },
         [](const DriverSettings& s) { return s.StringWidth == 29; }},
        {"connect time-out", [](Call& call) { methSetIntParameter(call, "HTTPConnectTimeout", 3); },
         [](const DriverSettings& s) { return s.HTTPConnectTimeout == 3; }},
        {"text names compare exactly", [](Call& call) { methSetWSParameter(call, "Login ", "x"); },
         [](const DriverSettings& s) { return s.Login == "su"; }},
        {"empty text changes nothing", [](Call& call) { methSetWSParameter(call, "ClientID", ""); },
         [](const DriverSettings& s) { return s.ClientID == "507416"; }},
        {"text setting",
         [](Call& call) { methSetWSParameter(call, "debugOutputPath", "D:\\logs"); },
         [](const DriverSettings& s) { return s.debugOutputPath == "D:\\logs"; }},
        {"empty name matches nothing", [](Call& call) { methSetIntParameter(call, "", 1); },
         [](const DriverSettings& s) { return s.StringWidth == 29 && s.debugOutput; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Session session;
        Call call(session);
        c.set(call);
        EXPECT_TRUE(c.changed(session.settings()));
        EXPECT_TRUE(c.changed(call.settings()));
    }
}

TEST_F(Setters, SetParameterReadsABooleanByItsByte) {
    // A host that filled another member of the variant leaves a byte behind that
    // is no valid bool; it must still arrive as a plain true.
    velto::test::HostString name = u"needPrintCycleOpen"_host;
    tVariant params[2] = {};
    params[0].vt = VTYPE_PWSTR;
    params[0].pwstrVal = name.data();
    params[0].wstrLen = static_cast<std::uint32_t>(name.size());
    params[1].vt = VTYPE_BOOL;
    params[1].ui8Val = 2;
    Session session;
    session.changeOwnSettings([](DriverSettings& s) { s.needPrintCycleOpen = false; });
    Call call(session);

    EXPECT_TRUE(adaptSetParameter(call, HostCall{nullptr, params, 2, nullptr}));
    const bool value = session.settings().needPrintCycleOpen;
    unsigned char stored = 0;
    std::memcpy(&stored, &value, 1);
    EXPECT_EQ(stored, 1);
}

// ---- Through the host, against the fake register --------------------------------

class SettingsThroughHost : public RegisterTest {
  protected:
    std::string deviceTestPath() {
        reg.clearRequests();
        addin().call("DeviceTest", {Arg::out(), Arg::out()});
        return reg.requestCount() == 1 ? reg.lastRequest().path : "<no request>";
    }
};

TEST_F(SettingsThroughHost, ValueTypeChoosesTheSetter) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, "{}");
    reg.on("GET", "/cashboxstatus.json").reply(200, "{}");

    EXPECT_TRUE(addin().setParameter("StringWidth", "40"));  // text: no text setting of that name
    EXPECT_EQ(addin().call("GetLineLength", {Arg::text("1"), Arg::out()}).integer(1), 29);
    EXPECT_TRUE(addin().setParameter("StringWidth", 40));
    EXPECT_EQ(addin().call("GetLineLength", {Arg::text("1"), Arg::out()}).integer(1), 40);

    EXPECT_TRUE(addin().setParameter("DeviceID", 7));
    EXPECT_EQ(addin().call("Open", {Arg::out()}).text(0), "7");

    EXPECT_TRUE(addin().setParameter("use105Version", 2));
    EXPECT_EQ(deviceTestPath(), "/api012/v1/cashboxstatus.json");
    EXPECT_TRUE(addin().setParameter("use105Version", true));
    EXPECT_EQ(deviceTestPath(), "/cashboxstatus.json");
    EXPECT_TRUE(addin().setParameter("use105Version", 0));
    EXPECT_EQ(deviceTestPath(), "/api012/v1/cashboxstatus.json");

    EXPECT_TRUE(addin().setParameter("Login", ""));
    EXPECT_TRUE(addin().setParameter("Password", "p@ss"));
    deviceTestPath();
    EXPECT_EQ(reg.lastRequest().user, "su");
    EXPECT_EQ(reg.lastRequest().password, "p@ss");
    EXPECT_TRUE(logHas("methSetWSParameter BasicURL"));
}

class ConnectEquipment : public RegisterTest {
  protected:
    velto::test::CallResult connect(const std::string& parameters) {
        return addin().call("ConnectEquipment",
                            {Arg::out(), Arg::text("ККТ"), Arg::text(parameters)});
    }
};

TEST_F(ConnectEquipment, AppliesTheConnectionParametersAndAnswersTheFixedIdentifier) {
    FakeRegister other;
    other.on("GET", "/cashboxstatus.json").reply(200, "{}");
    const std::string parameters = R"(<?xml version="1.0" encoding="UTF-8"?><Parameters>)"
                                   R"(<Parameter Name="BasicURL" Value=")" +
                                   other.baseUrl() +
                                   R"("/><Parameter Name="Login" Value="admin"/>)"
                                   R"(<Parameter Name="Password" Value="Wr0ng-Pa55"/>)"
                                   R"(<Parameter Name="use105Version" Value="true"/>)"
                                   R"(<Parameter Name="StringWidth" Value="48"/>)"
                                   R"(<Parameter Value="no name"/></Parameters>)";
    const auto r = connect(parameters);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.retBool());
    EXPECT_EQ(r.text(0), "12345");

    EXPECT_TRUE(addin().call("DeviceTest", {Arg::out(), Arg::out()}).retBool());
    ASSERT_EQ(other.requestCount(), 1u);
    EXPECT_EQ(other.lastRequest().path, "/cashboxstatus.json");
    EXPECT_EQ(other.lastRequest().user, "admin");
    EXPECT_EQ(other.lastRequest().password, "Wr0ng-Pa55");
    EXPECT_EQ(reg.requestCount(), 0u);

    EXPECT_EQ(addin().call("GetLineLength", {Arg::text("1"), Arg::out()}).integer(1), 29);
    EXPECT_TRUE(logHas("methEquipmentParameters entry  lSizeArray=3"));
    EXPECT_TRUE(logHas("methConnectEquipment paramName= Login value=admin"));
    EXPECT_TRUE(logHas("methConnectEquipment paramName= Password value=***"));
    EXPECT_TRUE(logHas("methConnectEquipment other param! StringWidth=48"));
    EXPECT_TRUE(logHas("methConnectEquipment other param! =no name"));
    EXPECT_EQ(logText().find("Wr0ng-Pa55"), std::string::npos);
}

TEST_F(ConnectEquipment, OnlyTheLowerCaseWordSwitchesOn) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, "{}");
    const auto withDebug = [&](const char* value) {
        return R"(<Parameters><Parameter Name="BasicURL" Value=")" + reg.baseUrl() +
               R"("/><Parameter Name="debugOutput" Value=")" + value + R"("/></Parameters>)";
    };
    ASSERT_TRUE(connect(withDebug("True")).retBool());

    addin().call("GetLineLength", {Arg::text("1"), Arg::out()});
    addin().call("Open", {Arg::out()});
    EXPECT_FALSE(logHas("methGetLineLength entry"));
    EXPECT_TRUE(logHas("methOpen entry"));  // written whatever debugOutput says

    ASSERT_TRUE(connect(withDebug("true")).retBool());
    addin().call("GetLineLength", {Arg::text("1"), Arg::out()});
    EXPECT_TRUE(logHas("methGetLineLength entry"));
}

// A document that cannot be read, or that names no register, is refused: it
// gives no id and changes nothing.
TEST_F(ConnectEquipment, ADocumentThatNamesNoRegisterIsRefused) {
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, "{}");
    const struct {
        const char* parameters;
        const char* text;
    } cases[] = {
        {"",
         "ConnectEquipment: параметры подключения не прочитаны: нужен документ XML с "
         "корневым элементом Parameters"},
        {"<Parameters><Parameter Name=\"Login\" Value=\"x\"/>",
         "ConnectEquipment: параметры подключения не прочитаны: нужен документ XML с "
         "корневым элементом Parameters"},
        {"<Settings><Parameter Name=\"Login\" Value=\"x\"/></Settings>",
         "ConnectEquipment: параметры подключения не прочитаны: нужен документ XML с "
         "корневым элементом Parameters"},
        {"<Parameters><Parameter Name=\"Login\" Value=\"x\"/>"
         "<Parameter Name=\"BasicURL\" Value=\"\"/></Parameters>",
         "ConnectEquipment: в параметрах подключения нет адреса кассы (BasicURL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        const auto r = connect(c.parameters);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(r.type(0), VTYPE_EMPTY);
        EXPECT_EQ(addin().lastError().code, 3);
        EXPECT_EQ(addin().lastError().text, c.text);
    }
    EXPECT_TRUE(addin().call("DeviceTest", {Arg::out(), Arg::out()}).retBool());
    EXPECT_EQ(reg.lastRequest().user, "su");
}

}  // namespace
