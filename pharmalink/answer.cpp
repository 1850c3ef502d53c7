// SPDX-License-Identifier: Apache-2.0
// Reading the concentrator's answer: empty-element tags expanded, the text parsed by the XML tree,
// and its elements walked into the exchange values, the DSV code and message and the response's
// receipt, extra and product lines.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "exchange/config.h"
#include "exchange/result.h"
#include "exchange/trace.h"
#include "pharmalink/password_mask.h"
#include "pharmalink/pharmalink.h"
#include "platform/codepage.h"
#include "util/kept_buffers.h"
#include "util/text.h"
#include "util/utilities.h"
#include "xml/zkxml.h"

namespace travix::pl {
namespace {

// The members of `E` by element name (the member's name without its prefix) in lower case, made
// once from the enumeration's own names: a leaf's name is looked up, not compared with each.
template <typename E>
const std::unordered_map<std::string, E>& ElementNames(std::size_t prefix_length) {
  static const std::unordered_map<std::string, E> names = [prefix_length] {
    std::unordered_map<std::string, E> map;
    for (std::size_t i = 0; i < MemberCount<E>(); ++i) {
      std::string name(MemberName(static_cast<E>(i)).substr(prefix_length));
      for (char& c : name) c = platform::AnsiLower(c);
      map.emplace(std::move(name), static_cast<E>(i));
    }
    return map;
  }();
  return names;
}

// The member of `E` whose element name is `lowered` (a trimmed name in lower case).
template <typename E>
std::optional<E> Element(const std::string& lowered, std::size_t prefix_length = 3) {
  const auto& names = ElementNames<E>(prefix_length);
  const auto it = names.find(lowered);
  return it == names.end() ? std::nullopt : std::optional<E>(it->second);
}

// The answer's product figures as the exchange file's thousandths, as ImpliedDecimals with three
// decimals writes them, in whole numbers: money comes in hundredths (1250 gives 12500, 5 gives
// 0050), quantities in units (2 gives 2000).
std::string Thousandths(std::int64_t value, int times) {
  std::string digits = std::to_string((value < 0 ? -value : value) * times);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}
std::string Money(const std::string& text) { return Thousandths(SAuxiliar().TextToInt(text), 10); }
std::string Quantity(const std::string& text) { return Thousandths(SAuxiliar().TextToInt(text), 1000); }

// The leaves of one product in an answer that become its lines (902, 905, 909 to 912, 920 to 922,
// 999).
constexpr std::size_t kProductLeaves = 10;

// One walk over an answer's elements.
class AnswerWalk {
 public:
  explicit AnswerWalk(TPharmaLinkState& state)
      : st_(state), function_(FunctionOf(state[TCampos::lay000_001])) {}

  // Walks the elements of `top` and, below them, their descendants, in document order. Iterative,
  // with the paths kept in one buffer each: a deeply nested answer needs neither a deep call stack
  // nor a copy of its paths per level.
  void Run(const TZkXmlNodeList& top);

  int products() const { return counter_; }
  bool over_budget() const { return over_budget_; }
  bool too_many_lines() const { return lines_ > kMaxAnswerLines; }
  bool too_many_product_lines() const { return product_lines_ > kMaxProductLines; }

 private:
  void ReadLeaf(const TZkXmlNode& node);
  void ReadCommonLeaf(TXML000 element, const std::string& text);
  // False when the lines taken from the answer would pass the budget (and then nothing is added).
  bool Spend(std::size_t size);
  void AddLine(std::vector<std::string>& lines, TCampos field, const std::string& value);
  void AddProductLine(const char* group, const std::string& value);
  void AddRawLine(const TZkXmlNode& node, const std::string& text);
  bool Is(std::initializer_list<TFuncoes> functions) const;

  TPharmaLinkState& st_;
  std::optional<TFuncoes> function_;
  int counter_ = 0;
  std::string name_path_, attribute_path_;
  std::size_t spent_ = 0;
  bool over_budget_ = false;
  // Receipt and extra lines taken so far; past the bound the answer is refused after the walk.
  std::size_t lines_ = 0;
  // Product lines taken so far; past the bound the answer is refused after the walk.
  std::size_t product_lines_ = 0;
};

void AnswerWalk::Run(const TZkXmlNodeList& top) {
  struct Level {
    const TZkXmlNodeList* siblings;
    int next;
    std::size_t name_path, attribute_path;  // the paths' lengths at this level
  };
  std::vector<Level> levels{{&top, 0, 0, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    name_path_.resize(level.name_path);
    attribute_path_.resize(level.attribute_path);
    if (level.next >= level.siblings->Count()) {
      levels.pop_back();
      continue;
    }
    try {
      const TZkXmlNode& node = level.siblings->Items(level.next++);
      if (node.IsLeaf()) {
        ReadLeaf(node);
        continue;
      }
      if (platform::AnsiSameText(node.Name(), "produto")) {
        ++counter_;
        st_[TCampos::lay901_000] = std::to_string(counter_);
      }
      name_path_ += node.Name();
      name_path_ += '|';
      attribute_path_ += node.Attribute().Value();
      attribute_path_ += ' ';
      levels.push_back({&node.Children(), 0, name_path_.size(), attribute_path_.size()});
    } catch (const std::exception& e) {
      // The rest of this level is skipped; the walk goes on with the enclosing level.
      ReportRequestError(dsv::kUnexpected, std::string("[PRCLERXML]: ") + e.what(), "Erro Desconhecido");
      levels.pop_back();
    }
  }
}

bool AnswerWalk::Is(std::initializer_list<TFuncoes> functions) const {
  if (!function_) return false;
  for (TFuncoes f : functions) {
    if (f == *function_) return true;
  }
  return false;
}

bool AnswerWalk::Spend(std::size_t size) {
  if (over_budget_ || size > kAnswerLinesBudget - spent_) {
    over_budget_ = true;
    return false;
  }
  spent_ += size;
  return true;
}

void AnswerWalk::AddLine(std::vector<std::string>& lines, TCampos field, const std::string& value) {
  if (!Present(value)) return;
  if (++lines_ > kMaxAnswerLines) return;
  std::string line = FieldKeyOf(field);
  if (!Spend(line.size() + 1 + value.size())) return;
  line += '=';
  line += value;
  lines.push_back(std::move(line));
}

void AnswerWalk::AddProductLine(const char* group, const std::string& value) {
  // Past the most the layout can number the answer is refused after the walk; its lines would
  // only be dropped.
  if (!Present(value) || counter_ > kMaxProducts) return;
  if (++product_lines_ > kMaxProductLines || !Spend(8 + value.size())) return;
  // The number in three digits (PadLeft of the counter, which never passes 999 here).
  std::string line;
  line.reserve(8 + value.size());
  line.assign(3, '0');
  for (int n = counter_, i = 2; n > 0 && i >= 0; n /= 10, --i) {
    line[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
  }
  line += group;
  line += "-=";
  line += value;
  // Every leaf is a line, a repeated one too (two EANs of one product give two 902 lines): the
  // response writer's sort orders them.
  st_.product_lines.push_back(std::move(line));
}

void AnswerWalk::AddRawLine(const TZkXmlNode& node, const std::string& text) {
  const std::string& attribute = node.Attribute().Value();
  // A password the service might echo is shown as the trace shows it.
  const bool secret = platform::AnsiSameText(TrimBlanks(node.Name()), "pass_user");
  const std::string_view value = secret ? std::string_view(kPasswordMask) : std::string_view(text);
  const std::size_t size =
      name_path_.size() + node.Name().size() + 1 + attribute_path_.size() + attribute.size() + 1 + value.size();
  if (++lines_ > kMaxAnswerLines || !Spend(size)) return;
  std::string line;
  line.reserve(size);
  line.append(name_path_).append(node.Name()).append("|").append(attribute_path_).append(attribute);
  line.append("=").append(value);
  st_.extra_lines.push_back(std::move(line));
}

void AnswerWalk::ReadCommonLeaf(TXML000 element, const std::string& text) {
  switch (element) {
    case TXML000::xmlheader: case TXML000::xmloperadora: case TXML000::xmlprojeto:
    case TXML000::xmltimestamp: case TXML000::xmlcnpj: case TXML000::xmlterminal:
      break;
    case TXML000::xmlautorizacao: st_[TCampos::lay013_000] = text; break;
    case TXML000::xmlmodalidade: AddLine(st_.extra_lines, TCampos::lay700_006, text); break;
    case TXML000::xmlempresa: AddLine(st_.extra_lines, TCampos::lay700_005, text); break;
    case TXML000::xmlcodigo:
      if (Is({TFuncoes::fncAUT, TFuncoes::fncEPR})) AddProductLine("920", text);
      else if (Is({TFuncoes::fncPJT})) AddLine(st_.extra_lines, TCampos::lay700_003, text);
      break;
    case TXML000::xmldescricao:
      if (Is({TFuncoes::fncAUT, TFuncoes::fncEPR, TFuncoes::fncCNC})) AddProductLine("922", text);
      else if (Is({TFuncoes::fncPJT})) AddLine(st_.extra_lines, TCampos::lay700_004, text);
      break;
    case TXML000::xmlnsu_host: st_[TCampos::lay012_000] = text; break;
    case TXML000::xmlstatus: SetDsvErrorCode(text); break;
    case TXML000::xmlinstrucoes: SetDsvErrorMessage(text); break;
  }
}

void AnswerWalk::ReadLeaf(const TZkXmlNode& node) {
  const std::string text = WithoutCrLf(node.DecodedText());
  std::string name(TrimBlanks(node.Name()));
  for (char& c : name) c = platform::AnsiLower(c);
  if (const auto common = Element<TXML000>(name)) {
    ReadCommonLeaf(*common, text);
    return;
  }
  if (Is({TFuncoes::fncELE})) {
    if (const auto e = Element<TXMLELE>(name)) {
      if (*e == TXMLELE::xmlnome) st_[TCampos::lay090_005] = text;
      else AddLine(st_.extra_lines, TCampos::lay700_007, text);
    } else {
      AddRawLine(node, text);
    }
  } else if (Is({TFuncoes::fncAUT, TFuncoes::fncEPR})) {
    const auto e = Element<TXMLAUT>(name);
    if (!e) {
      AddRawLine(node, text);
      return;
    }
    if (counter_ > kMaxProducts) return;  // refused after the walk: no line to convert for
    switch (*e) {
      case TXMLAUT::xmlean: AddProductLine("902", text); break;
      case TXMLAUT::xmlprc_bruto: AddProductLine("910", Money(text)); break;
      case TXMLAUT::xmlprc_liquido: AddProductLine("911", Money(text)); break;
      case TXMLAUT::xmlprc_receber: AddProductLine("912", Money(text)); break;
      case TXMLAUT::xmldesconto: AddProductLine("909", Money(text)); break;
      case TXMLAUT::xmlqtdade: AddProductLine("905", Quantity(text)); break;
      case TXMLAUT::xmlstatus_prod: AddProductLine("999", text); break;
      case TXMLAUT::xmlmens_prod: AddProductLine("921", text); break;
    }
  } else if (Is({TFuncoes::fncCNF, TFuncoes::fncCNC})) {
    if (Element<TXMLCNF>(name)) AddLine(st_.receipt_lines, TCampos::lay029_000, text);
  } else if (Is({TFuncoes::fncCFR})) {
    if (const auto e = Element<TXMLCFR>(name, 6)) {
      const TCampos field = *e == TXMLCFR::xmlcfrprc_bruto     ? TCampos::lay700_001
                            : *e == TXMLCFR::xmlcfrprc_receber ? TCampos::lay700_002
                                                               : TCampos::lay700_003;
      AddLine(st_.extra_lines, field, text);
    }
  } else if (Is({TFuncoes::fncPJT})) {
    if (const auto e = Element<TXMLPJT>(name)) {
      AddLine(st_.extra_lines, *e == TXMLPJT::xmlidcadastro ? TCampos::lay700_001 : TCampos::lay700_002, text);
    } else {
      AddRawLine(node, text);
    }
  } else {
    // NCN, INC, CNA, NCA and codes outside the functions: every other leaf as a raw line.
    AddRawLine(node, text);
  }
}

// Throws when the answer's text stops before its document does, so that what it holds may be half
// a product. The text is cut short when it ends
//  - inside a start or end tag (a "<" that no ">" follows): an element being opened or closed;
//  - inside an element: the parse leaves an element open, and by the names of the tags (as XML
//    pairs them) some element's end tag never came. A document whose tags do not pair by name
//    but whose elements all close, such as <r><a>1</r>, is whole and read as the tree reads it;
//  - inside a comment, a CDATA section, an instruction or a declaration while no top-level
//    element has been closed yet. Once the first element is whole (the only one read), a trailer
//    cut in the middle of a comment takes nothing from the answer.
void RequireWholeDocument(const TZkXML& doc, std::string_view answer) {
  const TZkXML::Unfinished& unfinished = doc.UnfinishedMarkup();
  const bool tag = unfinished.kind == XmlMarkupKind::kStartTag || unfinished.kind == XmlMarkupKind::kEndTag;
  const std::string where = " na posi\xE7\xE3o " + std::to_string(unfinished.position) + " (resposta incompleta)";
  if (unfinished.position != 0 && tag) throw std::runtime_error("XML inv\xE1lido: tag sem '>'" + where);
  if (doc.Nodes().CurrentNode() != nullptr) {
    std::string name = TZkXML::UnclosedElement(answer);
    if (!name.empty()) {
      constexpr std::size_t kShown = 40;
      if (name.size() > kShown) name = name.substr(0, kShown) + "...";
      throw std::runtime_error("XML inv\xE1lido: elemento <" + name + "> sem tag de fechamento (resposta incompleta)");
    }
  }
  const bool element_read = doc.Nodes().Count() > 1 || (doc.Nodes().Count() == 1 && doc.Nodes().CurrentNode() == nullptr);
  if (unfinished.position == 0 || element_read) return;
  switch (unfinished.kind) {
    case XmlMarkupKind::kComment: throw std::runtime_error("XML inv\xE1lido: coment\xE1rio sem '-->'" + where);
    case XmlMarkupKind::kCData: throw std::runtime_error("XML inv\xE1lido: se\xE7\xE3o CDATA sem ']]>'" + where);
    default: throw std::runtime_error("XML inv\xE1lido: declara\xE7\xE3o sem '>'" + where);
  }
}

}  // namespace

std::string fncVerifiqueXML(std::string_view answer) {
  std::string out;
  out.reserve(answer.size() + answer.size() / 8);
  std::size_t pos = 0;
  // What stands before `copied` is in `out`; the text from there on goes as it is until an empty
  // element's tag is met, so the answer is copied in a few long runs, not tag by tag.
  std::size_t copied = 0;
  try {
    // The scan stops before the last character, as a tag needs at least two.
    while (pos + 1 < answer.size()) {
      if (answer[pos] != '<') {
        std::size_t next = answer.find('<', pos);
        if (next == std::string_view::npos || next + 1 >= answer.size()) next = answer.size();
        pos = next;
        continue;
      }
      const XmlMarkup markup = ReadXmlMarkup(answer, pos);
      // A "<" that no ">" follows is no tag: the rest stays as it is.
      if (markup.end == std::string_view::npos) break;
      const std::size_t close = markup.end - 1;
      // A comment, a CDATA section, an instruction or a declaration holds no tag: a "/>" in it
      // stays as written.
      const bool tag = markup.kind == XmlMarkupKind::kStartTag || markup.kind == XmlMarkupKind::kEndTag;
      if (tag && answer[close - 1] == '/') {
        const std::string_view inside = answer.substr(pos + 1, close - 1 - (pos + 1));  // between "<" and "/"
        const std::size_t blank = inside.find(' ');
        const std::string_view name = TrimBlanks(blank == std::string_view::npos ? inside : inside.substr(0, blank));
        out.append(answer, copied, close - 1 - copied).append(">").append("</").append(name).append(">");
        copied = close + 1;
      }
      pos = close + 1;
    }
    out.append(answer, copied);
  } catch (const std::exception& e) {
    out.append(answer, copied);
    ReportRequestError(dsv::kUnexpected, std::string("[FNCVERIFIQUEXML]: ") + e.what(), "Erro Desconhecido");
  }
  return out;
}

void prcTraduzMsg(const std::string& answer) {
  TPharmaLinkState& st = State();
  try {
    SetDsvErrorCode("0");
    SetDsvErrorMessage("");
    if (Config().TraceOn()) {
      // Made in one string with room for the time stamp: an answer of a thousand products is a
      // third of a megabyte.
      const std::string_view head = trace_format::kAnswerEntry;
      std::string entry = TakeBuffer(head.size() + 2 + answer.size() + kTraceMaskRoom + kTraceStampRoom);
      entry.append(head).append("\r\n").append(answer);
      MaskPassUserInPlace(entry);
      TraceLine(std::move(entry));
    }
    if (answer.find('<') == std::string::npos || answer.find('>') == std::string::npos) {
      SetDsvErrorCode(dsv::kAnswerNotXml);
      SetDsvErrorMessage("[PRCTRADUZMSG-XML]: " + answer);
      return;
    }
    TZkXML doc;
    doc.Nodes().Clear();
    doc.ParseXml(answer);
    // A document that does not end where it should (cut short, or an element never closed) is
    // no answer: what it holds may be half a product, so none of it is taken.
    RequireWholeDocument(doc, answer);
    if (doc.Nodes().Count() == 0) return;

    // What the answer may replace, kept so that a refused answer leaves nothing of itself.
    const auto before = st.values;
    // The service answers each product of the request with up to ten leaves, each a line: the
    // list is made at that size once rather than grown through fresh memory.
    st.product_lines.reserve(std::min(kProductLeaves * st.products.size(), kMaxProductLines));
    AnswerWalk walk(st);
    walk.Run(doc.Nodes()[0].Children());
    std::string refusal;
    if (walk.products() > kMaxProducts) {
      refusal = kTooManyProducts;
    } else if (walk.over_budget()) {
      refusal = "[PRCTRADUZMSG]: Resposta grande demais para o arquivo de resposta (mais de " +
                std::to_string(kAnswerLinesBudget / (1024 * 1024)) + " MB de linhas)";
    } else if (walk.too_many_lines()) {
      refusal = "[PRCTRADUZMSG]: Resposta grande demais para o arquivo de resposta (mais de " +
                std::to_string(kMaxAnswerLines) + " linhas)";
    } else if (walk.too_many_product_lines()) {
      refusal = "[PRCTRADUZMSG]: Resposta grande demais para o arquivo de resposta (mais de " +
                std::to_string(kMaxProductLines) + " linhas de produto)";
    }
    if (!refusal.empty()) {
      st.values = before;
      st.receipt_lines.clear();
      st.extra_lines.clear();
      st.product_lines.clear();
      ReportRequestError(dsv::kUnexpected, refusal, refusal);
    }
  } catch (const std::exception& e) {
    ReportRequestError(dsv::kUnexpected, std::string("[PRCTRADUZMSG]: ") + e.what(), "Erro Desconhecido");
  }
}

}  // namespace travix::pl
