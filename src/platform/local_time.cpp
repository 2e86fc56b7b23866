/*
 * Serialises both local-time conversions on one process-wide mutex.
 */
#include "platform/local_time.h"

#include <mutex>

namespace velto {

namespace {

// The mutex is a function-local static, built on first use, so a conversion during another file's
// static initialisation still finds it ready.
std::mutex& timeZoneLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

bool localTimeOf(std::time_t time, std::tm& local) {
    const std::lock_guard<std::mutex> guard(timeZoneLock());
#if defined(_WIN32)
    return localtime_s(&local, &time) == 0;
#else
    return localtime_r(&time, &local) != nullptr;
#endif
}

std::time_t timeOfLocal(std::tm& local) {
    const std::lock_guard<std::mutex> guard(timeZoneLock());
    return std::mktime(&local);
}

}  // namespace velto
