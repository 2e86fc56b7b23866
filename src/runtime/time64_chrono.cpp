// system_clock::from_time_t and to_time_t with the 64-bit time_t of the Zig
// i386 build, whose libc++ has them only for the 32-bit one: its forced
// header (cmake/toolchains/zig/time64.h) gives both names to these.
#include <chrono>
#include <ctime>

#if defined(_LIBCPP_VERSION) && defined(__i386__)

static_assert(sizeof(std::time_t) == 8, "the i386 build uses the 64-bit time_t");

_LIBCPP_BEGIN_NAMESPACE_STD
namespace chrono {

system_clock::time_point system_clock::from_time_t(time_t t) noexcept {
    return time_point(seconds(t));
}

time_t system_clock::to_time_t(const time_point& t) noexcept {
    return static_cast<time_t>(duration_cast<seconds>(t.time_since_epoch()).count());
}

}  // namespace chrono
_LIBCPP_END_NAMESPACE_STD

#endif
