// Names, numbers and parameter counts as the host looks them up, and the property.
#include <gtest/gtest.h>

#include <string>

#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::hostText;
using velto::test::toUtf16;
using velto::test::toUtf8;

using MethodTable = velto::test::TempDirTest;
using Property = velto::test::TempDirTest;

// The host's contract, written out independently of the add-in's table.
struct MethodContract {
    // A row's position is the method's number, so the order matters as much as the names:
    // `GetVersion` is 2, and `EquipmentTest` is 35 with 4 parameters. Adding a row in the middle
    // shifts every number after it.
    const char* english;
    const char* russian;
    long params;
};
const MethodContract kContract[] = {
    {"Delay", "Пауза", 1},
    {"StartScreenWatch", "НачатьОтслеживаниеЭкрана", 0},
    {"GetVersion", "ПолучитьНомерВерсии", 0},
    {"GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса", 0},
    {"GetDescription", "ПолучитьОписание", 1},
    {"GetLastError", "ПолучитьОшибку", 1},
    {"GetParameters", "ПолучитьПараметры", 1},
    {"SetParameter", "УстановитьПараметр", 2},
    {"Open", "Подключить", 1},
    {"Close", "Отключить", 1},
    {"DeviceTest", "ТестУстройства", 2},
    {"GetAdditionalActions", "ПолучитьДополнительныеДействия", 1},
    {"DoAdditionalAction", "ВыполнитьДополнительноеДействие", 1},
    {"GetDataKKT", "ПолучитьПараметрыККТ", 2},
    {"OperationFN", "ОперацияФН", 3},
    {"OpenShift", "ОткрытьСмену", 3},
    {"CloseShift", "ЗакрытьСмену", 3},
    {"ProcessCheck", "СформироватьЧек", 4},
    {"ProcessCorrectionCheck", "СформироватьЧекКоррекции", 4},
    {"PrintTextDocument", "НапечататьТекстовыйДокумент", 2},
    {"CashInOutcome", "НапечататьЧекВнесенияВыемки", 3},
    {"PrintXReport", "НапечататьОтчетБезГашения", 2},
    {"PrintCheckCopy", "НапечататьКопиюЧека", 2},
    {"GetCurrentStatus", "ПолучитьТекущееСостояние", 3},
    {"ReportCurrentStatusOfSettlements", "ОтчетОТекущемСостоянииРасчетов", 3},
    {"OpenCashDrawer", "ОткрытьДенежныйЯщик", 1},
    {"GetLineLength", "ПолучитьШиринуСтроки", 2},
    {"OpenSessionRegistrationKM", "ОткрытьСессиюРегистрацииКМ", 1},
    {"CloseSessionRegistrationKM", "ЗакрытьСессиюРегистрацииКМ", 1},
    {"RequestKM", "ЗапросКМ", 3},
    {"GetProcessingKMResult", "ПолучитьРезультатыЗапросаКМ", 3},
    {"ConfirmKM", "ПодтвердитьКМ", 3},
    {"EquipmentParameters", "ПараметрыОборудования", 2},
    {"ConnectEquipment", "ПодключитьОборудование", 3},
    {"DisconnectEquipment", "ОтключитьОборудование", 1},
    {"EquipmentTest", "ТестированиеОборудования", 4},
    {"SetApplicationInformation", "УстановитьИнформациюПриложения", 1},
};

// Alias 0 asks for the English name and 1 for the Russian one. A null answer becomes `<null>`, so
// a missing name fails as a plain text difference and is never read through.
std::string methodName(AddIn& addin, long number, long alias) {
    const WCHAR_T* name = addin.extender()->GetMethodName(number, alias);
    if (name == nullptr) {
        return "<null>";
    }
    EXPECT_TRUE(addin.memory().owns(name)) << "names are handed over in host blocks";
    return toUtf8(hostText(name));
}

TEST_F(MethodTable, EveryMethodAnswersToBothNamesWithItsParameterCount) {
    AddIn addin = AddIn::load();
    // The count is asserted first, since the loop below takes its bounds from the contract and
    // would not notice extra methods in the add-in.
    ASSERT_EQ(addin.extender()->GetNMethods(), static_cast<long>(std::size(kContract)));
    for (long n = 0; n < static_cast<long>(std::size(kContract)); ++n) {
        const MethodContract& m = kContract[n];
        SCOPED_TRACE(m.english);
        // Lookup is checked in both directions: each name must lead to the number, and the number
        // must lead back to both names.
        EXPECT_EQ(addin.findMethod(m.english), n);
        EXPECT_EQ(addin.findMethod(m.russian), n);
        EXPECT_EQ(methodName(addin, n, 0), m.english);
        EXPECT_EQ(methodName(addin, n, 1), m.russian);
        EXPECT_EQ(addin.extender()->GetNParams(n), m.params);
        EXPECT_TRUE(addin.extender()->HasRetVal(n));
    }
}

TEST_F(MethodTable, FindMethodComparesWholeNamesExactly) {
    AddIn addin = AddIn::load();
    struct Case {
        const char* name;
        long expected;
    };
    // The near misses differ from a real name in one way each: letter case, a trailing space or a
    // missing last letter. `DeviceInfo` is a property's name and must not be found among the
    // methods.
    const Case cases[] = {
        {"GetVersion", 2},           {"ПолучитьНомерВерсии", 2},
        {"getversion", -1},          {"GETVERSION", -1},
        {"GetVersion ", -1},         {"GetVersio", -1},
        {"получитьномерверсии", -1}, {"", -1},
        {"DeviceInfo", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(addin.findMethod(c.name), c.expected);
    }
    EXPECT_EQ(addin.extender()->FindMethod(nullptr), -1);
    // Without its lone surrogate this text would read `GetVersion`. The lookup must fail, not drop
    // the bad unit and find method 2.
    const velto::test::HostString malformed = u"Get\xD800Version"_host;
    EXPECT_EQ(addin.extender()->FindMethod(malformed.c_str()), -1);
}

TEST_F(MethodTable, LookupsOutsideTheTableAnswerNullOrZero) {
    AddIn addin = AddIn::load();
    struct Case {
        long number;
        long alias;
    };
    // 37 is the first number past the table. The pairs with method 2 have a valid number and a bad
    // alias on either side of 0 and 1, so both arguments need their own range check.
    for (const Case& c : {Case{37, 0}, Case{-1, 0}, Case{2, 2}, Case{2, -1}, Case{1000000, 1}}) {
        SCOPED_TRACE(testing::Message() << c.number << "/" << c.alias);
        EXPECT_EQ(addin.extender()->GetMethodName(c.number, c.alias), nullptr);
    }
    for (long number : {37L, -1L, 1000000L}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(addin.extender()->GetNParams(number), 0);
    }
    tVariant def{};
    // The type is set beforehand to show that the call empties the variant even though it answers
    // false.
    def.vt = VTYPE_I4;
    EXPECT_FALSE(addin.extender()->GetParamDefValue(35, 0, &def));
    EXPECT_EQ(def.vt, VTYPE_EMPTY);
    EXPECT_TRUE(addin.extender()->CallAsProc(2, nullptr, 0));
}

TEST_F(MethodTable, NameLookupsWithoutAUsableMemoryManagerAnswerNull) {
    // Two different failures are covered: here no manager was ever set, while below one is set and
    // refuses each request.
    AddIn unmanaged = AddIn::load({.init = true, .memoryManager = false});
    EXPECT_EQ(unmanaged.extender()->GetMethodName(2, 0), nullptr);
    EXPECT_EQ(unmanaged.extender()->GetPropName(0, 0), nullptr);

    AddIn refused = AddIn::load();
    refused.memory().setMode(velto::test::MemoryManager::Mode::Fail);
    EXPECT_EQ(refused.extender()->GetMethodName(2, 0), nullptr);
    EXPECT_EQ(refused.extender()->GetPropName(0, 1), nullptr);
    // Each of the two lookups asked the manager exactly once, so the nulls come from refused
    // allocations and there was no second try.
    EXPECT_EQ(refused.memory().refused(), 2u);
}

TEST_F(Property, TheVersionPropertyIsReadOnlyAndIgnoresWrites) {
    AddIn addin = AddIn::load();
    ILanguageExtenderBase* ext = addin.extender();
    EXPECT_EQ(ext->GetNProps(), 1);
    struct Case {
        const char* name;
        long expected;
    };
    // Both names lead to property 0. The others show that letter case counts and that a method's
    // name is no property.
    for (const Case& c : {Case{"DeviceInfo", 0}, Case{"ОписаниеУстройства", 0},
                          Case{"deviceinfo", -1}, Case{"GetVersion", -1}}) {
        SCOPED_TRACE(c.name);
        // The temporary string lives until the end of the full expression, so its pointer stays
        // valid during the call.
        EXPECT_EQ(ext->FindProp(toUtf16(c.name).c_str()), c.expected);
    }
    EXPECT_EQ(toUtf8(hostText(ext->GetPropName(0, 0))), "DeviceInfo");
    EXPECT_EQ(toUtf8(hostText(ext->GetPropName(0, 1))), "ОписаниеУстройства");
    EXPECT_EQ(ext->GetPropName(1, 0), nullptr);
    EXPECT_EQ(ext->GetPropName(0, 2), nullptr);

    EXPECT_TRUE(ext->IsPropReadable(0));
    EXPECT_FALSE(ext->IsPropReadable(1));
    EXPECT_FALSE(ext->IsPropWritable(0));

    // The write offers an integer, a type the property doesn't have. `SetPropVal` still answers
    // true, and the read below must return the unchanged version text.
    tVariant written{};
    written.vt = VTYPE_I4;
    written.lVal = 5;
    EXPECT_TRUE(ext->SetPropVal(0, &written));

    tVariant value{};
    ASSERT_TRUE(ext->GetPropVal(0, &value));
    // The type is asserted before the text is read, because the pointer and length mean something
    // only for a wide text.
    ASSERT_EQ(value.vt, VTYPE_PWSTR);
    EXPECT_EQ(toUtf8(velto::test::HostView(value.pwstrVal, value.wstrLen)), "1.0.0.32");
    EXPECT_FALSE(ext->GetPropVal(1, &value));
}

}  // namespace
