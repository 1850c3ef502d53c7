// SPDX-License-Identifier: Apache-2.0
// An rpc/encoded answer read straight from its text, without a document tree: a thousand-medicine
// answer is two megabytes whose tree took more memory than the text and most of the reading time.
//
// It reads the plain form services send: elements, attributes, text with the five named
// references (&amp; &lt; &gt; &apos; &quot;), an XML declaration in UTF-8. Anything else (a
// comment, CDATA, a processing instruction, a document type, a character reference or any other
// "&", a carriage return, a NUL byte, a byte order mark, a name outside letters, digits and
// _ : - . and bytes from 0x80, a "<" in an attribute value, a second top-level element, an id or
// reference with a reference or blank in it, a SOAP fault) and it does not take the text: Open
// says false, or a read throws NotTaken, and the tree reader reads the answer as before. What it
// does take it reads exactly as the tree reader does (the same reading code runs over both).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace travix::soap {

class AnswerText {
 public:
  // Thrown by a read that meets a form this reader leaves to the tree reader.
  struct NotTaken {};

  // An element: the position of its "<".
  using Node = std::size_t;
  static constexpr Node kNone = std::string_view::npos;

  // Looks the whole text over: true when it is well-formed in the form this reader takes, with an
  // Envelope holding a Body and no Fault. Every element with an id in the body is noted.
  bool Open(std::string_view text);
  Node Body() const { return body_; }

  // The element's children that are elements, in order: f(Node), until f returns false (when it
  // returns anything).
  template <class F>
  void ForEachElementChild(Node node, F&& f) const {
    const Tag& tag = TagAt(node);
    if (tag.empty) return;
    std::size_t pos = tag.after;
    while (true) {
      const std::size_t lt = text_.find('<', pos);
      if (text_[lt + 1] == '/') return;  // its own end tag: every child was stepped over
      if constexpr (std::is_same_v<decltype(f(lt)), bool>) {
        if (!f(static_cast<Node>(lt))) return;
      } else {
        f(static_cast<Node>(lt));
      }
      pos = End(lt);
    }
  }
  std::size_t CountElementChildren(Node node) const;

  std::string_view Name(Node node) const { return TagAt(node).name; }
  // The value of the attribute of exactly this name, its references replaced.
  std::optional<std::string> Attribute(Node node, std::string_view name) const;
  // Whether the first attribute named nil (under any prefix) says "true" or "1".
  bool IsNil(Node node) const;
  // The element with this id; kNone when there is none.
  Node FindId(std::string_view id) const;
  // The element's text (its runs of text between child elements, joined; runs of blanks alone
  // are no text), converted to Windows-1252.
  std::string Text(Node node) const;
  // Its first run of text, references replaced (in `scratch` when it had any).
  std::string_view FirstText(Node node, std::string& scratch) const;

 private:
  struct Tag {
    std::string_view name;
    std::string_view attributes;  // between the name and the tag's end
    bool empty = false;           // "/>"
    std::size_t after = 0;        // just past the tag
  };
  // The start tag at `pos`; false when it is not one this reader takes.
  bool ReadTag(std::size_t pos, Tag& tag) const;
  // The start tag of an element Open has seen (remembered for the next question about it).
  const Tag& TagAt(Node node) const;
  // Just past the element's end tag.
  std::size_t End(Node node) const;
  // Each run of text directly in the element: f(std::string_view raw run).
  template <class F>
  void ForEachRun(Node node, F&& f) const;

  std::string_view text_;
  Node body_ = kNone;
  std::unordered_map<std::string_view, Node> ids_;
  mutable Node last_node_ = kNone;
  mutable Tag last_tag_;
};

}  // namespace travix::soap
