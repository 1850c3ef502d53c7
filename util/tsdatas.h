// SPDX-License-Identifier: Apache-2.0
// Date conversions between the forms the system uses: YYYYMMDD in exchange files and file names,
// DD/MM/YYYY in the trace log, and date values (days since 30 December 1899, the time of day as
// the fraction; 0 stands for no date). Fixed formats, whatever the regional settings; nothing
// throws: a failed conversion gives the fallback value stated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace travix {

using TDateTime = double;

class TSDatas {
 public:
  // YYYYMMDD (exactly eight digits of an existing date) to a date value at midnight; else 0.
  TDateTime YmdToDate(std::string_view ymd) const;
  // Characters 7-8, "/", 5-6, "/", 1-4, without any check.
  std::string YmdToDmy(std::string_view ymd) const;
  // The date part as YYYYMMDD; empty outside the years 1 to 9999.
  std::string DateToYmd(TDateTime value) const;
  // The date part as DD/MM/YYYY; "  /  /    " outside the years 1 to 9999.
  std::string DateToDmy(TDateTime value) const;
  // "D/M/YYYY" with an optional " H:MM[:SS]" (24-hour clock) to a date-time value; else 0.
  TDateTime TextToDateTime(std::string_view text) const;
  // The current local time as HH:MM:SS.
  std::string TimeText() const;
  // A Windows file time (UTC) to a local date-time value; false and 0 for a zero stamp or one
  // that cannot be converted.
  bool FileTimeToDate(std::uint64_t file_time, TDateTime& date) const;

  // The current local date and time as a date value.
  TDateTime Now() const;
  // The current local time in the regional long time format (for the trace entries).
  std::string LongTimeText() const;

  // Calendar helpers: a date value from its parts (false when the date does not exist), and the
  // parts of a date value's date (false outside the years 1 to 9999).
  static bool EncodeDate(int year, int month, int day, TDateTime& value);
  static bool DecodeDate(TDateTime value, int& year, int& month, int& day);
  static TDateTime FromLocalTime(const platform::LocalTime& t);
  // A time in a Windows time picture (h, hh, H, HH, m, mm, s, ss, t, tt).
  static std::string FormatTime(const platform::LocalTime& t, std::string_view picture);
};

}  // namespace travix
