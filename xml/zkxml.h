// SPDX-License-Identifier: Apache-2.0
// TZkXML, the small XML document tree of the PharmaLink payloads: elements with a name, one text
// and at most one attribute, written out as lines and read back by a single forward scan.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace travix {

class TZkXmlNode;

// Raised by the tree: an item index outside the list, CloseNode with no open element, and an end
// tag too many in ParseXml. The message is in Windows-1252, ready for the response file.
class ZkXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The single attribute an element may carry. An empty name means the element has none.
class TZkXmlNodeAttribute {
 public:
  const std::string& Name() const { return name_; }
  const std::string& Value() const { return value_; }
  // The text without the blanks at both ends.
  void SetName(std::string_view text);
  // The text without any double quote, then without the blanks at both ends.
  void SetValue(std::string_view text);

 private:
  std::string name_;
  std::string value_;
};

// An ordered list of elements that owns them, with the cursor a document is built with.
class TZkXmlNodeList {
 public:
  explicit TZkXmlNodeList(TZkXmlNode* current_node = nullptr) : current_node_(current_node) {}
  ~TZkXmlNodeList();
  TZkXmlNodeList(const TZkXmlNodeList&) = delete;
  TZkXmlNodeList& operator=(const TZkXmlNodeList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Index from 0; ZkXmlError outside 0 .. Count - 1.
  TZkXmlNode& Items(int index) const;
  TZkXmlNode& operator[](int index) const { return Items(index); }

  // The open element OpenNode adds to; none at the top of a document.
  TZkXmlNode* CurrentNode() const { return current_node_; }

  // Appends `node` and takes it over; returns it. ZkXmlError for no node at all.
  TZkXmlNode& Add(std::unique_ptr<TZkXmlNode> node);
  // Destroys every element (last first), empties the list and drops the cursor.
  void Clear();
  // A new element under the cursor (or at the top of this list when there is none), named from
  // `name` by SetName; it becomes the cursor.
  TZkXmlNode& OpenNode(std::string_view name);
  // OpenNode and CloseNode in one: a leaf, the cursor stays where it was.
  TZkXmlNode& AddNode(std::string_view name);
  // The cursor moves up to its parent. ZkXmlError when there is no cursor.
  void CloseNode();

 private:
  void DestroyItems() noexcept;

  TZkXmlNode* current_node_;
  std::vector<std::unique_ptr<TZkXmlNode>> items_;
};

class TZkXmlNode {
 public:
  explicit TZkXmlNode(TZkXmlNode* parent = nullptr);
  virtual ~TZkXmlNode();
  TZkXmlNode(const TZkXmlNode&) = delete;
  TZkXmlNode& operator=(const TZkXmlNode&) = delete;

  // Elements come from a pool of equal blocks kept per thread: a parsed answer has thousands, and
  // the general allocator was a fifth of the parser's time. A derived class of another size uses
  // the general allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  TZkXmlNodeList& Children() { return children_; }
  const TZkXmlNodeList& Children() const { return children_; }
  // The element's attribute; an empty one (no name) when it has none.
  const TZkXmlNodeAttribute& Attribute() const;
  const std::string& Name() const { return name_; }
  TZkXmlNode* Parent() const { return parent_; }
  // The text as stored: escaped.
  const std::string& Text() const { return text_; }

  // Name and attribute from a tag text such as `<item id="7">` or a plain name such as "cnpj".
  // Only the first attribute counts; see the definition for what several attributes give.
  virtual void SetName(std::string_view tag_text);
  // Stores the value with & < > ' " turned into their references.
  void SetText(std::string_view value);
  // The stored text with the five references turned back, &amp; first; so a reference that the
  // value itself held (other than &amp;) comes back as its character.
  std::string DecodedText() const;
  // Number of ancestors; 0 at the top.
  int Level() const { return level_; }
  bool IsLeaf() const { return children_.Count() == 0; }
  std::string OpenTag() const;
  std::string CloseTag() const;

 private:
  friend class TZkXmlNodeList;
  friend class TZkXML;

  // SetText with the growth of the text already counted (the parser counts it as it looks for
  // the end of the text).
  void StoreText(std::string_view value, std::size_t extra);

  // Declared before the attribute, so that the attribute goes first when the element is destroyed.
  TZkXmlNodeList children_;
  // Made only for an element that has one: most have none, and a parsed answer has thousands of
  // elements.
  std::unique_ptr<TZkXmlNodeAttribute> attribute_;
  std::string name_;
  TZkXmlNode* parent_;
  std::string text_;
  // Fixed at construction, as the parent is: the writer asks for it on every element, and walking
  // the parents each time would make a deep document quadratic.
  int level_;
};

// Appends `value` as an element's SetText stores it: & < > ' " turned into their references.
void AppendXmlEscaped(std::string& out, std::string_view value);

// The kinds of markup the reader tells apart, each beginning with a "<".
enum class XmlMarkupKind {
  kStartTag,     // "<" up to the next ">"
  kEndTag,       // "</" up to the next ">"
  kComment,      // "<!--" up to the next "-->"
  kCData,        // "<![CDATA[" up to the next "]]>"; what stands between is text
  kInstruction,  // "<?" up to its "?>" (the XML declaration among them)
  kDeclaration,  // "<!DOCTYPE" with its internal subset, or any other "<!" up to the next ">"
};

struct XmlMarkup {
  XmlMarkupKind kind;
  // One past its last character; npos when the text ends inside it.
  std::size_t end;
};

// The markup that begins with the "<" at `pos` of `text`. A processing instruction runs to the
// first "?>" that comes before the next "<"; one without (a declaration written `<?xml ...>`)
// ends at its first ">", as a tag would. A document type declaration runs past the ">" of its
// internal subset, whose quoted texts, comments and instructions may hold any of "<", ">", "]".
XmlMarkup ReadXmlMarkup(std::string_view text, std::size_t pos);

// The document: its top-level elements, the writer's settings and its line buffer.
class TZkXML {
 public:
  TZkXML() = default;
  TZkXML(const TZkXML&) = delete;
  TZkXML& operator=(const TZkXML&) = delete;

  bool AutoIndent = true;
  std::string Encoding;
  bool IncludeHeader = true;

  TZkXmlNodeList& Nodes() { return nodes_; }
  const TZkXmlNodeList& Nodes() const { return nodes_; }
  // The lines of the last GetXmlText (made from its text when first asked for).
  const std::vector<std::string>& Lines() const;
  // The pool the elements come from keeps every block it ever made, for the next tree. When it
  // holds more than `keep_bytes` and none of its elements is in use (all of them freed on this
  // thread), its memory is given back; true when it was.
  static bool ReleaseNodePool(std::size_t keep_bytes);
  // What the pool holds, in bytes (0 in builds that take the general allocator for elements).
  static std::size_t NodePoolBytes();
  // Class name and version, e.g. "TZkXML v0,13" with the regional decimal separator.
  std::string About() const;
  // Kept so that the property can be assigned like the others; the text never changes.
  void SetAbout(std::string_view) {}

  // The document as text: each line followed by CR LF. Empty when there are no elements.
  std::string GetXmlText();
  // Reads the elements of `text` into the tree under the current cursor. Throws ZkXmlError on an
  // end tag with no element open; what was read until then stays in the tree. Comments,
  // processing instructions and declarations are skipped; a CDATA section's content is text. The
  // text between two tags (with any comments and CDATA sections in it) is one run, stored on the
  // element open there, replacing what it had; runs outside every element are dropped.
  void ParseXml(std::string_view text);

  // Markup the last ParseXml found begun but not ended when its text ran out (the scan stops
  // there): its kind and its position, from 1. Position 0 when the text ended outside markup.
  struct Unfinished {
    XmlMarkupKind kind = XmlMarkupKind::kStartTag;
    std::size_t position = 0;
  };
  const Unfinished& UnfinishedMarkup() const { return unfinished_; }

  // Whether `text` ends inside an element: the innermost element that a start tag opened and no
  // later end tag closed, by name, as XML pairs them (an end tag closes the innermost open
  // element of its name, and with it any opened inside that one; an end tag that names no open
  // element closes nothing). Names compare without regard to ASCII letter case. Empty when every
  // element was closed. Markup left unfinished ends the count, as it ends ParseXml.
  static std::string UnclosedElement(std::string_view text);

 private:
  TZkXmlNodeList nodes_;
  Unfinished unfinished_;
  // The last GetXmlText and where each of its lines ends (before its CR LF). The lines themselves
  // are made only for Lines(): the writer itself needs just the one text.
  std::string text_;
  std::vector<std::size_t> line_ends_;
  mutable std::vector<std::string> lines_;
  mutable bool lines_made_ = true;
};

}  // namespace travix
