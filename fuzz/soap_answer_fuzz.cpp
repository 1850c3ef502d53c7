// SPDX-License-Identifier: Apache-2.0
// Fuzzing the SOAP answer readers: any body, as a success or a fault, read as each network-00
// answer class (arrays, nested arrays, multi-reference values) and as a document/literal result,
// must give an object or a SoapError, never a crash, a hang or another exception. An answer that
// the text reader takes, the tree reader reads into the same object.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "farmaciapopular/messages.h"
#include "fuzz/check.h"
#include "soap/encoded.h"
#include "soap/literal.h"
#include "soap/describe.h"
#include "soap/soap_error.h"

namespace {

// Walks every array of the object and its items, reading every leaf, as the answer mapping does.
void Walk(const travix::soap::SoapObject& object, int depth) {
  Check(depth < 64);
  for (const auto* field : object.fields()) {
    switch (field->type) {
      case travix::soap::FieldType::kArray:
        for (const auto& item : object.Array(field->name)) Walk(item, depth + 1);
        break;
      case travix::soap::FieldType::kString: (void)object.String(field->name); break;
      case travix::soap::FieldType::kDouble: (void)object.Double(field->name); break;
      default: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  travix::soap::HttpResponse response;
  response.content_type = "text/xml; charset=utf-8";
  response.body.assign(reinterpret_cast<const char*>(data), size);
  for (const int status : {200, 500}) {
    response.status = status;
    for (const auto* type : {&travix::fp::kAutorizacaoDTO, &travix::fp::kRetornoPesquisaDTO,
                             &travix::fp::kConfirmacaoEstornoDTO}) {
      const std::optional<travix::soap::SoapObject> text = travix::soap::ReadRpcAnswerText(response, *type);
      travix::soap::HttpResponse copy = response;
      try {
        const travix::soap::SoapObject tree = travix::soap::ReadRpcAnswerTree(copy, *type);
        Walk(tree, 0);
        Check(!text || travix::testing::Describe(*text) == travix::testing::Describe(tree));
      } catch (const travix::soap::SoapError&) {
        // a refused answer is an outcome, and not one the text reader reads
        Check(!text);
      }
    }
    try {
      (void)travix::soap::ReadLiteralResponse(response, "WS_Sonda");
    } catch (const travix::soap::SoapError&) {
    }
  }
  return 0;
}
