// Diagnostic log: "veltoAddInNativeLog.txt" in the system's temporary folder.
// The writers test nothing; each call site decides whether its line depends on
// the debugOutput setting.
//
// Every entry reaches the file whole. Outside a log session it is there before
// its writer returns. Inside one (a host call) the entries are collected and
// written together: before every exchange with the register (flushLog), when
// the session ends, and whenever 64 KiB have gathered; so a process that dies
// while it waits for the register, or after the call, leaves every entry of the
// call written, and one that dies in between loses at most the entries made
// since the last of those points. An append is one write: on Linux one
// write(2) to a descriptor opened with O_APPEND, which the kernel carries out
// as one step against the appends of other processes (on a local file system);
// on Windows one fwrite followed by fflush. Entries of other processes that
// write the same file land whole between ours; the threads of this process
// take turns.
//
// What the file holds is bounded (records/bounds.h): an entry is masked
// (maskForLog) and cut to kMaxLogEntryBytes, the file is rotated past
// kLogRotateBytes into kLogFilesKept numbered files, and an entry that would
// take it past the process's file-size limit is lost rather than raising
// SIGXFSZ. On Linux only a regular file of the process's user is written, and
// a new one is readable by that user only; anything else in its place (a
// symlink, a FIFO, another user's file) costs the entries, silently.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_values.h"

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

// Only when debugOutput is on. Given in parts, the message is put together
// only then: a line that is not written costs no text.
void writeDebugLog(std::string_view message);
template <class... Parts>
void writeDebugLog(std::string_view first, const Parts&... rest);

// The dispatcher holds one for each host call: the entries of a thread inside
// one are written together (see above) instead of one append each. The file is
// opened with the first entry and stays open, so that a call's writes cost no
// open and close; each write still checks that the file's name leads to it,
// and opens (and checks) the file at that name again when another process has
// rotated it or someone has put something else there. On Windows, where an
// open file cannot be renamed by the other processes that rotate it, the file
// is closed when the last session ends, and without a session each entry
// opens, appends to and closes it.
class LogSession {
  public:
    LogSession() noexcept;
    ~LogSession();
    LogSession(const LogSession&) = delete;
    LogSession& operator=(const LogSession&) = delete;
};

// Writes the entries that log sessions have collected so far. Called before
// every exchange with the register: what happened up to the request is in the
// file while the register is waited for.
void flushLog() noexcept;

// While one lives on this thread, the entries written are also kept, so that
// an operation whose log shows one stretch of its work twice over does the work
// once and writes its entries again (writeAgain). One made inside another
// keeps the entries for itself; when it writes them again, the outer one keeps
// them.
//
// A holding one keeps the entries instead of writing them: work done ahead of
// the place where the log shows it, or work that may be undone, writes its
// entries when and if they belong in the log. Inside a holding one, whatever
// would reach the file is held by it.
class LogReplay {
  public:
    enum class Mode { WriteAndKeep, Hold };
    explicit LogReplay(Mode mode = Mode::WriteAndKeep) noexcept;
    ~LogReplay();
    LogReplay(const LogReplay&) = delete;
    LogReplay& operator=(const LogReplay&) = delete;

    // Ends the keeping and writes the kept entries again, in their order, each
    // as a new entry with the time of now. May be called again.
    void writeAgain();

    // Ends the keeping without writing anything; writeAgain may follow later.
    void stopKeeping() noexcept;

    // For the writers: keeps one entry (wide: as writeLogWide wrote it).
    void keep(bool wide, std::string_view message);
    bool holds() const { return mode_ == Mode::Hold; }
    LogReplay* outer() const { return outer_; }

  private:
    // The messages one after the other, and where each ends: its end times two,
    // plus one for a wide entry. A receipt of many positions keeps thousands.
    std::string kept_;
    std::vector<std::size_t> ends_;
    LogReplay* outer_;
    Mode mode_;
    bool keeping_ = true;
};

// ---- Implementation of the template above.
bool debugLogWanted();
void writeLogParts(std::initializer_list<std::string_view> parts);

template <class... Parts>
void writeDebugLog(std::string_view first, const Parts&... rest) {
    if (debugLogWanted()) {
        writeLogParts({first, std::string_view(rest)...});
    }
}
