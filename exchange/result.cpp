// SPDX-License-Identifier: Apache-2.0
// Result codes and messages, and response publication.
#include "exchange/result.h"

#include <optional>
#include <stdexcept>

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/exchange_file.h"
#include "exchange/leftover.h"
#include "exchange/status.h"
#include "exchange/trace.h"
#include "exchange/trace_format.h"
#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {
namespace {

constexpr std::uint32_t kWaitLimitMs = 10000;
constexpr std::uint32_t kWaitPauseMs = 200;

std::string ReadOverride(const char* key) {
  std::string value;
  try {
    SIniFiles().IniValue(Config().error_section, key, value, Config().ini_file, "R");
  } catch (const std::exception&) {
    value.clear();  // an unreadable file means no override
  }
  return value;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0, pos;
  while ((pos = text.find(from, start)) != std::string::npos) {
    out.append(text, start, pos - start).append(to);
    start = pos + from.size();
  }
  return out.append(text, start, std::string::npos);
}

// Every line break (CR LF, and the lone CR or LF that a SOAP answer's XML leaves of one) as "|",
// and "=" as "->": a message that fits on one exchange line as one value.
std::string OneLineValue(const std::string& message) {
  return ReplaceAll(ReplaceLineBreaks(message, "|"), "=", "->");
}

// A response line that no value can split: a line break inside a value would end the line for
// the point-of-sale program's reader and leave the rest as a stray line without a key.
// Changed in place, and only a line that holds one: a response has thousands of lines.
void MakeOneResponseLine(std::string& line) {
  for (const char c : line) {
    if (c == '\r' || c == '\n') {
      line = ReplaceLineBreaks(line, "|");
      return;
    }
  }
}

// "RESPOSTA-AP: (<time>) <path>", the head of a response's entries.
std::string ResponseHead(const std::string& path) {
  return std::string(trace_format::kResponseEntry) + std::string(trace_format::kTimeOpen) + SDatas().LongTimeText() +
         std::string(trace_format::kTimeClose) + TraceName(path);
}

// Clears the way for a response under `path`: a response the point-of-sale program has not
// collected is kept in the leftover folder before it goes (with tracing off it is deleted, retried
// for up to 10 s as a held file is). False when it is still there: one that could not be kept
// stays, and the new response waits for it to go.
// Keeps an uncollected response before it goes. One that cannot be kept (or removed once kept:
// the point of sale still holds it) is not traced: the new response waits for it as a pending one,
// which its own trace entry and status lines tell of.
bool KeepUncollected(const std::string& path) {
  std::string why;
  return KeepLeftover(path, "Resposta", why) == KeepResult::kGone;
}

bool UncollectedResponseCleared(const std::string& path) {
  if (!Config().TraceOn()) return WaitDelete(path);
  if (platform::Current().KindOf(path) == platform::EntryKind::kMissing) return true;
  return KeepUncollected(path);
}

}  // namespace

TLayOutRec& LayOutRec() {
  static TLayOutRec record = [] {
    TLayOutRec r;
    ClearLayout(r);
    return r;
  }();
  return record;
}

namespace {
// An answer not yet published: saved as its work file but not renamed into place (the
// point-of-sale program still held the last response), or not even saved (`written` false: the
// disk was full or failing). Published at a later tick, or kept aside; never simply lost.
struct PendingResponse {
  std::string work;
  std::string response;
  std::string text;  // the response file's text, as traced
  bool written = true;
};
std::optional<PendingResponse>& Pending() {
  static std::optional<PendingResponse> pending;
  return pending;
}
}  // namespace

bool& ResponseWritten() {
  static bool written = false;
  return written;
}

std::string& ResultCodeAsSet() {
  static std::string code(kUnset);
  return code;
}

void SetDsvErrorCode(const std::string& code) {
  ResultCodeAsSet() = code;
  const std::string forced = ReadOverride("DSV ERRO CD");
  LayOutRec()[TLayOut::lay009_000] = TrimBlanks(forced).empty() ? code : forced;
}

void SetDsvErrorMessage(const std::string& message) {
  const std::string forced = ReadOverride("DSV ERRO MSG");
  if (!forced.empty()) {
    LayOutRec()[TLayOut::lay030_000] = forced;
    return;
  }
  LayOutRec()[TLayOut::lay030_000] = ReplaceAll(OneLineValue(message), std::string(1, '\0'), "[000]");
}

void ReportRequestError(const std::string& code, const std::string& message, const std::string& status_line) {
  SetDsvErrorCode(code);
  SetDsvErrorMessage(message);
  AddStatus("");
  AddStatus(status_line);
}

bool WaitDelete(const std::string& path) {
  auto& sys = platform::Current();
  const std::uint32_t start = sys.TickCount();
  while (sys.FileExists(path)) {
    // A pause only after a refused delete: a deleted file needs no waiting for.
    if (!sys.RemoveFile(path)) sys.Sleep(kWaitPauseMs);
    if (sys.TickCount() - start > kWaitLimitMs) return !sys.FileExists(path);
  }
  return true;
}

bool WaitRename(const std::string& source, const std::string& target, bool* renamed, bool tried) {
  auto& sys = platform::Current();
  const std::uint32_t start = sys.TickCount();
  if (renamed) *renamed = false;
  // The rename itself refuses a missing source and an existing target, so the first attempt is
  // made without looking first; only a refusal is looked into, as the rounds below do. One the
  // caller already made counts as that first attempt.
  bool first = true;
  for (;;) {
    if (!first && !(sys.FileExists(source) && !sys.FileExists(target))) return true;
    if (!(first && tried) && sys.RenameFile(source, target)) {
      // The source is the target now: nothing more to look at.
      if (renamed) *renamed = true;
      return sys.TickCount() - start <= kWaitLimitMs;
    }
    if (first && !(sys.FileExists(source) && !sys.FileExists(target))) {
      return true;  // nothing to rename, or the target is taken
    }
    sys.Sleep(kWaitPauseMs);
    first = false;
    if (sys.TickCount() - start > kWaitLimitMs) return false;
  }
}

namespace {

// A newer request waits: the answer goes to the leftover folder (with tracing off, it is deleted, as
// a stale work file is). False when it could not be kept: it then stays pending.
bool SetPendingAside(const PendingResponse& p) {
  auto& sys = platform::Current();
  if (!Config().TraceOn()) {
    if (p.written) sys.RemoveFile(p.work);
    return true;
  }
  const std::string folder = LeftoverFolder();
  std::string time = SDatas().TimeText();
  std::erase(time, ':');
  const std::string name = p.response.substr(p.response.find_last_of('\\') + 1);
  const std::string base = folder + SDatas().DateToYmd(SDatas().Now()) + "-" + time + "-Pendente-" + name;
  std::string target = base;
  for (int n = 2; sys.FileExists(target) && n < 1000; ++n) target = base + "-" + std::to_string(n);
  if (!SAuxiliar().ForceFolders(folder) || !sys.CreateNewFile(target, p.text)) {
    AddStatus("Resposta pendente: nao foi possivel guarda-la em " + folder);
    return false;
  }
  if (p.written) sys.RemoveFile(p.work);
  TraceLine(ResponseHead(p.response) + std::string(trace_format::kResponsePendingSetAside) + TraceName(target));
  return true;
}

}  // namespace

bool HandlePendingResponse(bool newer_request_waits) {
  auto& pending = Pending();
  if (!pending) return false;
  auto& sys = platform::Current();
  const std::string stamp = ResponseHead(pending->response);
  if (newer_request_waits) {
    // Published now, it would be read as the new request's answer.
    if (!SetPendingAside(*pending)) return true;
    pending.reset();
    return false;
  }
  if (!pending->written) {
    if (!sys.CreateNewFile(pending->work, pending->text)) {
      AddStatus("Resposta pendente: nao foi possivel gravar " + pending->work);
      return true;
    }
    pending->written = true;
  } else if (!sys.FileExists(pending->work)) {
    TraceLine(stamp + std::string(trace_format::kResponsePendingRemoved));
    pending.reset();
    return true;
  }
  // One attempt a tick: the point-of-sale program may hold its last response for a long time.
  if (sys.FileExists(pending->response)) {
    if (!Config().TraceOn()) {
      sys.RemoveFile(pending->response);
    } else {
      KeepUncollected(pending->response);
    }
  }
  if (!sys.FileExists(pending->response) && sys.RenameFile(pending->work, pending->response)) {
    TraceLine(stamp + std::string(trace_format::kResponsePendingPublished));
    pending.reset();
  } else {
    AddStatus("Resposta pendente: aguardando a liberacao de " + pending->response);
  }
  return true;
}

void ForgetPendingResponse() { Pending().reset(); }

std::string ResponseMessage(const std::string& message, bool replace) {
  std::string text = replace ? OneLineValue(message) : message;
  if (text.size() > kResponseMessageLimit) text.resize(kResponseMessageLimit);
  return text;
}

void PublishResponse(const std::string& response_path,
                     const std::function<std::vector<std::string>()>& build_lines, ResponseStyle style) {
  if (ResponseWritten()) return;
  ResponseWritten() = true;
  const std::string work = ChangeFileExt(response_path, ".wrk");
  UncollectedResponseCleared(response_path);
  try {
    std::vector<std::string> lines = build_lines();
    for (std::string& line : lines) MakeOneResponseLine(line);
    if (lines.size() >= kLargeExchangeLines) Cycle().large_request = true;
    const std::string text = JoinExchangeLines(lines);
    if (TraceEnabled()) {
      std::string entry = ExchangeTraceEntry(ResponseHead(response_path), text);
      if (style.blank_line_after_trace) entry += "\r\n";
      TraceLine(std::move(entry));
    }
    // A new file only: a name planted in the response folder (a link, a pipe) that WaitDelete could
    // not remove, or that came back in between, is never written through.
    auto& sys = platform::Current();
    // Written and renamed into place in one go. A work file left from before (a run stopped while
    // publishing) is deleted only when it is found in the way.
    auto made = sys.CreateNewFileAs(work, response_path, text);
    if (made == platform::CreateAsResult::kNotWritten && sys.FileExists(work)) {
      WaitDelete(work);
      made = sys.CreateNewFileAs(work, response_path, text);
    }
    if (made == platform::CreateAsResult::kNotWritten) {
      if (sys.FileExists(work)) throw std::runtime_error("Nao foi possivel gravar o arquivo " + work);
      // The name was free and the write still failed (a full or failing disk, no right to write):
      // the answer waits in memory and is written at a later tick; the claimed request stays.
      Pending() = PendingResponse{work, response_path, text, false};
      AddStatus("*** ERRO *** ");
      AddStatus("   Nao foi possivel gravar o arquivo " + work + ": resposta pendente");
      TraceLine(ResponseHead(response_path) + std::string(trace_format::kResponseUnwritable) + TraceName(work) +
                "; nova tentativa a cada ciclo");
      return;
    }
    // Renamed here, the work file is the response now; otherwise it may still be there.
    bool renamed = made == platform::CreateAsResult::kRenamed;
    if (!renamed && (!WaitRename(work, response_path, &renamed, /*tried=*/true) || (!renamed && sys.FileExists(work)))) {
      // The last response is still there (held by the point-of-sale program): this one waits as
      // its work file and is published at a later tick, unless a newer request comes first.
      Pending() = PendingResponse{work, response_path, text, true};
      TraceLine(ResponseHead(response_path) + std::string(trace_format::kResponsePending));
    }
  } catch (const std::exception& e) {
    AddStatus("*** ERRO *** ");
    AddStatus(std::string("   ") + e.what());
  }
}

}  // namespace travix
