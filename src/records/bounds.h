// Every bound that the driver holds what comes from outside to: the register's
// answers, the host's documents, the time a call may take, and what the log
// keeps. They live together so that one look shows what a hostile register or
// a broken host document can cost; the README lists them.
//
// Each bound is far above what a real register or host ever sends, and low
// enough that anything within it is read in about a second.
#pragma once

#include <chrono>
#include <cstddef>

namespace velto {

// ---- The exchange with the register.

// A register that is switched on answers a connection at once on the local
// network; 15 s allows for a busy one and still tells the cashier soon that it
// is off or unplugged.
inline constexpr std::chrono::seconds kConnectTimeLimit{15};
// Printing a long receipt or closing a shift with a report may keep the
// register busy for minutes before it answers, so the answer gets 180 s more.
// The limit holds for the whole exchange, whatever pace the bytes come at: a
// register that trickles its answer cannot hold the cashier's session longer.
inline constexpr std::chrono::seconds kExchangeTimeLimit =
    kConnectTimeLimit + std::chrono::seconds{180};
// One host call, however many exchanges it makes (a format 1.05 close makes
// three): the cashier waits for the call, not for each exchange.
inline constexpr std::chrono::seconds kCallTimeLimit = kExchangeTimeLimit;

// How long a receipt whose answer was lost is sent again as it went, should the
// host ask for the same one: long enough for the cashier to look and try
// again, or for the configuration's own retries, and not across a working day.
inline constexpr std::chrono::hours kReceiptDoubtLifetime{3};
// The largest answers (a receipt with its positions, a status with all its
// counters) are a few kilobytes. 4 MiB is far above any of them, and keeps what
// a misbehaving register can make the host hold to a few megabytes. A longer
// answer is a failed request.
inline constexpr std::size_t kMaxAnswerBodyBytes = std::size_t{4} << 20;
// A real answer's status line and headers take a few hundred bytes. curl holds
// one line to 100 KiB and all of them to 300 KiB; 64 KiB for all of them is
// still far above a real answer, and refuses an endless status line or an
// endless list of headers early.
inline constexpr std::size_t kMaxAnswerHeadBytes = std::size_t{64} << 10;

// ---- Documents, from the register and from the host.

// Real answers nest four or five levels deep; 64 is far above them and far
// below what any stack has room for.
inline constexpr std::size_t kMaxJSONDepth = 64;
// The widest object of a real answer (a status with its counters) has 36
// members. The JSON objects of this library keep their members in order and
// find one by walking them, so a parse costs the square of an object's width:
// 256 keeps a 4 MiB answer of the worst shape to a tenth of a second.
inline constexpr std::size_t kMaxJSONMembers = 256;
// tinyxml2 refuses elements nested deeper than this (its own bound, not ours to
// set); named here so that every bound is in one place.
inline constexpr std::size_t kMaxXMLDepth = 100;
// The host's richest element (a FiscalString of a receipt) has about twenty
// attributes. tinyxml2 looks for an attribute of the same name before it adds
// one, so an element costs the square of its attributes.
inline constexpr std::size_t kMaxXMLAttributes = 256;
// A receipt of 10,000 positions is about 3 MiB of the host's XML; larger host
// documents are refused before they are read.
inline constexpr std::size_t kMaxHostDocumentBytes = std::size_t{4} << 20;

// ---- The log.

// One entry at most: a longer message is written by its head and its size, so
// that a huge document cannot fill the disk or the host's memory through the log.
inline constexpr std::size_t kMaxLogEntryBytes = std::size_t{64} << 10;
// The log file is renamed to the first of the numbered ones once an entry would
// take it past this size; kLogFilesKept of them are kept, the oldest dropped.
inline constexpr std::size_t kLogRotateBytes = std::size_t{10} << 20;
inline constexpr int kLogFilesKept = 3;

}  // namespace velto
