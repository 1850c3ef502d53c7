// SPDX-License-Identifier: Apache-2.0
// The response file of a network-05 request.
#include <algorithm>

#include "exchange/result.h"
#include "pharmalink/pharmalink.h"
#include "platform/platform.h"
#include "util/utilities.h"

namespace travix::pl {
namespace {

void Add(std::vector<std::string>& lines, TCampos field, const std::string& value) {
  if (Present(value)) lines.push_back(FieldKeyOf(field) + "=" + value);
}

void Add(std::vector<std::string>& lines, std::initializer_list<TCampos> fields) {
  const TPharmaLinkState& st = State();
  for (TCampos f : fields) Add(lines, f, st[f]);
}

}  // namespace

std::vector<std::string> ResponseLines() {
  TPharmaLinkState& st = State();
  const TLayOutRec& rec = LayOutRec();
  // The outcome is the exchange record's; the message as a response carries it.
  st[TCampos::lay009_000] = rec[TLayOut::lay009_000];
  st[TCampos::lay030_000] = ResponseMessage(rec[TLayOut::lay030_000], false);
  if (!st.read) {
    // Refused before the reader ran (no function code, say): the response still names the
    // network and function that this request gave, and nothing of any earlier one.
    st[TCampos::lay000_000] = rec[TLayOut::lay000_000];
    st[TCampos::lay000_001] = rec[TLayOut::lay000_001];
  }

  std::vector<std::string> lines;
  // Every line has its place from the start (the single fields below are 28): a thousand products'
  // lines are not moved again as the list grows.
  lines.reserve(28 + st.receipt_lines.size() + st.extra_lines.size() + st.product_lines.size());
  Add(lines, {TCampos::lay000_000, TCampos::lay000_001, TCampos::lay001_000});
  Add(lines, TCampos::lay001_001, std::to_string(platform::Current().WindowHandle()));
  Add(lines, {TCampos::lay001_002, TCampos::lay001_003, TCampos::lay001_004, TCampos::lay002_000,
              TCampos::lay009_000, TCampos::lay012_000, TCampos::lay013_000, TCampos::lay022_000,
              TCampos::lay023_000});
  lines.insert(lines.end(), st.receipt_lines.begin(), st.receipt_lines.end());
  Add(lines, {TCampos::lay030_000, TCampos::lay040_000, TCampos::lay040_001});
  // 090-003, the password, is never written.
  Add(lines, {TCampos::lay090_000, TCampos::lay090_001, TCampos::lay090_002, TCampos::lay090_004,
              TCampos::lay090_005, TCampos::lay090_006, TCampos::lay090_053, TCampos::lay090_500,
              TCampos::lay090_501, TCampos::lay090_502, TCampos::lay090_503});
  lines.insert(lines.end(), st.extra_lines.begin(), st.extra_lines.end());
  Add(lines, {TCampos::lay901_000});

  // Product lines are held as NNNGGG-=value: sorted on product number and group, then written
  // as GGG-NNN=value.
  for (std::size_t i : SAuxiliar().SortedOrder(st.product_lines, false, 1, 6)) {
    std::string& line = lines.emplace_back(st.product_lines[i]);
    std::rotate(line.begin(), line.begin() + 3, line.begin() + 7);
  }
  return lines;
}

bool fncGravarResposta(const std::string& response_path) {
  PublishResponse(response_path, ResponseLines, ResponseStyle{});
  return true;
}

}  // namespace travix::pl
