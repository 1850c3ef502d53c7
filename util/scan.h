// SPDX-License-Identifier: Apache-2.0
// Finding the few bytes that matter in a large text (line breaks, markup, bytes outside ASCII)
// sixteen bytes at a time: traces and envelopes of a thousand items are a megabyte, and nearly all
// of it is copied as it stands.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace travix {

// Up to four bytes to stop at, and optionally every byte from 0x80 up (`high`), or every byte
// below 32 together with every byte from 0x80 up (`controls`).
class ByteStops {
 public:
  constexpr ByteStops(char a, char b, char c, char d, bool high, bool controls = false)
      : a_(a), b_(b), c_(c), d_(d), high_(high || controls), controls_(controls) {}

  // The position of the first stop at or after `from`; text.size() when there is none.
  std::size_t Find(std::string_view text, std::size_t from) const {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(a_), b = _mm_set1_epi8(b_), c = _mm_set1_epi8(c_), d = _mm_set1_epi8(d_);
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 16 <= size; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, c), _mm_cmpeq_epi8(v, d)));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (high_) mask |= static_cast<unsigned>(_mm_movemask_epi8(v));
      // Compared as signed bytes: below 32 are the controls and every byte from 0x80 up.
      if (controls_) mask |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, space)));
      if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    for (; i < size; ++i) {
      if (Stops(data[i])) return i;
    }
    return size;
  }

  bool Stops(char ch) const {
    return ch == a_ || ch == b_ || ch == c_ || ch == d_ || (high_ && static_cast<unsigned char>(ch) >= 0x80) ||
           (controls_ && static_cast<unsigned char>(ch) < 32);
  }

 private:
  char a_, b_, c_, d_;
  bool high_;
  bool controls_;
};

}  // namespace travix
