// CallAsFunc through the real boundary: fixed answers, unsupported methods, the
// last-error record the host reads back, and failures that must not escape.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_register.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::MemoryManager;

// These tests make the host's allocator throw inside the add-in's call. On x86
// Windows a C++ exception cannot travel from the test's program into the DLL:
// each module unwinds with its own static copy of libgcc's DWARF unwinder. The
// platform never throws across its interface; the x64 DLL, whose unwinding is
// the system's, and every other build run them.
#if defined(_WIN32) && !defined(_WIN64)
constexpr bool kThrowsCrossModules = false;
#else
constexpr bool kThrowsCrossModules = true;
#endif
constexpr const char* kNoThrowAcrossModules =
    "x86 Windows: an exception cannot cross from the test program into the DLL";
using velto::test::TempDirTest;

// What the add-in can tell of a std::exception the host throws: its message
// where both modules carry GCC's libstdc++, which matches a type by its name.
// The shipped Linux builds carry Zig's libc++, which matches a type only by its
// address, so that a host's exception (from GCC's library, or another copy of
// libc++) is caught as an unknown one.
std::string hostExceptionText() {
#if defined(_LIBCPP_VERSION)
    const bool sameLibrary = false;
#else
    const bool sameLibrary = !velto::test::addinFromAnotherBuild();
#endif
    return sameLibrary ? "host allocator gave up" : "неизвестная ошибка";
}

using CallAsFunc = TempDirTest;

TEST_F(CallAsFunc, AFreshLibraryHasNoError) {
    AddIn addin = AddIn::loadFresh();
    const auto error = addin.lastError();
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.text, "Нет ошибок");
}

TEST_F(CallAsFunc, UnsupportedMethodsAnswerFalseAndLeaveMinus99) {
    for (long number : {0L, 1L, 37L, -1L}) {
        SCOPED_TRACE(number);
        AddIn addin = AddIn::loadFresh();
        const auto r = addin.call(number, {Arg::integer(10)});
        EXPECT_TRUE(r.ok) << "an unsupported method is not a failed call";
        EXPECT_FALSE(r.retBool());
        const auto error = addin.lastError();
        EXPECT_EQ(error.code, -99);
        EXPECT_EQ(error.text, "Метод не поддерживается");
    }
}

// Only the pause and the screen watch are left to the platform: every other
// method has a driver method in each dialect, even when the register is away.
TEST_F(CallAsFunc, EveryOtherMethodIsServedInBothDialects) {
    ClosedPort away;
    AddIn addin = AddIn::loadFresh();
    ASSERT_TRUE(addin.setParameter("BasicURL", away.baseUrl()));
    for (const bool use105 : {false, true}) {
        ASSERT_TRUE(addin.setParameter("use105Version", use105));
        for (long number = 2; number < 37; ++number) {
            SCOPED_TRACE(std::to_string(number) + (use105 ? " (1.05)" : " (1.2)"));
            const auto r = addin.call(number, {Arg::out(), Arg::out(), Arg::out(), Arg::out()});
            EXPECT_TRUE(r.ok);
            EXPECT_NE(addin.lastError().code, -99);
        }
    }
}

TEST_F(CallAsFunc, FixedAndIdentityAnswers) {
    AddIn addin = AddIn::loadFresh();

    const auto version = addin.call("GetVersion");
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.retText(), "1.0.0.32");

    const auto revision = addin.call("GetInterfaceRevision");
    EXPECT_TRUE(revision.ok);
    EXPECT_EQ(revision.retInt(), 4007);

    for (const char* name : {"OpenCashDrawer", "DisconnectEquipment"}) {
        SCOPED_TRACE(name);
        const auto r = addin.call(name, {Arg::text("1")});
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool());
    }
    // None of them is a failure: the record is still the initial one.
    EXPECT_EQ(addin.lastError().code, 0);
}

TEST_F(CallAsFunc, GetLastErrorReturnsTheCodeAndWritesTheTextWithoutClearingIt) {
    AddIn addin = AddIn::loadFresh();
    addin.call("Delay", {Arg::integer(1)});
    for (int reading = 0; reading < 2; ++reading) {
        SCOPED_TRACE(reading);
        const auto r = addin.call("ПолучитьОшибку", {Arg::out()});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.retInt(), -99);
        EXPECT_EQ(r.text(0), "Метод не поддерживается");
        EXPECT_EQ(r.params[0].wstrLen, 23u);
    }
}

TEST_F(CallAsFunc, WritesItsLogEntries) {
    AddIn addin = AddIn::loadFresh();
    addin.call("OpenCashDrawer", {Arg::text("1")});
    addin.call("DisconnectEquipment", {Arg::text("1")});
    addin.call("GetVersion");
    addin.call(99);

    // Lookups by name write their own entries; keep only those of the calls.
    std::vector<std::string> calls;
    for (const std::string& m : logMessages()) {
        if (m.find("FindMethod") == std::string::npos) {
            calls.push_back(m);
        }
    }
    const std::vector<std::string> expected = {
        "CallAsFunc entry 25 - OpenCashDrawer",
        "eMethOpenCashDrawer CallAsFunc",
        "End of method CallAsFunc",
        "CallAsFunc entry 34 - DisconnectEquipment",
        "eMethDisconnectEquipment CallAsFunc",
        "End of method CallAsFunc",
        "CallAsFunc entry 2 - GetVersion",  // own result: no end entry
        "CallAsFunc entry 99 - ",
        "End of method CallAsFunc",
    };
    EXPECT_EQ(calls, expected);
}

// A call keeps the log open while it runs, but every entry is in the file as
// soon as it is written (the register sees the request after the entries before
// it have landed), and nothing holds the file between calls.
TEST_F(CallAsFunc, EntriesLandAsTheCallGoesAndTheFileIsNotHeldBetweenCalls) {
    FakeRegister reg;
    std::vector<std::string> seenByTheRegister;
    reg.on("GET", "/api012/v1/startlabelschecksession.json")
        .respond([this, &seenByTheRegister](const RecordedRequest&) {
            seenByTheRegister = logMessages();
            return Reply{200, "{}"};
        });
    AddIn addin = AddIn::loadFresh();
    ASSERT_TRUE(addin.setParameter("BasicURL", reg.baseUrl()));
    const long method = addin.findMethod("OpenSessionRegistrationKM");

    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        std::filesystem::remove(tempDir() / "veltoAddInNativeLog.txt");
        ASSERT_TRUE(addin.call(method, {Arg::text("1")}).retBool());
        ASSERT_FALSE(seenByTheRegister.empty());
        EXPECT_EQ(seenByTheRegister.front(),
                  "CallAsFunc entry " + std::to_string(method) + " - OpenSessionRegistrationKM");
        EXPECT_EQ(seenByTheRegister.back().rfind("httpworker getURL entry ", 0), 0u)
            << seenByTheRegister.back();
        EXPECT_EQ(logMessages().back(), "End of method CallAsFunc");
    }
}

// A text variant without its text would send the host through a null pointer.
TEST_F(CallAsFunc, WithoutABlockATextResultStaysEmpty) {
    AddIn addin = AddIn::loadFresh();
    addin.memory().setMode(MemoryManager::Mode::Fail);
    const auto version = addin.call("GetVersion");
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.ret.vt, VTYPE_EMPTY);
    EXPECT_EQ(version.ret.wstrLen, 0u);
    EXPECT_EQ(version.ret.pwstrVal, nullptr);

    const auto error = addin.call("GetLastError", {Arg::out()});
    EXPECT_EQ(error.retInt(), 0);
    EXPECT_EQ(error.params[0].vt, VTYPE_EMPTY);
    EXPECT_EQ(error.params[0].wstrLen, 0u);
    EXPECT_EQ(error.params[0].pwstrVal, nullptr);
    EXPECT_EQ(addin.memory().refused(), 2u);

    AddIn unmanaged = AddIn::loadFresh({.init = true, .memoryManager = false});
    const auto noManager = unmanaged.call("GetVersion");
    EXPECT_TRUE(noManager.ok);
    EXPECT_EQ(noManager.ret.vt, VTYPE_EMPTY);
    EXPECT_EQ(noManager.ret.wstrLen, 0u);
    EXPECT_EQ(noManager.ret.pwstrVal, nullptr);
}

// A failure inside the driver never reaches the host: the call answers true
// with return value false, and the record says which method failed and why.
TEST_F(CallAsFunc, AFailureInsideTheDriverBecomesALastError) {
    if (!kThrowsCrossModules) {
        GTEST_SKIP() << kNoThrowAcrossModules;
    }
    struct Case {
        MemoryManager::Mode mode;
        std::string text;
    };
    const Case cases[] = {
        {MemoryManager::Mode::ThrowStd,
         "GetVersion: внутренняя ошибка драйвера: " + hostExceptionText()},
        {MemoryManager::Mode::ThrowOther,
         "GetVersion: внутренняя ошибка драйвера: неизвестная ошибка"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AddIn addin = AddIn::loadFresh();
        addin.memory().setMode(c.mode);
        const auto r = addin.call("GetVersion");
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        addin.memory().setMode(MemoryManager::Mode::Normal);
        const auto error = addin.lastError();
        EXPECT_EQ(error.code, 3);
        EXPECT_EQ(error.text, c.text);
        EXPECT_TRUE(logHas(c.text));
    }
}

TEST_F(CallAsFunc, OtherPlatformCallsCatchFailuresToo) {
    if (!kThrowsCrossModules) {
        GTEST_SKIP() << kNoThrowAcrossModules;
    }
    struct Case {
        const char* function;
        bool (*call)(AddIn&);  // true when the function answered its failure value
    };
    const Case cases[] = {
        {"GetMethodName", [](AddIn& a) { return a.extender()->GetMethodName(2, 0) == nullptr; }},
        {"GetPropName", [](AddIn& a) { return a.extender()->GetPropName(0, 0) == nullptr; }},
        {"GetPropVal",
         [](AddIn& a) {
             tVariant value{};
             return !a.extender()->GetPropVal(0, &value);
         }},
        {"RegisterExtensionAs",
         [](AddIn& a) {
             WCHAR_T* name = nullptr;
             return !a.extender()->RegisterExtensionAs(&name) && name == nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        AddIn addin = AddIn::loadFresh();
        addin.memory().setMode(MemoryManager::Mode::ThrowStd);
        EXPECT_TRUE(c.call(addin));
        addin.memory().setMode(MemoryManager::Mode::Normal);
        const auto error = addin.lastError();
        EXPECT_EQ(error.code, 3);
        EXPECT_EQ(error.text,
                  std::string(c.function) + ": внутренняя ошибка драйвера: " + hostExceptionText());
    }
}

// Under the format 1.05 service the marking-code methods are refused before
// anything is read or sent: no request fails, so the record stays as it was.
TEST_F(CallAsFunc, MarkingCodeMethodsAreRefusedUnderTheOlderService) {
    AddIn addin = AddIn::loadFresh();
    ASSERT_TRUE(addin.setParameter("use105Version", true));
    const auto r = addin.call("RequestKM", {Arg::text("<broken"), Arg::out(), Arg::out()});
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.retBool());
    EXPECT_EQ(r.type(1), VTYPE_EMPTY);
    EXPECT_EQ(addin.lastError().code, 0);
}

// Each object is a session of its own: what one is set to, another of the same
// library never sees.
TEST_F(CallAsFunc, EachObjectKeepsItsOwnSettings) {
    AddIn first = AddIn::loadFresh();
    AddIn second = first.anotherObject();
    ASSERT_TRUE(second.setParameter("use105Version", true));

    const auto refused = second.call("RequestKM", {Arg::text("<x/>"), Arg::out(), Arg::out()});
    EXPECT_FALSE(refused.retBool());  // refused under the format 1.05 service
    EXPECT_EQ(second.lastError().code, 0);

    first.call("RequestKM", {Arg::text("<x/>"), Arg::out(), Arg::out()});
    EXPECT_EQ(first.lastError().code, 3);  // read as a request, and refused for its root
}

}  // namespace
