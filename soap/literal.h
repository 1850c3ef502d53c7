// SPDX-License-Identifier: Apache-2.0
// document/literal envelopes in the wrapped form ASP.NET services use: the operation element
// holds the parameters, and the answer's <Operation>Response holds the <Operation>Result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "soap/transport.h"

namespace travix::soap {

// One parameter: a text (Windows-1252) or an xsd:int / xsd:long.
struct LiteralArg {
  std::string name;
  std::variant<std::string, std::int32_t, std::int64_t> value;
};

// The envelope of one call: the operation element in the service namespace (as the default
// namespace, so its children are in it too), one child per parameter, in the order given.
std::string BuildLiteralRequest(std::string_view namespace_uri, std::string_view operation,
                                const std::vector<LiteralArg>& args);

// The text of <operation>Result inside <operation>Response, in Windows-1252. A Response without
// a Result is a null string and gives the empty text. Throws SoapError: see OpenAnswer, and
// kAnswer when the Response element is missing.
std::string ReadLiteralResponse(const HttpResponse& response, std::string_view operation);
// The same, reading the body in place: its text is changed (not its size).
std::string ReadLiteralResponseInPlace(HttpResponse& response, std::string_view operation);

}  // namespace travix::soap
