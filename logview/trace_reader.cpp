// SPDX-License-Identifier: Apache-2.0
// Reading the trace log's entries and putting the requests together from them.
#include "logview/trace_reader.h"

#include <cctype>
#include <deque>

#include "exchange/config.h"
#include "exchange/trace_format.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "util/tsdatas.h"

namespace travix::logview {

namespace tf = trace_format;

namespace {

bool Digits(std::string_view s) {
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Whether a log line begins with a time stamp "[DD/MM/YYYY HH:MM:SS] ".
bool HasStamp(std::string_view line) {
  if (line.size() < tf::kStampSize || !StartsWith(line, tf::kStampOpen)) return false;
  const std::string_view s = line.substr(1, 19);
  return s[2] == '/' && s[5] == '/' && s[10] == ' ' && s[13] == ':' && s[16] == ':' &&
         line.substr(20, 2) == tf::kStampClose && Digits(s.substr(0, 2)) && Digits(s.substr(3, 2)) &&
         Digits(s.substr(6, 4)) && Digits(s.substr(11, 2)) && Digits(s.substr(14, 2)) && Digits(s.substr(17, 2));
}

// An entry that was cut ends (in its last line) with the marker and the count of what was left out.
bool EndsCut(std::string_view line) {
  if (!EndsWith(line, tf::kCutClose)) return false;
  const auto open = line.rfind(tf::kCutOpen);
  if (open == std::string_view::npos) return false;
  const auto count = line.substr(open + tf::kCutOpen.size(),
                                 line.size() - tf::kCutClose.size() - open - tf::kCutOpen.size());
  return !count.empty() && Digits(count);
}

bool SamePath(std::string_view a, std::string_view b) { return !a.empty() && platform::AnsiSameText(a, b); }

// "HEAD(<time>) <path><rest>": the path and the rest after it. The path runs to the first of the
// known tails, or to the end of the line.
struct ExchangeHead {
  std::string path, rest;
};
std::optional<ExchangeHead> ParseExchangeHead(std::string_view text, std::string_view head) {
  if (!StartsWith(text, head)) return std::nullopt;
  text.remove_prefix(head.size());
  if (!StartsWith(text, tf::kTimeOpen)) return std::nullopt;
  const auto close = text.find(tf::kTimeClose);
  if (close == std::string_view::npos) return std::nullopt;
  text.remove_prefix(close + tf::kTimeClose.size());
  std::size_t end = text.size();
  for (std::string_view tail :
       {tf::kRequestNotPlain, tf::kResponsePending, tf::kResponsePendingPublished, tf::kResponsePendingRemoved,
        tf::kResponsePendingSetAside, tf::kResponseUnwritable, tf::kLeftoverKept, tf::kLeftoverNotRemoved,
        tf::kLeftoverNotKept, tf::kLeftoverNotPlainRemoved, tf::kLeftoverNotPlainStays, tf::kLeftoverUnreadable,
        tf::kLeftoverSetAside, tf::kLeftoverSetAsideHere}) {
    const auto at = text.find(tail);
    if (at != std::string_view::npos && at < end) end = at;
  }
  return ExchangeHead{std::string(text.substr(0, end)), std::string(text.substr(end))};
}

// The traced exchange text of an entry: its first continuation line without the three blanks.
std::string TracedText(const Entry& e) {
  if (e.more.empty()) return {};
  std::string_view line = e.more.front();
  if (StartsWith(line, tf::kContinuation)) line.remove_prefix(tf::kContinuation.size());
  return std::string(line);
}

std::string ValueOf(const std::vector<std::string>& lines, std::string_view key) {
  std::string value;
  for (const auto& line : lines) {
    const auto eq = line.find('=');
    if (eq != std::string::npos && line.compare(0, eq, key) == 0) value = line.substr(eq + 1);  // the last wins
  }
  return value;
}

std::string ChangeExtension(const std::string& path, const std::string& ext) { return ChangeFileExt(path, ext); }

// The requests of one file being put together.
class Assembler {
 public:
  Assembler(std::string log_file, std::string file_date, const std::function<bool(int)>& keep,
            const std::function<bool(Request&&)>& emit)
      : log_file_(std::move(log_file)), file_date_(std::move(file_date)), keep_(keep), emit_(emit) {}

  // False once the receiver wants no more.
  bool Add(Entry&& e) {
    if (auto head = ParseExchangeHead(e.text, tf::kRequestEntry)) return StartRequest(std::move(e), *head);
    if (auto head = ParseExchangeHead(e.text, tf::kResponseEntry)) {
      if (!Response(e, *head)) return Flush(false);  // of no request this log shows
    } else if (auto left = ParseExchangeHead(e.text, tf::kLeftoverEntry)) {
      if (!Leftover(*left)) return Flush(false);  // a file of no request this log shows
    } else if (current_) {
      Service(*current_, e);
    }
    Keep(std::move(e));
    return Flush(false);
  }

  bool Finish() {
    if (current_) window_.push_back({std::move(*current_), true});
    current_.reset();
    return Flush(true);
  }

 private:
  struct Held {
    Request request;
    bool settled = false;
  };

  // An entry of a request goes to its entries when they are kept: to the current request, or to
  // the earlier one it names (a late publication, a leftover).
  void Keep(Entry&& e) {
    Request* owner = owner_ ? owner_ : (current_ ? &*current_ : nullptr);
    owner_ = nullptr;
    if (e.cut && owner) owner->cut = true;
    if (owner && keep_(owner->number)) owner->entries.push_back(std::move(e));
  }

  bool StartRequest(Entry&& e, const ExchangeHead& head) {
    if (current_) {
      // A request without a response is complete when the next one is claimed: what the next start
      // says of its claimed file comes before that.
      const bool settled = current_->state == ResponseState::kNotWritten;
      window_.push_back({std::move(*current_), settled});
    }
    current_.emplace();
    Request& r = *current_;
    r.number = ++count_;
    r.id = file_date_ + "-" + std::to_string(r.number);
    r.log_file = log_file_;
    r.stamp = e.stamp;
    r.at = e.at;
    r.request_file = head.path;
    if (head.rest == tf::kRequestNotPlain) {
      r.notes.push_back("request file refused: not a regular file");
    } else {
      r.request_text = TracedText(e);
      const auto lines = ExchangeLines(r.request_text);
      r.network = ValueOf(lines, "000-000");
      r.function = ValueOf(lines, "000-001");
    }
    Keep(std::move(e));
    return Flush(false);
  }

  void Service(Request& r, const Entry& e) {
    if (StartsWith(e.text, tf::kEnvelopeEntry)) {
      r.sent_at = e.at;
      r.answered_at.reset();
      return;
    }
    if (r.sent_at && !r.answered_at) r.answered_at = e.at;
    if (StartsWith(e.text, tf::kSendFailureEntry) ||
        (StartsWith(e.text, tf::kAnswerEntry) && r.network == "00")) {
      r.failure = TracedText(e);
    }
  }

  bool Response(const Entry& e, const ExchangeHead& head) {
    Request* r = nullptr;
    if (head.rest.empty() || head.rest == tf::kResponsePending || head.rest.starts_with(tf::kResponseUnwritable)) {
      r = current_ ? &*current_ : nullptr;
    } else {
      r = LastWaiting(head.path);  // a pending one published or removed at a later tick
    }
    if (r == nullptr) return false;
    owner_ = r;
    if (head.rest.empty()) {
      if (r->sent_at && !r->answered_at) r->answered_at = e.at;
      r->response_file = head.path;
      r->response_text = TracedText(e);
      const auto lines = ExchangeLines(r->response_text);
      r->code = ValueOf(lines, "009-000");
      r->message = ValueOf(lines, "030-000");
      r->nsu = ValueOf(lines, "012-000");
      r->authorization = ValueOf(lines, "013-000");
      r->state = ResponseState::kPublished;
      // A response to the same file settles the one before it: that one was taken or replaced.
      for (auto& held : window_) {
        if (!held.settled && SamePath(held.request.response_file, head.path)) held.settled = true;
      }
    } else if (head.rest == tf::kResponsePending) {
      r->state = ResponseState::kPending;
    } else if (head.rest == tf::kResponsePendingPublished) {
      r->state = ResponseState::kLate;
    } else if (head.rest == tf::kResponsePendingRemoved) {
      r->state = ResponseState::kRemoved;
    } else if (head.rest.starts_with(tf::kResponsePendingSetAside)) {
      r->state = ResponseState::kLeftover;  // a newer request came first: kept aside, never published
    } else if (head.rest.starts_with(tf::kResponseUnwritable)) {
      r->state = ResponseState::kPending;  // written again at every tick until it can be
    }
    return true;
  }

  Request* LastWaiting(const std::string& path) {
    if (current_ && current_->state == ResponseState::kPending && SamePath(current_->response_file, path)) {
      return &*current_;
    }
    for (auto it = window_.rbegin(); it != window_.rend(); ++it) {
      if (it->request.state == ResponseState::kPending && SamePath(it->request.response_file, path)) {
        return &it->request;
      }
    }
    return nullptr;
  }

  // A file found in an exchange folder at start-up: the response nobody collected, the response
  // that was still waiting, or the request travix had claimed when it stopped.
  bool Leftover(const ExchangeHead& head) {
    const std::string what = head.rest.empty() ? std::string() : head.rest.substr(1);
    const auto visit = [&](Request& r) {
      if (r.state == ResponseState::kPublished && SamePath(r.response_file, head.path)) {
        r.state = ResponseState::kLeftover;
        r.notes.push_back("response not collected: found at the next start, or kept before the next response took "
                          "its name (" + what + ")");
        return true;
      }
      if (r.state == ResponseState::kPending && SamePath(ChangeExtension(r.response_file, ".wrk"), head.path)) {
        r.state = ResponseState::kLeftover;
        r.notes.push_back("waiting response found at the next start (" + what + ")");
        return true;
      }
      if (r.state == ResponseState::kNotWritten && !r.request_left &&
          SamePath(ChangeExtension(r.request_file, ".tmp"), head.path)) {
        r.request_left = true;
        r.notes.push_back(
            "the claimed request was left without a response and found later (at the next start, or before the "
            "next claim): travix stopped while serving it, or refused it (" + what + ")");
        return true;
      }
      return false;
    };
    if (current_ && visit(*current_)) {
      owner_ = &*current_;
      return true;
    }
    for (auto it = window_.rbegin(); it != window_.rend(); ++it) {
      if (visit(it->request)) {
        it->settled = true;
        owner_ = &it->request;
        return true;
      }
    }
    return false;
  }

  // Hands over the requests at the front that nothing can change any more. A few names served by
  // turns (a request name with wildcards) could keep an early one open for long: past a bound the
  // oldest goes out as it stands.
  bool Flush(bool all) {
    constexpr std::size_t kWindow = 64;
    while (!window_.empty() && (all || window_.front().settled || window_.size() > kWindow)) {
      Request r = std::move(window_.front().request);
      window_.pop_front();
      if (!emit_(std::move(r))) return false;
    }
    return true;
  }

  std::string log_file_, file_date_;
  const std::function<bool(int)>& keep_;
  const std::function<bool(Request&&)>& emit_;
  std::optional<Request> current_;
  std::deque<Held> window_;
  Request* owner_ = nullptr;
  int count_ = 0;
};

}  // namespace

EntryReader::EntryReader(std::string path, std::size_t piece) : path_(std::move(path)), piece_(piece) {}

namespace {
// The longest line and entry that travix writes: an entry's text at its bound, every character of
// it escaped, with its time stamp and the cut marker. Anything longer is not travix's.
constexpr std::size_t kLineBound = 2 * tf::kEntryLimit + 256;
constexpr std::size_t kEntryBound = 2 * kLineBound;

// The gap line that says the entry before it was left incomplete.
bool TornGap(std::string_view line) {
  if (!HasStamp(line)) return false;
  const std::string_view text = line.substr(tf::kStampSize);
  return StartsWith(text, tf::kLogGapEntry) && text.find(tf::kLogGapTorn) != std::string_view::npos;
}
}  // namespace

std::string Unframe(std::string line) {
  const auto first = line.find(tf::kEscape);
  if (first == std::string::npos) return line;
  std::string out(line, 0, first);
  out.reserve(line.size());
  for (std::size_t i = first; i < line.size(); ++i) {
    const char c = line[i];
    if (c != tf::kEscape || i + 1 >= line.size()) {
      out += c;
      continue;
    }
    const char next = line[i + 1];
    if (next == tf::kEscapedCr) {
      out += '\r';
    } else if (next == tf::kEscapedLf) {
      out += '\n';
    } else if (next == tf::kEscape || next == '[') {
      out += next;
    } else {
      out += c;  // not an escape travix writes: kept as it stands
      continue;
    }
    ++i;
  }
  return out;
}

bool EntryReader::NextLine(std::string& line, bool& terminated) {
  line.clear();
  line_cut_ = false;
  // Appends the buffer up to `end`, keeping no more of one line than travix ever writes.
  const auto take = [&](std::size_t end) {
    const std::size_t room = kLineBound > line.size() ? kLineBound - line.size() : 0;
    const std::size_t n = end - pos_;
    line.append(buffer_, pos_, std::min(n, room));
    if (n > room) line_cut_ = true;
  };
  for (;;) {
    const auto nl = buffer_.find('\n', pos_);
    if (nl != std::string::npos) {
      take(nl);
      pos_ = nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      terminated = true;
      return true;
    }
    take(buffer_.size());
    buffer_.clear();
    pos_ = 0;
    if (eof_ || !platform::Current().ReadRange(path_, offset_, piece_, buffer_)) {
      if (!eof_ && offset_ == 0) failed_ = true;
      eof_ = true;
      terminated = false;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return !line.empty();
    }
    offset_ += buffer_.size();
    if (buffer_.empty()) eof_ = true;
  }
}

std::optional<Entry> EntryReader::Next() {
  for (;;) {
    auto entry = ReadEntry();
    // Incomplete: the failed append that left it wrote it again, whole, after the gap line.
    if (entry && pending_line_ && TornGap(*pending_line_)) continue;
    return entry;
  }
}

std::optional<Entry> EntryReader::ReadEntry() {
  std::optional<Entry> entry;
  std::size_t kept = 0;
  for (;;) {
    std::string line;
    bool terminated = true;
    bool cut = false;
    if (pending_line_) {
      line = std::move(*pending_line_);
      terminated = pending_terminated_;
      cut = pending_cut_;
      pending_line_.reset();
    } else if (!NextLine(line, terminated)) {
      break;
    } else {
      cut = line_cut_;
    }
    if (HasStamp(line)) {
      if (entry) {  // the start of the next entry: kept for the next call
        pending_line_ = std::move(line);
        pending_terminated_ = terminated;
        pending_cut_ = cut;
        break;
      }
      entry.emplace();
      entry->stamp = line.substr(1, 19);
      entry->at = StampSeconds(entry->stamp).value_or(0);
      entry->text = Unframe(line.substr(tf::kStampSize));
      kept = line.size();
    } else if (!entry) {
      entry.emplace();  // lines before any stamp (a log begun by hand, or damaged)
      entry->text = Unframe(std::move(line));
      kept = entry->text.size();
    } else if (kept + line.size() > kEntryBound) {
      cut = true;  // more than travix writes in one entry: the rest is passed over
    } else {
      kept += line.size();
      entry->more.push_back(Unframe(std::move(line)));
    }
    if (cut) entry->cut = true;
    if (!terminated) entry->unfinished = true;
  }
  if (entry) {
    const std::string& last = entry->more.empty() ? entry->text : entry->more.back();
    entry->cut = entry->cut || EndsCut(last);
    // The empty line that ends a network-00 response entry is no line of it.
    while (!entry->more.empty() && entry->more.back().empty()) entry->more.pop_back();
  }
  return entry;
}

const char* StateName(ResponseState state) {
  switch (state) {
    case ResponseState::kPublished: return "published";
    case ResponseState::kLate: return "published-late";
    case ResponseState::kPending: return "pending";
    case ResponseState::kRemoved: return "removed-while-pending";
    case ResponseState::kLeftover: return "leftover";
    case ResponseState::kNotWritten: return "not-written";
  }
  return "";
}

std::optional<std::int64_t> Request::CallSeconds() const {
  if (!sent_at || !answered_at) return std::nullopt;
  return *answered_at - *sent_at;
}

std::string Request::Class() const {
  if (code.empty() || code.front() == '-') return "error";
  for (char c : code) {
    if (c != '0') return "refused";
  }
  return "approved";
}

std::vector<std::string> ExchangeLines(const std::string& traced) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A key NNN-NNN= begins at p; at the end of a text cut short, as much of one as there is.
  const auto key_at = [&](std::size_t p) {
    static constexpr std::string_view kForm = "999-999=";
    for (std::size_t i = 0; i < kForm.size(); ++i) {
      if (p + i >= traced.size()) return i > 0;
      const char c = traced[p + i];
      if (kForm[i] == '9' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kForm[i]) return false;
    }
    return true;
  };
  std::string line;
  while (start < traced.size()) {
    auto amp = traced.find(tf::kExchangeLineEnd, start);
    if (amp == std::string::npos) amp = traced.size();
    line.append(traced, start, amp - start);
    start = amp + 1;
    // An "&" followed by a key (or the end) ends a line; any other belongs to the value.
    if (start >= traced.size() || key_at(start) || traced[start] == ';' || traced[start] == tf::kExchangeLineEnd) {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += tf::kExchangeLineEnd;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::optional<std::int64_t> StampSeconds(std::string_view s) {
  if (s.size() != 19) return std::nullopt;
  const auto num = [&](std::size_t at, std::size_t n) { return std::stoi(std::string(s.substr(at, n))); };
  if (!Digits(s.substr(0, 2)) || !Digits(s.substr(3, 2)) || !Digits(s.substr(6, 4)) || !Digits(s.substr(11, 2)) ||
      !Digits(s.substr(14, 2)) || !Digits(s.substr(17, 2))) {
    return std::nullopt;
  }
  TDateTime date = 0;
  if (!TSDatas::EncodeDate(num(6, 4), num(3, 2), num(0, 2), date)) return std::nullopt;
  return static_cast<std::int64_t>(date) * 86400 + num(11, 2) * 3600 + num(14, 2) * 60 + num(17, 2);
}

bool ReadRequests(const std::string& log_file, const std::string& file_date,
                  const std::function<bool(int number)>& keep_entries,
                  const std::function<bool(Request&&)>& emit) {
  EntryReader reader(log_file);
  Assembler assembler(log_file, file_date, keep_entries, emit);
  while (auto entry = reader.Next()) {
    if (!assembler.Add(std::move(*entry))) return true;
  }
  if (reader.failed()) return false;
  assembler.Finish();
  return true;
}

}  // namespace travix::logview
