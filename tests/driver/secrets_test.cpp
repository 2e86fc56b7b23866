// The log's secret mask, on the document shapes that carry secrets.
#include <cctype>
#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "formats/document_secrets.h"
#include "records/secrets.h"

using namespace velto;

namespace {

TEST(MaskSecrets, HidesSecretValuesAndLeavesEverythingElse) {
    struct Case {
        const char* label;
        std::string text;
        std::string masked;
    };
    const Case cases[] = {
        {"JSON member", R"({"bankLogin":"b","bankPassword":"12 34","x":1})",
         R"({"bankLogin":"b","bankPassword":"***","x":1})"},
        {"JSON member with blanks and an escaped quote", R"({ "bankPassword" : "a\"b\\" })",
         R"({ "bankPassword" : "***" })"},
        {"JSON member that is no string: the document stays JSON",
         R"({"bankPassword":1234, "y":2})", R"({"bankPassword":"***","y":2})"},
        {"JSON name used as a value stays", R"({"field":"bankPassword","v":"x"})",
         R"({"field":"bankPassword","v":"x"})"},
        {"XML element", "<document><bankPassword>s3c</bankPassword><print>1</print></document>",
         "<document><bankPassword>***</bankPassword><print>1</print></document>"},
        {"empty XML element stays empty", "<a><bankPassword></bankPassword><bankPassword/></a>",
         "<a><bankPassword></bankPassword><bankPassword/></a>"},
        {"connection parameter", R"(<Parameter Name="Password" Value="pw"/>)",
         R"(<Parameter Name="Password" Value="***"/>)"},
        {"value before name, single quotes, any case",
         R"(<Parameter Value='pw' Name='BANKPASSWORD'/><Parameter Name="Login" Value="su"/>)",
         R"(<Parameter Value='***' Name='BANKPASSWORD'/><Parameter Name="Login" Value="su"/>)"},
        {"attribute values may hold '>'", R"(<P Caption="a>b" Name="Password" Value="x>y"/>)",
         R"(<P Caption="a>b" Name="Password" Value="***"/>)"},
        // tinyxml2 skips a vertical tab or a form feed like a blank.
        {"vertical tab and form feed around '='",
         "<Parameter Name=\"Password\" Value\v\v=\f\"pw\"/>",
         "<Parameter Name=\"Password\" Value\v\v=\f\"***\"/>"},
        {"blanks after '<'",
         "<a>< Parameter Name=\"Password\" Value=\"pw\"/></a>\n<  bankPassword>s3c</bankPassword>",
         "<a>< Parameter Name=\"Password\" Value=\"***\"/></a>\n<  "
         "bankPassword>***</bankPassword>"},
        {"empty secret stays empty", R"(<Parameter Name="Password" Value=""/>)",
         R"(<Parameter Name="Password" Value=""/>)"},
        {"no secret", R"(<?xml version="1.0"?><!-- c --><a b="c">Password</a>)",
         R"(<?xml version="1.0"?><!-- c --><a b="c">Password</a>)"},
        {"cut-off documents do not trip it", R"({"bankPassword":"abc)", R"({"bankPassword":"***)"},
        {"cut-off tag", R"(<Parameter Name="Password" Value="pw)",
         R"(<Parameter Name="Password" Value="***)"},
        {"stray character in a tag", R"(<Parameter Name="Password" Value="pw" <x/>)",
         R"(<Parameter Name="Password" Value="***" <x/>)"},
        {"cut-off element", "<a><bankPassword>abc", "<a><bankPassword>***"},
        {"empty", "", ""},
        // Names written with escapes, references or CDATA: masked where they
        // stand, in documents that parse and in documents that do not.
        {"name with a character reference", R"(<Parameter Name="Pass&#119;ord" Value="pw"/>)",
         R"(<Parameter Name="Pass&#119;ord" Value="***"/>)"},
        {"name with a hexadecimal reference in a broken document",
         R"(<Parameters><Parameter Name="bank&#x50;assword" Value="pw">)",
         R"(<Parameters><Parameter Name="bank&#x50;assword" Value="***">)"},
        {"value with references", R"(<Parameter Name="Password" Value="&#112;w&amp;"/>)",
         R"(<Parameter Name="Password" Value="***"/>)"},
        {"JSON name with an escape", R"({"bank\u0050assword":"12 34", "x":1.50})",
         R"({"bank\u0050assword":"***", "x":1.50})"},
        {"JSON name with an escape in a broken document", R"({"bank\u0050assword":"abc)",
         R"({"bank\u0050assword":"***)"},
        {"CDATA section", "<a><bankPassword><![CDATA[s3c]]></bankPassword><b>1</b></a>",
         "<a><bankPassword>***</bankPassword><b>1</b></a>"},
        {"CDATA section in a broken document", "<a><bankPassword><![CDATA[s<3]]></bankPassword>",
         "<a><bankPassword>***</bankPassword>"},
        // What only the parser sees: the document is masked by it and written again.
        {"a document inside a JSON text",
         R"({"params":"<Parameter Name=\"Pass&#119;ord\" Value=\"pw\"/>", "n":1.50})",
         R"({"params":"<Parameter Name=\"Pass&#119;ord\" Value=\"***\"/>","n":1.5})"},
        {"the same behind a byte order mark and blanks",
         "\xEF\xBB\xBF \r\n"
         R"([{"params":"<Parameter Name=\"Pass&#119;ord\" Value=\"pw\"/>"}])",
         R"([{"params":"<Parameter Name=\"Pass&#119;ord\" Value=\"***\"/>"}])"},
        {"a document inside an XML value",
         R"(<a v="{&quot;bank\u0050assword&quot;:&quot;pw&quot;}">)"
         "\n  <b/>\n</a>",
         R"(<a v="{&quot;bank\u0050assword&quot;:&quot;***&quot;}"><b/></a>)"},
        // The name only comes out of a value read from a value.
        {"a reference written inside a value of a value",
         R"(<a v="&lt;P Name=&quot;Pass&amp;#119;ord&quot; Value=&quot;pw&quot;/&gt;"/>)",
         R"(<a v="&lt;P Name=&quot;Pass&amp;#119;ord&quot; Value=&quot;***&quot;/&gt;"/>)"},
        // The address keeps all but the password of its user part.
        {"address parameter", R"(<Parameter Name="BasicURL" Value="http://su:47@h:8088"/>)",
         R"(<Parameter Name="BasicURL" Value="http://su:***@h:8088"/>)"},
        {"address parameter without a scheme, the password by references",
         R"(<P Value='su:4&#55;&#64;x@h:8088' Name="basicurl"/>)",
         R"(<P Value='su:***@h:8088' Name="basicurl"/>)"},
        {"address parameter without a password stays",
         R"(<Parameter Name="BasicURL" Value="http://127.0.0.1:8088"/>)",
         R"(<Parameter Name="BasicURL" Value="http://127.0.0.1:8088"/>)"},
        {"an address parameter inside a JSON text",
         R"({"params":"<Parameter Name=\"BasicURL\" Value=\"su:47@h\"/>"})",
         R"({"params":"<Parameter Name=\"BasicURL\" Value=\"su:***@h\"/>"})"},
        {"an escape written inside a value of a value",
         R"({"doc":"{\"bank\\u0050assword\":\"pw\"}", "label":"01\u001d93"})",
         R"({"doc":"{\"bank\\u0050assword\":\"***\"}","label":"01\u001d93"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(maskSecrets(c.text), c.masked);
    }
}

TEST(MaskSecrets, SecretNamesForSingleValues) {
    EXPECT_EQ(loggableValue("Password", "47"), "***");
    EXPECT_EQ(loggableValue("bankpassword", "1"), "***");
    EXPECT_EQ(loggableValue("Password", ""), "");
    EXPECT_EQ(loggableValue("Login", "su"), "su");
    EXPECT_EQ(loggableValue("PasswordX", "v"), "v");
    EXPECT_EQ(loggableValue("BasicURL", "http://su:47@h:8088"), "http://su:***@h:8088");
    EXPECT_EQ(loggableValue("basicURL", "su:47@h:8088"), "su:***@h:8088");
}

// Whatever the address's form, all of its password goes, and nothing else.
TEST(MaskSecrets, AnAddressShowsAllButItsPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://su:47@192.0.2.7:8088/", "http://su:***@192.0.2.7:8088/"},
        {"su:47@192.0.2.7:8088", "su:***@192.0.2.7:8088"},
        {"HTTP://su:47@h", "HTTP://su:***@h"},
        {"//su:47@h", "//su:***@h"},
        {"http:/su:47@h", "http:/su:***@h"},
        {"http://su:p@ss@h:8088", "http://su:***@h:8088"},
        {"http://su:a/b#c?d e@h:8088", "http://su:***@h:8088"},
        {"su:a/b#c?d e@h:8088", "su:***@h:8088"},
        {"http://:47@h", "http://:***@h"},
        {"http://su:a:b@h", "http://su:***@h"},
        // Nothing to hide.
        {"http://127.0.0.1:8088", "http://127.0.0.1:8088"},
        {"127.0.0.1:8088", "127.0.0.1:8088"},
        {"http://su@h:8088", "http://su@h:8088"},
        {"http://su:@h", "http://su:@h"},
        {"http://su:***@h", "http://su:***@h"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(shownAddress(url), shown);
    }
}

}  // namespace

namespace {

// What mayShowSecret rests on, escape by escape: each one it lets by yields no
// letter, "&" or "#" (nothing a name or a further escape could be made of),
// and a name however it is spelt otherwise is caught.
TEST(MaskSecrets, TheFilterLetsByOnlyEscapesThatYieldNoPartOfAName) {
    const auto yieldsNamePart = [](const std::string& decoded) {
        for (const char c : decoded) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 0x20 && byte < 0x80 && std::isalnum(byte) != 0) || c == '&' || c == '#') {
                return true;
            }
        }
        return false;
    };
    // Every "\u" escape, its digits in either case.
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        for (const char* format : {"\\u%04x", "\\u%04X"}) {
            char escape[8];
            std::snprintf(escape, sizeof escape, format, unit);
            if (mayShowSecret(escape)) {
                continue;
            }
            ASSERT_FALSE(unit >= 0x20 && unit < 0x80) << escape;
            const auto decoded =
                nlohmann::json::parse("\"" + std::string(escape) + "\"", nullptr, false);
            // Half a surrogate pair alone is no JSON text at all.
            if (!decoded.is_discarded()) {
                ASSERT_FALSE(yieldsNamePart(decoded.get<std::string>())) << escape;
            }
        }
    }
    // Every other escape of JSON.
    for (int c = 0; c < 256; ++c) {
        const std::string escape = std::string("\\") + static_cast<char>(c);
        const auto decoded = nlohmann::json::parse("\"" + escape + "\"", nullptr, false);
        if (c != 'u' && !decoded.is_discarded()) {
            EXPECT_FALSE(mayShowSecret(escape)) << escape;
            EXPECT_FALSE(yieldsNamePart(decoded.get<std::string>())) << escape;
        }
    }
    // The entities of XML: those let by, and the character references caught.
    for (const char* entity : {"&lt;", "&gt;", "&quot;", "&apos;"}) {
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse((std::string("<a>") + entity + "</a>").c_str()), tinyxml2::XML_SUCCESS);
        EXPECT_FALSE(mayShowSecret(entity)) << entity;
        EXPECT_FALSE(yieldsNamePart(doc.RootElement()->GetText())) << entity;
    }
    for (const char* caught : {"&amp;", "&#112;", "&#x70;", "&#X70;", "\\u0070", "\\u", "\\u00"}) {
        EXPECT_TRUE(mayShowSecret(caught)) << caught;
    }
    // The names as they stand, in any case.
    for (const std::string name : {"password", "basicurl"}) {
        for (unsigned cases = 0; cases < (1U << name.size()); ++cases) {
            std::string spelt = name;
            for (std::size_t i = 0; i < spelt.size(); ++i) {
                if ((cases >> i) & 1U) {
                    spelt[i] =
                        static_cast<char>(std::toupper(static_cast<unsigned char>(spelt[i])));
                }
            }
            ASSERT_TRUE(mayShowSecret("x" + spelt + "x")) << spelt;
        }
    }
}

// A document nested far deeper than any stack allows to walk recursively is
// still masked, by the scan alone.
TEST(MaskSecrets, DeeplyNestedDocumentsAreMaskedWithoutRecursion) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string json = R"({"bank\u0050assword":"s3c","a":)" + deep + "}";
    const std::string masked = maskSecrets(json);
    EXPECT_EQ(masked.find("s3c"), std::string::npos);
    EXPECT_EQ(masked.size(), json.size());

    std::string xml;
    for (int i = 0; i < 100000; ++i) {
        xml += "<a>";
    }
    xml += "<bankPassword>s3c</bankPassword>";
    EXPECT_EQ(maskSecrets(xml).find("s3c"), std::string::npos);
}

}  // namespace

namespace {

// What every log entry goes through: passwords in URLs, buyers' contacts in part.
TEST(MaskForLog, HidesUrlPasswordsAndShowsContactsInPart) {
    struct Case {
        const char* label;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"URL with a password", "entry http://admin:pass@192.0.2.7:8088/api012/v1/x userName=",
         "entry http://admin:***@192.0.2.7:8088/api012/v1/x userName="},
        {"password with an '@' of its own", "http://admin:p@ss@host/", "http://admin:***@host/"},
        {"in an attribute", R"(<Parameter Name="BasicURL" Value="http://u:s3c@h:8088"/>)",
         R"(<Parameter Name="BasicURL" Value="http://u:***@h:8088"/>)"},
        {"a user without a password stays", "http://admin@host/x", "http://admin@host/x"},
        {"no credentials", "http://127.0.0.1:8088/a@b", "http://127.0.0.1:8088/a@b"},
        {"host's e-mail and phone",
         R"(<Parameters CustomerEmail="ivan.petrov@mail.ru" CustomerPhone = '+79161234567'/>)",
         R"(<Parameters CustomerEmail="i***@mail.ru" CustomerPhone = '***4567'/>)"},
        {"a Cyrillic e-mail keeps its first character whole", R"(CustomerEmail="иван@почта.рф")",
         R"(CustomerEmail="и***@почта.рф")"},
        {"register's member", R"({"document":{"buyerPhone" : "ivan@mail.ru","x":1}})",
         R"({"document":{"buyerPhone" : "i***@mail.ru","x":1}})"},
        {"format 1.05 prop",
         R"(<prop tag="1008" value="+79161234567"/><prop tag="1021" value="Иванов"/>)",
         R"(<prop tag="1008" value="***4567"/><prop tag="1021" value="Иванов"/>)"},
        {"short phone", R"(CustomerPhone="123")", R"(CustomerPhone="***")"},
        {"empty stays empty", R"(CustomerEmail="")", R"(CustomerEmail="")"},
        {"cut-off value", R"(CustomerEmail="ivan@mail.r)", R"(CustomerEmail="i***@mail.r)"},
        {"a name inside another name is not one", R"(XCustomerEmail="ivan@mail.ru")",
         R"(XCustomerEmail="ivan@mail.ru")"},
        {"every kind, late in a long text of quotes and near-misses",
         std::string(40, '"') + R"("buyer":"tag","Cust":"at://")" + std::string(300, 't') +
             R"({"buyerPhone":"+79161234567"} http://u:s3c@h <prop tag="1008" value="+7916555"/>)"
             R"( <p CustomerEmail="ivan@mail.ru"/>)",
         std::string(40, '"') + R"("buyer":"tag","Cust":"at://")" + std::string(300, 't') +
             R"({"buyerPhone":"***4567"} http://u:***@h <prop tag="1008" value="***6555"/>)"
             R"( <p CustomerEmail="i***@mail.ru"/>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string shown = maskForLog(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(maskForLog(shown), shown) << "masked twice";
    }
}

// Whatever the masks look for is found at every place of a longer text: at
// its start, in the middle and at its end.
TEST(MaskForLog, FindsEveryNameAtEveryPlaceOfALongText) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case contacts[] = {
        {"http://u:s3c@h ", "http://u:***@h "},
        {R"(CustomerPhone="+79161234567")", R"(CustomerPhone="***4567")"},
        {R"({"buyerPhone":"ivan@mail.ru"})", R"({"buyerPhone":"i***@mail.ru"})"},
        {R"(<prop tag="1008" value="+79161234567"/>)", R"(<prop tag="1008" value="***4567"/>)"},
    };
    const char* const secrets[] = {
        R"({"bankPassword":"s3c"})",
        R"({"bankPassword":"s3c"})",
        "<bankPassword>s3c</bankPassword>",
        R"(<Parameter Name="Pass&#119;ord" Value="s3c"/>)",
    };
    for (std::size_t before = 0; before <= 40; ++before) {
        for (const std::size_t after : {0, 1, 15, 40}) {
            SCOPED_TRACE(testing::Message() << before << " bytes before, " << after << " after");
            const std::string head(before, ' ');
            const std::string tail(after, 'y');
            for (const Case& c : contacts) {
                EXPECT_EQ(maskForLog(head + c.text + tail), head + c.shown + tail) << c.text;
            }
            for (const char* secret : secrets) {
                EXPECT_EQ(maskSecrets(head + secret + tail).find("s3c"), std::string::npos)
                    << secret;
            }
        }
    }
}

// Texts that used to cost the square of their length: each stretch is now
// read once, and every value is still masked (the time is in the benchmarks).
TEST(MaskSecrets, RepeatedUnclosedConstructsAreAllMasked) {
    std::string tags;
    std::string members;
    std::string contacts;
    for (int i = 0; i < 2000; ++i) {
        tags += "<bankPassword>s3c";
        members += "\"bankPassword\":x";
        contacts += R"(<prop tag="1008" value="+79161234567"/>)";
    }
    EXPECT_EQ(maskSecrets(tags).find("s3c"), std::string::npos);
    EXPECT_EQ(maskSecrets(members).find(":x"), std::string::npos);
    EXPECT_EQ(maskForLog(contacts).find("+7916"), std::string::npos);
}

}  // namespace
