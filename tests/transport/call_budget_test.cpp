// One time budget for a whole host call: the exchanges of one call share it,
// and one that would start with nothing left is not sent.
#include <array>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "component/dispatcher.h"
#include "component/method_table.h"
#include "records/call.h"
#include "support/fake_register.h"
#include "support/test_host.h"
#include "transport/http.h"

using namespace velto;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each limit, the call's budget too, shortened for the test, and a register
// that answers in two thirds of it. The exchange after the slow one has a
// third left: time enough to connect and send even where the test runs under
// an emulator (qemu-user, Wine), which makes each exchange's own work slower.
constexpr auto kLimit = 600ms;
constexpr auto kSlowAnswer = 400ms;

class ShortLimits {
  public:
    ShortLimits() { setExchangeTimeLimitForTests(kLimit); }
    ~ShortLimits() { setExchangeTimeLimitForTests(0ms); }
    ShortLimits(const ShortLimits&) = delete;
    ShortLimits& operator=(const ShortLimits&) = delete;
};

std::string slowRegister;            // the base URL the probe asks
std::array<Exchange, 3> outcomes{};  // how each of its exchanges ended

// Asks the register three times, as a format 1.05 close does.
void threeExchanges(const Endpoint& endpoint) {
    for (Exchange& outcome : outcomes) {
        getURL(endpoint, "/slow", &outcome);
    }
}

bool threeExchangesOfTheCall(Call& call, const HostCall&) {
    Endpoint endpoint = endpointOf(call);
    endpoint.baseURL = slowRegister;
    threeExchanges(endpoint);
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
    const MethodSpec spec{eMethSetParameter, VELTO_WIDE("Probe"),     VELTO_WIDE("Проба"), 0,
                          Dispatch::Flag,    &threeExchangesOfTheCall};
    Session session;
    tVariant ret{};
    dispatchCall(session, eMethSetParameter, &spec, &ret, nullptr, 0, nullptr);
    // Two thirds, then the third left runs out, then nothing is left to send with.
    EXPECT_EQ(outcomes[0], Exchange::Answered);
    EXPECT_EQ(outcomes[1], Exchange::AnswerLost);
    EXPECT_EQ(outcomes[2], Exchange::NotSent);
    EXPECT_EQ(reg.requestCount(), 2u);

    // The next call has a budget of its own.
    dispatchCall(session, eMethSetParameter, &spec, &ret, nullptr, 0, nullptr);
    EXPECT_EQ(outcomes[0], Exchange::Answered);
}

TEST_F(CallBudget, WithoutADeadlineEachExchangeHasItsOwnLimit) {
    threeExchanges(Endpoint{slowRegister, "", "", Clock::time_point::max()});
    for (const Exchange outcome : outcomes) {
        EXPECT_EQ(outcome, Exchange::Answered);
    }
    // A deadline that has passed sends nothing at all.
    Exchange outcome = Exchange::Answered;
    EXPECT_TRUE(getURL(Endpoint{slowRegister, "", "", Clock::now()}, "/slow", &outcome).empty());
    EXPECT_EQ(outcome, Exchange::NotSent);
    EXPECT_EQ(reg.requestCount(), 3u);
}

}  // namespace
