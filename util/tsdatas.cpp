// SPDX-License-Identifier: Apache-2.0
// Date and time conversions with fixed formats.
#include "util/tsdatas.h"

#include <cmath>
#include <cstdio>

namespace travix {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian), after H. Hinnant's algorithm.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counting the year from 1 March puts the leap day at the very end, so January and February are
  // taken as part of the year before.
  y -= m <= 2;
  // Integer division cuts toward zero; taking off 399 first rounds a negative year down instead,
  // which keeps yoe within 0 to 399 for the unsigned arithmetic below.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0 for March, 31
  // for April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  // No term for yoe / 400 is needed, since the leap day of a 400-year cycle falls on its last day.
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2024-03-01, era is 5, yoe 24
  // and doy 0, so doe is 8766 and the result 730485 + 8766 - 719468 = 19783.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, undoing its steps in reverse: 19783 gives era 5, doe 8766, yoe 24
// and doy 0, hence 2024-03-01.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. Day 1460 is still the last day of year 3:
  // (1460 - 1) / 365 is 3, where 1460 / 365 would already give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February (mp 10 and 11) go back to the following civil year.
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

constexpr std::int64_t kEpochOffset = 25569;  // 1970-01-01 as a date value

// Takes digits from the front of `s`, stopping at max_digits even if more follow, so the caller's
// next check has to reject the surplus. On failure `s` is left as it was, but `out` may hold a
// partial number. The callers ask for at most four digits, so `out` cannot overflow.
bool ReadNumber(std::string_view& s, int min_digits, int max_digits, int& out) {
  int n = 0;
  out = 0;
  while (n < max_digits && n < static_cast<int>(s.size()) && s[n] >= '0' && s[n] <= '9') {
    out = out * 10 + (s[n] - '0');
    ++n;
  }
  if (n < min_digits) return false;
  s.remove_prefix(static_cast<std::size_t>(n));
  return true;
}

// Consumes the character only when it matches, so the checks can be chained with || and stop at
// the first mismatch.
bool Expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

std::string Two(int v) {
  // Every clock field: two digits without a format call (each time stamp makes three of them).
  if (v >= 0 && v < 100) return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  // Values outside 0 to 99 keep all their digits: 123 stays "123".
  char buf[48];  // room for any int, so no format can be cut
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

bool TSDatas::EncodeDate(int year, int month, int day, TDateTime& value) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays. `value` is left untouched on every false
  // return.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The leap test counts as 1 for February only: 29 February passes in 2000 but not in 1900.
  if (day > kDays[month - 1] + (month == 2 && leap)) return false;
  value = static_cast<TDateTime>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochOffset);
  return true;
}

bool TSDatas::DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // NaN would pass both range comparisons below and reach the integer cast, where its result is
  // undefined.
  if (!std::isfinite(value)) return false;
  const double days = std::trunc(value);
  // Checked while still a double, so that the cast to an integer cannot overflow.
  if (days < -693593.0 || days > 2958465.0) return false;  // 0001-01-01 .. 9999-12-31
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<std::int64_t>(days) - kEpochOffset, y, m, d);
  year = static_cast<int>(y), month = static_cast<int>(m), day = static_cast<int>(d);
  return year >= 1 && year <= 9999;
}

TDateTime TSDatas::FromLocalTime(const platform::LocalTime& t) {
  TDateTime date = 0;
  if (!EncodeDate(t.year, t.month, t.day, date)) return 0;
  // The time becomes a fraction of the 86400000 milliseconds in a day: 06:00 adds 0.25.
  return date + (t.hour * 3600000.0 + t.minute * 60000.0 + t.second * 1000.0 + t.millisecond) / 86400000.0;
}

TDateTime TSDatas::YmdToDate(std::string_view ymd) const {
  if (ymd.size() != 8) return 0;
  std::string_view s = ymd;
  int y, m, d;
  TDateTime value = 0;
  // Equal minimum and maximum digit counts refuse blanks and signs inside the eight characters.
  if (!ReadNumber(s, 4, 4, y) || !ReadNumber(s, 2, 2, m) || !ReadNumber(s, 2, 2, d)) return 0;
  return EncodeDate(y, m, d, value) ? value : 0;
}

std::string TSDatas::YmdToDmy(std::string_view ymd) const {
  const auto part = [&](std::size_t from, std::size_t len) {
    // substr throws when it starts past the end, so a short text gives empty parts instead: "2024"
    // becomes "//2024".
    return from < ymd.size() ? std::string(ymd.substr(from, len)) : std::string();
  };
  return part(6, 2) + "/" + part(4, 2) + "/" + part(0, 4);
}

std::string TSDatas::DateToYmd(TDateTime value) const {
  int y, m, d;
  if (!DecodeDate(value, y, m, d)) return {};
  char buf[48];  // room for any int, so no format can be cut
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

std::string TSDatas::DateToDmy(TDateTime value) const {
  int y, m, d;
  // The blank form has the same ten characters as a real date, so columns stay aligned.
  if (!DecodeDate(value, y, m, d)) return "  /  /    ";
  // Every time stamp makes one: the usual dates without a format call.
  if (y >= 0 && y <= 9999) {
    // Splitting the year in two halves keeps its leading zeros: year 5 gives "00" and "05".
    return Two(d) + "/" + Two(m) + "/" + Two(y / 100) + Two(y % 100);
  }
  char buf[48];  // room for any int, so no format can be cut
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
  return buf;
}

TDateTime TSDatas::TextToDateTime(std::string_view text) const {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int d, m, y, hh = 0, mm = 0, ss = 0;
  if (!ReadNumber(s, 1, 2, d) || !Expect(s, '/') || !ReadNumber(s, 1, 2, m) || !Expect(s, '/') ||
      !ReadNumber(s, 4, 4, y)) {
    return 0;
  }
  // Trailing blanks are already gone, so whatever is left must be a blank followed by a complete
  // time.
  if (!s.empty()) {
    if (!Expect(s, ' ')) return 0;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (!ReadNumber(s, 1, 2, hh) || !Expect(s, ':') || !ReadNumber(s, 1, 2, mm)) return 0;
    // Seconds may be absent, but a colon after the minutes demands them: "12:30:" gives 0.
    if (!s.empty() && (!Expect(s, ':') || !ReadNumber(s, 1, 2, ss))) return 0;
    if (!s.empty() || hh > 23 || mm > 59 || ss > 59) return 0;
  }
  TDateTime date = 0;
  if (!EncodeDate(y, m, d, date)) return 0;
  // "1/2/2024 9:05" is 1 February, 45323, plus 32700 / 86400, about 45323.378.
  return date + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

std::string TSDatas::TimeText() const {
  // The clock is read once, so the three fields belong to the same moment.
  const auto t = platform::Current().Now();
  if (t.hour < 0 || t.hour > 23) return "  :  :  ";
  return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

bool TSDatas::FileTimeToDate(std::uint64_t file_time, TDateTime& date) const {
  // Cleared first, so every false return leaves 0 in `date`.
  date = 0;
  if (file_time == 0) return false;
  const auto local = platform::Current().FileTimeToLocal(file_time);
  if (!local) return false;
  TDateTime value = FromLocalTime(*local);
  if (value == 0) return false;
  date = value;
  return true;
}

TDateTime TSDatas::Now() const { return FromLocalTime(platform::Current().Now()); }

std::string TSDatas::LongTimeText() const {
  auto& sys = platform::Current();
  return FormatTime(sys.Now(), sys.Regional().long_time_format);
}

// Walks the picture in runs of one repeated letter; a run of two or more asks for two digits, so
// "HHH" prints like "HH". Letters are case-sensitive, and any character not listed is copied with
// its full run.
std::string TSDatas::FormatTime(const platform::LocalTime& t, std::string_view picture) {
  std::string out;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    const bool two = run >= 2;
    switch (c) {
      case 'H': out += two ? Two(t.hour) : std::to_string(t.hour); break;
      case 'h': {
        // Midnight and noon both show as 12, and 13 becomes 1.
        const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        out += two ? Two(h12) : std::to_string(h12);
        break;
      }
      case 'm': out += two ? Two(t.minute) : std::to_string(t.minute); break;
      case 's': out += two ? Two(t.second) : std::to_string(t.second); break;
      case 't': out += two ? (t.hour < 12 ? "AM" : "PM") : (t.hour < 12 ? "A" : "P"); break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

}  // namespace travix
