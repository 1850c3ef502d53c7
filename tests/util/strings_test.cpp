// SPDX-License-Identifier: Apache-2.0
// Separated fields, padding and character replacement.
#include <gtest/gtest.h>

#include "util/tsstrings.h"

namespace travix {
namespace {

const TSStrings s;

TEST(TSStrings, GetFieldSplitsWithoutTrimming) {
  const struct {
    const char* text;
    char sep;
    // Fields count from 1. Zero, a negative number or one past the last field gives an empty
    // string, so a missing field looks like an empty one: "a;;b" #2 and "a;b;c" #4 both give "".
    int n;
    const char* expected;
  } cases[] = {
      {"001-000 = 3", '=', 1, "001-000 "}, {"001-000 = 3", '=', 2, " 3"}, {"001-000 = 3", '=', 3, ""},
      {"001-000=a=b", '=', 2, "a"},         {"a;;b", ';', 2, ""},           {"a;;b", ';', 3, "b"},
      {"", '=', 1, ""},                     {"abc", '=', 1, "abc"},         {"abc", '=', 0, ""},
      {"abc", '=', -1, ""},                 {"a=", '=', 2, ""},             {"=v", '=', 1, ""},
      {"a;b;c", ';', 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.GetField(c.text, c.sep, c.n), c.expected) << c.text << " #" << c.n;
}

TEST(TSStrings, PaddingPositionsAndCounts) {
  EXPECT_EQ(s.PadLeft("7", 3, '0'), "007");
  // Text longer than the width loses its tail: five characters at width 3 leave the first three.
  EXPECT_EQ(s.PadLeft("12345", 3, '0'), "123");
  EXPECT_EQ(s.PadLeft("123", 3, '0'), "123");
  EXPECT_EQ(s.PadLeft("", 2, ' '), "  ");
  // Positions count from 1, so the separators at offsets 1 and 3 give 2 and 4, which leaves 0 free
  // to mean no such occurrence.
  EXPECT_EQ(s.CharPosition(';', "a;b;c", 1), 2);
  EXPECT_EQ(s.CharPosition(';', "a;b;c", 2), 4);
  EXPECT_EQ(s.CharPosition(';', "a;b;c", 3), 0);
  EXPECT_EQ(s.CharPosition(';', "a;b;c", 0), 0);
  EXPECT_EQ(s.CountChar("a;b;c", ';'), 2);
  EXPECT_EQ(s.CountChar("", ';'), 0);
  EXPECT_EQ(s.Replicate("ab", 3), "ababab");
  EXPECT_EQ(s.Replicate("ab", 0), "");
  EXPECT_EQ(s.Replicate("ab", -2), "");
}

TEST(TSStrings, ReplaceCharsWorksSetCharacterBySetCharacter) {
  // The dot becomes a comma first; the comma step then replaces each comma with itself.
  EXPECT_EQ(s.ReplaceChars("1.234,5", ".,", ","), "1,234,5");
  EXPECT_EQ(s.ReplaceChars("Banana", "a", ""), "Bnn");
  EXPECT_EQ(s.ReplaceChars("Banana", "A", ""), "Bnn");
  // A replacement holding a later set character is replaced again by that later step.
  EXPECT_EQ(s.ReplaceChars("a-b", "-b", "b"), "abb" /* a-b -> abb -> abb */);
  // Either set order gives the same text, since replacing x with x changes nothing.
  EXPECT_EQ(s.ReplaceChars("x.y", ".x", "x"), "xxy");
  EXPECT_EQ(s.ReplaceChars("x.y", "x.", "x"), "xxy");
  EXPECT_EQ(s.ReplaceChars("\xC7\xE7", "\xE7", "c"), "cc");  // accented letters ignore case too
}

}  // namespace
}  // namespace travix
