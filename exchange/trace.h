// SPDX-License-Identifier: Apache-2.0
// The trace log: what passed between the point-of-sale program, travix and the services, one file
// per start day, never a password.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exchange/trace_format.h"

namespace travix {

inline constexpr const char* kPasswordMask = trace_format::kPasswordMask;
inline constexpr std::size_t kTraceEntryLimit = trace_format::kEntryLimit;

// Appends "[DD/MM/YYYY HH:MM:SS] " + text as one entry when tracing is on. The text's CR LF pairs
// begin its continuation lines; a lone CR or LF is written as "|". A text longer than
// kTraceEntryLimit is cut there and ends with a marker giving the number of characters left out.
// The file is held without sharing only while the entry is written. An entry waits up to 10 s
// while another program holds the file and is then lost; one that cannot be written for any other
// reason (read-only, not a regular file, no folder) is lost at once. After a lost entry the next
// ones, for 30 s, make one attempt without waiting; the first lost entry adds a status line, and
// the next entry written is preceded by a line giving the number lost.
void TraceLine(const std::string& text);
// The same, with the entry made in the text's own storage: a large text (an envelope of a
// thousand medicines) is never copied on its way into the log when its capacity leaves
// kTraceStampRoom characters beyond it for the time stamp and the closing line break.
void TraceLine(std::string&& text);

// While held (for one cycle), a log kept open between entries is looked at before the first entry
// and again after the service call (LookAtTraceLogAgain), and the entries between trust that look:
// a log rotated, replaced or removed in those milliseconds is noticed at the next look (outside a
// hold, at every entry).
void HoldTraceLog(bool hold);
// Within a hold, the next entry looks at the log's name again: called before the service call,
// which can last long enough for a log to be rotated or removed, so that the entries written
// after it never go to a file the name no longer holds.
void LookAtTraceLogAgain();

// Whether TraceLine writes entries now (tracing on, a log file named): a large entry's text (an
// envelope, a response of a thousand lines) is made only when it is.
bool TraceEnabled();

// What TraceLine adds around an entry's text: "[DD/MM/YYYY HH:MM:SS] " and CR LF, with room to spare.
inline constexpr std::size_t kTraceStampRoom = 32;
// Room to leave in an entry's text for masking, which can lengthen a short password to the mask.
inline constexpr std::size_t kTraceMaskRoom = 64;

// A file name (or path) as the log shows it: every control character in caret notation (CR as
// "^M", LF as "^J", DEL as "^?"), so that a name from a folder others write into can never begin
// a line of its own.
std::string TraceName(std::string_view name);

// TraceLine, but each distinct text only once per run: for conditions that would otherwise repeat
// at every tick (a hostile name in a folder, a check that cannot be made). After 1,000 distinct
// texts nothing more is remembered or traced this way.
void TraceOnce(const std::string& text);

// The daily cleanup: once a day (by the "Data" setting), deletes the logs and the kept leftover
// exchange files whose names date from more than 30 days ago. Never reports a failure.
void CleanOldLogs();

// Exchange text (KEY=VALUE lines) with the value of the password field 090-003 masked.
std::string MaskExchangePassword(std::string_view text);

// Replaces with kPasswordMask the content of every element named `element` (any namespace prefix,
// any letter case) whose tags are written with the delimiters `open` and `close`: "<" and ">", or
// an escaped form of them such as "&lt;" and "&gt;" for XML carried inside a string. The content
// runs to the next end-tag opener of the same form (the value's own markup stands escaped one
// level deeper, so it never looks like one); an empty element has nothing to hide.
void MaskElementContent(std::string& text, std::string_view element, std::string_view open, std::string_view close);

// The exchange lines as one trace text: "   " + every line followed by "&".
std::string TraceExchangeText(std::string_view text_with_crlf);

// A request's or response's entry: `head`, CR LF, and the exchange text as TraceExchangeText gives
// it with the password masked, made in one string with room for the log's time stamp (a response
// of a thousand products is most of a megabyte, and was copied three times on its way).
std::string ExchangeTraceEntry(std::string head, std::string_view text_with_crlf);

}  // namespace travix
