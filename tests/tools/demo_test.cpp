// The demo end to end: register-sim as a child process on 127.0.0.1, and the
// console host loading the built add-in and running the demo scripts against
// it, exactly as scripts/demo does.

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "sim_process.h"
#include "support/test_host.h"

namespace {

using velto::test::Simulator;

#if defined(VELTO_REGISTER_SIM) && defined(VELTO_ADDIN_HOST) && defined(VELTO_DEMO_DIR)

velto::test::ProgramRun runScript(const std::string& url, const std::string& script) {
    return velto::test::runProgram({VELTO_ADDIN_HOST, "--var", "SIM_URL=" + url, "script",
                                    std::string(VELTO_DEMO_DIR) + "/" + script});
}

// What the host printed for the call written as `echo`: from its line to the
// line with its verdict.
std::string callBlock(const std::string& output, std::string_view echo) {
    const std::size_t start = output.find("] " + std::string(echo) + "\n");
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t verdict = output.find("\n  -> ", start);
    const std::size_t end = verdict == std::string::npos ? verdict : output.find('\n', verdict + 1);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string fileText(const std::string& path) {
    std::ifstream in(velto::test::pathOfText(path));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoFlow : public velto::test::TempDirTest {};

TEST_F(DemoFlow, ShiftSellsTheMarkedItemAndCloseReportsTheReceipts) {
    const std::string simLog = velto::test::pathText(tempDir() / "register-sim.log");
    Simulator sim(VELTO_REGISTER_SIM, simLog);
    ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";

    const auto run = runScript(sim.url(), "shift.txt");
    // The simulator logs a request after its answer has gone out: its log is
    // whole only once it has stopped.
    const int simExit = sim.stop();
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // Before the shift is opened the register refuses the receipt, and the
    // host hears its reason.
    const std::string refused = callBlock(run.output, "!ProcessCheck s:1 b:false @sale.xml out");
    EXPECT_NE(refused.find("Смена закрыта"), std::string::npos) << refused;
    EXPECT_NE(refused.find("-> failed, as expected"), std::string::npos) << refused;

    // The sale carries the checked mark, so the register registers it and the
    // host gets the fiscal sign the register issued.
    const std::string sale = callBlock(run.output, "ProcessCheck s:1 b:false @sale.xml out");
    std::smatch sign;
    ASSERT_TRUE(std::regex_search(sale, sign, std::regex(R"re(FiscalSign="([0-9]+)")re"))) << sale;
    EXPECT_NE(sale.find("ShiftNumber=\"1\""), std::string::npos) << sale;
    EXPECT_NE(fileText(simLog).find("total 180.90, FD 2, FP " + sign[1].str()), std::string::npos)
        << fileText(simLog);

    // The register starts registered, with the simulator's owner.
    const std::string registration = callBlock(run.output, "GetDataKKT s:1 out");
    EXPECT_NE(registration.find(R"(KKTNumber="0000000001012345")"), std::string::npos)
        << registration;
    EXPECT_NE(registration.find(R"(Fiscal="true")"), std::string::npos) << registration;

    // The closing report counts the sale and the correction of the shift.
    const std::string close = callBlock(run.output, "CloseShift s:1 @cashier.xml out");
    EXPECT_NE(close.find("<CountersOperationType1><OperationCounters><Parameters CheckCount=\"1\" "
                         "TotalChecksAmount=\"180.90\" CorrectionCheckCount=\"1\" "
                         "TotalCorrectionChecksAmount=\"450.00\""),
              std::string::npos)
        << close;
    EXPECT_NE(close.find("-> ok"), std::string::npos) << close;

    // The drawer: the sale's and the correction's cash (550.00), 1000.00 put
    // in, 250.50 taken out; a payout above what is left is refused.
    const std::string tooMuch = callBlock(run.output, "!CashInOutcome s:1 @cashier.xml f:-100000");
    EXPECT_NE(tooMuch.find("Недостаточно наличных в кассе: 1299.50"), std::string::npos) << tooMuch;
    const std::string unknownCopy = callBlock(run.output, "!PrintCheckCopy s:1 s:999");
    EXPECT_NE(unknownCopy.find("Документ 999 не найден"), std::string::npos) << unknownCopy;
    // Open, sale and correction are not yet with the operator when the report is made.
    const std::string settlements =
        callBlock(run.output, "ReportCurrentStatusOfSettlements s:1 s: out");
    EXPECT_NE(settlements.find("BacklogDocumentsCounter=\"3\" BacklogDocumentFirstNumber=\"1\""),
              std::string::npos)
        << settlements;
    const std::string log = fileText(simLog);
    for (const char* line : {"X report of shift 1: 2 receipt(s), drawer 550.00",
                             "text printed: 2 line(s), 1 QR code(s)", "copy of FD 2",
                             "closed with 2 receipt(s), FD 5, cash in 1000.00, out 250.50, "
                             "drawer 1299.50"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    EXPECT_EQ(simExit, 0) << "register-sim should end cleanly on SIGTERM";
}

TEST_F(DemoFlow, FormatOneOhFiveShiftSellsReturnsAndCloseCountsBoth) {
    const std::string simLog = velto::test::pathText(tempDir() / "register-sim.log");
    Simulator sim(VELTO_REGISTER_SIM, simLog);
    ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";

    const auto run = runScript(sim.url(), "shift105.txt");
    // The simulator logs a request after its answer has gone out: its log is
    // whole only once it has stopped.
    const int simExit = sim.stop();
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // The format versions come by number from this service.
    const std::string registration = callBlock(run.output, "GetDataKKT s:1 out");
    EXPECT_NE(registration.find(R"(FFDVersionFN="1.0.5")"), std::string::npos) << registration;
    EXPECT_NE(registration.find(R"(INN="7701234567")"), std::string::npos) << registration;

    const std::string refused = callBlock(run.output, "!ProcessCheck s:1 b:false @sale105.xml out");
    EXPECT_NE(refused.find("GetLastError: 2 Смена закрыта"), std::string::npos) << refused;

    // The sale reached the register whole: its marked item, its text line and
    // its barcode, and the host got the fiscal sign the register issued.
    const std::string sale = callBlock(run.output, "ProcessCheck s:1 b:false @sale105.xml out");
    std::smatch sign;
    ASSERT_TRUE(std::regex_search(sale, sign, std::regex(R"re(FiscalSign="([0-9]+)")re"))) << sale;
    EXPECT_NE(fileText(simLog).find("total 5081.00, FD 2, FP " + sign[1].str() +
                                    ", 1 marking code(s), 2 printed line(s)"),
              std::string::npos)
        << fileText(simLog);

    // The close reads the 1.05 X report: the sale, the return and the
    // correction that went to the format 1.2 service, in roubles.
    const std::string close = callBlock(run.output, "CloseShift s:1 @cashier.xml out");
    EXPECT_NE(close.find("ShiftNumber=\"1\""), std::string::npos) << close;
    EXPECT_NE(close.find("<CountersOperationType1><OperationCounters><Parameters CheckCount=\"1\" "
                         "TotalChecksAmount=\"5081\" CorrectionCheckCount=\"1\" "
                         "TotalCorrectionChecksAmount=\"450\""),
              std::string::npos)
        << close;
    EXPECT_NE(close.find("<CountersOperationType2><OperationCounters><Parameters CheckCount=\"1\" "
                         "TotalChecksAmount=\"45.5\" CorrectionCheckCount=\"0\""),
              std::string::npos)
        << close;
    // 1000.00 of the sale in cash, 45.50 back, 450.00 of the correction, 1000.00 put in,
    // 250.50 taken out.
    EXPECT_NE(close.find("CashBalance=\"2154\""), std::string::npos) << close;
    const std::string log = fileText(simLog);
    for (const char* line :
         {"GET /xreport.xml?print=1 -> 200 X report of shift 1",
          "GET /introduction.json?sum=100000 -> 200", "GET /payout.json?sum=25050 -> 200",
          "POST /printrichtext.xml -> 200 text printed: 2 line(s), 1 QR code(s)",
          "GET /api012/v1/calcreport.json -> 200"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }

    EXPECT_EQ(simExit, 0);
}

TEST_F(DemoFlow, ClosedFiscalStorageIssuesNoMoreDocuments) {
    const std::string simLog = velto::test::pathText(tempDir() / "register-sim.log");
    Simulator sim(VELTO_REGISTER_SIM, simLog);
    ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";

    const auto run = runScript(sim.url(), "fiscal_storage.txt");
    // The simulator logs a request after its answer has gone out: its log is
    // whole only once it has stopped.
    const int simExit = sim.stop();
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // Each change of the registration is a fiscal document of the storage, and
    // the status reports what it registered: 1.2 has no agent types to send,
    // 1.05 sends them.
    const std::string log = fileText(simLog);
    EXPECT_NE(log.find("POST /api012/v1/registrate.json -> 200 registration changed, RN "
                       "0000000002054321, INN 500100732259, taxes 34, FD 1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /fiscalize.json -> 200 registration changed"), std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /closefs.json -> 200 fiscal storage closed, FD 5"), std::string::npos)
        << log;
    // The second reading follows the change through the 1.2 service, the
    // third the one through the 1.05 service.
    std::vector<std::string> readings;
    for (std::size_t at = run.output.find("] GetDataKKT s:1 out"); at != std::string::npos;
         at = run.output.find("] GetDataKKT s:1 out", at + 1)) {
        readings.push_back(callBlock(run.output.substr(at), "GetDataKKT s:1 out"));
    }
    ASSERT_EQ(readings.size(), 4u) << run.output;
    EXPECT_NE(readings[1].find(R"(TaxationSystems="1,5")"), std::string::npos) << readings[1];
    EXPECT_NE(readings[1].find(R"(AgentTypes="")"), std::string::npos) << readings[1];
    EXPECT_NE(readings[2].find(R"(AgentTypes="5")"), std::string::npos) << readings[2];

    // The refusals reach the host with the register's reasons.
    EXPECT_NE(callBlock(run.output, "!OperationFN s:1 i:3 @registration.xml")
                  .find("Смена 1 открыта, закройте смену"),
              std::string::npos)
        << run.output;
    EXPECT_NE(callBlock(run.output, "!OperationFN s:1 i:2 @registration.xml")
                  .find("Фискальный накопитель закрыт"),
              std::string::npos)
        << run.output;
    EXPECT_NE(log.find("POST /cycleopen.xml? -> 200 refused 32 Фискальный накопитель закрыт"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /api012/v1/cycleopen.json?silent=true -> 200 refused 32"),
              std::string::npos)
        << log;

    EXPECT_EQ(simExit, 0);
}

TEST_F(DemoFlow, TwoRegistersAtOneTillEachSeeOnlyTheirOwnDocuments) {
    const std::string companyLog = velto::test::pathText(tempDir() / "register-sim.log");
    const std::string entrepreneurLog = velto::test::pathText(tempDir() / "register-sim-2.log");
    Simulator company(VELTO_REGISTER_SIM, companyLog);
    Simulator entrepreneur(VELTO_REGISTER_SIM, entrepreneurLog);
    ASSERT_EQ(company.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";
    ASSERT_EQ(entrepreneur.url().rfind("http://127.0.0.1:", 0), 0u);

    const auto run = velto::test::runProgram({VELTO_ADDIN_HOST, "--var", "SIM_URL=" + company.url(),
                                              "--var", "SIM_URL_2=" + entrepreneur.url(), "script",
                                              std::string(VELTO_DEMO_DIR) + "/two_registers.txt"});
    EXPECT_EQ(company.stop(), 0);
    EXPECT_EQ(entrepreneur.stop(), 0);
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // Each ConnectEquipment handed back an id of its own.
    const std::string ids = run.output.substr(0, run.output.find("!ProcessCheck"));
    EXPECT_NE(ids.find("P[0]: 12345\n"), std::string::npos) << ids;
    EXPECT_NE(ids.find("P[0]: 12346\n"), std::string::npos) << ids;

    // Each register opened, sold and closed exactly its own shift.
    const std::string first = fileText(companyLog);
    const std::string second = fileText(entrepreneurLog);
    for (const auto& [log, own, other] : {std::tuple{first, "total 180.90", "total 1260.00"},
                                          std::tuple{second, "total 1260.00", "total 180.90"}}) {
        EXPECT_NE(log.find(own), std::string::npos) << log;
        EXPECT_EQ(log.find(other), std::string::npos) << log;
        EXPECT_NE(log.find("shift 1 closed with 1 receipt(s)"), std::string::npos) << log;
    }
    EXPECT_EQ(first.find("labelcheck"), first.rfind("labelcheck")) << first;
    EXPECT_EQ(second.find("labelcheck"), std::string::npos) << second;
    EXPECT_NE(second.find("clientId=770500"), std::string::npos) << second;
    EXPECT_EQ(first.find("770500"), std::string::npos) << first;

    // And each object reports its own last failure.
    std::vector<std::string> errors;
    for (std::size_t at = run.output.find("] GetLastError out"); at != std::string::npos;
         at = run.output.find("] GetLastError out", at + 1)) {
        errors.push_back(callBlock(run.output.substr(at), "GetLastError out"));
    }
    ASSERT_EQ(errors.size(), 2u) << run.output;
    EXPECT_NE(errors[0].find("Документ 999 не найден"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("Смена закрыта"), std::string::npos) << errors[1];
}

// The simulator options a script asks for ("# simulator options: ...").
std::vector<std::string> simulatorOptions(const std::string& script) {
    std::istringstream lines(fileText(std::string(VELTO_DEMO_DIR) + "/" + script));
    const std::string prefix = "# simulator options:";
    std::vector<std::string> options;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::istringstream words(line.substr(prefix.size()));
            for (std::string word; words >> word;) {
                options.push_back(word);
            }
            break;
        }
    }
    return options;
}

// The register makes the sale and its answer is lost; the same sale asked
// again gets the receipt already made, and the tape holds one receipt.
TEST_F(DemoFlow, ALostAnswerAskedAgainMakesNoSecondReceipt) {
    for (const auto& [script, sale, identifier] :
         {std::tuple{"lost_answer.txt", "sale.xml", "repeated externalId"},
          std::tuple{"lost_answer105.txt", "sale105.xml", "repeated sessionId"}}) {
        SCOPED_TRACE(script);
        const std::string simLog = velto::test::pathText(tempDir() / "register-sim.log");
        const std::vector<std::string> options = simulatorOptions(script);
        ASSERT_FALSE(options.empty());
        Simulator sim(VELTO_REGISTER_SIM, simLog, options);
        ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";
        const auto run = runScript(sim.url(), script);
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_EQ(run.exitCode, 0) << run.output;

        const std::string lost =
            callBlock(run.output, "!ProcessCheck s:1 b:false @" + std::string(sale) + " out");
        EXPECT_NE(lost.find("касса могла пробить чек: тот же чек можно повторить"),
                  std::string::npos)
            << lost;
        const std::string repeat =
            callBlock(run.output, "ProcessCheck s:1 b:false @" + std::string(sale) + " out");
        std::smatch sign;
        ASSERT_TRUE(std::regex_search(repeat, sign, std::regex(R"re(FiscalSign="([0-9]+)")re")))
            << repeat;

        // The sign the host got is the one of the receipt made when the answer
        // was lost; the repeat made nothing.
        const std::string log = fileText(simLog);
        EXPECT_NE(log.find("receipt 1 of shift 1"), std::string::npos) << log;
        EXPECT_NE(log.find("FD 2, FP " + sign[1].str()), std::string::npos) << log;
        EXPECT_NE(log.find("then dropped the connection (fault)"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(identifier)), std::string::npos) << log;
        EXPECT_NE(log.find("FD 2, nothing made"), std::string::npos) << log;
        EXPECT_EQ(log.find("receipt 2 of shift 1"), std::string::npos) << log;
        EXPECT_NE(log.find("closed with 1 receipt(s)"), std::string::npos) << log;
    }
}

#else

TEST(DemoFlow, NeedsTheTools) {
    GTEST_SKIP() << "built without tools/register-sim and tools/addin-host";
}

#endif

}  // namespace
