// One time budget for a whole host call: the exchanges of one call share it,
// and one that would start with nothing left is not sent.
#include <array>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "component/dispatcher.h"
#include "component/method_table.h"
#include "records/settings.h"
#include "support/fake_register.h"
#include "support/test_host.h"
#include "transport/http.h"

namespace {

using namespace std::chrono_literals;

// Each limit, the call's budget too, shortened to two seconds for the test, and
// a register that answers in 70% of that. The exchange after the slow one has
// 0.6 s left: time enough to connect and send even where the test runs under
// an emulator (qemu-user), which makes each exchange's own work far slower.
constexpr auto kLimit = 2000ms;
constexpr auto kSlowAnswer = 1400ms;

class ShortLimits {
  public:
    ShortLimits() { setExchangeTimeLimitForTests(kLimit); }
    ~ShortLimits() { setExchangeTimeLimitForTests(0ms); }
    ShortLimits(const ShortLimits&) = delete;
    ShortLimits& operator=(const ShortLimits&) = delete;
};

std::string slowRegister;            // the base URL the probe asks
std::array<Exchange, 3> outcomes{};  // how each of its exchanges ended

// A method that asks the register three times, as a format 1.05 close does.
bool threeExchanges(tVariant*, long, IMemoryManager*) {
    for (Exchange& outcome : outcomes) {
        getURL(slowRegister, "/slow", "", "", &outcome);
    }
    return true;
}

class CallBudget : public velto::test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        reg.on("GET", "/slow").reply(200, "done").delay(kSlowAnswer);
        slowRegister = reg.baseUrl();
        outcomes.fill(Exchange::NotSent);
    }
    FakeRegister reg;
    ShortLimits limits;
};

TEST_F(CallBudget, TheExchangesOfOneHostCallShareItsBudget) {
    const MethodSpec spec{eMethSetParameter, VELTO_WIDE("Probe"), VELTO_WIDE("Проба"), 0,
                          Dispatch::Flag,    &threeExchanges};
    tVariant ret{};
    dispatchCall(eMethSetParameter, &spec, &ret, nullptr, 0, nullptr);
    // 1.4 s, then the 0.6 s left run out, then nothing is left to send with.
    EXPECT_EQ(outcomes[0], Exchange::Answered);
    EXPECT_EQ(outcomes[1], Exchange::AnswerLost);
    EXPECT_EQ(outcomes[2], Exchange::NotSent);
    EXPECT_EQ(reg.requestCount(), 2u);

    // The next call has a budget of its own.
    dispatchCall(eMethSetParameter, &spec, &ret, nullptr, 0, nullptr);
    EXPECT_EQ(outcomes[0], Exchange::Answered);
}

TEST_F(CallBudget, WithoutACallEachExchangeHasItsOwnLimit) {
    threeExchanges(nullptr, 0, nullptr);
    for (const Exchange outcome : outcomes) {
        EXPECT_EQ(outcome, Exchange::Answered);
    }
    // A budget inside another is the outer one.
    const CallDeadline outer;
    {
        const CallDeadline inner;
        EXPECT_FALSE(getURL(slowRegister, "/slow", "", "").empty());
    }
    EXPECT_TRUE(getURL(slowRegister, "/slow", "", "").empty());
}

}  // namespace
