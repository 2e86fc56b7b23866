#include "records/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "records/settings.h"

#if defined(_WIN32)
#include <share.h>
#include <windows.h>
#endif

namespace {

// The folder may be at most this long; a longer one gets no log at all rather
// than a log somewhere unexpected.
constexpr std::size_t kTempPathLimit = 200;

std::string temporaryFolder() {
#if defined(_WIN32)
    // The wide form: shops' users often have Cyrillic names, which the ANSI code
    // page of the machine may not hold (C:\Users\Иван\AppData\Local\Temp\).
    wchar_t buffer[kTempPathLimit + 1] = {};
    const DWORD length = GetTempPathW(static_cast<DWORD>(kTempPathLimit), buffer);
    if (length == 0 || length > kTempPathLimit) {
        return {};
    }
    return tryWideToUtf8(WideStringView(buffer, length)).value_or(std::string());
#else
    const char* env = std::getenv("TMPDIR");
    std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    if (folder.size() > kTempPathLimit) {
        return {};
    }
    return folder;
#endif
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

void appendEntry(const std::string& stamp, std::string_view message) {
    const std::string path = logFilePath();
    if (path.empty()) {
        return;
    }
#if defined(_WIN32)
    // Shared with other processes that load the add-in at the same time; opened
    // by its wide name, which holds any user's folder.
    const std::optional<WideString> widePath = tryUtf8ToWide(path);
    if (!widePath) {
        return;
    }
    std::FILE* file = _wfsopen(widePath->c_str(), L"a", _SH_DENYNO);
#else
    std::FILE* file = std::fopen(path.c_str(), "a");
#endif
    if (file == nullptr) {
        return;  // a lost log line must never disturb the operation that wrote it
    }
    std::string entry;
    entry.reserve(stamp.size() + message.size() + 16);
    entry.append(stamp).append(" v.").append(kDriverVersion).append("--");
    // The log is UTF-8 text: what is not (a register's answer in another
    // encoding, say) is written as U+FFFD, so that support can still read the line.
    entry.append(toValidUtf8(message)).push_back('\n');
    std::fwrite(entry.data(), 1, entry.size(), file);
    std::fclose(file);
}

}  // namespace

std::string logFilePath() {
    const std::string folder = temporaryFolder();
    if (folder.empty()) {
        return {};
    }
    return folder + kLogFileName;
}

void writeLog(std::string_view message) {
    try {
        const std::tm t = localNow();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                      t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
        appendEntry(stamp, message);
    } catch (...) {
        // Logging is best effort.
    }
}

void writeLogWide(WideStringView message) {
    try {
        static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const std::tm t = localNow();
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[t.tm_wday % 7],
                      kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                      t.tm_year + 1900);
        appendEntry(stamp, wideToUtf8Replacing(message));
    } catch (...) {
    }
}

void writeDebugLog(std::string_view message) {
    if (settings().debugOutput) {
        writeLog(message);
    }
}
