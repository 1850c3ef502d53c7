// SPDX-License-Identifier: Apache-2.0
// The installer modes of TRAVIX.exe.
#include "app/win/setup.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frm_pbm.h"
#include "app/win/install_fields.h"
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

int InstallSettingsFile(const std::string& encoded) {
  // Every field once, hex-encoded (app/win/install_fields.h): nothing in a value can be read as
  // another field, and a value the settings file cannot hold is refused before anything is made.
  std::string error;
  const auto values = DecodeFields(encoded, error);
  if (!values) {
    Say("instalar-ini: " + error + ": nothing was changed");
    return 2;
  }
  const auto& fields = InstallFields();
  const std::string grantee = (*values)[0].empty() ? kUsersGroup : (*values)[0];
  const bool broad_allowed = (*values)[1] == "1";
  const auto account = platform::ResolveAccount(grantee, error);
  if (!account) {
    Say("instalar-ini: GRUPO: " + error + ": nothing was changed");
    return 2;
  }
  if (platform::IsBroadGroup(account->sid) && !broad_allowed) {
    Say("instalar-ini: GRUPO " + account->name + " (" + account->sid +
        ") holds every account of the machine; give GRUPO_AMPLO=1 to grant it all the same: nothing was changed");
    return 2;
  }
  const std::string who = account->name + " (" + account->sid + ")";

  CreateUtilities();
  // The trace log's folder (and the folder of the leftovers in it): the accounts that run the
  // program write there, on every installation, repair and upgrade.
  std::string windows, system;
  SAuxiliar().GetSystemFolders(windows, system);
  SAuxiliar().AddBackslash(system);
  const std::string log_folder = system + "LOGPBM\\";
  if (!platform::SetSharedFolder(log_folder, account->sid, error) ||
      !platform::SetSharedFolder(log_folder + "leftover\\", account->sid, error)) {
    Say("instalar-ini: " + error);
    return 1;
  }
  Say("instalar-ini: " + log_folder + ": modify for " + who);

  const std::string path = SettingsFilePath();
  switch (platform::CreateSharedFile(path, account->sid, error)) {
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
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const InstallField& field = fields[i];
      const std::string_view network = field.network;
      if (network.empty() || (*values)[i].empty()) continue;
      for (const char* code : {"00", "05"}) {
        if (network != "*" && network != code) continue;
        std::string v = (*values)[i];
        ini.IniValue(NetworkDescription(code), field.key, v, path, "W");
      }
    }
    // The exchange folders of the new file: the point of sale's accounts write requests there and
    // collect responses, and the program, under those accounts, serves them; no one else.
    const Settings& s = Config();
    for (const std::string& folder : {s.request_folder, s.response_folder}) {
      if (!platform::SetSharedFolder(folder, account->sid, error)) throw std::runtime_error(error);
    }
    Say("instalar-ini: " + s.request_folder + ", " + s.response_folder + ": modify for " + who);
  } catch (const std::exception& e) {
    // A file half written is no settings file: the program's first start will write its own.
    platform::Current().RemoveFile(path);
    Say("instalar-ini: " + std::string(e.what()));
    return 1;
  }
  Say("instalar-ini: " + path + " created: modify for " + who);
  return 0;
}

int StopRunningCopy() {
  const auto result = platform::StopRunningCopies(kMainWindowClass, platform::OwnImage(),
                                                  platform::kFirstMenuItem + TFrmPBM::Sair1, kStopTimeoutMs);
  if (result.left > 0) {
    Say("sair: the running copy did not end");
    return 1;
  }
  return 0;
}

}  // namespace travix
