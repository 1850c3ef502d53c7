// SPDX-License-Identifier: Apache-2.0
// Password masking in envelopes and failure texts.
#include "farmaciapopular/password_mask.h"

#include "exchange/trace.h"

namespace travix::fp {
// Masks `senha` elements, in place or on a copy; for failure texts it then replaces the password
// itself wherever else it stands.
std::string MaskPasswordElements(std::string_view text) {
  std::string out(text);
  MaskPasswordElementsInPlace(out);
  return out;
}

void MaskPasswordElementsInPlace(std::string& text) {
  MaskElementContent(text, "senha", "<", ">");
  MaskElementContent(text, "senha", "&lt;", "&gt;");
}

std::string MaskPassword(std::string_view text, std::string_view password) {
  std::string out = MaskPasswordElements(text);
  if (password.empty()) return out;
  const std::string_view mask = kPasswordMask;
  // The search goes on behind the inserted mask; otherwise a password contained in the mask would
  // be found again without end.
  for (std::size_t at = out.find(password); at != std::string::npos; at = out.find(password, at + mask.size())) {
    out.replace(at, password.size(), mask);
  }
  return out;
}

}  // namespace travix::fp
