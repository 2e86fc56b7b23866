// The stage of the printing, cash and settlement-report tests: the host's calls
// of those methods, the client identifier cleared on demand, and a known last
// error left by an earlier failure.
#pragma once

#include <string>
#include <vector>

#include "operations_fixture.h"

namespace operations_test {

// Text, TextString A, an EAN-13 barcode whose content is "123", TextString B.
inline constexpr const char* kMarkupDocument =
    R"(<?xml version="1.0" encoding="UTF-8"?><Document><Positions>)"
    R"(<TextString Text="A"/><Barcode Type="EAN13" ValueBase64="MTIz"/><TextString Text="B"/>)"
    R"(</Positions></Document>)";
inline constexpr const char* kMarkup = "[left]A[/left][qrcode]123[/qrcode][left]B[/left]";

class PrintingTest : public OperationTest {
  public:
    // Public, so that tables of cases can name the calls.
    // The host passes the device and one more parameter that the method ignores.
    CallResult xReport() { return addin().call("PrintXReport", {Arg::text("1"), Arg::out()}); }
    CallResult cash(const Arg& amount, const std::string& input = kInput) {
        return addin().call("CashInOutcome", {Arg::text("1"), Arg::text(input), amount});
    }
    CallResult checkCopy(const std::string& number) {
        return addin().call("PrintCheckCopy", {Arg::text("1"), Arg::text(number)});
    }
    CallResult printText(const std::string& document) {
        return addin().call("PrintTextDocument", {Arg::text("1"), Arg::text(document)});
    }
    CallResult settlements(const std::string& input = kInput) {
        return callMethod("ReportCurrentStatusOfSettlements", input);
    }

  protected:
    // SetParameter ignores an empty text; the connection parameters can clear it.
    void clearClientId() {
        const CallResult r = addin().call(
            "ConnectEquipment",
            {Arg::out(), Arg::text("ККТ"),
             Arg::text(R"(<Parameters><Parameter Name="BasicURL" Value=")" + reg.baseUrl() +
                       R"("/><Parameter Name="ClientID" Value=""/></Parameters>)")});
        ASSERT_TRUE(r.ok);
    }

    // A status request that nobody answers leaves this last error behind; the
    // requests and scripts are forgotten afterwards.
    static constexpr std::int32_t kEarlierCode = 2;
    static constexpr const char* kEarlierText = "methGetCurrentStatus HTTP error";
    void prepareEarlierFailure() {
        reg.clearScripts();
        use105(false);
        ASSERT_FALSE(callMethod("GetCurrentStatus").retBool());
        ASSERT_EQ(addin().lastError().code, kEarlierCode);
        reg.clearRequests();
    }
};

}  // namespace operations_test
