// The process locale, which the host sets (SetLocale) on a thread of its own
// whenever it likes, while other sessions' calls run on theirs.
//
// The driver's own code reads and writes numbers without it (std::to_chars,
// std::from_chars, hand-made date conversions). The JSON library does not: it
// calls localeconv(), which fills one buffer for the whole process, whenever
// it parses or writes a document, and parses a number by the decimal point it
// finds there. So every use of that library holds the locale for reading, and
// the switch takes it for writing: a locale never changes halfway through a
// document, and localeconv() never runs beside setlocale().
#pragma once

#include <shared_mutex>

namespace velto {

// Held while a JSON document is parsed or written.
std::shared_lock<std::shared_mutex> readingProcessLocale();

// setlocale(LC_ALL, name), while nothing reads the locale. A name the C
// library does not know leaves the locale as it was.
void switchProcessLocale(const char* name);

}  // namespace velto
