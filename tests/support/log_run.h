// SPDX-License-Identifier: Apache-2.0
// Runs "travix log" in the test's process over the settings in effect, and hands back what it wrote.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "logview/log_command.h"

namespace travix::testing {

struct LogRun {
  int status = -1;
  std::string out, err;
  // The output's lines.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
      auto nl = out.find('\n', start);
      if (nl == std::string::npos) nl = out.size();
      lines.push_back(out.substr(start, nl - start));
      start = nl + 1;
    }
    return lines;
  }
};

inline std::string ReadBack(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

inline LogRun RunLog(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  LogRun run;
  if (out == nullptr || err == nullptr) return run;
  run.status = logview::RunLog(args, out, err);
  run.out = ReadBack(out);
  run.err = ReadBack(err);
  return run;
}

// The table row of a request (the line that begins with its ID); empty when there is none.
inline std::string RowOf(const LogRun& run, const std::string& id) {
  for (const auto& line : run.Lines()) {
    if (line.rfind(id + " ", 0) == 0) return line;
  }
  return {};
}

}  // namespace travix::testing
