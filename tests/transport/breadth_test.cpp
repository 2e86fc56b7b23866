// The breadth bounds that JSON answers and XML documents pass before they are
// parsed: what counts as a member or an attribute, and what does not.
#include <string>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "formats/bounded_json.h"
#include "formats/bounded_xml.h"

using namespace velto;

namespace {

std::string times(const std::string& piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Each case in the table runs with a member bound of three, and an empty fault text means the
// input is within it. The bound applies to one object at a time: the nested case that passes holds
// eight members in all, but the outer object has two and each inner one three.
TEST(Breadth, JsonMembersAreCountedPerObject) {
    struct Case {
        const char* label;
        std::string text;
        bool within;
    };
    const Case cases[] = {
        {"three members", R"({"a":1,"b":{"c":2},"d":3})", true},
        {"four", R"({"a":1,"b":2,"c":3,"d":4})", false},
        {"members of nested objects count for those",
         R"({"a":{"x":1,"y":2,"z":3},"b":{"x":1,"y":2,"z":3}})", true},
        {"a nested object past the bound", R"([{"a":1,"b":2,"c":3,"d":4}])", false},
        {"colons inside strings and escapes", R"({"a:b:c":"x:y:z\":","b":"::","c":1})", true},
        {"arrays have no member bound", "[" + times("1,", 100) + "1]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(jsonBreadthFault(c.text, 64, 3).empty(), c.within);
    }
    // Two members against a bound of one pin the exact message, which names the bound and not the
    // number found.
    EXPECT_EQ(jsonBreadthFault(R"({"a":1,"b":2})", 64, 1),
              "parse error: an object with more than 1 members");
}

TEST(Breadth, XmlAttributesAreCountedPerStartTag) {
    struct Case {
        const char* label;
        std::string text;
        bool within;
    };
    // The two inputs left unclosed are not well-formed XML, yet they pass. The first has three
    // attributes with values and then a bare name without '='; the second has two, since its later
    // '=' signs lie inside the open value. An empty fault therefore says nothing about whether the
    // text will parse.
    const Case cases[] = {
        {"three attributes", R"(<a x="1" y='2' z="3"><b p="1" q="2" r="3"/></a>)", true},
        {"four", R"(<a><b p="1" q="2" r="3" s="4"/></a>)", false},
        {"'=' inside values", R"(<a x="a=b=c" y='=' z="1"/>)", true},
        {"'=' in text, comments, CDATA, declarations and end tags",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><!-- a=1 b=2 c=3 d=4 -->)"
         R"(<a>x=1 y=2 z=3 w=4<![CDATA[a=1 b=2 c=3 d=4]]></a>)",
         true},
        {"blanks after '<' still start a tag", R"(<  a p="1" q="2" r="3" s="4"/>)", false},
        {"a tag never closed", R"(<a p="1" q="2" r="3" s)", true},
        {"'>' inside a value does not end the tag", R"(<a x="a>b" p='>' q="1" r="2"/>)", false},
        {"a value never closed", R"(<a p="1" q="x=1 y=2 z=3 w=4)", true},
        // Names and values longer than the blocks the scan reads at once.
        {"long names and values, three",
         R"(<FiscalStringWithALongName attributeNumberOne="a value = longer > than 'sixteen'")"
         R"(    second_attribute_of_the_tag  =  'it = holds "quotes" too' third="3"/>)",
         true},
        {"long names and values, four",
         R"(<FiscalStringWithALongName attributeNumberOne="a value = longer > than 'sixteen'")"
         R"( second='x' third="3" fourth_attribute_whose_name_runs_past_a_block="4"/>)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(xmlBreadthFault(c.text, 3).empty(), c.within);
    }

    tinyxml2::XMLDocument doc;
    std::string reason;
    // One attribute past the limit makes 257. The text is 1546 bytes long, far below the 1000000
    // allowed in the next call, so its size cannot be what gets it refused.
    const std::string wide = "<a" + times(" x=\"1\"", kMaxXMLAttributes + 1) + "/>";
    EXPECT_EQ(parseBoundedXML(doc, wide, 1000000, reason), tinyxml2::XML_ERROR_PARSING);
    EXPECT_EQ(reason, "an element with more than 256 attributes");
    // A refused text leaves no root element behind in the document.
    EXPECT_EQ(doc.RootElement(), nullptr);
    // The size bound is inclusive: the same four bytes fail against 3 and pass against 4. The
    // document object is reused throughout, so the last call also shows that it still accepts good
    // text after two refusals.
    EXPECT_EQ(parseBoundedXML(doc, "<a/>", 3, reason), tinyxml2::XML_ERROR_PARSING);
    EXPECT_EQ(reason, "a document of 4 bytes, more than 3");
    EXPECT_EQ(parseBoundedXML(doc, "<a/>", 4, reason), tinyxml2::XML_SUCCESS);
    EXPECT_NE(doc.RootElement(), nullptr);
}

}  // namespace
