// The writers that put requests and output documents straight into their text
// must write exactly what the libraries write for a tree of the same content:
// the register and the host read those bytes. Each case is checked against the
// library itself, on the values that need care: escapes, control characters,
// every length of UTF-8, and text that is not UTF-8 at all.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "formats/document.h"
#include "formats/json_writer.h"
#include "formats/xml_writer.h"

using namespace velto;

namespace {

const std::vector<std::string> kTexts = {
    "",
    "plain ASCII 0123",
    "quote \" backslash \\ slash /",
    "controls \b\f\n\r\t \x01\x1f end",
    std::string("a NUL \0 inside", 14),
    "DEL \x7f",
    "Кириллица «ёлочки» — €, 𝄞 (four bytes)",
    "entities & < > ' \" &amp;",
};

const std::vector<std::string> kNotUtf8 = {
    "\xff",
    "cut \xd0",
    "overlong \xc0\xaf",
    "surrogate \xed\xa0\x80",
    "past U+10FFFF \xf4\x90\x80\x80",
};

TEST(DocumentWriters, JsonStringsAreWhatTheLibraryDumps) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string written;
        appendJsonString(written, text);
        EXPECT_EQ(written, Json(text).dump());
    }
    for (const std::string& text : kNotUtf8) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string written;
        std::string refusal;
        try {
            (void)Json(text).dump();
        } catch (const Json::type_error& e) {
            refusal = e.what();
        }
        ASSERT_FALSE(refusal.empty());
        try {
            appendJsonString(written, text);
            ADD_FAILURE() << "written: " << written;
        } catch (const Json::type_error& e) {
            EXPECT_EQ(e.what(), refusal);
        }
    }
}

TEST(DocumentWriters, JsonObjectsKeepTheFirstPlaceOfAReplacedMember) {
    JsonMembers members;
    members.setString("name", "first");
    members.setNumber("tax", 4.0);
    members.setInteger("count", -12);
    members.setString("name", "second");
    members.setRaw("list", R"(["a","b"])");
    std::string written;
    members.appendTo(written);

    Json expected = Json::object();
    expected["name"] = "first";
    expected["tax"] = 4.0;
    expected["count"] = -12;
    expected["name"] = "second";
    expected["list"] = Json::array({"a", "b"});
    EXPECT_EQ(written, expected.dump());

    members.clear();
    written.clear();
    members.appendTo(written);
    EXPECT_EQ(written, "{}");
}

// The tree a document would have been, printed by tinyxml2, against the writer
// given the same elements in the same order.
TEST(DocumentWriters, XmlIsWhatTheLibraryPrints) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(testing::PrintToString(text));
        tinyxml2::XMLDocument doc;
        addXMLDeclaration(doc);
        tinyxml2::XMLElement* root = addXMLRootElement(doc, "document", "");
        addXMLElement(root, "first", text);
        tinyxml2::XMLElement* data = addXMLElement(root, "data", "");
        tinyxml2::XMLElement* props = addXMLElement(data, "fiscprops", "");
        addXMLTagValue(props, "prop", "1030", text);
        tinyxml2::XMLElement* container = addXMLTag(props, "prop", "1059");
        tinyxml2::XMLElement* inner = addXMLElement(container, "fiscprops", "");
        addXMLTagValue(inner, "prop", "1222", "8")->SetText(std::string(text).c_str());
        addXMLTag(inner, "prop", "");
        addXMLTagValue(props, "prop", "1008", "");
        tinyxml2::XMLElement* empty = addXMLElementAttr(data, "empty", "value", text);
        (void)empty;

        XMLTextWriter w;
        w.declaration();
        w.open("document");
        w.text("");
        w.textElement("first", text);
        w.open("data");
        w.text("");
        w.open("fiscprops");
        w.text("");
        w.open("prop");
        w.attribute("tag", "1030");
        w.attribute("value", text);
        w.close();
        w.open("prop");
        w.attribute("tag", "1059");
        w.open("fiscprops");
        w.text("");
        w.open("prop");
        w.attribute("tag", "1222");
        w.attribute("value", "8");
        w.text(text);
        w.close();
        w.open("prop");
        w.attribute("tag", "");
        w.close();
        w.close();
        w.close();
        w.open("prop");
        w.attribute("tag", "1008");
        w.attribute("value", "");
        w.close();
        w.close();  // fiscprops
        w.open("empty");
        w.attribute("value", text);
        w.close();
        w.close();  // data
        w.close();  // document
        EXPECT_EQ(w.take(), xmlToString(doc));
    }
}

// A run of elements written once and repeated: the bytes and the lines after it
// as if it had been written again; refused where the writer stands elsewhere.
TEST(DocumentWriters, RepeatedRunsAreWhatWritingThemAgainGives) {
    const auto container = [](XMLTextWriter& w) {
        w.open("prop");
        w.attribute("tag", "1059");
        w.open("fiscprops");
        w.text("");
    };
    // Its first element has text: the lines after the run break again.
    const auto run = [](XMLTextWriter& w) {
        w.open("prop");
        w.attribute("tag", "1222");
        w.text("a & <b>");
        w.close();
        w.open("prop");
        w.attribute("tag", "1226");
        w.close();
    };
    const auto tail = [](XMLTextWriter& w, const char* value) {
        w.open("prop");
        w.attribute("tag", "1030");
        w.attribute("value", value);
        w.close();
        w.close();
        w.close();
    };
    XMLTextWriter written;
    XMLTextWriter repeated;
    for (XMLTextWriter* w : {&written, &repeated}) {
        w->open("document");
        w->text("");
    }
    std::optional<XMLTextWriter::Run> shared;
    for (const char* value : {"1", "2", "3"}) {
        container(written);
        run(written);
        tail(written, value);

        container(repeated);
        if (!shared || !repeated.repeat(*shared)) {
            EXPECT_FALSE(shared.has_value()) << "refused where it should repeat";
            shared = repeated.mark();
            run(repeated);
            repeated.since(*shared);
        }
        tail(repeated, value);
    }
    for (XMLTextWriter* w : {&written, &repeated}) {
        w->close();
    }
    EXPECT_EQ(repeated.take(), written.take());

    // One level deeper, or right after an element was opened: refused.
    XMLTextWriter w;
    w.open("document");
    w.text("");
    EXPECT_FALSE(w.repeat(*shared));
    container(w);
    w.open("prop");
    EXPECT_FALSE(w.repeat(*shared));
}

}  // namespace
