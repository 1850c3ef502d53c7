// SPDX-License-Identifier: Apache-2.0
// Finding stop bytes sixteen at a time gives what a byte-by-byte look gives, wherever the stop is.
#include <gtest/gtest.h>

#include <string>

#include "util/scan.h"

namespace travix::testing {
namespace {

std::size_t OneByOne(const ByteStops& stops, std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (stops.Stops(text[i])) return i;
  }
  return text.size();
}

TEST(ByteStops, FindsTheFirstStopAsAByteByByteLookDoes) {
  struct Case {
    const char* what;
    ByteStops stops;
    char stop;     // put into a text of plain bytes
    char passed;   // a byte that must not stop
  } cases[] = {
      {"a listed byte", ByteStops('&', '<', '>', '&', false), '<', '\x80'},
      {"a high byte", ByteStops('\r', '\n', '\n', '\n', true), '\xE9', '\t'},
      {"a control", ByteStops('&', '<', '>', '&', false, true), '\x01', '"'},
      {"a high byte among controls", ByteStops('&', '<', '>', '&', false, true), '\xFF', '~'},
      {"a tab among controls", ByteStops('&', '<', '>', '&', false, true), '\t', ' '},
  };
  for (const Case& c : cases) {
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 40u}) {
      std::string text(length, 'x');
      for (std::size_t i = 0; i < length; i += 3) text[i] = c.passed;
      EXPECT_EQ(c.stops.Find(text, 0), length) << c.what << ", none in " << length;
      for (std::size_t at = 0; at < length; ++at) {
        std::string with = text;
        with[at] = c.stop;
        for (std::size_t from : {std::size_t{0}, at / 2, at}) {
          EXPECT_EQ(c.stops.Find(with, from), at) << c.what << " at " << at << " from " << from;
          EXPECT_EQ(c.stops.Find(with, from), OneByOne(c.stops, with, from));
        }
        EXPECT_EQ(c.stops.Find(with, at + 1), length) << c.what << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace travix::testing
