// SPDX-License-Identifier: Apache-2.0
// rpc/encoded (SOAP section 5) envelopes: the request built from message descriptions, and the
// answer read back into a message object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "soap/message.h"
#include "soap/transport.h"

namespace travix::soap {

// One part of an rpc call, e.g. {"in0", &solicitacao}; a null value is sent as xsi:nil.
struct RpcArg {
  std::string name;
  const SoapObject* value = nullptr;
};

// The envelope of one call: the operation element in the service namespace, one child per part,
// every value with its xsi:type, arrays with their SOAP-ENC:arrayType. Objects are written inline.
std::string BuildRpcRequest(std::string_view namespace_uri, std::string_view operation,
                            const std::vector<RpcArg>& args);

// Reads the return element of an answer (the first child of the response element) into a fresh
// object of `answer_type`, field by field by element name. Values may stand inline or as
// multi-reference elements (href="#id" to an element with that id anywhere in the body); xsi:nil
// and missing fields leave the field empty; elements the class does not know are skipped.
// Throws SoapError: see OpenAnswer, and kAnswer when the return element is missing or nil, a
// value cannot be read, a reference points nowhere, or the answer nests or refers deeper than
// any message class can.
SoapObject ReadRpcResponse(const HttpResponse& response, const TypeDesc& answer_type);
// The same, reading the body in place: its text is changed (not its size), and nothing of the
// answer is copied.
SoapObject ReadRpcResponseInPlace(HttpResponse& response, const TypeDesc& answer_type);

// The two readers behind it, which read every answer that both take alike. The first reads the
// answer's text as it stands, with no tree, in the plain form services send (see answer_text.h),
// and gives nothing for any other form and any answer it cannot read: then the second, which
// parses the answer into a tree in place, reads it or gives the error.
std::optional<SoapObject> ReadRpcAnswerText(const HttpResponse& response, const TypeDesc& answer_type);
SoapObject ReadRpcAnswerTree(HttpResponse& response, const TypeDesc& answer_type);

}  // namespace travix::soap
