#include "records/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/local_time.h"
#include "records/bounds.h"
#include "records/secrets.h"
#include "records/settings.h"

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// ---- The file -------------------------------------------------------------------

// The log file as this process holds it: a descriptor on POSIX systems, a C
// runtime stream on Windows.
#if defined(_WIN32)
using LogHandle = std::FILE*;
const LogHandle kNoLog = nullptr;
#else
using LogHandle = int;
const LogHandle kNoLog = -1;
#endif

void closeLog(LogHandle& handle) {
    if (handle != kNoLog) {
#if defined(_WIN32)
        std::fclose(handle);
#else
        ::close(handle);
#endif
        handle = kNoLog;
    }
}

// The open log file as the system knows it (POSIX: its device and inode), to
// tell later whether the log's name still leads to it.
struct FileIdentity {
#if !defined(_WIN32)
    dev_t device = 0;
    ino_t inode = 0;
#endif
};

#if defined(_WIN32)

std::optional<WideString> widePathOf(const std::string& path) {
    return tryUtf8ToWide(path);
}

// Shared with other processes that load the add-in at the same time; opened by
// its wide name, which holds any user's folder. The user's own temporary folder
// is no one else's, so the file itself needs no checks.
LogHandle openLog(const std::string& path, FileIdentity&) {
    const std::optional<WideString> widePath = widePathOf(path);
    if (!widePath) {
        return kNoLog;
    }
    return _wfsopen(widePath->c_str(), L"a", _SH_DENYNO);
}

std::uint64_t logSize(LogHandle handle) {
    const long long size = _filelengthi64(_fileno(handle));
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Another process that holds the file open keeps it from being renamed; the
// rotation is then left to a later entry.
bool renameFile(const std::string& from, const std::string& to) {
    const std::optional<WideString> wideFrom = widePathOf(from);
    const std::optional<WideString> wideTo = widePathOf(to);
    return wideFrom && wideTo &&
           MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// The open file's size, and whether its name still leads to it: always here,
// since an open file cannot be renamed away (see renameFile).
struct FileState {
    bool atPath = false;
    std::uint64_t size = 0;
};
FileState fileState(LogHandle handle, const std::string&, const FileIdentity&) {
    return {true, logSize(handle)};
}

// The C runtime's append: the flush hands the entry to the system, at the end
// of the file, before the writer returns.
void appendWhole(LogHandle handle, const char* data, std::size_t size, std::uint64_t) {
    std::fwrite(data, 1, size, handle);
    std::fflush(handle);
}

#else

// The temporary folder is shared with every user of the machine, so the name
// may already be taken by someone else's symlink, FIFO, device or file, or by a
// hard link to a file of ours elsewhere. Only a regular file of this process's
// user with no other name is written; anything else costs the entry, silently,
// as an unusable log does. The open neither follows a symlink nor waits for a
// FIFO's reader, and a new file is readable by its owner only.
LogHandle openLog(const std::string& path, FileIdentity& identity) {
    const int descriptor =
        ::open(path.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               S_IRUSR | S_IWUSR);
    if (descriptor < 0) {
        return kNoLog;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        ::close(descriptor);
        return kNoLog;
    }
    // A log left by an earlier version may be readable by everyone.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::fchmod(descriptor, S_IRUSR | S_IWUSR);
    }
    identity = {info.st_dev, info.st_ino};
    return descriptor;
}

std::uint64_t logSize(LogHandle handle) {
    struct stat info {};
    return ::fstat(handle, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool renameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Whether the log's name still leads to the open file, and then its size: not
// when another process has rotated the log (or someone has put something else
// in its place). The file at the name is the open one when it has the device
// and inode that the open found, so one lstat tells both.
struct FileState {
    bool atPath = false;
    std::uint64_t size = 0;
};
FileState fileState(LogHandle, const std::string& path, const FileIdentity& open) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != open.device ||
        named.st_ino != open.inode) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(named.st_size)};
}

// The process's file-size limit (ulimit -f, LimitFSIZE=); none: the largest size.
std::uint64_t fileSizeLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Past the file-size limit the kernel sends SIGXFSZ, which ends the host's
// process unless the host set it aside. The entry is checked against the limit
// before it is written; should another process have grown the file in between,
// the signal is held back on this thread for the write and taken off again if
// the write raised it, so the host's handling of signals stays as it was.
class SizeSignalHeld {
  public:
    SizeSignalHeld() {
        sigemptyset(&signal_);
        sigaddset(&signal_, SIGXFSZ);
        held_ = ::pthread_sigmask(SIG_BLOCK, &signal_, &before_) == 0;
        sigset_t pending;
        pendingBefore_ = held_ && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }
    ~SizeSignalHeld() {
        if (!held_) {
            return;
        }
        sigset_t pending;
        if (!pendingBefore_ && sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
            const timespec now{};
            sigtimedwait(&signal_, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SizeSignalHeld(const SizeSignalHeld&) = delete;
    SizeSignalHeld& operator=(const SizeSignalHeld&) = delete;

  private:
    sigset_t signal_{};
    sigset_t before_{};
    bool held_ = false;
    bool pendingBefore_ = false;
};

// One write(2) to a descriptor opened with O_APPEND: the kernel puts the whole
// entry (or the run of whole entries) at the end of the file in one step. A regular file takes all
// of it at once; only a full disk or a size limit leaves a rest, which is tried again.
// `limit` is the process's file-size limit, as fileSizeLimit() found it just now.
void appendWhole(LogHandle handle, const char* data, std::size_t size, std::uint64_t limit) {
    std::optional<SizeSignalHeld> held;
    if (limit != std::numeric_limits<std::uint64_t>::max()) {
        held.emplace();  // without a limit the kernel sends no SIGXFSZ
    }
    std::size_t left = size;
    while (left > 0) {
        const ssize_t written = ::write(handle, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a lost log line must never disturb the operation that wrote it
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

#endif

// "veltoAddInNativeLog.txt" -> "veltoAddInNativeLog.<n>.txt"
std::string numberedPath(const std::string& path, int number) {
    const std::size_t dot = path.rfind('.');
    return path.substr(0, dot) + "." + std::to_string(number) + path.substr(dot);
}

// The log of this process: the file (on Windows while log sessions are open on
// any thread, elsewhere from its first entry on), and the lock that every
// writer, the rotation and the sessions share.
struct SharedLog {
    SharedLog() = default;
    ~SharedLog() { closeLog(handle); }
    SharedLog(const SharedLog&) = delete;
    SharedLog& operator=(const SharedLog&) = delete;

    std::mutex lock;
    LogHandle handle = kNoLog;
    std::string path;       // where `handle` was opened
    FileIdentity identity;  // of the file `handle` is open on
    unsigned sessions = 0;
    // Entries of threads in a log session that are not in the file yet: their
    // texts one after the other, where each ends, and the path they go to.
    std::string pending;
    std::vector<std::size_t> pendingEnds;
    std::string pendingPath;
};

// With the lock held, when no session is open. On Windows an open file cannot
// be renamed, so the file is closed for the rotation of other processes. On
// POSIX systems it stays open for the next call: each write still checks that
// its name leads to it (logWithRoomFor), so a log rotated, removed or replaced
// meanwhile is opened again, and checked again, by its name.
void closeWhenIdle(SharedLog& log) {
#if defined(_WIN32)
    closeLog(log.handle);
#else
    (void)log;
#endif
}

// Log sessions open on this thread.
thread_local unsigned sessionsOnThread = 0;

// The entries of a session are written together once they reach this much, and
// in any case before each exchange and when the session ends.
constexpr std::size_t kPendingBytes = std::size_t{64} << 10;

SharedLog& sharedLog() {
    static SharedLog log;
    return log;
}

// The most the file may hold: the process's file-size limit where there is one.
std::uint64_t appendLimit() {
#if defined(_WIN32)
    return std::numeric_limits<std::uint64_t>::max();
#else
    return fileSizeLimit();
#endif
}

// With the lock held: the file opened, at its path, with room for `bytes` more
// within `limit` (appendLimit()), and its size in `sizeNow`. kNoLog when there
// is no usable file.
LogHandle logWithRoomFor(SharedLog& log, const std::string& path, std::size_t bytes,
                         std::uint64_t limit, std::uint64_t& sizeNow) {
    FileState state;
    if (log.handle != kNoLog) {
        state = fileState(log.handle, log.path, log.identity);
        if (log.path != path || !state.atPath) {
            closeLog(log.handle);
        }
    }
    if (log.handle == kNoLog) {
        log.handle = openLog(path, log.identity);
        log.path = path;
        if (log.handle == kNoLog) {
            return kNoLog;
        }
        state.size = logSize(log.handle);
    }
    std::uint64_t size = state.size;
    if (size > 0 && size + bytes > kLogRotateBytes) {
        // The oldest numbered file goes, each other one moves up by one, and the
        // log itself becomes the first; the next entry starts a new log.
        closeLog(log.handle);
        for (int number = kLogFilesKept - 1; number >= 1; --number) {
            renameFile(numberedPath(path, number), numberedPath(path, number + 1));
        }
        renameFile(path, numberedPath(path, 1));
        log.handle = openLog(path, log.identity);
        if (log.handle == kNoLog) {
            return kNoLog;
        }
        // A rotation that cannot be done (a name of the numbered files taken by
        // someone else, a file another process holds open on Windows) is tried
        // again with the next entry; meanwhile the log grows to twice its size
        // at most.
        size = logSize(log.handle);
        if (size + bytes > 2 * kLogRotateBytes) {
            return kNoLog;
        }
    }
    if (size + bytes > limit) {
        return kNoLog;  // the entry is lost; the process goes on
    }
    sizeNow = size;
    return log.handle;
}

// With the lock held: the pending entries into the file, in their order. Each
// entry meets the file as it would alone (rotation, the size limit, a file
// that went away); a run of entries that needs no rotation in between goes out
// as one append.
void flushPending(SharedLog& log) {
    const std::size_t count = log.pendingEnds.size();
    if (count == 0) {
        return;
    }
    const std::uint64_t fileLimit = appendLimit();
    std::size_t begin = 0;
    std::size_t next = 0;
    while (next < count) {
        const std::size_t first = log.pendingEnds[next] - begin;
        std::uint64_t size = 0;
        const LogHandle handle = logWithRoomFor(log, log.pendingPath, first, fileLimit, size);
        if (handle == kNoLog) {
            begin = log.pendingEnds[next++];
            continue;  // this entry is lost, as it would be alone
        }
        const std::uint64_t limit = std::min<std::uint64_t>(kLogRotateBytes, fileLimit);
        std::uint64_t run = first;
        ++next;
        while (next < count) {
            const std::size_t bytes = log.pendingEnds[next] - log.pendingEnds[next - 1];
            if (size + run + bytes > limit) {
                break;
            }
            run += bytes;
            ++next;
        }
        appendWhole(handle, log.pending.data() + begin, static_cast<std::size_t>(run), fileLimit);
        begin = log.pendingEnds[next - 1];
    }
    log.pending.clear();
    log.pendingEnds.clear();
    // A huge burst leaves no huge buffer behind.
    if (log.pending.capacity() > 4 * kPendingBytes) {
        log.pending.shrink_to_fit();
    }
}

// The log's path as logFilePath() gives it, made again only when the
// temporary folder has changed since this thread's last entry. Plain buffers:
// a thread-local object with a destructor would hold the add-in in memory
// after the platform unloads it.
struct CachedPath {
    bool known = false;
    bool inSession = false;  // `path` was found inside the session open now
    bool envSet = false;
    std::size_t envLength = 0;
    char env[kTempPathLimit + 1] = {};
    std::size_t pathLength = 0;
    char path[kTempPathLimit + 64] = {};
};
thread_local CachedPath cachedPath;

std::string_view currentLogPath() {
#if defined(_WIN32)
    thread_local char path[4 * kTempPathLimit + 64] = {};
    thread_local std::size_t length = 0;
    const std::string made = logFilePath();
    length = std::min(made.size(), sizeof path);
    std::memcpy(path, made.data(), length);
    return length == made.size() ? std::string_view(path, length) : std::string_view();
#else
    CachedPath& cache = cachedPath;
    // Inside a log session the folder is the one its first entry found: one
    // host call writes to one log.
    if (cache.known && sessionsOnThread > 0 && cache.inSession) {
        return std::string_view(cache.path, cache.pathLength);
    }
    cache.inSession = sessionsOnThread > 0;
    const char* env = std::getenv("TMPDIR");
    const std::size_t envLength = env != nullptr ? std::strlen(env) : 0;
    if (cache.known && cache.envSet == (env != nullptr) && cache.envLength == envLength &&
        (env == nullptr || std::memcmp(cache.env, env, envLength) == 0)) {
        return std::string_view(cache.path, cache.pathLength);
    }
    const std::string made = logFilePath();
    if (envLength > kTempPathLimit || made.size() > sizeof cache.path) {
        // No usable folder (a name that long gets no log at all).
        cache.known = false;
        return {};
    }
    cache.envSet = env != nullptr;
    cache.envLength = envLength;
    if (env != nullptr) {
        std::memcpy(cache.env, env, envLength);
    }
    cache.pathLength = made.size();
    std::memcpy(cache.path, made.data(), made.size());
    cache.known = true;
    return std::string_view(cache.path, cache.pathLength);
#endif
}

void appendEntry(std::string_view stamp, std::string_view message) {
    const std::string_view path = currentLogPath();
    if (path.empty()) {
        return;  // a lost log line must never disturb the operation that wrote it
    }
    const auto appendTo = [&](std::string& entry) {
        entry.append(stamp).append(" v.").append(kDriverVersion).append("--").append(message);
        entry.push_back('\n');
    };

    SharedLog& log = sharedLog();
    const std::lock_guard<std::mutex> guard(log.lock);
    if (sessionsOnThread > 0) {
        // Kept with the other entries of the sessions until the next write.
        if (!log.pending.empty() && log.pendingPath != path) {
            flushPending(log);
        }
        if (log.pending.empty()) {
            log.pendingPath.assign(path);
        }
        appendTo(log.pending);
        log.pendingEnds.push_back(log.pending.size());
        if (log.pending.size() >= kPendingBytes) {
            flushPending(log);
        }
        return;
    }
    // A thread outside any session writes at once, after whatever is pending.
    flushPending(log);
    std::string entry;
    entry.reserve(stamp.size() + message.size() + 16);
    appendTo(entry);
    std::uint64_t size = 0;
    const std::uint64_t limit = appendLimit();
    if (const LogHandle handle = logWithRoomFor(log, std::string(path), entry.size(), limit, size);
        handle != kNoLog) {
        appendWhole(handle, entry.data(), entry.size(), limit);
    }
    if (log.sessions == 0) {
        closeWhenIdle(log);
    }
}

// The message as the log shows it: URLs' passwords and buyers' contacts masked,
// UTF-8 throughout (what is not, a register's answer in another encoding say,
// is written as U+FFFD so that support can still read the line), and no longer
// than kMaxLogEntryBytes: a longer one is written by its head and its size.
// `size` is the size of the whole message, of which `message` may be the head.
// The text is `message` itself where nothing changes it, else kept in `storage`.
std::string_view loggedText(std::string_view message, std::size_t size, std::string& storage) {
    std::string_view head = message.substr(0, std::min(message.size(), kMaxLogEntryBytes));
    const bool cut = size > head.size();
    if (cut) {
        // Not inside a character: back to the start of the one the cut falls in.
        std::size_t end = head.size();
        for (int step = 0; step < 3 && end > 0 && end < message.size() &&
                           (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80;
             ++step) {
            --end;
        }
        head = head.substr(0, end);
    }
    std::optional<std::string> masked;
    try {
        masked = maskedForLog(head);
    } catch (...) {
        masked = std::string(kSecretMask);  // as maskForLog has it
    }
    const std::string_view text = masked ? std::string_view(*masked) : head;
    if (!isValidUtf8(text)) {
        storage = toValidUtf8(text);
    } else if (masked) {
        storage = std::move(*masked);
    } else if (!cut) {
        return head;
    } else {
        storage.assign(head);
    }
    if (cut) {
        storage.append(" ... [cut: ").append(std::to_string(size)).append(" bytes in all]");
    }
    return storage;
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

// The LogReplay that keeps this thread's entries, if any.
thread_local LogReplay* replay = nullptr;

// `text` is the message as loggedText made it.
void writeShortText(std::string_view text) {
    const auto format = [](char* buffer, std::size_t size, const std::tm& t) {
        return std::snprintf(buffer, size, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                             t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    };
    appendEntry(stampOfNow(shortStamp, format), text);
}

void writeLongText(std::string_view text) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto format = [](char* buffer, std::size_t size, const std::tm& t) {
        return std::snprintf(buffer, size, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[t.tm_wday % 7],
                             kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                             t.tm_year + 1900);
    };
    appendEntry(stampOfNow(longStamp, format), text);
}

// Writes an entry to the file, or to the first holding replay from `from`
// outwards when there is one.
void deliver(LogReplay* from, bool wide, std::string_view text) {
    for (LogReplay* r = from; r != nullptr; r = r->outer()) {
        if (r->holds()) {
            r->keep(wide, text);
            return;
        }
    }
    wide ? writeLongText(text) : writeShortText(text);
}

// An entry of the replay `to` (this thread's innermost, if any): kept by it,
// and written unless it holds.
void writeKept(LogReplay* to, bool wide, std::string_view text) {
    if (to != nullptr) {
        to->keep(wide, text);
        if (to->holds()) {
            return;
        }
        to = to->outer();
    }
    deliver(to, wide, text);
}

void writeEntry(bool wide, std::string_view message, std::size_t size) {
    try {
        std::string storage;
        const std::string_view text = loggedText(message, size, storage);
        writeKept(replay, wide, text);
    } catch (...) {
        // Logging is best effort.
    }
}

}  // namespace

void writeLog(std::string_view message) {
    writeEntry(false, message, message.size());
}

void writeLogWide(WideStringView message) {
    try {
        // Only the head that the entry can show is converted.
        const WideStringView head = message.substr(0, std::min(message.size(), kMaxLogEntryBytes));
        const std::string text = wideToUtf8Replacing(head);
        writeEntry(true, text, text.size() + (message.size() - head.size()));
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

namespace {

// The parts joined as far as their first `limit` bytes, and the size of them all:
// a huge document among the parts costs no copy of itself.
std::pair<std::string, std::size_t> joinedHead(std::initializer_list<std::string_view> parts,
                                               std::size_t limit) {
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    const std::size_t wanted = std::min(size, limit);
    std::string message;
    message.reserve(wanted);
    for (const std::string_view part : parts) {
        if (message.size() >= wanted) {
            break;
        }
        message.append(part.substr(0, wanted - message.size()));
    }
    return {std::move(message), size};
}

}  // namespace

void writeLogJoined(std::initializer_list<std::string_view> parts) {
    try {
        // The head the entry shows and one byte more: whether the cut falls
        // inside a character is told by the byte after it.
        const auto [message, size] = joinedHead(parts, kMaxLogEntryBytes + 1);
        writeEntry(false, message, size);
    } catch (...) {
        // Logging is best effort.
    }
}

void writeLogParts(std::initializer_list<std::string_view> parts) {
    try {
        // Only the head that the entry can show is put together.
        const auto [message, size] = joinedHead(parts, kMaxLogEntryBytes);
        writeEntry(false, message, size);
    } catch (...) {
        // Logging is best effort.
    }
}

LogSession::LogSession() noexcept {
    SharedLog& log = sharedLog();
    const std::lock_guard<std::mutex> guard(log.lock);
    ++log.sessions;
    if (sessionsOnThread++ == 0) {
        cachedPath.inSession = false;  // a new call looks for its folder again
    }
}

LogSession::~LogSession() {
    SharedLog& log = sharedLog();
    const std::lock_guard<std::mutex> guard(log.lock);
    --sessionsOnThread;
    try {
        flushPending(log);
    } catch (...) {
        // Logging is best effort.
    }
    if (--log.sessions == 0) {
        closeWhenIdle(log);
    }
}

void flushLog() noexcept {
    try {
        SharedLog& log = sharedLog();
        const std::lock_guard<std::mutex> guard(log.lock);
        flushPending(log);
    } catch (...) {
        // Logging is best effort.
    }
}

LogReplay::LogReplay(Mode mode) noexcept : outer_(replay), mode_(mode) {
    replay = this;
}

LogReplay::~LogReplay() {
    stopKeeping();
}

void LogReplay::stopKeeping() noexcept {
    if (keeping_) {
        replay = outer_;
        keeping_ = false;
    }
}

void LogReplay::keep(bool wide, std::string_view message) {
    kept_.append(message);
    ends_.push_back(kept_.size() * 2 + (wide ? 1 : 0));
}

void LogReplay::writeAgain() {
    stopKeeping();
    std::size_t begin = 0;
    for (const std::size_t mark : ends_) {
        const std::size_t end = mark / 2;
        try {
            // Kept as the log showed it: masked and cut already.
            writeKept(replay, (mark & 1) != 0, std::string_view(kept_).substr(begin, end - begin));
        } catch (...) {
        }
        begin = end;
    }
}
