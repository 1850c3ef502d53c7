// SPDX-License-Identifier: Apache-2.0
// The network-05 client's state, its request reader, its envelope trace and its registration.
#include "pharmalink/pharmalink.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "exchange/exchange_file.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "exchange/trace.h"
#include "pharmalink/host_settings.h"
#include "pharmalink/password_mask.h"
#include "pharmalink/request_map.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "util/kept_buffers.h"
#include "util/text.h"
#include "util/utilities.h"
#include "xml/zkxml.h"

namespace travix {
namespace pl {

void TPharmaLinkState::Reset() {
  for (auto& value : values) value = kUnset;
  // Released, not only emptied: a thousand products' lists would otherwise stay allocated.
  std::vector<TProdutos>().swap(products);
  std::vector<std::string>().swap(receipt_lines);
  std::vector<std::string>().swap(extra_lines);
  std::vector<std::string>().swap(product_lines);
  read = false;
}

void TPharmaLinkClient::ResetRequestState() {
  State().Reset();
  // The XML elements of a thousand products are megabytes: beyond what a sale of a few hundred
  // products needs, given back.
  TZkXML::ReleaseNodePool(kKeptXmlNodeBytes);
}

TPharmaLinkState& State() {
  static TPharmaLinkState state;
  return state;
}

bool Present(std::string_view value) {
  const auto trimmed = TrimBlanks(value);
  return !trimmed.empty() && trimmed != kUnset;
}

namespace {

// The number in general format: up to 15 significant digits, no trailing zeros, the system's
// decimal separator; a scientific form only where fixed notation would need more digits.
std::string GeneralFormat(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  const char separator = platform::Current().Regional().decimal_separator;
  for (char& c : text) c = c == '.' ? separator : c;
  // The exponent as "E" with its sign only when negative and without leading zeros (1E-7, 1E20).
  if (const auto e = text.find('E'); e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.erase(0, 1);
    text = text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  return text;
}

double Thousandths(const std::string& value) { return SAuxiliar().TextToFloat(value) / 1000; }

// A product line of the request. Lines of the other groups before any 902 line have no product
// to go to and are ignored, as network 00 does with its medicine lines. A request of more products
// than a response can list is refused whole, before any call.
void ApplyProductLine(TCampos group, const std::string& value) {
  auto& products = State().products;
  if (group == TCampos::lay902_000) {
    if (products.empty() || !products.back().EAN.empty()) {
      if (products.size() == kMaxRequestItems) {
        throw std::runtime_error(TooManyRequestItemsText("produtos"));
      }
      products.emplace_back();
    }
    products.back().EAN = value;
    return;
  }
  if (products.empty()) return;
  TProdutos& last = products.back();
  switch (group) {
    case TCampos::lay905_000: last.Quantidade = GeneralFormat(Thousandths(value)); break;
    case TCampos::lay910_000: last.PrecoBruto = ImpliedDecimals(2, Thousandths(value)); break;
    case TCampos::lay911_000: last.PrecoLiquido = ImpliedDecimals(2, Thousandths(value)); break;
    case TCampos::lay920_000: last.Codigo = value; break;
    case TCampos::lay922_000: last.Descricao = value; break;
    default: break;
  }
}

}  // namespace

std::string WithoutCrLf(std::string text) {
  if (text.find('\r') == std::string::npos) return text;
  // One pass: a text with many line breaks must not cost a copy of its tail for each.
  std::size_t write = 0;
  for (std::size_t read = 0; read < text.size(); ++read) {
    if (text[read] == '\r' && read + 1 < text.size() && text[read + 1] == '\n') {
      ++read;
      continue;
    }
    text[write++] = text[read];
  }
  text.resize(write);
  return text;
}

bool fncLerSolicitacao(const std::vector<std::string>& lines) {
  AddStatus(kSection);
  AddStatus("Verificando Informa\xE7\xF5" "es...");
  TPharmaLinkState& st = State();
  st.Reset();
  st.read = true;
  try {
    // Each 902 line starts a product: the list is made once at its size (as far as a response
    // can number them) instead of growing through fresh memory a thousand products long.
    const auto starts = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return std::string_view(line).substr(0, 4) == "902-";
    });
    st.products.reserve(std::min(static_cast<std::size_t>(starts), kMaxRequestItems));
    for (const std::string& line : lines) {
      const auto field = ParseExchangeLine(line);
      if (!field) continue;
      const std::string key(TrimBlanks(field->key));
      if (key.empty() || key.front() == ';') continue;
      if (const auto group = FamilyOfKey<TCampos>(key); group && IsProductGroup(*group)) {
        ApplyProductLine(*group, field->value);
      } else if (const auto member = FieldOfKey<TCampos>(key); member && IsRequestField(*member)) {
        st[*member] = field->value;
      }
    }
    return true;
  } catch (const std::exception& e) {
    ReportRequestError(dsv::kUnexpected, e.what(), "Erro Desconhecido");
    return false;
  }
}

// The entry is made in one string, from memory kept for it, with room for the log's time stamp:
// the envelope of a thousand products is a third of a megabyte.
void TPharmaLinkClient::TraceRequestEnvelope(const std::string& soap_request) {
  static const std::string kHead =
      std::string(trace_format::kEnvelopeEntry) + "\r\n" + std::string(trace_format::kContinuation);
  std::string entry = TakeBuffer(kHead.size() + soap_request.size() + kTraceMaskRoom + kTraceStampRoom);
  entry.append(kHead);
  platform::AppendUtf8ToCp1252(entry, soap_request);
  // The envelope's CR LF pairs go, not the head's.
  if (entry.find('\r', kHead.size()) != std::string::npos) {
    std::string envelope = WithoutCrLf(entry.substr(kHead.size()));
    entry.replace(kHead.size(), std::string::npos, envelope);
  }
  MaskPassUserInPlace(entry);
  TraceLine(std::move(entry));
}

}  // namespace pl

void RegisterPharmaLinkClients() {
  static pl::TPharmaLinkClient client;
  RegisterClient(TCodigodaRede::cdr05, std::nullopt, &client);
}

}  // namespace travix
