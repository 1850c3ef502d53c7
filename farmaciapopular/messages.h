// SPDX-License-Identifier: Apache-2.0
// The messages of ServicoSolicitacaoWS, the network-00 service: every class described once for the
// SOAP runtime, fields spelled, ordered and typed as the service has them.
#pragma once

#include "soap/message.h"

namespace travix::fp {

using soap::FieldType;
using soap::TypeDesc;

// The namespace the service's interface and types live under, unless the settings name another.
inline constexpr const char* kDefaultNamespace = "http://service.datasus.org/";

// One medicine line.
inline const TypeDesc kMedicamentoDTO{"MedicamentoDTO",
                                      "MedicamentoDTO",
                                      {{"coCodigoBarra", FieldType::kString},
                                       {"dsUnidApresentacao", FieldType::kString},
                                       {"inAutorizacaoEstorno", FieldType::kString},
                                       {"inAutorizacaoMedicamento", FieldType::kString},
                                       {"qtAutorizada", FieldType::kDouble},
                                       {"qtDevolvida", FieldType::kDouble},
                                       {"qtEstornada", FieldType::kDouble},
                                       {"qtPrescrita", FieldType::kDouble},
                                       {"qtSolicitada", FieldType::kDouble},
                                       {"vlPrecoSubsidiadoMS", FieldType::kDouble},
                                       {"vlPrecoSubsidiadoPaciente", FieldType::kDouble},
                                       {"vlPrecoSubsidiadoPacientePosEstorno", FieldType::kDouble},
                                       {"vlPrecoVenda", FieldType::kDouble},
                                       {"vlrSubsidiadoMSPosEstorno", FieldType::kDouble},
                                       {"vlrTotalVendaPosEstorno", FieldType::kDouble}}};
// An array type has no fields and no base, hence the empty list and the null pointer; its last
// argument names the element type. The request and answer types below point to this one object, so
// a change to the medicine line reaches authorisation, confirmation, receipt, search and reversal
// together.
inline const TypeDesc kArrayOfMedicamentoDTO{"ArrayOfMedicamentoDTO", "ArrayOfMedicamentoDTO", {}, nullptr,
                                             &kMedicamentoDTO};

// Authorisation (AUT).
inline const TypeDesc kSolicitacaoDTO{"SolicitacaoDTO",
                                      "SolicitacaoDTO",
                                      {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
                                       {"coSolicitacaoFarmacia", FieldType::kString},
                                       {"dtEmissaoReceita", FieldType::kDateTime},
                                       {"nuCnpj", FieldType::kString},
                                       {"nuCpf", FieldType::kString},
                                       {"nuCrm", FieldType::kString},
                                       {"sgUfCrm", FieldType::kString}}};
// The answer to a SolicitacaoDTO. It returns the medicines in the same line type that the request
// used, so requested and authorised quantities are separate fields of one class, qtSolicitada and
// qtAutorizada. The nuAutorizacao given here is also a field of the confirmation, receipt and
// reversal requests.
inline const TypeDesc kAutorizacaoDTO{"AutorizacaoDTO",
                                      "AutorizacaoDTO",
                                      {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
                                       {"coSolicitacaoFarmacia", FieldType::kString},
                                       {"descMensagemErro", FieldType::kString},
                                       {"inAutorizacaoSolicitacao", FieldType::kString},
                                       {"noPessoa", FieldType::kString},
                                       {"nuAutorizacao", FieldType::kString}}};

// The credentials: UsuarioFarmaciaDTO is what goes as in1.
inline const TypeDesc kUsuarioDTO{"UsuarioDTO", "UsuarioDTO", {{"senha", FieldType::kString}, {"usuario", FieldType::kString}}};
// Adds no field of its own: `senha` and `usuario` come from the base type, passed as the fourth
// argument. The password masking looks for an element named `senha`, so that field name and the
// masking have to stay in step or the password would show in the trace.
inline const TypeDesc kUsuarioFarmaciaDTO{"UsuarioFarmaciaDTO", "UsuarioFarmaciaDTO", {}, &kUsuarioDTO};

// Confirmation (CNF).
inline const TypeDesc kConfirmacaoDTO{"ConfirmacaoDTO",
                                      "ConfirmacaoDTO",
                                      {{"coSolicitacaoFarmacia", FieldType::kString},
                                       {"descMensagem", FieldType::kString},
                                       {"nuAutorizacao", FieldType::kString},
                                       {"nuCupomFiscal", FieldType::kString}}};
// The answer to a ConfirmacaoDTO. It has the six fields of AutorizacaoDTO plus nuCupomFiscal and
// statusConfirmacao, written out in full and not through a base type, so a field added to one of
// the two does not appear in the other. The medicine list comes back here although the
// confirmation request sends none.
inline const TypeDesc kConfirmacaoAutorizacaoDTO{
    "ConfirmacaoAutorizacaoDTO",
    "ConfirmacaoAutorizacaoDTO",
    {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
     {"coSolicitacaoFarmacia", FieldType::kString},
     {"descMensagemErro", FieldType::kString},
     {"inAutorizacaoSolicitacao", FieldType::kString},
     {"noPessoa", FieldType::kString},
     {"nuAutorizacao", FieldType::kString},
     {"nuCupomFiscal", FieldType::kString},
     {"statusConfirmacao", FieldType::kString}}};

// Receipt confirmation (CFR).
inline const TypeDesc kRecebimentoDTO{"RecebimentoDTO",
                                      "RecebimentoDTO",
                                      {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
                                       {"nuAutorizacao", FieldType::kString},
                                       {"nuCupomFiscal", FieldType::kString}}};
// The answer to a RecebimentoDTO. Its outcome stands in codigoRetorno and mensagemRetorno, as in
// the search answer, and not in descMensagemErro as for authorisation, confirmation and reversal,
// so code that reads the message must choose the field by function. The receipt number
// nuCupomFiscal is sent but is not part of this answer.
inline const TypeDesc kConfirmacaoRecebimentoDTO{
    "ConfirmacaoRecebimentoDTO",
    "ConfirmacaoRecebimentoDTO",
    {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
     {"codigoRetorno", FieldType::kString},
     {"mensagemRetorno", FieldType::kString},
     {"nuAutorizacao", FieldType::kString},
     {"statusRecebimento", FieldType::kString}}};

// Search of authorisations (PAT).
inline const TypeDesc kPesquisaDTO{"PesquisaDTO",
                                   "PesquisaDTO",
                                   {{"dataFim", FieldType::kDateTime},
                                    {"dataInicio", FieldType::kDateTime},
                                    {"nuCnpj", FieldType::kString}}};
// One authorisation found by the search, with a medicine list of its own. The confirmation state
// has the same field name, statusConfirmacao, as in the answer to a confirmation. There is no
// error text at this level: the message belongs to the search as a whole and stands in
// RetornoPesquisaDTO.
inline const TypeDesc kItemPesquisaDTO{"ItemPesquisaDTO",
                                       "ItemPesquisaDTO",
                                       {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
                                        {"nuAutorizacao", FieldType::kString},
                                        {"statusConfirmacao", FieldType::kString}}};
// The outer of two nested lists: a search that finds two authorisations of three medicines each
// gives two elements here, and each of them holds its own array of three MedicamentoDTO. The
// element type must be declared above, because its address is taken here.
inline const TypeDesc kArrayOfItemPesquisaDTO{"ArrayOfItemPesquisaDTO", "ArrayOfItemPesquisaDTO", {}, nullptr,
                                              &kItemPesquisaDTO};
// The answer to a PesquisaDTO. It has the request's three fields, dataFim, dataInicio and nuCnpj,
// next to the result. Medicines are not reached directly from here but through each element of
// arrItemPesquisaDTO, so reading them takes two loops, unlike the other answers, where
// arrMedicamentoDTO is a field of the top type.
inline const TypeDesc kRetornoPesquisaDTO{"RetornoPesquisaDTO",
                                          "RetornoPesquisaDTO",
                                          {{"arrItemPesquisaDTO", FieldType::kArray, &kArrayOfItemPesquisaDTO},
                                           {"codigoRetorno", FieldType::kString},
                                           {"dataFim", FieldType::kDateTime},
                                           {"dataInicio", FieldType::kDateTime},
                                           {"mensagemRetorno", FieldType::kString},
                                           {"nuCnpj", FieldType::kString}}};

// Reversal (CNC).
inline const TypeDesc kEstornoDTO{"EstornoDTO",
                                  "EstornoDTO",
                                  {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
                                   {"nuAutorizacao", FieldType::kString},
                                   {"nuCnpj", FieldType::kString}}};
// The answer to an EstornoDTO. It has a number of its own, nuEstorno, but neither nuAutorizacao
// nor nuCnpj, so the authorisation that was reversed can be told only from the request that was
// sent.
inline const TypeDesc kConfirmacaoEstornoDTO{"ConfirmacaoEstornoDTO",
                                             "ConfirmacaoEstornoDTO",
                                             {{"arrMedicamentoDTO", FieldType::kArray, &kArrayOfMedicamentoDTO},
                                              {"descMensagemErro", FieldType::kString},
                                              {"inSituacaoEstorno", FieldType::kString},
                                              {"nuEstorno", FieldType::kString}}};

}  // namespace travix::fp
