/*
 * Checks the base64 conversion in both directions and the ids that makeExternalId produces. Fixed
 * vectors pin the encoded text, separate cases pin where decoding stops, and generated byte
 * strings go through both functions and must come back unchanged. The ids are checked for their
 * form and for repeats, first in one thread and then across four that call the generator at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "formats/document.h"

using namespace velto;

namespace {

std::string encode(std::string_view bytes) {
    return base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(Base64, KnownVectorsBothWays) {
    // The bytes are held as std::string because two of the cases need an explicit length: a plain
    // literal would end at its first zero byte, and four bytes would become none.
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\xFD", 3), "//79"},
        {std::string("\0\0\0\xFB", 4), "AAAA+w=="},
        {"Привет", "0J/RgNC40LLQtdGC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"Zm9v Zm9v", "foo"},
        {"Zm9v\nYmFy", "foo"},
        {"Zg==Zm9v", "f"},
        {"Zm9v-_", "foo"},
        {"!Zm9v", ""},
        {"Zm8", "fo"},  // no padding needed
        {"Zg", "f"},
        {"Zm9vY", "foo"},  // a single leftover character carries nothing
        {"Z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes);
    }
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
    for (std::size_t length = 0; length <= 10; ++length) {
        // The step of 37 wraps at 256, so from 0xF0 the bytes run 240, 21, 58 and so on, mixing
        // high and low values.
        for (const unsigned start : {0u, 0x7Fu, 0xF0u}) {
            std::string bytes;
            for (std::size_t i = 0; i < length; ++i) {
                bytes.push_back(static_cast<char>((start + i * 37) & 0xFF));
            }
            SCOPED_TRACE(std::to_string(length) + " bytes from " + std::to_string(start));
            const std::string text = encode(bytes);
            // Each started group of three bytes gives four characters, padding included: 4 bytes
            // give (4 + 2) / 3 * 4 = 8, and 0 bytes give 0.
            EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
            EXPECT_EQ(base64Decode(text), bytes);
        }
    }
}

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(ExternalId, SecondsFollowedByANumberBelowAMillionAndNeverRepeated) {
    const std::int64_t before = nowSeconds();
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::string id = makeExternalId();
        ASSERT_TRUE(seen.insert(id).second) << "repeated " << id;
        // Ten digits of seconds and one to six digits of number make 11 to 16 characters. These
        // assertions come before the split because substr and stoll throw on text that is too
        // short or not numeric.
        ASSERT_GE(id.size(), 11u) << id;
        ASSERT_LE(id.size(), 16u) << id;
        ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
        const std::int64_t seconds = std::stoll(id.substr(0, 10));
        const std::string number = id.substr(10);
        EXPECT_GE(seconds, before) << id;
        EXPECT_LE(seconds, nowSeconds()) << id;
        // The number is not padded: a lone 0 is accepted, but 007 is not.
        EXPECT_TRUE(number == "0" || number[0] != '0') << id;
    }
}

TEST(ExternalId, UniqueAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2500;
    // Sized before the threads start, so each thread appends only to its own inner vector and
    // needs no lock.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i) {
                made[t].push_back(makeExternalId());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The set drops duplicates, so it reaches 10000 entries only if no id was made twice, within a
    // thread or between threads.
    std::set<std::string> all;
    for (const auto& ids : made) {
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
