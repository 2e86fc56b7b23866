// What the add-in asks of the C runtime wherever it runs: failed file calls
// that say why, and destructors of thread_local objects at a thread's end. The
// shipped Linux builds link against an old glibc (src/runtime fills its gaps).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

#if defined(VELTO_GLIBC_FLOOR)
#include "runtime/old_glibc.h"
#endif

#include "support/portable.h"

namespace {

namespace fs = std::filesystem;

class CRuntime : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = velto::test::makeTempFolder(fs::temp_directory_path(), "velto-runtime-");
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

#if !defined(_WIN32)
// Each call fails, and errno (the C library's, which everything else reads)
// says why, whatever it held before.
TEST_F(CRuntime, AFailedStatSetsErrno) {
    const std::string missing = (folder_ / "missing").string();
    struct Case {
        const char* call;
        int (*run)(const std::string&);
        int error;
    };
    const Case cases[] = {
        {"stat",
         [](const std::string& p) {
             struct stat s;
             return ::stat(p.c_str(), &s);
         },
         ENOENT},
        {"lstat",
         [](const std::string& p) {
             struct stat s;
             return ::lstat(p.c_str(), &s);
         },
         ENOENT},
        {"fstatat",
         [](const std::string& p) {
             struct stat s;
             return ::fstatat(AT_FDCWD, p.c_str(), &s, 0);
         },
         ENOENT},
        {"fstat",
         [](const std::string&) {
             struct stat s;
             return ::fstat(-1, &s);
         },
         EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        errno = EINTR;
        EXPECT_EQ(c.run(missing), -1);
        EXPECT_EQ(errno, c.error);
    }
}
#endif

// std::filesystem reads errno after a failed stat: a stale one reported a
// missing file as found, with the size of whatever the buffer held.
TEST_F(CRuntime, FileSystemCallsOnAMissingFileFail) {
    const fs::path missing = folder_ / "missing";
    std::error_code error;
    errno = 0;
    EXPECT_EQ(fs::file_size(missing, error), static_cast<std::uintmax_t>(-1));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(missing, error));
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(fs::status(missing, error).type(), fs::file_type::not_found);
}

// The clock's time_t, as the C library's and our date conversions use it,
// reaches past 2038 on every target (the 32-bit ones use a 64-bit time_t).
TEST(Clock, TimeTReachesPast2038) {
    const std::time_t in2100 = 4102444800;  // 2100-01-01 00:00:00 UTC
    const auto point = std::chrono::system_clock::from_time_t(in2100);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(point.time_since_epoch()).count(),
              4102444800LL);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(point), in2100);
}

std::vector<int>* ended = nullptr;

struct RecordsItsEnd {
    int id;
    ~RecordsItsEnd() { ended->push_back(id); }
};

// The C++ runtime registers the destructor of each thread_local object with the
// C library (__cxa_thread_atexit_impl) as the object is made.
TEST(ThreadExit, DestructorsOfThreadLocalObjectsRunWhenTheThreadEnds) {
#if defined(_WIN32)
    // Seen under Wine with MinGW-w64's GCC 12: the destructor of the object
    // made first read its object after the thread's storage had been freed.
    // The add-in keeps only thread_local objects without destructors.
    GTEST_SKIP() << "MinGW-w64 runs thread_local destructors after freeing their storage";
#endif
    std::vector<int> record;
    ended = &record;
    std::thread([] {
        thread_local RecordsItsEnd first{1};
        thread_local RecordsItsEnd second{2};
        (void)first;
        (void)second;
    }).join();
    ended = nullptr;
    EXPECT_EQ(record, (std::vector<int>{2, 1}));
}

// A glibc before 2.18 has no __cxa_thread_atexit_impl: the shipped builds then
// run the destructors from a list of their own.
TEST(ThreadExit, TheOwnListRunsDestructorsLastFirstWithThoseTheyRegister) {
#if !defined(VELTO_GLIBC_FLOOR)
    GTEST_SKIP() << "only the builds for an old glibc (Zig's) carry the list";
#else
    std::vector<int> record;
    ended = &record;
    static int ids[] = {1, 2, 3};
    const auto note = [](void* id) { ended->push_back(*static_cast<int*>(id)); };
    std::thread([&] {
        EXPECT_EQ(velto_thread_atexit_fallback(note, &ids[0], nullptr), 0);
        // The second, when it runs, registers the third, which runs next.
        EXPECT_EQ(velto_thread_atexit_fallback(
                      [](void* id) {
                          ended->push_back(*static_cast<int*>(id));
                          velto_thread_atexit_fallback(
                              [](void* more) { ended->push_back(*static_cast<int*>(more)); },
                              &ids[2], nullptr);
                      },
                      &ids[1], nullptr),
                  0);
    }).join();
    ended = nullptr;
    EXPECT_EQ(record, (std::vector<int>{2, 3, 1}));
#endif
}

}  // namespace
