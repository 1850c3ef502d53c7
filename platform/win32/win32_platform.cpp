// SPDX-License-Identifier: Apache-2.0
// The Windows implementation of the platform, on the Win32 ANSI functions: the program's texts are
// single-byte in the machine's ANSI code page, as every file and INI value it handles.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/ini_text.h"
#include "platform/win32/win32_platform.h"

namespace travix::platform {

std::string MapWin32Path(const std::string& root, const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '/', '\\');
  if (root.empty()) return p;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    std::string rest = p.substr(2);
    if (rest.empty() || rest.front() != '\\') rest.insert(rest.begin(), '\\');
    return root + "\\" + static_cast<char>(std::tolower(static_cast<unsigned char>(p[0]))) + rest;
  }
  if (p.rfind("\\\\", 0) == 0) return root + "\\unc\\" + p.substr(2);
  if (p.rfind("\\", 0) == 0) return root + "\\c" + p;
  return p;
}

namespace {

std::atomic<std::uint64_t> g_main_window{0};

// Windows refuses to write a read-only file; so does this platform before asking, because Wine
// run by the root user (as in CI) would let the write through.
bool ReadOnlyFile(const std::string& native) {
  const DWORD a = ::GetFileAttributesA(native.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A kernel handle, closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool WriteAllTo(HANDLE h, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool ReadAllFrom(HANDLE h, std::string& out) {
  out.clear();
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h, &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) return false;
    if (n == 0) return true;
    out.append(buf, n);
  }
}

class Win32File final : public File {
 public:
  explicit Win32File(HANDLE h) : h_(h) {}
  std::size_t Write(const std::string& data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(h_.get(), data.data() + done, chunk, &written, nullptr) || written == 0) break;
      done += written;
    }
    return done;
  }
  bool SeekToEnd() override {
    return ::SetFilePointer(h_.get(), 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
  }
  bool ReadAll(std::string& out) override {
    return ::SetFilePointer(h_.get(), 0, nullptr, FILE_BEGIN) == 0 && ReadAllFrom(h_.get(), out);
  }
  bool Truncate() { return ::SetFilePointer(h_.get(), 0, nullptr, FILE_BEGIN) == 0 && ::SetEndOfFile(h_.get()); }
  std::optional<std::uint64_t> End() override {
    LARGE_INTEGER zero{}, at{};
    if (!::SetFilePointerEx(h_.get(), zero, &at, FILE_END)) return std::nullopt;
    return static_cast<std::uint64_t>(at.QuadPart);
  }
  bool CutTo(std::uint64_t size) override {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(h_.get(), to, nullptr, FILE_BEGIN) && ::SetEndOfFile(h_.get());
  }

 private:
  Handle h_;
};

// The named mutex, owned for as long as this lives.
class Win32Lock final : public InstanceLock {
 public:
  explicit Win32Lock(HANDLE h) : h_(h) {}

 private:
  Handle h_;
};

LocalTime FromSystemTime(const SYSTEMTIME& st, int offset_minutes) {
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  t.utc_offset_minutes = offset_minutes;
  return t;
}

std::uint64_t ToU64(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME ToFileTime(std::uint64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

// The local time of a UTC file time under the rules of the time zone in force at that moment.
std::optional<LocalTime> UtcToLocal(std::uint64_t utc) {
  const FILETIME ft = ToFileTime(utc);
  SYSTEMTIME st_utc{}, st_local{};
  if (!::FileTimeToSystemTime(&ft, &st_utc)) return std::nullopt;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &st_utc, &st_local)) return std::nullopt;
  FILETIME local_ft{};
  if (!::SystemTimeToFileTime(&st_local, &local_ft)) return std::nullopt;
  // Both times are whole milliseconds of the same instant: their difference is the offset.
  const auto utc_ms = static_cast<std::int64_t>(utc / 10000);
  const auto local_ms = static_cast<std::int64_t>(ToU64(local_ft) / 10000);
  return FromSystemTime(st_local, static_cast<int>((local_ms - utc_ms) / 60000));
}

std::string LocaleText(LCTYPE type) {
  char buf[128] = "";
  const int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf);
  return n > 1 ? std::string(buf, static_cast<std::size_t>(n - 1)) : std::string();
}

// The security of a new settings file: full access for the account that runs the program and
// for the administrators, nothing inherited and nothing for anyone else (the file holds passwords).
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    Handle owned_token(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buf(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return;
    char* sid_text = nullptr;
    if (!::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid_text)) return;
    const std::string sddl = std::string("D:P(A;;FA;;;") + sid_text + ")(A;;FA;;;BA)";
    ::LocalFree(sid_text);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
      return;
    }
    sd_ = sd;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = sd_;
    attributes_.bInheritHandle = FALSE;
  }
  ~OwnerOnlySecurity() {
    if (sd_) ::LocalFree(sd_);
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
  // Nothing when the account could not be found out: the file must then not be created open.
  SECURITY_ATTRIBUTES* get() { return sd_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// ReadDirectoryChangesW on the request folder, read asynchronously into an event: only a name
// renamed into the folder (FILE_ACTION_RENAMED_NEW_NAME) is reported. A file created there is not:
// Windows reports a file moved in from another folder exactly as one created and then written in
// place (FILE_ACTION_ADDED), and a file written in place is left to the cycle's tick.
class DirectoryChangesWatch final : public FolderWatch {
 public:
  DirectoryChangesWatch(HANDLE folder, HANDLE event, std::string mask)
      : folder_(folder), event_(event), mask_(std::move(mask)) {
    Arm();
  }
  ~DirectoryChangesWatch() override {
    if (armed_) {
      ::CancelIo(folder_);
      DWORD n = 0;
      ::GetOverlappedResult(folder_, &overlapped_, &n, TRUE);  // the buffer stays ours until then
    }
    ::CloseHandle(folder_);
    ::CloseHandle(event_);
  }
  DirectoryChangesWatch(const DirectoryChangesWatch&) = delete;
  DirectoryChangesWatch& operator=(const DirectoryChangesWatch&) = delete;
  std::intptr_t Handle() const override { return reinterpret_cast<std::intptr_t>(event_); }
  std::vector<std::string> Drain() override {
    std::vector<std::string> names;
    if (!armed_) return names;
    DWORD size = 0;
    if (!::GetOverlappedResult(folder_, &overlapped_, &size, FALSE)) {
      if (::GetLastError() == ERROR_IO_INCOMPLETE) return names;
      size = 0;  // a failed read: whatever it held is found by the tick
    }
    // A size of 0 means the notices overflowed the buffer: their names are lost, the tick finds them.
    for (DWORD at = 0; size > 0 && at + sizeof(FILE_NOTIFY_INFORMATION) <= size;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
      if (info->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        const int wide = static_cast<int>(info->FileNameLength / sizeof(WCHAR));
        const int bytes = ::WideCharToMultiByte(CP_ACP, 0, info->FileName, wide, nullptr, 0, nullptr, nullptr);
        std::string name(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
        if (bytes > 0) ::WideCharToMultiByte(CP_ACP, 0, info->FileName, wide, name.data(), bytes, nullptr, nullptr);
        if (!name.empty() && MatchesMask(name, mask_) && std::find(names.begin(), names.end(), name) == names.end()) {
          names.push_back(name);
        }
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
    Arm();
    return names;
  }

 private:
  // Starts the next read. When it cannot be started the event stays unset: the tick alone serves.
  void Arm() {
    ::ResetEvent(event_);
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_;
    armed_ = ::ReadDirectoryChangesW(folder_, buffer_, sizeof buffer_, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, nullptr,
                                     &overlapped_, nullptr) != 0;
  }

  HANDLE folder_;
  HANDLE event_;
  std::string mask_;
  OVERLAPPED overlapped_{};
  bool armed_ = false;
  alignas(DWORD) char buffer_[16384];
};

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(Win32Options o) : root_(std::move(o.root)), exe_(std::move(o.executable_name)) {
    if (exe_.empty()) {
      char buf[MAX_PATH * 2] = "";
      const DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
      const std::string path = n > 0 ? std::string(buf, n) : "TRAVIX.exe";
      exe_ = path.substr(path.find_last_of("\\/") + 1);
    }
  }

  std::string WindowsFolder() override {
    if (!root_.empty()) return Sandboxed("C:\\windows");
    char buf[MAX_PATH + 1] = "";
    const UINT n = ::GetWindowsDirectoryA(buf, sizeof buf);
    return n > 0 && n < sizeof buf ? StripSlash(std::string(buf, n)) : "C:\\WINDOWS";
  }
  std::string SystemFolder() override {
    if (!root_.empty()) return Sandboxed("C:\\windows\\system32");
    char buf[MAX_PATH + 1] = "";
    const UINT n = ::GetSystemDirectoryA(buf, sizeof buf);
    return n > 0 && n < sizeof buf ? StripSlash(std::string(buf, n)) : "C:\\WINDOWS\\system32";
  }
  std::string ExecutableName() override { return exe_; }
  std::string NativePath(const std::string& path) override { return Map(path); }

  bool FileExists(const std::string& path) override {
    const DWORD a = ::GetFileAttributesA(Map(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool FolderExists(const std::string& path) override {
    const DWORD a = ::GetFileAttributesA(Map(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  // GetFileAttributes describes a reparse point itself, never its target.
  EntryKind KindOf(const std::string& path) override {
    std::string native = Map(path);
    while (native.size() > 3 && native.back() == '\\') native.pop_back();
    const DWORD a = ::GetFileAttributesA(native.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return EntryKind::kMissing;
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kOther;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
    return a & FILE_ATTRIBUTE_DEVICE ? EntryKind::kOther : EntryKind::kFile;
  }
  bool CreateFolder(const std::string& path) override {
    return ::CreateDirectoryA(Map(path).c_str(), nullptr) != 0;
  }

  std::vector<FolderEntry> List(const std::string& pattern) override {
    const std::string native = Map(pattern);
    const auto slash = native.find_last_of('\\');
    const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
    std::vector<FolderEntry> entries;
    WIN32_FIND_DATAA fd{};
    HANDLE find = ::FindFirstFileA(native.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
      const std::string name = fd.cFileName;
      // FindFirstFile also matches the short 8.3 alias of a long name ("*.001" finds
      // "intpos.0011" through "INTPOS~1.001"): only the real name counts.
      if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
      entries.push_back({name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileA(find, &fd));
    ::FindClose(find);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
      const auto ua = AnsiUpperCase(a.name), ub = AnsiUpperCase(b.name);
      return ua != ub ? ua < ub : a.name < b.name;
    });
    return entries;
  }

  bool RemoveFile(const std::string& path) override { return ::DeleteFileA(Map(path).c_str()) != 0; }

  // MoveFile never replaces an existing target and fails while the source is open without
  // delete sharing, which is how every ordinary writer holds it.
  bool RenameFile(const std::string& from, const std::string& to) override {
    const std::string src = Map(from);
    const DWORD a = ::GetFileAttributesA(src.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return ::MoveFileA(src.c_str(), Map(to).c_str()) != 0;
  }

  // MoveFile renames a link (reparse point) itself, never its target. A writer that still has the
  // file open (without delete sharing, as every ordinary writer opens it) makes it fail with a
  // sharing violation: the request is not finished yet.
  ClaimResult ClaimFile(const std::string& from, const std::string& to) override {
    const std::string src = Map(from);
    const DWORD a = ::GetFileAttributesA(src.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return ClaimResult::kFailed;
    if (::MoveFileA(src.c_str(), Map(to).c_str())) return ClaimResult::kClaimed;
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? ClaimResult::kBusy
                                                                             : ClaimResult::kFailed;
  }

  // SetFileAttributes on a reparse point would act on the link's own attributes; it is left alone.
  bool ResetAttributes(const std::string& path) override {
    if (KindOf(path) != EntryKind::kFile) return false;
    return ::SetFileAttributesA(Map(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
  }

  std::uint64_t CreationTime(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(Map(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return ToU64(data.ftCreationTime);
  }

  // GetFileAttributesEx does not follow a link: like lstat, it describes the entry itself.
  std::optional<FileStamp> Stamp(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(Map(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return FileStamp{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                     ToU64(data.ftLastWriteTime)};
  }

  std::unique_ptr<FolderWatch> WatchFolder(const std::string& pattern) override {
    const std::string native = Map(pattern);
    const auto slash = native.find_last_of('\\');
    const std::string folder = slash == std::string::npos ? "." : native.substr(0, slash);
    const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
    HANDLE h = ::CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
      ::CloseHandle(h);
      return nullptr;
    }
    return std::make_unique<DirectoryChangesWatch>(h, event, mask);
  }

  ReadResult ReadPlainFile(const std::string& path, std::size_t limit, std::string& out) override {
    out.clear();
    const std::string native = Map(path);
    // Looked at before it is opened: a folder or a link (a reparse point: symbolic link, junction,
    // mount point) is never opened.
    const DWORD a = ::GetFileAttributesA(native.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return NotOpened(::GetLastError());
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return ReadResult::kNotPlain;
    // And again on what was opened (the link itself, never what it points to), in case the entry
    // was swapped in between: only a regular disk file counts, no device, pipe or console.
    Handle h(::CreateFileA(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return NotOpened(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) return ReadResult::kNotPlain;
    if (!::GetFileInformationByHandle(h.get(), &info)) return ReadResult::kError;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
      return ReadResult::kNotPlain;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
    char buf[65536];
    for (;;) {
      const std::size_t room = limit - out.size();
      // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, room + 1));
      DWORD n = 0;
      if (!::ReadFile(h.get(), buf, want, &n, nullptr)) return ReadResult::kError;
      if (n == 0) return ReadResult::kOk;
      if (n > room) {
        out.append(buf, room);
        return ReadResult::kTooLarge;
      }
      out.append(buf, n);
    }
  }

  // CREATE_NEW refuses any existing name, a link (even a dangling one) included, so a name planted
  // in a shared folder is never written through. The file takes the folder's inherited access, as
  // every response file does on Windows: the point-of-sale program must read it.
  bool CreateNewFile(const std::string& path, const std::string& data) override {
    const std::string native = Map(path);
    {
      Handle h(::CreateFileA(native.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!h.valid()) return false;
      if (WriteAllTo(h.get(), data) && ::FlushFileBuffers(h.get())) return true;
    }
    ::DeleteFileA(native.c_str());  // never leave a partial file under the name
    return false;
  }

  bool PublishFile(const std::string& path, const std::string& data) override {
    const std::string native = Map(path);
    const std::string temp = native + ".tmp";
    bool written = false;
    // Twice at most: a first failure may be a name left there (by a crash, or planted); a
    // reparse point is deleted as itself, never what it points to.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Handle h(::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (h.valid()) {
        written = WriteAllTo(h.get(), data);
        break;
      }
      if (::GetLastError() != ERROR_FILE_EXISTS || !::DeleteFileA(temp.c_str())) return false;
    }
    if (written && ::MoveFileExA(temp.c_str(), native.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    ::DeleteFileA(temp.c_str());
    return false;
  }

  std::optional<std::string> ReadFile(const std::string& path) override {
    Handle h(::CreateFileA(Map(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string data;
    if (!h.valid() || !ReadAllFrom(h.get(), data)) return std::nullopt;
    return data;
  }

  // Shared with every opener; the trace log's writer, which shares nothing, waits while this read
  // runs, so each read is one short hold.
  bool ReadRange(const std::string& path, std::uint64_t offset, std::size_t limit, std::string& out) override {
    out.clear();
    // Only a regular disk file, never through a reparse point, never a pipe or device.
    const std::string native = Map(path);
    const DWORD a = ::GetFileAttributesA(native.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) return false;
    Handle h(::CreateFileA(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      return false;
    }
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(h.get(), to, nullptr, FILE_BEGIN)) return false;
    out.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
      if (!::ReadFile(h.get(), out.data() + got, want, &n, nullptr)) return false;
      if (n == 0) break;
      got += n;
    }
    out.resize(got);
    return true;
  }

  bool WriteFile(const std::string& path, const std::string& data) override {
    if (ReadOnlyFile(Map(path))) return false;
    Handle h(::CreateFileA(Map(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.valid() && WriteAllTo(h.get(), data) && ::FlushFileBuffers(h.get());
  }

  OpenResult OpenExclusive(const std::string& path, std::unique_ptr<File>& out) override {
    return Open(path, OPEN_EXISTING, out);
  }
  OpenResult CreateExclusive(const std::string& path, std::unique_ptr<File>& out) override {
    const OpenResult r = Open(path, OPEN_ALWAYS, out);
    if (r == OpenResult::kOk && !static_cast<Win32File&>(*out).Truncate()) {
      out.reset();
      return OpenResult::kError;
    }
    return r;
  }

  std::string IniRead(const std::string& file, const std::string& section,
                      const std::string& key) override {
    char buf[kIniMaxValue + 1] = "";
    const DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buf, sizeof buf,
                                               Map(file).c_str());
    return std::string(buf, n);
  }

  bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
                const std::string& value) override {
    const std::string native = Map(file);
    // A write that would leave the text as it is is no write: a read-only settings file whose
    // values are all there serves as it is.
    if (ReadOnlyFile(native)) {
      const auto content = ReadFile(file);
      return content && IniUpdate(*content, section, key, value) == *content;
    }
    if (::GetFileAttributesA(native.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // Created here, empty, with its restricted access, before the profile function fills it:
      // the profile function would create it with the folder's inherited (open) access.
      OwnerOnlySecurity security;
      if (!security.get()) return false;
      Handle h(::CreateFileA(native.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!h.valid() && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return ::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), native.c_str()) != 0;
  }

  std::uint32_t TickCount() override { return ::GetTickCount(); }
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
  LocalTime Now() override {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    if (auto local = UtcToLocal(ToU64(now))) return *local;
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    return FromSystemTime(st, 0);
  }
  std::optional<LocalTime> FileTimeToLocal(std::uint64_t file_time) override {
    return UtcToLocal(file_time);
  }

  // Read once, as a program takes the regional settings at start-up.
  RegionalSettings Regional() override {
    if (!regional_) {
      RegionalSettings r;  // the Brazilian defaults, for a setting the locale does not give
      const std::string dec = LocaleText(LOCALE_SDECIMAL);
      const std::string thou = LocaleText(LOCALE_STHOUSAND);
      const std::string time = LocaleText(LOCALE_STIMEFORMAT);
      if (dec.size() == 1) r.decimal_separator = dec[0];
      r.thousands_separator = thou.size() == 1 ? thou[0] : r.decimal_separator == ',' ? '.' : ',';
      if (!time.empty()) r.long_time_format = time;
      regional_ = r;
    }
    return *regional_;
  }

  std::unique_ptr<InstanceLock> AcquireInstanceLock(const std::string& name) override {
    // In a sandbox the name is kept apart from the real program's and from other sandboxes'.
    // (A backslash in a mutex name would name a kernel namespace.)
    std::string mutex_name = root_.empty() ? name : name + "|" + root_;
    if (!root_.empty()) std::replace(mutex_name.begin() + static_cast<long>(name.size()), mutex_name.end(), '\\', '/');
    HANDLE h = ::CreateMutexA(nullptr, FALSE, mutex_name.c_str());
    // A mutex that cannot be created does not stop the program.
    if (!h) return std::make_unique<Win32Lock>(nullptr);
    if (::WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      ::CloseHandle(h);
      return nullptr;
    }
    return std::make_unique<Win32Lock>(h);  // acquired, or abandoned by a copy that died
  }

  std::uint64_t WindowHandle() override { return g_main_window.load(); }

 private:
  std::string Map(const std::string& path) const { return MapWin32Path(root_, path); }

  static std::string StripSlash(std::string s) {
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    return s;
  }

  // A sandbox gets its Windows folders on first use, as every Windows machine has them.
  std::string Sandboxed(const std::string& folder) {
    const std::string native = Map(folder);
    for (std::size_t i = root_.size() + 1; i <= native.size(); ++i) {
      if (i == native.size() || native[i] == '\\') ::CreateDirectoryA(native.substr(0, i).c_str(), nullptr);
    }
    return folder;
  }

  static ReadResult NotOpened(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::kNotFound
                                                                           : ReadResult::kError;
  }

  OpenResult Open(const std::string& path, DWORD disposition, std::unique_ptr<File>& out) {
    out.reset();
    if (ReadOnlyFile(Map(path))) return OpenResult::kError;
    // Never through a link (reparse point), never a device.
    if (const EntryKind kind = KindOf(path); kind != EntryKind::kFile && kind != EntryKind::kMissing) {
      return OpenResult::kError;
    }
    HANDLE h = ::CreateFileA(Map(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return OpenResult::kNotFound;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return OpenResult::kBusy;
        default: return OpenResult::kError;
      }
    }
    out = std::make_unique<Win32File>(h);
    return OpenResult::kOk;
  }

  std::string root_;
  std::string exe_;
  std::optional<RegionalSettings> regional_;
};

}  // namespace

void SetMainWindowHandle(std::uint64_t handle) { g_main_window.store(handle); }

std::unique_ptr<Platform> MakeWin32Platform(Win32Options options) {
  return std::make_unique<Win32Platform>(std::move(options));
}

Platform& Native() {
  static const std::unique_ptr<Platform> native = MakeWin32Platform({});
  return *native;
}

void ReleaseFreeMemory() { _heapmin(); }
void PrepareMemory(std::size_t) {}

}  // namespace travix::platform
