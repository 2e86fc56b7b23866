// The log file in a folder that others share: what the writer opens, what it
// refuses, and what keeps it from growing without end.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/bounds.h"
#include "records/log.h"
#include "support/test_host.h"

using namespace velto;

namespace {

namespace fs = std::filesystem;
using velto::test::TempDirTest;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

[[maybe_unused]] void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the Windows log ends its lines with CR LF
        }
        lines.push_back(line);
    }
    return lines;
}

#if defined(_WIN32)
// On Windows the log lives in the user's own temporary folder, which no other
// user can reach: the writer opens whatever is there under the log's name, and
// the POSIX protections below (owner-only mode, no symlink, no FIFO, the
// file-size limit) have no counterpart to test.
constexpr const char* kNoPosixFiles = "Windows: the user's own temporary folder, no POSIX files";
#else
unsigned permissions(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}
#endif

class LogFile : public TempDirTest {
  protected:
    fs::path log() const { return tempDir() / kLogFileName; }
    fs::path numbered(int n) const {
        return tempDir() / ("veltoAddInNativeLog." + std::to_string(n) + ".txt");
    }
};

TEST_F(LogFile, IsReadableByItsOwnerOnly) {
#if defined(_WIN32)
    GTEST_SKIP() << kNoPosixFiles;
#else
    writeLog("first");
    EXPECT_EQ(permissions(log()), 0600u);

    // A log that an earlier version left readable by everyone is closed up too.
    fs::remove(log());
    writeFile(log(), "old entry\n");
    ASSERT_EQ(::chmod(log().c_str(), 0644), 0);
    writeLog("second");
    EXPECT_EQ(permissions(log()), 0600u);
    EXPECT_EQ(readFile(log()).rfind("old entry\n", 0), 0u);
    EXPECT_TRUE(logHas("second"));
#endif
}

// Whatever someone has put under the log's name is left as it is, and the
// writer neither blocks nor fails. On Windows only the directory means
// anything (see kNoPosixFiles).
TEST_F(LogFile, WritesNothingButARegularFileOfItsOwn) {
    const fs::path victim = tempDir() / "victim";
    struct Case {
        const char* label;
        std::function<bool()> plant;  // false: the case cannot be made here
        std::function<void()> check;
    };
    const Case cases[] = {
#if !defined(_WIN32)
        {"a symlink to a file of the user",
         [&] {
             writeFile(victim, "precious\n");
             fs::create_symlink(victim, log());
             return true;
         },
         [&] { EXPECT_EQ(readFile(victim), "precious\n"); }},
        {"a symlink to nowhere, which an open could create",
         [&] {
             fs::create_symlink(tempDir() / "created", log());
             return true;
         },
         [&] { EXPECT_FALSE(fs::exists(tempDir() / "created")); }},
        {"a hard link to a file of the user",
         [&] {
             writeFile(victim, "precious\n");
             fs::create_hard_link(victim, log());
             return true;
         },
         [&] { EXPECT_EQ(readFile(victim), "precious\n"); }},
        {"a FIFO nobody reads", [&] { return ::mkfifo(log().c_str(), 0666) == 0; }, [] {}},
#endif
        {"a directory",
         [&] {
             fs::create_directory(log());
             return true;
         },
         [] {}},
#if !defined(_WIN32)
        {"a file of another user",
         [&] {
             writeFile(log(), "theirs\n");
             return ::geteuid() == 0 && ::chown(log().c_str(), 65534, 65534) == 0;
         },
         [&] { EXPECT_EQ(readFile(log()), "theirs\n"); }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(log());
        fs::remove(victim);
        if (!c.plant()) {
            continue;  // a file of another user needs root
        }
        writeLog("an entry");
        writeLog("another entry");
        c.check();
    }
    fs::remove_all(log());
}

// A FIFO with a reader opens at once; the reader still gets nothing.
TEST_F(LogFile, AFifoWithAReaderGetsNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << kNoPosixFiles;
#else
    ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0);
    const int reader = ::open(log().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    writeLog("an entry");
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
#endif
}

// Past the process's file-size limit the kernel would end the process with
// SIGXFSZ: the entry that does not fit is lost, and the process goes on.
TEST_F(LogFile, EntriesPastTheFileSizeLimitAreLost) {
#if defined(_WIN32)
    GTEST_SKIP() << kNoPosixFiles;
#else
    writeLog("before the limit");
    const std::uintmax_t size = fs::file_size(log());
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(size + 200);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    writeLog(std::string(1000, 'x'));
    writeLog("fits");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"before the limit", "fits"}));
#endif
}

TEST_F(LogFile, AnEntryIsCutToItsHeadAndSize) {
    // The cut falls inside a two-byte character: the head ends before it.
    std::string message(kMaxLogEntryBytes - 1, 'a');
    message.append("ё");
    message.append(std::size_t{4} << 20, 'b');
    writeLog(message);
    writeLogParts({"head ", message});
    const std::vector<std::string> entries = logMessages();
    ASSERT_EQ(entries.size(), 2u);
    const std::string expectedTail =
        " ... [cut: " + std::to_string(message.size()) + " bytes in all]";
    EXPECT_EQ(entries[0], std::string(kMaxLogEntryBytes - 1, 'a') + expectedTail);
    EXPECT_EQ(entries[1], "head " + std::string(kMaxLogEntryBytes - 5, 'a') + " ... [cut: " +
                              std::to_string(message.size() + 5) + " bytes in all]");
    writeLog(std::string(kMaxLogEntryBytes, 'c'));
    EXPECT_EQ(logMessages().back(), std::string(kMaxLogEntryBytes, 'c'));
}

// The file stays open from one entry to the next; what another process does to
// it meanwhile (rotates it, removes it) sends the next entry to the name.
TEST_F(LogFile, EntriesFollowTheName) {
    writeLog("first");
    fs::rename(log(), numbered(1));  // rotated by another process
    writeLog("second");
    fs::remove(log());
    writeLog("third");
    EXPECT_EQ(readFile(numbered(1)).find("second"), std::string::npos);
    EXPECT_NE(readFile(numbered(1)).find("first"), std::string::npos);
    EXPECT_EQ(logMessages(), (std::vector<std::string>{"third"}));
}

// Two threads write past the rotation size at once: every entry lands whole,
// once, in the log or its numbered files, none of which grows past the
// rotation size; past kLogFilesKept the oldest goes.
TEST_F(LogFile, RotatesBySizeKeepingAFewNumberedFiles) {
    constexpr std::size_t kEntryBytes = 60000;
    const std::size_t perThread = (kLogRotateBytes / kEntryBytes) * 5 / 4;  // 2.5 files in all
    const auto writer = [&](char letter) {
        for (std::size_t i = 0; i < perThread; ++i) {
            std::string entry = std::to_string(i) + ":";
            entry.resize(kEntryBytes, letter);
            writeLog(entry);
        }
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();

    ASSERT_TRUE(fs::exists(numbered(2)));
    EXPECT_FALSE(fs::exists(numbered(3)));
    std::set<std::string> seen;
    for (const fs::path& file : {numbered(2), numbered(1), log()}) {
        EXPECT_LE(fs::file_size(file), kLogRotateBytes);
#if !defined(_WIN32)
        EXPECT_EQ(permissions(file), 0600u);
#endif
        for (const std::string& line : linesOf(readFile(file))) {
            const std::string message = line.substr(line.find("--") + 2);
            ASSERT_EQ(message.size(), kEntryBytes);
            ASSERT_EQ(message.find_first_not_of(message.back(), message.find(':') + 1),
                      std::string::npos);
            EXPECT_TRUE(seen.insert(message).second);
        }
    }
    EXPECT_EQ(seen.size(), 2 * perThread);

    // Two rotations more: the log and three numbered files, the oldest gone.
    for (std::size_t i = 0; i < 2 * kLogRotateBytes / kEntryBytes; ++i) {
        writeLog(std::string(kEntryBytes, 'c'));
    }
    EXPECT_TRUE(fs::exists(numbered(kLogFilesKept)));
    EXPECT_FALSE(fs::exists(numbered(kLogFilesKept + 1)));
    for (const fs::path& file : {numbered(3), numbered(2), numbered(1), log()}) {
        const std::string text = readFile(file);
        EXPECT_EQ(text.find("--0:aaaa"), std::string::npos) << "the oldest entry is kept";
    }
}

// Two processes write one log past the rotation size at the same time, again
// and again: each time the log fills it is rotated once, by one of them, so
// every numbered file is a full one and, with fewer files written than are
// kept, no entry is lost. (A process that rotated on a size it had read before
// the other's rotation dropped a full history file and kept a small one.)
TEST_F(LogFile, TwoProcessesRotateTheLogOnceEachTimeItFills) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows: a log another process holds open is not renamed; the rotation "
                    "waits for the next entry";
#else
    constexpr std::size_t kRotateBytes = 32 << 10;
    constexpr std::size_t kMessageBytes = 470;  // with its stamp, about 500 bytes an entry
    // Three and a half files in all: the log and the three numbered ones.
    constexpr std::size_t kPerProcess = kRotateBytes * 7 / 4 / (kMessageBytes + 31);
    constexpr int kRounds = 30;
    setLogRotateBytesForTests(kRotateBytes);
    const auto writer = [&](int round, char letter) {
        for (std::size_t i = 0; i < kPerProcess; ++i) {
            std::string message =
                std::to_string(round) + ":" + letter + ":" + std::to_string(i) + ":";
            message.resize(kMessageBytes, letter);
            writeLog(message);
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const fs::path& file : {log(), numbered(1), numbered(2), numbered(3), numbered(4)}) {
            fs::remove(file);
        }
        // Both start when the pipe closes.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (const char letter : {'a', 'b'}) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char byte = 0;
                (void)::read(start[0], &byte, 1);
                writer(round, letter);
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        EXPECT_FALSE(fs::exists(numbered(kLogFilesKept + 1)));
        std::set<std::string> seen;
        for (const fs::path& file : {numbered(3), numbered(2), numbered(1), log()}) {
            ASSERT_TRUE(fs::exists(file)) << file;
            if (file != log()) {
                EXPECT_GT(fs::file_size(file), kRotateBytes - 2 * (kMessageBytes + 31))
                    << file << " is a small file kept as history";
            }
            for (const std::string& line : linesOf(readFile(file))) {
                EXPECT_TRUE(seen.insert(line.substr(line.find("--") + 2)).second);
            }
        }
        EXPECT_EQ(seen.size(), 2 * kPerProcess) << "entries lost with a history file";
        if (HasFailure()) {
            break;
        }
    }
    setLogRotateBytesForTests(kLogRotateBytes);
#endif
}

}  // namespace
