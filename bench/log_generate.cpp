// SPDX-License-Identifier: Apache-2.0
// Writes a day's trace log of N requests the way travix writes it: each request dropped into the
// request folder and served by the real cycle and network-00 client against a loopback service,
// so the log holds the real request, envelope and response entries. For bench/log_list.sh.
//   log_generate ROOT N    (ROOT: an empty folder used as the machine root)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/loopback_service.h"
#include "exchange/config.h"
#include "exchange/cycle.h"
#include "farmaciapopular/farmacia_popular.h"
#include "platform/platform.h"
#include "util/utilities.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: log_generate ROOT N\n");
    return 64;
  }
  setenv("TRAVIX_ROOT", argv[1], 1);
  const long n = std::atol(argv[2]);
  travix::bench::Service service;
  auto& sys = travix::platform::Current();
  travix::CreateUtilities();
  travix::LoadConfiguration();
  travix::Config().settle_ms = 0;
  const std::string ini = travix::Config().ini_file;
  sys.IniWrite(ini, "Farmacia Popular", "URL", service.Url());
  sys.IniWrite(ini, "Farmacia Popular", "Usuario", "farmacia-0001");
  sys.IniWrite(ini, "Farmacia Popular", "Acesso", "segredo");
  travix::RegisterFarmaciaPopularClients();
  travix::CycleHost host;
  const std::string request = travix::Config().request_folder + "intpos.001";
  const std::string response = travix::Config().response_folder + "intpos.001";
  for (long i = 0; i < n; ++i) {
    // A sale of its own: its own cupom and pharmacy request code.
    const std::string text = std::string(travix::bench::kRequest) + "012-000=PDV-" + std::to_string(i) +
                             "\r\n002-000=CUPOM" + std::to_string(i) + "\r\n";
    sys.WriteFile(request, text);
    travix::RunCycle(host);
    sys.RemoveFile(response);  // collected, as the point of sale does
  }
  std::printf("%s\n", sys.NativePath(travix::Config().log_file).c_str());
  return 0;
}
