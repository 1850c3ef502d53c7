// SPDX-License-Identifier: Apache-2.0
// The XML document tree: building, writing and reading back, with the quirks the PharmaLink peers
// rely on, and bad input that must neither crash, hang nor recurse per level.
#include "xml/zkxml.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/plain_replace.h"

namespace travix {
namespace {

// The lines of a written document, without their CR LF; fails when a line lacks one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find("\r\n", from);
    EXPECT_NE(end, std::string::npos) << "line without CR LF: " << text.substr(from);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

// identifica { cnpj = 123, obs = a & b d'e }, built the way the PharmaLink client builds payloads.
void BuildIdentifica(TZkXML& xml) {
  xml.Nodes().Clear();
  xml.Nodes().OpenNode("identifica");
  xml.Nodes().AddNode("cnpj").SetText("123");
  xml.Nodes().AddNode("obs").SetText("a & b d'e");
  xml.Nodes().CloseNode();
}

// ---- writing -------------------------------------------------------------------------------

// The element pool gives its memory back only when nothing of it is in use and it holds more than
// it is asked to keep; a tree read afterwards is read as before.
TEST(ZkXmlNodePool, GivesItsMemoryBackOnlyWhenNoElementIsInUse) {
  std::string text = "<produtos>";
  for (int i = 0; i < 2000; ++i) text += "<produto><ean>" + std::to_string(i) + "</ean></produto>";
  text += "</produtos>";
  const auto read = [&text] {
    TZkXML doc;
    doc.ParseXml(text);
    return doc.Nodes().Count() == 1 && doc.Nodes()[0].Children().Count() == 2000;
  };
  auto doc = std::make_unique<TZkXML>();
  doc->ParseXml(text);
  const std::size_t pool = TZkXML::NodePoolBytes();
  if (pool == 0) GTEST_SKIP() << "elements come from the general allocator in this build";
  EXPECT_FALSE(TZkXML::ReleaseNodePool(0)) << "elements in use";
  EXPECT_EQ(TZkXML::NodePoolBytes(), pool);
  doc.reset();
  EXPECT_FALSE(TZkXML::ReleaseNodePool(pool)) << "no more than it may keep";
  EXPECT_TRUE(TZkXML::ReleaseNodePool(0));
  EXPECT_EQ(TZkXML::NodePoolBytes(), 0u);
  EXPECT_TRUE(read());
  EXPECT_EQ(TZkXML::NodePoolBytes(), pool);
}

TEST(ZkXmlWriter, WritesTheIdentificaExampleWithHeaderAndIndent) {
  TZkXML xml;
  xml.Encoding = "ISO-8859-1";
  BuildIdentifica(xml);
  EXPECT_EQ(xml.GetXmlText(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
            "<identifica>\r\n"
            "  <cnpj>123</cnpj>\r\n"
            "  <obs>a &amp; b d&apos;e</obs>\r\n"
            "</identifica>\r\n");
  EXPECT_EQ(xml.Lines().size(), 5u);
  EXPECT_EQ(xml.Lines()[3], "  <obs>a &amp; b d&apos;e</obs>");
}

TEST(ZkXmlWriter, PayloadFormWithoutHeaderOrIndentIsOneLineOnceBreaksAreRemoved) {
  TZkXML xml;
  xml.AutoIndent = false;
  xml.IncludeHeader = false;
  xml.Encoding.clear();
  BuildIdentifica(xml);
  std::string text = xml.GetXmlText();
  EXPECT_EQ(SplitLines(text), (std::vector<std::string>{"<identifica>", "<cnpj>123</cnpj>",
                                                         "<obs>a &amp; b d&apos;e</obs>",
                                                         "</identifica>"}));
  std::string one_line;
  for (const auto& line : SplitLines(text)) one_line += line;
  EXPECT_EQ(one_line, "<identifica><cnpj>123</cnpj><obs>a &amp; b d&apos;e</obs></identifica>");
}

TEST(ZkXmlWriter, EmptyDocumentIsEmptyTextEvenWithHeader) {
  TZkXML xml;
  xml.Encoding = "ISO-8859-1";
  ASSERT_TRUE(xml.IncludeHeader);
  EXPECT_EQ(xml.GetXmlText(), "");
  // A write after a non-empty one leaves no stale lines behind.
  BuildIdentifica(xml);
  EXPECT_FALSE(xml.GetXmlText().empty());
  xml.Nodes().Clear();
  EXPECT_EQ(xml.GetXmlText(), "");
  EXPECT_TRUE(xml.Lines().empty());
}

TEST(ZkXmlWriter, HeaderWithoutEncodingHasNoEncodingClause) {
  TZkXML xml;
  xml.Nodes().AddNode("a");
  EXPECT_EQ(xml.GetXmlText(), "<?xml version=\"1.0\"?>\r\n<a></a>\r\n");
}

TEST(ZkXmlWriter, IndentsTwoBlanksPerLevelAndNeverUsesTheEmptyElementForm) {
  TZkXML xml;
  xml.IncludeHeader = false;
  auto& nodes = xml.Nodes();
  nodes.OpenNode("a");
  nodes.OpenNode("b");
  nodes.AddNode("c");  // a leaf without text
  nodes.CloseNode();
  nodes.AddNode("d").SetText("x");
  nodes.CloseNode();
  nodes.AddNode("e");  // a second top-level element
  EXPECT_EQ(xml.GetXmlText(),
            "<a>\r\n"
            "  <b>\r\n"
            "    <c></c>\r\n"
            "  </b>\r\n"
            "  <d>x</d>\r\n"
            "</a>\r\n"
            "<e></e>\r\n");
}

TEST(ZkXmlWriter, TextOfAnElementWithChildrenIsNotWrittenAndNamesAreNotEscaped) {
  TZkXML xml;
  xml.IncludeHeader = false;
  xml.AutoIndent = false;
  TZkXmlNode& a = xml.Nodes().OpenNode("a&b id=\"x<y\"");
  a.SetText("lost");
  xml.Nodes().AddNode("c").SetText("kept");
  EXPECT_EQ(xml.GetXmlText(), "<a&b id=\"x<y\">\r\n<c>kept</c>\r\n</a&b>\r\n");
}

TEST(ZkXmlWriter, RewritingGivesTheSameTextAndRebuildsTheLines) {
  TZkXML xml;
  BuildIdentifica(xml);
  const std::string first = xml.GetXmlText();
  EXPECT_EQ(xml.GetXmlText(), first);
  EXPECT_EQ(xml.Lines().size(), 5u);
}

// ---- elements ------------------------------------------------------------------------------

struct EscapeCase {
  std::string value;
  std::string stored;
  std::string decoded;
};

TEST(ZkXmlNode, SetTextEscapesAndDecodedTextUndoesInTheStatedOrder) {
  const std::vector<EscapeCase> cases = {
      {"", "", ""},
      {"plain 123", "plain 123", "plain 123"},
      {"&<>'\"", "&amp;&lt;&gt;&apos;&quot;", "&<>'\""},
      {"a & b d'e", "a &amp; b d&apos;e", "a & b d'e"},
      // A reference held by the value itself comes back as its character...
      {"&lt;", "&amp;lt;", "<"},
      {"x &quot;y&quot; &apos;z&apos; &gt;", "x &amp;quot;y&amp;quot; &amp;apos;z&amp;apos; &amp;gt;",
       "x \"y\" 'z' >"},
      // ...but &amp; is undone once only, and numeric references are left alone.
      {"&amp;", "&amp;amp;", "&amp;"},
      {"&#39;", "&amp;#39;", "&#39;"},
      // Each search goes on after the replacement, so "&" + "amp;lt;" does not become "&lt;".
      {"&&amp;lt;", "&amp;&amp;amp;lt;", "&&amp;lt;"},
      {std::string("n\0ul\xE7", 5), std::string("n\0ul\xE7", 5), std::string("n\0ul\xE7", 5)},
  };
  for (const auto& c : cases) {
    TZkXmlNode node;
    node.SetText(c.value);
    EXPECT_EQ(node.Text(), c.stored) << "value " << c.value;
    EXPECT_EQ(node.DecodedText(), c.decoded) << "value " << c.value;
  }
}

TEST(ZkXmlNode, EscapingAndDecodingAgreeWithPlainReplacementOnRandomTexts) {
  // Pieces that make references, broken ones and doubled ones likely.
  const std::vector<std::string> pieces = {"&", "&", "amp;", "lt;", "gt;", "apos;", "quot;",
                                           "<",  ">", "'",    "\"",  "x",   ";"};
  std::mt19937 random(20240501);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string value;
    for (int i = length(random); i > 0; --i) value += pieces[pick(random)];
    const std::string stored = testing::PlainEscape(value);
    const std::string decoded = testing::PlainDecode(stored);
    TZkXmlNode node;
    node.SetText(value);
    ASSERT_EQ(node.Text(), stored) << "value " << value;
    ASSERT_EQ(node.DecodedText(), decoded) << "value " << value;
    // Read from a document, a text without a "<" of its own is stored the same way, whether an
    // end tag or the end of the document ends it (the parser counts its growth as it looks for
    // its end, so the place of a special character in its block of sixteen matters).
    if (value.find('<') == std::string::npos) {
      for (const std::string& prefix : {std::string(), std::string(round % 29, 'p')}) {
        for (const char* end : {"</a>", ""}) {
          TZkXML xml;
          xml.ParseXml("<a>" + prefix + value + end);
          ASSERT_EQ(xml.Nodes()[0].Text(), testing::PlainEscape(prefix) + stored) << "value " << value;
          ASSERT_EQ(xml.Nodes()[0].DecodedText(), prefix + decoded) << "value " << value;
        }
      }
    }
  }
}

TEST(ZkXmlNode, SetTextReplacesEarlierText) {
  TZkXmlNode node;
  node.SetText("first & more");
  node.SetText("second");
  EXPECT_EQ(node.Text(), "second");
}

struct NameCase {
  std::string tag;
  std::string name;
  std::string attribute_name;
  std::string attribute_value;
  std::string open_tag;
};

TEST(ZkXmlNode, SetNameReadsAtMostOneAttribute) {
  const std::vector<NameCase> cases = {
      {"cnpj", "cnpj", "", "", "<cnpj>"},
      {"<produto >", "produto", "", "", "<produto>"},
      {"  <x>  ", "<x>", "", "", "<<x>>"},  // brackets go before the blanks do
      {"<item id=\"7\">", "item", "id", "7", "<item id=\"7\">"},
      {"<item  id = \" 7 \" >", "item", "id", "7", "<item id=\"7\">"},
      {"<item id=\"7\" tipo=\"x\">", "item", "id", "7 tipo=x", "<item id=\"7 tipo=x\">"},
      {"<item id=7>", "item", "id", "id=7", "<item id=\"id=7\">"},
      {"<a=b>", "", "a", "a=b", "< a=\"a=b\">"},
      {"<x/>", "x/", "", "", "<x/>"},
      {"<a\tb=1>", "", "a\tb", "a\tb=1", "< a\tb=\"a\tb=1\">"},  // only a space splits
      // The equals sign before the blank: what follows has none, so there is no attribute.
      {"<a=b c>", "a=b", "", "c", "<a=b>"},
  };
  for (const auto& c : cases) {
    TZkXmlNode node;
    node.SetName(c.tag);
    EXPECT_EQ(node.Name(), c.name) << "tag " << c.tag;
    EXPECT_EQ(node.Attribute().Name(), c.attribute_name) << "tag " << c.tag;
    EXPECT_EQ(node.Attribute().Value(), c.attribute_value) << "tag " << c.tag;
    EXPECT_EQ(node.OpenTag(), c.open_tag) << "tag " << c.tag;
    EXPECT_EQ(node.CloseTag(), "</" + c.name + ">") << "tag " << c.tag;
  }
}

TEST(ZkXmlNode, AttributeTrimsAndDropsQuotes) {
  TZkXmlNodeAttribute attribute;
  EXPECT_TRUE(attribute.Name().empty());
  attribute.SetName("  id \t");
  attribute.SetValue(" \"a\"b\" ");
  EXPECT_EQ(attribute.Name(), "id");
  EXPECT_EQ(attribute.Value(), "ab");
  attribute.SetValue("\" x \"");
  EXPECT_EQ(attribute.Value(), "x");
}

// ---- lists and the cursor ------------------------------------------------------------------

TEST(ZkXmlNodeList, CursorMovesWithOpenAndCloseAndAddNodeLeavesItInPlace) {
  TZkXML xml;
  auto& nodes = xml.Nodes();
  EXPECT_EQ(nodes.CurrentNode(), nullptr);
  TZkXmlNode& a = nodes.OpenNode("a");
  EXPECT_EQ(nodes.CurrentNode(), &a);
  TZkXmlNode& leaf = nodes.AddNode("leaf");
  EXPECT_EQ(nodes.CurrentNode(), &a);
  EXPECT_EQ(leaf.Parent(), &a);
  EXPECT_EQ(leaf.Level(), 1);
  EXPECT_TRUE(leaf.IsLeaf());
  EXPECT_FALSE(a.IsLeaf());
  // Left open, b takes every later element as a child.
  TZkXmlNode& b = nodes.OpenNode("b");
  nodes.AddNode("c");
  nodes.AddNode("d");
  EXPECT_EQ(b.Children().Count(), 2);
  EXPECT_EQ(b.Children()[1].Level(), 2);
  nodes.CloseNode();
  nodes.CloseNode();
  EXPECT_EQ(nodes.CurrentNode(), nullptr);
  EXPECT_EQ(nodes.Count(), 1);
  EXPECT_EQ(a.Children().Count(), 2);
  EXPECT_EQ(a.Parent(), nullptr);
  EXPECT_EQ(a.Level(), 0);
  // An element's own list starts with the element itself as cursor.
  EXPECT_EQ(leaf.Children().CurrentNode(), &leaf);
}

TEST(ZkXmlNodeList, ClearEmptiesAndDropsTheCursor) {
  TZkXML xml;
  xml.Nodes().OpenNode("a");
  xml.Nodes().OpenNode("b");
  xml.Nodes().Clear();
  EXPECT_EQ(xml.Nodes().Count(), 0);
  EXPECT_EQ(xml.Nodes().CurrentNode(), nullptr);
  xml.Nodes().AddNode("c");
  EXPECT_EQ(xml.Nodes().Count(), 1);
  EXPECT_EQ(xml.Nodes()[0].Name(), "c");
}

TEST(ZkXmlNodeList, BadIndexAndCloseWithoutOpenElementRaise) {
  TZkXML xml;
  xml.Nodes().AddNode("a");
  EXPECT_EQ(xml.Nodes()[0].Name(), "a");
  EXPECT_THROW(xml.Nodes()[1], ZkXmlError);
  EXPECT_THROW(xml.Nodes()[-1], ZkXmlError);
  EXPECT_THROW(xml.Nodes().CloseNode(), ZkXmlError);
  EXPECT_THROW(xml.Nodes().Add(nullptr), ZkXmlError);
  EXPECT_EQ(xml.Nodes().Count(), 1);
}

// Records the order elements are destroyed in.
class RecordingNode : public TZkXmlNode {
 public:
  RecordingNode(TZkXmlNode* parent, std::string tag, std::vector<std::string>& log)
      : TZkXmlNode(parent), tag_(std::move(tag)), log_(log) {}
  ~RecordingNode() override { log_.push_back(tag_); }

 private:
  std::string tag_;
  std::vector<std::string>& log_;
};

TEST(ZkXmlNodeList, DestroysLastFirstAndAnElementBeforeItsChildren) {
  std::vector<std::string> log;
  {
    TZkXmlNodeList list;
    TZkXmlNode& a = list.Add(std::make_unique<RecordingNode>(nullptr, "a", log));
    list.Add(std::make_unique<RecordingNode>(nullptr, "b", log));
    a.Children().Add(std::make_unique<RecordingNode>(&a, "a1", log));
    TZkXmlNode& a2 = a.Children().Add(std::make_unique<RecordingNode>(&a, "a2", log));
    a2.Children().Add(std::make_unique<RecordingNode>(&a2, "a2x", log));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "a2", "a2x", "a1"}));
}

// Elements come from a per-thread pool: a tree freed on another thread than it was built on, and
// trees built again from the blocks given back, hold what they were given.
TEST(ZkXmlNodeList, TreesFreedOnAnotherThreadLeaveLaterTreesIntact) {
  std::string text = "<a>";
  for (int i = 0; i < 1000; ++i) text += "<b id=\"" + std::to_string(i) + "\">v" + std::to_string(i) + "</b>";
  text += "</a>";
  for (int round = 0; round < 3; ++round) {
    auto first = std::make_unique<TZkXML>();
    first->ParseXml(text);
    std::thread([&first] { first.reset(); }).join();
    TZkXML second;
    second.ParseXml(text);
    std::thread([&text] {
      TZkXML third;  // built and freed on a thread of its own, beside the second
      third.ParseXml(text);
      EXPECT_EQ(third.Nodes()[0].Children().Count(), 1000);
    }).join();
    const TZkXmlNodeList& items = second.Nodes()[0].Children();
    ASSERT_EQ(items.Count(), 1000);
    for (int i = 0; i < items.Count(); i += 97) {
      EXPECT_EQ(items[i].Attribute().Value(), std::to_string(i));
      EXPECT_EQ(items[i].Text(), "v" + std::to_string(i));
      EXPECT_EQ(items[i].Parent(), &second.Nodes()[0]);
    }
  }
}

TEST(ZkXmlDocument, AboutNamesClassAndVersionWithTheRegionalSeparator) {
  struct Dotted : platform::PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    platform::RegionalSettings Regional() override {
      platform::RegionalSettings settings;
      settings.decimal_separator = '.';
      return settings;
    }
  } dotted(platform::Native());
  TZkXML xml;
  platform::SetCurrent(&dotted);
  EXPECT_EQ(xml.About(), "TZkXML v0.13");
  platform::SetCurrent(nullptr);
  xml.SetAbout("other");
  EXPECT_EQ(xml.About(), std::string("TZkXML v0") + platform::Current().Regional().decimal_separator +
                             "13");
}

// ---- reading -------------------------------------------------------------------------------

TEST(ZkXmlParser, ReadsAnAnswerAndDropsTextOutsideElements) {
  TZkXML xml;
  xml.Nodes().Clear();
  xml.ParseXml("junk<a><b>1</b><c>x &lt; y</c></a>\r\n");
  ASSERT_EQ(xml.Nodes().Count(), 1);
  const TZkXmlNode& a = xml.Nodes()[0];
  EXPECT_EQ(a.Name(), "a");
  EXPECT_EQ(a.Text(), "");
  ASSERT_EQ(a.Children().Count(), 2);
  EXPECT_EQ(a.Children()[0].Name(), "b");
  EXPECT_EQ(a.Children()[0].DecodedText(), "1");
  EXPECT_EQ(a.Children()[1].Name(), "c");
  EXPECT_EQ(a.Children()[1].DecodedText(), "x < y");
  EXPECT_TRUE(a.Children()[1].IsLeaf());
  EXPECT_EQ(xml.Nodes().CurrentNode(), nullptr);
}

TEST(ZkXmlParser, DeclarationIsSkippedAndAttributesAreRead) {
  TZkXML xml;
  xml.ParseXml(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<produto ><item id=\"7\" tipo=\"x\">v</item><item id=7></item></produto>");
  ASSERT_EQ(xml.Nodes().Count(), 1);
  const TZkXmlNode& produto = xml.Nodes()[0];
  EXPECT_EQ(produto.Name(), "produto");
  ASSERT_EQ(produto.Children().Count(), 2);
  EXPECT_EQ(produto.Children()[0].Attribute().Name(), "id");
  EXPECT_EQ(produto.Children()[0].Attribute().Value(), "7 tipo=x");
  EXPECT_EQ(produto.Children()[1].Attribute().Value(), "id=7");
}

// Each case: the document, and the tree it gives written in the form name(attribute)=decoded text
// {children}, so that a whole tree compares in one line.
struct ParseCase {
  std::string document;
  std::string tree;
};

std::string Describe(const TZkXmlNodeList& list) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    const TZkXmlNode& node = list[i];
    if (i > 0) out += ",";
    out += node.Name();
    if (!node.Attribute().Name().empty()) {
      out += "(" + node.Attribute().Name() + "=" + node.Attribute().Value() + ")";
    }
    if (!node.Text().empty()) out += "=" + node.DecodedText();
    if (!node.IsLeaf()) out += "{" + Describe(node.Children()) + "}";
  }
  return out;
}

TEST(ZkXmlParser, QuirksThePeersRelyOn) {
  const std::vector<ParseCase> cases = {
      {"<a>xyz", "a=xyz"},                                  // text up to the end
      {"<a>x<b>y</b>z</a>", "a=z{b=y}"},                    // only the last run stays
      {"<a>\r\n  <b>1</b>\r\n</a>", "a=\r\n{b=1}"},         // line break before the end tag
      {"<a><b>1</a>2</b>", "a=2{b=1}"},                     // end tags are not compared
      {"<x/><y>1</y>", "x/{y=1}"},                          // no empty-element form
      {"<a>&amp;</a>", "a=&amp;"},                          // &amp; comes back as it was
      {"<a>&#39;&quot;&apos;&gt;</a>", "a=&#39;\"'>"},      // numeric references unchanged
      {"<a=b>1</a=b>", "(a=a=b)=1"},                        // equals sign without blank
      {"<>t</>", "=t"},                                     // an empty tag is an element
      {"<a></a><b></b>", "a,b"},                            // several top-level elements
      {"", ""},
      {"no tags at all", ""},
      {"<?xml?>", ""},
  };
  for (const auto& c : cases) {
    TZkXML xml;
    EXPECT_NO_THROW(xml.ParseXml(c.document)) << c.document;
    EXPECT_EQ(Describe(xml.Nodes()), c.tree) << c.document;
  }
}

// Comments, instructions and declarations are skipped as XML delimits them, whatever they hold;
// a CDATA section is text. Text around them, up to the next tag, is one run.
TEST(ZkXmlParser, CommentsInstructionsAndDeclarationsAreSkippedAndCDataIsText) {
  const std::vector<ParseCase> cases = {
      {"<!-- gerado pelo concentrador --><a>1</a>", "a=1"},
      {"<a>1</a><!-- c -->", "a=1"},
      {"<a><b>1</b><!-- c --></a>", "a{b=1}"},                      // the last thing in the root
      {"<a><!-- c --><b>1</b></a>", "a{b=1}"},
      {"<a>x<!-- c -->y</a>", "a=xy"},                             // one run around it
      {"<a><!-- <b>1</b> --></a>", "a"},                             // tags inside count for nothing
      {"<a><!-- <b/> -- > --></a>", "a"},
      {"<a><!----></a>", "a"},
      {"<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<a>1</a>\r\n<!-- fim -->\r\n", "a=1"},
      {"<?pi a > b?><a>1</a>", "a=1"},                              // a ">" inside an instruction
      {"<?xml version=\"1.0\"><a>1</a>", "a=1"},                    // a declaration without its "?"
      {"<a>1<?pi x?>2</a>", "a=12"},
      {"<a>1<?p <b> c?></a>", "a=1 c?>"},                           // a tag first: ends at its ">"
      {"<!DOCTYPE a><a>1</a>", "a=1"},
      {"<!doctype a SYSTEM \"a>b.dtd\"><a>1</a>", "a=1"},
      {"<!DOCTYPE a [<!ENTITY e \"<x>\"><!-- ] > ' --><?p ]>?><!ELEMENT a ANY>]>\r\n<a>1</a>", "a=1"},
      {"<!ELEMENT a ANY><a>1</a>", "a=1"},                         // any other "<!" up to its ">"
      {"<a><![CDATA[x < y & <b>z</b>]]></a>", "a=x < y & <b>z</b>"},
      {"<a>p<![CDATA[q]]>r<!-- s -->t</a>", "a=pqrt"},
      {"<a><![CDATA[<!-- not a comment -->]]></a>", "a=<!-- not a comment -->"},
      {"<a><![CDATA[ ]]]]></a>", "a= ]]"},
      {"<a>1<![CDATA[]]></a>", "a=1"},                              // an empty section adds nothing
      {"<a><![CDATA[]]></a>", "a"},
      {"<a><![CDATA[&lt;&amp;]]></a>", "a=<&amp;"},                 // decoded as any text is
      {"<!-- c --><![CDATA[x]]>y<a>1</a>", "a=1"},                   // outside every element: dropped
  };
  for (const auto& c : cases) {
    TZkXML xml;
    EXPECT_NO_THROW(xml.ParseXml(c.document)) << c.document;
    EXPECT_EQ(Describe(xml.Nodes()), c.tree) << c.document;
    EXPECT_EQ(xml.Nodes().CurrentNode(), nullptr) << c.document;
    EXPECT_EQ(xml.UnfinishedMarkup().position, 0u) << c.document;
  }
}

TEST(ZkXmlParser, MarkupLeftUnfinishedEndsTheScanAndIsReported) {
  const struct {
    std::string document;
    std::string tree;
    XmlMarkupKind kind;
    std::size_t position;  // from 1; 0: none
  } cases[] = {
      {"<a>1</a>", "a=1", XmlMarkupKind::kStartTag, 0},
      {"<a", "", XmlMarkupKind::kStartTag, 1},
      {"<a>1</a", "a=1", XmlMarkupKind::kEndTag, 5},
      {"<a>1<!-- c </a>", "a=1", XmlMarkupKind::kComment, 5},
      {"<a><![CDATA[x</a>", "a", XmlMarkupKind::kCData, 4},
      {"<?xml version=\"1.0\"", "", XmlMarkupKind::kInstruction, 1},
      {"<!DOCTYPE a [<!ENTITY e \"x\"><a>1</a>", "", XmlMarkupKind::kDeclaration, 1},
      {"<!DOCTYPE a [<!-- ]> --><a>1</a>", "", XmlMarkupKind::kDeclaration, 1},
  };
  for (const auto& c : cases) {
    TZkXML xml;
    xml.ParseXml(c.document);
    EXPECT_EQ(Describe(xml.Nodes()), c.tree) << c.document;
    EXPECT_EQ(xml.UnfinishedMarkup().position, c.position) << c.document;
    if (c.position != 0) {
      EXPECT_EQ(xml.UnfinishedMarkup().kind, c.kind) << c.document;
    }
  }
  // A later parse starts afresh.
  TZkXML xml;
  xml.ParseXml("<a");
  xml.ParseXml("<b></b>");
  EXPECT_EQ(xml.UnfinishedMarkup().position, 0u);
}

TEST(ZkXmlParser, UnclosedElementPairsEndTagsByName) {
  const struct {
    std::string document;
    std::string unclosed;
  } cases[] = {
      {"<r><a>1</a></r>", ""},
      {"<r><a>1</a>", "r"},                     // cut after a whole element
      {"<r><a>1", "a"},                          // cut inside a text
      {"<r><a>1</r>", ""},                       // closed with its parent: not cut
      {"<a><a>1</a>", "a"},                      // one end tag closes one element
      {"<R Id=\"1\"><x>1</x></r >", ""},          // names compare as XML names, any case
      {"<r><!-- </r> -->", "r"},                 // no end tag inside a comment...
      {"<r><![CDATA[</r>]]>", "r"},              // ...nor inside a CDATA section
      {"<r><b></c></d>", "b"},                   // end tags of no open element close nothing
      {"<r></r><s>", "s"},
      {"<r>1</r", "r"},                          // the scan ends at an unfinished tag
      {"", ""},
      {"text only", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TZkXML::UnclosedElement(c.document), c.unclosed) << c.document;
  // Many end tags of names never opened, over a deep stack, cost no search of the stack each.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</b>";
  EXPECT_EQ(TZkXML::UnclosedElement(deep), "a");
}

TEST(ZkXmlParser, ParsedTextIsEscapedOnceMoreAndWrittenTwiceEscaped) {
  TZkXML xml;
  xml.IncludeHeader = false;
  xml.ParseXml("<c>x &lt; y &amp; z</c>");
  EXPECT_EQ(xml.Nodes()[0].Text(), "x &amp;lt; y &amp;amp; z");
  EXPECT_EQ(xml.GetXmlText(), "<c>x &amp;lt; y &amp;amp; z</c>\r\n");
}

TEST(ZkXmlParser, StartsAtTheCursorAndDoesNotClearTheTree) {
  TZkXML xml;
  xml.Nodes().AddNode("first");
  xml.Nodes().OpenNode("open");
  xml.ParseXml("<b>1</b>");
  ASSERT_EQ(xml.Nodes().Count(), 2);
  EXPECT_EQ(Describe(xml.Nodes()), "first,open{b=1}");
  EXPECT_EQ(xml.Nodes().CurrentNode(), &xml.Nodes()[1]);
}

TEST(ZkXmlParser, AnEndTagTooManyRaisesAndKeepsWhatWasRead) {
  TZkXML xml;
  try {
    xml.ParseXml("<a><b>1</b></a></a><c></c>");
    FAIL() << "no error raised";
  } catch (const ZkXmlError& e) {
    // The position (from 1) of the end tag too many.
    EXPECT_NE(std::string(e.what()).find(" 16"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Describe(xml.Nodes()), "a{b=1}");
  EXPECT_THROW(TZkXML().ParseXml("</a>"), ZkXmlError);
}

// ---- bad input -----------------------------------------------------------------------------

TEST(ZkXmlParser, UnterminatedTagsEndTheScan) {
  const std::vector<ParseCase> cases = {
      {"<", ""},
      {"<a", ""},
      {"<a>text<b", "a=text"},
      {"<a>1</a><", "a=1"},
      {"<a><<<<", "a"},
      {"</", ""},
      {"<a>x</a", "a=x"},
      {"<a b=\"1>", "a(b=1)"},  // the quote does not hide the ">"
  };
  for (const auto& c : cases) {
    TZkXML xml;
    EXPECT_NO_THROW(xml.ParseXml(c.document)) << c.document;
    EXPECT_EQ(Describe(xml.Nodes()), c.tree) << c.document;
  }
}

TEST(ZkXmlParser, NulBytesAreOrdinaryCharacters) {
  TZkXML xml;
  xml.IncludeHeader = false;
  const std::string document("<a\0b>x\0y</\0>\0", 13);
  xml.ParseXml(document);
  ASSERT_EQ(xml.Nodes().Count(), 1);
  EXPECT_EQ(xml.Nodes()[0].Name(), std::string("a\0b", 3));
  EXPECT_EQ(xml.Nodes()[0].DecodedText(), std::string("x\0y", 3));
  EXPECT_EQ(xml.GetXmlText(), std::string("<a\0b>x\0y</a\0b>\r\n", 16));
}

TEST(ZkXmlParser, HundredThousandLevelsParseWriteAndTearDownWithoutRecursion) {
  constexpr int kDepth = 100000;
  std::string document;
  for (int i = 0; i < kDepth; ++i) document += "<n>";
  document += "leaf";
  for (int i = 0; i < kDepth; ++i) document += "</n>";
  {
    TZkXML xml;
    xml.AutoIndent = false;
    xml.IncludeHeader = false;
    xml.ParseXml(document);
    const TZkXmlNode* node = &xml.Nodes()[0];
    int depth = 1;
    while (!node->IsLeaf()) {
      node = &node->Children()[0];
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(node->Level(), kDepth - 1);
    EXPECT_EQ(node->DecodedText(), "leaf");
    const std::string text = xml.GetXmlText();
    EXPECT_EQ(xml.Lines().size(), 2u * kDepth - 1);
    EXPECT_EQ(text.size(), document.size() + 2 * (2 * kDepth - 1));
    xml.Nodes().Clear();  // teardown by Clear...
    EXPECT_EQ(xml.Nodes().Count(), 0);
  }
  {
    TZkXML xml;
    xml.ParseXml(document.substr(0, 3 * kDepth));  // ...and by the destructor, all left open
    EXPECT_EQ(xml.Nodes().Count(), 1);
  }
}

TEST(ZkXmlParser, TenMegabytesOfTextInOneElement) {
  const std::string payload(10 * 1024 * 1024, '&');
  TZkXML xml;
  xml.ParseXml("<a>" + payload + "</a>");
  EXPECT_EQ(xml.Nodes()[0].Text().size(), payload.size() * 5);
  EXPECT_EQ(xml.Nodes()[0].DecodedText(), payload);
}

}  // namespace
}  // namespace travix
