// SPDX-License-Identifier: Apache-2.0
// Network 00's request mapping tables.
#include "farmaciapopular/request_map.h"

#include <algorithm>
#include <array>

#include "farmaciapopular/messages.h"

namespace travix::fp {
namespace {

// Constant tables that drive the request side, with the lookups over them. Two lists sort layout
// fields into medicine families and stored fields, and a third table ties each function to its
// operation, its request and answer types and the fields to fill. Lookups scan from the front and
// hand out views or pointers into these tables, which stay valid for the whole run.
constexpr std::array kMedicineFamilies = {
    TLayOut::lay902_000, TLayOut::lay904_000, TLayOut::lay905_000, TLayOut::lay906_000, TLayOut::lay907_000,
    TLayOut::lay910_000, TLayOut::lay911_000, TLayOut::lay912_000, TLayOut::lay914_000};

constexpr std::array kStored = {
    TLayOut::lay001_000, TLayOut::lay001_001, TLayOut::lay001_002, TLayOut::lay001_003,
    TLayOut::lay001_004, TLayOut::lay001_010, TLayOut::lay002_000, TLayOut::lay009_000,
    TLayOut::lay012_000, TLayOut::lay013_000, TLayOut::lay022_000, TLayOut::lay023_000,
    TLayOut::lay500_000, TLayOut::lay500_001, TLayOut::lay901_000, TLayOut::lay090_000,
    TLayOut::lay090_001, TLayOut::lay090_002, TLayOut::lay090_003, TLayOut::lay090_004};

constexpr MessageField kAutFields[] = {
    {"coSolicitacaoFarmacia", TLayOut::lay012_000, FieldSource::kText},
    {"dtEmissaoReceita", TLayOut::lay090_502, FieldSource::kPrescriptionDate},
    {"nuCnpj", TLayOut::lay090_000, FieldSource::kText},
    {"nuCpf", TLayOut::lay090_004, FieldSource::kText},
    {"nuCrm", TLayOut::lay090_501, FieldSource::kText},
    {"sgUfCrm", TLayOut::lay090_500, FieldSource::kText}};
constexpr MessageField kCnfFields[] = {
    {"coSolicitacaoFarmacia", TLayOut::lay012_000, FieldSource::kText},
    {"nuAutorizacao", TLayOut::lay013_000, FieldSource::kText},
    {"nuCupomFiscal", TLayOut::lay002_000, FieldSource::kText}};
constexpr MessageField kCfrFields[] = {
    {"nuAutorizacao", TLayOut::lay013_000, FieldSource::kText},
    {"nuCupomFiscal", TLayOut::lay002_000, FieldSource::kText}};
// The two dates have separate sources, so start and end can be converted differently. They stand
// here in the opposite order to PesquisaDTO, whose description holds the service's order.
constexpr MessageField kPatFields[] = {
    {"dataInicio", TLayOut::lay500_000, FieldSource::kSearchStart},
    {"dataFim", TLayOut::lay500_001, FieldSource::kSearchEnd},
    {"nuCnpj", TLayOut::lay090_000, FieldSource::kText}};
constexpr MessageField kCncFields[] = {
    {"nuCnpj", TLayOut::lay090_000, FieldSource::kText},
    {"nuAutorizacao", TLayOut::lay013_000, FieldSource::kText}};

// The first flag marks the functions that version 001 also serves and has to agree with the check
// in LoadHostSettings. The second is true for exactly those functions whose request type has
// arrMedicamentoDTO.
const FunctionMapping kMappings[] = {
    {TFuncao::cdfAUT, "executarSolicitacao", true, &kSolicitacaoDTO, &kAutorizacaoDTO, true, kAutFields},
    {TFuncao::cdfCNF, "confirmarAutorizacao", true, &kConfirmacaoDTO, &kConfirmacaoAutorizacaoDTO, false, kCnfFields},
    {TFuncao::cdfCFR, "confirmarRecebimento", false, &kRecebimentoDTO, &kConfirmacaoRecebimentoDTO, true, kCfrFields},
    {TFuncao::cdfPAT, "pesquisarAutorizacoes", false, &kPesquisaDTO, &kRetornoPesquisaDTO, false, kPatFields},
    {TFuncao::cdfCNC, "executarEstorno", true, &kEstornoDTO, &kConfirmacaoEstornoDTO, true, kCncFields},
};

}  // namespace

bool IsMedicineFamily(TLayOut family) {
  return std::find(kMedicineFamilies.begin(), kMedicineFamilies.end(), family) != kMedicineFamilies.end();
}
bool IsStoredField(TLayOut field) { return std::find(kStored.begin(), kStored.end(), field) != kStored.end(); }
std::span<const TLayOut> StoredFields() { return kStored; }
std::span<const TLayOut> MedicineFamilies() { return kMedicineFamilies; }

// Ignores the layout version, and gives null for a function without a row.
const FunctionMapping* MappingOf(TFuncao function) {
  for (const FunctionMapping& m : kMappings) {
    if (m.function == function) return &m;
  }
  return nullptr;
}

// Null covers three cases: no function, a function without a row, and one the version does not
// serve. CFR, for example, gives null under version 001 but its row under 002, so callers must
// test the result before using it.
const FunctionMapping* MappingOf(TVersao version, std::optional<TFuncao> function) {
  if (!function) return nullptr;
  const FunctionMapping* m = MappingOf(*function);
  if (!m || (version == TVersao::ver001 && !m->in_version_001)) return nullptr;
  return m;
}

}  // namespace travix::fp
