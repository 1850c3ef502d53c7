// SPDX-License-Identifier: Apache-2.0
// The platform in use, and the file mask rules shared by every platform.
#include "platform/platform.h"

#include "platform/codepage.h"

namespace travix::platform {
namespace {
Platform* g_current = nullptr;
}  // namespace

// A platform without a reader of its own reads the whole file: right, if not bounded in memory.
bool Platform::ReadRange(const std::string& path, std::uint64_t offset, std::size_t limit, std::string& out) {
  out.clear();
  const auto data = ReadFile(path);
  if (!data) return false;
  if (offset < data->size()) out.assign(*data, static_cast<std::size_t>(offset), limit);
  return true;
}

ClaimResult Platform::ClaimAndRead(const std::string& from, const std::string& to, std::size_t limit, std::string& out,
                                   ReadResult& read, std::optional<FileStamp>& stamp) {
  const ClaimResult claim = ClaimFile(from, to);
  if (claim == ClaimResult::kClaimed) read = ReadPlainFileStamped(to, limit, out, stamp);
  return claim;
}

RemoveIfResult Platform::RemoveFileIfStamp(const std::string& path, const FileStamp& stamp) {
  const auto now = Stamp(path);
  if (!now) return KindOf(path) == EntryKind::kMissing ? RemoveIfResult::kMissing : RemoveIfResult::kChanged;
  if (!(*now == stamp)) return RemoveIfResult::kChanged;
  return RemoveFile(path) ? RemoveIfResult::kRemoved : RemoveIfResult::kFailed;
}

CreateAsResult Platform::CreateNewFileAs(const std::string& path, const std::string& target, const std::string& data) {
  if (!CreateNewFile(path, data)) return CreateAsResult::kNotWritten;
  return RenameFile(path, target) ? CreateAsResult::kRenamed : CreateAsResult::kWritten;
}

namespace {
// A log held without sharing for one entry: the entry is written at the end and cut back when the
// write falls short.
class ExclusiveLog final : public LogFile {
 public:
  explicit ExclusiveLog(std::unique_ptr<File> file) : file_(std::move(file)) {}
  AppendResult Append(const std::string& data) override {
    const auto start = file_->End();
    if (!start) return AppendResult::kFailed;
    if (file_->Write(data) == data.size()) return AppendResult::kOk;
    return file_->CutTo(*start) ? AppendResult::kFailed : AppendResult::kTorn;
  }
  bool Current() override { return false; }

 private:
  std::unique_ptr<File> file_;
};
}  // namespace

OpenResult Platform::OpenLog(const std::string& path, std::unique_ptr<LogFile>& out) {
  out.reset();
  std::unique_ptr<File> file;
  const OpenResult r = FileExists(path) ? OpenExclusive(path, file) : CreateExclusive(path, file);
  if (r == OpenResult::kOk) out = std::make_unique<ExclusiveLog>(std::move(file));
  return r;
}

Platform& Current() { return g_current ? *g_current : Native(); }

void SetCurrent(Platform* platform) { g_current = platform; }

bool MatchesMask(const std::string& name, const std::string& mask) {
  // "*.*" stands for every name, with or without an extension, as on Windows.
  if (mask == "*.*") return true;
  // Glob with backtracking to the last "*": linear in practice, no recursion.
  std::size_t n = 0, m = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || AnsiUpper(mask[m]) == AnsiUpper(name[n]))) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos;
}

}  // namespace travix::platform
