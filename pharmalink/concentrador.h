// SPDX-License-Identifier: Apache-2.0
// The port type ConcentradorSoap of the PharmaLink concentrator (network 05): seventeen
// operations, document/literal, every parameter passed by value and every answer one string that
// holds an XML document. Each operation is declared once in the operation table, from which the
// calls take their element names and order, and the tests check it against the WSDL.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "soap/soap_client.h"

namespace travix::pl {

// The service namespace unless the settings name another ("Namespace" of the network's section).
// SOAPAction is the namespace followed by the operation's name.
inline constexpr const char* kDefaultNamespace = "http://tempuri.org/";

enum class ParamType { kString, kInt64, kInt32 };  // xsd:string, xsd:long, xsd:int

struct ParamDesc {
  const char* name;
  ParamType type;
};

struct OperationDesc {
  const char* name;
  std::vector<ParamDesc> params;
};

// The operations in declaration order.
enum class ConcentradorOp {
  WS_Efet_Transac, WS_Fech_Transac, WS_Efet_Transac2, WS_Cons_Transac, WS_Conf_Transac,
  WS_Cons_Produto, WS_Anul_Transac, WS_Efet_Cancel, WS_Fech_Cancel, WS_Fech_CancelX25,
  WS_Conf_Cancel, WS_Anul_Cancel, WS_Exec_Layout, WS_Busc_Projetos, WS_Eleg_Portador, WS_Sonda,
  WS_RemoveSonda,
};
inline constexpr std::size_t kConcentradorOpCount = 17;

const std::array<OperationDesc, kConcentradorOpCount>& ConcentradorOperations();
const OperationDesc& Describe(ConcentradorOp op);

// The binding every call uses: document style, the namespace, SOAPAction = namespace + operation.
soap::ServiceBinding ConcentradorBinding(const std::string& namespace_uri);

// The interface over one SOAP client (which it does not own). Each method makes one synchronous
// call and returns the operation's result text (Windows-1252); failures arrive as SoapError.
class ConcentradorSoap {
 public:
  explicit ConcentradorSoap(soap::SoapClient& client) : client_(client) {}

  using Str = const std::string&;
  std::string WS_Efet_Transac(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                              std::int32_t nNSU_host, Str cDadosProd);
  std::string WS_Fech_Transac(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                              std::int32_t nNSU_host, std::int32_t nDocFiscal, Str cDadosComplemen);
  std::string WS_Efet_Transac2(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                               std::int32_t nNSU_host, Str cDadosProd, Str cDadosComplemen);
  std::string WS_Cons_Transac(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                              std::int32_t nNSU_host);
  std::string WS_Conf_Transac(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                              std::int32_t nNSU_host);
  std::string WS_Cons_Produto(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                              std::int32_t nNSU_host, Str cEAN);
  std::string WS_Anul_Transac(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                              std::int32_t nNSU_host);
  std::string WS_Efet_Cancel(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                             std::int32_t nNSU_host, Str cDadosProd);
  std::string WS_Fech_Cancel(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                             std::int32_t nNSU_host);
  std::string WS_Fech_CancelX25(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                                std::int32_t nNSU_host, std::int32_t nNSU_farmacia);
  std::string WS_Conf_Cancel(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                             std::int32_t nNSU_host);
  std::string WS_Anul_Cancel(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                             std::int32_t nNSU_host);
  std::string WS_Exec_Layout(Str cLayout, Str cCanal);
  std::string WS_Busc_Projetos(Str cIdentifica);
  std::string WS_Eleg_Portador(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF,
                               Str cCanal);
  std::string WS_Sonda(Str Autenticador, Str CNPJ);
  std::string WS_RemoveSonda(std::int32_t NSU, Str CNPJ);

  using Value = decltype(soap::LiteralArg::value);
  // Calls `op` with its parameters' values in declaration order. A value count or type that
  // does not match the declaration is a programming error (std::logic_error).
  std::string Call(ConcentradorOp op, std::vector<Value> values);

 private:
  soap::SoapClient& client_;
};

}  // namespace travix::pl
