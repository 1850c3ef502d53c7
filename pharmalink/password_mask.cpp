// Password masking for network 05.
#include "pharmalink/password_mask.h"

#include <cctype>
#include <vector>

#include "exchange/trace.h"
#include "platform/codepage.h"

namespace travix::pl {
namespace {

constexpr std::string_view kElement = "pass_user";

bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

// The text with & < > ' " as their references, as the payload writer and the envelope writer
// each store a value.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Masks the elements whose tags are written with this pair of delimiters. The content runs to the
// next end-tag opener of the same form: the value's own markup characters stand escaped one level
// deeper, so they never look like it.
void MaskWith(std::string& text, std::string_view open, std::string_view close) {
  const std::string_view mask = kPasswordMask;
  const std::string end_open = std::string(open) + "/";
  std::size_t pos = 0;
  while ((pos = text.find(open, pos)) != std::string::npos) {
    const std::size_t name_start = pos + open.size();
    std::size_t name_end = name_start;
    while (name_end < text.size() && NameChar(text[name_end])) ++name_end;
    std::string_view name = std::string_view(text).substr(name_start, name_end - name_start);
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (!platform::AnsiSameText(name, kElement)) {
      pos = name_start;
      continue;
    }
    const std::size_t tag_end = text.find(close, name_end);
    if (tag_end == std::string::npos) return;
    if (text[tag_end - 1] == '/') {  // an empty element: nothing to hide
      pos = tag_end + close.size();
      continue;
    }
    const std::size_t content = tag_end + close.size();
    std::size_t content_end = text.find(end_open, content);
    if (content_end == std::string::npos) content_end = text.size();
    text.replace(content, content_end - content, mask);
    pos = content + mask.size();
  }
}

}  // namespace

std::string MaskPassUser(std::string_view text) {
  std::string out(text);
  MaskWith(out, "<", ">");
  MaskWith(out, "&lt;", "&gt;");
  MaskWith(out, "&amp;lt;", "&amp;gt;");
  return out;
}

std::string MaskPassword(std::string_view text, std::string_view password) {
  std::string out = MaskPassUser(text);
  if (password.empty()) return out;
  const std::string_view mask = kPasswordMask;
  const std::string once = Escaped(password);
  // Longest form first, so a shorter one never leaves a tail of a longer one behind.
  for (const std::string& form : std::vector<std::string>{Escaped(once), once, std::string(password)}) {
    for (auto at = out.find(form); at != std::string::npos; at = out.find(form, at + mask.size())) {
      out.replace(at, form.size(), mask);
    }
  }
  return out;
}

}  // namespace travix::pl
