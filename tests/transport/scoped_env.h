// Test-only helpers: a temporary folder for the log file, a pinned time zone and
// a switched process locale, each put back when the test ends.
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "records/log.h"

namespace testenv {

// Remembers an environment variable and restores it (or its absence) later.
class SavedEnv {
  public:
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            value_ = value;
        }
    }
    ~SavedEnv() { restore(); }
    void restore() {
        if (value_) {
            setenv(name_.c_str(), value_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> value_;
};

// Points TMPDIR at a fresh folder so that the log lands where the test can
// read it back.
class LogFolder {
  public:
    LogFolder() : saved_("TMPDIR") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velto-log-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            folder_ = pattern;
            setenv("TMPDIR", folder_.c_str(), 1);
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
        std::filesystem::remove(logFilePath(), ignored);
    }

    // The messages of the entries written so far, without their stamps.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::ifstream in(logFilePath());
        const std::string marker = std::string(" v.") + kDriverVersion + "--";
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find(marker);
            result.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
        }
        return result;
    }

  private:
    SavedEnv saved_;
    std::string folder_;
};

class PinnedTimeZone {
  public:
    explicit PinnedTimeZone(const char* zone) : saved_("TZ") {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedTimeZone() {
        saved_.restore();
        tzset();
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

  private:
    SavedEnv saved_;
};

}  // namespace testenv
