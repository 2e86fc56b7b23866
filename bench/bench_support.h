// What the benchmarks share: check packages of any length, built the way the
// host writes them (a shop's mix of positions, repeated), and a folder of their
// own for the driver's log.
#pragma once

#include <filesystem>
#include <string>

// A new folder that TMPDIR points at while it lives, so that the driver's log
// lands there; removed, log and all, at the end.
class LogFolder {
  public:
    LogFolder();
    ~LogFolder();
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    std::filesystem::path logFile() const;
    // Removes the log once it has grown past 64 MiB: a long run appends to it
    // with every call. Call it outside the timed part.
    void trim() const;

  private:
    std::filesystem::path folder_;
};

// A format 1.2 package with `positions` FiscalStrings. Positions repeat a cycle
// of four: a plain one, a marked one (MarkingCode, an IndustryAttribute), an
// agent's one (AgentData, VendorData), a weighed one (FractionalQuantity,
// GoodCodeData). Each marked position carries its own code, markingCode(k) for
// the k-th marked position counted from `firstCode`.
std::string checkPackageV12(int positions, int firstCode = 0);

// A format 1.2 package in which every one of the `positions` positions is
// marked, with the codes markingCode(firstCode) onwards.
std::string markedCheckPackageV12(int positions, int firstCode = 0);

// A format 1.05 package with `positions` FiscalStrings, agent and vendor data for
// the receipt, a cycle of plain, marked (GoodCodeData MarkingCode), weighed
// (amount left to the register) and marked again.
std::string checkPackageV105(int positions, int firstCode = 0);

// The k-th marking code: its text as the register reads it, and as the host
// writes it (base64).
std::string decodedMark(int k);
std::string markingCode(int k);
