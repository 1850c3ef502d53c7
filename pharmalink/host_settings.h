// SPDX-License-Identifier: Apache-2.0
// The connection settings of one network-05 call, read afresh from the section "PharmaLink" of
// the settings file for every call, with the defaults of the keys that are written back.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/host.h"

namespace travix::pl {

// The section of the settings file: the description of network code 05.
inline constexpr const char* kSection = "PharmaLink";
// The default host ends in ".invalid" on purpose: it never reaches a machine, so a call made
// before an administrator sets "URL" fails at once rather than going somewhere unexpected.
inline constexpr const char* kDefaultUrl = "http://concentrador.pharmalink.invalid/";
inline constexpr const char* kDefaultServicePath = "concentrador/concentrador.asmx";
inline constexpr const char* kDefaultConnectionType = "ftpDirect";
inline constexpr std::int32_t kDefaultHostTimeout = 25000;

using travix::TDadosHost;

// Fills `host` from the network's section: URL, Porta, Servico and Tipo de Conexao are written
// back (so a fresh file shows them), the proxy keys and Host Timeout only read. Throws
// IniWriteError when a default cannot be written back.
void prcCarregarHost(TDadosHost& host);

// Where a call goes: straight to `url`, or through the WSDL at `wsdl_location` (service and port
// named), and through which proxy ("host" or "host:port"; empty for none).
struct Endpoint {
  std::string url;
  std::string wsdl_location, wsdl_service, wsdl_port;
  std::string proxy;
};
// A URL holding "wsdl" in any letter case is a WSDL's location; any other is the endpoint's base,
// followed directly by Servico.
Endpoint EndpointOf(const TDadosHost& host);

// The service namespace: the optional key "Namespace" of the section (read, never written), else
// kDefaultNamespace.
std::string ServiceNamespace();

}  // namespace travix::pl
