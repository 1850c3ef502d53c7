// SPDX-License-Identifier: Apache-2.0
// The settings kept for the whole run, loaded from the settings file at start-up.
#pragma once

#include <cstdint>
#include <string>

namespace travix {

inline constexpr const char* kDefaultTitle = "Comunicador VARDELO";
inline constexpr const char* kGeneralSection = "Geral";
inline constexpr std::int64_t kDefaultMaxAnswerKb = 8192;
inline constexpr std::uint32_t kDefaultSettleMs = 20;

struct Settings {
  std::string title = kDefaultTitle;  // application title, window caption and instance lock name
  std::string ini_file;               // Windows folder + executable name with ".ini"
  std::string request_folder;         // ends in a backslash
  std::string response_folder;        // ends in a backslash
  std::string request_name;           // a search pattern ("intpos.001" by default)
  std::string trace_switch = "S";     // the trace log is on when exactly "S"
  std::string log_file;               // system folder\LOGPBM\YYYYMMDD-<exe>.LOG, fixed at start-up
  std::string error_section = kGeneralSection;  // where the DSV overrides are read
  // The largest service answer taken, in KB ("Resposta Maxima KB"; read, not written back).
  std::int64_t max_answer_kb = kDefaultMaxAnswerKb;
  // How long a request file's size and write time must hold still before it is claimed, in ms
  // ("Tempo Estabilizacao"; 0 claims at once). Guards against a writer that closes the file and
  // opens it again to go on writing.
  std::uint32_t settle_ms = kDefaultSettleMs;
  // The folder the metrics file (travix.prom) is written to for a monitoring agent to collect
  // ("Metricas"; read, not written back); empty: no metrics. Ends in a backslash when set.
  std::string metrics_folder;

  bool TraceOn() const { return trace_switch == "S"; }
};

// The settings of the run.
Settings& Config();

// The settings file's path: the Windows folder + the executable's name with ".ini". Needs the
// utility objects (CreateUtilities).
std::string SettingsFilePath();

// Reads the start-up settings, writes every default back, and creates the exchange folders (and
// the log folder when tracing is on). Throws IniWriteError when the settings file cannot be
// written: start-up cannot go on without it.
void LoadConfiguration();

// The name with its extension (from the last dot on) replaced; a name without one gets it added.
std::string ChangeFileExt(const std::string& name, const std::string& extension);

}  // namespace travix
