// SPDX-License-Identifier: Apache-2.0
// The literal models: each routine follows the steps of its description in order, with plain
// strings and no care for speed.
#include "models.h"

#include <cstdio>
#include <set>
#include <stdexcept>

namespace travix::model {

namespace {
constexpr std::size_t npos = std::string::npos;

// Changes A to Z alone and ignores the locale; accented bytes such as \xC9 stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "?" marks an absent value, and with blanks around it too. The response has no line for such
// values.
bool Present(const std::string& value) {
  const std::string t = Trim(value);
  return !t.empty() && t != "?";
}
}  // namespace

// Takes off every byte up to the blank, so tabs, line breaks and NULs go too. The unsigned
// comparison keeps accented bytes, which would be negative as plain char and be cut away.
std::string Trim(const std::string& s) {
  std::size_t from = 0, to = s.size();
  while (from < to && static_cast<unsigned char>(s[from]) <= ' ') ++from;
  while (to > from && static_cast<unsigned char>(s[to - 1]) <= ' ') --to;
  return s.substr(from, to - from);
}

// Goes on behind the inserted text, so turning "&" into "&amp;" doesn't find its own result again.
// The text to find must not be empty, or the loop would not end.
std::string ReplaceAll(std::string target, const std::string& find, const std::string& replacement) {
  std::size_t pos = 0;
  for (;;) {
    pos = target.find(find, pos);
    if (pos == npos) return target;
    target.erase(pos, find.size());
    target.insert(pos, replacement);
    pos += replacement.size();
  }
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// ---- the XML tree --------------------------------------------------------------------------------

void SetName(Node& node, const std::string& tag_text) {
  // Traced for <produto k="v" t="x">: the name is produto, the attribute name is k, and the value
  // runs from the first quote to the end without its quotes, so it is "v t=x". Only one attribute
  // is kept.
  std::string name = tag_text;                                      // 1
  if (!name.empty() && name.front() == '<') name.erase(0, 1);       // 2
  if (!name.empty() && name.back() == '>') name.pop_back();
  name = Trim(name);                                                // 3
  node.name = name;
  // Without an equals sign the whole tag text is the name, inner blanks included: <a b> is named
  // "a b".
  if (name.find('=') == npos) return;                               // 4
  std::string rest;                                                 // 5
  const std::size_t blank = name.find(' ');
  // With no blank the text is all attribute: <a=1> has an empty name, the attribute name a and the
  // value "a=1".
  if (blank == npos) {
    rest = name;
    node.name.clear();
  } else {
    rest = name.substr(blank);
    node.name = name.substr(0, blank);
  }
  // 6: up to its first equals sign; a rest without one (the sign stood in the name) gives none,
  // as a copy up to a position of 0 does.
  const std::size_t equals = rest.find('=');
  node.attribute_name = equals == npos ? std::string() : Trim(rest.substr(0, equals));
  // An unquoted value keeps the whole rest: id=7 gives the name id and the value "id=7".
  const std::size_t quote = rest.find('"');                         // 7
  if (quote != npos) rest = rest.substr(quote);
  rest = ReplaceAll(rest, "\"", "");
  node.attribute_value = Trim(ReplaceAll(rest, "\"", ""));
}

// The "&" has to go first, or the entities written by the later steps would be escaped again. Text
// that arrives as "&lt;" is escaped too and stored as "&amp;lt;".
void SetText(Node& node, const std::string& value) {
  std::string t = value;
  t = ReplaceAll(t, "&", "&amp;");
  t = ReplaceAll(t, "<", "&lt;");
  t = ReplaceAll(t, ">", "&gt;");
  t = ReplaceAll(t, "'", "&apos;");
  t = ReplaceAll(t, "\"", "&quot;");
  node.text = t;
}

// Decoding "&amp;" first lets the later steps see what it uncovers: the stored "&amp;lt;" becomes
// "&lt;" and then "<". So this undoes both SetText and the entity in the answer.
std::string Node::DecodedText() const {
  std::string t = text;
  t = ReplaceAll(t, "&amp;", "&");
  t = ReplaceAll(t, "&lt;", "<");
  t = ReplaceAll(t, "&gt;", ">");
  t = ReplaceAll(t, "&apos;", "'");
  t = ReplaceAll(t, "&quot;", "\"");
  return t;
}

Node& Document::OpenNode(const std::string& tag_text) {
  auto node = std::make_unique<Node>();
  node->parent = current;
  SetName(*node, tag_text);
  Node* added = node.get();
  // The parent, or the document for a root, owns the node; current only points to it. With nothing
  // open the node becomes another root, so a document can have several.
  if (current != nullptr) {
    current->children.push_back(std::move(node));
  } else {
    nodes.push_back(std::move(node));
  }
  current = added;
  return *added;
}

// Needs an open node, which the parser checks first. The name in the end tag plays no part:
// whichever node is innermost is closed.
void Document::CloseNode() { current = current->parent; }

namespace {

// Where the markup at the "<" at `pos` ends (one past it), as the README's markup rule reads.
struct MarkupEnd {
  Markup kind;
  // npos when the text stops before the markup does.
  std::size_t end;
};
std::size_t After(const std::string& text, std::size_t from, const std::string& what) {
  const std::size_t at = text.find(what, from);
  return at == npos ? npos : at + what.size();
}
// pos must not lie past the end of the text, or the subtraction would wrap.
bool At(const std::string& text, std::size_t pos, const std::string& what, bool any_case = false) {
  if (text.size() - pos < what.size()) return false;
  const std::string part = text.substr(pos, what.size());
  return any_case ? SameText(part, what) : part == what;
}
// The special forms are tested before the plain "<!", which would stop at the first ">":
// <![CDATA[a>b]]> would be cut after "a>".
MarkupEnd MarkupAt(const std::string& text, std::size_t pos) {
  if (At(text, pos, "<!--")) return {Markup::kComment, After(text, pos + 4, "-->")};
  if (At(text, pos, "<![CDATA[")) return {Markup::kCData, After(text, pos + 9, "]]>")};
  if (At(text, pos, "<!DOCTYPE", true)) {
    // Up to the ">" outside quotes and brackets; in brackets, comments and instructions whole.
    char quote = 0;
    // In <!DOCTYPE r [<!ELEMENT r ANY><!-- ]> -->]> neither the ">" of ELEMENT nor the "]>" inside
    // the comment ends the declaration; the last ">" does.
    bool brackets = false;
    std::size_t i = pos + 9;
    while (i < text.size()) {
      const char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (brackets && At(text, i, "<!--")) {
        const std::size_t end = After(text, i + 4, "-->");
        if (end == npos) return {Markup::kDeclaration, npos};
        i = end;
        continue;
      } else if (brackets && At(text, i, "<?")) {
        const std::size_t end = After(text, i + 2, "?>");
        if (end == npos) return {Markup::kDeclaration, npos};
        i = end;
        continue;
      } else if (brackets && c == ']') {
        // A flag and not a depth: the first "]" outside quotes ends the brackets, even after a
        // second "[".
        brackets = false;
      } else if (!brackets && c == '[') {
        brackets = true;
      } else if (!brackets && c == '>') {
        return {Markup::kDeclaration, i + 1};
      }
      ++i;
    }
    return {Markup::kDeclaration, npos};
  }
  if (At(text, pos, "<!")) return {Markup::kDeclaration, After(text, pos + 2, ">")};
  if (At(text, pos, "<?")) {
    const std::size_t first = text.find('>', pos + 2);
    if (first == npos) return {Markup::kInstruction, npos};
    if (text[first - 1] == '?') return {Markup::kInstruction, first + 1};
    const std::size_t end = text.find("?>", first);
    // With a ">" inside, the instruction reaches to "?>" unless a "<" comes first. <?pi x > y?> is
    // taken whole, while <?a><b>?> ends after <?a>, so the tag b isn't swallowed.
    const std::size_t tag = text.find('<', pos + 2);
    if (end != npos && (tag == npos || end < tag)) return {Markup::kInstruction, end + 2};
    return {Markup::kInstruction, first + 1};
  }
  // A tag ends at the first ">", even one inside a quoted attribute value.
  return {At(text, pos, "</") ? Markup::kEndTag : Markup::kStartTag, After(text, pos + 1, ">")};
}

}  // namespace

// With the markup mend, text is gathered across comments and CDATA and stored at the next tag:
// a<!-- c -->b inside r gives r the text "ab". Without it the comment opens a node of its own, "b"
// becomes that node's text, and the next end tag closes it in place of r.
void ParseXml(Document& doc, const std::string& text, const Mends& mends) {
  doc.unfinished_at = 0;
  std::string run;  // with the markup mend: the text since the last tag
  bool have_run = false;
  // SetText replaces what was there, so in <a>1<b></b>2</a> the element a ends with "2". Text
  // outside any element is dropped.
  const auto store = [&] {
    if (have_run && doc.current != nullptr) SetText(*doc.current, run);
    run.clear();
    have_run = false;
  };
  // The position counts from 1. The check has to come before CloseNode, which reads through
  // current.
  const auto end_tag = [&](std::size_t position) {
    if (doc.current == nullptr) throw EndTagTooMany{position};
    doc.CloseNode();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '<') {
      std::size_t next = text.find('<', pos);
      if (next == npos) next = text.size();
      if (mends.xml_markup) {
        run += text.substr(pos, next - pos);
        have_run = true;
      } else if (doc.current != nullptr) {
        SetText(*doc.current, text.substr(pos, next - pos));
      }
      pos = next;
      continue;
    }
    if (!mends.xml_markup) {
      const std::size_t close = text.find('>', pos + 1);
      if (close == npos) break;  // a "<" with no ">": the rest is dropped
      const std::string tag = text.substr(pos, close - pos + 1);
      const std::size_t at = pos + 1;
      pos = close + 1;
      if (tag[1] == '/') {
        end_tag(at);
      } else if (tag[1] != '?') {
        doc.OpenNode(tag);
      }
      continue;
    }
    const MarkupEnd m = MarkupAt(text, pos);
    if (m.end == npos) {
      doc.unfinished_kind = m.kind;
      // Counted from 1, so that 0 can mean that nothing was left unfinished.
      doc.unfinished_at = pos + 1;
      break;
    }
    const std::string markup = text.substr(pos, m.end - pos);
    const std::size_t at = pos + 1;
    pos = m.end;
    if (m.kind == Markup::kCData) {
      // The 12 are the 9 characters of "<![CDATA[" and the 3 of "]]>". An empty section adds
      // nothing, and so doesn't wipe text stored earlier.
      if (markup.size() > 12) {
        run += markup.substr(9, markup.size() - 12);
        have_run = true;
      }
    } else if (m.kind == Markup::kStartTag) {
      store();
      doc.OpenNode(markup);
    } else if (m.kind == Markup::kEndTag) {
      // The text goes in before the node is closed; afterwards it would land on the parent.
      store();
      end_tag(at);
    }
  }
  // Also reached after the break above, so the "1" of <r><a>1 still becomes the text of a.
  store();
}

std::string Describe(const std::vector<std::unique_ptr<Node>>& nodes) {
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = *nodes[i];
    if (i > 0) out += ",";
    out += n.name;
    if (!n.attribute_name.empty()) out += "(" + n.attribute_name + "=" + n.attribute_value + ")";
    if (!n.text.empty()) out += "=" + n.DecodedText();
    if (!n.IsLeaf()) out += "{" + Describe(n.children) + "}";
  }
  return out;
}

// ---- network 05 ----------------------------------------------------------------------------------

std::string ExpandEmptyElements(const std::string& answer, const Mends& mends) {
  // ParseXml has no notion of <x/>: it would open a node named "x/" and leave it open. So <x
  // a="1"/> becomes <x a="1"></x>, the end tag taking the name up to the first blank.
  std::string s = answer;
  std::size_t i = 0;
  while (i + 1 < s.size()) {  // while the position is before the last character
    if (s[i] != '<') {
      ++i;
      continue;
    }
    if (mends.xml_markup) {
      const MarkupEnd m = MarkupAt(s, i);
      if (m.end == npos) break;
      // Comments and the other special markup are passed over whole, so a <x/> inside a comment
      // isn't expanded.
      if (m.kind != Markup::kStartTag && m.kind != Markup::kEndTag) {
        i = m.end;
        continue;
      }
    }
    const std::size_t close = s.find('>', i);  // 1: the tag
    if (close == npos) break;
    if (s[close - 1] != '/') {                 // 4: left as it is
      i = close + 1;
      continue;
    }
    const std::string inside = s.substr(i + 1, close - 1 - (i + 1));  // 2: its name
    const std::size_t blank = inside.find(' ');
    const std::string name = Trim(blank == npos ? inside : inside.substr(0, blank));
    // With the "/" gone, the ">" sits one place earlier and close is the place right behind it.
    // For <x/>, close is 3, the text becomes <x>, and </x> goes in at 3.
    s.erase(close - 1, 1);                                            // 3
    const std::string end_tag = "</" + name + ">";
    s.insert(close, end_tag);
    i = close + end_tag.size();
  }
  return s;
}

namespace {

// Keys NNN-MMM of the values network 05 keeps.
struct Translation {
  std::map<std::string, std::string> values;  // "?" when absent
  std::string code = "0", message;
  std::vector<std::string> receipt, extra, products;
  std::size_t raw_lines = 0;
  // Must be set before the first SetMessage, which reads it.
  const Mends* mends = nullptr;

  // Adds a missing key as "?", so that the caller can assign through the reference.
  std::string& Value(const std::string& key) {
    if (!values.count(key)) values[key] = "?";
    return values[key];
  }
  void SetCode(const std::string& c) { code = c; }
  // Makes the message fit one key=value line, where a line break would end the line, a second "="
  // would end the value, and a NUL would end the file's text for the reader. The pair CR LF goes
  // first, so it gives one "|" and not two: "a\r\nb=c" becomes "a|b->c".
  void SetMessage(std::string m) {
    m = ReplaceAll(m, "\r\n", "|");
    if (mends->lone_line_breaks) {
      m = ReplaceAll(m, "\r", "|");
      m = ReplaceAll(m, "\n", "|");
    }
    m = ReplaceAll(m, "=", "->");
    m = ReplaceAll(m, std::string(1, '\0'), "[000]");
    message = m;
  }
};

// An unknown or missing function gives an empty name, which Walk treats like NCN: leaves without a
// rule of their own become raw lines. " aut " gives AUT.
std::string Function(const std::map<std::string, std::string>& request) {
  static const std::set<std::string> known = {"ELE", "AUT", "EPR", "CNF", "CFR", "NCN", "INC", "CNC", "CNA", "NCA", "PJT"};
  const auto it = request.find("000-001");
  if (it == request.end()) return {};
  std::string f = Trim(it->second);
  for (char& c : f) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return known.count(f) ? f : std::string();
}

// TextToInt: trimmed, empty as 0, an optional sign and digits within 32 bits; anything else 0.
std::int64_t TextToInt(const std::string& text) {
  std::string t = Trim(text);
  if (t.empty()) t = "0";
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') negative = t[0] == '-', i = 1;
  if (i == t.size()) return 0;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    v = v * 10 + (t[i] - '0');
    // Leaving here also keeps v from overflowing on long rows of digits. 2147483648 itself passes,
    // because with a minus sign it is a valid value; without one the last line turns it into 0.
    if (v > 2147483648LL) return 0;
  }
  v = negative ? -v : v;
  return v > 2147483647LL ? 0 : v;
}

// ImpliedDecimals with three decimals: written with exactly three decimals, the separator taken out.
std::string ImpliedDecimals3(double value) {
  // 12.5 is written as "12.500" and becomes "12500"; 0 becomes "0000".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%12.3f", value);
  std::string t = Trim(buffer);
  return ReplaceAll(t, ".", "");
}

// 7 gives "007". A longer number loses its end, so product 1000 would be numbered "100", like the
// hundredth; the bounds mend refuses such answers.
std::string PadLeft3(const std::string& text) {
  if (text.size() < 3) return std::string(3 - text.size(), '0') + text;
  return text.substr(0, 3);
}

// The counter is shared by the whole recursion, so products are numbered through all levels. The
// names and attribute values of the parents are passed down for the raw lines: with NCN, <grupo
// id="7"><x>1</x></grupo> gives "grupo|x|7 =1". The root's name isn't part of it, as the caller
// starts with its children.
void Walk(Translation& t, const std::string& function, const std::vector<std::unique_ptr<Node>>& list, int& counter,
          const std::string& names, const std::string& attributes) {
  const auto is = [&](std::initializer_list<const char*> fs) {
    for (const char* f : fs) {
      if (function == f) return true;
    }
    return false;
  };
  const auto line = [&](std::vector<std::string>& lines, const std::string& key, const std::string& value) {
    if (Present(value)) lines.push_back(key + "=" + value);
  };
  const auto product = [&](const std::string& group, const std::string& value) {
    // Product number first, so that the lines can be sorted: ean 1 of product 1 is "001902-=1".
    // ResponseLines puts the parts in their final order. A leaf found before the first product
    // gets number 000.
    if (Present(value)) t.products.push_back(PadLeft3(std::to_string(counter)) + group + "-=" + value);
  };
  for (const auto& node : list) {
    if (!node->IsLeaf()) {
      // A produto that is a leaf doesn't come here and isn't counted.
      if (SameText(node->name, "produto")) {
        ++counter;
        t.Value("901-000") = std::to_string(counter);
      }
      Walk(t, function, node->children, counter, names + node->name + "|", attributes + node->attribute_value + " ");
      continue;
    }
    // Removes CR LF pairs, so "a\r\nb" becomes "ab". A lone CR or LF stays in the text, and for
    // instrucoes it is left to SetMessage.
    const std::string text = ReplaceAll(node->DecodedText(), "\r\n", "");
    std::string name = Trim(node->name);
    for (char& c : name) c = Lower(c);
    const auto raw = [&] {
      std::string value = text;
      // A fixed number of asterisks, so that not even the length of the value shows.
      if (t.mends->mask_pass_user && name == "pass_user") value = "********";
      t.extra.push_back(names + node->name + "|" + attributes + node->attribute_value + "=" + value);
      ++t.raw_lines;
    };
    // Leaves of every function.
    if (name == "header" || name == "operadora" || name == "projeto" || name == "timestamp" || name == "cnpj" ||
        name == "terminal") {
      continue;
    }
    // Set even when the text is empty; the request's value is then gone and the response has no
    // 013-000 line.
    if (name == "autorizacao") { t.Value("013-000") = text; continue; }
    if (name == "modalidade") { line(t.extra, "700-006", text); continue; }
    if (name == "empresa") { line(t.extra, "700-005", text); continue; }
    if (name == "codigo") {
      // For other functions the leaf is dropped without a raw line, as descricao is below.
      if (is({"AUT", "EPR"})) product("920", text);
      else if (is({"PJT"})) line(t.extra, "700-003", text);
      continue;
    }
    if (name == "descricao") {
      if (is({"AUT", "EPR", "CNC"})) product("922", text);
      else if (is({"PJT"})) line(t.extra, "700-004", text);
      continue;
    }
    if (name == "nsu_host") { t.Value("012-000") = text; continue; }
    if (name == "status") { t.SetCode(text); continue; }
    if (name == "instrucoes") { t.SetMessage(text); continue; }
    // Leaves by function.
    if (is({"ELE"})) {
      if (name == "nome") t.Value("090-005") = text;
      else if (name == "exige_crm") line(t.extra, "700-007", text);
      else raw();
    } else if (is({"AUT", "EPR"})) {
      // The text is in hundredths: "1250" is 12.5 and is written as "12500". A text that is no
      // number still gives a line, with "0000".
      const auto money = [&] { return ImpliedDecimals3(static_cast<double>(TextToInt(text)) / 100); };
      if (name == "ean") product("902", text);
      else if (name == "prc_bruto") product("910", money());
      else if (name == "prc_liquido") product("911", money());
      else if (name == "prc_receber") product("912", money());
      else if (name == "desconto") product("909", money());
      else if (name == "qtdade") product("905", ImpliedDecimals3(static_cast<double>(TextToInt(text))));
      else if (name == "status_prod") product("999", text);
      else if (name == "mens_prod") product("921", text);
      else raw();
    } else if (is({"CNF", "CNC"})) {
      // For these functions, and for CFR below, a leaf without a rule is dropped; the other
      // functions keep it as a raw line.
      if (name == "linha") line(t.receipt, "029-000", text);
    } else if (is({"CFR"})) {
      if (name == "prc_bruto") line(t.extra, "700-001", text);
      else if (name == "prc_receber") line(t.extra, "700-002", text);
      else if (name == "desconto") line(t.extra, "700-003", text);
    } else if (is({"PJT"})) {
      if (name == "idcadastro") line(t.extra, "700-001", text);
      else if (name == "idprojeto") line(t.extra, "700-002", text);
      else raw();
    } else {
      raw();
    }
  }
}

// With the cut-short mend: the innermost element whose end tag never came, tags paired by name.
std::string UnclosedByName(const std::string& text) {
  // In <r><a>1</r> the end tag of r also takes the open a off the list, so nothing counts as
  // unclosed, although the parser, which ignores names, still has r open. An end tag that matches
  // no open name is passed over.
  std::vector<std::pair<std::string, std::string>> open;  // lowered, as written
  const auto word = [](const std::string& tag) {
    std::size_t from = tag[1] == '/' ? 2 : 1, to = from;
    while (to < tag.size() && tag[to] != '>' && static_cast<unsigned char>(tag[to]) > ' ') ++to;
    return tag.substr(from, to - from);
  };
  const auto lowered = [](std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
  };
  std::size_t pos = text.find('<');
  while (pos != npos) {
    const MarkupEnd m = MarkupAt(text, pos);
    if (m.end == npos) break;
    const std::string tag = text.substr(pos, m.end - pos);
    if (m.kind == Markup::kStartTag) {
      open.emplace_back(lowered(word(tag)), word(tag));
    } else if (m.kind == Markup::kEndTag) {
      const std::string name = lowered(word(tag));
      for (std::size_t k = open.size(); k > 0; --k) {
        if (open[k - 1].first == name) {
          open.resize(k - 1);
          break;
        }
      }
    }
    pos = text.find('<', m.end);
  }
  return open.empty() ? std::string() : open.back().second;
}

// With the cut-short mend: why the parsed answer is cut short, or empty.
std::string CutShort(const Document& doc, const std::string& text) {
  const std::string where = " na posi\xE7\xE3o " + std::to_string(doc.unfinished_at) + " (resposta incompleta)";
  // A cut inside a tag is reported first: in <r><status>00</status></r><x it is the "<" at
  // position 27, although the root is complete.
  if (doc.unfinished_at != 0 && (doc.unfinished_kind == Markup::kStartTag || doc.unfinished_kind == Markup::kEndTag)) {
    return "XML inv\xE1lido: tag sem '>'" + where;
  }
  // Comes before the unfinished comment or section, so <r><!-- a is reported as the open element
  // r.
  if (doc.current != nullptr) {
    std::string name = UnclosedByName(text);
    if (!name.empty()) {
      if (name.size() > 40) name = name.substr(0, 40) + "...";
      return "XML inv\xE1lido: elemento <" + name + "> sem tag de fechamento (resposta incompleta)";
    }
  }
  // A second root can exist only once the first was closed. Unfinished markup other than a tag
  // then lies behind the complete answer and is ignored.
  const bool closed = doc.nodes.size() > 1 || (doc.nodes.size() == 1 && doc.current == nullptr);
  if (doc.unfinished_at == 0 || closed) return {};
  if (doc.unfinished_kind == Markup::kComment) return "XML inv\xE1lido: coment\xE1rio sem '-->'" + where;
  if (doc.unfinished_kind == Markup::kCData) return "XML inv\xE1lido: se\xE7\xE3o CDATA sem ']]>'" + where;
  return "XML inv\xE1lido: declara\xE7\xE3o sem '>'" + where;
}

}  // namespace

std::vector<std::string> ResponseLines(const AnswerCase& c, const Mends& mends) {
  Translation t;
  t.mends = &mends;
  // The request is the starting point: its values return in the response unless the answer
  // replaces them.
  for (const auto& [key, value] : c.request) t.values[key] = value;
  const std::string function = Function(c.request);

  // The expansion, then the translation.
  const std::string answer = ExpandEmptyElements(c.answer, mends);
  t.SetCode("0");  // 1
  t.SetMessage("");
  // With no tag in it the answer can't be XML, so it is passed on as the message itself, cut to
  // 255 characters further down.
  if (answer.find('<') == npos || answer.find('>') == npos) {  // 3
    t.SetCode("-999115");
    t.SetMessage("[PRCTRADUZMSG-XML]: " + answer);
  } else {
    Document doc;  // 4
    std::string failure;
    try {
      ParseXml(doc, answer, mends);
      if (mends.cut_short) failure = CutShort(doc, answer);
    } catch (const EndTagTooMany& e) {
      failure = "XML inv\xE1lido: tag de fechamento sem elemento aberto na posi\xE7\xE3o " + std::to_string(e.position);
    }
    if (!failure.empty()) {  // 6
      t.SetCode("-999901");
      t.SetMessage("[PRCTRADUZMSG]: " + failure);
    } else if (!doc.nodes.empty()) {  // 5
      // Walk writes straight into the values, so a refusal needs this copy to go back to those of
      // the request.
      const auto before = t.values;
      int counter = 0;
      Walk(t, function, doc.nodes[0]->children, counter, "", "");
      if (mends.bounds) {
        std::size_t size = 0;
        for (const auto* lines : {&t.receipt, &t.extra, &t.products}) {
          for (const auto& l : *lines) size += l.size();
        }
        std::string refusal;
        const std::string big = "[PRCTRADUZMSG]: Resposta grande demais para o arquivo de resposta (mais de ";
        // The first limit that applies gives the message. 999 products are accepted and 1000 are
        // not, because the product number has three digits.
        if (counter > 999) refusal = "Resposta com mais de 999 itens: o layout comporta no maximo 999";
        else if (size > 16u * 1024 * 1024) refusal = big + "16 MB de linhas)";
        else if (t.receipt.size() + t.extra.size() > 9999) refusal = big + "9999 linhas)";
        else if (t.products.size() > 100000) refusal = big + "100000 linhas de produto)";
        if (!refusal.empty()) {
          t.values = before;
          t.receipt.clear(), t.extra.clear(), t.products.clear();
          t.SetCode("-999901");
          t.SetMessage(refusal);
        }
      }
    }
  }

  // The response file's lines.
  std::vector<std::string> lines;
  const auto add = [&](const std::string& key, const std::string& value) {
    if (Present(value)) lines.push_back(key + "=" + value);
  };
  const auto add_values = [&](std::initializer_list<const char*> keys) {
    for (const char* k : keys) add(k, t.Value(k));
  };
  add_values({"000-000", "000-001", "001-000"});
  // The handle comes from the case; a 001-001 sent in the request isn't used.
  add("001-001", std::to_string(c.window_handle));
  add_values({"001-002", "001-003", "001-004", "002-000"});
  add("009-000", t.code);
  add_values({"012-000", "013-000", "022-000", "023-000"});
  lines.insert(lines.end(), t.receipt.begin(), t.receipt.end());
  // Cut after the replacements, so each "=" that became "->" counts as two characters.
  add("030-000", t.message.substr(0, 255));
  // 090-003 is missing from the list on purpose of the format: a value sent under it isn't written
  // back.
  add_values({"040-000", "040-001", "090-000", "090-001", "090-002", "090-004", "090-005", "090-006", "090-053",
              "090-500", "090-501", "090-502", "090-503"});
  lines.insert(lines.end(), t.extra.begin(), t.extra.end());
  add_values({"901-000"});
  std::vector<std::string> products = t.products;
  // The six characters are product number and group. Both have a fixed width, so sorting them as
  // text gives the order of the numbers.
  SortLines(products, false, 1, 6);
  // "001902-=1" becomes "902-001=1".
  for (const std::string& p : products) lines.push_back(p.substr(3, 4) + p.substr(0, 3) + p.substr(7));
  return lines;
}

// ---- helpers --------------------------------------------------------------------------------------

void SortLines(std::vector<std::string>& lines, bool descending, int start, int length) {
  const auto key = [&](const std::string& line) {
    // start counts from 1 and must not be less. Lines that end before it have an empty key and
    // come first in ascending order.
    const std::size_t from = static_cast<std::size_t>(start - 1);
    return from < line.size() ? line.substr(from, static_cast<std::size_t>(length)) : std::string();
  };
  // Both loops run over the whole list, and this decides how equal keys end up: ascending, the
  // keys 1a, 1b, 2, compared by their digit alone, come out as 1b, 1a, 2. A stable sort, or an
  // inner loop starting at i + 1, can leave ties in another order.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::size_t j = 0; j < lines.size(); ++j) {
      const bool exchange = descending ? key(lines[i]) > key(lines[j]) : key(lines[i]) < key(lines[j]);
      if (exchange) std::swap(lines[i], lines[j]);
    }
  }
}

std::vector<std::string> SplitExchangeLines(const std::string& content) {
  std::string text = content.substr(0, content.find('\0'));  // a NUL byte ends the text
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // CR LF counts as one line end, and a lone CR or LF as one too. Empty lines in between are
      // kept.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  // A last line without a line end counts, while a line end at the close of the text adds no empty
  // line: "a\r\n" is one line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

namespace {
// GetField: the N-th piece between separators, framed by one separator on each side.
std::string GetField(const std::string& text, char separator, int n) {
  // Framing makes the first and last pieces ordinary ones: "a=b=c" becomes "=a=b=c=", and piece 2
  // is "b". An n outside the pieces gives an empty text.
  const std::string framed = separator + text + separator;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < framed.size(); ++i) {
    if (framed[i] == separator) at.push_back(i);
  }
  if (n < 1 || static_cast<std::size_t>(n) >= at.size()) return {};
  return framed.substr(at[n - 1] + 1, at[n] - at[n - 1] - 1);
}
}  // namespace

std::optional<ExchangeField> ReadExchangeLine(const std::string& line) {
  // The trimmed copy only decides whether the line is skipped; key and value keep their blanks. A
  // value ends at a second "=", and a line without one has an empty value.
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] == ';') return std::nullopt;
  return ExchangeField{GetField(line, '=', 1), GetField(line, '=', 2)};
}

namespace {
// The lines of an INI text, and where the section `name` runs: its header and the line after its
// last line. nullopt when the file has no such section (the first one counts).
std::vector<std::string> IniLines(const std::string& content) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' || content[i] == '\n') {
      if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += content[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
std::optional<std::string> HeaderName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  // A header without "]" is named by the rest of the line; text behind the "]" is ignored.
  return Trim(t.substr(1, close == npos ? npos : close - 1));
}
struct SectionSpan {
  std::size_t header, end;
};
std::optional<SectionSpan> FindSection(const std::vector<std::string>& lines, const std::string& section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto name = HeaderName(lines[i]);
    if (!name || !SameText(*name, Trim(section))) continue;
    // The section reaches to the next header of any name, so a later section with the same name
    // isn't part of it.
    std::size_t end = i + 1;
    while (end < lines.size() && !HeaderName(lines[end])) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}
std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, SectionSpan span, const std::string& key) {
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    const std::size_t eq = lines[i].find('=');
    // Lines without "=" are passed over, and the first matching key counts.
    if (eq != npos && SameText(Trim(lines[i].substr(0, eq)), Trim(key))) return i;
  }
  return std::nullopt;
}
}  // namespace

// A missing file, section or key and an empty value all give an empty text, so callers can't tell
// them apart.
std::string ProfileRead(const IniFile& file, const std::string& section, const std::string& key) {
  if (!file.exists) return {};
  const auto lines = IniLines(file.content);
  const auto span = FindSection(lines, section);
  if (!span) return {};
  const auto at = FindKey(lines, *span, key);
  if (!at) return {};
  // Cut at the first "=", so URL=a=b gives "a=b".
  std::string value = Trim(lines[*at].substr(lines[*at].find('=') + 1));
  // Takes off one pair of equal quotes; "x with no closing quote stays as it is. The size check
  // keeps a single quote sign from counting as both.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return value.substr(0, 2047);
}

void IniValue(IniFile& file, const std::string& section, const std::string& key, std::string& value,
              const std::string& mode) {
  // Reading comes before writing, so with RW an entry that has a value is written back with that
  // value, and the caller's value is written only where nothing was read.
  if (mode.find('R') != npos) {  // 2
    const std::string read = ProfileRead(file, section, key);
    if (!read.empty()) value = read;
  }
  if (mode.find('W') == npos) return;  // 3
  auto lines = IniLines(file.content);
  const std::string entry = key + "=" + value;
  if (const auto span = FindSection(lines, section)) {
    if (const auto at = FindKey(lines, *span, key)) {
      // Keeps the key as it stands in the file: "url = x" set to y becomes "url =y".
      lines[*at] = lines[*at].substr(0, lines[*at].find('=')) + "=" + value;
    } else {
      // A new key goes in front of the next header, behind any blank lines that close the section.
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(span->end), entry);
    }
  } else {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
  file.content.clear();
  // The whole file is written again with CR LF, whatever line ends it had.
  for (const auto& l : lines) file.content += l + "\r\n";
  file.exists = true;
}

}  // namespace travix::model
