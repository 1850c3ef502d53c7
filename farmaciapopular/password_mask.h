// SPDX-License-Identifier: Apache-2.0
// Keeping the service password out of everything travix shows or logs: the envelope that goes to
// the trace log, and failure texts that may quote that envelope.
#pragma once

#include <string>
#include <string_view>

namespace travix::fp {

// The text with the content of every `senha` element (any prefix, any letter case) replaced by the
// trace mask, whether it stands as markup (<senha>...</senha>) or quoted as escaped markup
// (&lt;senha&gt;...&lt;/senha&gt;). An element cut off by the end of the text is masked to the end.
std::string MaskPasswordElements(std::string_view text);
// The same, in the text itself.
void MaskPasswordElementsInPlace(std::string& text);

// A failure text made safe to show and log: its `senha` elements masked, and every occurrence of
// the password itself (when not empty) replaced by the mask.
std::string MaskPassword(std::string_view text, std::string_view password);

}  // namespace travix::fp
