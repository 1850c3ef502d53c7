// SPDX-License-Identifier: Apache-2.0
// INI text rules: lookup and in-place update.
#include <gtest/gtest.h>

#include "platform/ini_text.h"

namespace travix::platform {
namespace {

// An expected std::nullopt means the key isn't there; an empty text means it is there with nothing
// after the equals sign.
struct LookupCase {
  const char* content;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(IniLookup, FollowsPrivateProfileRules) {
  const std::string long_value(3000, 'x');
  const std::string long_ini = "[A]\r\nK=" + long_value + "\r\n";
  const LookupCase cases[] = {
      {"[Geral]\r\nCaption=Comunicador\r\n", "Geral", "Caption", "Comunicador"},
      {"[Geral]\r\nCaption=x\r\n", "geral", "CAPTION", "x"},            // case-insensitive
      {"[ Geral ]\nCaption =  abc  \n", "Geral", "Caption", "abc"},      // blanks dropped
      {"[G]\rK=\"quoted\"\r", "G", "K", "quoted"},                        // lone CR ends lines
      {"[G]\nK='single'\n", "G", "K", "single"},
      {"[G]\nK=\"only one\n", "G", "K", "\"only one"},                   // unmatched quote kept
      {"[G]\nK=\"a\"b\"\n", "G", "K", "a\"b"},                           // one pair only
      {"[G]\nK=a=b\n", "G", "K", "a=b"},
      {"[G]\nK=\n", "G", "K", ""},
      {"[G]\n;K=commented\n", "G", "K", std::nullopt},
      {"[G]\nK=first\nK=second\n", "G", "K", "first"},
      {"[G]\nK=one\n[G]\nK=two\n", "G", "K", "one"},
      {"[H]\nK=other\n[G]\nJ=1\n", "G", "K", std::nullopt},
      {"", "G", "K", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniLookup(c.content, c.section, c.key), c.expected) << c.content;
  }
  // A longer value is cut to its first kIniMaxValue characters, not refused. The 3000 characters
  // have to stay above that limit for the cut to show.
  EXPECT_EQ(IniLookup(long_ini, "A", "K"), long_value.substr(0, kIniMaxValue));
}

struct UpdateCase {
  const char* content;
  const char* section;
  const char* key;
  const char* value;
  const char* expected;
};

// An update also rewrites the lines it keeps: line ends become CR LF, and an unfinished last line
// gets one. A replaced key keeps its spelling in the file (asked for "a", the line becomes A=9)
// but loses the blanks around it. A new key goes after the section's last line that isn't blank,
// so New=v stands before the empty line ahead of [Other]. A missing section is added at the end.
TEST(IniUpdate, ReplacesInPlaceAndKeepsOtherLines) {
  const UpdateCase cases[] = {
      {"", "Geral", "Caption", "X", "[Geral]\r\nCaption=X\r\n"},
      {"[Geral]\r\nA=1\r\nB=2\r\n", "geral", "a", "9", "[Geral]\r\nA=9\r\nB=2\r\n"},
      {"[Geral]\nA=1\n\n[Other]\nZ=0\n", "Geral", "New", "v",
       "[Geral]\r\nA=1\r\nNew=v\r\n\r\n[Other]\r\nZ=0\r\n"},
      {"; settings\n[G]\n; keep me\nA=1", "Net", "K", "",
       "; settings\r\n[G]\r\n; keep me\r\nA=1\r\n[Net]\r\nK=\r\n"},
      {"[G]\n  A = old value \n", "G", "A", "new", "[G]\r\nA=new\r\n"},
      {"[G]\n", "G", "K", "v", "[G]\r\nK=v\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IniUpdate(c.content, c.section, c.key, c.value), c.expected) << c.content;
  }
}

TEST(IniUpdate, WhatIsWrittenReadsBack) {
  std::string ini;
  ini = IniUpdate(ini, "Geral", "Caption", "Comunicador VARDELO");
  ini = IniUpdate(ini, "Farmacia Popular", "Versao", "002");
  // Written last, yet it ends up second: the key joins the existing [Geral] section, ahead of
  // [Farmacia Popular], instead of going to the end of the text.
  ini = IniUpdate(ini, "Geral", "Trace Log", "S");
  EXPECT_EQ(IniLookup(ini, "geral", "caption"), "Comunicador VARDELO");
  EXPECT_EQ(IniLookup(ini, "Farmacia Popular", "Versao"), "002");
  EXPECT_EQ(ini, "[Geral]\r\nCaption=Comunicador VARDELO\r\nTrace Log=S\r\n"
                 "[Farmacia Popular]\r\nVersao=002\r\n");
}

}  // namespace
}  // namespace travix::platform
