// SPDX-License-Identifier: Apache-2.0
// The XML document tree: elements and their lists, the writer and the reader.
#include "xml/zkxml.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What SetText writes for each character, padded to a fixed size for one store per character.
constexpr std::size_t kReplacementRoom = 8;
struct Replacement {
  std::array<char, kReplacementRoom> text{};
  std::uint8_t size = 1;
};
constexpr std::array<Replacement, 256> kReplacement = [] {
  std::array<Replacement, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const std::string_view reference = Reference(static_cast<char>(c));
    if (reference.empty()) {
      table[static_cast<std::size_t>(c)].text[0] = static_cast<char>(c);
    } else {
      for (std::size_t k = 0; k < reference.size(); ++k) table[static_cast<std::size_t>(c)].text[k] = reference[k];
      table[static_cast<std::size_t>(c)].size = static_cast<std::uint8_t>(reference.size());
    }
  }
  return table;
}();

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
  // An element with children mostly has a few: room for eight at once spares three regrowths.
  if (items_.capacity() == 0) items_.reserve(8);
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

// The address sanitizer must see every element's own allocation to catch a use after free, so
// its builds (the fuzz target's among them) take the general allocator.
#if defined(__SANITIZE_ADDRESS__)
#define TRAVIX_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRAVIX_NODE_POOL 0
#endif
#endif
#ifndef TRAVIX_NODE_POOL
#define TRAVIX_NODE_POOL 1
#endif

#if TRAVIX_NODE_POOL
namespace {

union NodeBlock {
  NodeBlock* next;  // while free
  alignas(TZkXmlNode) std::byte storage[sizeof(TZkXmlNode)];
};
constexpr std::size_t kBlocksPerChunk = 256;

// Free blocks of this thread. A block freed on another thread than it came from joins that
// thread's list.
thread_local NodeBlock* free_blocks = nullptr;
// How many blocks that list holds, kept as it changes: the pool is given back only when every block
// is free, and walking the list to count them touched every block of a large tree once more.
thread_local std::size_t free_count = 0;

// Every chunk ever made, kept for the whole run (the pool only grows to the largest tree): held
// from a global so that a leak checker sees the memory as reachable.
std::mutex chunks_mutex;
std::vector<std::unique_ptr<NodeBlock[]>>& Chunks() {
  static auto* chunks = new std::vector<std::unique_ptr<NodeBlock[]>>();
  return *chunks;
}

}  // namespace
#endif

void* TZkXmlNode::operator new(std::size_t size) {
#if TRAVIX_NODE_POOL
  if (size == sizeof(TZkXmlNode)) {
    if (free_blocks == nullptr) {
      // Not zeroed: every block is written as an element before it is read.
      auto chunk = std::make_unique_for_overwrite<NodeBlock[]>(kBlocksPerChunk);
      for (std::size_t i = 0; i < kBlocksPerChunk; ++i) {
        chunk[i].next = i + 1 < kBlocksPerChunk ? &chunk[i + 1] : nullptr;
      }
      free_blocks = &chunk[0];
      free_count += kBlocksPerChunk;
      const std::lock_guard<std::mutex> lock(chunks_mutex);
      Chunks().push_back(std::move(chunk));
    }
    NodeBlock* block = free_blocks;
    free_blocks = block->next;
    --free_count;
    return block;
  }
#endif
  return ::operator new(size);
}

void TZkXmlNode::operator delete(void* block, std::size_t size) noexcept {
  static_cast<void>(size);  // without the pool
#if TRAVIX_NODE_POOL
  if (size == sizeof(TZkXmlNode)) {
    auto* b = static_cast<NodeBlock*>(block);
    b->next = free_blocks;
    free_blocks = b;
    ++free_count;
    return;
  }
#endif
  ::operator delete(block);
}

bool TZkXML::ReleaseNodePool(std::size_t keep_bytes) {
#if TRAVIX_NODE_POOL
  const std::lock_guard<std::mutex> lock(chunks_mutex);
  auto& chunks = Chunks();
  const std::size_t blocks = chunks.size() * kBlocksPerChunk;
  if (blocks * sizeof(NodeBlock) <= keep_bytes) return false;
  if (free_count != blocks) return false;
  free_blocks = nullptr;
  free_count = 0;
  std::vector<std::unique_ptr<NodeBlock[]>>().swap(chunks);
  return true;
#else
  static_cast<void>(keep_bytes);
  return false;
#endif
}

std::size_t TZkXML::NodePoolBytes() {
#if TRAVIX_NODE_POOL
  const std::lock_guard<std::mutex> lock(chunks_mutex);
  return Chunks().size() * kBlocksPerChunk * sizeof(NodeBlock);
#else
  return 0;
#endif
}

TZkXmlNode::TZkXmlNode(TZkXmlNode* parent)
    : children_(this), parent_(parent), level_(parent != nullptr ? parent->level_ + 1 : 0) {}

TZkXmlNode::~TZkXmlNode() = default;

const TZkXmlNodeAttribute& TZkXmlNode::Attribute() const {
  static const TZkXmlNodeAttribute kNone;
  return attribute_ ? *attribute_ : kNone;
}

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
  if (!attribute_) attribute_ = std::make_unique<TZkXmlNodeAttribute>();
  attribute_->SetName(rest_equals == std::string_view::npos ? std::string_view()
                                                           : rest.substr(0, rest_equals));
  const std::size_t quote = rest.find('"');
  attribute_->SetValue(quote == std::string_view::npos ? rest : rest.substr(quote));
}

namespace {

// Texts are searched sixteen characters at a time where the processor allows it: a value is
// mostly plain characters, and a byte-at-a-time count and copy made SetText most of the parser's
// time.
#if defined(__SSE2__)
// A bit for each of the sixteen characters at `p` that is one of & < > ' ".
inline int SpecialMask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i any = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))),
                   _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
  return _mm_movemask_epi8(any);
}

// What the sixteen characters of `v` add to a text's length, as two partial sums: each byte weighs
// what its character adds (4, 3 or 5; the five never coincide), summed across the block by one
// sum of absolute differences.
inline __m128i BlockGrowth(__m128i v) {
  const __m128i four = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_set1_epi8(4));
  const __m128i three = _mm_and_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
      _mm_set1_epi8(3));
  const __m128i five = _mm_and_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
      _mm_set1_epi8(5));
  return _mm_sad_epu8(_mm_or_si128(_mm_or_si128(four, three), five), _mm_setzero_si128());
}

inline std::size_t SumOf(__m128i sums) {
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}
#endif

// Where a run of text that starts at `pos` ends (at the next "<", or the end of the document),
// and how much longer SetText makes it: one pass where a search and a count would make two.
struct TextRun {
  std::size_t end;
  std::size_t extra;
};
TextRun ScanTextRun(std::string_view text, std::size_t pos) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t extra = 0, i = pos;
#if defined(__SSE2__)
  // As in EscapedExtra, with the "<" that ends the run looked for in the same block.
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lt = _mm_cmpeq_epi8(v, _mm_set1_epi8('<'));
    if (_mm_movemask_epi8(lt) != 0) break;  // the end is in this block: counted below
    sums = _mm_add_epi64(sums, BlockGrowth(v));
  }
  extra = SumOf(sums);
#endif
  for (; i < n && p[i] != '<'; ++i) extra += kExtraSize[static_cast<unsigned char>(p[i])];
  return {i, extra};
}

// How much longer SetText makes the text.
std::size_t EscapedExtra(std::string_view value) {
  const char* p = value.data();
  const std::size_t n = value.size();
  std::size_t extra = 0, i = 0;
#if defined(__SSE2__)
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    sums = _mm_add_epi64(sums, BlockGrowth(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
  }
  extra = SumOf(sums);
#endif
  for (; i < n; ++i) extra += kExtraSize[static_cast<unsigned char>(p[i])];
  return extra;
}

}  // namespace

void TZkXmlNode::SetText(std::string_view value) { StoreText(value, EscapedExtra(value)); }

void AppendXmlEscaped(std::string& out, std::string_view value) {
  const std::size_t extra = EscapedExtra(value);
  if (extra == 0) {
    out.append(value);
    return;
  }
  out.reserve(out.size() + value.size() + extra);
  for (const char c : value) {
    const std::string_view reference = Reference(c);
    if (reference.empty()) {
      out += c;
    } else {
      out.append(reference);
    }
  }
}

void TZkXmlNode::StoreText(std::string_view value, std::size_t extra) {
  // The five replacements of & < > ' " in turn, done in one pass: none of the references brings
  // in a character that a later replacement looks for, so the result is the same. The length is
  // counted first so that the text is written into place without growing.
  if (extra == 0) {
    text_.assign(value);
    return;
  }
  // Each character is written as a fixed 8-byte store of its replacement (itself, or its
  // reference) and the output moves on by the replacement's length, so a text with many special
  // characters costs no more branches than a plain one. The stores need room past the end, taken
  // off again afterwards.
  const std::size_t size = value.size() + extra;
  text_.resize(size + kReplacementRoom);
  char* out = text_.data();
  const char* in = value.data();
  const std::size_t n = value.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen plain characters are copied at once; a block with a special character goes character
  // by character (special characters tend to come close together).
  for (; i + 16 <= n; i += 16) {
    if (SpecialMask16(in + i) == 0) {
      std::memcpy(out, in + i, 16);
      out += 16;
      continue;
    }
    for (std::size_t k = i; k < i + 16; ++k) {
      const auto& r = kReplacement[static_cast<unsigned char>(in[k])];
      std::memcpy(out, r.text.data(), kReplacementRoom);
      out += r.size;
    }
  }
#endif
  for (; i < n; ++i) {
    const auto& r = kReplacement[static_cast<unsigned char>(in[i])];
    std::memcpy(out, r.text.data(), kReplacementRoom);
    out += r.size;
  }
  text_.resize(size);
}

std::string TZkXmlNode::DecodedText() const {
  if (text_.find('&') == std::string::npos) return text_;
  // The stated order is &amp; first, then &lt; &gt; &apos; &quot;, on purpose: the answers we
  // read were escaped once more when they were stored, so their own &lt; and the like must come
  // back as characters ("&amp;lt;" gives "<"), while "&amp;amp;" gives "&amp;". Both passes are
  // done in one: whether the first pass leaves "&" (put back from "&amp;" or standing alone), the
  // second pass looks at what follows it, and that is the stored text from there on, since none
  // of the four names holds a "&". Runs without "&" are copied sixteen characters at a time; the
  // stores may reach 16 bytes past what is kept, so the result has that much room until the end.
  constexpr std::size_t kRoom = 16;
  std::string result;
  result.resize(text_.size() + kRoom);
  const char* in = text_.data();
  const char* const end = in + text_.size();
  char* out = result.data();
  for (;;) {
#if defined(__SSE2__)
    while (end - in >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const int amp = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      if (amp == 0) {
        in += 16, out += 16;
        continue;
      }
      const int run = __builtin_ctz(amp);
      in += run, out += run;
      break;
    }
#endif
    while (in < end && *in != '&') *out++ = *in++;
    if (in == end) break;
    std::string_view rest(in + 1, static_cast<std::size_t>(end - in - 1));
    if (rest.starts_with("amp;")) rest.remove_prefix(4);
    char decoded = '&';
    if (rest.starts_with("lt;")) {
      decoded = '<', rest.remove_prefix(3);
    } else if (rest.starts_with("gt;")) {
      decoded = '>', rest.remove_prefix(3);
    } else if (rest.starts_with("apos;")) {
      decoded = '\'', rest.remove_prefix(5);
    } else if (rest.starts_with("quot;")) {
      decoded = '"', rest.remove_prefix(5);
    }
    *out++ = decoded;
    in = rest.data();
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

std::string TZkXmlNode::OpenTag() const {
  const TZkXmlNodeAttribute& attribute = Attribute();
  if (attribute.Name().empty()) return "<" + name_ + ">";
  return "<" + name_ + " " + attribute.Name() + "=\"" + attribute.Value() + "\">";
}

std::string TZkXmlNode::CloseTag() const { return "</" + name_ + ">"; }

// ---- TZkXML -----------------------------------------------------------------------------------

std::string TZkXML::About() const {
  return std::string("TZkXML v0") + platform::Current().Regional().decimal_separator + "13";
}

namespace {

// Walks the elements of `nodes` depth first with its own stack (a deep document must not recurse),
// calling `line` for each line the writer makes: a leaf's whole line, or an element's start or
// end tag.
enum class LineKind { kLeaf, kOpen, kClose };
template <typename Line>
void WalkLines(const TZkXmlNodeList& nodes, Line line) {
  std::vector<std::pair<const TZkXmlNode*, int>> open;
  for (int top = 0; top < nodes.Count(); ++top) {
    const TZkXmlNode* node = &nodes[top];
    for (;;) {
      if (node != nullptr) {
        if (node->IsLeaf()) {
          line(*node, LineKind::kLeaf);
        } else {
          line(*node, LineKind::kOpen);
          open.emplace_back(node, 0);
        }
      }
      if (open.empty()) break;
      auto& [parent, next] = open.back();
      if (next < parent->Children().Count()) {
        node = &parent->Children()[next++];
      } else {
        line(*parent, LineKind::kClose);
        open.pop_back();
        node = nullptr;
      }
    }
  }
}

std::size_t OpenTagSize(const TZkXmlNode& node) {
  const auto& a = node.Attribute();
  return node.Name().size() + 2 + (a.Name().empty() ? 0 : a.Name().size() + a.Value().size() + 4);
}

void AppendOpenTag(std::string& out, const TZkXmlNode& node) {
  out += '<';
  out += node.Name();
  if (const auto& a = node.Attribute(); !a.Name().empty()) {
    out += ' ';
    out += a.Name();
    out += "=\"";
    out += a.Value();
    out += '"';
  }
  out += '>';
}

void AppendCloseTag(std::string& out, const TZkXmlNode& node) {
  out += "</";
  out += node.Name();
  out += '>';
}

}  // namespace

std::string TZkXML::GetXmlText() {
  text_.clear();
  line_ends_.clear();
  lines_.clear();
  lines_made_ = false;
  if (nodes_.Count() == 0) return {};
  const std::string header =
      IncludeHeader ? "<?xml version=\"1.0\"" + (Encoding.empty() ? std::string() : " encoding=\"" + Encoding + "\"") + "?>"
                    : std::string();
  const auto indent = [this](const TZkXmlNode& node) {
    return AutoIndent ? static_cast<std::size_t>(node.Level()) * 2 : 0;
  };
  // Measured first, so that the text is written into one string that never grows.
  std::size_t size = IncludeHeader ? header.size() + 2 : 0;
  std::size_t lines = IncludeHeader ? 1 : 0;
  WalkLines(nodes_, [&](const TZkXmlNode& node, LineKind kind) {
    ++lines;
    size += indent(node) + 2;
    if (kind != LineKind::kClose) size += OpenTagSize(node);
    if (kind != LineKind::kOpen) size += node.Name().size() + 3;
    if (kind == LineKind::kLeaf) size += node.Text().size();
  });
  text_.reserve(size);
  line_ends_.reserve(lines);
  const auto end_line = [this] {
    line_ends_.push_back(text_.size());
    text_ += "\r\n";
  };
  if (IncludeHeader) {
    text_ += header;
    end_line();
  }
  WalkLines(nodes_, [&](const TZkXmlNode& node, LineKind kind) {
    text_.append(indent(node), ' ');
    if (kind != LineKind::kClose) AppendOpenTag(text_, node);
    if (kind == LineKind::kLeaf) text_ += node.Text();
    if (kind != LineKind::kOpen) AppendCloseTag(text_, node);
    end_line();
  });
  return text_;
}

const std::vector<std::string>& TZkXML::Lines() const {
  if (!lines_made_) {
    lines_.reserve(line_ends_.size());
    std::size_t start = 0;
    for (const std::size_t end : line_ends_) {
      lines_.emplace_back(text_, start, end - start);
      start = end + 2;
    }
    lines_made_ = true;
  }
  return lines_;
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool StartsWith(std::string_view text, std::size_t pos, std::string_view prefix) {
  return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[pos + k]) != lower(prefix[k])) return false;
  }
  return true;
}

// One past the end of `terminator` found at or after `from`; kNone when there is none.
std::size_t PastNext(std::string_view text, std::size_t from, std::string_view terminator) {
  const std::size_t at = text.find(terminator, from);
  return at == kNone ? kNone : at + terminator.size();
}

// The end of a document type declaration whose name starts at `from`: its ">", found outside
// quoted texts and outside the internal subset in brackets; inside the subset, comments and
// instructions are passed over whole.
std::size_t DoctypeEnd(std::string_view text, std::size_t from) {
  char quote = 0;
  bool subset = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (subset) {
      if (StartsWith(text, i, "<!--")) {
        const std::size_t end = PastNext(text, i + 4, "-->");
        if (end == kNone) return kNone;
        i = end - 1;
      } else if (StartsWith(text, i, "<?")) {
        const std::size_t end = PastNext(text, i + 2, "?>");
        if (end == kNone) return kNone;
        i = end - 1;
      } else if (c == ']') {
        subset = false;
      }
    } else if (c == '[') {
      subset = true;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return kNone;
}

}  // namespace

XmlMarkup ReadXmlMarkup(std::string_view text, std::size_t pos) {
  const auto through = [&](std::size_t gt) { return gt == kNone ? kNone : gt + 1; };
  // The character after the "<" decides, as for the tags themselves: most markup is tags.
  const char second = pos + 1 < text.size() ? text[pos + 1] : '\0';
  if (second == '/') return {XmlMarkupKind::kEndTag, through(text.find('>', pos + 1))};
  if (second == '!') {
    if (StartsWith(text, pos, "<!--")) return {XmlMarkupKind::kComment, PastNext(text, pos + 4, "-->")};
    if (StartsWith(text, pos, "<![CDATA[")) return {XmlMarkupKind::kCData, PastNext(text, pos + 9, "]]>")};
    if (StartsWithNoCase(text, pos, "<!DOCTYPE")) return {XmlMarkupKind::kDeclaration, DoctypeEnd(text, pos + 9)};
    return {XmlMarkupKind::kDeclaration, through(text.find('>', pos + 2))};
  }
  if (second == '?') {
    const std::size_t gt = text.find('>', pos + 2);
    if (gt == kNone || text[gt - 1] == '?') return {XmlMarkupKind::kInstruction, through(gt)};
    // A ">" inside the instruction: its end is the "?>" further on, unless a tag comes first. The
    // search stops at that tag, so that many such instructions cost one pass over the text.
    const std::size_t next_tag = text.find('<', pos + 2);
    const std::size_t end = text.substr(0, next_tag == kNone ? text.size() : next_tag).find("?>", gt);
    return {XmlMarkupKind::kInstruction, end != kNone ? end + 2 : gt + 1};
  }
  return {XmlMarkupKind::kStartTag, through(text.find('>', pos + 1))};
}

void TZkXML::ParseXml(std::string_view text) {
  unfinished_ = {};
  // The text since the last tag is stored as soon as it is read. Where a comment or a CDATA
  // section stood inside it, the pieces so far are joined and stored again: `last` is the piece
  // (or the joined text) stored last, empty after a tag.
  std::string_view last;
  std::string joined;
  const auto add_text = [&](std::string_view part, std::size_t extra) {
    TZkXmlNode* current = nodes_.CurrentNode();
    if (last.empty()) {
      last = part;
      if (current != nullptr) current->StoreText(part, extra);
      return;
    }
    std::string run;
    run.reserve(last.size() + part.size());
    run.append(last).append(part);
    joined = std::move(run);
    last = joined;
    if (current != nullptr) current->StoreText(joined, EscapedExtra(joined));
  };

  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '<') {
      const TextRun run = ScanTextRun(text, pos);
      add_text(text.substr(pos, run.end - pos), run.extra);
      pos = run.end;
      continue;
    }
    const XmlMarkup markup = ReadXmlMarkup(text, pos);
    if (markup.end == kNone) {
      // Begun and never ended: the rest of the text is dropped.
      unfinished_ = {markup.kind, pos + 1};
      break;
    }
    const std::string_view tag = text.substr(pos, markup.end - pos);
    const std::size_t tag_position = pos + 1;
    pos = markup.end;
    switch (markup.kind) {
      case XmlMarkupKind::kComment:
      case XmlMarkupKind::kInstruction:
      case XmlMarkupKind::kDeclaration:
        break;
      case XmlMarkupKind::kCData:
        if (tag.size() > 12) add_text(tag.substr(9, tag.size() - 12), EscapedExtra(tag.substr(9, tag.size() - 12)));
        break;
      case XmlMarkupKind::kEndTag:
        last = {};
        // The end tag's name is not compared: it closes whatever element is open.
        if (nodes_.CurrentNode() == nullptr) {
          throw ZkXmlError("XML inv\xE1lido: tag de fechamento sem elemento aberto na posi\xE7\xE3o " +
                           std::to_string(tag_position));
        }
        nodes_.CloseNode();
        break;
      case XmlMarkupKind::kStartTag:
        last = {};
        nodes_.OpenNode(tag);
        break;
    }
  }
}

std::string TZkXML::UnclosedElement(std::string_view text) {
  // The tag's first word: from after "<" or "</" to the first blank or the ">".
  const auto word_of = [](std::string_view tag) {
    std::size_t from = tag[1] == '/' ? 2 : 1, to = from;
    while (to < tag.size() && tag[to] != '>' && static_cast<unsigned char>(tag[to]) > ' ') ++to;
    return tag.substr(from, to - from);
  };
  const auto lowered = [](std::string_view word) {
    std::string name(word);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  };
  // The open elements, innermost last: the name compared and the name as written.
  std::vector<std::pair<std::string, std::string_view>> open;
  // How many times each name stands in `open`, so that an end tag whose name is not open costs
  // no search of the whole stack.
  std::unordered_map<std::string, std::size_t> open_count;
  for (std::size_t pos = text.find('<'); pos != kNone; pos = text.find('<', pos)) {
    const XmlMarkup markup = ReadXmlMarkup(text, pos);
    if (markup.end == kNone) break;
    const std::string_view tag = text.substr(pos, markup.end - pos);
    pos = markup.end;
    if (markup.kind == XmlMarkupKind::kStartTag) {
      std::string name = lowered(word_of(tag));
      ++open_count[name];
      open.emplace_back(std::move(name), word_of(tag));
    } else if (markup.kind == XmlMarkupKind::kEndTag) {
      const auto it = open_count.find(lowered(word_of(tag)));
      if (it == open_count.end() || it->second == 0) continue;
      for (;;) {
        const bool found = open.back().first == it->first;
        --open_count[open.back().first];
        open.pop_back();
        if (found) break;
      }
    }
  }
  return open.empty() ? std::string() : std::string(open.back().second);
}

}  // namespace travix
