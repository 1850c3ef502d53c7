// SPDX-License-Identifier: Apache-2.0
// The installer modes of TRAVIX.exe.
#include "app/win/setup.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frm_pbm.h"
#include "app/shell.h"
#include "exchange/config.h"
#include "exchange/layout.h"
#include "platform/form.h"
#include "platform/platform.h"
#include "platform/setup.h"
#include "util/utilities.h"

namespace travix {
namespace {

constexpr const char* kUsersGroup = "S-1-5-32-545";
// Longer than a service call may take (its time-out is 25 s by default), so that a request under
// way is answered before the program ends.
constexpr std::uint32_t kStopTimeoutMs = 90000;

// The installer's properties and the settings they become, in the order they are written (the
// order the program itself reads them).
struct Field {
  const char* name;
  const char* network;  // "" for GRUPO, which is no setting
  const char* key;
};
constexpr Field kFields[] = {
    {"GRUPO", "", ""},
    {"FP_VERSAO", "00", "Versao"},
    {"FP_URL", "00", "URL"},
    {"FP_USUARIO", "00", "Usuario"},
    {"FP_ACESSO", "00", "Acesso"},
    {"PL_URL", "05", "URL"},
    {"PL_PORTA", "05", "Porta"},
    {"PL_SERVICO", "05", "Servico"},
    {"PROXY", "*", "Proxy"},
    {"PROXY_PORTA", "*", "Proxy Porta"},
    {"PROXY_USUARIO", "*", "Proxy Usuario"},
    {"PROXY_ACESSO", "*", "Proxy Acesso"},
};

// For whoever runs the mode by hand; the installer goes by the exit code.
void Say(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<SetupCommand> FindSetupCommand(const std::string& line) {
  // The program's own name comes first, quoted or not.
  std::size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    const auto close = line.find('"', 1);
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  for (const char* mode : {"/instalar-ini", "/sair"}) {
    const std::string_view m(mode);
    if (line.compare(i, m.size(), m) != 0) continue;
    const std::size_t end = i + m.size();
    if (end < line.size() && line[end] != ' ' && line[end] != '\t') continue;
    return SetupCommand{mode, end < line.size() ? line.substr(end + 1) : std::string()};
  }
  return std::nullopt;
}

int InstallSettingsFile(const std::string& fields) {
  // NAME=value fields separated by tabs; an empty value leaves the program's default.
  std::string group = kUsersGroup;
  std::vector<std::pair<const Field*, std::string>> values;
  std::size_t pos = 0;
  while (pos <= fields.size()) {
    auto tab = fields.find('\t', pos);
    if (tab == std::string::npos) tab = fields.size();
    std::string field = fields.substr(pos, tab - pos);
    pos = tab + 1;
    while (!field.empty() && (field.back() == '\r' || field.back() == '\n')) field.pop_back();
    if (field.empty() || field.find_first_not_of(' ') == std::string::npos) continue;
    const auto eq = field.find('=');
    const std::string name = field.substr(0, eq);
    const Field* known = nullptr;
    for (const Field& f : kFields) {
      if (name == f.name) known = &f;
    }
    if (!known || eq == std::string::npos) {
      Say("instalar-ini: unknown setting \"" + name + "\"");  // never the value: it may be a password
      return 2;
    }
    std::string value = field.substr(eq + 1);
    if (value.empty()) continue;
    if (known->network[0] == '\0') {
      group = value;
    } else {
      values.emplace_back(known, std::move(value));
    }
  }

  CreateUtilities();
  const std::string path = SettingsFilePath();
  std::string error;
  switch (platform::CreateSharedFile(path, group, error)) {
    case platform::NewFileResult::kExists:
      Say("instalar-ini: " + path + " exists: kept as it is");
      return 0;
    case platform::NewFileResult::kError:
      Say("instalar-ini: " + error);
      return 1;
    case platform::NewFileResult::kCreated: break;
  }
  try {
    // The program's own first start: the same keys, order and defaults of [Geral], and its
    // exchange folders.
    Shell::StartUp();
    auto& ini = SIniFiles();
    for (auto& [field, value] : values) {
      const std::string_view network = field->network;
      for (const char* code : {"00", "05"}) {
        if (network != "*" && network != code) continue;
        std::string v = value;
        ini.IniValue(NetworkDescription(code), field->key, v, path, "W");
      }
    }
  } catch (const std::exception& e) {
    // A file half written is no settings file: the program's first start will write its own.
    platform::Current().RemoveFile(path);
    Say("instalar-ini: " + std::string(e.what()));
    return 1;
  }
  Say("instalar-ini: " + path + " created");
  return 0;
}

int StopRunningCopy() {
  const int left = platform::StopRunningCopies(kMainWindowClass, platform::kFirstMenuItem + TFrmPBM::Sair1,
                                               kStopTimeoutMs);
  if (left > 0) {
    Say("sair: the running copy did not end");
    return 1;
  }
  return 0;
}

}  // namespace travix
