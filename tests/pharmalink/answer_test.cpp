// SPDX-License-Identifier: Apache-2.0
// Network 05's answers through the cycle: how each element reaches the response, the product
// numbering and its limit, and answers that are malformed, huge or deeply nested, each followed by
// a request that must be served normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "exchange/exchange_file.h"
#include "pharmalink/pharmalink.h"
#include "util/text.h"
#include "pl_support.h"

namespace travix::testing {
namespace {

using Lines = std::vector<std::string>;

// Maps a request's function code to the service operation whose result the fixture has to script.
// Codes outside the first four fall through to the last operation, so a misspelt code in a case is
// not reported here but acts as NCN.
const char* OperationOf(const std::string& function) {
  if (function == "AUT") return "WS_Efet_Transac";
  if (function == "CFR") return "WS_Conf_Transac";
  if (function == "ELE") return "WS_Eleg_Portador";
  if (function == "CNC") return "WS_Fech_Cancel";
  return "WS_Anul_Transac";  // NCN
}

// Gives the tests one path: Answer scripts the service, sends a request and returns the response
// lines, which the tests pick apart with ValueOf and Products. The fixture object is new for each
// test but shared by the cases looped over inside one, so a case can be affected by what an
// earlier one left behind. ExpectServedNormally checks for that.
class AnswerTest : public PharmaLinkTest {
 protected:
  // Members are built before the constructor's body runs, so `service` already has its address
  // here although it is declared at the end of the class.
  AnswerTest() { Configure(service.BaseUrl()); }

  // Serves a request of `function` (with the request's own NSU, authorisation, name and password)
  // that the concentrator answers with `answer`.
  Lines Answer(const std::string& function, const std::string& answer) {
    // The result has to be in place before the request goes out. It is stored under the operation
    // that belongs to `function`, so the two must agree.
    service.SetResult(OperationOf(function), answer);
    // These values are markers. After a refused answer 012-000 must still read 777 and 013-000
    // AUT-0, while an accepted one may replace them, and Maria in 090-005 shows whether a name was
    // taken over. The request's own 902-001 does not come back, so product lines in a response
    // stem from the answer.
    return ResponseLines({"000-000=05", "000-001=" + function, "012-000=777", "013-000=AUT-0", "090-003=segredo",
                          "090-005=Maria", "902-001=1"});
  }
  // The response's product lines (the 900 groups but 901), in order.
  static Lines Products(const Lines& response) {
    Lines products;
    for (const std::string& line : response) {
      // 901 is the number of products, not a line of one product, and tests read it separately
      // through ValueOf. The lines keep the response's order, since several tests compare that
      // order exactly.
      if (line.starts_with("9") && !line.starts_with("901-") && !line.starts_with("090")) products.push_back(line);
    }
    return products;
  }
  // A normal answer still gets a normal response.
  void ExpectServedNormally(const std::string& after) {
    // The small answer touches three routes into the response: the status, the message and a leaf
    // written as a raw line. Values left over from the preceding answer would show up in one of
    // the three checks.
    const Lines response = Answer("NCN", "<r><status>00</status><instrucoes>ok</instrucoes><x>1</x></r>");
    EXPECT_EQ(ValueOf(response, "009-000"), "00") << "after " << after;
    EXPECT_EQ(ValueOf(response, "030-000"), "ok") << "after " << after;
    // A raw line's key is the names below the root, each followed by "|", then the attribute
    // values joined by blanks. A single element x without an attribute therefore gives "x|".
    EXPECT_EQ(ValueOf(response, "x|"), "1") << "after " << after;
  }

  FakeConcentrador service;
};

TEST_F(AnswerTest, ElementsReachTheResponse) {
  // 300 characters is 45 more than the 255 a message may have, so the case built from it sees the
  // cut.
  const std::string long_text(300, 'm');
  // In the AUT amounts a digit 0 is appended and the digits are padded to four: 1250 becomes
  // 12500, 5 becomes 0050 and -5 becomes -0050, the sign standing outside the padding. Texts such
  // as "x" or "12,5" count as zero and give 0000. The largest amount, 2147483647, becomes
  // 21474836470, which no longer fits 32 bits, so the arithmetic has to be wider than the input's
  // range.
  const struct {
    const char* what;
    const char* function;
    std::string answer;
    std::vector<std::pair<std::string, std::string>> expected;  // key, value ("(none)": no line)
    // The default lets a case leave the list out. Because an empty list means "not checked", a
    // case cannot use it to demand that there are no product lines.
    Lines products = {};  // the product lines, when checked
  } cases[] = {
      {"status and instrucoes only", "NCN", "<r><status>00</status><instrucoes>Aprovada</instrucoes></r>",
       {{"009-000", "00"}, {"030-000", "Aprovada"}, {"012-000", "777"}, {"013-000", "AUT-0"}}},
      {"no status: code 0, no message", "NCN", "<r><autorizacao>A9</autorizacao></r>",
       {{"009-000", "0"}, {"030-000", "(none)"}, {"013-000", "A9"}}},
      {"an empty nsu_host in the short form empties 012-000", "NCN", "<r><nsu_host/><autorizacao /></r>",
       {{"012-000", "(none)"}, {"013-000", "(none)"}, {"009-000", "0"}}},
      {"names in capitals are recognised", "NCN", "<r><NSU_HOST>9</NSU_HOST><Status> 01 </Status></r>",
       {{"012-000", "9"}, {"009-000", " 01 "}}},
      {"an unknown leaf for NCN is a raw line", "NCN", "<r><motivo>x</motivo></r>", {{"motivo|", "x"}}},
      {"raw lines carry the paths of names and attributes", "NCN",
       "<r><a id=\"1\"><b k=\"v\">t</b><c>u</c></a><d k=\"w\">e</d></r>",
       {{"a|b|1 v", "t"}, {"a|c|1 ", "u"}, {"d|w", "e"}}},
      {"only the first top-level element is walked", "NCN",
       "<?xml version=\"1.0\"?><r><status>00</status></r><x><status>99</status></x>", {{"009-000", "00"}}},
      // &amp; stays as written: the tree stores every text escaped once more and decodes &amp; first.
      {"references decoded, line breaks taken out", "NCN",
       "<r><instrucoes>A &amp; B &lt;C&gt; &quot;D&quot;\r\nE</instrucoes></r>", {{"030-000", "A &amp; B <C> \"D\"E"}}},
      {"a message of 300 characters is cut to 255", "NCN", "<r><instrucoes>" + long_text + "</instrucoes></r>",
       {{"030-000", long_text.substr(0, 255)}}},
      {"an unterminated tag at the end fails the answer", "NCN", "<r><status>00</status><instrucoes>ok</instrucoes><x",
       {{"009-000", "-999901"},
        {"030-000", "[PRCTRADUZMSG]: XML inv\xE1lido: tag sem '>' na posi\xE7\xE3o 50 (resposta incompleta)"}}},
      {"elements never closed fail the answer", "NCN", "<r><a><b>text",
       {{"009-000", "-999901"}, {"a|b| ", "(none)"},
        {"030-000", "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <b> sem tag de fechamento (resposta incompleta)"}}},
      {"ELE: the holder's name replaces the request's", "ELE", "<r><nome>Ana</nome><exige_crm>N</exige_crm></r>",
       {{"090-005", "Ana"}, {"700-007", "N"}}},
      {"ELE: an empty name empties it", "ELE", "<r><nome></nome></r>", {{"090-005", "(none)"}}},
      {"AUT: nome is no known element", "AUT", "<r><nome>Ana</nome></r>", {{"090-005", "Maria"}, {"nome|", "Ana"}}},
      {"CFR: prices unchanged in extra lines", "CFR", "<r><prc_bruto>1250</prc_bruto><qtdade>2</qtdade></r>",
       {{"700-001", "1250"}, {"qtdade|", "(none)"}}},
      {"CNC: descricao is a product line, linha a receipt line", "CNC",
       "<r><linha>L1</linha><descricao>D</descricao><ean>1</ean></r>", {{"029-000", "L1"}, {"ean|", "(none)"}},
       {"922-000=D"}},
      {"AUT: money in hundredths and quantities in units become thousandths", "AUT",
       "<r><produto><ean>1</ean><prc_bruto>1250</prc_bruto><prc_liquido>5</prc_liquido><desconto>0</desconto>"
       "<prc_receber>x</prc_receber><qtdade>2</qtdade></produto></r>",
       {{"901-000", "1"}},
       {"902-001=1", "905-001=2000", "909-001=0000", "910-001=12500", "911-001=0050", "912-001=0000"}},
      {"AUT: signs, blanks, the largest amounts and texts that are no number", "AUT",
       "<r><produto><ean>1</ean><prc_bruto>-5</prc_bruto><prc_liquido> 2147483647 </prc_liquido><desconto>-2147483648</desconto>"
       "<prc_receber>12,5</prc_receber><qtdade>-3</qtdade></produto><produto><qtdade>2147483647</qtdade><prc_bruto>+7</prc_bruto>"
       "</produto></r>",
       {{"901-000", "2"}},
       {"902-001=1", "905-001=-3000", "909-001=-21474836480", "910-001=-0050", "911-001=21474836470", "912-001=0000",
        "905-002=2147483647000", "910-002=0070"}},
      {"AUT: a product code before the EAN carries its product's number", "AUT",
       "<r><produto><codigo>C1</codigo><ean>E1</ean></produto><PRODUTO><descricao>D2</descricao><ean>E2</ean></PRODUTO></r>",
       {{"901-000", "2"}}, {"902-001=E1", "920-001=C1", "902-002=E2", "922-002=D2"}},
      {"AUT: elements before the first produto get number 000", "AUT",
       "<r><ean>0</ean><produtos><produto><ean>1</ean></produto></produtos></r>", {{"901-000", "1"}},
       {"902-000=0", "902-001=1"}},
      {"AUT: an empty produto is a leaf and counts nothing", "AUT",
       "<r><produto/><produto><ean>1</ean></produto></r>", {{"901-000", "1"}, {"produto|", ""}},
       {"902-001=1"}},
      {"AUT: a product with a group twice has both lines, an empty value none", "AUT",
       "<r><produto><ean>1</ean><ean>2</ean><ean></ean></produto></r>", {{"901-000", "1"}},
       {"902-001=1", "902-001=2"}},
      {"a password the service echoes is masked", "NCN", "<r><pass_user>segredo</pass_user></r>",
       {{"pass_user|", "********"}, {"090-003", "(none)"}}},
  };
  for (const auto& c : cases) {
    const Lines response = Answer(c.function, c.answer);
    // Stops the whole test: with no response at all, the lookups below would only add misleading
    // failures.
    ASSERT_FALSE(response.empty()) << c.what;
    for (const auto& [key, value] : c.expected) EXPECT_EQ(ValueOf(response, key), value) << c.what << ": " << key;
    if (!c.products.empty()) {
      EXPECT_EQ(Products(response), c.products) << c.what;
    }
    // Runs for every case, not just the one that echoes the password, because each request carries
    // it in 090-003 and no route may copy it into the response.
    EXPECT_FALSE(Contains(JoinExchangeLines(response), "segredo")) << c.what;
  }
}

// ---- expanding empty elements --------------------------------------------------------------------

// The expansion as its rule reads, growing the text in place, to compare against.
std::string ExpandInPlace(std::string s) {
  // `i` stands at the next character to examine. What lies before it is final, which is why the
  // text can grow behind the scan without being read twice.
  std::size_t i = 0;
  // Written as i + 1 < size rather than i < size - 1, because the size is unsigned and an empty
  // text would wrap around to a huge limit. A "<" as the last character cannot begin a tag and is
  // left as it is.
  while (i + 1 < s.size()) {  // up to the character before the last
    if (s[i] != '<') {
      ++i;
      continue;
    }
    const std::size_t close = s.find('>', i);
    // Without another ">" no later tag can be complete either, so the rest stays unchanged: "<a/"
    // comes out as "<a/".
    if (close == std::string::npos) break;
    // `close` is at least i + 1, since s[i] is "<", so close - 1 is a valid index. For "<>" it is
    // the "<" itself, which is no slash, and the tag is passed over.
    if (s[close - 1] != '/') {
      // Goes on after the whole tag, so a second "<" inside it does not start a tag of its own.
      i = close + 1;
      continue;
    }
    // The slash lies after the "<", so the length cannot go below zero. For "</>" with i = 0 and
    // close = 2 it is 0, the name is empty and the result is "<></>".
    const std::string inside = s.substr(i + 1, close - 1 - (i + 1));  // between "<" and the "/"
    const std::size_t blank = inside.find(' ');
    // Only a space separates the name from the attributes. Other blanks are merely trimmed:
    // "<c\t/>" has no space, so the name "c\t" is cut to "c" for the end tag while the start tag
    // keeps its tab.
    const std::string name(TrimBlanks(blank == std::string::npos ? inside : inside.substr(0, blank)));
    // Removing the slash moves the ">" to close - 1, so `close` is now the position just behind
    // the start tag, where the end tag belongs. With "<r/>" close is 3, the text becomes "<r>",
    // "</r>" goes in at 3 and the scan resumes at 7.
    s.erase(close - 1, 1);
    const std::string end = "</" + name + ">";
    s.insert(close, end);
    i = close + end.size();
  }
  return s;
}

TEST(PharmaLinkExpansion, EmptyElementsBecomeStartAndEndTags) {
  const struct {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"<r><nsu_host/><a x=\"1\"/></r>", "<r><nsu_host></nsu_host><a x=\"1\"></a></r>"},
      {"<r><b /><c\t/></r>", "<r><b ></b><c\t></c></r>"},
      {"<?xml version=\"1.0\"?><r/>", "<?xml version=\"1.0\"?><r></r>"},
      {"</>", "<></>"},
      {"<a/", "<a/"},
      {"x<", "x<"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pl::fncVerifiqueXML(c.text), c.expanded) << c.text;
  // Any text, as the rule grows it in place.
  std::mt19937 rng(20261215);
  // Few characters, chiefly those the rule looks at, so that short random texts often contain
  // tags. There is no "!" or "?", because the simple rule above knows nothing of comments and
  // instructions, which the program treats apart. The generator's seed is fixed, so a failing text
  // comes up again on the next run.
  const std::string alphabet = "<>/ ab\r";
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 23, so the empty text is tried too.
    std::string text(rng() % 24, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    // An assertion rather than an expectation: the first differing text ends the loop, instead of
    // thousands of rounds reporting the same cause.
    ASSERT_EQ(pl::fncVerifiqueXML(text), ExpandInPlace(text)) << "\"" << text << "\"";
  }
}

// ---- the number of products --------------------------------------------------------------------

std::string Produtos(int count) {
  // The elements around the products let a caller see how much of an answer got through: the
  // status, an NSU other than the request's, and a raw leaf x after the list.
  std::string text = "<r><status>00</status><nsu_host>5</nsu_host><autorizacao>A</autorizacao><produtos>";
  for (int i = 1; i <= count; ++i) {
    // The EAN equals the product's position, so a line's value can be checked against the number
    // in its key. Each product gives exactly two lines, 902 and 999.
    text += "<produto><ean>" + std::to_string(i) + "</ean><status_prod>00</status_prod></produto>";
  }
  return text + "</produtos><x>1</x></r>";
}

TEST_F(AnswerTest, UpTo999ProductsAreAnswered) {
  // 2 is an ordinary count, and 999 is the highest that the three digits of a product number can
  // hold.
  for (const int count : {2, 999}) {
    const Lines response = Answer("AUT", Produtos(count));
    EXPECT_EQ(ValueOf(response, "009-000"), "00") << count;
    EXPECT_EQ(ValueOf(response, "901-000"), std::to_string(count));
    const Lines products = Products(response);
    // Must hold before the indexing below, which would otherwise read outside the list.
    ASSERT_EQ(products.size(), static_cast<std::size_t>(2 * count));
    // Sorted by product, then group; each key once.
    EXPECT_EQ(products[0], "902-001=1");
    EXPECT_EQ(products[1], "999-001=00");
    EXPECT_EQ(products[2 * count - 2], "902-" + std::string(count == 2 ? "002" : "999") + "=" + std::to_string(count));
    Lines keys;
    // The first seven characters are the key, as in "902-001".
    for (const std::string& line : products) keys.push_back(line.substr(0, 7));
    // Sorting brings equal keys together, which adjacent_find needs in order to find a repeated
    // one. The copy is sorted, so `products` keeps the response's order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << count;
  }
}

TEST_F(AnswerTest, MoreThan999ProductsAreRefusedWhole) {
  // 20,000 products stay well under the transport's answer cap, so the product bound is what refuses.
  for (const int count : {1000, 20000}) {
    const Lines response = Answer("AUT", Produtos(count));
    EXPECT_EQ(ValueOf(response, "009-000"), "-999901") << count;
    EXPECT_EQ(ValueOf(response, "030-000"), pl::kTooManyProducts) << count;
    // Nothing of the refused answer: the request's own NSU and authorisation, no lines of its own.
    EXPECT_EQ(ValueOf(response, "012-000"), "777") << count;
    EXPECT_EQ(ValueOf(response, "013-000"), "AUT-0") << count;
    EXPECT_EQ(ValueOf(response, "901-000"), "(none)") << count;
    EXPECT_EQ(ValueOf(response, "x|"), "(none)") << count;
    EXPECT_TRUE(Products(response).empty()) << count;
    EXPECT_TRUE(StatusText().ends_with(std::string(pl::kTooManyProducts) + "\n")) << StatusText();
  }
  // Comes after the largest refused answer, so it also shows that nothing of the 20,000 products
  // lingers.
  ExpectServedNormally("too many products");
}

// ---- malformed, huge and deep answers --------------------------------------------------------------

TEST_F(AnswerTest, MalformedHugeAndDeepAnswersEndWithACodeAndAResponse) {
  // Five megabytes, used below as a message, as a raw leaf and as an answer without any markup.
  const std::string megabytes(5 * 1024 * 1024, 'a');
  std::string deep = "<r>";
  // At this depth a reader, walk or tree destruction that called itself once per level could
  // exhaust the stack.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  deep += "<x>1</x>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  // The status follows the deep part, so it is only found if the walk comes all the way back up to
  // the root's children.
  deep += "<status>00</status></r>";
  // A leaf at every level: its raw lines would repeat the ancestors' names some 10^10 times.
  std::string deep_leaves = "<r>";
  for (int i = 0; i < 100000; ++i) deep_leaves += "<a><x>1</x>";
  for (int i = 0; i < 100000; ++i) deep_leaves += "</a>";
  deep_leaves += "</r>";
  std::string many_eans = "<r><status>00</status><produto>";
  // The EANs belong to one product, so the limit on the number of products plays no part. Their
  // 100,000 lines share the key 902-001 and sit exactly on the limit for product lines, which
  // still counts as allowed.
  for (int i = 0; i < 100000; ++i) many_eans += "<ean>" + std::to_string(i) + "</ean>";
  many_eans += "</produto></r>";

  // The two answers that hold no ">" at all end with -999115 and their own text as the message,
  // while the other failures here end with -999901. Positions count from 1: in the first case 43
  // characters precede the cut tag, so 44 is reported.
  const struct {
    const char* what;
    const char* function;
    std::string answer;
    const char* code;
    const char* message_start;  // of 030-000
  } cases[] = {
      {"truncated inside a tag", "AUT", "<r><status>00</status><produto><ean>1</ean><prc_br", "-999901",
       "[PRCTRADUZMSG]: XML inv\xE1lido: tag sem '>' na posi\xE7\xE3o 44 (resposta incompleta)"},
      {"truncated inside a text", "AUT", "<r><status>00</status><produto><ean>12", "-999901",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <ean> sem tag de fechamento (resposta incompleta)"},
      {"unterminated tags only", "NCN", "<<<<<<a", "-999115", "[PRCTRADUZMSG-XML]: <<<<<<a"},
      {"a lone closing bracket first", "NCN", "><r>", "-999901",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <r> sem tag de fechamento"},
      {"megabytes of text in one leaf", "NCN", "<r><status>00</status><instrucoes>" + megabytes + "</instrucoes></r>",
       "00", "aaaaaaaaaa"},
      {"megabytes of text in a raw leaf", "NCN", "<r><status>00</status><t>" + megabytes + "</t></r>", "00", "(none)"},
      {"megabytes without markup", "NCN", megabytes, "-999115", "[PRCTRADUZMSG-XML]: aaaa"},
      {"100,000 levels", "NCN", deep, "00", "(none)"},
      {"100,000 levels each with a leaf", "NCN", deep_leaves, "-999901", "[PRCTRADUZMSG]: Resposta grande demais"},
      {"100,000 EANs in one product: as many product lines as the bound allows", "AUT", many_eans, "00", "(none)"},
  };
  for (const auto& c : cases) {
    const Lines response = Answer(c.function, c.answer);
    ASSERT_FALSE(response.empty()) << c.what;
    EXPECT_EQ(ValueOf(response, "009-000"), c.code) << c.what;
    // Only the start is compared, because some messages run on for up to 255 characters. The
    // failure output is shortened for the same reason. A response without a message yields
    // "(none)", which the table uses as its expected start.
    EXPECT_TRUE(ValueOf(response, "030-000").starts_with(c.message_start)) << c.what << ": " << ValueOf(response, "030-000").substr(0, 80);
    EXPECT_LE(ValueOf(response, "030-000").size(), 255u) << c.what;
    // Called after each case rather than once at the end, so that a failure names the answer that
    // caused it.
    ExpectServedNormally(c.what);
  }
}

TEST_F(AnswerTest, DeepAnswersKeepTheirPaths) {
  std::string deep = "<r>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  deep += "<x>1</x>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  deep += "</r>";
  const Lines response = Answer("NCN", deep);
  std::string path;
  for (int i = 0; i < 100000; ++i) path += "a|";
  // The key spells out the full path without the root: 100,000 times "a|", then "x|", then the
  // attribute part. That part has 100,001 empty values, one per element, joined by 100,000 blanks.
  EXPECT_EQ(ValueOf(response, path + "x|" + std::string(100000, ' ')), "1");
}

TEST_F(AnswerTest, RepeatedLeavesAreAllWrittenInTheOrderOfTheExchangeSort) {
  // The exchange sort never swaps two lines of one key with each other, but moves them past the
  // lines of other keys: lines of one key come out in an order of their own.
  const struct {
    const char* what;
    std::string answer;
    // The exact order is what is tested. A stable sort would write M1, M2, M3 in the first case
    // where M2, M3, M1 is expected, so replacing the sort with a library one makes this test fail.
    Lines products;
  } cases[] = {
      {"three messages of one product",
       "<r><produto><ean>E</ean><mens_prod>M1</mens_prod><mens_prod>M2</mens_prod><mens_prod>M3</mens_prod>"
       "<status_prod>S</status_prod></produto></r>",
       {"902-001=E", "921-001=M2", "921-001=M3", "921-001=M1", "999-001=S"}},
      {"two EANs of one product", "<r><produto><ean>1</ean><ean>2</ean><prc_bruto>100</prc_bruto></produto></r>",
       {"902-001=2", "902-001=1", "910-001=1000"}},
      {"two codes before the first product",
       "<r><codigo>C1</codigo><codigo>C2</codigo><produto><ean>1</ean></produto></r>",
       {"920-000=C2", "920-000=C1", "902-001=1"}},
      {"one key only keeps the answer's order", "<r><produto><mens_prod>A</mens_prod><mens_prod>B</mens_prod></produto></r>",
       {"921-001=A", "921-001=B"}},
  };
  for (const auto& c : cases) {
    const Lines response = Answer("AUT", c.answer);
    // None of these answers has a status, which gives code 0 and not a failure.
    EXPECT_EQ(ValueOf(response, "009-000"), "0") << c.what;
    EXPECT_EQ(Products(response), c.products) << c.what;
  }
}

TEST_F(AnswerTest, ProductLinesAreBoundedPerAnswer) {
  // 999 products carrying every product leaf are an answer like any other.
  std::string full = "<r><status>00</status><produtos>";
  // Ten leaves for each of 999 products make the 9990 lines expected below, so the largest regular
  // answer stays well inside the limit.
  for (int i = 1; i <= 999; ++i) {
    const std::string n = std::to_string(i);
    full += "<produto><ean>" + n + "</ean><prc_bruto>1</prc_bruto><prc_liquido>2</prc_liquido><prc_receber>3"
            "</prc_receber><desconto>4</desconto><qtdade>5</qtdade><status_prod>00</status_prod><mens_prod>m"
            "</mens_prod><codigo>c</codigo><descricao>d</descricao></produto>";
  }
  full += "</produtos></r>";
  Lines response = Answer("AUT", full);
  EXPECT_EQ(ValueOf(response, "009-000"), "00");
  EXPECT_EQ(Products(response).size(), 9990u);
  // Past the bound on the answer's product lines the answer is refused whole, never cut.
  std::string over = "<r><status>00</status><nsu_host>55</nsu_host><produto>";
  // "<=" is intended: it writes one line more than the limit. The values are kept to one digit so
  // the answer stays small, and a single product keeps the limit on products out of the picture.
  for (std::size_t i = 0; i <= pl::kMaxProductLines; ++i) over += "<ean>" + std::to_string(i % 10) + "</ean>";
  over += "</produto></r>";
  response = Answer("AUT", over);
  EXPECT_EQ(ValueOf(response, "009-000"), "-999901");
  EXPECT_EQ(ValueOf(response, "030-000"),
            "[PRCTRADUZMSG]: Resposta grande demais para o arquivo de resposta (mais de 100000 linhas de produto)");
  // The answer carries the NSU 55, so 777 shows that nothing was taken over before the refusal.
  EXPECT_EQ(ValueOf(response, "012-000"), "777");
  EXPECT_EQ(ValueOf(response, "901-000"), "(none)");
  EXPECT_TRUE(Products(response).empty());
  ExpectServedNormally("too many product lines");
}

TEST_F(AnswerTest, OtherLinesAreBoundedLikeTheProducts) {
  // Receipt lines and extra lines legitimately repeat their keys (a receipt, a list of projects):
  // all are written up to the bound; one more and the answer is refused whole.
  const auto leaves = [](const char* name, int count) {
    std::string text = "<r><status>00</status><nsu_host>55</nsu_host>";
    // The leaves share one name, and so one key, but have different values. The first "<" is made
    // a std::string because two C strings cannot be added.
    for (int i = 0; i < count; ++i) text += std::string("<") + name + ">" + std::to_string(i) + "</" + name + ">";
    return text + "</r>";
  };
  const struct {
    const char* function;
    const char* leaf;
    const char* key;  // of the lines each leaf gives
  } kinds[] = {{"NCN", "x", "x|"}, {"CNC", "linha", "029-000"}};
  // One kind for each route apart from the products: a raw line for a leaf NCN does not know, and
  // a receipt line for linha in CNC.
  for (const auto& k : kinds) {
    // The limit itself and one above it, which pins down on which side the limit lies.
    for (const int count : {static_cast<int>(pl::kMaxAnswerLines), static_cast<int>(pl::kMaxAnswerLines) + 1}) {
      const std::string what = std::string(k.function) + " " + std::to_string(count);
      const Lines response = Answer(k.function, leaves(k.leaf, count));
      // The "=" is part of the prefix, so a longer key that merely begins the same way is not
      // counted.
      const auto lines = std::count_if(response.begin(), response.end(),
                                       [&](const std::string& l) { return l.starts_with(std::string(k.key) + "="); });
      if (count == static_cast<int>(pl::kMaxAnswerLines)) {
        EXPECT_EQ(ValueOf(response, "009-000"), "00") << what;
        EXPECT_EQ(lines, count) << what;
        EXPECT_EQ(ValueOf(response, "012-000"), "55") << what;
      } else {
        EXPECT_EQ(ValueOf(response, "009-000"), "-999901") << what;
        EXPECT_EQ(ValueOf(response, "030-000"),
                  "[PRCTRADUZMSG]: Resposta grande demais para o arquivo de resposta (mais de 9999 linhas)")
            << what;
        EXPECT_EQ(lines, 0) << what;
        EXPECT_EQ(ValueOf(response, "012-000"), "777") << what;  // the request's own
      }
    }
  }
  ExpectServedNormally("too many lines");
}

TEST_F(AnswerTest, AResultThatDoesNotParseToItsEndIsAFailure) {
  // Two products, cut in the middle of the second: the first is whole, the second lacks its price.
  const std::string whole =
      "<r><status>00</status><instrucoes>Transacao aprovada</instrucoes><nsu_host>55</nsu_host>"
      "<autorizacao>A9</autorizacao><produtos><produto><ean>1</ean><prc_bruto>100</prc_bruto></produto>"
      "<produto><ean>2</ean><prc_bruto>200</prc_bruto></produto></produtos></r>";
  // Ends right after the second EAN, leaving produto, produtos and r open. The message names the
  // innermost of them, which is why it says <produto> here and <prc_bruto> once a price has been
  // started.
  const std::string cut = whole.substr(0, whole.find("<prc_bruto>200"));
  // The positions follow from the lengths: `whole` has 256 characters, so anything wrong directly
  // behind it is reported at 257. `cut` has 205, and the 14 of "<prc_bruto>200" put the broken end
  // tag at 220.
  const struct {
    const char* what;
    std::string answer;
    const char* message;  // 030-000; nullptr: served as an approval
  } cases[] = {
      {"whole", whole, nullptr},
      {"whole, declaration and a line break after it", "<?xml version=\"1.0\"?>" + whole + "\r\n", nullptr},
      {"cut after a whole element", cut,
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <produto> sem tag de fechamento (resposta incompleta)"},
      {"cut inside a text", cut + "<prc_bruto>20",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <prc_bruto> sem tag de fechamento (resposta incompleta)"},
      {"cut inside an end tag", cut + "<prc_bruto>200</prc_b",
       "[PRCTRADUZMSG]: XML inv\xE1lido: tag sem '>' na posi\xE7\xE3o 220 (resposta incompleta)"},
      {"text after the cut", cut + "CORTADO",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <produto> sem tag de fechamento (resposta incompleta)"},
      {"the top element never closed", "<r><status>00</status><autorizacao>A9</autorizacao>",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <r> sem tag de fechamento (resposta incompleta)"},
      {"a tag cut after the top element", whole + "<r",
       "[PRCTRADUZMSG]: XML inv\xE1lido: tag sem '>' na posi\xE7\xE3o 257 (resposta incompleta)"},
      {"an end tag too many", whole + "</r>",
       "[PRCTRADUZMSG]: XML inv\xE1lido: tag de fechamento sem elemento aberto na posi\xE7\xE3o 257"},
  };
  for (const auto& c : cases) {
    const Lines response = Answer("AUT", c.answer);
    if (!c.message) {
      EXPECT_EQ(ValueOf(response, "009-000"), "00") << c.what;
      EXPECT_EQ(ValueOf(response, "030-000"), "Transacao aprovada") << c.what;
      EXPECT_EQ(Products(response), (Lines{"902-001=1", "910-001=1000", "902-002=2", "910-002=2000"})) << c.what;
      continue;
    }
    EXPECT_EQ(ValueOf(response, "009-000"), "-999901") << c.what;
    EXPECT_EQ(ValueOf(response, "030-000"), c.message) << c.what;
    // Nothing of the answer: the request's own NSU and authorisation, no count, no product line.
    EXPECT_EQ(ValueOf(response, "012-000"), "777") << c.what;
    EXPECT_EQ(ValueOf(response, "013-000"), "AUT-0") << c.what;
    EXPECT_EQ(ValueOf(response, "901-000"), "(none)") << c.what;
    EXPECT_TRUE(Products(response).empty()) << c.what;
    EXPECT_TRUE(StatusText().ends_with("\nErro Desconhecido\n")) << c.what << "\n" << StatusText();
    // The trace must show the answer as received even though the response contains nothing of it.
    // Its first 40 characters are enough to recognise it.
    EXPECT_TRUE(Contains(TraceLog(), "RESPOSTA-WS: \r\n" + c.answer.substr(0, 40))) << c.what;
  }
  ExpectServedNormally("a cut answer");
}

// Well-formed XML that is more than elements and text: an approval stays an approval, exactly as
// the same answer without the comments, instructions and declarations.
TEST_F(AnswerTest, CommentsDeclarationsAndCDataLeaveTheAnswerAsItIs) {
  const std::string head = "<status>00</status><instrucoes>Transacao aprovada</instrucoes><nsu_host>55</nsu_host>"
                           "<autorizacao>A9</autorizacao>";
  const std::string products = "<produto><ean>1</ean><prc_bruto>100</prc_bruto></produto>"
                               "<produto><ean>2</ean><prc_bruto>200</prc_bruto></produto>";
  const std::string plain = "<r>" + head + "<produtos>" + products + "</produtos></r>";
  // The whole response to the plain answer is the yardstick: the cases below must match it line
  // for line, not only in their status.
  const Lines expected = Answer("AUT", plain);
  // Checked first, because if the plain answer itself failed, the variants could fail in the same
  // way and the comparison would still hold.
  ASSERT_EQ(ValueOf(expected, "009-000"), "00");
  ASSERT_EQ(Products(expected), (Lines{"902-001=1", "910-001=1000", "902-002=2", "910-002=2000"}));
  // Each variant has a trap for a reader that stops at the first ">". The instruction holds a ">"
  // of its own, the document type has "]>" inside a comment, and "<x/>" inside a comment must not
  // be expanded or become an element. A status split as 0, comment, 0 has to be joined to 00.
  const struct {
    const char* what;
    std::string answer;
  } cases[] = {
      {"a comment before the root", "<!-- gerado pelo concentrador -->" + plain},
      {"a comment as the last thing inside the root",
       "<r>" + head + "<produtos>" + products + "</produtos><!-- gerado pelo concentrador --></r>"},
      {"a comment after the root", plain + "<!-- gerado pelo concentrador -->\r\n"},
      {"comments between and inside leaves",
       "<r><!-- a --><status>0<!-- b -->0</status><instrucoes>Transacao <!-- <x/> -->aprovada</instrucoes>"
       "<nsu_host>55</nsu_host><autorizacao>A9</autorizacao><produtos>" + products + "<!-- c --></produtos></r>"},
      {"a declaration, an instruction and a document type",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><?pi x > y?><!DOCTYPE r [<!ELEMENT r ANY><!-- ]> -->]>" + plain},
      {"CDATA sections as text",
       "<r><status><![CDATA[00]]></status><instrucoes>Transacao<![CDATA[ ]]>aprovada</instrucoes>"
       "<nsu_host>55</nsu_host><autorizacao><![CDATA[A9]]></autorizacao><produtos>" + products + "</produtos></r>"},
      {"a comment cut short after the root", plain + "<!-- gerado pelo"},
  };
  // The last variant is accepted although its comment never ends, because the root is already
  // closed and no element can lack content. A start tag cut at the same place is refused in the
  // test before this one.
  for (const auto& c : cases) EXPECT_EQ(Answer("AUT", c.answer), expected) << c.what;
}

// The text really ends inside an element, or it does not: only the first is refused.
TEST_F(AnswerTest, OnlyATextThatEndsInsideAnElementIsCutShort) {
  // What was left open decides the message. With an element open, the unclosed element is named,
  // even if the text stops inside a comment or CDATA section. Before the root there is none to
  // name, so the unfinished markup is given with its position: the XML declaration has 21
  // characters, hence 22. The document type stays open past later ">" signs because its "[" is not
  // closed.
  const struct {
    const char* what;
    std::string answer;
    const char* message;  // 030-000; nullptr: served, status 00
  } cases[] = {
      {"an element closed by its parent's end tag", "<r><status>00</status><a>1</r>", nullptr},
      {"an end tag of another name closes the open element", "<r><status>00</status><a></b></r>", nullptr},
      {"cut inside a comment inside the root", "<r><status>00</status><!-- gerado </r>",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <r> sem tag de fechamento (resposta incompleta)"},
      {"cut inside a CDATA section", "<r><status>00</status><instrucoes><![CDATA[Transacao",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <instrucoes> sem tag de fechamento (resposta incompleta)"},
      {"one end tag for two elements of one name", "<r><status>00</status><a><a>1</a>",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <a> sem tag de fechamento (resposta incompleta)"},
      {"an end tag inside a comment closes nothing", "<r><status>00</status><!-- </r> -->",
       "[PRCTRADUZMSG]: XML inv\xE1lido: elemento <r> sem tag de fechamento (resposta incompleta)"},
      {"cut inside the document type, before the root", "<!DOCTYPE r [<!ELEMENT r ANY><r><status>00</status></r>",
       "[PRCTRADUZMSG]: XML inv\xE1lido: declara\xE7\xE3o sem '>' na posi\xE7\xE3o 1 (resposta incompleta)"},
      {"cut inside a comment, before the root", "<?xml version=\"1.0\"?><!-- gerado",
       "[PRCTRADUZMSG]: XML inv\xE1lido: coment\xE1rio sem '-->' na posi\xE7\xE3o 22 (resposta incompleta)"},
  };
  for (const auto& c : cases) {
    const Lines response = Answer("NCN", c.answer);
    // The two served cases are about leniency towards end tags that do not match, so the status
    // alone is enough to show that the answer was accepted.
    if (!c.message) {
      EXPECT_EQ(ValueOf(response, "009-000"), "00") << c.what;
      continue;
    }
    EXPECT_EQ(ValueOf(response, "009-000"), "-999901") << c.what;
    EXPECT_EQ(ValueOf(response, "030-000"), c.message) << c.what;
    EXPECT_EQ(ValueOf(response, "012-000"), "777") << c.what;
  }
  ExpectServedNormally("a text cut short");
}

}  // namespace
}  // namespace travix::testing
