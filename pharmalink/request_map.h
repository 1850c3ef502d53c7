// SPDX-License-Identifier: Apache-2.0
// Network 05's request mapping as data: which request lines are stored as values, which groups
// describe a product, the payload leaves and the exchange fields they come from, and for each
// function its operation and arguments. The client reads and sends by these tables, and
// `travix lint` checks requests against them.
#pragma once

#include <span>
#include <string_view>

#include "exchange/layout.h"
#include "pharmalink/concentrador.h"
#include "pharmalink/pharmalink.h"

namespace travix::pl {

// The request lines stored as values; every other key outside the product groups is ignored.
bool IsRequestField(TCampos field);
std::span<const TCampos> RequestFields();
// The groups whose lines describe products (902 starts one).
bool IsProductGroup(TCampos group);
std::span<const TCampos> ProductGroups();

// A leaf of an XML payload and the exchange field it is filled from.
struct PayloadLeaf {
  const char* element;
  TCampos field;
};
// `identifica`: every function's; CNA adds the credentials after them.
std::span<const PayloadLeaf> IdentificationLeaves();
std::span<const PayloadLeaf> CredentialLeaves();
// `dados`, sent with CNF only when all its values are present.
std::span<const PayloadLeaf> PrescriberLeaves();

// The fields the scalar arguments are made from.
inline constexpr TCampos kProjectField = TCampos::lay040_000;    // cProjeto
inline constexpr TCampos kDateField = TCampos::lay022_000;       // cTimestamp, YYYYMMDD as DDMMYYYY
inline constexpr TCampos kTimeField = TCampos::lay023_000;       // cTimestamp, as written
inline constexpr TCampos kHolderField = TCampos::lay090_053;     // cCartao, or nCPF
inline constexpr TCampos kNsuField = TCampos::lay012_000;        // nNSU_host
inline constexpr TCampos kFiscalDocumentField = TCampos::lay002_000;  // nDocFiscal
// A holder longer than this (trimmed) is a card number; a shorter one a taxpayer number (CPF).
inline constexpr std::size_t kCpfLength = 11;

// One function's call: the operation and which arguments it takes beside `cIdentifica`.
struct FunctionMapping {
  TFuncoes function;
  ConcentradorOp operation;
  bool common;           // cProjeto, cTimestamp, cCartao, nCPF, nNSU_host (all but PJT)
  bool eligibility;      // ELE: cCanal in place of nNSU_host
  bool products;         // cDadosProd
  bool fiscal_document;  // nDocFiscal and cDadosComplemen (CNF)
  bool credentials;      // usuario and pass_user in the identification (CNA)
};
const FunctionMapping& MappingOf(TFuncoes function);

}  // namespace travix::pl
