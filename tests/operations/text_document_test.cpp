// PrintTextDocument: the register's markup made of the host's text document,
// and a document that cannot be read, which is not printed at all.
#include "printing_fixture.h"

namespace operations_test {
namespace {

class TextDocumentTest : public PrintingTest {
  protected:
    void SetUp() override {
        PrintingTest::SetUp();
        // The print paths of both formats answer with success, so a document printed by mistake
        // shows up as a counted request and not as a failed call.
        reg.on("POST", "/api012/v1/print/filename.bb").reply(200, R"({"result":0})");
        reg.on("POST", "/printrichtext.xml").reply(200, "<document/>");
    }
};

// Wraps the elements as the host does. The text goes in unescaped, so callers write entities such
// as &amp; themselves.
std::string positions(const std::string& inner) {
    return "<Document><Positions>" + inner + "</Positions></Document>";
}

TEST_F(TextDocumentTest, MarkupOfThePositionsInTheirOrder) {
    struct Case {
        const char* name;
        std::string document;
        std::string markup;  // the 1.2 body
    };
    // Each known element gives one piece of markup, in the order of the document, with nothing
    // between the pieces. Element names are matched by exact case, and the Type of a barcode has
    // no effect. In "MTIz NDU2" decoding stops at the blank: MTIz gives 123, and the 456 after it
    // is lost. Positions under another root are not found, yet the call succeeds and sends "{}".
    const Case cases[] = {
        {"text, barcode, text", kMarkupDocument, kMarkup},
        // "Привет": the decoded bytes go out as they are.
        {"barcode of any type is a QR code",
         positions(R"(<Barcode Type="PDF417" )"
                   R"(ValueBase64="0J/RgNC40LLQtdGC"/>)"),
         "[qrcode]Привет[/qrcode]"},
        {"brackets in the text stay", positions(R"(<TextString Text="[b]1 &amp; 2[/b]"/>)"),
         "[left][b]1 & 2[/b][/left]"},
        {"other and differently cased elements give nothing",
         positions(R"(<textstring Text="x"/><Line Text="y"/><TextString Text="z"/>)"),
         "[left]z[/left]"},
        {"missing attributes count as empty", positions("<TextString/><Barcode/>"),
         "[left][/left][qrcode][/qrcode]"},
        {"base64 ends at the first character outside its alphabet",
         positions(R"(<Barcode ValueBase64="MTIz NDU2"/>)"), "[qrcode]123[/qrcode]"},
        {"positions outside a Document",
         "<Text><Positions><TextString Text=\"A\"/></Positions></Text>", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count below must cover this case alone, not the requests of the cases before it.
        reg.clearRequests();
        const CallResult r = printText(c.document);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool());
        ASSERT_EQ(reg.requestCount(), 1u);
        EXPECT_EQ(reg.lastRequest().body, c.markup);
    }
}

TEST_F(TextDocumentTest, OutcomeIsLoggedEvenWithoutDebugOutput) {
    // With debug output off the outcome must still be logged, but not the size of the markup.
    ASSERT_TRUE(addin().setParameter("debugOutput", false));
    ASSERT_TRUE(printText(kMarkupDocument).retBool());
    EXPECT_TRUE(logHas("methPrintTextDocumentv12 без ошибок"));
    // The markup itself is logged once, as the request's body.
    const std::string markupLine =
        "processPrintDocPositions bbcodes " + std::to_string(std::string(kMarkup).size()) + " bytes";
    // This check has to come before debug output is turned on, since the second print writes the
    // very line it looks for.
    EXPECT_FALSE(logHas(markupLine));

    ASSERT_TRUE(addin().setParameter("debugOutput", true));
    ASSERT_TRUE(printText(kMarkupDocument).retBool());
    EXPECT_TRUE(logHas(markupLine));
}

TEST_F(TextDocumentTest, DocumentThatDoesNotParseIsNotPrinted) {
    const char* prefix = "PrintTextDocument XML parse error: ";
    for (const bool format105 : {false, true}) {
        // Nothing at all, elements left open, and text without any element.
        for (const char* document : {"", "<Document><Positions>", "TextString A"}) {
            SCOPED_TRACE(std::string(format105 ? "1.05: " : "1.2: ") + document);
            use105(format105);
            const CallResult r = printText(document);
            ASSERT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            const auto error = addin().lastError();
            EXPECT_EQ(error.code, 3);
            // rfind from position 0 finds the prefix only at the very start. The length check
            // after it makes sure the parser's own description follows.
            EXPECT_EQ(error.text.rfind(prefix, 0), 0u) << error.text;
            EXPECT_GT(error.text.size(), std::string(prefix).size()) << "names the problem";
            // No request may go out in either format, so the count is never cleared here.
            EXPECT_EQ(reg.requestCount(), 0u);
        }
    }
}

TEST_F(TextDocumentTest, TextThatCannotGoOutAsTextIsNotPrinted) {
    for (const bool format105 : {false, true}) {
        SCOPED_TRACE(format105 ? "1.05" : "1.2");
        use105(format105);
        // D800 is half of a surrogate pair and has no UTF-8 form of its own. The valid "A" before
        // it must not be printed either: one bad text stops the whole document.
        const CallResult r =
            printText(positions(R"(<TextString Text="A"/><TextString Text="B&#xD800;"/>)"));
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        const auto error = addin().lastError();
        EXPECT_EQ(error.code, 3);
        // The comparison ends right after the "B", so the test does not fix how the message shows
        // the character that cannot be written.
        const std::string start = "PrintTextDocument: TextString Text=\"B";
        EXPECT_EQ(error.text.substr(0, start.size()), start) << error.text;
        EXPECT_EQ(reg.requestCount(), 0u);
    }
}

}  // namespace
}  // namespace operations_test
