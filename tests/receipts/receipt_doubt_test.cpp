// What a session keeps of a receipt whose answer was lost: only for the same
// request of the host, and only for a few hours.
#include <chrono>

#include <gtest/gtest.h>

#include "receipts/check_package.h"
#include "records/bounds.h"
#include "records/session.h"

namespace {

using namespace velto;
using namespace std::chrono_literals;

TEST(ReceiptDoubt, OnlyTheSameRequestAndOnlyForAFewHours) {
    const auto sent = ReceiptDoubt::Clock::now();
    const std::uint64_t sale = receiptInputDigest("ProcessCheck", false, "<CheckPackage/>");
    ReceiptDoubt doubt;
    doubt.keep({sale, "/api012/v1/receipt.json?externalId=7", "{}", "7", sent});
    struct Case {
        const char* name;
        std::uint64_t input;
        ReceiptDoubt::Clock::duration later;
        bool repeats;
    };
    const Case cases[] = {
        {"the same receipt at once", sale, 0s, true},
        {"the same receipt within the lifetime", sale, kReceiptDoubtLifetime, true},
        {"the same receipt past the lifetime", sale, kReceiptDoubtLifetime + 1s, false},
        {"another package", receiptInputDigest("ProcessCheck", false, "<CheckPackage />"), 0s,
         false},
        {"the same package printed", receiptInputDigest("ProcessCheck", true, "<CheckPackage/>"),
         0s, false},
        {"the same package as a correction",
         receiptInputDigest("ProcessCheckCorrection", false, "<CheckPackage/>"), 0s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto repeat = doubt.repeatOf(c.input, sent + c.later);
        ASSERT_EQ(repeat.has_value(), c.repeats);
        if (repeat) {
            EXPECT_EQ(repeat->identifier, "7");
            EXPECT_EQ(repeat->target, "/api012/v1/receipt.json?externalId=7");
        }
    }
    doubt.end();
    EXPECT_FALSE(doubt.repeatOf(sale, sent).has_value());
}

}  // namespace
