// The usual stage of a driver test: a fresh copy of the add-in (settings and
// last error at their initial values), its own temporary folder for the log,
// and a fake register that the add-in's BasicURL points at.
//
//   class OpenShiftTest : public velto::test::RegisterTest {};
//
//   TEST_F(OpenShiftTest, SendsTheCashier) {
//       reg.on("POST", "/api012/v1/cycleopen.json").reply(200, answer);
//       auto r = addin().call("OpenShift", {Arg::text("1"), Arg::text(xml), Arg::out()});
//       EXPECT_TRUE(r.retBool());
//       EXPECT_EQ(reg.lastRequest().target,
//       "/api012/v1/cycleopen.json?silent=false&clientid=507416"); EXPECT_TRUE(logHas("..."));
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fake_register.h"
#include "test_host.h"

namespace velto::test {

// What the last error adds when the register had a request that makes it act
// (a receipt, a shift, cash, the fiscal storage) and no readable answer came back.
inline constexpr std::string_view kMayHaveActedRemark =
    "— касса могла выполнить операцию: проверьте её, прежде чем повторять";

// The remark of a receipt or a correction, whose repeat goes with the
// identifier of the first request.
inline constexpr std::string_view kSameReceiptRemark =
    "— касса могла пробить чек: тот же чек можно повторить, он уйдёт с тем же "
    "идентификатором, и касса, которая узнаёт повторы, вернёт уже пробитый чек, а не пробьёт "
    "второй; кассу, которая повторов не узнаёт, проверьте, прежде чем повторять";

// `text` with the remark after it, as the last error has it.
inline std::string withRemark(std::string text, std::string_view remark) {
    if (!text.empty() && text.back() != ' ') {
        text.push_back(' ');
    }
    return text.append(remark);
}
inline std::string withMayHaveActedRemark(std::string text) {
    return withRemark(std::move(text), kMayHaveActedRemark);
}
inline std::string withSameReceiptRemark(std::string text) {
    return withRemark(std::move(text), kSameReceiptRemark);
}
// Whether the text ends with one of the two remarks.
inline bool endsWithMayHaveActed(std::string_view text) {
    const auto endsWith = [text](std::string_view remark) {
        return text.size() >= remark.size() && text.substr(text.size() - remark.size()) == remark;
    };
    return endsWith(kMayHaveActedRemark) || endsWith(kSameReceiptRemark);
}

class RegisterTest : public TempDirTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    AddIn& addin() { return *addin_; }
    // Switches the add-in to the format 1.05 dialect (true) or back.
    void use105(bool on);

    FakeRegister reg;

  private:
    std::optional<AddIn> addin_;
};

}  // namespace velto::test
