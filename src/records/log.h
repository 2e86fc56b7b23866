// Diagnostic log: "veltoAddInNativeLog.txt" in the system's temporary folder.
// The writers test nothing; each call site decides whether its line depends on
// the debugOutput setting.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_values.h"

inline constexpr const char* kDriverVersion = "1.0.0.32";
inline constexpr const char* kLogFileName = "veltoAddInNativeLog.txt";

// Full path of the log file; empty when the temporary folder is unusable.
std::string logFilePath();

// "MM/DD/YY HH:MM:SS v.1.0.0.32--<message>\n"
void writeLog(std::string_view message);
// "Www Mmm DD HH:MM:SS YYYY\n v.1.0.0.32--<message>\n"
void writeLogWide(WideStringView message);

// Only when debugOutput is on.
void writeDebugLog(std::string_view message);
