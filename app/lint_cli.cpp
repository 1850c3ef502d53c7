// SPDX-License-Identifier: Apache-2.0
// Running the request checks over files and folders, with the machine's settings read read-only.
#include "app/lint_cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "app/read_only_platform.h"
#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/layout.h"
#include "lint/request_lint.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "util/text.h"
#include "util/tsinifiles.h"
#include "util/utilities.h"
#if !defined(_WIN32)
#include "platform/posix/posix_platform.h"
#endif

namespace travix {
namespace {

namespace fs = std::filesystem;
// Kept apart from 0, 1 and 2, which tell what the checks found.
constexpr int kUsageError = 64;

void Usage(std::FILE* out) {
  std::fprintf(out,
      "Usage: travix lint [--json] [--layout 001|002] FILE|FOLDER...\n"
      "\n"
      "Checks request files as travix and the network would see them, without sending anything:\n"
      "the network, function and layout version, every key against the network's layout and the\n"
      "function's request mapping, each value's form (dates, quantities in thousandths, check\n"
      "digits of CPF, CNPJ and barcodes), the 914 items, the code page, line ends, and, for a file\n"
      "in the request folder, its name against \"Arquivo TRN\". A folder stands for its *.txt files\n"
      "and those named like the request. The settings are read as travix reads them (nothing is\n"
      "changed); --layout overrides network 00's configured \"Versao\".\n"
      "\n"
      "One line per finding: error (travix or the service will refuse the request), warning (likely\n"
      "refused or misread), note. --json writes one JSON document.\n"
      "Exit status: 0 clean (notes only), 1 warnings, 2 errors, 64 usage.\n");
}

// The exchange's texts are Windows-1252; the output is UTF-8 (JSON) or the console's.
std::string Utf8(std::string_view text) { return platform::Cp1252ToUtf8(text); }

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7f are where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One file to report on. A file with read_error set was never checked, so its findings stay empty;
// both output forms below rely on that.
struct Target {
  std::string path;
  std::string read_error;  // set when the file cannot be read
  std::vector<lint::Finding> findings;
};

// The files a folder stands for: its *.txt files and those named like the request, in name order.
std::vector<std::string> FolderFiles(const fs::path& folder, const std::string& request_name) {
  std::vector<std::string> files;
  // The iterator does not descend, so files in subfolders are left out.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // The extension is compared in lower case, so "A.TXT" counts too. One condition covers both
    // tests, so a file that meets both is listed once.
    if (Lower(entry.path().extension().string()) == ".txt" || platform::MatchesMask(name, request_name)) {
      files.push_back(entry.path().string());
    }
  }
  // Directory iteration has no defined order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// Compares resolved paths, so "x/../in" and "in", or a link and its target, count as one folder.
// weakly_canonical accepts a path whose last parts do not exist. If either path cannot be
// resolved, the answer is false.
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

}  // namespace

int RunLintCommand(const std::vector<std::string>& args, const std::string& program_name) {
  bool json = false;
  std::optional<TVersao> layout;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--layout" && i + 1 < args.size() && VersionOf(args[i + 1])) {
      // The condition has already checked the value, so ++i only steps over it. A "--layout" with
      // no value, or with one VersionOf does not accept, falls to the next branch and ends as a
      // usage error.
      layout = VersionOf(args[++i]);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "travix lint: argument not understood: %s\n\n", a.c_str());
      Usage(stderr);
      return kUsageError;
    } else {
      // An empty argument lands here as well, because the branch above looks at the first
      // character only when there is one.
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "travix lint: no request file named\n\n");
    Usage(stderr);
    return kUsageError;
  }

  // The settings as travix reads them: the request name and folder, and network 00's version.
  lint::Context context;
  std::string request_folder;
  {
#if defined(_WIN32)
    platform::Platform& native = platform::Native();
#else
    // The machine as it is: not even the Windows folders of a fresh root are made.
    const auto machine = platform::MakePosixPlatform({platform::DefaultRoot(), {}, false});
    platform::Platform& native = *machine;
#endif
    ReadOnlyPlatform reader(native, program_name);
    // The loading below works through the current platform, so the reader must be in place first.
    // Both it and the POSIX machine live only in this block.
    platform::SetCurrent(&reader);
    try {
      CreateUtilities();
      LoadConfiguration();
      context.request_name = Config().request_name;
      request_folder = platform::Current().NativePath(Config().request_folder);
      std::string version = "002";
      SIniFiles().IniValue(NetworkDescription("00"), "Versao", version, Config().ini_file, "R");
      // A version that VersionOf does not accept leaves the context's own default standing.
      if (const auto v = VersionOf(version)) context.configured_version = *v;
    } catch (const std::exception& e) {
      // A failure here does not stop the run. If loading throws, request_folder stays empty, and
      // then no file counts as being in the request folder.
      std::fprintf(stderr, "travix lint: the settings could not be read (%s); the defaults are used\n",
                   platform::ConsoleText(e.what()).c_str());
    }
    // Cleared on both the normal and the failed path, before the reader goes out of scope and the
    // pointer would dangle.
    platform::SetCurrent(nullptr);
  }
  // Applied after the settings, so that the command line wins.
  if (layout) context.configured_version = *layout;

  std::vector<Target> targets;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      // A folder is replaced by its files at its place among the arguments. One with no matching
      // files adds nothing and is not an error.
      for (const std::string& f : FolderFiles(p, context.request_name)) targets.push_back({f, {}, {}});
    } else {
      // A path that does not exist is kept as a target too, so the loop below reports it instead
      // of dropping it.
      targets.push_back({p, {}, {}});
    }
  }

  int status = 0;
  std::size_t errors = 0, warnings = 0, notes = 0;
  for (Target& t : targets) {
    std::ifstream in(t.path, std::ios::binary);
    // The folder test is needed because on POSIX systems opening a directory for reading can
    // succeed, with only the read failing.
    if (!in || fs::is_directory(t.path)) {
      t.read_error = "cannot read the file";
      status = 2;
      ++errors;
      continue;
    }
    // A little more than the largest request travix takes, so that a larger one is told as such.
    std::string content(kMaxRequestBytes + 1, '\0');
    // A file shorter than the buffer ends the read early and sets the stream's fail state, which
    // is expected here. gcount gives the bytes really read: a 300-byte file leaves content at 300.
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    const fs::path path(t.path);
    lint::Context c = context;
    // A bare name such as "a.txt" has an empty parent path, so "." stands in for the working
    // folder.
    c.in_request_folder = !request_folder.empty() && SameFolder(path.parent_path().empty() ? "." : path.parent_path(),
                                                                request_folder);
    t.findings = lint::LintRequest(path.filename().string(), content, c);
    // The worst file decides: results of 2, 0 and 1 give 2, whatever their order.
    status = std::max(status, lint::ExitStatusOf(t.findings));
    for (const lint::Finding& f : t.findings) {
      (f.severity == lint::Severity::kError ? errors : f.severity == lint::Severity::kWarning ? warnings : notes)++;
    }
  }

  if (json) {
    std::string out = "{\"files\":[";
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Target& t = targets[i];
      // An unreadable file has no findings to derive a status from, so 2 is given outright,
      // matching what the loop above set.
      out += std::string(i ? "," : "") + "{\"file\":" + JsonString(t.path) + ",\"exit\":" +
             std::to_string(t.read_error.empty() ? lint::ExitStatusOf(t.findings) : 2);
      if (!t.read_error.empty()) out += ",\"read_error\":" + JsonString(t.read_error);
      out += ",\"findings\":[";
      for (std::size_t k = 0; k < t.findings.size(); ++k) {
        const lint::Finding& f = t.findings[k];
        out += std::string(k ? "," : "") + "{\"line\":" + (f.line ? std::to_string(f.line) : "null") +
               ",\"severity\":" + JsonString(lint::SeverityName(f.severity)) + ",\"rule\":" + JsonString(f.rule) +
               ",\"key\":" + (f.key.empty() ? "null" : JsonString(Utf8(f.key))) + ",\"message\":" + JsonString(Utf8(f.message)) + "}";
      }
      out += "]}";
    }
    out += "],\"errors\":" + std::to_string(errors) + ",\"warnings\":" + std::to_string(warnings) +
           ",\"notes\":" + std::to_string(notes) + ",\"exit\":" + std::to_string(status) + "}\n";
    // Written with fputs, not as a printf format, since paths and messages may contain a percent
    // sign.
    std::fputs(out.c_str(), stdout);
  } else {
    for (const Target& t : targets) {
      if (!t.read_error.empty()) {
        std::printf("%s: error: %s [read]\n", t.path.c_str(), t.read_error.c_str());
        continue;
      }
      for (const lint::Finding& f : t.findings) {
        const std::string where = t.path + (f.line ? ":" + std::to_string(f.line) : std::string());
        const std::string key = f.key.empty() ? std::string() : f.key + ": ";
        std::printf("%s: %s: %s [%s]\n", where.c_str(), std::string(lint::SeverityName(f.severity)).c_str(),
                    platform::ConsoleText(key + f.message).c_str(), f.rule.c_str());
      }
    }
    // Unreadable files are counted here both as files and as one error each.
    std::printf("%zu file(s): %zu error(s), %zu warning(s), %zu note(s)\n", targets.size(), errors, warnings, notes);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace travix
