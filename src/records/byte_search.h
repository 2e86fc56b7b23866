// The search for the next of a few given bytes in a long text: the log's masks
// and the check of the attribute bound look for bytes that stand a few or many
// bytes apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The first byte at or after `from` that is one of the four, or the text's
// size. Where the processor compares sixteen bytes at once (SSE2, NEON), a
// block that holds none of them is passed over whole, which is most of a text
// where they are rare, and with SSE2 the first of them in a block is read off
// its mask; elsewhere each byte is compared.
template <char A, char B, char C, char D>
std::size_t nextOf(std::string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(A)),
                                        _mm_cmpeq_epi8(block, _mm_set1_epi8(B)));
        const __m128i cd = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(C)),
                                        _mm_cmpeq_epi8(block, _mm_set1_epi8(D)));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ab, cd)));
            mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
#elif defined(__ARM_NEON)
    using Block = char __attribute__((vector_size(16)));
    for (; i + sizeof(Block) <= text.size(); i += sizeof(Block)) {
        Block block;
        std::memcpy(&block, text.data() + i, sizeof block);
        const auto hits = (block == A) | (block == B) | (block == C) | (block == D);
        std::array<std::uint64_t, 2> halves{};
        std::memcpy(halves.data(), &hits, sizeof halves);
        if ((halves[0] | halves[1]) != 0) {
            break;  // one of them is in this block: found below
        }
    }
#endif
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == A || c == B || c == C || c == D) {
            return i;
        }
    }
    return text.size();
}
