// SPDX-License-Identifier: Apache-2.0
// travix against the literal models: the same generated inputs (and the fuzz targets' seeds)
// through the program and through the models, and the outputs compared. The program must give
// exactly what the models give with travix's mends switched on; each mend is a row of the table in
// pharmalink/README.md, and any other difference fails.
//
// The inputs come from a seeded generator: TRAVIX_MODEL_SEED sets the seed (scripts/fuzz.sh passes
// a random one), TRAVIX_MODEL_ROUNDS the number of generated inputs per test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "exchange/config.h"
#include "exchange/exchange_file.h"
#include "exchange/layout.h"
#include "exchange/result.h"
#include "exchange/status.h"
#include "models.h"
#include "pharmalink/pharmalink.h"
#include "support/temp_root.h"
#include "util/tsauxiliar.h"
#include "util/tsinifiles.h"
#include "xml/zkxml.h"

namespace travix::testing {
namespace {

// Reads the seed once and prints it, so a failing run can be repeated with the same inputs. Text
// that is no number gives seed 0. The tests add 1 to 4 to it, so that each draws a sequence of its
// own.
std::uint32_t Seed() {
  static const std::uint32_t seed = [] {
    const char* text = std::getenv("TRAVIX_MODEL_SEED");
    const std::uint32_t s = text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : 20261215u;
    std::cout << "model tests: seed " << s << " (TRAVIX_MODEL_SEED)\n";
    return s;
  }();
  return seed;
}

// The environment value replaces the usual count before a caller divides it: with 1000 set,
// Rounds(3000) / 5 gives 200 rounds. Text that is no number gives 0, which leaves the corpus seeds
// alone to run.
int Rounds(int usual) {
  const char* text = std::getenv("TRAVIX_MODEL_ROUNDS");
  return text != nullptr ? std::atoi(text) : usual;
}

// A text with its control characters and bytes above 126 shown as \xNN, for failure messages.
std::string Shown(const std::string& text) {
  std::string out;
  // Unsigned, since a negative char would print byte E9 as FFFFFFE9.
  for (unsigned char c : text) {
    // The backslash is escaped as well, so that the four characters \x0D in an input can't be
    // taken for a CR byte in the message.
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  " + Shown(l) + "\n";
  return out;
}

// The seeds committed for a fuzz target.
std::vector<std::string> Corpus(const std::string& target) {
  std::vector<std::string> files;
  const std::filesystem::path folder = std::filesystem::path(TRAVIX_FUZZ_CORPUS) / target;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Binary mode keeps CR LF, lone CR and NUL bytes as they are in the seed; the comparisons
    // depend on them.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    files.push_back(s.str());
  }
  // An empty folder fails the test, which would otherwise pass without having tried a seed.
  EXPECT_FALSE(files.empty()) << folder;
  return files;
}

// ---- generated answers ---------------------------------------------------------------------------

class Generator {
 public:
  // Each choice draws from this one engine, so a seed gives the same inputs only while the order
  // of the draws stays as it is. One more draw anywhere shifts the inputs that follow it.
  explicit Generator(std::uint32_t seed) : rng_(seed) {}
  std::mt19937& rng() { return rng_; }
  // Gives 0 to n - 1. n must be above 0, and so the list given to Pick must not be empty.
  std::size_t Below(std::size_t n) { return rng_() % n; }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }

  // Texts at the borders the translation knows: 2147483648 is one more than TextToInt accepts, 300
  // letters exceed the 255 of the message line, and "?", "" and " " count as absent. Entities,
  // lone CR and LF and bytes above 127 test the decoding and the clean-up of line breaks.
  std::string Text() {
    static const std::vector<std::string> texts = {
        "00", "01", " 00 ", "1250", "-5", "+7", "2147483648", "x", "Transacao aprovada", "A9", "", " ", "?",
        "a &amp; b", "&lt;x&gt;", "&apos;&quot;", "&#39;", "&amp;lt;", "a=b", "linha 1\r\nlinha 2", "cr\ronly",
        "lf\nonly", "\xE9\xE7\xE3", "12,5", "7\t", std::string(300, 'm'), "&", "'\"", "\x01\x02"};
    std::string text = Pick(texts);
    // Two texts joined give mixed forms: "1250" and "-5" become "1250-5", which TextToInt reads as
    // 0.
    if (OneIn(8)) text += Pick(texts);
    return text;
  }

  // Mostly names that the model's Walk treats in a branch of their own, with a few, such as "x"
  // and "motivo", that reach its raw lines.
  std::string Name() {
    static const std::vector<std::string> names = {
        "status", "instrucoes", "nsu_host", "autorizacao", "codigo", "descricao", "modalidade", "empresa",
        "header", "cnpj", "ean", "prc_bruto", "prc_liquido", "prc_receber", "desconto", "qtdade", "status_prod",
        "mens_prod", "linha", "nome", "exige_crm", "idcadastro", "idProjeto", "x", "motivo", "pass_user", "902-x"};
    std::string name = Pick(names);
    // Names are compared without regard to case but written in raw lines as they came; upper case
    // tests both.
    if (OneIn(10)) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
  }

  // Empty five times in six. The others begin with a blank because the callers put them directly
  // behind the tag name. The unquoted id and the pair of attributes reach the less usual paths of
  // SetName.
  std::string Attribute() {
    if (!OneIn(6)) return {};
    static const std::vector<std::string> attributes = {" id=\"7\"", " id=7", " k=\"v\" t=\"x\"", " a=\"\"", " "};
    return Pick(attributes);
  }

  // Three cases in twelve write the short form, which has to be expanded into a start and an end
  // tag before the parser can read it as a closed element.
  std::string Leaf() {
    const std::string name = Name();
    switch (Below(12)) {
      case 0: return "<" + name + "/>";
      case 1: return "<" + name + " />";
      case 2: return "<" + name + Attribute() + " a=\"1\"/>";
      default: return "<" + name + Attribute() + ">" + Text() + "</" + name + ">";
    }
  }

  // Gives 0 to 7 children at the top and 0 to 4 further down. Containers are made at depths 0 to
  // 2, so the recursion ends at depth 3 with leaves.
  std::string Children(int depth) {
    std::string out;
    const std::size_t count = Below(depth == 0 ? 8 : 5);
    for (std::size_t i = 0; i < count; ++i) {
      if (depth < 3 && OneIn(4)) {
        // The last name keeps its blank in the start tag and loses it in the end tag, so the name
        // has to be trimmed before it is recognised as a product.
        static const std::vector<std::string> containers = {"produto", "PRODUTO", "produtos", "grupo", "produto "};
        const std::string name = Pick(containers);
        out += "<" + name + Attribute() + ">" + (OneIn(5) ? "\r\n  " : "") + Children(depth + 1) + "</" +
               Trim(name) + ">";
      } else {
        out += Leaf();
      }
      if (OneIn(6)) out += "\r\n  ";
    }
    return out;
  }

  static std::string Trim(const std::string& s) { return model::Trim(s); }

  // The last three pieces have no end of their own. They run on to the next matching end in the
  // answer or, where there is none, to the end of the text.
  std::string Markup() {
    static const std::vector<std::string> markup = {
        "<!-- gerado pelo concentrador -->", "<!---->", "<!-- <x/> </r> -->", "<?pi x > y?>", "<?xml version=\"1.0\"?>",
        "<![CDATA[ok]]>", "<![CDATA[a < b & c]]>", "<![CDATA[]]>", "<![CDATA[&lt;]]>", "<!DOCTYPE r>",
        "<!DOCTYPE r [<!ELEMENT r ANY><!-- ]> -->]>", "<!ELEMENT x>", "<!-- a", "<![CDATA[b", "<!DOCTYPE r ["};
    return Pick(markup);
  }

  std::string Answer() {
    std::string doc;
    if (OneIn(3)) doc += "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    if (OneIn(3)) doc += "\r\n";
    const std::string root = OneIn(5) ? "Resposta" : "r";
    doc += "<" + root + ">" + Children(0) + "</" + root + ">";
    if (OneIn(4)) doc += "\r\n";
    // A second root. The translation walks the first root alone, so in an undisturbed answer this
    // status 99 must not replace the code.
    if (OneIn(10)) doc += "<x><status>99</status></x>";
    // Disturbances: markup anywhere, end tags missing or extra, a cut, stray characters.
    const std::size_t disturbances = Below(4);
    for (std::size_t i = 0; i < disturbances; ++i) {
      // The + 1 allows the position after the last character, so text can also be appended.
      const std::size_t at = Below(doc.size() + 1);
      switch (Below(8)) {
        case 0: case 1: {  // markup at a tag boundary
          const std::size_t lt = doc.find('<', at);
          doc.insert(lt == std::string::npos ? doc.size() : lt, Markup());
          break;
        }
        case 2: doc.insert(at, Markup()); break;  // markup anywhere, even inside a tag
        case 3: {                                  // an end tag dropped
          const std::size_t end = doc.find("</", at);
          // If an earlier cut took the ">", find gives npos and the count wraps to a huge number,
          // so that erase removes the rest of the text.
          if (end != std::string::npos) doc.erase(end, doc.find('>', end) - end + 1);
          break;
        }
        case 4: doc.insert(doc.find('<', at) == std::string::npos ? doc.size() : doc.find('<', at), "</x>"); break;
        // The position is at most the size, so this shortens the text or leaves it alone and never
        // pads it.
        case 5: doc.resize(at); break;  // cut short
        case 6: doc.insert(at, OneIn(2) ? "<" : ">"); break;
        default: doc.insert(at, OneIn(2) ? "&amp;" : "\r\n"); break;
      }
    }
    return doc;
  }

 private:
  std::mt19937 rng_;
};

// Eleven known functions, one unknown, and one in lower case with blanks. A corpus seed picks by
// index, so a new entry belongs at the end; elsewhere it would give the existing seeds another
// function.
const std::vector<std::string> kFunctions = {"ELE", "AUT", "EPR", "CNF", "CFR", "NCN", "INC",
                                             "CNC", "CNA", "NCA", "PJT", "XYZ", " aut "};

// ---- network 05 answers ----------------------------------------------------------------------------

class AnswerModelTest : public ::testing::Test {
 protected:
  // The root member is built before this body runs, so the configuration is loaded with the
  // temporary root in place.
  AnswerModelTest() {
    LoadConfiguration();
    Config().trace_switch = "N";
  }

  // The response lines travix writes for the request of `function` once `answer` is translated.
  std::vector<std::string> Travix(const model::AnswerCase& c) {
    auto& st = pl::State();
    // The program keeps its state in globals. Without this and the two clearing calls below,
    // values of one case would show up in the next.
    st.Reset();
    st.read = true;
    for (const auto& [key, value] : c.request) {
      const auto field = FieldOfKey<TCampos>(key);
      // A key that has no field fails the test; skipping it silently would compare travix and the
      // model on different requests.
      EXPECT_TRUE(field.has_value()) << key;
      if (field) st[*field] = value;
    }
    ClearLayout(LayOutRec());
    ClearStatus();
    pl::prcTraduzMsg(pl::fncVerifiqueXML(c.answer));
    return pl::ResponseLines();
  }

  // The request values show what the answer replaces: 012-000, 013-000 and 090-005 go back
  // unchanged unless the answer brings its own. 090-003 is in no list of response keys, so its
  // value must not appear in the output. The window handle comes from the platform, so that both
  // sides write the same 001-001.
  model::AnswerCase Case(const std::string& function, const std::string& answer) {
    return {{{"000-000", "05"}, {"000-001", function}, {"012-000", "777"}, {"013-000", "AUT-0"},
             {"090-003", "segredo"}, {"090-005", "Maria"}, {"040-000", "x"}},
            answer,
            platform::Current().WindowHandle()};
  }

  // Compares travix with the model; on a difference, says which input gave it. True when equal.
  bool Compare(const model::AnswerCase& c, const std::string& where) {
    const auto expected = model::ResponseLines(c, model::Mends::All());
    const auto actual = Travix(c);
    if (actual == expected) return true;
    // Not fatal, so the caller can count failures and go on. The third result, without mends,
    // shows whether a mend has a part in the difference.
    ADD_FAILURE() << where << " (seed " << Seed() << "), function " << c.request.at("000-001") << ", answer\n  "
                  << Shown(c.answer) << "\ntravix:\n" << Joined(actual) << "model with travix's mends:\n"
                  << Joined(expected) << "model as described:\n" << Joined(model::ResponseLines(c, {}));
    return false;
  }

  // Which mends change the result of `c`: counted per mend, to show that the inputs reach them.
  void Tally(const model::AnswerCase& c) {
    const auto all = model::ResponseLines(c, model::Mends::All());
    if (model::ResponseLines(c, {}) != all) ++differ_;
    const std::pair<const char*, bool model::Mends::*> mends[] = {
        {"markup", &model::Mends::xml_markup}, {"cut short", &model::Mends::cut_short},
        {"bounds", &model::Mends::bounds}, {"pass_user", &model::Mends::mask_pass_user},
        {"line breaks", &model::Mends::lone_line_breaks}};
    for (const auto& [name, flag] : mends) {
      // Starts from all mends and takes one away, so a case counts for a mend when removing that
      // mend by itself changes the result. Where two mends would each have to go, neither is
      // counted.
      model::Mends without = model::Mends::All();
      without.*flag = false;
      if (model::ResponseLines(c, without) != all) ++reached_[name];
    }
  }

  TempRoot root;
  int differ_ = 0;
  std::map<std::string, int> reached_;
};

TEST_F(AnswerModelTest, TravixWritesWhatTheModelWritesWithTheListedMends) {
  Generator gen(Seed());
  int failures = 0, compared = 0;
  for (const std::string& seed : Corpus("pharmalink")) {
    if (seed.empty()) continue;
    // The first byte of a seed chooses the function and the rest is the answer: "A" is 65, and 65
    // % 12 is 5, which is NCN. With 12 as the divisor, the thirteenth entry, " aut ", comes from
    // the generator alone.
    const auto c = Case(kFunctions[static_cast<unsigned char>(seed[0]) % 12], seed.substr(1));
    failures += Compare(c, "fuzz seed") ? 0 : 1;
    Tally(c);
    ++compared;
  }
  const int rounds = Rounds(3000);
  // Five failures end the rounds, those of the corpus included; the corpus itself is run to its
  // end.
  for (int round = 0; round < rounds && failures < 5; ++round) {
    const auto c = Case(gen.Pick(kFunctions), gen.Answer());
    failures += Compare(c, "round " + std::to_string(round)) ? 0 : 1;
    Tally(c);
    ++compared;
  }
  std::cout << "answers compared: " << compared << ", where the described result differs: " << differ_ << "\n";
  for (const auto& [name, count] : reached_) std::cout << "  mend \"" << name << "\" decides " << count << "\n";
  // The generator reaches every mend that small answers can reach.
  for (const char* name : {"markup", "cut short", "pass_user", "line breaks"}) {
    // A mend that decided no case has no entry yet; the index adds it with 0 and the check fails.
    // "bounds" is left out because it needs a very large answer, which the table test below
    // builds.
    EXPECT_GT(reached_[name], 0) << name;
  }
}

// The cases written out in the README's table of mends, each with the described result and
// travix's.
TEST_F(AnswerModelTest, TheTableOfMendsHoldsCaseByCase) {
  const struct {
    const char* function;
    std::string answer;
    const char* mend;  // nullptr: no mend applies, both agree
  } cases[] = {
      {"AUT", "<r><status>00</status><!-- c --></r>", "markup"},
      {"NCN", "<!-- c --><r><x>1</x></r>", "markup"},
      {"AUT", "<!-- c --><r><status>00</status></r>", nullptr},  // the walk finds the status below the comment
      {"NCN", "<r><instrucoes><![CDATA[a<b]]></instrucoes></r>", "markup"},
      {"NCN", "<r><status>00</status><a>1", "cut short"},
      {"NCN", "<r><status>00</status></r><x", "cut short"},
      {"NCN", "<r><pass_user>segredo</pass_user></r>", "pass_user"},
      {"NCN", "<r><instrucoes>a\rb</instrucoes></r>", "line breaks"},
      {"AUT", "<r><produto><ean>1</ean><ean>2</ean></produto></r>", nullptr},
      {"NCN", "<r><a>1</r>", nullptr},
      {"NCN", "<r></r></r>", nullptr},
  };
  for (const auto& c : cases) {
    const auto answer = Case(c.function, c.answer);
    EXPECT_TRUE(Compare(answer, c.answer));
    // The name in the mend column is there for the reader. What is checked is whether the two
    // results differ exactly where a mend is named.
    const bool differs = model::ResponseLines(answer, {}) != model::ResponseLines(answer, model::Mends::All());
    EXPECT_EQ(differs, c.mend != nullptr) << c.answer;
  }
  // Past 999 products.
  std::string many = "<r><status>00</status>";
  for (int i = 0; i < 1000; ++i) many += "<produto><ean>1</ean></produto>";
  // The counter reaches 1000, one past the limit. The model then drops the product lines and
  // answers with code -999901 in place of the status 00.
  EXPECT_TRUE(Compare(Case("AUT", many + "</r>"), "1000 products"));
}

// ---- the XML reader on its own -------------------------------------------------------------------

std::string DescribeTravix(const TZkXmlNodeList& list) {
  // Writes the notation of model::Describe, so the trees can be compared as strings: <a
  // k="v">t<b></b></a> gives a(k=v)=t{b}. A change to one of the two functions needs the same
  // change in the other.
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    const TZkXmlNode& n = list[i];
    if (i > 0) out += ",";
    out += n.Name();
    if (!n.Attribute().Name().empty()) out += "(" + n.Attribute().Name() + "=" + n.Attribute().Value() + ")";
    if (!n.Text().empty()) out += "=" + n.DecodedText();
    if (!n.IsLeaf()) out += "{" + DescribeTravix(n.Children()) + "}";
  }
  return out;
}

TEST(XmlModelTest, TheTreeIsTheModelsWithTheMarkupMend) {
  Generator gen(Seed() + 1);
  static const std::vector<std::string> pieces = {
      "<", ">", "/", "a", "b", " ", "=", "\"", "'", "&", ";", "\r\n", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>",
      "<!DOCTYPE", "[", "]", "&lt;", "&amp;", "&quot;", "<a>", "</a>", "<b x=\"1\">", "</b>", "<c/>", "t"};
  std::vector<std::string> texts = Corpus("zkxml");
  for (int round = 0; round < Rounds(3000); ++round) {
    std::string text;
    // Up to 29 pieces in random order, so most texts are broken markup. The count is drawn once,
    // in the loop's first part.
    for (std::size_t n = gen.Below(30); n > 0; --n) text += gen.Pick(pieces);
    texts.push_back(text);
  }
  int failures = 0;
  for (const std::string& text : texts) {
    model::Document expected;
    std::string expected_error, actual_error;
    try {
      model::ParseXml(expected, text, model::Mends::All());
    } catch (const model::EndTagTooMany& e) {
      expected_error = std::to_string(e.position);
    }
    TZkXML actual;
    try {
      actual.ParseXml(text);
    } catch (const ZkXmlError& e) {
      const std::string what = e.what();
      // The program's message ends with the position, so its last word is what can be compared
      // with the model's number.
      actual_error = what.substr(what.rfind(' ') + 1);
    }
    const std::string e_tree = model::Describe(expected.nodes), a_tree = DescribeTravix(actual.Nodes());
    // The trees are compared after an error too, as far as they were built. The place of
    // unfinished markup counts only where no end tag was too many, because that error stops the
    // parse early.
    if (e_tree != a_tree || expected_error != actual_error ||
        (expected_error.empty() && expected.unfinished_at != actual.UnfinishedMarkup().position)) {
      ADD_FAILURE() << "seed " << Seed() << ": " << Shown(text) << "\ntravix " << Shown(a_tree) << " / "
                    << actual_error << "\nmodel  " << Shown(e_tree) << " / " << expected_error;
      if (++failures == 5) break;
    }
  }
}

// ---- the exchange sort ---------------------------------------------------------------------------

TEST(SortModelTest, SortLinesIsTheExchangeSort) {
  Generator gen(Seed() + 2);
  for (int round = 0; round < Rounds(3000) / 5; ++round) {
    // One round in twenty takes up to 299 lines, the others up to 29; the model compares each line
    // with each, so long lists are costly.
    std::vector<std::string> lines(gen.Below(round % 20 == 0 ? 300 : 30));
    for (auto& line : lines) {
      // Even rounds draw from three numbers, which gives many equal keys. These show whether
      // travix leaves equal lines in the same order as the model; a sort with another order for
      // ties fails here.
      line = std::to_string(gen.Below(round % 2 == 0 ? 3 : 100000)) + "=" + std::to_string(gen.Below(10));
      // Lines of 0 to 2 characters can end before the key starts, which gives an empty key.
      if (gen.OneIn(12)) line = line.substr(0, gen.Below(3));
    }
    const bool descending = gen.OneIn(2);
    const int start = 1 + static_cast<int>(gen.Below(3)), length = 1 + static_cast<int>(gen.Below(6));
    auto expected = lines;
    model::SortLines(expected, descending, start, length);
    TSAuxiliar().SortLines(lines, descending, start, length);
    ASSERT_EQ(lines, expected) << "seed " << Seed() << ", round " << round;
  }
}

// ---- the exchange file -----------------------------------------------------------------------------

TEST(ExchangeModelTest, RequestFilesReadAsTheModelReadsThem) {
  Generator gen(Seed() + 3);
  // The NUL piece is built with a length, since the literal "\0" would become an empty string.
  static const std::vector<std::string> pieces = {"000-000", "=", "05", " ", ";", "\r\n", "\n", "\r", std::string(1, '\0'),
                                                  "a", "=b", "\t", "090-003", "?", "\xE9"};
  std::vector<std::string> contents = Corpus("exchange_file");
  for (int round = 0; round < Rounds(3000); ++round) {
    std::string text;
    for (std::size_t n = gen.Below(25); n > 0; --n) text += gen.Pick(pieces);
    contents.push_back(text);
  }
  for (const std::string& content : contents) {
    const auto lines = SplitExchangeLines(content);
    ASSERT_EQ(lines, model::SplitExchangeLines(content)) << Shown(content);
    ASSERT_EQ(CountExchangeLines(content), lines.size()) << Shown(content);
    for (const std::string& line : lines) {
      const auto actual = ParseExchangeLine(line);
      const auto expected = model::ReadExchangeLine(line);
      // Fatal, because the lines below read both values once one of them is known to be there.
      ASSERT_EQ(actual.has_value(), expected.has_value()) << Shown(line);
      if (actual) {
        EXPECT_EQ(actual->key, expected->key) << Shown(line);
        EXPECT_EQ(actual->value, expected->value) << Shown(line);
      }
    }
  }
}

// ---- settings value access ------------------------------------------------------------------------

TEST(IniModelTest, IniValueReadsAndWritesAsTheModel) {
  TempRoot root;
  LoadConfiguration();
  Generator gen(Seed() + 4);
  static const std::vector<std::string> sections = {"Geral", "geral", "PharmaLink", "Farmacia Popular"};
  static const std::vector<std::string> keys = {"URL", "url", "Trace Log", "Data"};
  static const std::vector<std::string> values = {"N", "", " abc ", "\"q\"", "'s'", "\"x", "a=b", "http://h/"};
  static const std::vector<std::string> modes = {"R", "W", "RW", "WR", "r", "", "xRy"};
  const std::string file = "c:\\windows\\model.ini";
  const TSIniFiles ini;
  // The fuzz target's seeds, read key by key.
  for (const std::string& content : Corpus("ini")) {
    root.Write(file, content);
    const model::IniFile expected{true, content};
    for (const std::string section : {"Geral", "geral", "PharmaLink", "Farmacia Popular", "x"}) {
      for (const std::string key : {"URL", "Trace Log", "Data", "Porta", "Acesso", "Caption"}) {
        // Both sides start with the same text, so a key that is missing or empty, and must leave
        // the value alone, can be told from one that was read.
        std::string value = "default", expected_value = "default";
        ini.IniValue(section, key, value, file, "R");
        // The model's routine takes a file it may change, so each read gets a fresh copy.
        model::IniFile copy = expected;
        model::IniValue(copy, section, key, expected_value, "R");
        EXPECT_EQ(value, expected_value) << section << "/" << key << " in\n" << Shown(content);
      }
    }
  }
  for (int round = 0; round < Rounds(3000) / 10; ++round) {
    model::IniFile expected;
    expected.exists = !gen.OneIn(5);
    if (expected.exists) {
      for (std::size_t n = gen.Below(8); n > 0; --n) {
        switch (gen.Below(5)) {
          case 0: expected.content += "[" + gen.Pick(sections) + "]"; break;
          case 1: expected.content += " [" + gen.Pick(sections) + "] "; break;
          case 2: expected.content += ";comment"; break;
          case 3: expected.content += ""; break;
          default: expected.content += gen.Pick(keys) + (gen.OneIn(2) ? "=" : " = ") + gen.Pick(values); break;
        }
        expected.content += "\r\n";
      }
      root.Write(file, expected.content);
    } else if (root.Exists(file)) {
      // A file left by an earlier round would turn the case of the missing file into an ordinary
      // one.
      std::filesystem::remove(root.Native(file));
    }
    const std::string section = gen.Pick(sections), key = gen.Pick(keys), mode = gen.Pick(modes);
    std::string value = gen.Pick(values), expected_value = value;
    // Kept for the failure message, because the model's write below replaces the content.
    const std::string before = expected.content;
    ini.IniValue(section, key, value, file, mode);
    model::IniValue(expected, section, key, expected_value, mode);
    const std::string where = "seed " + std::to_string(Seed()) + ", file\n" + Shown(before) + "\n" + section + "/" +
                              key + " mode \"" + mode + "\"";
    EXPECT_EQ(value, expected_value) << where;
    // A write creates a missing file and a mere read must not.
    ASSERT_EQ(root.Exists(file), expected.exists) << where;
    if (!expected.exists) continue;
    // The program's file is compared by what can be read from it, key by key, and not byte by
    // byte, so blanks and line ends may differ between the two.
    const model::IniFile written{true, root.Read(file)};
    for (const auto& s : sections) {
      for (const auto& k : keys) {
        EXPECT_EQ(model::ProfileRead(written, s, k), model::ProfileRead(expected, s, k))
            << where << "\nthen " << s << "/" << k << " in\n" << Shown(written.content);
      }
    }
  }
}

}  // namespace
}  // namespace travix::testing
