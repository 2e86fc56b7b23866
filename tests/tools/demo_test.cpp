// The demo end to end: register-sim as a child process on 127.0.0.1, and the
// console host loading the built add-in and running the demo scripts against
// it, exactly as scripts/demo does.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_host.h"

extern char** environ;

namespace {

#if defined(VELTO_REGISTER_SIM) && defined(VELTO_ADDIN_HOST) && defined(VELTO_DEMO_DIR)

// Starts a program with stdout into `out` and stderr into `err` (-1: inherited).
pid_t start(const std::vector<std::string>& args, int out, int err, int closeInChild) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    }
    posix_spawn_file_actions_addclose(&actions, closeInChild);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The simulator, stopped with SIGTERM like a user's Ctrl-C; its request log
// goes to a file in the test's folder.
class Simulator {
  public:
    explicit Simulator(const std::string& logPath) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return;
        }
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // --max-seconds: a test that dies halfway leaves nothing running for long.
        pid_ = start({VELTO_REGISTER_SIM, "--port", "0", "--max-seconds", "300"}, pipeFds[1], log,
                     pipeFds[0]);
        close(pipeFds[1]);
        close(log);
        // The first line names the port; reading it is the wait for the server.
        std::string line;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(pipeFds[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) == 0) {
            url_ = line.substr(prefix.size());
        }
    }
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& url() const { return url_; }
    int stop() {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        const int status = exitStatus(pid_);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    std::string url_;
};

struct HostRun {
    int exitCode = -1;
    std::string output;
};

HostRun runScript(const std::string& url, const std::string& script) {
    HostRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return run;
    }
    const pid_t pid = start({VELTO_ADDIN_HOST, "--var", "SIM_URL=" + url, "script",
                             std::string(VELTO_DEMO_DIR) + "/" + script},
                            pipeFds[1], -1, pipeFds[0]);
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    run.exitCode = pid > 0 ? exitStatus(pid) : -1;
    return run;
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
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DemoFlow : public velto::test::TempDirTest {};

TEST_F(DemoFlow, ShiftSellsTheMarkedItemAndCloseReportsTheReceipts) {
    const std::string simLog = (tempDir() / "register-sim.log").string();
    Simulator sim(simLog);
    ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";

    const HostRun run = runScript(sim.url(), "shift.txt");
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

    EXPECT_EQ(sim.stop(), 0) << "register-sim should end cleanly on SIGTERM";
}

TEST_F(DemoFlow, FormatOneOhFiveShiftSharesTheRegisterWithTheCorrectionService) {
    Simulator sim((tempDir() / "register-sim.log").string());
    ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";

    const HostRun run = runScript(sim.url(), "shift105.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // The format versions come by number from this service.
    const std::string registration = callBlock(run.output, "GetDataKKT s:1 out");
    EXPECT_NE(registration.find(R"(FFDVersionFN="1.0.5")"), std::string::npos) << registration;
    EXPECT_NE(registration.find(R"(INN="7701234567")"), std::string::npos) << registration;

    // The correction goes to the format 1.2 service; the 1.05 X report that
    // the close reads counts it, in whole roubles.
    const std::string close = callBlock(run.output, "CloseShift s:1 @cashier.xml out");
    EXPECT_NE(close.find("ShiftNumber=\"1\""), std::string::npos) << close;
    EXPECT_NE(close.find("<CountersOperationType1><OperationCounters><Parameters CheckCount=\"0\" "
                         "TotalChecksAmount=\"0\" CorrectionCheckCount=\"1\" "
                         "TotalCorrectionChecksAmount=\"450\""),
              std::string::npos)
        << close;

    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(DemoFlow, ClosedFiscalStorageIssuesNoMoreDocuments) {
    const std::string simLog = (tempDir() / "register-sim.log").string();
    Simulator sim(simLog);
    ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";

    const HostRun run = runScript(sim.url(), "fiscal_storage.txt");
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

    EXPECT_EQ(sim.stop(), 0);
}

#else

TEST(DemoFlow, NeedsTheTools) {
    GTEST_SKIP() << "built without tools/register-sim and tools/addin-host";
}

#endif

}  // namespace
