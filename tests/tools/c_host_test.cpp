// The plain-C host against the simulator: the whole method table in both
// languages, a receipt refused before the shift with the register's reason
// from GetLastError, then a shift with a receipt in a locale with a decimal
// comma - all through raw slots. scripts/windows-checks runs the same host,
// built for Windows, under Wine.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sim_process.h"
#include "support/test_host.h"

namespace {

#if defined(VELTO_REGISTER_SIM) && defined(VELTO_C_HOST)

class PlainCHost : public velto::test::TempDirTest {};

TEST_F(PlainCHost, RunsAShiftWithAReceiptThroughRawSlots) {
    const std::string simLog = velto::test::pathText(tempDir() / "register-sim.log");
    velto::test::Simulator sim(VELTO_REGISTER_SIM, simLog);
    ASSERT_EQ(sim.url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";

    const auto run = velto::test::runProgram({VELTO_C_HOST, VELTO_ADDIN_PATH, sim.url()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(" passed, 0 failed"), std::string::npos) << run.output;
    // The simulator logs a request after its answer has gone out: its log is
    // whole only once it has stopped.
    EXPECT_EQ(sim.stop(), 0);

    // The amounts reached the register with a full stop despite the comma locale.
    std::ifstream in(velto::test::pathOfText(simLog));
    std::ostringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("receipt 1 of shift 1, total 181.00"), std::string::npos) << log.str();
}

#endif

}  // namespace
