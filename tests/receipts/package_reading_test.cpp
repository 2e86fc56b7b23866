// A check package read in parts (what surrounds the positions, then each
// position alone) gives exactly what it gives read whole: the same request, the
// same refusal or the same verdict of the parser, and the same log. Whatever
// the parts cannot follow exactly is read whole.
#include <cstddef>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "receipts/package_reading.h"
#include "receipts/receipt_v105.h"
#include "receipts/receipt_v12.h"
#include "records/bounds.h"
#include "records/log.h"
#include "records/settings.h"
#include "support/test_host.h"

namespace {

// Builds a whole package around the given positions. The payments can be replaced, so a case may
// put a fault before, after or on both sides of the boundary between the parts.
std::string package(const std::string& positions,
                    const std::string& payments = R"(<Payments Cash="150"/>)") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CheckPackage>\n"
           "  <Parameters CashierName=\"Иванова\" TaxationSystem=\"0\" OperationType=\"1\"/>\n"
           "  <Positions>" +
           positions + "</Positions>\n  " + payments + "\n</CheckPackage>\n";
}

// The tag is left open for rest to finish: the default closes it at once, while "></FiscalString
// >" gives a separate end tag, here with a blank before its bracket.
std::string sale(const std::string& quantity = "1", const std::string& rest = "/>") {
    return R"(<FiscalString Name="Хлеб" Quantity=")" + quantity +
           R"(" PriceWithDiscount="50" AmountWithDiscount="50" VATRate="none" )"
           R"(CalculationSubject="1" CalculationMethod="4")" +
           rest;
}

// A marked position with children, and quoted values holding what ends a tag.
const std::string kMarked =
    R"(<FiscalString Name='Туфли "Лето" > 40/41' Quantity="1" PriceWithDiscount="3000" )"
    R"(AmountWithDiscount="3000" VATRate="20" CalculationSubject="33" CalculationMethod="4" )"
    R"(MeasureOfQuantity="0" CalculationAgent="2">)"
    "\n    <AgentData AgentOperation=\"a/>b\" AgentPhone=\"+79001234567\"/>"
    "\n    <!-- код маркировки -->"
    "\n    <GoodCodeData MarkingCode=\"MDEwNDYwMDQzOTkzMTI1NjIxSk5ESzIxQw==\"/>"
    "\n  </FiscalString>";

// The size from which packages are read in parts and the debug setting are both shared by the
// process, so each test saves them and puts them back.
class PackageReadingTest : public velto::test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        savedDebug_ = settings().debugOutput;
        // Debug output is on so that the compared logs hold as much as possible.
        settings().debugOutput = true;
    }
    void TearDown() override {
        setPackagePartsFrom(savedPartsFrom_);
        settings().debugOutput = savedDebug_;
        TempDirTest::TearDown();
    }

    // The request, the refusal or the parser's verdict, then the log's messages.
    std::string outcome(const std::string& text, bool v105, bool inParts) {
        // From size 0 every package is a candidate for reading in parts; from the largest size
        // none is, and the package is read whole.
        setPackagePartsFrom(inParts ? 0 : std::numeric_limits<std::size_t>::max());
        // The old log goes first, so the messages gathered below come from this run alone.
        std::filesystem::remove(tempDir() / "veltoAddInNativeLog.txt");
        std::string result;
        try {
            const PackageRequest made = makePackageRequest(
                text, kMaxHostDocumentBytes,
                [](const XMLReading& parsed) {
                    // Logging the verdict puts it in line with the other messages, so the
                    // comparison also catches a verdict given at a different moment.
                    writeLog("parsed " + std::to_string(static_cast<int>(parsed.error)));
                },
                [v105](const ReceiptPackage& p) {
                    return v105 ? makeProcessCheckXML(false, p) : makeProcessCheckJSON(p);
                });
            // A refusal is thrown, while a parse failure comes back as a value. The prefixes keep
            // the two apart in the result.
            result = made.parsed.ok() ? made.request : "not parsed: " + made.parsed.description;
        } catch (const CheckPackageError& e) {
            result = std::string("refused: ") + e.what();
        }
        for (const std::string& message : logMessages()) {
            result += "\n" + message;
        }
        // The session id may differ between two runs of the same package, so its digits are masked
        // before the comparison.
        static const std::regex kSession("<sessionId>[0-9]+</sessionId>");
        return std::regex_replace(result, kSession, "<sessionId>ID</sessionId>");
    }

    // Tells whether the parts can follow the text, whatever the size limit says. It works on its
    // own copy, so the case's text stays as it was for the runs after it.
    static bool readsInParts(std::string text) {
        return ReceiptPackage::readInParts(text, kMaxHostDocumentBytes).has_value();
    }

  private:
    // Read when the fixture is built, before outcome() first changes the limit.
    std::size_t savedPartsFrom_ = packagePartsFrom();
    bool savedDebug_ = false;
};

TEST_F(PackageReadingTest, InPartsOrWholeTheOutcomeIsTheSame) {
    std::string wide = "<Payments Cash=\"150\"";
    // With Cash already there, these attributes bring the element to one more than
    // kMaxXMLAttributes. Each gets a number in its name, since an element may not repeat one.
    for (std::size_t i = 0; i < kMaxXMLAttributes; ++i) {
        wide += " a" + std::to_string(i) + "=\"\"";
    }
    wide += "/>";
    std::string deep = "<AgentData>";
    for (int i = 0; i < 40; ++i) {
        deep = "<a>" + deep + "</a>";
    }
    struct Case {
        const char* name;
        std::string text;
        bool inParts;
    };
    // The flag says whether the parts can follow the package or must leave it to whole reading.
    // Several cases hold two faults, to show that the same one is reported both ways. With
    // Quantity "1,5,0" and Cash "много", reading in parts must not change which is refused. In the
    // case with Quantity=1 the missing quotes break the XML itself, so the parser's verdict must
    // win, although "abc" stands in an earlier position that is read first.
    const Case cases[] = {
        {"blanks, comments, lines and barcodes among the positions",
         package("\n    " + sale() + "\n    <!-- скидка -->\n    " + kMarked +
                 "\n    <TextString Text=\"Спасибо 1/2 > 1/3 />\"/>\n    <Barcode "
                 "BarcodeType=\"EAN13\" "
                 "Barcode=\"4600000000008\"/>\n    " +
                 sale("2.5", "></FiscalString >") + "\n  "),
         true},
        {"a position refused before the payments",
         package(sale() + sale("1,5,0"), R"(<Payments Cash="много"/>)"), true},
        {"only the payments refused", package(sale() + kMarked, R"(<Payments Cash="много"/>)"),
         true},
        {"a position the parser refuses after refused ones",
         package(sale("abc") + "<FiscalString Quantity=1/>", R"(<Payments Cash="x"/>)"), true},
        {"character references", package(sale() + R"(<TextString Text="&#1061;&#x43B;&#9;"/>)"),
         true},
        {"a reference to no character", package(sale() + R"(<TextString Text="&#xD800;"/>)"),
         false},
        {"bytes that are not UTF-8", package(sale() + "<TextString Text=\"\xff\"/>"), false},
        {"a CDATA section", package(sale("1", "><![CDATA[x]]></FiscalString>")), false},
        {"text among the positions", package(sale() + "x" + sale()), false},
        {"nesting deeper than the parts follow", package(sale("1", ">" + deep + "</FiscalString>")),
         false},
        {"a position never closed", package(sale("1", ">")), false},
        {"payments wider than the attribute bound", package(sale(), wide), false},
        {"no positions", package(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Equal outcomes alone would also pass if everything were quietly read whole, so the way
        // of reading is checked on its own.
        EXPECT_EQ(readsInParts(c.text), c.inParts);
        for (const bool v105 : {false, true}) {
            SCOPED_TRACE(v105 ? "format 1.05" : "format 1.2");
            // Whole reading sets the standard. The expected text is not written out here, so this
            // test shows that the two ways agree, not that the request is right.
            const std::string whole = outcome(c.text, v105, false);
            EXPECT_EQ(outcome(c.text, v105, true), whole);
        }
    }
}

}  // namespace
