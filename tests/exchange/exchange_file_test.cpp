// SPDX-License-Identifier: Apache-2.0
// Exchange file reading and writing, line syntax, and hostile file contents.
#include <gtest/gtest.h>

#include <random>

#include "exchange/exchange_file.h"
#include "support/temp_root.h"

namespace travix {
namespace {

using Lines = std::vector<std::string>;

TEST(ExchangeFile, LineEnds) {
  const struct {
    std::string content;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},  // a NUL ends the text
      {"", {}},
      {"\r\n", {""}},
      {"\xE7\xE3o=\x80", {"\xE7\xE3o=\x80"}},  // bytes as they are
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitExchangeLines(c.content), c.lines);
    EXPECT_EQ(CountExchangeLines(c.content), c.lines.size());
  }
  EXPECT_EQ(JoinExchangeLines({"000-000=00", "009-000="}), "000-000=00\r\n009-000=\r\n");
  EXPECT_EQ(JoinExchangeLines({}), "");
}

TEST(ExchangeFile, LineSyntax) {
  const struct {
    const char* line;
    bool field;
    const char* key;
    const char* value;
  } cases[] = {
      {"000-000=00", true, "000-000", "00"},
      {"000-000 = 00", true, "000-000 ", " 00"},
      {"030-000=a=b", true, "030-000", "a"},
      {"  ;000-000=05", false, "", ""},
      {"   ", false, "", ""},
      {"", false, "", ""},
      {"novalue", true, "novalue", ""},
      {"=x", true, "", "x"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseExchangeLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.field) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->value, c.value);
  }
}

class ExchangeFiles : public ::testing::Test {
 protected:
  testing::TempRoot root_;
};

TEST_F(ExchangeFiles, SaveAndLoadRoundTrip) {
  const Lines lines = {"000-000=00", "030-000=Solicita\xE7\xE3o", "009-000="};
  root_.Write("c:\\Resp\\keep", "");
  ASSERT_TRUE(SaveExchangeFile("c:\\Resp\\intpos.wrk", lines));
  EXPECT_EQ(root_.Read("c:\\Resp\\intpos.wrk"), "000-000=00\r\n030-000=Solicita\xE7\xE3o\r\n009-000=\r\n");
  Lines read;
  ASSERT_EQ(LoadRequestFile("c:\\Resp\\intpos.wrk", read), platform::ReadResult::kOk);
  EXPECT_EQ(read, lines);
  EXPECT_EQ(LoadRequestFile("c:\\Resp\\missing", read), platform::ReadResult::kNotFound);
  EXPECT_FALSE(SaveExchangeFile("c:\\NoFolder\\x", lines));
}

TEST_F(ExchangeFiles, HostileContentIsReadWithoutHarm) {
  std::mt19937 rng(7);
  std::string binary(1 << 20, '\0');
  for (auto& c : binary) c = static_cast<char>(rng());
  std::string one_mb_line = "000-000=" + std::string(1 << 20, 'x');
  std::string big;  // 50 MB of short lines
  while (big.size() < 50u << 20) big += "902-001=1234567890\r\n";
  for (const std::string* content : {&binary, &one_mb_line, &big}) {
    root_.Write("c:\\Req\\intpos.001", *content);
    Lines lines;
    const auto read = LoadRequestFile("c:\\Req\\intpos.001", lines);
    ASSERT_TRUE(read == platform::ReadResult::kOk || read == platform::ReadResult::kTooLarge);
    std::size_t total = 0;
    for (const auto& l : lines) {
      total += l.size();
      ParseExchangeLine(l);
    }
    EXPECT_LE(total, std::min(content->size(), kMaxRequestBytes));
  }
}

TEST_F(ExchangeFiles, RequestsBeyondTheBoundsAreNamedAsSuch) {
  const std::string line = "902-001=7891234567890\r\n";
  std::string at_limit;
  while (at_limit.size() + line.size() <= kMaxRequestBytes) at_limit += line;
  at_limit.append(kMaxRequestBytes - at_limit.size(), ';');  // exactly the limit
  const struct {
    const char* name;
    std::string content;
    platform::ReadResult read;
    std::size_t lines;
    std::string error;
  } cases[] = {
      {"exactly the size limit", at_limit, platform::ReadResult::kOk, at_limit.size() / line.size() + 1, ""},
      {"one byte more", at_limit + ";", platform::ReadResult::kTooLarge, at_limit.size() / line.size(),
       "Arquivo de Solicitacao maior que o limite de 1048576 bytes"},
      {"the longest line", "000-000=00\r\n" + std::string(kMaxRequestLineLength, 'x'), platform::ReadResult::kOk, 2,
       ""},
      {"a line too long", "000-000=00\r\n\r\n" + std::string(kMaxRequestLineLength + 1, 'x') + "\r\n",
       platform::ReadResult::kOk, 3, "Linha 3 do Arquivo de Solicitacao maior que o limite de 4096 caracteres"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    root_.Write("c:\\Req\\intpos.tmp", c.content);
    Lines lines;
    EXPECT_EQ(LoadRequestFile("c:\\Req\\intpos.tmp", lines), c.read);
    EXPECT_EQ(lines.size(), c.lines);
    EXPECT_EQ(RequestBoundError(c.read, lines), c.error);
  }
}

}  // namespace
}  // namespace travix
