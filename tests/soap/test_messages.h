// SPDX-License-Identifier: Apache-2.0
// Message classes for the runtime's own tests, shaped like the network-00 messages (a class with
// an array of another, a derived class, a date) plus one class that holds itself, which lets an
// answer nest without end.
#pragma once

#include "soap/message.h"

namespace travix::testing {

using soap::FieldType;
using soap::TypeDesc;

inline const TypeDesc kItem{"ItemDTO", "ItemDTO",
                            {{"coCodigoBarra", FieldType::kString},
                             {"dsUnidApresentacao", FieldType::kString},
                             {"qtAutorizada", FieldType::kDouble},
                             {"vlPrecoVenda", FieldType::kDouble}}};
inline const TypeDesc kArrayOfItem{"ArrayOfItemDTO", "ArrayOfItemDTO", {}, nullptr, &kItem};
inline const TypeDesc kRequest{"PedidoDTO", "PedidoDTO",
                               {{"arrItemDTO", FieldType::kArray, &kArrayOfItem},
                                {"coPedido", FieldType::kString},
                                {"dtEmissao", FieldType::kDateTime},
                                {"nuCnpj", FieldType::kString}}};
inline const TypeDesc kUser{"UsuarioDTO", "UsuarioDTO",
                            {{"senha", FieldType::kString}, {"usuario", FieldType::kString}}};
inline const TypeDesc kPharmacyUser{"UsuarioFarmaciaDTO", "UsuarioFarmaciaDTO", {}, &kUser};
inline const TypeDesc kAnswer{"RespostaDTO", "RespostaDTO",
                              {{"arrItemDTO", FieldType::kArray, &kArrayOfItem},
                               {"descMensagemErro", FieldType::kString},
                               {"dtResposta", FieldType::kDateTime},
                               {"inResultado", FieldType::kString},
                               {"nuAutorizacao", FieldType::kString},
                               {"qtItens", FieldType::kInt},
                               {"nuSequencia", FieldType::kLong}}};
inline const TypeDesc kNode{"NoDTO", "NoDTO",
                            {{"nome", FieldType::kString}, {"proximo", FieldType::kObject, &kNode}}};

inline constexpr const char* kTestNs = "http://travix.local/teste/";

}  // namespace travix::testing
