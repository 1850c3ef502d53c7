// SPDX-License-Identifier: Apache-2.0
// Windows-1252 conversions and letter case.
#include "platform/codepage.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace travix::platform {
namespace {

// Unicode code points of bytes 0x80..0x9F; the rest of Windows-1252 equals Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Only 0x80..0x9F needs the table: byte 0x80 gives 0x20AC, while 0xE9 is its own code point.
char32_t ToCodePoint(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b; }

// Three bytes are enough because the largest code point ToCodePoint yields is 0x2122. 0x20AC, for
// example, becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char FromCodePoint(char32_t cp) {
  // Code points 0x80..0x9F are left to the table search: 0x81 is found there and comes back as
  // byte 0x81, but 0x80 is not and becomes "?".
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) AppendUtf8(out, ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Cp1252ByteToUtf8(unsigned char byte) {
  // The length is stored beside the text because byte 0 converts to one zero byte, which a
  // terminator could not tell from an empty text.
  struct Table {
    std::array<std::array<char, 4>, 256> text{};
    std::array<unsigned char, 256> size{};
    Table() {
      for (int b = 0; b < 256; ++b) {
        std::string utf8;
        AppendUtf8(utf8, ToCodePoint(static_cast<unsigned char>(b)));
        std::memcpy(text[b].data(), utf8.data(), utf8.size());
        size[b] = static_cast<unsigned char>(utf8.size());
      }
    }
  };
  // Built once, on the first call, and kept until the program ends, so the returned views stay
  // valid.
  static const Table table;
  return {table.text[byte].data(), table.size[byte]};
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  // Each sequence yields one byte, so the result never outgrows the input.
  out.reserve(text.size());
  AppendUtf8ToCp1252(out, text);
  return out;
}

// `text` must not view `out` itself, whose buffer may move as it grows.
void AppendUtf8ToCp1252(std::string& out, std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    const unsigned char b = byte(i);
    int extra;
    char32_t cp;
    if (b < 0x80) {
      // A run of ASCII goes across as it is, eight bytes looked at a time.
      std::size_t end = i + 1;
      while (end + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + end, 8);
        // The mask tests the top bit of all eight bytes, so byte order does not matter. The loop
        // below then finds where the run ends.
        if (word & 0x8080808080808080ULL) break;
        end += 8;
      }
      while (end < n && byte(end) < 0x80) ++end;
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07;
    } else {
      out += '?';
      ++i;
      continue;
    }
    std::size_t k = 1;
    // `k` counts the bytes taken, lead byte included, and stops at the first that is no
    // continuation byte. That byte is read afresh: E2 82 41 gives "?" and then "A".
    for (; k <= static_cast<std::size_t>(extra) && i + k < n && (byte(i + k) & 0xC0) == 0x80; ++k) {
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    const bool complete = k == static_cast<std::size_t>(extra) + 1;
    // Two-byte forms need no test here, since lead bytes C0 and C1 were already refused. E0 80 AF
    // decodes to 0x2F, below 0x800, and becomes a single "?".
    const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // The upper limit still matters after lead byte F4: F4 90 80 80 decodes to 0x110000.
    out += (complete && !overlong && !surrogate && cp <= 0x10FFFF) ? FromCodePoint(cp) : '?';
    i += k;
  }
}

char AnsiUpper(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // 0xF7 is the division sign; subtracting 32 would make it the multiplication sign, 0xD7. 0xDF
  // (ß) has no capital in this code page and stays as it is.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A: return static_cast<char>(0x8A);  // š
    case 0x9C: return static_cast<char>(0x8C);  // œ
    case 0x9E: return static_cast<char>(0x8E);  // ž
    case 0xFF: return static_cast<char>(0x9F);  // ÿ
    default: return c;
  }
}

char AnsiLower(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  // The range ends at 0xDE because 0xDF is already a small letter, and 0xD7 is left out as the
  // counterpart of 0xF7 in AnsiUpper.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  switch (b) {
    case 0x8A: return static_cast<char>(0x9A);
    case 0x8C: return static_cast<char>(0x9C);
    case 0x8E: return static_cast<char>(0x9E);
    case 0x9F: return static_cast<char>(0xFF);
    default: return c;
  }
}

std::string AnsiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AnsiUpper(c);
  return out;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // Case changes map one byte to one byte, so texts of different length cannot be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AnsiUpper(a[i]) != AnsiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace travix::platform
