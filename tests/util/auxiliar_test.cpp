// SPDX-License-Identifier: Apache-2.0
// Tolerant number conversions, fixed decimals, folders, and the response line sort.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "support/temp_root.h"
#include "util/tsauxiliar.h"

namespace travix {
namespace {

class TSAuxiliarTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  testing::ControlledPlatform sys_{root_.platform()};
  TSAuxiliar aux_;
};

TEST_F(TSAuxiliarTest, TextToIntNeverFails) {
  // 2147483648 is one more than INT_MAX, so the 32-bit conversion gives 0 instead of wrapping
  // while the 64-bit one still holds it. 9223372036854775808 is one past the 64-bit maximum, and
  // both give 0. Blanks around a number are ignored, but a blank inside it, as in "4 2", makes it
  // 0.
  const struct {
    const char* text;
    std::int64_t as_int;
    std::int64_t as_int64;
  } cases[] = {
      {" 42 ", 42, 42},           {"", 0, 0},          {"4 2", 0, 0},          {"-17", -17, -17},
      {"+5", 5, 5},               {"2147483647", INT_MAX, INT_MAX},           {"2147483648", 0, 2147483648LL},
      {"-2147483648", INT_MIN, INT_MIN},               {"12345678901", 0, 12345678901LL},
      {"9223372036854775808", 0, 0},                   {"abc", 0, 0},          {"1.0", 0, 0},
      {"0x10", 0, 0},             {"--1", 0, 0},       {"+-1", 0, 0},          {"\t7\r\n", 7, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aux_.TextToInt(c.text), c.as_int) << c.text;
    EXPECT_EQ(aux_.TextToInt64(c.text), c.as_int64) << c.text;
  }
}

TEST_F(TSAuxiliarTest, TextToFloatAcceptsEitherSeparator) {
  // With ',' as the decimal separator, "1.234,56" loses its dot and gives 1234.56, yet the lone
  // dot of "12.50" is taken as decimal. With the separators exchanged, the comma of "1.234,56" is
  // the one dropped, which leaves 1.23456.
  const struct {
    char decimal, thousands;
    const char* text;
    double expected;
  } cases[] = {
      {',', '.', "1.234,56", 1234.56},   {',', '.', "1.234.567,89", 1234567.89}, {',', '.', "12.50", 12.5},
      {',', '.', "12,50", 12.5},         {',', '.', "", 0},                       {',', '.', "abc", 0},
      {',', '.', " -3,5 ", -3.5},        {',', '.', "1,2,3", 0},                  {',', '.', "1e3", 1000},
      {',', '.', "inf", 0},              {',', '.', "nan", 0},                    {',', '.', ",5", 0.5},
      {',', '.', "1e999", 0},            {'.', ',', "1.234,56", 1.23456},         {'.', ',', "12,5", 12.5},
  };
  for (const auto& c : cases) {
    sys_.regional.decimal_separator = c.decimal;
    sys_.regional.thousands_separator = c.thousands;
    EXPECT_DOUBLE_EQ(aux_.TextToFloat(c.text), c.expected) << c.text;
  }
}

TEST_F(TSAuxiliarTest, FormatDecimalRoundsHalfAwayFromZero) {
  // The expected digits follow the decimal text, not its binary form: the double nearest to 2.675
  // lies slightly below it and would round to 2,67, but 2,68 is wanted. A negative number that
  // rounds to zero loses its sign, so "-0,001" gives "0,00".
  const struct {
    const char* text;
    int decimals;
    const char* expected;
  } cases[] = {
      {"12,5", 3, "12,500"}, {"7,6", 0, "8"},        {"12,5", 0, "13"},     {"-12,5", 0, "-13"},
      {"2,675", 2, "2,68"},  {"1,005", 2, "1,01"},   {"0", 3, "0,000"},     {"9,999", 2, "10,00"},
      {"-0,001", 2, "0,00"}, {"123456789012,345", 2, "123456789012,35"},  {"1e20", 1, "100000000000000000000,0"},
      {"0,0000001", 3, "0,000"}, {" 5 ", 1, "5,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(aux_.FormatDecimal(c.text, c.decimals), c.expected) << c.text;
  // Text that is no number throws here, whereas TextToFloat answers 0 for it.
  EXPECT_THROW(aux_.FormatDecimal("abc", 2), std::invalid_argument);
  EXPECT_THROW(aux_.FormatDecimal("1.5", 2), std::invalid_argument);  // not the decimal separator
}

TEST_F(TSAuxiliarTest, IsIntegerLooksAtCharactersOrAtTheNumberKind) {
  EXPECT_TRUE(aux_.IsInteger("123"));
  EXPECT_TRUE(aux_.IsInteger("-5"));
  EXPECT_FALSE(aux_.IsInteger("1.0"));
  // An empty text and "--" pass because neither holds a character other than digits and minus
  // signs; whether they form a number is not asked.
  EXPECT_TRUE(aux_.IsInteger(""));
  EXPECT_TRUE(aux_.IsInteger("--"));
  EXPECT_TRUE(aux_.IsInteger(std::int32_t{1}));
  EXPECT_TRUE(aux_.IsInteger(std::uint8_t{1}));
  // For numbers the type decides, not the value: 1 counts as an integer in 8 or 32 bits, but not
  // in 64.
  EXPECT_FALSE(aux_.IsInteger(std::int64_t{1}));
  EXPECT_FALSE(aux_.IsInteger(1.0));
}

TEST_F(TSAuxiliarTest, FolderHelpers) {
  std::string path = "  c:\\plandor\\travix\\Req  ";
  aux_.AddBackslash(path);
  EXPECT_EQ(path, "c:\\plandor\\travix\\Req\\");
  // Adding the backslash twice must not double it.
  aux_.AddBackslash(path);
  EXPECT_EQ(path, "c:\\plandor\\travix\\Req\\");
  std::string empty = "   ";
  aux_.AddBackslash(empty);
  EXPECT_EQ(empty, "");

  std::string windows, system;
  aux_.GetSystemFolders(windows, system);
  EXPECT_EQ(windows, "C:\\windows");
  EXPECT_EQ(system, "C:\\windows\\system32");

  EXPECT_TRUE(aux_.ForceFolders("c:\\plandor\\travix\\Req"));
  EXPECT_TRUE(sys_.FolderExists("c:\\plandor\\travix\\Req\\"));
  EXPECT_TRUE(aux_.ForceFolders("c:\\plandor\\travix\\Req\\a\\b"));  // two levels below
  EXPECT_TRUE(aux_.ForceFolders(root_.root() + "/posix/style"));
  root_.Write("c:\\file", "");
  EXPECT_FALSE(aux_.ForceFolders("c:\\file\\sub"));  // a file stands in the way

  EXPECT_EQ(aux_.FileNameOnly("C:\\log\\20261214-app.LOG"), "20261214-app");
  EXPECT_EQ(aux_.FileNameOnly("a.b.c"), "a.b");
  EXPECT_EQ(aux_.FileNameOnly("noext"), "noext");
}

// The exchange sort exactly as defined, to compare against.
void ExchangeSort(std::vector<std::string>& lines, bool descending, std::size_t start, std::size_t length) {
  // A line that ends before `start` gets an empty key; without this test substr would throw for a
  // start beyond its end.
  const auto key = [&](const std::string& l) { return start < l.size() ? l.substr(start, length) : std::string(); };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The inner loop starts at 0, not after i, which is why the ascending test swaps on "less
    // than". Ascending, 2,1,3 becomes 3,1,2 after the first pass, then 1,3,2, then 1,2,3. Lines
    // with equal keys can change places on the way.
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const bool swap = descending ? key(lines[i]) > key(lines[j]) : key(lines[i]) < key(lines[j]);
      if (swap) std::swap(lines[i], lines[j]);
    }
  }
}

TEST_F(TSAuxiliarTest, SortLinesMatchesTheExchangeSortOnRandomLists) {
  // The fixed seed gives the same lists on every run, so a failing round can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 400; ++round) {
    const bool repeated = round % 2 == 0;  // few distinct keys, so equal keys abound
    // Now and then a longer list, where lines of one key are inserted many times over.
    const std::size_t n = round % 10 == 0 ? 200 + rng() % 200 : rng() % 40;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned k = repeated ? rng() % 4 : rng() % 1000000;
      std::string line = std::to_string(k) + "=" + std::to_string(i);  // the tail tells lines apart
      if (rng() % 10 == 0) line = line.substr(0, rng() % 3);          // short lines: shorter keys
      lines.push_back(line);
    }
    const bool descending = rng() % 2;
    const std::size_t start = rng() % 3, length = 1 + rng() % 6;
    auto expected = lines;
    ExchangeSort(expected, descending, start, length);
    // SortLines counts the key's start from 1, the reference sort from 0.
    aux_.SortLines(lines, descending, static_cast<int>(start) + 1, static_cast<int>(length));
    // Whole lines are compared, so lines with equal keys must also end in the same order as in the
    // reference sort.
    ASSERT_EQ(lines, expected) << "round " << round;
  }
}

TEST_F(TSAuxiliarTest, SortLinesOrdersResponseLinesByProductAndGroup) {
  std::vector<std::string> lines = {"002902=c", "001910=b", "001902=a"};
  aux_.SortLines(lines, false, 1, 6);
  EXPECT_EQ(lines, (std::vector<std::string>{"001902=a", "001910=b", "002902=c"}));
  // Keys compare as bytes: accented letters sort after ASCII.
  lines = {"\xE9", "z", "A"};
  aux_.SortLines(lines, false, 1, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"A", "z", "\xE9"}));
}

}  // namespace
}  // namespace travix
