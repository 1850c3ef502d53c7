// The request cycle.
#include "exchange/cycle.h"

#include <stdexcept>

#include "exchange/config.h"
#include "exchange/dispatch.h"
#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "exchange/trace.h"
#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {
namespace {

bool Missing(const std::string& field) {
  const auto value = TrimBlanks(field);
  return value.empty() || value == kUnset;
}

// Reads the fields that every request carries: the network code, which also brings the network's
// settings section and its configured layout version, and the function code.
void ReadCommonFields(const std::vector<std::string>& lines) {
  TLayOutRec& rec = LayOutRec();
  for (const auto& line : lines) {
    const auto field = ParseExchangeLine(line);
    if (!field) continue;
    const auto member = FieldOf(field->key);
    if (member == TLayOut::lay000_000) {
      rec[TLayOut::lay000_000] = field->value;
      Cycle().network_section = NetworkDescription(field->value);
      rec[TLayOut::lay010_000] = Cycle().network_section;
      rec[TLayOut::lay001_010] = "002";
      SIniFiles().IniValue(Cycle().network_section, "Versao", rec[TLayOut::lay001_010], Config().ini_file, "RW");
    } else if (member == TLayOut::lay000_001) {
      rec[TLayOut::lay000_001] = field->value;
    }
  }
}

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

}  // namespace

CycleState& Cycle() {
  static CycleState state;
  return state;
}

std::string FindRequestFile(const std::string& pattern) {
  for (const auto& entry : platform::Current().List(pattern)) {
    if (!entry.is_folder) return entry.name;
  }
  return {};
}

bool CheckRequestFile() {
  ClearStatus();
  AddStatus("Verificando Arquivo de Solicita\xE7\xE3o...");
  ClearLayout(LayOutRec());
  const Settings& s = Config();
  try {
    const std::string found = FindRequestFile(s.request_folder + s.request_name);
    if (found.empty()) return false;
    // Still being written: nothing happens, the next cycle looks again.
    if (!HeldStill(s.request_folder + found, s.settle_ms)) return false;

    AddStatus("Verificando PBM...");
    ResponseWritten() = false;
    ResetAllClients();
    Cycle().current_request = found;
    Cycle().claimed_name = ChangeFileExt(found, ".tmp");

    auto& sys = platform::Current();
    const std::string claimed = s.request_folder + Cycle().claimed_name;
    sys.RemoveFile(claimed);
    if (!sys.RenameFile(s.request_folder + found, claimed)) {
      AddStatus("Erro ao Renomear Para Arquivo Temporario");
      SetDsvErrorCode(dsv::kRenameFailed);
      SetDsvErrorMessage("Erro ao Renomear Para Arquivo Temporario");
      return false;
    }

    std::vector<std::string> lines;
    if (!LoadExchangeFile(claimed, lines)) throw std::runtime_error("Nao foi possivel ler o arquivo " + claimed);
    TraceLine("SOLICITA-AP: (" + SDatas().LongTimeText() + ") " + s.request_folder + found + "\r\n" +
              TraceExchangeText(MaskExchangePassword(JoinExchangeLines(lines))));

    ReadCommonFields(lines);
    const TLayOutRec& rec = LayOutRec();
    if (Missing(rec[TLayOut::lay000_000]) || Missing(rec[TLayOut::lay000_001])) {
      ReportRequestError(dsv::kInvalidRequest, "Arquivo de Solicitacao Invalido", "Arquivo de Solicitacao Invalido");
      return false;
    }
    return DispatchParse(lines);
  } catch (const std::exception& e) {
    ReportRequestError(dsv::kUnexpected, e.what(), "Erro Desconhecido");
    return false;
  }
}

void RunCycle(CycleHost& host) {
  CycleState& state = Cycle();
  state.idle = false;
  try {
    if (state.first_tick) {
      state.first_tick = false;
      host.HideToTray();
    }
    if (CheckRequestFile()) {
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
  state.current_request.clear();
  state.idle = true;
}

}  // namespace travix
