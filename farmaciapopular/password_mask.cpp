// Password masking in envelopes and failure texts.
#include "farmaciapopular/password_mask.h"

#include <cctype>

#include "exchange/trace.h"
#include "platform/codepage.h"

namespace travix::fp {
namespace {

bool NameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

// Masks the elements written with this pair of tag delimiters ("<" and ">", or their escapes).
void MaskWith(std::string& text, std::string_view open, std::string_view close) {
  const std::string_view mask = kPasswordMask;
  std::size_t pos = 0;
  while ((pos = text.find(open, pos)) != std::string::npos) {
    const std::size_t name_start = pos + open.size();
    std::size_t name_end = name_start;
    while (name_end < text.size() && NameChar(text[name_end])) ++name_end;
    std::string_view name = std::string_view(text).substr(name_start, name_end - name_start);
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (!platform::AnsiSameText(name, "senha")) {
      pos = name_start;
      continue;
    }
    const std::size_t tag_end = text.find(close, name_end);
    if (tag_end == std::string::npos) return;
    if (text[tag_end - 1] == '/') {  // <senha/>: nothing to hide
      pos = tag_end + close.size();
      continue;
    }
    const std::size_t content = tag_end + close.size();
    std::size_t content_end = text.find(std::string(open) + "/", content);
    if (content_end == std::string::npos) content_end = text.size();
    text.replace(content, content_end - content, mask);
    pos = content + mask.size();
  }
}

}  // namespace

std::string MaskPasswordElements(std::string_view text) {
  std::string out(text);
  MaskWith(out, "<", ">");
  MaskWith(out, "&lt;", "&gt;");
  return out;
}

std::string MaskPassword(std::string_view text, std::string_view password) {
  std::string out = MaskPasswordElements(text);
  if (password.empty()) return out;
  const std::string_view mask = kPasswordMask;
  for (std::size_t at = out.find(password); at != std::string::npos; at = out.find(password, at + mask.size())) {
    out.replace(at, password.size(), mask);
  }
  return out;
}

}  // namespace travix::fp
