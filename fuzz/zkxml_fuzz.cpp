// SPDX-License-Identifier: Apache-2.0
// Fuzzing the XML document tree: any text through ParseXml and GetXmlText must neither crash nor
// break what the tree promises (escaped texts, decoding as the plain replacements give it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "support/plain_replace.h"
#include "xml/zkxml.h"

namespace {

using travix::TZkXML;
using travix::TZkXmlNode;
using travix::TZkXmlNodeList;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TZkXML xml;
  // The writer's settings vary with the input's length, so that the text itself stays a document.
  xml.AutoIndent = (size & 1) != 0;
  xml.IncludeHeader = (size & 2) != 0;
  try {
    xml.ParseXml(text);
  } catch (const travix::ZkXmlError&) {
    // An end tag too many: what was read stays in the tree.
  }

  const std::string written = xml.GetXmlText();
  std::size_t lines_size = 0;
  for (const auto& line : xml.Lines()) lines_size += line.size() + 2;
  Check(written.size() == lines_size);
  Check(xml.Nodes().Count() != 0 || written.empty());

  // Every element: its text holds none of the escaped characters raw, and decodes as the plain
  // replacements decode it.
  std::vector<const TZkXmlNodeList*> lists = {&xml.Nodes()};
  while (!lists.empty()) {
    const TZkXmlNodeList* list = lists.back();
    lists.pop_back();
    for (int i = 0; i < list->Count(); ++i) {
      const TZkXmlNode& node = (*list)[i];
      Check(node.Text().find_first_of("<>'\"") == std::string::npos);
      Check(node.DecodedText() == travix::testing::PlainDecode(node.Text()));
      Check(node.Attribute().Value().find('"') == std::string::npos);
      Check(node.Parent() == nullptr ? node.Level() == 0 : node.Level() == node.Parent()->Level() + 1);
      lists.push_back(&node.Children());
    }
  }
  xml.Nodes().Clear();
  Check(xml.GetXmlText().empty());
  return 0;
}
