// SPDX-License-Identifier: Apache-2.0
// Keeping the CNA password (the `pass_user` element of the identification block, from request
// field 090-003) out of everything travix shows or logs. The element travels as XML text inside
// the cIdentifica argument, so in an envelope it stands escaped once more than the envelope's own
// markup, and a fault may quote it in any of these forms.
#pragma once

#include <string>
#include <string_view>

namespace travix::pl {

// The text with the content of every `pass_user` element (any prefix, any letter case) replaced
// by the trace mask, whether written as markup (<pass_user>), escaped once (&lt;pass_user&gt;) or
// escaped twice (&amp;lt;pass_user&amp;gt;). An element cut off by the end of the text is masked
// to the end.
std::string MaskPassUser(std::string_view text);
// The same, in the text itself.
void MaskPassUserInPlace(std::string& text);

// A failure text made safe to show and log: its `pass_user` elements masked, and every occurrence
// of the password itself (when not empty), as written or XML-escaped once or twice, replaced by
// the mask.
std::string MaskPassword(std::string_view text, std::string_view password);

}  // namespace travix::pl
