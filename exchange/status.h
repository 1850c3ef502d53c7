// SPDX-License-Identifier: Apache-2.0
// The status display: the lines every step adds while a request is served, shown by the program's
// shell (a window's text box, or the terminal). The box keeps the last 201 lines.
#pragma once

#include <deque>
#include <string>

namespace travix {

inline constexpr std::size_t kStatusLineLimit = 201;

// Told of every change, so that a shell can show it.
class StatusListener {
 public:
  virtual ~StatusListener() = default;
  virtual void StatusAdded(const std::string& line) = 0;
  virtual void StatusCleared() = 0;
};

class StatusDisplay {
 public:
  // Appends one line, unchanged (an empty text gives an empty line), dropping the oldest lines
  // beyond the limit.
  void Add(const std::string& line);
  void Clear();
  const std::deque<std::string>& Lines() const { return lines_; }
  void SetListener(StatusListener* listener) { listener_ = listener; }

 private:
  std::deque<std::string> lines_;
  StatusListener* listener_ = nullptr;
};

// The program's one status display.
StatusDisplay& Status();
inline void AddStatus(const std::string& line) { Status().Add(line); }
inline void ClearStatus() { Status().Clear(); }

}  // namespace travix
