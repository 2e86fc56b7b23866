// The fuzzing harness: drives the driver the way the platform does (the method
// table's numbers, host values, a memory manager of the host's) while the
// register is replaced by answers the harness hands back. The same code runs
// under libFuzzer (the fuzz preset) and in the ordinary builds, where a small
// main replays the kept inputs (replay_main.cpp).
//
// Every input starts from the library's state at load (settings, last error,
// marking results), so an input does the same thing whatever ran before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_api.h"
#include "records/session.h"

namespace fuzz {

using namespace velto;

// A broken promise of the driver is a finding like a crash: the message and
// the detail go to stderr and the process aborts.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});
inline void check(bool ok, std::string_view what, std::string_view detail = {}) {
    if (!ok) {
        fail(what, detail);
    }
}

// Once per process: the log goes to a scratch folder in which the log file is
// a symlink to /dev/null (every entry is still formatted, then refused: none is kept), the
// time zone is pinned, and the register is replaced by the harness.
void setUpProcess();

// The library-wide records back to their state at load, no answers queued.
// Called before an input and again after it: what the input left is freed
// within its own run, so libFuzzer's leak check sees as many frees as
// allocations unless the driver really loses memory.
void resetDriver();

// The session every call of the harness is made on (an object of the host's
// would own one), its dialect switch, and its marking-code state.
Session& session();
void setUse105(bool on);
MarkingState& marking();

// The selector of an input: its first byte, "A" to "Z" for the first 26
// entries of a target's table and "a" to "z" for the next ones (so the kept
// inputs start with a readable letter); any other byte is its own number.
// Taken modulo the table's size. The rest of the input is the payload.
std::size_t selectorOf(const std::uint8_t* data, std::size_t size, std::size_t tableSize);

// ---- The host's side of a call.

// Host text from the fuzzer's bytes. Well-formed UTF-8 becomes its UTF-16
// units; a three-byte sequence that encodes a surrogate becomes that lone unit;
// any other byte becomes the lone low surrogate 0xDC00 + byte. So the kept
// inputs are readable documents, and the fuzzer still reaches texts that are
// no UTF-16 at all.
std::u16string hostUnits(std::string_view bytes);

class HostArg {
  public:
    static HostArg text(std::string_view bytes);  // through hostUnits
    static HostArg boolean(bool value);
    static HostArg integer(std::int32_t value);
    static HostArg real(double value);
    static HostArg out();
    // A variant as a host may leave it: the type code, and `members` as the
    // first bytes of its members (the pointer and the length of a text, garbage
    // where the type names no such member; the rest zero). A text type points
    // at `content` (UTF-16 units, low byte first, for VTYPE_PWSTR; bytes for
    // VTYPE_PSTR) in a block of exactly its size, with no terminator after it,
    // and its length member never above that size: a reader that goes past
    // the length runs out of the block.
    static HostArg raw(std::uint16_t type, std::string_view members, std::string_view content);

    tVariant variant() const;

  private:
    std::uint16_t type_ = VTYPE_EMPTY;
    std::basic_string<WCHAR_T> text_;  // the units of hostUnits, as the platform's type
    bool boolean_ = false;
    std::int32_t integer_ = 0;
    double real_ = 0;
    bool raw_ = false;
    std::string members_;
    std::shared_ptr<std::vector<char>> content_;
};

// CallAsFunc of method `number` through the dispatcher, as the component calls
// it. Checks what the host gets back (every text a block of its memory
// manager, well-formed UTF-16, terminated where its length says), then the
// last-error record the same way through GetLastError, and releases every
// block. Returns the boolean return value.
bool callDriver(long number, std::vector<HostArg> args);
// The return value of the last callDriver.
bool lastCallReturned();

// ---- The register's side.

// Answers for the next requests, in turn; once they run out, each request gets
// the register's ordinary answer for its path (ordinaryAnswer). Every request
// is checked first: its target is encoded, and a body sent to a ".json" path
// is JSON, one sent to a ".xml" path is XML.
void queueAnswers(std::vector<std::string> answers);
// A successful answer of the register for the path of `target` (the query is
// ignored); empty for a path the register does not serve.
std::string ordinaryAnswer(std::string_view target);

// Between the answers of one input, for the methods that ask more than once.
inline constexpr std::string_view kAnswerSeparator = "\n----next answer----\n";
// At most `most` answers: the payload cut at the first most - 1 separators.
std::vector<std::string> splitAnswers(std::string_view payload, std::size_t most);

}  // namespace fuzz

// Defined by each target; the replay main calls them too.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
