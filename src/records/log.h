// Diagnostic log: "veltoAddInNativeLog.txt" in the system's temporary folder.
// The writers test nothing; each call site decides whether its line depends on
// the debugOutput setting of its call (writeDebugLog, records/call.h).
//
// Every entry is in the file before its writer returns, so a host process that
// dies leaves every entry written up to then: that is when support needs them.
// An entry is one append: on Linux one write(2) to a descriptor opened with
// O_APPEND and kept open from one entry to the next, which the kernel carries
// out as one step against the appends of other processes (on a local file
// system); on Windows one fwrite followed by fflush, the file opened for the
// entry and closed after it, so that other processes can rotate it. Entries of
// other processes that write the same file land whole between ours; the
// threads of this process take turns.
//
// What the file holds is bounded (records/bounds.h): an entry is masked
// (maskForLog) and cut to kMaxLogEntryBytes, the file is rotated past
// kLogRotateBytes into kLogFilesKept numbered files, and an entry that would
// take it past the process's file-size limit is lost rather than raising
// SIGXFSZ. On Linux only a regular file of the process's user is written, and
// a new one is readable by that user only; anything else in its place (a
// symlink, a FIFO, another user's file) costs the entries, silently. Before
// each write the log's name is checked to still lead to the open file; when
// another process has rotated it, or someone has put something else there, the
// file at that name is opened (and checked) again.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace velto {

inline constexpr const char* kDriverVersion = "1.0.0.32";
inline constexpr const char* kLogFileName = "veltoAddInNativeLog.txt";

// Full path of the log file; empty when the temporary folder is unusable.
std::string logFilePath();

// "MM/DD/YY HH:MM:SS v.1.0.0.32--<message>\n"
void writeLog(std::string_view message);
// "Www Mmm DD HH:MM:SS YYYY\n v.1.0.0.32--<message>\n"
void writeLogWide(WideStringView message);

// The entry writeLog would write for the parts joined, without joining more of
// them than the entry can show: a document of many megabytes among the parts
// costs no copy of itself.
void writeLogJoined(std::initializer_list<std::string_view> parts);

// Tests only: the size past which the log is rotated, kLogRotateBytes until
// set, so that a test can rotate it many times over without writing tens of
// megabytes.
void setLogRotateBytesForTests(std::size_t bytes);

// The parts joined, as one entry.
void writeLogParts(std::initializer_list<std::string_view> parts);

}  // namespace velto
