#include "records/log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/local_time.h"
#include "records/bounds.h"
#include "records/secrets.h"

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
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#endif

namespace velto {

namespace {

// The folder may be at most this long; a longer one gets no log at all rather
// than a log somewhere unexpected.
constexpr std::size_t kTempPathLimit = 200;

#if defined(_WIN32)

std::string temporaryFolder() {
    // The wide form: shops' users often have Cyrillic names, which the ANSI code
    // page of the machine may not hold (C:\Users\Иван\AppData\Local\Temp\).
    wchar_t buffer[kTempPathLimit + 1] = {};
    const DWORD length = GetTempPathW(static_cast<DWORD>(kTempPathLimit), buffer);
    if (length == 0 || length > kTempPathLimit) {
        return {};
    }
    return tryWideToUtf8(WideStringView(buffer, length)).value_or(std::string());
}

#else

// Room for the longest folder that gets a log, and the file's name.
using PathBuffer = std::array<char, kTempPathLimit + 64>;

// The log's path, made in `buffer` (an entry needs no allocation for it); empty
// when the temporary folder is unusable.
std::string_view logPathIn(PathBuffer& buffer) {
    const char* env = std::getenv("TMPDIR");
    const std::string_view folder = (env != nullptr && *env != '\0') ? env : "/tmp";
    const bool slash = folder.back() == '/';
    const std::size_t folderLength = folder.size() + (slash ? 0 : 1);
    if (folderLength > kTempPathLimit) {
        return {};
    }
    const std::string_view name = kLogFileName;
    char* out = std::copy(folder.begin(), folder.end(), buffer.data());
    if (!slash) {
        *out++ = '/';
    }
    out = std::copy(name.begin(), name.end(), out);
    return std::string_view(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
}

#endif

// `value` as printf's "%0<width>d" writes it, for the fields of a date.
char* putPadded(char* out, int value, int width) {
    if (width == 2 && value >= 0 && value < 100) {
        *out++ = static_cast<char>('0' + value / 10);
        *out++ = static_cast<char>('0' + value % 10);
        return out;
    }
    char digits[12];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto length = static_cast<int>(end - digits); value >= 0 && length < width; ++length) {
        *out++ = '0';
    }
    return std::copy(static_cast<const char*>(digits), end, out);
}

// An entry's stamp, of the time now: "MM/DD/YY HH:MM:SS", or for a wide one
// "Www Mmm DD HH:MM:SS YYYY" and a line end. Formatted by hand: printf's
// formatting costs more than all the rest of a short entry.
void appendStamp(std::string& entry, bool wide) {
    static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    localTimeOf(std::time(nullptr), t);
    char stamp[64];
    char* out = stamp;
    const auto put = [&out](std::string_view text) {
        out = std::copy(text.begin(), text.end(), out);
    };
    if (wide) {
        put(kDays[static_cast<std::size_t>((t.tm_wday % 7 + 7) % 7)]);
        *out++ = ' ';
        put(kMonths[static_cast<std::size_t>((t.tm_mon % 12 + 12) % 12)]);
        *out++ = ' ';
        out = putPadded(out, t.tm_mday, 2);
        *out++ = ' ';
    } else {
        out = putPadded(out, t.tm_mon + 1, 2);
        *out++ = '/';
        out = putPadded(out, t.tm_mday, 2);
        *out++ = '/';
        out = putPadded(out, t.tm_year % 100, 2);
        *out++ = ' ';
    }
    out = putPadded(out, t.tm_hour, 2);
    *out++ = ':';
    out = putPadded(out, t.tm_min, 2);
    *out++ = ':';
    out = putPadded(out, t.tm_sec, 2);
    if (wide) {
        *out++ = ' ';
        out = putPadded(out, t.tm_year + 1900, 4);
        *out++ = '\n';
    }
    entry.append(stamp, out);
}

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
// and inode that the open found, so one look at the name tells both: statx,
// asked for no more than that, takes about half the time of an lstat of a file
// just written to. It is made as the system call itself (glibc has its function
// from 2.28 on, and the add-in runs on older ones); where the kernel refuses
// it, an lstat tells the same.
struct FileState {
    bool atPath = false;
    std::uint64_t size = 0;
};
FileState fileState(LogHandle, const std::string& path, const FileIdentity& open) {
#if defined(SYS_statx) && defined(STATX_INO)
    struct statx named {};
    if (::syscall(SYS_statx, AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_SIZE,
                  &named) == 0 &&
        (named.stx_mask & (STATX_INO | STATX_SIZE)) == (STATX_INO | STATX_SIZE)) {
        if (makedev(named.stx_dev_major, named.stx_dev_minor) != open.device ||
            named.stx_ino != open.inode) {
            return {};
        }
        return {true, static_cast<std::uint64_t>(named.stx_size)};
    }
#endif
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_dev != open.device ||
        info.st_ino != open.inode) {
        return {};
    }
    return {true, static_cast<std::uint64_t>(info.st_size)};
}

// Every process that writes the log rotates it under a lock on the file itself
// (a POSIX record lock, which another process cannot share). One that has held
// it for long is not waited for: the entry goes to the file as it is, and the
// rotation is tried again by the next one. A file system without locks rotates
// without.
enum class RotationLock { Held, Busy, Unsupported };

RotationLock lockForRotation(int descriptor) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A rotation takes a few renames: a few milliseconds cover it.
    constexpr int kTries = 50;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (::fcntl(descriptor, F_SETLK, &lock) == 0) {
            return RotationLock::Held;
        }
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            return RotationLock::Unsupported;
        }
        const timespec pause{0, 100 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return RotationLock::Busy;
}

// Before the descriptor is closed: its number may be another file's after.
void unlockAfterRotation(int descriptor) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(descriptor, F_SETLK, &lock);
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

// The log of this process: the file (kept open on POSIX systems), and the lock
// that every writer and the rotation share.
struct SharedLog {
    SharedLog() = default;
    ~SharedLog() { closeLog(handle); }
    SharedLog(const SharedLog&) = delete;
    SharedLog& operator=(const SharedLog&) = delete;

    std::mutex lock;
    LogHandle handle = kNoLog;
    std::string path;       // where `handle` was opened
    FileIdentity identity;  // of the file `handle` is open on
};

SharedLog& sharedLog() {
    static SharedLog log;
    return log;
}

// Past this size the log is rotated (kLogRotateBytes but in tests).
std::atomic<std::size_t> rotateBytes{kLogRotateBytes};

// The most the file may hold: the process's file-size limit where there is one.
std::uint64_t appendLimit() {
#if defined(_WIN32)
    return std::numeric_limits<std::uint64_t>::max();
#else
    return fileSizeLimit();
#endif
}

// The oldest numbered file goes and each other one moves up by one.
void shiftNumberedFiles(const std::string& path) {
    for (int number = kLogFilesKept - 1; number >= 1; --number) {
        renameFile(numberedPath(path, number), numberedPath(path, number + 1));
    }
}

// With the lock held, the open log full: it becomes the first numbered file,
// and is closed; the next entry starts a new log. Each log is rotated once:
// another process that found it full too must not rotate the new one (and so
// drop a full history file for a small one).
void rotate(SharedLog& log, std::uint64_t bytes, std::uint64_t rotateAt) {
#if defined(_WIN32)
    // The processes that hold the file open keep it from being renamed: it is
    // moved aside first, and nothing else moves unless that succeeds. The file
    // was opened by its name for this entry, so what moves is what was
    // measured, unless another process rotated it in between.
    (void)bytes;
    (void)rotateAt;
    closeLog(log.handle);
    const std::string aside = numberedPath(log.path, 0);
    if (!renameFile(log.path, aside)) {
        return;
    }
    shiftNumberedFiles(log.path);
    renameFile(aside, numberedPath(log.path, 1));
#else
    // Only while the name still leads to the file locked, and that is still
    // full: whoever gets the lock after another rotated finds the new log there.
    const RotationLock lock = lockForRotation(log.handle);
    if (lock != RotationLock::Busy) {
        const FileState now = fileState(log.handle, log.path, log.identity);
        if (now.atPath && now.size + bytes > rotateAt) {
            shiftNumberedFiles(log.path);
            renameFile(log.path, numberedPath(log.path, 1));
        }
    }
    if (lock == RotationLock::Held) {
        unlockAfterRotation(log.handle);
    }
    closeLog(log.handle);
#endif
}

// With the lock held: the file opened, at its path, with room for `bytes` more
// within `limit` (appendLimit()). kNoLog when there is no usable file.
LogHandle logWithRoomFor(SharedLog& log, std::string_view path, std::size_t bytes,
                         std::uint64_t limit) {
    FileState state;
    if (log.handle != kNoLog) {
        state = fileState(log.handle, log.path, log.identity);
        if (log.path != path || !state.atPath) {
            closeLog(log.handle);
        }
    }
    if (log.handle == kNoLog) {
        log.path = path;
        log.handle = openLog(log.path, log.identity);
        if (log.handle == kNoLog) {
            return kNoLog;
        }
        state.size = logSize(log.handle);
    }
    std::uint64_t size = state.size;
    const std::uint64_t rotateAt = rotateBytes.load();
    if (size > 0 && size + bytes > rotateAt) {
        rotate(log, bytes, rotateAt);
        log.handle = openLog(log.path, log.identity);
        if (log.handle == kNoLog) {
            return kNoLog;
        }
        // A rotation that cannot be done (a name of the numbered files taken by
        // someone else, a file another process holds open on Windows) is tried
        // again with the next entry; meanwhile the log grows to twice its size
        // at most.
        size = logSize(log.handle);
        if (size + bytes > 2 * rotateAt) {
            return kNoLog;
        }
    }
    if (size + bytes > limit) {
        return kNoLog;  // the entry is lost; the process goes on
    }
    return log.handle;
}

// `message` is the text as loggedText made it.
void appendEntry(bool wide, std::string_view message) {
#if defined(_WIN32)
    const std::string path = logFilePath();
#else
    PathBuffer buffer;
    const std::string_view path = logPathIn(buffer);
#endif
    if (path.empty()) {
        return;  // a lost log line must never disturb the operation that wrote it
    }
    std::string entry;
    entry.reserve(message.size() + 64);
    appendStamp(entry, wide);
    entry.append(" v.").append(kDriverVersion).append("--").append(message);
    entry.push_back('\n');

    SharedLog& log = sharedLog();
    const std::lock_guard<std::mutex> guard(log.lock);
    const std::uint64_t limit = appendLimit();
    if (const LogHandle handle = logWithRoomFor(log, path, entry.size(), limit); handle != kNoLog) {
        appendWhole(handle, entry.data(), entry.size(), limit);
    }
#if defined(_WIN32)
    // Another process cannot rename a file this one holds open: closed between
    // entries, the log can be rotated by whichever process fills it.
    closeLog(log.handle);
#endif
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
#if defined(_WIN32)
    const std::string folder = temporaryFolder();
    if (folder.empty()) {
        return {};
    }
    return folder + kLogFileName;
#else
    PathBuffer buffer;
    return std::string(logPathIn(buffer));
#endif
}

namespace {

void writeEntry(bool wide, std::string_view message, std::size_t size) {
    try {
        std::string storage;
        const std::string_view text = loggedText(message, size, storage);
        appendEntry(wide, text);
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

void setLogRotateBytesForTests(std::size_t bytes) {
    rotateBytes.store(bytes);
}

}  // namespace velto
