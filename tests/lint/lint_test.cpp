// SPDX-License-Identifier: Apache-2.0
// The request checks: one faulty request per rule with the severity it must get, clean requests of
// both networks that must stay clean, the shipped examples without an error, and the check digits.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lint/request_lint.h"

namespace travix::lint {
namespace {

// Clean requests: every field the function sends, in its form.
const std::string kAut00 =
    "000-000=00\r\n000-001=AUT\r\n012-000=PDV-1\r\n090-000=12345678000195\r\n090-004=12345678909\r\n"
    "902-001=7891234567895\r\n904-001=2000\r\n905-001=2000\r\n910-001=19900\r\n"
    "914-000=UFCRM:SP;CRM:123456;DTREC:20261201\r\n";
// Thirteen lines, so a line appended to this request is number 14; the cases below rely on that
// count, as they rely on the ten lines of kAut00 to expect an appended line at 11. Adding or
// removing a field here means renumbering them.
const std::string kAut05 =
    "000-000=05\r\n000-001=AUT\r\n001-004=CX01\r\n012-000=0\r\n022-000=20261215\r\n023-000=101500\r\n"
    "040-000=P001\r\n090-000=12345678000195\r\n090-006=AUT123\r\n090-053=6004000000000001\r\n"
    "902-001=7896004700014\r\n905-001=2000\r\n910-001=12500\r\n";
// In this request 090-053 carries a CPF, where kAut05 carries a card number in the same field. The
// CPF cases for 090-053 are therefore built from this text and the card-form case from the other.
const std::string kCnf05 =
    "000-000=05\r\n000-001=CNF\r\n001-004=CX01\r\n002-000=456\r\n012-000=1\r\n022-000=20261215\r\n"
    "023-000=101500\r\n040-000=P001\r\n090-000=12345678000195\r\n090-006=AUT123\r\n090-053=12345678909\r\n"
    "090-500=SP\r\n090-501=123456\r\n090-503=CRM\r\n";

// Changes only the first occurrence, and works on its own copy so the shared clean requests stay
// intact. If the searched text is gone, the expectation records a failure and the text comes back
// unchanged, so a case that no longer fits its base request is reported by name. An ASSERT can't
// be used here, since it needs a function returning void.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string Describe(const std::vector<Finding>& findings) {
  std::ostringstream out;
  for (const Finding& f : findings) {
    out << "  " << f.line << ": " << SeverityName(f.severity) << " [" << f.rule << "] " << f.key << ": " << f.message
        << "\n";
  }
  return out.str();
}

TEST(Lint, CleanRequestsHaveNothingAboveANote) {
  for (const std::string& request : {kAut00, kAut05, kCnf05}) {
    const auto findings = LintRequest("intpos.001", request, {});
    // Status 0 still allows notes; a warning gives 1 and an error 2. That is why the test name
    // speaks of nothing above a note.
    EXPECT_EQ(ExitStatusOf(findings), 0) << request << Describe(findings);
  }
}

// Filled by position, so the order of the members matters. The last two have defaults, which lets
// most rows stop after the request; only the file-name row supplies all six.
struct Case {
  const char* rule;
  Severity severity;
  std::size_t line;  // where the finding stands (0: the file as a whole)
  std::string request;
  // By default the request isn't in the request folder and no layout version is configured by the
  // case.
  Context context = {};
  std::string name = "intpos.001";
};

std::vector<Case> Cases() {
  // Needed by the file-name row: a name is judged only for a request in the request folder.
  Context in_folder;
  in_folder.in_request_folder = true;
  Context version001;
  version001.configured_version = TVersao::ver001;
  std::string many_medicines = "000-000=00\r\n000-001=AUT\r\n";
  for (int i = 0; i < 1000; ++i) many_medicines += "902-" + std::to_string(i % 1000) + "=7891234567895\r\n";
  return {
      // Request intake.
      {"missing-network", Severity::kError, 0, "000-001=AUT\r\n"},
      {"missing-function", Severity::kError, 0, "000-000=05\r\n"},
      {"missing-function", Severity::kError, 2, "000-000=05\r\n000-001=?\r\n"},
      {"unknown-network", Severity::kError, 1, "000-000=98\r\n000-001=AUT\r\n"},
      {"blank-in-key", Severity::kWarning, 1, Replace(kAut05, "000-000=05", "000-000 =05")},
      // The function and the layout version.
      {"unknown-function", Severity::kError, 2, Replace(kAut00, "000-001=AUT", "000-001=AUX")},
      {"unknown-function", Severity::kError, 2, Replace(kAut00, "000-001=AUT", "000-001=AUT ")},
      {"unknown-function", Severity::kError, 2, Replace(kAut05, "000-001=AUT", "000-001=XYZ")},
      {"no-operation", Severity::kError, 2, "000-000=00\r\n000-001=ELE\r\n090-004=12345678909\r\n"},
      {"no-operation", Severity::kError, 2, "000-000=00\r\n000-001=PAT\r\n001-010=001\r\n"},
      {"unknown-version", Severity::kError, 3, "000-000=00\r\n000-001=AUT\r\n001-010=2\r\n"},
      // Keys.
      {"unknown-key", Severity::kWarning, 11, kAut00 + "777-000=x\r\n"},
      {"unknown-key", Severity::kWarning, 14, kAut05 + "090-999=x\r\n"},
      {"blank-in-key", Severity::kWarning, 11, kAut00 + "012-000 =5\r\n"},
      {"blank-in-key", Severity::kNote, 14, kAut05 + " 040-001=x\r\n"},
      {"ignored-key", Severity::kWarning, 11, kAut00 + "030-000=x\r\n"},
      {"ignored-key", Severity::kWarning, 11, kAut00 + "090-501=123\r\n"},
      {"ignored-key", Severity::kWarning, 14, kAut05 + "914-000=UFCRM:SP;CRM:1\r\n"},
      {"ignored-key", Severity::kWarning, 14, kAut05 + "904-001=2000\r\n"},
      {"repeated-key", Severity::kWarning, 11, kAut00 + "012-000=PDV-2\r\n"},
      {"repeated-key", Severity::kWarning, 11, kAut00 + "000-000=00\r\n"},
      {"repeated-key", Severity::kWarning, 14, kAut05 + "905-001=3000\r\n"},
      {"repeated-key", Severity::kWarning, 14, kAut05 + "090-053=6004000000000001\r\n"},
      {"repeated-914", Severity::kNote, 11, kAut00 + "914-001=CRM:999\r\n"},
      {"equals-in-value", Severity::kWarning, 3, Replace(kAut00, "012-000=PDV-1", "012-000=PDV=1")},
      {"blank-in-value", Severity::kNote, 3, Replace(kAut00, "012-000=PDV-1", "012-000=PDV-1 ")},
      {"not-read-by-function", Severity::kNote, 11, kAut00 + "500-000=20260101\r\n"},
      {"not-read-by-function", Severity::kNote, 14, kAut05 + "002-000=456\r\n"},
      {"replaced-by-settings", Severity::kNote, 11, kAut00 + "090-003=secret\r\n"},
      // Medicines and products.
      {"medicine-skipped", Severity::kWarning, 7, Replace(kAut00, "012-000=PDV-1", "012-000=PDV-1\r\n001-010=001")},
      {"orphan-item-line", Severity::kWarning, 3, Replace(kAut00, "012-000=PDV-1", "905-001=1000")},
      {"orphan-item-line", Severity::kWarning, 3, Replace(kAut05, "001-004=CX01", "910-001=1000")},
      {"discarded-before-network", Severity::kWarning, 1, "902-001=7891234567895\r\n" + kAut00},
      {"too-many-items", Severity::kError, 1002, many_medicines},
      {"not-read-by-function", Severity::kNote, 5,
       "000-000=00\r\n000-001=CNF\r\n013-000=000000000001\r\n002-000=1\r\n902-001=7891234567895\r\n"},
      {"no-items", Severity::kNote, 0, "000-000=00\r\n000-001=CNC\r\n090-000=12345678000195\r\n013-000=1\r\n"},
      {"empty-ean", Severity::kWarning, 6, Replace(kAut00, "902-001=7891234567895", "902-001=")},
      {"ean-form", Severity::kWarning, 6, Replace(kAut00, "902-001=7891234567895", "902-001=12345")},
      {"ean-check-digit", Severity::kWarning, 6, Replace(kAut00, "902-001=7891234567895", "902-001=7891234567890")},
      {"ean-check-digit", Severity::kWarning, 11, Replace(kAut05, "902-001=7896004700014", "902-001=7896004700015")},
      // Values in thousandths.
      {"not-thousandths", Severity::kWarning, 8, Replace(kAut00, "905-001=2000", "905-001=1,5")},
      {"not-thousandths", Severity::kWarning, 13, Replace(kAut05, "910-001=12500", "910-001=R$12,50")},
      {"less-than-one-unit", Severity::kWarning, 8, Replace(kAut00, "905-001=2000", "905-001=2")},
      {"price-rounded", Severity::kNote, 13, Replace(kAut05, "910-001=12500", "910-001=12345")},
      // Numbers with check digits.
      {"cpf-check-digit", Severity::kWarning, 5, Replace(kAut00, "090-004=12345678909", "090-004=12345678900")},
      {"cpf-form", Severity::kWarning, 5, Replace(kAut00, "090-004=12345678909", "090-004=1234567890")},
      {"cpf-check-digit", Severity::kWarning, 11, Replace(kCnf05, "090-053=12345678909", "090-053=12345678901")},
      {"cpf-as-card", Severity::kWarning, 11, Replace(kCnf05, "090-053=12345678909", "090-053=123.456.789-09")},
      {"card-form", Severity::kNote, 10, Replace(kAut05, "090-053=6004000000000001", "090-053=6004-0000-0000-0001")},
      {"not-integer", Severity::kWarning, 11, Replace(kCnf05, "090-053=12345678909", "090-053=CPF1234")},
      {"cnpj-check-digit", Severity::kWarning, 4, Replace(kAut00, "12345678000195", "12345678000199")},
      {"cnpj-form", Severity::kWarning, 8, Replace(kAut05, "12345678000195", "12.345.678/0001-95")},
      // Other forms.
      {"not-integer", Severity::kWarning, 5, Replace(kCnf05, "012-000=1", "012-000=NSU1")},
      {"not-integer", Severity::kWarning, 4, Replace(kCnf05, "002-000=456", "002-000=CF-456")},
      {"bad-date", Severity::kWarning, 3, "000-000=00\r\n000-001=PAT\r\n500-000=20261301\r\n500-001=20261231\r\n"},
      {"bad-date", Severity::kWarning, 5, Replace(kAut05, "022-000=20261215", "022-000=15122026")},
      {"bad-date", Severity::kWarning, 10, Replace(kAut00, "DTREC:20261201", "DTREC:01/12/2026")},
      {"time-form", Severity::kNote, 6, Replace(kAut05, "023-000=101500", "023-000=10:15")},
      {"unknown-complement", Severity::kWarning, 10, Replace(kAut00, "UFCRM:SP;", "UF:SP;")},
      // What the function sends that the request lacks: at most a note.
      {"not-in-request", Severity::kNote, 0, Replace(kAut00, "914-000=UFCRM:SP;CRM:123456;DTREC:20261201\r\n", "")},
      {"not-in-request", Severity::kNote, 0, Replace(kAut05, "040-000=P001\r\n", "")},
      {"partial-prescriber", Severity::kWarning, 0, Replace(kCnf05, "090-501=123456\r\n", "")},
      // The file as bytes.
      {"utf-8", Severity::kWarning, 7, Replace(kAut00, "904-001=2000", "906-001=CX C\xC3\xA1psulas")},
      {"code-page", Severity::kWarning, 7, Replace(kAut00, "904-001=2000", "906-001=CX\x81")},
      {"control-character", Severity::kWarning, 3, Replace(kAut00, "012-000=PDV-1", "012-000=PDV\x01")},
      {"nul-byte", Severity::kWarning, 3, Replace(kAut00, "012-000=PDV-1", std::string("012-000=PDV\0-1", 15))},
      {"byte-order-mark", Severity::kWarning, 1, "\xEF\xBB\xBF" + kAut00},
      {"line-ends", Severity::kNote, 0, "000-000=00\n000-001=AUT\n"},
      {"line-too-long", Severity::kError, 3, Replace(kAut00, "012-000=PDV-1", "012-000=" + std::string(5000, 'x'))},
      {"too-large", Severity::kError, 0, kAut00 + std::string(1100000, ';')},
      {"file-name", Severity::kWarning, 0, kAut00, in_folder, "pedido.txt"},
  };
}

TEST(Lint, EachFaultyRequestGetsItsFindingWithItsSeverity) {
  for (const Case& c : Cases()) {
    // Each faulty request may raise further findings; the test asks only that the expected one is
    // among them.
    const auto findings = LintRequest(c.name, c.request, c.context);
    bool found = false;
    // Severity is left out of this match on purpose of the message: a finding with the wrong
    // severity then fails below as such, not as a missing one.
    for (const Finding& f : findings) found = found || (f.rule == c.rule && f.line == c.line);
    EXPECT_TRUE(found) << c.rule << " at line " << c.line << " not found; got:\n" << Describe(findings);
    // Goes over all matches, so if a rule reports twice on the same line, both must have the
    // expected severity. The names are compared to make a failure readable.
    for (const Finding& f : findings) {
      if (f.rule == c.rule && f.line == c.line) {
        EXPECT_EQ(SeverityName(f.severity), SeverityName(c.severity)) << c.rule << "\n" << Describe(findings);
      }
    }
    // A lower bound, because another finding in the same request may be worse than the one under
    // test. A warning case must reach at least 1, but 2 is accepted.
    const int expected_exit = c.severity == Severity::kError ? 2 : c.severity == Severity::kWarning ? 1 : 0;
    EXPECT_GE(ExitStatusOf(findings), expected_exit) << c.rule;
  }
}

TEST(Lint, TheLayoutVersionDecidesWhatIsReadAndSent) {
  // Version 001 reads medicines whatever 001-010 says, and has no PAT.
  Context v001;
  v001.configured_version = TVersao::ver001;
  // The same text is the medicine-skipped row in Cases, a warning when no version is configured.
  // With 001 configured it has to come out without one.
  const std::string switched = Replace(kAut00, "012-000=PDV-1", "012-000=PDV-1\r\n001-010=001");
  // The second LintRequest call belongs to the failure message and runs only when the check fails.
  EXPECT_EQ(ExitStatusOf(LintRequest("intpos.001", switched, v001)), 0) << Describe(LintRequest("intpos.001", switched, v001));
  // Names no layout version itself, so the context alone decides between the next two results.
  const std::string search = "000-000=00\r\n000-001=PAT\r\n090-000=12345678000195\r\n500-000=20260101\r\n500-001=20261231\r\n";
  EXPECT_EQ(ExitStatusOf(LintRequest("intpos.001", search, {})), 0);
  // Status 2 means an error, not just a warning: under 001 there is no operation to send.
  EXPECT_EQ(ExitStatusOf(LintRequest("intpos.001", search, v001)), 2);
  // A request naming 002 under a configured 001 is sent as 002, which has PAT.
  EXPECT_EQ(ExitStatusOf(LintRequest("intpos.001", search + "001-010=002\r\n", v001)), 0);
}

TEST(Lint, ANameLikeTheRequestMaskIsTakenInTheRequestFolder) {
  Context c;
  c.in_request_folder = true;
  c.request_name = "intpos.*";
  // The upper-case name fits the lower-case mask, so the comparison must ignore letter case.
  EXPECT_EQ(ExitStatusOf(LintRequest("INTPOS.002", kAut00, c)), 0);
  // The content is clean, so the status of 1 comes from the name alone: a misnamed request is a
  // warning, not an error.
  EXPECT_EQ(ExitStatusOf(LintRequest("pedido.001", kAut00, c)), 1);
  c.in_request_folder = false;  // a draft elsewhere is not judged by its name
  EXPECT_EQ(ExitStatusOf(LintRequest("pedido.001", kAut00, c)), 0);
}

TEST(Lint, TheShippedExamplesHaveNoError) {
  // Counted because a loop over an empty or wrong folder would pass without checking anything; the
  // minimum at the end catches that.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TRAVIX_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    // Binary mode keeps the bytes as they are in the file. In text mode Windows would turn CR LF
    // into LF, and the checks on line ends would judge something the file doesn't contain.
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto findings = LintRequest(entry.path().filename().string(), content, {});
    // Stricter than the test's name: status 0 rules out warnings as well as errors. The default
    // context keeps the .txt names from being judged.
    EXPECT_EQ(ExitStatusOf(findings), 0) << entry.path() << "\n" << Describe(findings);
    ++files;
  }
  EXPECT_GE(files, 16u);
}

// For GTIN the digits before the last are weighted 3 and 1 alternately from the right: 9638507
// gives 86, and 4 more make 90, so 96385074 is valid and 96385075 isn't. For the CPF 123456789 the
// weighted sums are 210 and 255, with remainders 1 and 2 modulo 11, giving the digits 0 and 9.
// Numbers of one repeated digit, such as 11111111111, satisfy the CPF arithmetic and must be
// refused separately; the same goes for the all-zero CNPJ.
TEST(Lint, CheckDigits) {
  struct {
    // One table serves the three checks because they share this signature.
    bool (*check)(std::string_view);
    const char* number;
    bool valid;
  } const cases[] = {
      {CpfCheckDigitsValid, "12345678909", true},     {CpfCheckDigitsValid, "98765432100", true},
      {CpfCheckDigitsValid, "12345678900", false},    {CpfCheckDigitsValid, "11111111111", false},
      {CpfCheckDigitsValid, "1234567890", false},     {CnpjCheckDigitsValid, "12345678000195", true},
      {CnpjCheckDigitsValid, "11222333000181", true}, {CnpjCheckDigitsValid, "12345678000199", false},
      {CnpjCheckDigitsValid, "00000000000000", false}, {GtinCheckDigitValid, "7891234567895", true},
      {GtinCheckDigitValid, "7896004700014", true},   {GtinCheckDigitValid, "7897595631234", false},
      {GtinCheckDigitValid, "96385074", true},        {GtinCheckDigitValid, "96385075", false},
      {GtinCheckDigitValid, "036000291452", true},    {GtinCheckDigitValid, "17891234567892", true},
      {GtinCheckDigitValid, "789123456789", false},
  };
  // The valid GTINs have 8, 12, 13 and 14 digits, so no single length may be assumed. 789123456789
  // has an accepted length and fails on its digit: the sum is 132, which calls for 8, not 9.
  for (const auto& c : cases) EXPECT_EQ(c.check(c.number), c.valid) << c.number;
}

}  // namespace
}  // namespace travix::lint
