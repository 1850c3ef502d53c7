// SPDX-License-Identifier: Apache-2.0
// Network 05's request mapping tables.
#include "pharmalink/request_map.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace travix::pl {
namespace {

// Holds network 05's constant tables and answers lookups on them. The reader asks IsProductGroup
// first, then IsRequestField, and drops a key that neither accepts; the send step walks the leaf
// tables to write XML and asks MappingOf for a function's entry. 009-000 and 030-000 are absent
// from this list, so a request cannot set the outcome that ResponseLines fills in.
constexpr std::array kRequestFields = {
    TCampos::lay000_000, TCampos::lay000_001, TCampos::lay001_000, TCampos::lay001_001, TCampos::lay001_002,
    TCampos::lay001_003, TCampos::lay001_004, TCampos::lay002_000, TCampos::lay012_000, TCampos::lay013_000,
    TCampos::lay022_000, TCampos::lay023_000, TCampos::lay040_000, TCampos::lay040_001, TCampos::lay090_000,
    TCampos::lay090_001, TCampos::lay090_002, TCampos::lay090_003, TCampos::lay090_004, TCampos::lay090_005,
    TCampos::lay090_006, TCampos::lay090_053, TCampos::lay090_500, TCampos::lay090_501, TCampos::lay090_502,
    TCampos::lay090_503};

// A group added here also needs a case in ApplyProductLine, whose default branch drops the value.
constexpr std::array kProductGroups = {TCampos::lay902_000, TCampos::lay905_000, TCampos::lay910_000,
                                       TCampos::lay911_000, TCampos::lay920_000, TCampos::lay922_000};

// Table order is element order in the payload: cnpj, terminal, autentica.
constexpr PayloadLeaf kIdentification[] = {
    {"cnpj", TCampos::lay090_000}, {"terminal", TCampos::lay001_004}, {"autentica", TCampos::lay090_006}};
// Payload::Leaf omits a value that is exactly the unset marker, so a CNA request without 090-003
// sends no pass_user element.
constexpr PayloadLeaf kCredentials[] = {{"usuario", TCampos::lay090_002}, {"pass_user", TCampos::lay090_003}};
// 090-502 is stored and echoed in the response but has no leaf here, so it is not sent.
constexpr PayloadLeaf kPrescriber[] = {{"tipo_prescritor", TCampos::lay090_503},
                                       {"uf_prescritor", TCampos::lay090_500},
                                       {"num_prescritor", TCampos::lay090_501}};

using Op = ConcentradorOp;
//                               function          operation              common elig.  prod.  fiscal cred.
constexpr FunctionMapping kMappings[] = {
    {TFuncoes::fncELE, Op::WS_Eleg_Portador, true, true, false, false, false},
    {TFuncoes::fncAUT, Op::WS_Efet_Transac, true, false, true, false, false},
    {TFuncoes::fncEPR, Op::WS_Efet_Cancel, true, false, true, false, false},
    {TFuncoes::fncCNF, Op::WS_Fech_Transac, true, false, false, true, false},
    {TFuncoes::fncCFR, Op::WS_Conf_Transac, true, false, false, false, false},
    {TFuncoes::fncNCN, Op::WS_Anul_Transac, true, false, false, false, false},
    {TFuncoes::fncINC, Op::WS_Efet_Cancel, true, false, true, false, false},
    {TFuncoes::fncCNC, Op::WS_Fech_Cancel, true, false, false, false, false},
    {TFuncoes::fncCNA, Op::WS_Conf_Cancel, true, false, false, false, true},
    {TFuncoes::fncNCA, Op::WS_Anul_Cancel, true, false, false, false, false},
    {TFuncoes::fncPJT, Op::WS_Busc_Projetos, false, false, false, false, false},
};

}  // namespace

bool IsRequestField(TCampos field) {
  return std::find(kRequestFields.begin(), kRequestFields.end(), field) != kRequestFields.end();
}
std::span<const TCampos> RequestFields() { return kRequestFields; }
bool IsProductGroup(TCampos group) {
  return std::find(kProductGroups.begin(), kProductGroups.end(), group) != kProductGroups.end();
}
std::span<const TCampos> ProductGroups() { return kProductGroups; }
std::span<const PayloadLeaf> IdentificationLeaves() { return kIdentification; }
std::span<const PayloadLeaf> CredentialLeaves() { return kCredentials; }
std::span<const PayloadLeaf> PrescriberLeaves() { return kPrescriber; }

// CallFunction picks the service method in its own switch and takes only credentials from this
// entry; operation gives the name passed to DoBeforeExecute. Changing an operation therefore means
// changing that switch too.
const FunctionMapping& MappingOf(TFuncoes function) {
  for (const FunctionMapping& m : kMappings) {
    if (m.function == function) return m;
  }
  // Reached from fncEnviar, this lands in its catch block: the request ends with dsv::kUnexpected
  // and no call is made.
  throw std::logic_error("a network-05 function without a mapping");
}

}  // namespace travix::pl
