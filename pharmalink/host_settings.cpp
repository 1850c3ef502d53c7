// SPDX-License-Identifier: Apache-2.0
// Connection settings of network 05.
#include "pharmalink/host_settings.h"

#include "exchange/config.h"
#include "pharmalink/concentrador.h"
#include "platform/codepage.h"
#include "util/text.h"
#include "util/utilities.h"

namespace travix::pl {

// Builds what fncEnviar needs to reach the service. prcCarregarHost clears the record and sets
// defaults first, then lets the file's keys replace them; EndpointOf works only on that filled
// record, so it runs second. ServiceNamespace reads its key on its own, and nothing is kept here
// between calls.
void prcCarregarHost(TDadosHost& host) {
  host = TDadosHost();
  host.URL = kDefaultUrl;
  host.Servico = kDefaultServicePath;
  host.TipoConexao = kDefaultConnectionType;
  if (!TrimBlanks(host.Servico).empty()) {
    const std::string& file = Config().ini_file;
    const auto& ini = SIniFiles();
    std::string timeout;
    ini.IniValue(kSection, "URL", host.URL, file, "RW");
    ini.IniValue(kSection, "Porta", host.Porta, file, "RW");
    ini.IniValue(kSection, "Servico", host.Servico, file, "RW");
    ini.IniValue(kSection, "Proxy", host.Proxy, file, "R");
    ini.IniValue(kSection, "Proxy Conexao", host.ProxyConexao, file, "R");
    ini.IniValue(kSection, "Proxy Porta", host.ProxyPorta, file, "R");
    ini.IniValue(kSection, "Proxy Usuario", host.ProxyUsuario, file, "R");
    ini.IniValue(kSection, "Proxy Acesso", host.ProxyAcesso, file, "R");
    ini.IniValue(kSection, "Tipo de Conexao", host.TipoConexao, file, "RW");
    ini.IniValue(kSection, "Host Timeout", timeout, file, "R");
    host.Timeout = SAuxiliar().TextToInt(timeout);
  }
  // A timeout of 0 or below becomes 25000; 1 is the smallest value kept.
  if (host.Timeout < 1) host.Timeout = kDefaultHostTimeout;
}

Endpoint EndpointOf(const TDadosHost& host) {
  Endpoint endpoint;
  if (platform::AnsiUpperCase(host.URL).find("WSDL") != std::string::npos) {
    endpoint.wsdl_location = host.URL;
    endpoint.wsdl_service = host.Servico;
    // Porta serves only as the WSDL port's name; the direct branch does not add it to the address.
    endpoint.wsdl_port = host.Porta;
  } else {
    // No slash is added between the two, so one of them must bring it. wsdl_location stays empty,
    // which makes fncEnviar call SetUrl.
    endpoint.url = host.URL + host.Servico;
  }
  endpoint.proxy = host.ProxySetting();
  return endpoint;
}

std::string ServiceNamespace() {
  std::string uri = kDefaultNamespace;
  SIniFiles().IniValue(kSection, "Namespace", uri, Config().ini_file, "R");
  return uri;
}

}  // namespace travix::pl
