// The XML document tree: elements and their lists, the writer and the reader.
#include "xml/zkxml.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/platform.h"
#include "util/text.h"

namespace travix {

namespace {

// The reference that SetText writes for a character; empty for one that stays as it is.
constexpr std::string_view Reference(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\'': return "&apos;";
    case '"': return "&quot;";
    default: return {};
  }
}

// How much longer SetText makes each character.
constexpr std::array<std::uint8_t, 256> kExtraSize = [] {
  std::array<std::uint8_t, 256> sizes{};
  for (unsigned char c : std::string_view("&<>'\"")) {
    sizes[c] = static_cast<std::uint8_t>(Reference(static_cast<char>(c)).size() - 1);
  }
  return sizes;
}();

std::string Indent(int level, bool auto_indent) {
  return auto_indent ? std::string(static_cast<std::size_t>(level) * 2, ' ') : std::string();
}

// The lists being torn down on this thread, last element first. While it is set, a list that is
// destroyed hands its elements over instead of destroying them itself, so that tearing down a
// deeply nested tree never recurses once per level.
thread_local std::vector<std::unique_ptr<TZkXmlNode>>* pending_teardown = nullptr;

}  // namespace

// ---- TZkXmlNodeAttribute ----------------------------------------------------------------------

void TZkXmlNodeAttribute::SetName(std::string_view text) { name_ = TrimBlanks(text); }

void TZkXmlNodeAttribute::SetValue(std::string_view text) {
  // Quotes out first, then the blanks: ` id=" 7 "` gives 7, as the tag reader needs.
  std::string unquoted;
  unquoted.reserve(text.size());
  for (char c : text) {
    if (c != '"') unquoted += c;
  }
  value_ = TrimBlanks(unquoted);
}

// ---- TZkXmlNodeList ---------------------------------------------------------------------------

TZkXmlNodeList::~TZkXmlNodeList() { DestroyItems(); }

void TZkXmlNodeList::DestroyItems() noexcept {
  if (pending_teardown != nullptr) {
    // An enclosing teardown destroys them, in the same order it would have: it takes the last
    // first. Their parent is going away before them, so they lose it now rather than dangle.
    for (auto& item : items_) {
      item->parent_ = nullptr;
      pending_teardown->push_back(std::move(item));
    }
    items_.clear();
    return;
  }
  std::vector<std::unique_ptr<TZkXmlNode>> pending = std::move(items_);
  items_.clear();
  pending_teardown = &pending;
  while (!pending.empty()) {
    // Destroying an element destroys its attribute, then its child list, which puts the children
    // on `pending`; they go next, before the element's elder siblings.
    std::unique_ptr<TZkXmlNode> node = std::move(pending.back());
    pending.pop_back();
    node.reset();
  }
  pending_teardown = nullptr;
}

TZkXmlNode& TZkXmlNodeList::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw ZkXmlError("\xCDndice fora da lista: " + std::to_string(index) + " (" +
                     std::to_string(Count()) + " elementos)");
  }
  return *items_[static_cast<std::size_t>(index)];
}

TZkXmlNode& TZkXmlNodeList::Add(std::unique_ptr<TZkXmlNode> node) {
  if (node == nullptr) throw ZkXmlError("Elemento nulo n\xE3o pode entrar na lista");
  items_.push_back(std::move(node));
  return *items_.back();
}

void TZkXmlNodeList::Clear() {
  DestroyItems();
  current_node_ = nullptr;
}

TZkXmlNode& TZkXmlNodeList::OpenNode(std::string_view name) {
  auto node = std::make_unique<TZkXmlNode>(current_node_);
  node->SetName(name);
  TZkXmlNode& added =
      current_node_ != nullptr ? current_node_->children_.Add(std::move(node)) : Add(std::move(node));
  current_node_ = &added;
  return added;
}

TZkXmlNode& TZkXmlNodeList::AddNode(std::string_view name) {
  TZkXmlNode& added = OpenNode(name);
  CloseNode();
  return added;
}

void TZkXmlNodeList::CloseNode() {
  if (current_node_ == nullptr) throw ZkXmlError("Nenhum elemento aberto para fechar");
  current_node_ = current_node_->parent_;
}

// ---- TZkXmlNode -------------------------------------------------------------------------------

TZkXmlNode::TZkXmlNode(TZkXmlNode* parent)
    : children_(this), parent_(parent), level_(parent != nullptr ? parent->level_ + 1 : 0) {}

TZkXmlNode::~TZkXmlNode() = default;

void TZkXmlNode::SetName(std::string_view tag_text) {
  std::string_view name = tag_text;
  if (!name.empty() && name.front() == '<') name.remove_prefix(1);
  if (!name.empty() && name.back() == '>') name.remove_suffix(1);
  name = TrimBlanks(name);

  const std::size_t equals = name.find('=');
  if (equals == std::string_view::npos) {
    name_ = name;
    return;
  }
  // One attribute only: its name is what stands before the first equals sign after the element's
  // name, its value everything from the first quote on, with the quotes taken out.
  std::string_view rest;
  const std::size_t blank = name.find(' ');
  if (blank == std::string_view::npos) {
    rest = name;
    name_.clear();
  } else {
    rest = name.substr(blank);
    name_ = name.substr(0, blank);
  }
  const std::size_t rest_equals = rest.find('=');
  attribute_.SetName(rest_equals == std::string_view::npos ? std::string_view()
                                                           : rest.substr(0, rest_equals));
  const std::size_t quote = rest.find('"');
  attribute_.SetValue(quote == std::string_view::npos ? rest : rest.substr(quote));
}

void TZkXmlNode::SetText(std::string_view value) {
  // The five replacements of & < > ' " in turn, done in one pass: none of the references brings
  // in a character that a later replacement looks for, so the result is the same. The length is
  // counted first so that the text is written into place without growing.
  std::size_t extra = 0;
  for (char c : value) extra += kExtraSize[static_cast<unsigned char>(c)];
  if (extra == 0) {
    text_.assign(value);
    return;
  }
  text_.clear();
  text_.resize(value.size() + extra);
  char* out = text_.data();
  for (char c : value) {
    if (kExtraSize[static_cast<unsigned char>(c)] == 0) {
      *out++ = c;
    } else {
      const std::string_view reference = Reference(c);
      out = std::copy(reference.begin(), reference.end(), out);
    }
  }
}

std::string TZkXmlNode::DecodedText() const {
  std::string result = text_;
  if (result.find('&') == std::string::npos) return result;
  // Two passes over the copy, each writing behind where it reads (every reference is longer than
  // its character), so the text is neither grown nor copied again.
  //
  // &amp; first, on purpose: the answers we read were escaped once more when they were stored, so
  // their own &lt; and the like must come back as characters. The search goes on after each "&"
  // put back, so "&amp;amp;" gives "&amp;".
  std::size_t write = 0;
  for (std::size_t read = 0; read < result.size();) {
    if (result[read] == '&' && result.compare(read + 1, 4, "amp;") == 0) {
      result[write++] = '&';
      read += 5;
    } else {
      result[write++] = result[read++];
    }
  }
  result.resize(write);
  // Then the other four in one pass: each becomes a single character that none of them contains,
  // and two of them never overlap, so doing them together gives what four passes in turn would.
  write = 0;
  for (std::size_t read = 0; read < result.size();) {
    const char c = result[read];
    if (c == '&') {
      const std::string_view rest = std::string_view(result).substr(read + 1);
      char decoded = 0;
      std::size_t length = 0;
      if (rest.starts_with("lt;")) {
        decoded = '<', length = 4;
      } else if (rest.starts_with("gt;")) {
        decoded = '>', length = 4;
      } else if (rest.starts_with("apos;")) {
        decoded = '\'', length = 6;
      } else if (rest.starts_with("quot;")) {
        decoded = '"', length = 6;
      }
      if (length != 0) {
        result[write++] = decoded;
        read += length;
        continue;
      }
    }
    result[write++] = c;
    ++read;
  }
  result.resize(write);
  return result;
}

std::string TZkXmlNode::OpenTag() const {
  if (attribute_.Name().empty()) return "<" + name_ + ">";
  return "<" + name_ + " " + attribute_.Name() + "=\"" + attribute_.Value() + "\">";
}

std::string TZkXmlNode::CloseTag() const { return "</" + name_ + ">"; }

// ---- TZkXML -----------------------------------------------------------------------------------

std::string TZkXML::About() const {
  return std::string("TZkXML v0") + platform::Current().Regional().decimal_separator + "13";
}

std::string TZkXML::GetXmlText() {
  lines_.clear();
  if (nodes_.Count() == 0) return {};
  if (IncludeHeader) {
    lines_.push_back("<?xml version=\"1.0\"" +
                     (Encoding.empty() ? std::string() : " encoding=\"" + Encoding + "\"") + "?>");
  }
  // Depth first with our own stack: each entry is an element whose start tag is written and the
  // index of its next child.
  std::vector<std::pair<const TZkXmlNode*, int>> open;
  for (int top = 0; top < nodes_.Count(); ++top) {
    const TZkXmlNode* node = &nodes_[top];
    for (;;) {
      if (node != nullptr) {
        const std::string indent = Indent(node->Level(), AutoIndent);
        if (node->IsLeaf()) {
          lines_.push_back(indent + node->OpenTag() + node->Text() + node->CloseTag());
        } else {
          lines_.push_back(indent + node->OpenTag());
          open.emplace_back(node, 0);
        }
      }
      if (open.empty()) break;
      auto& [parent, next] = open.back();
      if (next < parent->Children().Count()) {
        node = &parent->Children()[next++];
      } else {
        lines_.push_back(Indent(parent->Level(), AutoIndent) + parent->CloseTag());
        open.pop_back();
        node = nullptr;
      }
    }
  }
  std::size_t size = 0;
  for (const auto& line : lines_) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TZkXML::ParseXml(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '<') {
      const std::size_t close = text.find('>', pos + 1);
      // A "<" that no ">" follows cannot be a tag; the rest of the text is dropped.
      if (close == std::string_view::npos) break;
      const std::string_view tag = text.substr(pos, close - pos + 1);
      const std::size_t tag_position = pos + 1;
      pos = close + 1;
      if (tag[1] == '/') {
        // The end tag's name is not compared: it closes whatever element is open.
        if (nodes_.CurrentNode() == nullptr) {
          throw ZkXmlError("XML inv\xE1lido: tag de fechamento sem elemento aberto na posi\xE7\xE3o " +
                           std::to_string(tag_position));
        }
        nodes_.CloseNode();
      } else if (tag[1] != '?') {
        nodes_.OpenNode(tag);
      }
    } else {
      std::size_t end = text.find('<', pos);
      if (end == std::string_view::npos) end = text.size();
      // A run replaces the open element's text; outside any element it is dropped.
      if (TZkXmlNode* current = nodes_.CurrentNode()) current->SetText(text.substr(pos, end - pos));
      pos = end;
    }
  }
}

}  // namespace travix
