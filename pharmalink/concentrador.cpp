// SPDX-License-Identifier: Apache-2.0
// The ConcentradorSoap operations and their calls.
#include "pharmalink/concentrador.h"

#include <stdexcept>

namespace travix::pl {
namespace {

// Describes each operation of the service as a table row and sends calls by that row. A WS_ method
// packs its arguments, in declaration order, into a list for Call, which finds the row through
// Describe, checks the values against it, pairs each with its element name and hands them to the
// SOAP client. The table, the enumeration and the argument lists must therefore keep the same
// order.
constexpr ParamType S = ParamType::kString;
constexpr ParamType L = ParamType::kInt64;
constexpr ParamType I = ParamType::kInt32;

// The six parameters most operations begin with, followed by their own.
std::vector<ParamDesc> Common(std::vector<ParamDesc> own = {}) {
  std::vector<ParamDesc> params = {{"cIdentifica", S}, {"cProjeto", S}, {"cTimestamp", S},
                                   {"cCartao", S},     {"nCPF", L},     {"nNSU_host", I}};
  // The operation's own parameters go last, so Common with cEAN alone gives seven entries, cEAN
  // being the seventh.
  params.insert(params.end(), own.begin(), own.end());
  return params;
}

// Maps the position of the held alternative to a parameter type, so the cases must follow the
// order of the alternatives in soap::LiteralArg::value. A further alternative would count as
// kInt64.
ParamType TypeOf(const ConcentradorSoap::Value& value) {
  switch (value.index()) {
    case 0: return ParamType::kString;
    case 1: return ParamType::kInt32;
    default: return ParamType::kInt64;
  }
}

}  // namespace

// Built on the first call and kept until the program ends, so references to its rows stay valid.
// An extra row does not compile, but a missing one does and leaves the last entry with a null
// name.
const std::array<OperationDesc, kConcentradorOpCount>& ConcentradorOperations() {
  static const std::array<OperationDesc, kConcentradorOpCount> operations = {{
      {"WS_Efet_Transac", Common({{"cDadosProd", S}})},
      {"WS_Fech_Transac", Common({{"nDocFiscal", I}, {"cDadosComplemen", S}})},
      {"WS_Efet_Transac2", Common({{"cDadosProd", S}, {"cDadosComplemen", S}})},
      {"WS_Cons_Transac", Common()},
      {"WS_Conf_Transac", Common()},
      {"WS_Cons_Produto", Common({{"cEAN", S}})},
      {"WS_Anul_Transac", Common()},
      {"WS_Efet_Cancel", Common({{"cDadosProd", S}})},
      {"WS_Fech_Cancel", Common()},
      {"WS_Fech_CancelX25", Common({{"nNSU_farmacia", I}})},
      {"WS_Conf_Cancel", Common()},
      {"WS_Anul_Cancel", Common()},
      {"WS_Exec_Layout", {{"cLayout", S}, {"cCanal", S}}},
      {"WS_Busc_Projetos", {{"cIdentifica", S}}},
      {"WS_Eleg_Portador",
       {{"cIdentifica", S}, {"cProjeto", S}, {"cTimestamp", S}, {"cCartao", S}, {"nCPF", L}, {"cCanal", S}}},
      {"WS_Sonda", {{"Autenticador", S}, {"CNPJ", S}}},
      {"WS_RemoveSonda", {{"NSU", I}, {"CNPJ", S}}},
  }};
  return operations;
}

// The enumerator's value is the row number, with no range check: WS_Cons_Produto is 5 and takes
// the sixth row. Rows out of the enumeration's order would send calls under another operation's
// name.
const OperationDesc& Describe(ConcentradorOp op) { return ConcentradorOperations()[static_cast<std::size_t>(op)]; }

// The action is joined without a separator, so the namespace must bring its own trailing slash, as
// the default one does.
soap::ServiceBinding ConcentradorBinding(const std::string& namespace_uri) {
  return {namespace_uri, soap::SoapStyle::kDocumentLiteral, namespace_uri + "%operationName%"};
}

// The values are moved into the call's arguments: a list of a thousand products is a third of a
// megabyte of text.
std::string ConcentradorSoap::Call(ConcentradorOp op, std::vector<Value> values) {
  const OperationDesc& desc = Describe(op);
  // Checked before the loop, which indexes the row's parameters by the position of the value.
  if (values.size() != desc.params.size()) {
    throw std::logic_error(std::string(desc.name) + ": wrong number of arguments");
  }
  std::vector<soap::LiteralArg> args;
  args.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A mismatch throws before the client is called, so nothing is sent. A 32-bit number given for
    // nCPF, for example, is refused, not widened.
    if (TypeOf(values[i]) != desc.params[i].type) {
      throw std::logic_error(std::string(desc.name) + "." + desc.params[i].name + " is of another type");
    }
    args.push_back({desc.params[i].name, std::move(values[i])});
  }
  return client_.InvokeLiteral(desc.name, args);
}

// Each operation as the port type declares it; the element names come from the table.
#define TRAVIX_COMMON_VALUES cIdentifica, cProjeto, cTimestamp, cCartao, nCPF, nNSU_host
// Both macros must list the same six names in the order of Common. Call compares types only, so
// two strings swapped here would pass its check and travel under each other's element names.
#define TRAVIX_COMMON_PARAMS                                                                    \
  Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao, std::int64_t nCPF, std::int32_t nNSU_host

std::string ConcentradorSoap::WS_Efet_Transac(TRAVIX_COMMON_PARAMS, Str cDadosProd) {
  return Call(ConcentradorOp::WS_Efet_Transac, {TRAVIX_COMMON_VALUES, cDadosProd});
}
// nNSU_host and nDocFiscal are neighbours of the same type, so Call would not notice them swapped.
std::string ConcentradorSoap::WS_Fech_Transac(TRAVIX_COMMON_PARAMS, std::int32_t nDocFiscal, Str cDadosComplemen) {
  return Call(ConcentradorOp::WS_Fech_Transac, {TRAVIX_COMMON_VALUES, nDocFiscal, cDadosComplemen});
}
std::string ConcentradorSoap::WS_Efet_Transac2(TRAVIX_COMMON_PARAMS, Str cDadosProd, Str cDadosComplemen) {
  return Call(ConcentradorOp::WS_Efet_Transac2, {TRAVIX_COMMON_VALUES, cDadosProd, cDadosComplemen});
}
// Six operations take just the common parameters; the enumerator alone tells them apart, and a
// wrong one would pass the checks in Call.
std::string ConcentradorSoap::WS_Cons_Transac(TRAVIX_COMMON_PARAMS) {
  return Call(ConcentradorOp::WS_Cons_Transac, {TRAVIX_COMMON_VALUES});
}
std::string ConcentradorSoap::WS_Conf_Transac(TRAVIX_COMMON_PARAMS) {
  return Call(ConcentradorOp::WS_Conf_Transac, {TRAVIX_COMMON_VALUES});
}
std::string ConcentradorSoap::WS_Cons_Produto(TRAVIX_COMMON_PARAMS, Str cEAN) {
  return Call(ConcentradorOp::WS_Cons_Produto, {TRAVIX_COMMON_VALUES, cEAN});
}
std::string ConcentradorSoap::WS_Anul_Transac(TRAVIX_COMMON_PARAMS) {
  return Call(ConcentradorOp::WS_Anul_Transac, {TRAVIX_COMMON_VALUES});
}
std::string ConcentradorSoap::WS_Efet_Cancel(TRAVIX_COMMON_PARAMS, Str cDadosProd) {
  return Call(ConcentradorOp::WS_Efet_Cancel, {TRAVIX_COMMON_VALUES, cDadosProd});
}
std::string ConcentradorSoap::WS_Fech_Cancel(TRAVIX_COMMON_PARAMS) {
  return Call(ConcentradorOp::WS_Fech_Cancel, {TRAVIX_COMMON_VALUES});
}
std::string ConcentradorSoap::WS_Fech_CancelX25(TRAVIX_COMMON_PARAMS, std::int32_t nNSU_farmacia) {
  return Call(ConcentradorOp::WS_Fech_CancelX25, {TRAVIX_COMMON_VALUES, nNSU_farmacia});
}
std::string ConcentradorSoap::WS_Conf_Cancel(TRAVIX_COMMON_PARAMS) {
  return Call(ConcentradorOp::WS_Conf_Cancel, {TRAVIX_COMMON_VALUES});
}
std::string ConcentradorSoap::WS_Anul_Cancel(TRAVIX_COMMON_PARAMS) {
  return Call(ConcentradorOp::WS_Anul_Cancel, {TRAVIX_COMMON_VALUES});
}
std::string ConcentradorSoap::WS_Exec_Layout(Str cLayout, Str cCanal) {
  return Call(ConcentradorOp::WS_Exec_Layout, {cLayout, cCanal});
}
std::string ConcentradorSoap::WS_Busc_Projetos(Str cIdentifica) {
  return Call(ConcentradorOp::WS_Busc_Projetos, {cIdentifica});
}
// Takes the first five common parameters but cCanal where nNSU_host would stand, so the list is
// written out without the macros.
std::string ConcentradorSoap::WS_Eleg_Portador(Str cIdentifica, Str cProjeto, Str cTimestamp, Str cCartao,
                                               std::int64_t nCPF, Str cCanal) {
  return Call(ConcentradorOp::WS_Eleg_Portador, {cIdentifica, cProjeto, cTimestamp, cCartao, nCPF, cCanal});
}
std::string ConcentradorSoap::WS_Sonda(Str Autenticador, Str CNPJ) {
  return Call(ConcentradorOp::WS_Sonda, {Autenticador, CNPJ});
}
// The number comes first here, whereas WS_Sonda takes two strings; Call would refuse the reverse
// order by type.
std::string ConcentradorSoap::WS_RemoveSonda(std::int32_t NSU, Str CNPJ) {
  return Call(ConcentradorOp::WS_RemoveSonda, {NSU, CNPJ});
}

#undef TRAVIX_COMMON_PARAMS
#undef TRAVIX_COMMON_VALUES

}  // namespace travix::pl
