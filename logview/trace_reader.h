// SPDX-License-Identifier: Apache-2.0
// Reading the trace log back: its entries, and the requests they tell of, one at a time from a log
// that travix may be writing meanwhile. The log is read in pieces, each opened for that read only
// and shared, and never changed; what is kept at any moment is one request's entries and the few
// earlier requests whose response a later entry may still tell more about.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace travix::logview {

// One entry: the line with its time stamp and the continuation lines after it (Windows-1252, line
// ends removed), with the log's framing undone: a value's own line breaks and leading "[" read
// back as they came. An entry that ran past what travix ever writes in one (a damaged or foreign
// file) keeps only its first part, and counts as cut.
struct Entry {
  std::string stamp;                // "DD/MM/YYYY HH:MM:SS"; empty for lines before the first stamp
  std::int64_t at = 0;              // the stamp in seconds since 1899-12-30 (0 without a stamp)
  std::string text;                 // the first line, after the stamp
  std::vector<std::string> more;    // continuation lines
  bool cut = false;                 // the log cut it at its size bound
  bool unfinished = false;          // the last line of the file, without its line end (being written)
};

// Reads a log's entries in order, piece by piece. Memory stays bounded whatever the file holds: a
// line or an entry longer than travix ever writes keeps only its first part. Entries begin only at
// a time stamp at the start of a line; an entry left incomplete by a failed append (the gap line
// after it says so, and the whole entry follows it) is passed over.
class EntryReader {
 public:
  explicit EntryReader(std::string path, std::size_t piece = std::size_t{1} << 20);
  // The next entry; nothing at the end of the file (or when it cannot be read: see failed()).
  std::optional<Entry> Next();
  bool failed() const { return failed_; }

 private:
  std::optional<Entry> ReadEntry();
  bool NextLine(std::string& line, bool& terminated);
  bool line_cut_ = false;
  std::string path_;
  std::size_t piece_;
  std::uint64_t offset_ = 0;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false, failed_ = false;
  std::optional<std::string> pending_line_;
  bool pending_terminated_ = true;
  bool pending_cut_ = false;
};

// What became of a request's response, as far as the log tells.
enum class ResponseState {
  kPublished,    // renamed into the response folder (whether the point of sale took it is not logged)
  kLate,         // the previous response was still there: published at a later tick
  kPending,      // waiting for the previous response to go when the log ends
  kRemoved,      // the waiting response was removed by another program
  kLeftover,     // still in the exchange folder at the next start: kept as a leftover, never collected
  kNotWritten,   // no response was written
};
const char* StateName(ResponseState state);  // "published", "published-late", ...

// One request, from its claim to the last entry that tells of it.
struct Request {
  std::string id;          // <log file's date YYYYMMDD>-<number of the request in that file, from 1>
  std::string log_file;    // the log's path
  int number = 0;
  std::string stamp;       // "DD/MM/YYYY HH:MM:SS" of the claim
  std::int64_t at = 0;
  std::string request_file;   // as traced
  std::string request_text;   // the request's lines joined by "&" as traced (password masked)
  std::string network, function;  // 000-000 and 000-001 of the request
  std::string response_file;
  std::string response_text;
  std::string code, message, nsu, authorization;  // 009-000, 030-000, 012-000, 013-000 of the response
  std::optional<std::int64_t> sent_at, answered_at;  // the envelope's entry; the first after it
  std::string failure;     // a failed call's text (RESPOSTA-WS of network 00, [FNCENVIAR])
  ResponseState state = ResponseState::kNotWritten;
  std::vector<std::string> notes;  // what else the log says of it (refusal, interruption, leftovers)
  bool cut = false;        // one of its entries was cut at the size bound
  // Its claimed file (".tmp") was found at the next start: travix stopped while serving it, or
  // refused it without a response (a network without a client).
  bool request_left = false;
  std::vector<Entry> entries;  // every entry of it, kept only when asked for

  // The call's duration in whole seconds, from the stamps (each to the second); nothing when no
  // envelope was sent or nothing came after it.
  std::optional<std::int64_t> CallSeconds() const;
  // "approved" (a code of zeros), "refused" (any other code of a service), "error" (travix's own
  // negative codes, or no response at all).
  std::string Class() const;
};

// The requests of one log file, in order of their claims, each handed over once nothing later in
// the log can change what is known of it. `keep_entries` says for which requests (by number)
// every entry is kept; `emit` returns false to stop reading. False when the file cannot be read.
bool ReadRequests(const std::string& log_file, const std::string& file_date,
                  const std::function<bool(int number)>& keep_entries,
                  const std::function<bool(Request&&)>& emit);

// Splits exchange text as traced ("k=v&k=v&") into its lines; an "&" inside a value (not followed by
// a key NNN-NNN=) stays in the value.
std::vector<std::string> ExchangeLines(const std::string& traced);

// A logged line with the log's framing undone (see trace_format): what the entry's text was.
std::string Unframe(std::string line);

// Seconds since 1899-12-30 of "DD/MM/YYYY HH:MM:SS"; nothing when the text is not that.
std::optional<std::int64_t> StampSeconds(std::string_view stamp);

}  // namespace travix::logview
