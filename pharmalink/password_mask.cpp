// SPDX-License-Identifier: Apache-2.0
// Password masking for network 05.
#include "pharmalink/password_mask.h"

#include <vector>

#include "exchange/trace.h"
#include "xml/zkxml.h"

namespace travix::pl {
namespace {

constexpr std::string_view kElement = "pass_user";

// The text with & < > ' " as their references, as the payload writer and the envelope writer
// each store a value.
std::string Escaped(std::string_view text) {
  std::string out;
  AppendXmlEscaped(out, text);
  return out;
}

}  // namespace

std::string MaskPassUser(std::string_view text) {
  std::string out(text);
  MaskPassUserInPlace(out);
  return out;
}

void MaskPassUserInPlace(std::string& text) {
  MaskElementContent(text, kElement, "<", ">");
  MaskElementContent(text, kElement, "&lt;", "&gt;");
  MaskElementContent(text, kElement, "&amp;lt;", "&amp;gt;");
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
