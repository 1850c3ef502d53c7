// SPDX-License-Identifier: Apache-2.0
// Windows-1252, the code page of every text inside travix, and its conversions at the edges
// (SOAP envelopes are UTF-8, a Linux terminal usually too).
#pragma once

#include <string>
#include <string_view>

namespace travix::platform {

// Windows-1252 text to UTF-8. Every byte value has a mapping: the five bytes that Windows-1252
// leaves undefined (81, 8D, 8F, 90, 9D) become the C1 control characters of the same number, as
// Windows itself converts them, so that every text goes there and back unchanged.
std::string Cp1252ToUtf8(std::string_view text);

// The UTF-8 form of one Windows-1252 byte (one to three bytes), as Cp1252ToUtf8 converts it.
std::string_view Cp1252ByteToUtf8(unsigned char byte);
// UTF-8 text to Windows-1252. A character that Windows-1252 cannot hold, and a byte sequence that
// is not valid UTF-8, become "?".
std::string Utf8ToCp1252(std::string_view text);
// The same, appended to `out`.
void AppendUtf8ToCp1252(std::string& out, std::string_view text);

// Letter case of one Windows-1252 byte (accented letters included).
char AnsiUpper(char c);
char AnsiLower(char c);
std::string AnsiUpperCase(std::string_view text);
// Equal without regard to letter case.
bool AnsiSameText(std::string_view a, std::string_view b);

}  // namespace travix::platform
