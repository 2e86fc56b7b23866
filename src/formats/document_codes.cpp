// Base64 and request identifiers.
#include <chrono>
#include <mutex>
#include <random>
#include <unordered_set>

#include "formats/document.h"

namespace velto {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 for a character outside the alphabet.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

constexpr std::uint32_t kIdNumberLimit = 1000000;

class ExternalIds {
  public:
    std::string next() {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        // A clock set back must not bring a second (and its numbers) back, and a
        // second whose numbers are all used up gives way to the next one.
        if (now < second_) {
            now = second_;
        }
        if (now == second_ && used_.size() >= kIdNumberLimit) {
            now = second_ + 1;
        }
        if (now != second_) {
            second_ = now;
            used_.clear();
        }
        std::uniform_int_distribution<std::uint32_t> pick(0, kIdNumberLimit - 1);
        std::uint32_t number = pick(generator_);
        while (!used_.insert(number).second) {
            number = pick(generator_);
        }
        return std::to_string(second_) + std::to_string(number);
    }

  private:
    static std::mt19937_64 seeded() {
        try {
            std::random_device device;
            std::seed_seq seed{device(), device(), device(), device()};
            return std::mt19937_64(seed);
        } catch (const std::exception&) {
            // No entropy source: the clock still differs between processes.
            const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
            return std::mt19937_64(static_cast<std::uint64_t>(ticks));
        }
    }

    std::mutex mutex_;
    std::mt19937_64 generator_ = seeded();
    std::int64_t second_ = 0;
    std::unordered_set<std::uint32_t> used_;
};

}  // namespace

std::string base64Encode(const unsigned char* bytes, std::size_t count) {
    std::string out;
    if (bytes == nullptr || count == 0) {
        return out;
    }
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += kBase64Alphabet[(group >> 6) & 63];
        out += kBase64Alphabet[group & 63];
    }
    const std::size_t rest = count - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) {
            group |= std::uint32_t{bytes[i + 1]} << 8;
        }
        out += kBase64Alphabet[(group >> 18) & 63];
        out += kBase64Alphabet[(group >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int filled = 0;
    // Reading ends at the padding or at the first character outside the
    // alphabet (a blank or a line break included); the rest is ignored.
    for (const char c : text) {
        const int value = base64Value(c);
        if (value < 0) {
            break;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++filled == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            filled = 0;
        }
    }
    // Two characters carry one byte, three carry two; one alone carries none.
    if (filled == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    } else if (filled == 3) {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    }
    return out;
}

std::string makeExternalId() {
    // An identifier names one request: reused, it could make the register take a
    // new request for a repeat of the one before, so two made within the same
    // second must differ too.
    static ExternalIds ids;
    return ids.next();
}

}  // namespace velto
