// The host's arguments as raw variants, through every method of the table: the
// input's first byte picks the method by its number, the rest describes the
// parameters. Beyond not crashing, the driver may read no member that a
// variant's type code does not name (a pointer made of garbage leads nowhere)
// and no text past its length (each text sits in a block of exactly its size).
// The register gives its ordinary answers.
//
// Payload: a byte whose bit 0 picks the 1.05 dialect and whose bits 1 to 3 are
// the number of parameters (0 to 7); then for each parameter a type code byte,
// a byte N and N bytes of its members (at most the members' size), a byte L and
// L bytes of a text's content. What is missing counts as zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "component/method_table.h"
#include "harness.h"
#include "records/settings.h"

using namespace velto;

namespace {

// The last type code the platform defines (VTYPE_CLSID); codes above it are
// taken too, as a host may pass anything.
constexpr unsigned kTypeCodes = 32;

class Payload {
  public:
    explicit Payload(std::string_view bytes) : bytes_(bytes) {}

    unsigned byte() {
        if (bytes_.empty()) {
            return 0;
        }
        const auto value = static_cast<unsigned char>(bytes_.front());
        bytes_.remove_prefix(1);
        return value;
    }

    std::string_view chunk() {
        const std::size_t length = std::min<std::size_t>(byte(), bytes_.size());
        const std::string_view taken = bytes_.substr(0, length);
        bytes_.remove_prefix(length);
        return taken;
    }

  private:
    std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto method = static_cast<long>(fuzz::selectorOf(data, size, kMethodCount));
    Payload payload(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const unsigned head = payload.byte();
    std::vector<fuzz::HostArg> args;
    for (unsigned i = 0; i < ((head >> 1) & 7U); ++i) {
        const auto type = static_cast<std::uint16_t>(payload.byte() % kTypeCodes);
        const std::string_view members = payload.chunk();
        args.push_back(fuzz::HostArg::raw(type, members, payload.chunk()));
    }
    fuzz::resetDriver();
    fuzz::setUse105((head & 1U) != 0);
    fuzz::callDriver(method, std::move(args));
    fuzz::resetDriver();
    return 0;
}
