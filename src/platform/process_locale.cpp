/*
 * Guards the process locale with one reader-writer lock.
 */
#include "platform/process_locale.h"

#include <clocale>
#include <mutex>

namespace velto {

namespace {

std::shared_mutex& localeGuard() {
    static std::shared_mutex guard;
    return guard;
}

}  // namespace

// The caller must keep the returned lock in a named variable; a discarded one unlocks at once.
std::shared_lock<std::shared_mutex> readingProcessLocale() {
    return std::shared_lock<std::shared_mutex>(localeGuard());
}

void switchProcessLocale(const char* name) {
    const std::unique_lock<std::shared_mutex> writing(localeGuard());
    std::setlocale(LC_ALL, name);
}

}  // namespace velto
