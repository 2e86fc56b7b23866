// Every method that reads the host's arguments, given arguments of the wrong
// type, missing, or raw variants with garbage in the members their type code
// does not name: each is refused with code 3 and a text that names the method
// and the parameter, and nothing reaches the register. Arguments of the right
// type in another form than the usual one are taken; texts that are only
// logged never refuse a call; CallAsProc runs a method as CallAsFunc does.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

// A variant whose pointer member leads nowhere and whose length is not zero,
// with only `vt` set: a reader that takes a text from a number reads through
// that pointer and takes the host down.
tVariant garbage(TYPEVAR vt) {
    tVariant v{};
    std::memset(&v, 0xA5, sizeof v);
    v.pwstrVal = reinterpret_cast<WCHAR_T*>(std::uintptr_t{0x10});
    v.wstrLen = 7;
    v.vt = vt;
    return v;
}

Arg integerWithGarbage(std::int32_t value) {
    tVariant v = garbage(VTYPE_I4);
    v.lVal = value;
    return Arg::raw(v);
}

Arg realWithGarbage(double value) {
    tVariant v = garbage(VTYPE_R8);
    v.dblVal = value;
    return Arg::raw(v);
}

Arg emptyWithGarbage() {
    return Arg::raw(garbage(VTYPE_EMPTY));
}

const std::string kCashier =
    R"(<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>)";
const std::string kParametersFiscal =
    R"(<ParametersFiscal KKTNumber="0000000001012345" INN="7701234567" TaxationSystems="0"/>)";
const std::string kTextDocument =
    R"(<Document><Positions><TextString Text="Спасибо"/></Positions></Document>)";
const std::string kRequestKM = R"(<RequestKM GUID="g-1" MarkingCode="MDEx" Quantity="1"/>)";
const velto::test::HostString kLoneSurrogate = u"Иванов\xD800"_host;

struct Refusal {
    const char* label;
    bool format105;
    const char* method;
    std::vector<Arg> args;
    const char* text;  // the last error's text starts with it
};

std::vector<Refusal> refusals() {
    const Arg device = Arg::text("1");
    const Arg number = integerWithGarbage(1);
    return {
        {"OpenShift 1.2, a number for the input",
         false,
         "OpenShift",
         {device, number, Arg::out()},
         "OpenShift: параметр 2 (InputParameters) должен быть текстом"},
        {"OpenShift 1.05, the input missing",
         true,
         "OpenShift",
         {device},
         "OpenShift: параметр 2 (InputParameters) не передан"},
        {"CloseShift 1.2, half a surrogate pair",
         false,
         "CloseShift",
         {device, Arg::units(kLoneSurrogate), Arg::out()},
         "CloseShift: параметр 2 (InputParameters): текст не в кодировке UTF-16"},
        {"CloseShift 1.05, an empty variant",
         true,
         "CloseShift",
         {device, emptyWithGarbage(), Arg::out()},
         "CloseShift: параметр 2 (InputParameters) должен быть текстом, а передано пустое "
         "значение"},
        {"ProcessCheck 1.2, a number for the flag",
         false,
         "ProcessCheck",
         {device, number, Arg::text("<CheckPackage/>"), Arg::out()},
         "ProcessCheck: параметр 2 (Electronically) должен быть булевым значением, а передано "
         "целое число"},
        {"ProcessCheck 1.05, a number for the package",
         true,
         "ProcessCheck",
         {device, Arg::boolean(false), realWithGarbage(1.5), Arg::out()},
         "ProcessCheck: параметр 3 (CheckPackage) должен быть текстом"},
        {"ProcessCorrectionCheck, the package missing",
         false,
         "ProcessCorrectionCheck",
         {device, Arg::boolean(false)},
         "ProcessCorrectionCheck: параметр 3 (CheckPackage) не передан"},
        {"PrintTextDocument 1.2, a number",
         false,
         "PrintTextDocument",
         {device, number},
         "PrintTextDocument: параметр 2 (DocumentPackage) должен быть текстом"},
        {"PrintTextDocument 1.05, a boolean",
         true,
         "PrintTextDocument",
         {device, Arg::boolean(true)},
         "PrintTextDocument: параметр 2 (DocumentPackage) должен быть текстом, а передано булево "
         "значение"},
        {"PrintCheckCopy, a number for the check number",
         false,
         "PrintCheckCopy",
         {device, integerWithGarbage(15)},
         "PrintCheckCopy: параметр 2 (CheckNumber) должен быть текстом"},
        {"CashInOutcome, true for the amount",
         false,
         "CashInOutcome",
         {device, Arg::text(kCashier), Arg::boolean(true)},
         "CashInOutcome: параметр 3 (Amount) должен быть числом, а передано булево значение"},
        {"CashInOutcome 1.05, text for the amount",
         true,
         "CashInOutcome",
         {device, Arg::text(kCashier), Arg::text("1000")},
         "CashInOutcome: параметр 3 (Amount) должен быть числом, а передано текст"},
        {"CashInOutcome, an untyped amount",
         false,
         "CashInOutcome",
         {device, Arg::text(kCashier), emptyWithGarbage()},
         "CashInOutcome: параметр 3 (Amount) должен быть числом, а передано пустое значение"},
        {"OperationFN 1.2, the type as text",
         false,
         "OperationFN",
         {device, Arg::text("3"), Arg::text(kParametersFiscal)},
         "OperationFN: параметр 2 (OperationType) должен быть целым числом, а передано текст"},
        {"OperationFN 1.05, a fractional type",
         true,
         "OperationFN",
         {device, Arg::real(1.5), Arg::text(kParametersFiscal)},
         "OperationFN: параметр 2 (OperationType) должен быть целым числом, а передано "
         "вещественное число 1.5"},
        {"OperationFN 1.2, a number for the registration document",
         false,
         "OperationFN",
         {device, Arg::integer(1), number},
         "OperationFN: параметр 3 (ParametersFiscal) должен быть текстом"},
        {"RequestKM, a number for the request",
         false,
         "RequestKM",
         {device, number, Arg::out()},
         "RequestKM: параметр 2 (RequestKM) должен быть текстом"},
        {"EquipmentTest, a number for the parameters",
         false,
         "EquipmentTest",
         {Arg::text("ККТ"), number, Arg::out(), Arg::out()},
         "EquipmentTest: параметр 2 (ConnectionParameters) должен быть текстом"},
        {"ConnectEquipment, a number for the parameters",
         false,
         "ConnectEquipment",
         {Arg::out(), Arg::text("ККТ"), number},
         "ConnectEquipment: параметр 3 (ConnectionParameters) должен быть текстом"},
    };
}

class ArgumentTypes : public velto::test::RegisterTest {};

TEST_F(ArgumentTypes, AWrongOrMissingArgumentIsRefusedByNameAndNothingIsSent) {
    // Everything the register is asked answers as a success would.
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, R"({"result":0})");
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.label);
        use105(c.format105);
        reg.clearRequests();
        ASSERT_FALSE(addin().call("Delay", {Arg::integer(1)}).retBool());

        const CallResult r = addin().callWith(c.method, c.args);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        const auto error = addin().lastError();
        EXPECT_EQ(error.code, 3);
        EXPECT_EQ(error.text.substr(0, std::strlen(c.text)), c.text) << error.text;
        EXPECT_TRUE(reg.requests().empty()) << reg.requests().front().target;
    }
}

// A setting never fails the configuration's code: a name or a value that
// cannot be read is ignored, and the log says so.
TEST_F(ArgumentTypes, SetParameterIgnoresWhatItCannotRead) {
    const struct {
        const char* label;
        std::vector<Arg> args;
        const char* logged;
    } cases[] = {
        {"a number for the name",
         {Arg::integer(7), Arg::text("http://127.0.0.1:1")},
         "7: параметр 1 (Name) должен быть текстом, а передано целое число"},
        {"an empty value",
         {Arg::text("StringWidth"), emptyWithGarbage()},
         "StringWidth: параметр 2 (Value) должен быть целым числом, а передано пустое значение"},
        {"a fraction",
         {Arg::text("StringWidth"), Arg::real(40.5)},
         "StringWidth: параметр 2 (Value) должен быть целым числом, а передано вещественное "
         "число 40.5"},
        {"the value missing",
         {Arg::text("StringWidth")},
         "StringWidth: параметр 2 (Value) не передан"},
    };
    ASSERT_FALSE(addin().call("Delay", {Arg::integer(1)}).retBool());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CallResult r = addin().callWith("SetParameter", c.args);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(logHas(std::string("methSetParameter: значение не принято, настройки не "
                                       "изменены: ") +
                           c.logged));
    }
    EXPECT_EQ(addin().lastError().code, -99);
    EXPECT_EQ(addin().call("GetLineLength", {Arg::text("1"), Arg::out()}).integer(1), 29);
}

TEST_F(ArgumentTypes, EveryFormOfTheRightTypeIsTaken) {
    reg.on("POST", "/api012/v1/fsclose.json").reply(200, R"({"result":0})");
    reg.on("GET", "/api012/v1/introduction.json").reply(200, R"({"result":0})");
    reg.on("GET", "/api012/v1/doccopy.json").reply(200, R"({"result":0})");

    // The type as the double 3.0: the closing of the fiscal storage.
    const CallResult closing =
        addin().call("OperationFN", {Arg::text("1"), realWithGarbage(3.0), Arg::text("")});
    EXPECT_TRUE(closing.retBool());
    ASSERT_EQ(reg.requestsTo("/api012/v1/fsclose.json").size(), 1u);

    // A whole amount as a real and as an integer, garbage around either.
    for (const Arg& amount : {realWithGarbage(300.0), integerWithGarbage(300)}) {
        reg.clearRequests();
        EXPECT_TRUE(
            addin().call("CashInOutcome", {Arg::text("1"), Arg::text(kCashier), amount}).retBool());
        ASSERT_EQ(reg.requests().size(), 1u);
        EXPECT_EQ(reg.requests()[0].target, "/api012/v1/introduction.json?cash=30000");
    }

    // A narrow text, read within its length.
    reg.clearRequests();
    EXPECT_TRUE(
        addin().call("PrintCheckCopy", {Arg::text("1"), Arg::narrow("15 and more", 2)}).retBool());
    ASSERT_EQ(reg.requests().size(), 1u);
    EXPECT_EQ(reg.requests()[0].target, "/api012/v1/doccopy.json?fd=15");

    // SetParameter still decides by the value's type, each read through its own member.
    EXPECT_TRUE(addin().call("SetParameter", {Arg::text("StringWidth"), realWithGarbage(48.0)}).ok);
    EXPECT_EQ(addin().call("GetLineLength", {Arg::text("1"), Arg::out()}).integer(1), 48);
    EXPECT_TRUE(addin().call("SetParameter", {Arg::narrow("ClientID"), Arg::narrow("507416")}).ok);
}

TEST_F(ArgumentTypes, TextsThatAreOnlyLoggedNeverRefuseTheCall) {
    reg.on("GET", "/api012/v1/introduction.json").reply(200, R"({"result":0})");
    reg.on("GET", "/api012/v1/calcreport.json").reply(200, R"({"result":0,"document":{}})");
    reg.on("POST", "/api012/v1/fsclose.json").reply(200, R"({"result":0})");
    const Arg lone = Arg::units(kLoneSurrogate);
    const Arg number = integerWithGarbage(7);

    EXPECT_TRUE(addin().call("CashInOutcome", {Arg::text("1"), lone, Arg::real(10)}).retBool());
    EXPECT_TRUE(addin().call("CashInOutcome", {Arg::text("1"), number, Arg::real(10)}).retBool());
    EXPECT_TRUE(addin()
                    .call("ReportCurrentStatusOfSettlements", {Arg::text("1"), lone, Arg::out()})
                    .retBool());
    EXPECT_TRUE(addin().call("OperationFN", {Arg::text("1"), Arg::integer(3), lone}).retBool());
    EXPECT_EQ(reg.requestsTo("/api012/v1/introduction.json").size(), 2u);
    EXPECT_EQ(reg.requestsTo("/api012/v1/calcreport.json").size(), 1u);
    EXPECT_EQ(reg.requestsTo("/api012/v1/fsclose.json").size(), 1u);

    // A type that sends nothing reads its document for the log only.
    reg.clearRequests();
    EXPECT_TRUE(addin().call("OperationFN", {Arg::text("1"), Arg::integer(4), number}).retBool());
    EXPECT_TRUE(reg.requests().empty());

    EXPECT_TRUE(addin().call("ConfirmKM", {number, lone, Arg::text("x")}).retBool());
    EXPECT_TRUE(addin().call("SetApplicationInformation", {lone}).retBool());
    EXPECT_TRUE(
        logHas("methConfirmKM entry deviceID = 7 guid=Иванов\xEF\xBF\xBD confirmationType=x"));
}

TEST_F(ArgumentTypes, CallAsProcRunsTheMethodAndDropsOnlyItsReturnValue) {
    reg.on("POST", "/api012/v1/cycleopen.json")
        .reply(200, R"({"result":7,"message":"Смена уже открыта"})");
    const CallResult r =
        addin().callAsProc("OpenShift", {Arg::text("1"), Arg::text(kCashier), Arg::out()});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(reg.requestsTo("/api012/v1/cycleopen.json").size(), 1u);
    EXPECT_EQ(addin().lastError().text, " OpenShift JSON: ");

    // A method that answers with a text: the block that nobody takes goes back.
    const std::size_t freedBefore = addin().memory().freed();
    EXPECT_TRUE(addin().callAsProc("GetVersion").ok);
    EXPECT_EQ(addin().memory().freed(), freedBefore + 1);

    // Arguments are read the same way.
    reg.clearRequests();
    addin().callAsProc("CashInOutcome", {Arg::text("1"), Arg::text(kCashier), Arg::boolean(true)});
    EXPECT_TRUE(reg.requests().empty());
    EXPECT_EQ(addin().lastError().code, 3);
}

}  // namespace
