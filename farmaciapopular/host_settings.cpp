// SPDX-License-Identifier: Apache-2.0
// Connection settings of network 00.
#include "farmaciapopular/host_settings.h"

#include "exchange/config.h"
#include "exchange/cycle.h"
#include "exchange/result.h"
#include "farmaciapopular/messages.h"
#include "util/utilities.h"

namespace travix::fp {

// Builds the connection record of one call in layers: the layout version's base URL and the
// constant defaults go in first, then the network's section of the settings file is read over
// them. The configured user and password are also put into the shared exchange record, so code
// that takes them from there for the request has to run after the load.
std::string DefaultBaseUrl(TVersao version) {
  return version == TVersao::ver001 ? "https://ws-versao001.farmaciapopular.invalid:9443/"
                                    : "https://ws-versao002.farmaciapopular.invalid:9443/";
}

void LoadHostSettings(TVersao version, TDadosHost& host) {
  host = TDadosHost();
  TLayOutRec& rec = LayOutRec();
  host.URL = DefaultBaseUrl(version);
  host.TipoConexao = kDefaultConnectionType;
  if (version == TVersao::ver001) {
    // Version 001 serves only these three: any other function leaves the settings file alone.
    const auto function = FunctionOf(rec[TLayOut::lay000_001]);
    // Leaving here keeps the base URL and connection type already set, but the service path stays
    // empty and the record keeps the credentials the request carried.
    if (function != TFuncao::cdfAUT && function != TFuncao::cdfCNF && function != TFuncao::cdfCNC) return;
  }
  host.Servico = kDefaultServicePath;

  const std::string& section = Cycle().network_section;
  const std::string& file = Config().ini_file;
  const auto& ini = SIniFiles();
  ini.IniValue(section, "URL", host.URL, file, "RW");
  ini.IniValue(section, "Usuario", host.Usuario, file, "RW");
  ini.IniValue(section, "Acesso", host.Acesso, file, "RW");
  ini.IniValue(section, "Tipo de Conexao", host.TipoConexao, file, "RW");
  ini.IniValue(section, "Proxy", host.Proxy, file, "R");
  ini.IniValue(section, "Proxy Conexao", host.ProxyConexao, file, "R");
  ini.IniValue(section, "Proxy Porta", host.ProxyPorta, file, "R");
  ini.IniValue(section, "Proxy Usuario", host.ProxyUsuario, file, "R");
  ini.IniValue(section, "Proxy Acesso", host.ProxyAcesso, file, "R");
  std::string timeout;
  ini.IniValue(section, "Host Timeout", timeout, file, "R");
  // The key is made from the request's own network code and function, so one function's path can
  // be changed without touching the others.
  const std::string service_key = "Servico " + rec[TLayOut::lay000_000] + "_" + rec[TLayOut::lay000_001];
  ini.IniValue(section, service_key, host.Servico, file, "RW");

  host.Timeout = SAuxiliar().TextToInt(timeout);
  // A timeout of 0 or -5 becomes 25000, while 30000 is kept.
  if (host.Timeout <= 0) host.Timeout = kDefaultHostTimeout;

  // The configured credentials replace whatever the request carried.
  rec[TLayOut::lay090_002] = host.Usuario;
  rec[TLayOut::lay090_003] = host.Acesso;
}

std::string ServiceNamespace() {
  std::string uri = kDefaultNamespace;
  SIniFiles().IniValue(Cycle().network_section, "Namespace", uri, Config().ini_file, "R");
  return uri;
}

}  // namespace travix::fp
