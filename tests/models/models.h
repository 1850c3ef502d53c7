// SPDX-License-Identifier: Apache-2.0
// Literal models of the algorithms that travix's answers depend on, written step by step from their
// description, slow and simple, and sharing no code with the program: the XML tree and its reader,
// the network-05 answer expansion, walk and response lines, the exchange sort, the reading of an
// exchange file and the settings value access. The differential tests drive the program and these
// models with the same inputs.
//
// The models read the description as written. Where travix departs from it on purpose (the mends
// listed in pharmalink/README.md), a model has a switch for each mend, so that a test can ask for
// the described result and for the mended one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace travix::model {

// The text without the blanks (and control characters) at both ends.
std::string Trim(const std::string& s);
// Every occurrence of `find` replaced, the search going on after each replacement.
std::string ReplaceAll(std::string target, const std::string& find, const std::string& replacement);
bool SameText(const std::string& a, const std::string& b);  // without regard to ASCII letter case

// ---- the XML tree and its reader --------------------------------------------------------------

struct Node {
  std::string name, attribute_name, attribute_value;
  std::string text;  // escaped, as stored
  std::vector<std::unique_ptr<Node>> children;
  Node* parent = nullptr;
  bool IsLeaf() const { return children.empty(); }
  std::string DecodedText() const;
};

// The departures of travix from the described algorithms, each a row of the README's table.
struct Mends {
  // Comments, instructions and declarations skipped, CDATA content as text, the text between two
  // tags one run; the empty-element expansion leaves such markup alone.
  bool xml_markup = false;
  // A text that ends inside an element is refused, with the texts travix gives.
  bool cut_short = false;
  // Answers beyond the response's bounds are refused whole.
  bool bounds = false;
  // A raw line of an element named pass_user shows the mask.
  bool mask_pass_user = false;
  // A lone CR or LF in a result message is written as "|", as a CR LF pair is.
  bool lone_line_breaks = false;
  static Mends All() { return {true, true, true, true, true}; }
};

enum class Markup { kStartTag, kEndTag, kComment, kCData, kInstruction, kDeclaration };

struct Document {
  std::vector<std::unique_ptr<Node>> nodes;
  Node* current = nullptr;
  // With the markup mend: markup begun and never ended (position from 1; 0 for none).
  Markup unfinished_kind = Markup::kStartTag;
  std::size_t unfinished_at = 0;
  Node& OpenNode(const std::string& tag_text);
  void CloseNode();
};

// An end tag with no element open; `position` from 1.
struct EndTagTooMany {
  std::size_t position;
};

void SetName(Node& node, const std::string& tag_text);
void SetText(Node& node, const std::string& value);
// Reads `text` into the document; throws EndTagTooMany.
void ParseXml(Document& doc, const std::string& text, const Mends& mends);
// The tree written as name(attribute)=decoded text{children}, elements separated by ",".
std::string Describe(const std::vector<std::unique_ptr<Node>>& nodes);

// ---- network 05 ---------------------------------------------------------------------------------

std::string ExpandEmptyElements(const std::string& answer, const Mends& mends);

// A request's own values by key ("000-001" and the like), the answer, and the window handle the
// response carries in 001-001.
struct AnswerCase {
  std::map<std::string, std::string> request;
  std::string answer;
  std::uint64_t window_handle = 0;
};
// The response lines network 05 writes for the request once the answer is translated.
std::vector<std::string> ResponseLines(const AnswerCase& c, const Mends& mends);

// ---- helpers of the response, the exchange file and the settings ----------------------------------

void SortLines(std::vector<std::string>& lines, bool descending, int start, int length);

// The fields of one line of an exchange file: nothing for a blank line or a comment.
struct ExchangeField {
  std::string key, value;
  bool operator==(const ExchangeField&) const = default;
};
std::vector<std::string> SplitExchangeLines(const std::string& content);
std::optional<ExchangeField> ReadExchangeLine(const std::string& line);

// An INI file as text, and the value access over it. `exists` false: no file.
struct IniFile {
  bool exists = false;
  std::string content;
};
// The private-profile read: the value, or empty.
std::string ProfileRead(const IniFile& file, const std::string& section, const std::string& key);
void IniValue(IniFile& file, const std::string& section, const std::string& key, std::string& value,
              const std::string& mode);

}  // namespace travix::model
