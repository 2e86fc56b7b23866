// How the dispatcher treats each kind of row and each dialect, with rows made up
// for the test so that every combination is reachable before the driver methods
// exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/dispatcher.h"
#include "component/method_table.h"
#include "records/call.h"
#include "records/session.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::MemoryManager;
using velto::test::TempDirTest;

// Made-up table rows go through dispatchCall with two recording handlers, one for each dialect,
// and the tests check which handler ran, what it received, and what came back in the return value,
// the last-error record and the log. Each handler copies its arguments into its Probe and returns
// the answer set there beforehand, so a test sets the answer before dispatching and reads the rest
// after. The probes are shared by the whole file and have to be reset between cases.
struct Probe {
    int calls = 0;
    bool answer = true;
    const tVariant* params = nullptr;
    long count = -1;
    const IMemoryManager* memory = nullptr;
};
// Globals, because a handler's two parameters leave no room for test state.
Probe probe12;
Probe probe105;

// Keeps the pointers only, without reading through them, so a null params or memory is fine here.
bool record(Probe& probe, const HostCall& host) {
    ++probe.calls;
    probe.params = host.params;
    probe.count = host.count;
    probe.memory = host.memory;
    return probe.answer;
}
bool method12(Call&, const HostCall& host) {
    return record(probe12, host);
}
bool method105(Call&, const HostCall& host) {
    return record(probe105, host);
}

// Number and names are the same in every row; only the kind, the handlers and the dialect vary.
// The log texts stay at their defaults until a test fills them in.
MethodSpec row(Dispatch kind, Handler h12, Handler h105, Dialect dialect) {
    return MethodSpec{
        eMethSetParameter, VELTO_WIDE("Probe"), VELTO_WIDE("Проба"), 2, kind, h12, h105, dialect};
}

class Dispatcher : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A code that is neither 0 nor -99 shows whether the dispatcher left the record alone,
        // cleared it or overwrote it.
        session.lastError().set(7, "earlier failure");
        probe12 = {};
        probe105 = {};
    }
    void set(bool DriverSettings::*flag, bool value) {
        session.changeOwnSettings([&](DriverSettings& s) { s.*flag = value; });
    }

    Session session;
};

TEST_F(Dispatcher, KindsAndDialects) {
    struct Case {
        const char* label;
        MethodSpec spec;
        bool use105;
        bool answer;  // what the called implementation returns
        bool ok;
        bool ret;
        int calls12;
        int calls105;
        std::int32_t errorCode;  // 7: the record was left alone
    };
    using D = Dispatch;
    // A missing handler and a refusal both answer true with return value false, and only the
    // record tells them apart: Separate without a 1.05 handler leaves -99, while Only12 under 1.05
    // keeps the 7. In the own-result row the handler's false becomes the answer of dispatchCall
    // itself; the true in ret comes from the dispatcher, since method12 never touches ret.
    const Case cases[] = {
        {"flag, true", row(D::Flag, method12, nullptr, Dialect::Shared), false, true, true, true, 1,
         0, 7},
        {"flag, false", row(D::Flag, method12, nullptr, Dialect::Shared), false, false, true, false,
         1, 0, 7},
        {"one implementation for both dialects", row(D::Flag, method12, nullptr, Dialect::Shared),
         true, true, true, true, 1, 0, 7},
        {"separate, format 1.2", row(D::Flag, method12, method105, Dialect::Separate), false, true,
         true, true, 1, 0, 7},
        {"separate, format 1.05", row(D::Flag, method12, method105, Dialect::Separate), true, false,
         true, false, 0, 1, 7},
        {"separate, format 1.05 missing", row(D::Flag, method12, nullptr, Dialect::Separate), true,
         true, true, false, 0, 0, -99},
        {"format 1.2 only, refused under 1.05", row(D::Flag, method12, nullptr, Dialect::Only12),
         true, true, true, false, 0, 0, 7},
        {"format 1.2 only, under 1.2", row(D::Flag, method12, nullptr, Dialect::Only12), false,
         false, true, false, 1, 0, 7},
        {"own result", row(D::OwnResult, method12, nullptr, Dialect::Shared), false, false, false,
         true, 1, 0, 7},
        {"ignored result", row(D::IgnoredResult, method12, nullptr, Dialect::Shared), false, false,
         true, true, 1, 0, 7},
        {"fixed", row(D::Fixed, nullptr, nullptr, Dialect::Shared), false, true, true, true, 0, 0,
         7},
        {"unsupported despite a handler", row(D::Unsupported, method12, nullptr, Dialect::Shared),
         false, true, true, false, 0, 0, -99},
        {"no implementation yet", row(D::Flag, nullptr, nullptr, Dialect::Shared), false, true,
         true, false, 0, 0, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        probe12 = {};
        probe105 = {};
        // Must follow the resets above, which put answer back to true.
        probe12.answer = probe105.answer = c.answer;
        set(&DriverSettings::use105Version, c.use105);
        // An earlier case may have left -99 here, which would hide whether this one touched the
        // record.
        session.lastError().set(7, "earlier failure");
        MemoryManager memory;
        tVariant ret{};
        tVariant params[2]{};

        EXPECT_EQ(dispatchCall(session, eMethSetParameter, &c.spec, &ret, params, 2, &memory),
                  c.ok);
        EXPECT_EQ(ret.vt, VTYPE_BOOL);
        EXPECT_EQ(ret.bVal, c.ret);
        EXPECT_EQ(probe12.calls, c.calls12);
        EXPECT_EQ(probe105.calls, c.calls105);
        EXPECT_EQ(session.lastError().get().code, c.errorCode);
        // A probe that was not called still holds null pointers and a count of -1, so only the one
        // that ran is compared.
        for (const Probe* p : {&probe12, &probe105}) {
            if (p->calls > 0) {
                EXPECT_EQ(p->params, params);
                EXPECT_EQ(p->count, 2);
                EXPECT_EQ(p->memory, &memory);
            }
        }
    }
}

TEST_F(Dispatcher, RowLogEntries) {
    // Only12 lets the same row serve all three calls: run twice under format 1.2, then refused
    // under 1.05.
    MethodSpec spec = row(Dispatch::Flag, method12, nullptr, Dialect::Only12);
    spec.logBefore = "eMethProbe CallAsFunc";
    spec.logResultDebug = "probe res =  ";
    spec.logWhenFalse12 = "eMethProbe CallAsFunc false";
    tVariant ret{};

    probe12.answer = false;
    dispatchCall(session, 7, &spec, &ret, nullptr, 0, nullptr);
    set(&DriverSettings::debugOutput, false);
    // Two entries drop out of the second call for different reasons: the result line because debug
    // output is off, the "false" line because the handler now answers true.
    probe12.answer = true;
    dispatchCall(session, 7, &spec, &ret, nullptr, 0, nullptr);
    set(&DriverSettings::use105Version, true);
    dispatchCall(session, 7, &spec, &ret, nullptr, 0, nullptr);

    // The whole log is compared in order, so the setup and the settings changes between calls must
    // write no entries of their own.
    const std::vector<std::string> expected = {
        "CallAsFunc entry 7 - Probe",
        "eMethProbe CallAsFunc",
        "probe res =  0",
        "eMethProbe CallAsFunc false",
        "End of method CallAsFunc",
        // debug entry off now; the others stay
        "CallAsFunc entry 7 - Probe",
        "eMethProbe CallAsFunc",
        "End of method CallAsFunc",
        // refused under format 1.05: the entry before the dialect test only
        "CallAsFunc entry 7 - Probe",
        "eMethProbe CallAsFunc",
        "End of method CallAsFunc",
    };
    EXPECT_EQ(logMessages(), expected);
}

}  // namespace
