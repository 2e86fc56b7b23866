// Test-only helpers: a temporary folder for the log file, a pinned time zone and
// a switched process locale, each put back when the test ends.
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "records/log.h"
#include "support/portable.h"

namespace testenv {

using namespace velto;

// Remembers an environment variable and restores it (or its absence) later.
class SavedEnv {
  public:
    explicit SavedEnv(const char* name) : name_(name), value_(velto::test::getEnv(name)) {}
    ~SavedEnv() { restore(); }
    void restore() {
        if (value_) {
            velto::test::setEnv(name_.c_str(), *value_);
        } else {
            velto::test::unsetEnv(name_.c_str());
        }
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> value_;
};

// Points the temporary folder (TMPDIR; TMP and TEMP on Windows) at a fresh
// folder so that the log lands where the test can read it back.
class LogFolder {
  public:
    LogFolder() {
        for (const char* name : velto::test::kTempFolderVariables) {
            saved_.push_back(std::make_unique<SavedEnv>(name));
        }
        folder_ = velto::test::makeTempFolder(velto::test::systemTempFolder(), "velto-log-");
        for (const char* name : velto::test::kTempFolderVariables) {
            if (!folder_.empty()) {
                velto::test::setEnv(name, velto::test::pathText(folder_));
            }
        }
    }
    ~LogFolder() {
        std::error_code ignored;
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    bool ready() const { return !folder_.empty(); }

    void clear() const {
        std::error_code ignored;
        std::filesystem::remove(velto::test::pathOfText(logFilePath()), ignored);
    }

    // The messages of the entries written so far, without their stamps.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::ifstream in(velto::test::pathOfText(logFilePath()));
        const std::string marker = std::string(" v.") + kDriverVersion + "--";
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();  // the Windows log ends its lines with CR LF
            }
            const auto at = line.find(marker);
            result.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
        }
        return result;
    }

  private:
    std::vector<std::unique_ptr<SavedEnv>> saved_;
    std::filesystem::path folder_;
};

class PinnedTimeZone {
  public:
    explicit PinnedTimeZone(const char* zone) : saved_(velto::test::getEnv("TZ")) {
        velto::test::setTimeZone(std::string(zone));
    }
    ~PinnedTimeZone() { velto::test::setTimeZone(saved_); }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

}  // namespace testenv
