// SPDX-License-Identifier: Apache-2.0
// The connection settings of one service call, filled afresh for every call from the network's
// section of the settings file. Shared by the network clients; each says which fields it uses.
#pragma once

#include <cstdint>
#include <string>

namespace travix {

struct TDadosHost {
  std::string URL;           // endpoint base (network 05: or the WSDL's location)
  std::string Servico;       // service path appended to URL (network 05 WSDL mode: service name)
  std::string Acesso;        // the service password, where the network has one
  std::string Usuario;       // the service user, where the network has one
  std::string Porta;         // network 05 WSDL mode: the port name
  std::int32_t Timeout = 0;  // "Host Timeout": read, not applied (the transport's bounds hold)
  std::string TipoConexao;   // read and written back, no effect on the call
  std::string Proxy;         // proxy host
  std::string ProxyConexao;  // read, no effect
  std::string ProxyAcesso;   // the proxy's password, sent with ProxyUsuario
  std::string ProxyPorta;    // appended to Proxy as ":" + port
  std::string ProxyUsuario;  // the proxy's user; none sent when empty

  // The transport's proxy setting: Proxy, followed by ":" and ProxyPorta when that is set.
  std::string ProxySetting() const { return ProxyPorta.empty() ? Proxy : Proxy + ":" + ProxyPorta; }
};

}  // namespace travix
