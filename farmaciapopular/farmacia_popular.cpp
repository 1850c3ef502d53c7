// SPDX-License-Identifier: Apache-2.0
// The network-00 client: request reading, the service call with its answer mapping, the envelope
// trace and the response file, for both layout versions.
#include "farmaciapopular/farmacia_popular.h"

#include <array>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "exchange/trace.h"
#include "farmaciapopular/host_settings.h"
#include "farmaciapopular/messages.h"
#include "farmaciapopular/password_mask.h"
#include "farmaciapopular/request_map.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "soap/soap_client.h"
#include "util/kept_buffers.h"
#include "util/scan.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {
namespace fp {
namespace {

using soap::SoapObject;

constexpr const char* kNoConnectionMessage = "Erro na Solicitacao. Sem Conexao ou Servidor Fora do Ar";
constexpr std::uint32_t kPauseAfterFailureMs = 50;
// Version 002 splits an item's result text over 919 and 920, this many characters each.
constexpr std::size_t kItemTextPart = 200;

// One medicine of the request: only what its lines can set (about 120 bytes, where a message
// object of all fifteen MedicamentoDTO fields takes over 1.4 KB). The message objects are made
// from these only when the call's message is built.
struct RequestMedicine {
  std::string coCodigoBarra;
  std::string dsUnidApresentacao;
  double qtPrescrita = 0, qtSolicitada = 0, qtAutorizada = 0, qtDevolvida = 0;
  double vlPrecoVenda = 0, vlPrecoSubsidiadoPaciente = 0, vlPrecoSubsidiadoMS = 0;
};

// The request's lists, shared by both versions; emptied when a request is claimed (a request that
// never reaches the reader, refused at intake, must not answer with the previous sale's items) and
// again by the reader at a network line.
std::vector<RequestMedicine>& Medicines() {
  static std::vector<RequestMedicine> medicines;
  return medicines;
}
std::vector<std::string>& ItemLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Released, not only emptied: a thousand medicines' lists would otherwise stay allocated.
void ClearRequestLists() {
  std::vector<RequestMedicine>().swap(Medicines());
  std::vector<std::string>().swap(ItemLines());
}

void AddItemLine(const std::string& key, const std::string& value) {
  if (value == kUnset) return;
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append(1, '=').append(value);
  ItemLines().push_back(std::move(line));
}

// ---- reading the request ----------------------------------------------------------------------

// Quantities and amounts arrive in thousandths.
double Thousandths(const std::string& value) { return SAuxiliar().TextToFloat(value) / 1000; }

void ApplyMedicineRule(TLayOut family, const std::string& value) {
  auto& medicines = Medicines();
  if (family == TLayOut::lay902_000) {
    if (medicines.empty() || !medicines.back().coCodigoBarra.empty()) {
      if (medicines.size() == kMaxRequestItems) {
        throw std::runtime_error(TooManyRequestItemsText("medicamentos"));
      }
      medicines.emplace_back();
    }
    medicines.back().coCodigoBarra = value;
    return;
  }
  if (medicines.empty()) return;  // no 902 line yet: no medicine for it
  RequestMedicine& current = medicines.back();
  switch (family) {
    case TLayOut::lay904_000: current.qtPrescrita = Thousandths(value); break;
    case TLayOut::lay905_000: {
      const auto function = FunctionOf(LayOutRec()[TLayOut::lay000_001]);
      double& quantity = function == TFuncao::cdfCNC   ? current.qtDevolvida
                         : function == TFuncao::cdfCFR ? current.qtAutorizada
                                                       : current.qtSolicitada;
      quantity = Thousandths(value);
      break;
    }
    case TLayOut::lay906_000: current.dsUnidApresentacao = value; break;
    case TLayOut::lay907_000: current.qtDevolvida = Thousandths(value); break;
    case TLayOut::lay910_000: current.vlPrecoVenda = Thousandths(value); break;
    case TLayOut::lay911_000: current.vlPrecoSubsidiadoPaciente = Thousandths(value); break;
    case TLayOut::lay912_000: current.vlPrecoSubsidiadoMS = Thousandths(value); break;
    default: break;
  }
}

// ---- the call ---------------------------------------------------------------------------------

// A date is sent only when its source field holds something; a text that is no date (the unset
// marker too) goes as the zero date.
std::optional<TDateTime> PrescriptionDate(const std::string& ymd) {
  if (TrimBlanks(ymd).empty()) return std::nullopt;
  return SDatas().YmdToDate(ymd);
}
std::optional<TDateTime> SearchDate(const std::string& ymd, const char* time) {
  if (TrimBlanks(ymd).empty()) return std::nullopt;
  return SDatas().TextToDateTime(SDatas().YmdToDmy(ymd) + " " + time);
}

void AddMedicines(SoapObject& message) {
  for (const RequestMedicine& m : Medicines()) {
    SoapObject& item = message.AddItem("arrMedicamentoDTO");
    item.SetString("coCodigoBarra", m.coCodigoBarra);
    item.SetString("dsUnidApresentacao", m.dsUnidApresentacao);
    item.SetDouble("qtPrescrita", m.qtPrescrita);
    item.SetDouble("qtSolicitada", m.qtSolicitada);
    item.SetDouble("qtAutorizada", m.qtAutorizada);
    item.SetDouble("qtDevolvida", m.qtDevolvida);
    item.SetDouble("vlPrecoVenda", m.vlPrecoVenda);
    item.SetDouble("vlPrecoSubsidiadoPaciente", m.vlPrecoSubsidiadoPaciente);
    item.SetDouble("vlPrecoSubsidiadoMS", m.vlPrecoSubsidiadoMS);
  }
}

// The function's message, filled as its mapping says.
SoapObject RequestMessage(const FunctionMapping& mapping) {
  const TLayOutRec& rec = LayOutRec();
  SoapObject m(*mapping.request);
  if (mapping.medicines) AddMedicines(m);
  for (const MessageField& f : mapping.fields) {
    const std::string& value = rec[f.field];
    switch (f.source) {
      case FieldSource::kText: m.SetString(f.element, value); break;
      case FieldSource::kPrescriptionDate: m.SetDateTime(f.element, PrescriptionDate(value)); break;
      case FieldSource::kSearchStart: m.SetDateTime(f.element, SearchDate(value, "00:00:00")); break;
      case FieldSource::kSearchEnd: m.SetDateTime(f.element, SearchDate(value, "23:59:00")); break;
    }
  }
  return m;
}

// ---- the answer -------------------------------------------------------------------------------

std::string Amount(double value) { return ImpliedDecimals(3, value); }

std::string Suffix(std::size_t index) { return SStrings().PadLeft(std::to_string(index), 3, '0'); }

// The item's result text: whole in 919 under version 001; under version 002 characters 1 to 200
// in 919 and 201 to 400 in 920, both always written.
void AddItemText(TVersao version, const std::string& suffix, const std::string& text) {
  if (version == TVersao::ver001) {
    AddItemLine("919-" + suffix, text);
    return;
  }
  AddItemLine("919-" + suffix, text.substr(0, kItemTextPart));
  AddItemLine("920-" + suffix, text.size() > kItemTextPart ? text.substr(kItemTextPart, kItemTextPart) : "");
}

// The lines an item's result text takes.
std::size_t ItemTextLines(TVersao version) { return version == TVersao::ver001 ? 1 : 2; }

void AddMedicineLines(TVersao version, const std::vector<SoapObject>& medicines) {
  ItemLines().reserve(ItemLines().size() + medicines.size() * (7 + ItemTextLines(version)));
  for (std::size_t i = 0; i < medicines.size(); ++i) {
    const SoapObject& m = medicines[i];
    const std::string n = Suffix(i);
    AddItemLine("902-" + n, m.String("coCodigoBarra"));
    AddItemLine("904-" + n, Amount(m.Double("qtPrescrita")));
    AddItemLine("905-" + n, Amount(m.Double("qtAutorizada")));
    AddItemLine("906-" + n, m.String("dsUnidApresentacao"));
    AddItemLine("911-" + n, Amount(m.Double("vlPrecoSubsidiadoPaciente")));
    AddItemLine("912-" + n, Amount(m.Double("vlPrecoSubsidiadoMS")));
    AddItemLine("910-" + n, Amount(m.Double("vlPrecoVenda")));
    AddItemText(version, n, m.String("inAutorizacaoMedicamento"));
  }
}

void AddReversalLines(TVersao version, const std::vector<SoapObject>& medicines) {
  ItemLines().reserve(ItemLines().size() + medicines.size() * (5 + ItemTextLines(version)));
  for (std::size_t i = 0; i < medicines.size(); ++i) {
    const SoapObject& m = medicines[i];
    const std::string n = Suffix(i);
    AddItemLine("902-" + n, m.String("coCodigoBarra"));
    AddItemLine("907-" + n, Amount(m.Double("qtEstornada")));
    AddItemLine("911-" + n, Amount(m.Double("vlPrecoSubsidiadoPacientePosEstorno")));
    AddItemLine("912-" + n, Amount(m.Double("vlrSubsidiadoMSPosEstorno")));
    AddItemLine("910-" + n, Amount(m.Double("vlrTotalVendaPosEstorno")));
    AddItemText(version, n, m.String("inAutorizacaoEstorno"));
  }
}

// The array whose items become item lines, for the functions that write them.
const char* ItemArrayOf(TFuncao function) {
  switch (function) {
    case TFuncao::cdfAUT: case TFuncao::cdfCNF: case TFuncao::cdfCFR: case TFuncao::cdfCNC:
      return "arrMedicamentoDTO";
    default:
      return nullptr;
  }
}

// The answer field that carries a function's result code.
const char* ResultCodeOf(TFuncao function) {
  switch (function) {
    case TFuncao::cdfAUT: case TFuncao::cdfCNF: return "inAutorizacaoSolicitacao";
    case TFuncao::cdfCFR: case TFuncao::cdfPAT: return "codigoRetorno";
    case TFuncao::cdfCNC: return "inSituacaoEstorno";
    case TFuncao::cdfELE: break;
  }
  return nullptr;
}

void MapAnswer(TVersao version, TFuncao function, const SoapObject& answer) {
  // Checked before anything is mapped, so a refused answer leaves nothing of itself behind. An
  // answer without its result code (the element left out, nil or blank) tells the point of sale
  // nothing: it is a failed call, never an empty code beside the medicines.
  if (const char* code = ResultCodeOf(function); code && TrimBlanks(answer.String(code)).empty()) {
    throw std::runtime_error(std::string("Resposta do servidor sem resultado: o campo ") + code +
                             " nao veio preenchido");
  }
  if (const char* items = ItemArrayOf(function); items && answer.Array(items).size() > kMaxResponseItems) {
    throw std::runtime_error(kTooManyItemsMessage);
  }
  TLayOutRec& rec = LayOutRec();
  const auto count = [&](const char* array) { return std::to_string(answer.Array(array).size()); };
  switch (function) {
    case TFuncao::cdfAUT:
    case TFuncao::cdfCNF:
      SetDsvErrorCode(answer.String("inAutorizacaoSolicitacao"));
      SetDsvErrorMessage(answer.String("descMensagemErro"));
      rec[TLayOut::lay013_000] = answer.String("nuAutorizacao");
      rec[TLayOut::lay090_005] = answer.String("noPessoa");
      rec[TLayOut::lay901_000] = count("arrMedicamentoDTO");
      AddMedicineLines(version, answer.Array("arrMedicamentoDTO"));
      break;
    case TFuncao::cdfCFR:
      SetDsvErrorCode(answer.String("codigoRetorno"));
      SetDsvErrorMessage(answer.String("mensagemRetorno"));
      rec[TLayOut::lay013_000] = answer.String("nuAutorizacao");
      rec[TLayOut::lay901_000] = count("arrMedicamentoDTO");
      AddMedicineLines(version, answer.Array("arrMedicamentoDTO"));
      break;
    case TFuncao::cdfPAT:
      // The found authorisations reach the point-of-sale program as their count only.
      SetDsvErrorCode(answer.String("codigoRetorno"));
      SetDsvErrorMessage(answer.String("mensagemRetorno"));
      rec[TLayOut::lay901_000] = count("arrItemPesquisaDTO");
      break;
    case TFuncao::cdfCNC:
      SetDsvErrorCode(answer.String("inSituacaoEstorno"));
      SetDsvErrorMessage(answer.String("descMensagemErro"));
      rec[TLayOut::lay013_000] = answer.String("nuEstorno");
      rec[TLayOut::lay901_000] = count("arrMedicamentoDTO");
      AddReversalLines(version, answer.Array("arrMedicamentoDTO"));
      break;
    case TFuncao::cdfELE: break;
  }
}

// SOAP and failure texts go into the trace on one continuation line: every line break removed, a
// lone CR or LF (what XML makes of CR LF) as well as a pair.
std::string WithoutLineBreaks(const std::string& text) { return ReplaceLineBreaks(text, ""); }

// Appends the UTF-8 text as Windows-1252 without its line breaks, as WithoutLineBreaks(
// Utf8ToCp1252(text)) gives it but without a whole copy: runs of ASCII go across as they are, and
// each run of other bytes is converted alone (a UTF-8 sequence never holds an ASCII byte, so no
// character is split between runs).
void AppendCp1252WithoutLineBreaks(std::string& out, std::string_view utf8) {
  static constexpr ByteStops kLineBreakOrWide('\r', '\n', '\r', '\n', true);
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t stop = kLineBreakOrWide.Find(utf8, i);
    out.append(utf8.substr(i, stop - i));
    if (stop == utf8.size()) break;
    if (utf8[stop] == '\r' || utf8[stop] == '\n') {
      i = stop + 1;
      continue;
    }
    std::size_t end = stop;
    while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) >= 0x80) ++end;
    platform::AppendUtf8ToCp1252(out, utf8.substr(stop, end - stop));
    i = end;
  }
}

}  // namespace

bool TFarmaciaPopularClient::ParseRequest(const std::vector<std::string>& lines) {
  TLayOutRec& rec = LayOutRec();
  AddStatus(rec[TLayOut::lay010_000]);
  AddStatus("Verificando Informa\xE7\xF5" "es...");
  ClearRequestLists();
  // Version 002 reads medicines only while the request stays a version-002 request of network 00:
  // a line 001-010 naming another version makes it skip the medicine lines after it.
  const auto medicine_rules_apply = [&] {
    return version_ == TVersao::ver001 ||
           (rec[TLayOut::lay000_000] == "00" && rec[TLayOut::lay001_010] == "002");
  };
  try {
    for (const std::string& line : lines) {
      const auto field = ParseExchangeLine(line);
      if (!field) continue;
      if (const auto family = FamilyOf(field->key); family && IsMedicineFamily(*family)) {
        if (*family == TLayOut::lay914_000) {
          rec[TLayOut::lay914_000] = field->value;
          ReadComplements(field->value, rec);
        } else if (medicine_rules_apply()) {
          ApplyMedicineRule(*family, field->value);
        }
        continue;
      }
      const auto member = FieldOf(field->key);
      if (!member) continue;
      if (*member == TLayOut::lay000_000) {
        if (medicine_rules_apply()) ClearRequestLists();
      } else if (IsStoredField(*member)) {
        rec[*member] = field->value;
      }
    }
    return true;
  } catch (const std::exception& e) {
    ReportRequestError(dsv::kUnexpected, e.what(), "Erro Desconhecido");
    return false;
  }
}

void TFarmaciaPopularClient::SendRequest() {
  AddStatus("> Solicitando Informa\xE7\xF5" "es (Aguarde)...");
  TLayOutRec& rec = LayOutRec();
  std::string password, proxy_password;  // kept only to mask them out of failure texts
  try {
    TDadosHost host;
    LoadHostSettings(version_, host);
    password = host.Acesso;
    proxy_password = host.ProxyAcesso;

    SetDsvErrorCode(dsv::kNoConnection);
    SetDsvErrorMessage(kNoConnectionMessage);
    const auto function = FunctionOf(rec[TLayOut::lay000_001]);
    const FunctionMapping* operation = MappingOf(version_, function);
    if (!operation) return;

    soap::SoapClient client({ServiceNamespace(), soap::SoapStyle::kRpcEncoded, ""});
    client.SetUrl(host.URL + host.Servico);
    client.options().proxy = host.ProxySetting();
    // Sent to a proxy that asks for them; one that needs none ignores them.
    client.options().proxy_user = host.ProxyUsuario;
    client.options().proxy_password = host.ProxyAcesso;
    client.options().max_answer_bytes = static_cast<std::size_t>(Config().max_answer_kb) * 1024;
    const std::string method = operation->operation;
    client.before_execute = [&method](const std::string& envelope) { DoBeforeExecute(method, envelope); };

    // The message objects live only while their envelope is written, and the request's medicines
    // are released with them: at the call only the envelope is left of the request.
    std::string envelope;
    {
      SoapObject in1(kUsuarioFarmaciaDTO);
      in1.SetString("usuario", rec[kUserField]);
      in1.SetString("senha", rec[kPasswordField]);
      const SoapObject in0 = RequestMessage(*operation);
      envelope = client.RpcEnvelope(method, {{"in0", &in0}, {"in1", &in1}});
    }
    std::vector<RequestMedicine>().swap(Medicines());
    const SoapObject answer = client.InvokeEnvelope(method, std::move(envelope), *operation->answer);
    AddStatus("< Retorno");
    MapAnswer(version_, *function, answer);
  } catch (const std::exception& e) {
    // The staff read the failure's class in Portuguese; the technical text goes to the trace.
    const soap::FailureReport report = soap::ReportOf(e);
    const auto masked = [&](const std::string& text) { return MaskPassword(MaskPassword(text, password), proxy_password); };
    const std::string text = masked(report.message);
    SetDsvErrorCode(dsv::kUnexpected);
    SetDsvErrorMessage(text);
    AddStatus("*** Erro na Solicita\xE7\xE3o ***");
    if (!report.detail.empty()) AddStatus("   " + text);
    const std::string detail = report.detail.empty() ? std::string() : " [" + masked(report.detail) + "]";
    TraceLine(std::string(trace_format::kAnswerEntry) + "\r\n" + std::string(trace_format::kContinuation) +
              WithoutLineBreaks(text + detail) + "\r\n");
    platform::Current().Sleep(kPauseAfterFailureMs);
  }
}

// The envelope goes into the trace in Windows-1252, on one line, its password masked. The entry is
// made in one string, sized for the log's time stamp too, so that beside the envelope there is only
// this one text of its size: an envelope of a thousand medicines is a megabyte.
void TFarmaciaPopularClient::TraceRequestEnvelope(const std::string& soap_request) {
  static const std::string kHead = std::string(trace_format::kEnvelopeEntry) + "\r\n" +
                                   std::string(trace_format::kContinuation);
  std::string entry = TakeBuffer(kHead.size() + soap_request.size() + kTraceMaskRoom + kTraceStampRoom);
  entry.append(kHead);
  AppendCp1252WithoutLineBreaks(entry, soap_request);
  MaskPasswordElementsInPlace(entry);
  entry += "\r\n";
  TraceLine(std::move(entry));
}

void TFarmaciaPopularClient::WriteResponse(const std::string& response_path) {
  // The response's lines beside the item lines.
  constexpr std::size_t kFieldLines = 25;
  PublishResponse(
      response_path,
      [] {
        const TLayOutRec& rec = LayOutRec();
        std::vector<std::string> lines;
        lines.reserve(kFieldLines + ItemLines().size());
        for (TLayOut f : {TLayOut::lay000_000, TLayOut::lay000_001, TLayOut::lay001_000}) AddField(lines, f, rec[f]);
        AddField(lines, TLayOut::lay001_001, std::to_string(platform::Current().WindowHandle()));
        for (TLayOut f : {TLayOut::lay001_002, TLayOut::lay001_003, TLayOut::lay001_004, TLayOut::lay001_010,
                          TLayOut::lay002_000, TLayOut::lay009_000, TLayOut::lay010_000, TLayOut::lay012_000,
                          TLayOut::lay013_000, TLayOut::lay022_000, TLayOut::lay023_000, TLayOut::lay028_000}) {
          AddField(lines, f, rec[f]);
        }
        AddField(lines, TLayOut::lay030_000, ResponseMessage(rec[TLayOut::lay030_000], true));
        for (TLayOut f : {TLayOut::lay500_000, TLayOut::lay500_001, TLayOut::lay901_000}) AddField(lines, f, rec[f]);
        // Taken, not copied: a response is built once, and nothing reads the item lines after it.
        lines.insert(lines.end(), std::make_move_iterator(ItemLines().begin()), std::make_move_iterator(ItemLines().end()));
        // 090-003 (the password) and the prescriber's 090-500 to 090-502 are never written.
        for (TLayOut f : {TLayOut::lay090_000, TLayOut::lay090_001, TLayOut::lay090_002, TLayOut::lay090_004,
                          TLayOut::lay090_005}) {
          AddField(lines, f, rec[f]);
        }
        return lines;
      },
      ResponseStyle{.blank_line_after_trace = true});
}

void TFarmaciaPopularClient::ResetRequestState() { ClearRequestLists(); }

}  // namespace fp

void RegisterFarmaciaPopularClients() {
  static fp::TFarmaciaPopularClient version001(TVersao::ver001);
  static fp::TFarmaciaPopularClient version002(TVersao::ver002);
  RegisterClient(TCodigodaRede::cdr00, TVersao::ver001, &version001);
  RegisterClient(TCodigodaRede::cdr00, TVersao::ver002, &version002);
}

}  // namespace travix
