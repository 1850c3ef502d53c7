// SPDX-License-Identifier: Apache-2.0
// The connection settings of one network-00 call, read afresh from the network's section of the
// settings file for every call, with the defaults written back so the file shows them.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/host.h"
#include "exchange/layout.h"

namespace travix::fp {

// The service path every function uses unless its own "Servico 00_<function>" key names another.
inline constexpr const char* kDefaultServicePath = "farmaciapopular/services/ServicoSolicitacaoWS";
inline constexpr const char* kDefaultConnectionType = "ftpDirect";
inline constexpr std::int32_t kDefaultHostTimeout = 25000;

using travix::TDadosHost;

// The base URL a layout version uses while the settings hold none: https, port 9443, path "/",
// on a host of its own. The hosts are placeholders under ".invalid" that never reach a machine:
// an administrator sets "URL".
std::string DefaultBaseUrl(TVersao version);

// Fills `host` for the current request (network code, function and the exchange record's user and
// password fields) from the request's network section. Version 001 reads and writes nothing for a
// function other than AUT, CNF and CNC. Throws IniWriteError when a default cannot be written back.
void LoadHostSettings(TVersao version, TDadosHost& host);

// The service namespace: the optional key "Namespace" of the network's section (read only, never
// written back), else kDefaultNamespace.
std::string ServiceNamespace();

}  // namespace travix::fp
