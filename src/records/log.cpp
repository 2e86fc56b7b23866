#include "records/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/local_time.h"
#include "records/settings.h"

#if defined(_WIN32)
#include <share.h>
#include <windows.h>
#else
#include <unistd.h>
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

std::tm localTime(std::time_t time) {
    std::tm local{};
    localTimeOf(time, local);
    return local;
}

// Entries come in bursts: each thread makes the stamp of a second once and
// keeps it for that second's entries.
struct Stamp {
    std::time_t second = -1;
    char text[40] = {};
    std::size_t length = 0;
};

template <class Format>
std::string_view stampOfNow(Stamp& stamp, Format format) {
    const std::time_t now = std::time(nullptr);
    if (now != stamp.second) {
        const std::tm t = localTime(now);
        const int length = format(stamp.text, sizeof stamp.text, t);
        stamp.length = length > 0 ? std::min<std::size_t>(static_cast<std::size_t>(length),
                                                          sizeof stamp.text - 1)
                                  : 0;
        stamp.second = now;
    }
    return std::string_view(stamp.text, stamp.length);
}

thread_local Stamp shortStamp;
thread_local Stamp longStamp;

// The log file opened for appending, shared with the other processes that
// write it; nullptr when the temporary folder is unusable or the file cannot
// be opened.
std::FILE* openLogFile() {
    const std::string path = logFilePath();
    if (path.empty()) {
        return nullptr;
    }
#if defined(_WIN32)
    // Shared with other processes that load the add-in at the same time; opened
    // by its wide name, which holds any user's folder.
    const std::optional<WideString> widePath = tryUtf8ToWide(path);
    if (!widePath) {
        return nullptr;
    }
    return _wfsopen(widePath->c_str(), L"a", _SH_DENYNO);
#else
    // "e": a program that the host starts while a call holds the file open does
    // not inherit it.
    return std::fopen(path.c_str(), "ae");
#endif
}

// One entry, one append (see log.h).
void appendWhole(std::FILE* file, const std::string& entry) {
#if defined(_WIN32)
    // The C runtime's append: the flush hands the entry to the system, at the
    // end of the file, before the writer returns.
    std::fwrite(entry.data(), 1, entry.size(), file);
    std::fflush(file);
#else
    // Past the stream's buffer, which stays empty: the descriptor was opened
    // with O_APPEND ("a"), so the kernel puts the whole entry at the end of the
    // file in one step. A regular file takes all of it at once; only a full disk
    // or a size limit leaves a rest, which is tried again.
    const int descriptor = fileno(file);
    const char* data = entry.data();
    std::size_t left = entry.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a lost log line must never disturb the operation that wrote it
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
#endif
}

// The log session of this thread (LogSession). Nothing to run at thread exit.
struct SessionState {
    unsigned depth = 0;
    std::FILE* file = nullptr;  // opened with the session's first entry
};
thread_local SessionState session;

// The LogReplay that keeps this thread's entries, if any.
thread_local LogReplay* replay = nullptr;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void appendEntry(std::string_view stamp, std::string_view message) {
    std::unique_ptr<std::FILE, FileCloser> ownFile;
    std::FILE* file = nullptr;
    if (session.depth > 0) {
        if (session.file == nullptr) {
            session.file = openLogFile();
        }
        file = session.file;
    } else {
        ownFile.reset(openLogFile());
        file = ownFile.get();
    }
    if (file == nullptr) {
        return;  // a lost log line must never disturb the operation that wrote it
    }
    std::string entry;
    entry.reserve(stamp.size() + message.size() + 16);
    entry.append(stamp).append(" v.").append(kDriverVersion).append("--");
    // The log is UTF-8 text: what is not (a register's answer in another
    // encoding, say) is written as U+FFFD, so that support can still read the line.
    if (isValidUtf8(message)) {
        entry.append(message);
    } else {
        entry.append(toValidUtf8(message));
    }
    entry.push_back('\n');
    appendWhole(file, entry);
}

}  // namespace

std::string logFilePath() {
    const std::string folder = temporaryFolder();
    if (folder.empty()) {
        return {};
    }
    return folder + kLogFileName;
}

namespace {

void writeShortEntry(std::string_view message) {
    try {
        if (replay != nullptr) {
            replay->keep(false, message);
        }
        const auto format = [](char* text, std::size_t size, const std::tm& t) {
            return std::snprintf(text, size, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1,
                                 t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
        };
        appendEntry(stampOfNow(shortStamp, format), message);
    } catch (...) {
        // Logging is best effort.
    }
}

void writeLongEntry(std::string_view message) {
    try {
        if (replay != nullptr) {
            replay->keep(true, message);
        }
        static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const auto format = [](char* text, std::size_t size, const std::tm& t) {
            return std::snprintf(text, size, "%s %s %02d %02d:%02d:%02d %04d\n",
                                 kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour,
                                 t.tm_min, t.tm_sec, t.tm_year + 1900);
        };
        appendEntry(stampOfNow(longStamp, format), message);
    } catch (...) {
    }
}

}  // namespace

void writeLog(std::string_view message) {
    writeShortEntry(message);
}

void writeLogWide(WideStringView message) {
    try {
        writeLongEntry(wideToUtf8Replacing(message));
    } catch (...) {
    }
}

void writeDebugLog(std::string_view message) {
    if (settings().debugOutput) {
        writeLog(message);
    }
}

bool debugLogWanted() {
    return settings().debugOutput;
}

void writeLogParts(std::initializer_list<std::string_view> parts) {
    try {
        std::size_t size = 0;
        for (const std::string_view part : parts) {
            size += part.size();
        }
        std::string message;
        message.reserve(size);
        for (const std::string_view part : parts) {
            message.append(part);
        }
        writeLog(message);
    } catch (...) {
        // Logging is best effort.
    }
}

LogSession::LogSession() noexcept {
    ++session.depth;
}

LogSession::~LogSession() {
    if (--session.depth == 0 && session.file != nullptr) {
        std::fclose(session.file);
        session.file = nullptr;
    }
}

LogReplay::LogReplay() noexcept : outer_(replay) {
    replay = this;
}

LogReplay::~LogReplay() {
    if (keeping_) {
        replay = outer_;
    }
}

void LogReplay::keep(bool wide, std::string_view message) {
    kept_.push_back(Kept{wide, std::string(message)});
}

void LogReplay::writeAgain() {
    if (keeping_) {
        replay = outer_;
        keeping_ = false;
    }
    for (const Kept& entry : kept_) {
        if (entry.wide) {
            writeLongEntry(entry.message);
        } else {
            writeShortEntry(entry.message);
        }
    }
}
