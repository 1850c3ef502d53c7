// SPDX-License-Identifier: Apache-2.0
// Loading the start-up settings.
#include "exchange/config.h"

#include <algorithm>

#include "platform/platform.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix {

Settings& Config() {
  static Settings settings;
  return settings;
}

std::string ChangeFileExt(const std::string& name, const std::string& extension) {
  const auto dot = name.find_last_of(".\\/:");
  if (dot == std::string::npos || name[dot] != '.') return name + extension;
  return name.substr(0, dot) + extension;
}

std::string SettingsFilePath() {
  std::string windows, system;
  SAuxiliar().GetSystemFolders(windows, system);
  SAuxiliar().AddBackslash(windows);
  return windows + ChangeFileExt(platform::Current().ExecutableName(), ".ini");
}

void LoadConfiguration() {
  Settings& s = Config();
  s.trace_switch = "S";
  s.request_folder.clear();
  s.response_folder.clear();
  s.request_name.clear();

  std::string windows, system;
  SAuxiliar().GetSystemFolders(windows, system);
  SAuxiliar().AddBackslash(system);
  const std::string exe = platform::Current().ExecutableName();
  s.ini_file = SettingsFilePath();

  auto& ini = SIniFiles();
  s.title = kDefaultTitle;
  ini.IniValue(kGeneralSection, "Caption", s.title, s.ini_file, "RW");

  s.request_folder = "c:\\plandor\\travix\\Req";
  s.response_folder = "c:\\plandor\\travix\\Resp";
  s.request_name = "intpos.001";
  const std::string log_name = SDatas().DateToYmd(SDatas().Now()) + "-" + SAuxiliar().FileNameOnly(exe);

  ini.IniValue(kGeneralSection, "Diretorio Envio", s.request_folder, s.ini_file, "RW");
  ini.IniValue(kGeneralSection, "Diretorio Resposta", s.response_folder, s.ini_file, "RW");
  ini.IniValue(kGeneralSection, "Arquivo TRN", s.request_name, s.ini_file, "RW");
  ini.IniValue(kGeneralSection, "Trace Log", s.trace_switch, s.ini_file, "RW");
  // Read only, like the other extension keys: a fresh [Geral] holds the five start-up keys.
  std::string settle = std::to_string(kDefaultSettleMs);
  ini.IniValue(kGeneralSection, "Tempo Estabilizacao", settle, s.ini_file, "R");
  // A text that is no number reads as 0, as every number setting does; a negative one as 0 too.
  s.settle_ms = static_cast<std::uint32_t>(std::max(0, SAuxiliar().TextToInt(settle)));

  s.log_file = system + "LOGPBM\\" + log_name + ".LOG";

  // A bound on service answers, for the rare installation that needs another. Read only, so a
  // fresh settings file keeps exactly the keys it always had; anything but a whole number above 0
  // (or above 1 GB) means the default.
  std::string max_answer = std::to_string(kDefaultMaxAnswerKb);
  ini.IniValue(kGeneralSection, "Resposta Maxima KB", max_answer, s.ini_file, "R");
  s.max_answer_kb = SAuxiliar().TextToInt64(TrimBlanks(max_answer));
  if (s.max_answer_kb < 1 || s.max_answer_kb > (std::int64_t{1} << 20)) s.max_answer_kb = kDefaultMaxAnswerKb;

  // Read only, like the bound above: a settings file without it stays as it was, metrics off.
  s.metrics_folder.clear();
  ini.IniValue(kGeneralSection, "Metricas", s.metrics_folder, s.ini_file, "R");
  s.metrics_folder = std::string(TrimBlanks(s.metrics_folder));
  if (!s.metrics_folder.empty()) SAuxiliar().AddBackslash(s.metrics_folder);

  // Trimmed and ended with a backslash only now, so the file keeps the values as written.
  SAuxiliar().AddBackslash(s.request_folder);
  SAuxiliar().AddBackslash(s.response_folder);

  // A folder that cannot be created is not reported: the cycle simply finds no requests there.
  SAuxiliar().ForceFolders(s.request_folder);
  SAuxiliar().ForceFolders(s.response_folder);
  if (s.TraceOn()) SAuxiliar().ForceFolders(system + "LOGPBM\\");
}

}  // namespace travix
