// SPDX-License-Identifier: Apache-2.0
// Envelopes written straight as text, in the form an XML writer gives a document without
// indentation: an element with no content closes itself ("<a x=\"1\"/>"), a text element stands
// as "<a>text</a>" even when the text is empty, text escapes & < > and attribute values & < ",
// control characters go as two-digit character references ("&#09;"), a carriage return in text
// too ("&#13;": as a raw byte the receiving parser would turn it into a line feed), and a value
// ends at a NUL byte, which XML cannot hold. Writing text, with no tree in between, keeps a large
// request to the size of its envelope.
//
// The writer runs twice (WriteToSize): first only counting, then into a string reserved to the
// exact size, so the envelope is never copied while it grows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "util/kept_buffers.h"
#include "util/scan.h"

namespace travix::soap {

class EnvelopeWriter {
 public:
  // Counts only when `out` is null.
  explicit EnvelopeWriter(std::string* out) : out_(out) {}

  std::size_t size() const { return size_; }

  void Raw(std::string_view text) {
    size_ += text.size();
    if (out_) out_->append(text);
  }
  void Raw(char c) {
    ++size_;
    if (out_) out_->push_back(c);
  }

  // ' name="value"', the value escaped as an attribute value.
  void Attribute(std::string_view name, std::string_view value) {
    Raw(' ');
    Raw(name);
    Raw("=\"");
    Escaped(value, true);
    Raw('"');
  }
  void Attribute(std::string_view name, std::string_view prefix, std::string_view value) {
    Raw(' ');
    Raw(name);
    Raw("=\"");
    Escaped(prefix, true);
    Escaped(value, true);
    Raw('"');
  }

  // A whole element holding only text, from Windows-1252: <name xsi:type="type">text</name>.
  void TextElementCp1252(std::string_view name, std::string_view xsd_type, std::string_view cp1252) {
    Raw('<');
    Raw(name);
    Attribute("xsi:type", xsd_type);
    Raw('>');
    EscapedCp1252(cp1252);
    Close(name);
  }
  // The same from UTF-8.
  void TextElement(std::string_view name, std::string_view xsd_type, std::string_view utf8) {
    Raw('<');
    Raw(name);
    Attribute("xsi:type", xsd_type);
    Raw('>');
    Escaped(utf8, false);
    Close(name);
  }

  void Close(std::string_view name) {
    Raw("</");
    Raw(name);
    Raw('>');
  }

  // Escaped UTF-8, up to its first NUL byte.
  void Escaped(std::string_view utf8, bool attribute) {
    std::size_t plain = 0;  // start of the run of bytes that go as they are
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      const char* entity = nullptr;
      if (c == '&') {
        entity = "&amp;";
      } else if (c == '<') {
        entity = "&lt;";
      } else if (c == '>' && !attribute) {
        entity = "&gt;";
      } else if (c == '"' && attribute) {
        entity = "&quot;";
      } else if (c >= 32 || (!attribute && (c == '\t' || c == '\n'))) {
        continue;
      }
      Raw(utf8.substr(plain, i - plain));
      plain = i + 1;
      if (c == 0) return;
      if (entity) {
        Raw(entity);
      } else {
        Reference(c);
      }
    }
    Raw(utf8.substr(plain));
  }

  // Windows-1252 text escaped as element text, converted to UTF-8 on the way: the same bytes as
  // Escaped(Cp1252ToUtf8(text), false), without the converted copy. Payloads of a thousand
  // products are written through here, sixteen bytes looked at a time.
  void EscapedCp1252(std::string_view cp1252) {
    static constexpr ByteStops kStops('&', '<', '>', '&', false, true);
    std::size_t i = 0;
    while (i < cp1252.size()) {
      const std::size_t stop = kStops.Find(cp1252, i);
      Raw(cp1252.substr(i, stop - i));
      if (stop == cp1252.size()) return;
      const auto c = static_cast<unsigned char>(cp1252[stop]);
      if (c >= 0x80) {
        Raw(platform::Cp1252ByteToUtf8(c));
      } else if (c == '&') {
        Raw("&amp;");
      } else if (c == '<') {
        Raw("&lt;");
      } else if (c == '>') {
        Raw("&gt;");
      } else if (c == '\t' || c == '\n') {
        Raw(static_cast<char>(c));
      } else if (c == 0) {
        return;
      } else {
        Reference(c);
      }
      i = stop + 1;
    }
  }

 private:
  // A control character as a two-digit reference.
  void Reference(unsigned char c) {
    const char reference[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
    Raw(std::string_view(reference, sizeof reference));
  }

  std::string* out_;
  std::size_t size_ = 0;
};

// The text `write` (a function of an EnvelopeWriter&) writes: written once to count it, then into
// memory of its exact size, a kept buffer when there is one.
template <class Write>
std::string WriteToSize(Write&& write) {
  EnvelopeWriter counter(nullptr);
  write(counter);
  std::string text = TakeBuffer(counter.size());
  EnvelopeWriter writer(&text);
  write(writer);
  return text;
}

}  // namespace travix::soap
