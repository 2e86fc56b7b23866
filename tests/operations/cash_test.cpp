// CashInOutcome: the amount the host passes, as the register receives it, and
// the amounts refused before anything is sent.
#include <cmath>
#include <limits>

#include "printing_fixture.h"

namespace operations_test {
namespace {

// One amount with the request expected in each dialect. The 1.2 form passes the kopecks as "cash"
// and the 1.05 form as "sum".
struct AmountCase {
    const char* name;
    Arg amount;
    const char* target12;
    const char* target105;
};

class CashTest : public PrintingTest {
  protected:
    void SetUp() override {
        PrintingTest::SetUp();
        // Introduction and payout in both dialects are answered, so a request sent to the wrong
        // one of them shows up as a wrong target and not as a failed call.
        for (const char* path : {"/api012/v1/introduction.json", "/api012/v1/payout.json",
                                 "/introduction.json", "/payout.json"}) {
            reg.on("GET", path).reply(200, R"({"result":0,"message":""})");
        }
    }
};

TEST_F(CashTest, IntroductionOrPayoutInWholeKopecksWithoutTheClient) {
    // The sign chooses the operation, zero counting as an introduction, and the magnitude is sent
    // in kopecks: -250.5 is a payout of 25050. In doubles 19.99 * 100 falls just below 1999, so
    // cutting off the fraction would lose a kopeck. The largest amount, 2147483647 kopecks, is the
    // top of a signed 32-bit integer.
    const AmountCase cases[] = {
        {"host double 1500", Arg::real(1500), "/api012/v1/introduction.json?cash=150000",
         "/introduction.json?sum=150000"},
        {"negative double: a payout of its magnitude", Arg::real(-250.5),
         "/api012/v1/payout.json?cash=25050", "/payout.json?sum=25050"},
        {"host integer 300", Arg::integer(300), "/api012/v1/introduction.json?cash=30000",
         "/introduction.json?sum=30000"},
        {"negative host integer", Arg::integer(-40), "/api012/v1/payout.json?cash=4000",
         "/payout.json?sum=4000"},
        {"zero", Arg::real(0), "/api012/v1/introduction.json?cash=0", "/introduction.json?sum=0"},
        // Read through the integer half of the variant it would be 1202590843 roubles.
        {"host double 0.005", Arg::real(0.005), "/api012/v1/introduction.json?cash=0",
         "/introduction.json?sum=0"},
        {"a kopeck taken out", Arg::real(-0.01), "/api012/v1/payout.json?cash=1",
         "/payout.json?sum=1"},
        {"binary fraction below the written value", Arg::real(19.99),
         "/api012/v1/introduction.json?cash=1999", "/introduction.json?sum=1999"},
        {"the largest amount the request carries", Arg::real(21474836.47),
         "/api012/v1/introduction.json?cash=2147483647", "/introduction.json?sum=2147483647"},
    };
    for (const bool format105 : {false, true}) {
        use105(format105);
        for (const AmountCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format105 ? ", 1.05" : ", 1.2"));
            reg.clearRequests();
            const CallResult r = cash(c.amount);
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool());
            // Comparing the whole list also proves that exactly one request was sent.
            EXPECT_EQ(sentTargets(),
                      std::vector<std::string>{std::string("GET ") +
                                               (format105 ? c.target105 : c.target12)});
        }
    }
    // The log keeps the amount as the host passed it, in roubles and with its sign, and not the
    // 25050 kopecks of the request.
    EXPECT_TRUE(logHas("methCashInOutcome entry requestData = " + std::string(kInput) +
                       " summ=-250.500000"));
    EXPECT_TRUE(logHas("methCashInOutcome all is OK! "));
}

// The refusals do not depend on the dialect, so each row runs in both and expects the same text.
TEST_F(CashTest, AmountThatIsNoNumberOrTooLargeIsRefusedBeforeSending) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct BadCase {
        const char* name;
        Arg amount;
        std::string text;
    };
    // NaN compares false with every limit, so a range check alone could let it through; it has a
    // message of its own. 21474836.48 is 2147483648 kopecks, one more than fits. The limit applies
    // to the magnitude, while the message shows the amount with its sign. The text "1500" is
    // refused for its type, although it reads as a number.
    const BadCase cases[] = {
        {"not a number", Arg::real(std::nan("")), "CashInOutcome: сумма не является числом (nan)"},
        {"infinity", Arg::real(kInfinity), "CashInOutcome: сумма не является числом (inf)"},
        {"negative infinity", Arg::real(-kInfinity),
         "CashInOutcome: сумма не является числом (-inf)"},
        {"a text, not a number", Arg::text("1500"),
         "CashInOutcome: параметр 3 (Amount) должен быть числом, а передано текст"},
        {"a kopeck beyond the request's range", Arg::real(21474836.48),
         "CashInOutcome: сумма 21474836.480000 вне допустимого диапазона (не более 21474836.47 "
         "по модулю)"},
        {"a payout far beyond it", Arg::real(-1e12),
         "CashInOutcome: сумма -1000000000000.000000 вне допустимого диапазона (не более "
         "21474836.47 по модулю)"},
    };
    for (const bool format105 : {false, true}) {
        use105(format105);
        for (const BadCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format105 ? ", 1.05" : ", 1.2"));
            const CallResult r = cash(c.amount);
            ASSERT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            const auto error = addin().lastError();
            EXPECT_EQ(error.code, 3);
            EXPECT_EQ(error.text, c.text);
            // The requests are not cleared between rows, so one sent by any row would fail this
            // check from then on.
            EXPECT_EQ(reg.requestCount(), 0u);
        }
    }
}

}  // namespace
}  // namespace operations_test
