// SPDX-License-Identifier: Apache-2.0
#include "soap/answer_text.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "soap/envelope.h"

namespace travix::soap {
namespace {

// As the tree reader's parser classes bytes: blanks, and the bytes a name may start with and hold.
constexpr unsigned char kBlank = 1, kNameStart = 2, kNameChar = 4;
// Built at compile time, so classifying a byte costs one table lookup. A byte in no class, such as
// '<', '=' or a quote, stays 0 and ends whatever name or blank run is being scanned.
constexpr auto kClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (const int c : {' ', '\t', '\n', '\r'}) classes[c] = kBlank;
  for (int c = 0; c < 256; ++c) {
    // Bytes from 0x80 up all count as name bytes, so a multi-byte UTF-8 letter stays in one piece
    // without being decoded.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80) {
      classes[c] = kNameStart | kNameChar;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      classes[c] = kNameChar;
    }
  }
  return classes;
}();
// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise become a
// negative index.
inline bool Is(char c, unsigned char kind) { return (kClasses[static_cast<unsigned char>(c)] & kind) != 0; }
inline bool IsBlank(char c) { return Is(c, kBlank); }
inline bool IsNameStart(char c) { return Is(c, kNameStart); }
inline bool IsNameChar(char c) { return Is(c, kNameChar); }

// True for an empty run as well, which Open relies on when tags touch or the text ends right after
// the root.
bool AllBlank(std::string_view run) {
  for (const char c : run) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Appends `raw` with its references replaced, and in an attribute value each blank as a space, as
// the tree reader's parser does. Throws NotTaken at a "&" that is not one of the five named
// references (the parser reads character references too, and leaves any other "&" as it is).
void AppendDecoded(std::string& out, std::string_view raw, bool attribute) {
  // Start of the literal stretch not yet copied; it is flushed in one append whenever something
  // has to be replaced.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (attribute && (c == '\t' || c == '\n')) {
      out.append(raw, plain, i - plain).push_back(' ');
      plain = i + 1;
      continue;
    }
    if (c != '&') continue;
    out.append(raw, plain, i - plain);
    const std::string_view rest = raw.substr(i + 1);
    static constexpr struct {
      std::string_view name;
      char c;
    } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
    bool named = false;
    for (const auto& n : kNamed) {
      if (rest.substr(0, n.name.size()) == n.name) {
        out.push_back(n.c);
        // Leaves i on the reference's ';'. In "a&lt;b" the '&' is at 1, so i becomes 4 and plain
        // 5, the 'b'. The character just produced is not scanned again, so "&amp;lt;" gives
        // "&lt;".
        i += n.name.size();
        named = true;
        break;
      }
    }
    if (!named) throw AnswerText::NotTaken{};
    plain = i + 1;
  }
  out.append(raw, plain);
}

// Must test for the same bytes AppendDecoded replaces: callers use the raw view unchanged when
// this returns false.
bool NeedsDecoding(std::string_view raw, bool attribute) {
  for (const char c : raw) {
    if (c == '&' || (attribute && (c == '\t' || c == '\n'))) return true;
  }
  return false;
}

// The UTF-8 of a declaration's encoding, or none named: the parser converts from others.
bool DeclaresUtf8(std::string_view declaration) {
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  std::string_view rest = declaration.substr(at + 8);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '=') return false;
  rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return false;
  const char quote = rest.front();
  rest.remove_prefix(1);
  const std::size_t end = rest.find(quote);
  if (end == std::string_view::npos) return false;
  return platform::AnsiSameText(rest.substr(0, end), "UTF-8");
}

}  // namespace

// Reads the start tag whose '<' is at `pos`; `tag` may be partly filled when this returns false.
// For "<a/>" at 0 the name is "a", empty is true and after is 4. The attributes view keeps its
// blanks, which ForEachAttribute skips.
bool AnswerText::ReadTag(std::size_t pos, Tag& tag) const {
  const std::size_t n = text_.size();
  std::size_t i = pos + 1;
  if (i >= n || !IsNameStart(text_[i])) return false;
  const std::size_t name_start = i;
  while (i < n && IsNameChar(text_[i])) ++i;
  tag.name = text_.substr(name_start, i - name_start);
  if (i >= n || !(IsBlank(text_[i]) || text_[i] == '>' || text_[i] == '/')) return false;
  const std::size_t attributes_start = i;
  while (true) {
    while (i < n && IsBlank(text_[i])) ++i;
    if (i >= n) return false;
    if (text_[i] == '>' || text_[i] == '/') {
      tag.attributes = text_.substr(attributes_start, i - attributes_start);
      tag.empty = text_[i] == '/';
      if (tag.empty && (i + 1 >= n || text_[i + 1] != '>')) return false;
      tag.after = i + (tag.empty ? 2 : 1);
      return true;
    }
    // name = "value" or 'value', followed by a blank or the tag's end
    if (!IsNameStart(text_[i])) return false;
    while (i < n && IsNameChar(text_[i])) ++i;
    while (i < n && IsBlank(text_[i])) ++i;
    if (i >= n || text_[i] != '=') return false;
    ++i;
    while (i < n && IsBlank(text_[i])) ++i;
    if (i >= n || (text_[i] != '"' && text_[i] != '\'')) return false;
    const std::size_t end = text_.find(text_[i], i + 1);
    if (end == std::string_view::npos) return false;
    // A '>' inside a value is accepted but a '<' is not. That is why the other methods can take
    // the next '<' in the text as the start of a tag, yet need ReadTag to find where a start tag
    // ends.
    if (std::memchr(text_.data() + i + 1, '<', end - i - 1) != nullptr) return false;
    i = end + 1;
    if (i >= n || !(IsBlank(text_[i]) || text_[i] == '>' || text_[i] == '/')) return false;
  }
}

// Calls f(name, raw value) for each attribute of a tag ReadTag took.
template <class F>
static void ForEachAttribute(std::string_view attributes, F&& f) {
  // The scans for the name's end and the quote have no bounds check, because ReadTag has already
  // seen a complete name = "value" here. A callback returning true ends the walk.
  std::size_t i = 0;
  const std::size_t n = attributes.size();
  while (true) {
    while (i < n && IsBlank(attributes[i])) ++i;
    if (i >= n) return;
    const std::size_t name_start = i;
    while (IsNameChar(attributes[i])) ++i;
    const std::string_view name = attributes.substr(name_start, i - name_start);
    while (attributes[i] != '"' && attributes[i] != '\'') ++i;
    const std::size_t end = attributes.find(attributes[i], i + 1);
    if (f(name, attributes.substr(i + 1, end - i - 1))) return;
    i = end + 1;
  }
}

// Checks the whole text once, so that the readers below can scan without checking again. They may
// be used only after this returned true, and `text` must outlive the views they hand out.
bool AnswerText::Open(std::string_view text) {
  text_ = text;
  body_ = kNone;
  ids_.clear();
  // Nodes are offsets, so without this reset a tag cached from the previous text could be returned
  // for the same offset in the new one.
  last_node_ = kNone;
  // XML turns "\r\n" and a lone '\r' into '\n'. Nothing here does, so such text is refused.
  if (text.find('\r') != std::string_view::npos || std::memchr(text.data(), '\0', text.size()) != nullptr) return false;

  // The declaration only where the parser looks for its encoding: at the very start.
  std::size_t pos = 0;
  if (text.substr(0, 5) == "<?xml" && text.size() > 5 && (IsBlank(text[5]) || text[5] == '?')) {
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos || !DeclaresUtf8(text.substr(0, end))) return false;
    pos = end + 2;
  }

  std::vector<std::string_view> open;  // names of the elements open at `pos`
  bool root_seen = false;
  bool body_open = false;
  std::size_t body_level = 0;  // how many elements are open inside the body itself
  while (true) {
    const std::size_t lt = text.find('<', pos);
    // Also refuses a byte order mark, whose bytes are not blanks. With no '<' left, the rest of
    // the text is tested.
    if (open.empty() && !AllBlank(text.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos))) {
      return false;  // text outside the top-level element
    }
    if (lt == std::string_view::npos) break;
    if (lt + 1 >= text.size()) return false;
    const char next = text[lt + 1];
    // Refuses comments, CDATA, DOCTYPE and processing instructions, so every '<' in accepted text
    // opens a start or end tag.
    if (next == '!' || next == '?') return false;
    if (next == '/') {
      std::size_t i = lt + 2;
      while (i < text.size() && IsNameChar(text[i])) ++i;
      const std::string_view name = text.substr(lt + 2, i - (lt + 2));
      while (i < text.size() && IsBlank(text[i])) ++i;
      if (i >= text.size() || text[i] != '>' || open.empty() || open.back() != name) return false;
      open.pop_back();
      // In <Body><r><x/></r></Body>, r raises the level to 1, x leaves it, </r> returns it to 0,
      // and the next end tag is therefore the body's own.
      if (body_open) {
        if (body_level == 0) {
          body_open = false;
        } else {
          --body_level;
        }
      }
      pos = i + 1;
      continue;
    }
    Tag tag;
    if (!ReadTag(lt, tag)) return false;
    if (open.empty()) {
      if (root_seen || LocalName(tag.name) != "Envelope") return false;
      root_seen = true;
    } else if (body_open) {
      if (body_level == 0 && LocalName(tag.name) == "Fault") return false;
      bool clear = true;
      // Collects ids only from elements inside the body, not from Body itself or a header. They
      // are stored undecoded, so a value that would need decoding or holds a space makes Open
      // refuse the text.
      ForEachAttribute(tag.attributes, [&](std::string_view name, std::string_view value) {
        if (name != "id") return false;
        if (NeedsDecoding(value, true) || value.find(' ') != std::string_view::npos) {
          clear = false;
        } else {
          ids_.emplace(value, lt);
        }
        return true;
      });
      if (!clear) return false;
      if (!tag.empty) ++body_level;
    } else if (open.size() == 1 && body_ == kNone && LocalName(tag.name) == "Body") {
      // Taken only directly under the root, and only the first time. An empty <Body/> counts as
      // found but never becomes open.
      body_ = lt;
      body_open = !tag.empty;
    }
    if (!tag.empty) open.push_back(tag.name);
    pos = tag.after;
  }
  return root_seen && open.empty() && body_ != kNone;
}

// Keeps the last tag parsed, as callers often ask about one node repeatedly. The reference shows
// another tag after a call for a different node, so copy what is needed first.
const AnswerText::Tag& AnswerText::TagAt(Node node) const {
  if (node != last_node_) {
    ReadTag(node, last_tag_);  // Open took every tag
    last_node_ = node;
  }
  return last_tag_;
}

// Offset just past the element, found by counting depth: in "<a><b/></a>" node 0 ends at 11. The
// loop needs no end check because Open matched every end tag.
std::size_t AnswerText::End(Node node) const {
  const Tag& tag = TagAt(node);
  if (tag.empty) return tag.after;
  std::size_t depth = 1;
  std::size_t pos = tag.after;
  Tag inner;
  while (true) {
    const std::size_t lt = text_.find('<', pos);
    if (text_[lt + 1] == '/') {
      pos = text_.find('>', lt) + 1;
      if (--depth == 0) return pos;
    } else {
      ReadTag(lt, inner);
      if (!inner.empty) ++depth;
      pos = inner.after;
    }
  }
}

std::size_t AnswerText::CountElementChildren(Node node) const {
  std::size_t count = 0;
  ForEachElementChild(node, [&](Node) { ++count; });
  return count;
}

// The name is compared as written, prefix included. An absent attribute gives nullopt, an empty
// one an empty string. The value stays UTF-8, unlike Text's result.
std::optional<std::string> AnswerText::Attribute(Node node, std::string_view name) const {
  std::optional<std::string> value;
  ForEachAttribute(TagAt(node).attributes, [&](std::string_view n, std::string_view raw) {
    if (n != name) return false;
    value.emplace();
    AppendDecoded(*value, raw, true);
    return true;
  });
  return value;
}

bool AnswerText::IsNil(Node node) const {
  bool nil = false;
  ForEachAttribute(TagAt(node).attributes, [&](std::string_view n, std::string_view raw) {
    if (LocalName(n) != "nil") return false;
    std::string value;
    AppendDecoded(value, raw, true);
    nil = NilValue(value);
    return true;
  });
  return nil;
}

// Compares with the raw id values Open gathered; kNone when there is no match.
AnswerText::Node AnswerText::FindId(std::string_view id) const {
  const auto it = ids_.find(id);
  return it == ids_.end() ? kNone : it->second;
}

// Calls f for each non-blank piece of the element's own text, skipping over children:
// "<a>x<b>y</b>z</a>" gives "x" and "z". Here f returns false to stop, the reverse of
// ForEachAttribute.
template <class F>
void AnswerText::ForEachRun(Node node, F&& f) const {
  const Tag& tag = TagAt(node);
  if (tag.empty) return;
  // Copied before the loop, since End replaces the cached tag that `tag` refers to.
  std::size_t pos = tag.after;
  while (true) {
    const std::size_t lt = text_.find('<', pos);
    const std::string_view run = text_.substr(pos, lt - pos);
    if (!run.empty() && !AllBlank(run)) {
      if (!f(run)) return;
    }
    if (text_[lt + 1] == '/') return;
    pos = End(lt);
  }
}

std::string AnswerText::Text(Node node) const {
  std::string utf8;
  std::string_view only;  // the one run, when there is one: converted without a copy
  int runs = 0;
  ForEachRun(node, [&](std::string_view run) {
    if (++runs == 1 && !NeedsDecoding(run, false)) {
      only = run;
      return true;
    }
    // A further run, or one needing decoding, moves to the buffer. For "x" then "z", the held "x"
    // is copied first so the order is kept.
    if (!only.empty()) {
      utf8.append(only);
      only = {};
    }
    AppendDecoded(utf8, run, false);
    return true;
  });
  return platform::Utf8ToCp1252(runs == 1 && !only.empty() ? only : std::string_view(utf8));
}

// Returns UTF-8, not converted as in Text. The view points into the text, or into `scratch` if the
// run needed decoding, so it lasts only until `scratch` changes. Empty when there is no non-blank
// run.
std::string_view AnswerText::FirstText(Node node, std::string& scratch) const {
  std::string_view first;
  ForEachRun(node, [&](std::string_view run) {
    if (NeedsDecoding(run, false)) {
      scratch.clear();
      AppendDecoded(scratch, run, false);
      first = scratch;
    } else {
      first = run;
    }
    return false;
  });
  return first;
}

}  // namespace travix::soap
