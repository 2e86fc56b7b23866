// Init, setMemManager, RegisterExtensionAs, SetLocale and the log entries of the
// platform's start-up calls.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::hostText;
using velto::test::MemoryManager;
using velto::test::TempDirTest;

using Lifecycle = TempDirTest;

TEST_F(Lifecycle, InitAsksForAnEventBufferOfHundred) {
    AddIn addin = AddIn::load();
    // The list has a single element, so the check covers the number of calls as well as the value:
    // a second request, even for 100, would fail.
    EXPECT_EQ(addin.connection().eventBufferDepthCalls(), std::vector<long>{100});
    EXPECT_FALSE(addin.initDone()->Init(nullptr));
    EXPECT_FALSE(addin.initDone()->setMemManager(nullptr));
    EXPECT_TRUE(addin.initDone()->setMemManager(&addin.memory()));
}

TEST_F(Lifecycle, RegisterExtensionAsHandsOverTheNameInAHostBlock) {
    struct Case {
        const char* label;
        bool memoryManager;
        MemoryManager::Mode mode;
        bool answer;
        bool named;
    };
    // A refused allocation still answers true and leaves the name null, so the answer alone
    // doesn't tell the host that it has a name. Only a missing manager answers false.
    const Case cases[] = {
        {"ordinary", true, MemoryManager::Mode::Normal, true, true},
        {"allocation refused", true, MemoryManager::Mode::Fail, true, false},
        {"no memory manager", false, MemoryManager::Mode::Normal, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AddIn addin = AddIn::load({.init = true, .memoryManager = c.memoryManager});
        // The mode changes after `load`, so the refusal can affect only the call under test.
        addin.memory().setMode(c.mode);
        WCHAR_T* name = nullptr;
        EXPECT_EQ(addin.extender()->RegisterExtensionAs(&name), c.answer);
        if (c.named) {
            EXPECT_EQ(hostText(name), u"VeltoAddIn2"_host);
            ASSERT_EQ(addin.memory().blocks().size(), 1u);
            // The name has 11 characters, and the terminator makes 12 units.
            EXPECT_EQ(addin.memory().blocks()[0].bytes, 12u * sizeof(WCHAR_T));
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
}

TEST_F(Lifecycle, SetLocaleSwitchesTheProcessAndIgnoresUnknownNames) {
#if defined(_WIN32)
    // The Windows C runtime's name of the same locale.
    const velto::test::HostString russian = u"Russian_Russia.1251"_host;
    const std::string expected = "Russian_Russia.1251";
#else
    const velto::test::HostString russian = u"ru_RU.UTF-8"_host;
    const std::string expected = "ru_RU.UTF-8";
#endif
    AddIn addin = AddIn::load();
    // A null name only queries the locale. The result is copied into a string because later
    // `setlocale` calls may overwrite the buffer it points to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    addin.locale()->SetLocale(russian.c_str());
    const std::string switched = std::setlocale(LC_NUMERIC, nullptr);
    addin.locale()->SetLocale(u"xx_NOWHERE"_host.c_str());
    const std::string afterUnknown = std::setlocale(LC_NUMERIC, nullptr);
    addin.locale()->SetLocale(nullptr);
    // The locale belongs to the whole process, so it is put back before the checks and later tests
    // don't inherit it.
    std::setlocale(LC_ALL, before.c_str());

    EXPECT_EQ(switched, expected);
    EXPECT_EQ(afterUnknown, expected);
}

// The platform's lookups are written to the log whatever the debug setting says.
TEST_F(Lifecycle, LookupsWriteTheirEntries) {
    AddIn addin = AddIn::loadFresh();
    EXPECT_EQ(addin.initDone()->GetInfo(), 4007);
    EXPECT_EQ(addin.extender()->GetNMethods(), 37);
    EXPECT_EQ(addin.findMethod("ПолучитьНомерВерсии"), 2);
    EXPECT_EQ(addin.extender()->GetNParams(35), 4);
    EXPECT_NE(addin.extender()->GetMethodName(36, 0), nullptr);
    addin.initDone()->Done();

    // The comparison is exact in order, number and trailing spaces. One `findMethod` call gives
    // two entries, the second with the name that was looked up.
    const std::vector<std::string> expected = {
        "long innNative::GetInfo() entry  ",
        "GetNMethods entry  ",
        "FindMethod entry",
        "Try to FindMethod ПолучитьНомерВерсии",
        "GetNParams entry lMethodNum=35",
        "GetMethodName entry lMethodNum=36",
    };
    EXPECT_EQ(logMessages(), expected);
}

}  // namespace
