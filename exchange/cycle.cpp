// SPDX-License-Identifier: Apache-2.0
// The request cycle.
#include "exchange/cycle.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "exchange/config.h"
#include "exchange/dispatch.h"
#include "exchange/exchange_file.h"
#include "exchange/leftover.h"
#include "exchange/recorder.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "exchange/trace.h"
#include "exchange/trace_format.h"
#include "platform/platform.h"
#include "util/kept_buffers.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {
namespace {

bool Missing(const std::string& field) {
  const auto value = TrimBlanks(field);
  return value.empty() || value == kUnset;
}

// The codes as the layout writes them: two digits for the network, three letters for the function.
// Only a network code of that form reaches the settings file, so request text never names a
// section or key there.
bool IsNetworkCode(const std::string& value) {
  return value.size() == 2 && std::isdigit(static_cast<unsigned char>(value[0])) &&
         std::isdigit(static_cast<unsigned char>(value[1]));
}
bool IsFunctionCode(std::string_view value) {
  value = TrimBlanks(value);
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return value.size() == 3 && std::all_of(value.begin(), value.end(), letter);
}

// Reads the fields that every request carries: the network code, which also brings the network's
// settings section and its configured layout version, and the function code. Each network's
// "Versao" is read and written back once per request, however often its code is repeated.
void ReadCommonFields(const std::vector<std::string>& lines) {
  TLayOutRec& rec = LayOutRec();
  std::map<std::string, std::string> versions;  // network section -> its "Versao"
  for (const auto& line : lines) {
    const auto field = ParseExchangeLine(line);
    if (!field) continue;
    const auto member = FieldOf(field->key);
    if (member == TLayOut::lay000_000) {
      rec[TLayOut::lay000_000] = field->value;
      Cycle().network_section = NetworkDescription(field->value);
      rec[TLayOut::lay010_000] = Cycle().network_section;
      rec[TLayOut::lay001_010] = "002";
      if (!IsNetworkCode(field->value)) continue;  // refused by the dispatch: "Rede Invalida"
      if (const auto known = versions.find(Cycle().network_section); known != versions.end()) {
        rec[TLayOut::lay001_010] = known->second;
        continue;
      }
      SIniFiles().IniValue(Cycle().network_section, "Versao", rec[TLayOut::lay001_010], Config().ini_file, "RW");
      versions[Cycle().network_section] = rec[TLayOut::lay001_010];
    } else if (member == TLayOut::lay000_001) {
      rec[TLayOut::lay000_001] = field->value;
    }
  }
}

// "SOLICITA-AP: (<time>) <path>", the head of a request's entry.
std::string RequestHead(const std::string& path) {
  return std::string(trace_format::kRequestEntry) + std::string(trace_format::kTimeOpen) + SDatas().LongTimeText() +
         std::string(trace_format::kTimeClose) + TraceName(path);
}

// Reports a request file that is no regular file (a link, pipe, device, ...): it is never opened,
// so nothing of what it points to reaches the log or the service, and no response is written.
void RefuseNonPlainRequest(const std::string& path) {
  TraceLine(RequestHead(path) + std::string(trace_format::kRequestNotPlain));
  ReportRequestError(dsv::kInvalidRequest, "Arquivo de Solicitacao Invalido", "Arquivo de Solicitacao Invalido");
}

// The status line of a tick looking for a request.
const std::string kLookingStatus = "Verificando Arquivo de Solicita\xE7\xE3o...";

// A writer that closes the request and opens it again to go on writing would otherwise have its
// first part claimed. After this many rounds of changes the file is left for a later cycle.
constexpr int kSettleRounds = 10;


// Whether the file's size and write time held still for `settle_ms`; false when it kept
// changing or went away.
bool HeldStill(const std::string& path, std::uint32_t settle_ms) {
  if (settle_ms == 0) return true;
  auto& sys = platform::Current();
  auto before = sys.Stamp(path);
  for (int round = 0; before && round < kSettleRounds; ++round) {
    sys.Sleep(settle_ms);
    const auto after = sys.Stamp(path);
    if (after == before) return true;
    before = after;
  }
  return false;
}

// The settings file is looked at once per cycle, not at each of its thirty-odd reads: an edit
// made while a request is served counts from the next cycle. So is the trace log's path, before
// the cycle's first entry.
class IniHold {
 public:
  IniHold() : sys_(platform::Current()) {
    sys_.HoldIniFiles(true);
    HoldTraceLog(true);
  }
  ~IniHold() {
    HoldTraceLog(false);
    sys_.HoldIniFiles(false);
  }
  IniHold(const IniHold&) = delete;
  IniHold& operator=(const IniHold&) = delete;

 private:
  platform::Platform& sys_;
};

// The first of the names just renamed into the request folder that is still there and is a request
// name; empty when none is.
std::string FirstArrived(const std::vector<std::string>& arrived) {
  const Settings& s = Config();
  auto& sys = platform::Current();
  const auto mask = s.request_name.substr(s.request_name.find_last_of('\\') + 1);
  for (const auto& name : arrived) {
    if (!platform::IsPlainName(name) || !platform::MatchesMask(name, mask)) continue;
    if (SetAsideAtStartUp(s.request_folder + name)) continue;
    if (sys.FileExists(s.request_folder + name)) return name;
  }
  return {};
}

// The claimed file of an earlier request, still in the request folder when a new request is to be
// claimed under the same name. One this run answered may go; any other is kept first (copied to
// the leftover folder, or deleted with tracing off). False while it cannot be kept: the new
// request then waits, with a status line at every tick and one trace entry.
bool ClaimedFileCleared(const std::string& claimed) {
  auto& sys = platform::Current();
  CycleState& state = Cycle();
  if (platform::AnsiSameText(state.answered_claim, claimed) && state.answered_stamp) {
    // One look tells whether it is there, whether it is still the one answered, and lets it go if
    // so. A failure to delete it shows in the claim, which then finds the name taken.
    if (sys.RemoveFileIfStamp(claimed, *state.answered_stamp) != platform::RemoveIfResult::kChanged) return true;
  } else if (sys.KindOf(claimed) == platform::EntryKind::kMissing) {
    return true;
  }
  std::string why;
  if (KeepLeftover(claimed, "Envio", why) == KeepResult::kGone) {
    state.wait_traced.clear();
    return true;
  }
  if (!platform::AnsiSameText(state.wait_traced, claimed)) {
    state.wait_traced = claimed;
    TraceLine((why.empty() ? std::string(trace_format::kLeftoverEntry) + TraceName(claimed) +
                                 std::string(trace_format::kLeftoverNotRemoved)
                           : why) +
              std::string(trace_format::kClaimWaits));
  }
  AddStatus("Solicitacao aguardando: " + TraceName(claimed) + " (anterior, nao respondida) nao pode ser guardado");
  return false;
}

}  // namespace

bool RunQuietTick() {
  if (!Cycle().found_nothing) return false;
  // The layout is as that tick cleared it, the settings and the trace log untouched since.
  ClearStatus();
  AddStatus(kLookingStatus);
  RecordCycleEnded();
  return true;
}

CycleState& Cycle() {
  static CycleState state;
  return state;
}

std::string FindRequestFile(const std::string& pattern) {
  // Listed at every tick: a folder that has not changed since the last look need not be read.
  for (const auto& entry : platform::Current().ListAgain(pattern)) {
    if (entry.is_folder) continue;
    if (!platform::IsPlainName(entry.name)) {
      TraceOnce("Nome ignorado na pasta de solicitacao (contem \\ ou /): " + TraceName(entry.name));
      continue;
    }
    const auto slash = pattern.find_last_of('\\');
    if (SetAsideAtStartUp(pattern.substr(0, slash + 1) + entry.name)) continue;
    return entry.name;
  }
  return {};
}

bool CheckRequestFile(const std::vector<std::string>* arrived) {
  const Settings& s = Config();
  std::string found;
  if (arrived) {
    found = FirstArrived(*arrived);
    if (found.empty()) return false;  // a wake-up without a request changes nothing
  }
  Cycle().found_nothing = false;
  ClearStatus();
  AddStatus(kLookingStatus);
  ClearLayout(LayOutRec());
  try {
    if (!arrived) found = FindRequestFile(s.request_folder + s.request_name);
    // An answer still waiting goes first while nothing newer waits: the POS is waiting for it.
    if (HandlePendingResponse(!found.empty())) return false;
    if (found.empty()) {
      Cycle().found_nothing = !arrived;
      return false;
    }
    // Written in place and still being written: nothing happens, the next tick looks again. A file
    // renamed into place is complete: no wait.
    if (!arrived && !HeldStill(s.request_folder + found, s.settle_ms)) return false;
    // Nothing claimed is replaced before it is answered or kept.
    if (!ClaimedFileCleared(s.request_folder + ChangeFileExt(found, ".tmp"))) return false;

    AddStatus("Verificando PBM...");
    ResponseWritten() = false;
    ResetAllClients();
    Cycle().current_request = found;
    Cycle().claimed_name = ChangeFileExt(found, ".tmp");

    const std::string claimed = s.request_folder + Cycle().claimed_name;
    Cycle().claimed_stamp.reset();
    // Claimed and read in one: its stamp as it was looked at before it was read.
    std::vector<std::string> lines;
    platform::ReadResult read = platform::ReadResult::kError;
    const auto claim = ClaimRequestFile(s.request_folder + found, claimed, lines, read, Cycle().claimed_stamp);
    if (claim == platform::ClaimResult::kUnchecked) {
      TraceOnce(std::string(trace_format::kRequestEntry) + TraceName(s.request_folder + found) +
                std::string(trace_format::kRequestUnclaimable) + ": nao ha como saber se o programa que o grava ja o fechou"
                " (travix precisa rodar na mesma conta do programa do PDV, ou com o direito de ver os"
                " arquivos abertos dele)");
    }
    if (claim == platform::ClaimResult::kBusy) RecordClaimRefused(ClaimRefusal::kWriterOpen);
    if (claim == platform::ClaimResult::kUnchecked) RecordClaimRefused(ClaimRefusal::kWriterUnknown);
    if (claim != platform::ClaimResult::kClaimed) {
      AddStatus("Erro ao Renomear Para Arquivo Temporario");
      SetDsvErrorCode(dsv::kRenameFailed);
      SetDsvErrorMessage("Erro ao Renomear Para Arquivo Temporario");
      return false;
    }
    RecordRequestClaimed();
    // From now on the claimed file is this request's: not answered until a response is written.
    Cycle().answered_claim.clear();
    Cycle().large_request = lines.size() >= kLargeExchangeLines;
    if (read == platform::ReadResult::kNotPlain) {
      RecordClaimRefused(ClaimRefusal::kNotPlain);
      RefuseNonPlainRequest(s.request_folder + found);
      return false;
    }
    if (read != platform::ReadResult::kOk && read != platform::ReadResult::kTooLarge) {
      throw std::runtime_error("Nao foi possivel ler o arquivo " + claimed);
    }
    if (TraceEnabled()) {
      TraceLine(ExchangeTraceEntry(RequestHead(s.request_folder + found), JoinExchangeLines(lines)));
    }

    ReadCommonFields(lines);
    if (const std::string bound = RequestBoundError(read, lines); !bound.empty()) {
      ReportRequestError(dsv::kUnexpected, bound, "Erro Desconhecido");
      return false;
    }
    const TLayOutRec& rec = LayOutRec();
    // Where the function code names a settings key (network 00's service key), one that is not
    // three letters is as good as none; network 05 only looks it up and answers an unknown one.
    if (Missing(rec[TLayOut::lay000_000]) || Missing(rec[TLayOut::lay000_001]) ||
        (!IsFunctionCode(rec[TLayOut::lay000_001]) && NetworkOf(rec[TLayOut::lay000_000]) != TCodigodaRede::cdr05)) {
      ReportRequestError(dsv::kInvalidRequest, "Arquivo de Solicitacao Invalido", "Arquivo de Solicitacao Invalido");
      return false;
    }
    return DispatchParse(lines);
  } catch (const std::exception& e) {
    ReportRequestError(dsv::kUnexpected, e.what(), "Erro Desconhecido");
    return false;
  }
}

void RunCycle(CycleHost& host, const std::vector<std::string>* arrived) {
  CycleState& state = Cycle();
  state.idle = false;
  const IniHold hold;
  try {
    if (state.first_tick) {
      state.first_tick = false;
      host.HideToTray();
    }
    if (CheckRequestFile(arrived)) {
      host.ProcessMessages();
      DispatchSend();
    }
    if (!TrimBlanks(state.current_request).empty()) {
      DispatchResponse(Config().response_folder + state.current_request);
    }
  } catch (const std::exception& e) {
    try {
      SetDsvErrorCode(dsv::kUnexpected);
      SetDsvErrorMessage(e.what());
    } catch (...) {
      // nothing more can be done for this request
    }
  } catch (...) {
    // an error that is no exception object: the cycle still ends normally
  }
  // A request answered (its response published, or waiting to be): its claimed file may give way
  // to the next claim.
  if (!TrimBlanks(state.current_request).empty() && ResponseWritten() && state.claimed_stamp) {
    state.answered_claim = Config().request_folder + state.claimed_name;
    state.answered_stamp = state.claimed_stamp;
  }
  // The response is published (or waiting): only now is the fleet view told.
  RecordRequestDone();
  RecordCycleEnded();
  // What the networks kept of the request (a thousand products and their answer lines) is let go
  // now, not at the next claim: the response is written or held whole as text.
  if (!TrimBlanks(state.current_request).empty()) {
    ResetAllClients();
    ReleaseUnusedKeptBuffers();
  }
  // A large request's texts (its envelope, answer and response, each up to a megabyte) are free
  // now; kept by the allocator they would stay the process's until the program ends.
  // Only then: a small request leaves nothing worth the pages faulted in again by the next one.
  if (state.large_request) platform::ReleaseFreeMemory();
  state.large_request = false;
  state.current_request.clear();
  state.idle = true;
}

}  // namespace travix
