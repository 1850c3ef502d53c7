// SPDX-License-Identifier: Apache-2.0
// The status display's lines.
#include "exchange/status.h"

namespace travix {

void StatusDisplay::Add(const std::string& line) {
  while (lines_.size() >= kStatusLineLimit) lines_.pop_front();
  lines_.push_back(line);
  // Told after the append, so a listener that reads Lines() already finds this line at the end.
  if (listener_) listener_->StatusAdded(line);
}

void StatusDisplay::Clear() {
  lines_.clear();
  if (listener_) listener_->StatusCleared();
}

StatusDisplay& Status() {
  // Built on the first call, so even another file's static initializer can add lines.
  static StatusDisplay display;
  return display;
}

}  // namespace travix
