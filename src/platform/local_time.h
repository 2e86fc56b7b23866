// Local time through the C library, one call at a time.
//
// The C library keeps the time zone in process-wide state that mktime and
// localtime refresh from TZ as they go; the Windows runtime does so without
// any lock, and glibc with a lock of its own that the thread checkers cannot
// see. The host calls from many threads, so every conversion of ours goes
// through these two, under one lock.
#pragma once

#include <ctime>

namespace velto {

// False when the time cannot be shown in local time.
bool localTimeOf(std::time_t time, std::tm& local);
// mktime: the broken-down local time to a point in time (-1 when it has none);
// `local` is normalised as mktime does.
std::time_t timeOfLocal(std::tm& local);

}  // namespace velto
