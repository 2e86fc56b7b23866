/*
 * Exercises the XML helpers in both directions: reading text, integers and attributes along a path
 * of element names, and building documents that are then printed. The reader tests share one
 * parsed sample, and most of them expect a default value instead of an error when a step is
 * missing. The property lookup and the writers use small documents of their own, and the last test
 * parses what it has written to close the circle.
 */
#include <gtest/gtest.h>

#include <functional>

#include "formats/document.h"

using namespace velto;

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// The odd shapes are deliberate test data: two A elements show that the first wins, Mixed starts
// with an element instead of text, and Huge does not fit in 32 bits. Changing a value here changes
// the expectations in several tests below.
constexpr const char* kSample = R"(<?xml version="1.0" encoding="UTF-8"?>
<Root>
  <A>text<B>inner</B></A>
  <A>second</A>
  <Number> 42abc</Number>
  <Negative>-7</Negative>
  <Word>x1</Word>
  <Huge>99999999999</Huge>
  <Empty/>
  <Mixed><C/>tail</Mixed>
  <P1><P2><P3><P4>deep</P4><N>+15</N></P3></P2></P1>
  <Parameters Name="Касса" Flag="True" Lower="true" Upper="TRUE" One="1">
    <Inner X="x"><Leaf Y="y"/></Inner>
  </Parameters>
  <Ru>Привет</Ru>
</Root>)";

class XmlReaders : public ::testing::Test {
  protected:
    // Parses the sample anew for each test. A fatal failure here makes GoogleTest skip the test
    // body, so the bodies can use root_ without checking it.
    void SetUp() override {
        ASSERT_EQ(doc_.Parse(kSample), tinyxml2::XML_SUCCESS);
        root_ = doc_.FirstChildElement("Root");
    }
    XMLDocument doc_;
    // Points into doc_, which owns the element; it is valid only while doc_ lives and is not
    // parsed again.
    const XMLElement* root_ = nullptr;
};

// One row of the reader table. The callable hides how many names a call passes and whether it
// starts at the document or at the root, so a single loop can run them all.
struct ReadCase {
    const char* what;
    std::function<std::string(const XMLDocument&, const XMLElement*)> read;
    std::string expected;
};

// An empty first name is skipped and the search goes on from the given node, but an empty name on
// its own finds nothing. Text counts only when it is the first child: Mixed gives "" although
// "tail" follows its element, and P3 read as an integer gives -1 because it starts with P4.
TEST_F(XmlReaders, FollowTheFirstElementOfEachNameAndForgiveMissingSteps) {
    using D = const XMLDocument&;
    using R = const XMLElement*;
    // Integers become text so that they fit the same table. The readers answer -1 for a missing,
    // empty, non-numeric or too large value, so a stored -1 would look the same as a failure.
    auto num = [](std::int32_t v) { return std::to_string(v); };
    const ReadCase cases[] = {
        {"text from the document", [](D d, R) { return getXMLText(&d, "Root", "A"); }, "text"},
        {"empty first name", [](D, R r) { return getXMLText(r, "", "A"); }, "text"},
        {"one name", [](D, R r) { return getXMLText(r, "Ru"); }, "Привет"},
        {"four names", [](D, R r) { return getXMLText(r, "P1", "P2", "P3", "P4"); }, "deep"},
        {"first child not text", [](D, R r) { return getXMLText(r, "Mixed"); }, ""},
        {"no children", [](D, R r) { return getXMLText(r, "Empty"); }, ""},
        {"missing last step", [](D d, R) { return getXMLText(&d, "Root", "Nope"); }, ""},
        {"missing first step", [](D d, R) { return getXMLText(&d, "Nope", "A"); }, ""},
        {"missing inner step", [](D, R r) { return getXMLText(r, "P1", "X", "P3", "P4"); }, ""},
        {"null node", [](D, R) { return getXMLText(nullptr, "A"); }, ""},
        {"empty only name", [](D, R r) { return getXMLText(r->FirstChildElement("A"), ""); }, ""},

        {"int with blanks and a tail", [num](D, R r) { return num(getXMLInt(r, "Number")); }, "42"},
        {"int negative", [num](D d, R) { return num(getXMLInt(&d, "Root", "Negative")); }, "-7"},
        {"int empty first name", [num](D, R r) { return num(getXMLInt(r, "", "Negative")); }, "-7"},
        {"int three names",
         [num](D, R r) { return num(getXMLInt(r->FirstChildElement("P1"), "P2", "P3", "N")); },
         "15"},
        {"int element text", [num](D, R r) { return num(getXMLInt(r, "P1", "P2", "P3")); }, "-1"},
        {"int not a number", [num](D, R r) { return num(getXMLInt(r, "Word")); }, "-1"},
        {"int empty element", [num](D, R r) { return num(getXMLInt(r, "Empty")); }, "-1"},
        {"int beyond 32 bits", [num](D, R r) { return num(getXMLInt(r, "Huge")); }, "-1"},
        {"int missing", [num](D d, R) { return num(getXMLInt(&d, "Root", "Nope")); }, "-1"},

        {"attr one name", [](D, R r) { return getXMLAttr(r, "Parameters", "Name"); }, "Касса"},
        {"attr two names", [](D d, R) { return getXMLAttr(&d, "Root", "Parameters", "One"); }, "1"},
        {"attr three names",
         [](D, R r) { return getXMLAttr(r, "Parameters", "Inner", "Leaf", "Y"); }, "y"},
        {"attr missing attribute", [](D, R r) { return getXMLAttr(r, "Parameters", "Nope"); }, ""},
        {"attr missing element", [](D, R r) { return getXMLAttr(r, "Nope", "Inner", "X"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.read(doc_, root_), c.expected);
    }
}

TEST_F(XmlReaders, WideTextIsTheSameTextInSixteenBits) {
    EXPECT_EQ(getXMLTextW(root_, "Ru"), utf8ToWide("Привет"));
    // The empty name is skipped and Root itself is read; its first child is the element A, so the
    // result is empty.
    EXPECT_EQ(getXMLTextW(&doc_, "", "Root"), WideString());
    EXPECT_EQ(getXMLTextW(&doc_, "Root", "A"), utf8ToWide("text"));
    EXPECT_EQ(getXMLTextW(root_, "P1", "P2", "P3", "P4"), utf8ToWide("deep"));
    EXPECT_EQ(getXMLTextW(root_, "Nope"), WideString());
}

// The comparison is exact: "True" and "true" count, while "TRUE" and "1" do not. A missing
// attribute reads as false, just like a false one.
TEST_F(XmlReaders, BooleanAttributeIsTrueOnlyForTrueInTwoSpellings) {
    const struct {
        const char* attr;
        bool expected;
    } cases[] = {{"Flag", true}, {"Lower", true}, {"Upper", false},
                 {"One", false}, {"Name", false}, {"Missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(getXMLBoolAttr(root_, "Parameters", c.attr), c.expected);
    }
    EXPECT_FALSE(getXMLBoolAttr(root_, "Nope", "Flag"));
}

// The first element of the given name is only the starting point, and the search begins at its
// next sibling. A match without the wanted attribute does not end it: the first 1040 has no value,
// so the next one supplies "fifteen".
TEST(PropValueByTag, SearchesOnlyTheSiblingsAfterTheFirstElementOfTheName) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<fiscprops>
        <prop tag="1012" value="first"/>
        <other tag="1038" value="seven"/>
        <prop tag="1040"/>
        <prop tag="1040" value="fifteen"/>
        <prop tag="1040" value="later"/>
        <prop tag="10400" value="longer"/>
        <prop tag="1041" value=""/>
      </fiscprops>)"),
              tinyxml2::XML_SUCCESS);
    const auto* props = doc.FirstChildElement("fiscprops");
    const struct {
        const char* tag;
        const char* expected;
    } cases[] = {
        {"1012", ""},         // only the first "prop" carries it, and that one is skipped
        {"1038", "seven"},    // a sibling of another name still counts
        {"1040", "fifteen"},  // the first one with the wanted attribute
        {"104", ""},          // keys compare whole
        {"1041", ""},         // present but empty
        {"9999", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(getPropValueByTag(props, "prop", "tag", c.tag, "value"), c.expected);
    }
    EXPECT_EQ(getPropValueByTag(props, "missing", "tag", "1038", "value"), "");
    // fiscprops is found but has no siblings, and its children are not searched, so tag 1038
    // inside it stays unseen.
    EXPECT_EQ(getPropValueByTag(&doc, "fiscprops", "tag", "1038", "value"), "");
}

// Elements print by their place in the tree, not by the time of the call: the prop tags are added
// last, yet appear inside Parameters, ahead of Empty and Text.
TEST(XmlWriters, BuildTheDocumentInOrderAndPrintEmptyTextAsTwoTags) {
    XMLDocument doc;
    addXMLDeclaration(doc);
    XMLElement* out = addXMLElementAttr(&doc, "OutputParameters", "Version", "1");
    XMLElement* params = addXMLElementAttr(out, "Parameters", "Name", "Касса & <1>");
    addXMLElement(out, "Empty", "");
    addXMLElement(out, "Text", "a<b");
    addXMLTagValue(params, "prop", "1008", "x@y");
    addXMLTag(params, "prop", "1059");

    // Comparing the whole text also fixes the four-space indent, the line ends, the escaping and
    // the final newline, so any change in the printer settings shows up here.
    EXPECT_EQ(xmlToString(doc),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<OutputParameters Version=\"1\">\n"
              "    <Parameters Name=\"Касса &amp; &lt;1&gt;\">\n"
              "        <prop tag=\"1008\" value=\"x@y\"/>\n"
              "        <prop tag=\"1059\"/>\n"
              "    </Parameters>\n"
              "    <Empty></Empty>\n"
              "    <Text>a&lt;b</Text>\n"
              "</OutputParameters>\n");
}

TEST(XmlWriters, RootWithTextAndChildrenReadsBack) {
    XMLDocument doc;
    addXMLDeclaration(doc);
    XMLElement* root = addXMLRootElement(doc, "document", "");
    addXMLElement(root, "sessionId", "17000000001");
    addXMLElement(root, "data", "");
    const std::string text = xmlToString(doc);
    EXPECT_NE(text.find("<data></data>"), std::string::npos) << text;
    // No element may use the short closed form, the root included, although it was created with
    // empty text. The declaration ends in "?>" and so does not trip this check.
    EXPECT_EQ(text.find("/>"), std::string::npos) << text;

    XMLDocument back;
    ASSERT_EQ(back.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(getXMLText(&back, "document", "sessionId"), "17000000001");
    // getXMLText gives "" for a missing element as well as an empty one, so the presence of data
    // is checked through the pointer.
    EXPECT_NE(back.FirstChildElement("document")->FirstChildElement("data"), nullptr);
}

}  // namespace
