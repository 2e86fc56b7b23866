// Texts from the register that are not UTF-8 (bytes of another encoding, a
// reference to half a surrogate pair, an escape of one in JSON) or hold
// characters that XML does not allow, a NUL among them: the operation the
// register has carried out is still reported as done, the texts reach the
// host's document, its last error and the log whole, with U+FFFD in place of
// what cannot be shown. An XML answer that names no encoding and is no UTF-8
// is read as windows-1251.
#include "operations_fixture.h"

namespace operations_test {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string times(int count, const std::string& text) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

// Written here rather than borrowed from the add-in, so that the two cannot
// share a fault.
bool wellFormedUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80                   ? 1
                           : lead >= 0xC2 && lead < 0xE0 ? 2
                           : lead >= 0xE0 && lead < 0xF0 ? 3
                           : lead >= 0xF0 && lead < 0xF5 ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        char32_t value = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string answer105(const std::string& props) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><document><data><fiscprops>)"
           R"(<prop tag="1" value="first"/>)" +
           props + "</fiscprops></data></document>";
}

struct Script {
    const char* method;
    const char* path;
    std::string body;
};

struct TextCase {
    const char* name;
    const char* hostMethod;
    bool format105;
    std::vector<Script> scripts;
    const char* group;  // nullptr: an attribute of Parameters itself
    const char* attribute;
    std::string expected;
};

std::string valueOf(const Output& out, const char* group, const char* attribute) {
    const Attributes* attributes = &out.parameters;
    for (const auto& [name, counters] : out.groups) {
        if (group != nullptr && name == group) {
            attributes = &counters;
        }
    }
    for (const auto& [name, value] : *attributes) {
        if (name == attribute) {
            return value;
        }
    }
    return "<absent>";
}

class RegisterTextTest : public OperationTest {};

TEST_F(RegisterTextTest, NeverTurnsADoneOperationIntoAFailure) {
    // Named UTF-8: without a name, bytes that are no UTF-8 are windows-1251.
    const std::string status105 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<cashboxStatus><cash>100</cash><fsStatus><transport><offlineDocsCount>3\xFF"
        "</offlineDocsCount><firstDocNumber>&#xD800;5</firstDocNumber></transport></fsStatus>"
        "</cashboxStatus>";
    const std::vector<TextCase> cases = {
        {"status 1.05, a byte of another encoding",
         "GetCurrentStatus",
         true,
         {{"GET", "/cashboxstatus.xml", status105}},
         nullptr,
         "BacklogDocumentsCounter",
         std::string("3") + kReplacement},
        {"status 1.05, a reference to half a surrogate pair",
         "GetCurrentStatus",
         true,
         {{"GET", "/cashboxstatus.xml", status105}},
         nullptr,
         "BacklogDocumentFirstNumber",
         times(3, kReplacement) + "5"},
        {"open 1.05, a cut sequence",
         "OpenShift",
         true,
         {{"POST", "/cycleopen.xml",
           answer105(R"(<prop tag="1038" value="1)"
                     "\xC3"
                     R"("/>)")}},
         nullptr,
         "ShiftNumber",
         std::string("1") + kReplacement},
        {"open 1.05, a reference to half a surrogate pair",
         "OpenShift",
         true,
         {{"POST", "/cycleopen.xml", answer105(R"(<prop tag="1038" value="&#xDBFF;"/>)")}},
         nullptr,
         "ShiftNumber",
         times(3, kReplacement)},
        {"close 1.05",
         "CloseShift",
         true,
         {{"GET", "/xreport.xml", answer105("")},
          {"GET", "/cashboxstatus.xml", status105},
          {"POST", "/cycleclose.xml", answer105(R"(<prop tag="1038" value="&#xDC00;9"/>)")}},
         nullptr,
         "ShiftNumber",
         times(3, kReplacement) + "9"},
        {"open 1.05, a control character by reference",
         "OpenShift",
         true,
         {{"POST", "/cycleopen.xml", answer105(R"(<prop tag="1038" value="&#x8;4"/>)")}},
         nullptr,
         "ShiftNumber",
         std::string(kReplacement) + "4"},
        {"open 1.2, a byte of another encoding in a text not used",
         "OpenShift",
         false,
         {{"POST", "/api012/v1/cycleopen.json",
           "{\"result\":0,\"message\":\"\xFF\",\"document\":{\"cycle\":8}}"}},
         nullptr,
         "ShiftNumber",
         "8"},
        {"close 1.2, a byte of another encoding in a copied text",
         "CloseShift",
         false,
         {{"POST", "/api012/v1/cycleclose.json",
           "{\"result\":0,\"document\":{\"cycle\":9,\"fsCounters\":{\"debit\":"
           "{\"count\":1,\"totalAmount\":\"5\xFF\"}}}}"}},
         "CountersOperationType1",
         "TotalChecksAmount",
         std::string("5") + kReplacement},
        {"close 1.2, half a surrogate pair escaped",
         "CloseShift",
         false,
         {{"POST", "/api012/v1/cycleclose.json",
           R"({"result":0,"document":{"fsCounters":{"debit":{"totalAmount":"10.00\ud800"}}}})"}},
         "CountersOperationType1",
         "TotalChecksAmount",
         std::string("10.00") + kReplacement},
        // A strict XML reader (the host's) refuses the whole document for one of them.
        {"close 1.2, control characters and a noncharacter escaped",
         "CloseShift",
         false,
         {{"POST", "/api012/v1/cycleclose.json",
           R"({"result":0,"document":{"fsCounters":{"debit":{"totalAmount":"1\u0001\u001f\ufffe2"}}}})"}},
         "CountersOperationType1",
         "TotalChecksAmount",
         "1" + times(3, kReplacement) + "2"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        reg.clearScripts();
        reg.clearRequests();
        use105(c.format105);
        for (const Script& s : c.scripts) {
            reg.on(s.method, s.path).reply(200, s.body);
        }
        const CallResult r = callMethod(c.hostMethod);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool()) << addin().lastError().text;
        EXPECT_EQ(reg.requestCount(), c.scripts.size());
        EXPECT_EQ(valueOf(readOutput(r.text(2)), c.group, c.attribute), c.expected) << r.text(2);
    }
    EXPECT_EQ(addin().lastError().code, 0) << addin().lastError().text;
    EXPECT_TRUE(wellFormedUtf8(logText()));
}

// The value of the first attribute of that name anywhere in the document.
std::string attributeAnywhere(const std::string& xml, const char* name) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        return "not XML: " + xml;
    }
    std::vector<const tinyxml2::XMLElement*> pending;
    if (const auto* root = doc.RootElement()) {
        pending.push_back(root);
    }
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        if (const char* value = element->Attribute(name)) {
            return value;
        }
        for (const auto* child = element->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            pending.push_back(child);
        }
    }
    return "<absent>";
}

std::string withNul(std::string before, const std::string& after) {
    before.push_back('\0');
    return before + after;
}

// What the host gets of a register's text: an attribute of the output document,
// or the last error.
struct ShownCase {
    const char* name;
    bool format105;
    Script script;
    std::vector<Arg> call;  // the host's arguments; output documents are the last one
    const char* attribute;  // nullptr: the call fails, and the text is the last error's
    std::string expected;
};

// The text with U+FFFD between its parts.
std::string replacedBetween(std::initializer_list<const char*> parts) {
    std::string text;
    for (const char* part : parts) {
        text += (text.empty() ? "" : kReplacement) + std::string(part);
    }
    return text;
}

class RegisterTextShownTest : public RegisterTextTest {
  protected:
    void expectShown(const char* hostMethod, const std::vector<ShownCase>& cases) {
        for (const ShownCase& c : cases) {
            SCOPED_TRACE(c.name);
            reg.clearScripts();
            use105(c.format105);
            reg.on(c.script.method, c.script.path).reply(200, c.script.body);
            const CallResult r = addin().callWith(hostMethod, c.call);
            ASSERT_TRUE(r.ok);
            if (c.attribute != nullptr) {
                EXPECT_TRUE(r.retBool()) << addin().lastError().text;
                EXPECT_EQ(attributeAnywhere(r.text(c.call.size() - 1), c.attribute), c.expected);
            } else {
                EXPECT_FALSE(r.retBool());
                const std::string text = addin().lastError().text;
                EXPECT_NE(text.find(c.expected), std::string::npos) << text;
            }
        }
        EXPECT_TRUE(wellFormedUtf8(logText()));
    }
};

std::string refusal105(const std::string& description) {
    return "<document><result>5</result><message><resultDescription>" + description +
           "</resultDescription></message></document>";
}

// A NUL in a register's text, however the register writes it, cuts nothing off:
// it reaches the host as U+FFFD, with the rest of the text behind it.
TEST_F(RegisterTextShownTest, ANulCutsNoText) {
    const std::vector<Arg> table = {Arg::text("1"), Arg::out()};
    const std::vector<Arg> shift = {Arg::text("1"), Arg::text(kInput), Arg::out()};
    const std::vector<Arg> cash = {Arg::text("1"), Arg::text(kInput), Arg::real(-10)};
    const std::string company = replacedBetween({"ООО", "Ромашка"});
    const std::string refused = replacedBetween({"Нет", "бумаги"});
    const char* const status12 = "/api012/v1/cashboxstatus.json";
    expectShown(
        "GetDataKKT",
        {
            {"1.2, escaped",
             false,
             {"GET", status12, R"({"result":0,"status":{"reg":{"ownerName":"ООО\u0000Ромашка"}}})"},
             table,
             "CompanyName",
             company},
            {"1.2, a raw byte",
             false,
             {"GET", status12,
              withNul(R"({"result":0,"status":{"reg":{"ownerName":"ООО)", R"(Ромашка"}}})")},
             table,
             "CompanyName",
             company},
            {"1.05, escaped",
             true,
             {"GET", "/cashboxstatus.json",
              R"({"protocol":1,"cashboxStatus":{"userName":"ООО\u0000Ромашка"}})"},
             table,
             "CompanyName",
             company},
        });
    expectShown(
        "CashInOutcome",
        {
            {"1.2 refusal, escaped",
             false,
             {"GET", "/api012/v1/payout.json", R"({"result":5,"message":"Нет\u0000бумаги"})"},
             cash,
             nullptr,
             "Код ошибки 5 " + refused},
        });
    expectShown(
        "OpenShift",
        {
            {"1.05, every reference to NUL",
             true,
             {"POST", "/cycleopen.xml",
              answer105(R"(<prop tag="1038" value="1&#0;2&#x0;3&#;4&#x;5&#000;6&#x00;7"/>)")},
             shift,
             "ShiftNumber",
             replacedBetween({"1", "2", "3", "4", "5", "6", "7"})},
            // The parser's arithmetic wraps these round to 0.
            {"1.05, references beyond Unicode",
             true,
             {"POST", "/cycleopen.xml",
              answer105(R"(<prop tag="1038" value="1&#x100000000;2&#1)" + std::string(32, '0') +
                        R"(;3"/>)")},
             shift,
             "ShiftNumber",
             replacedBetween({"1", "2", "3"})},
            {"1.05, a raw byte",
             true,
             {"POST", "/cycleopen.xml",
              answer105(withNul(R"(<prop tag="1038" value="1)", R"(2"/>)"))},
             shift,
             "ShiftNumber",
             replacedBetween({"1", "2"})},
            {"1.05 refusal, by reference",
             true,
             {"POST", "/cycleopen.xml", refusal105("Нет&#0;бумаги")},
             shift,
             nullptr,
             refused},
            {"1.05 refusal, a raw byte",
             true,
             {"POST", "/cycleopen.xml", refusal105(withNul("Нет", "бумаги"))},
             shift,
             nullptr,
             refused},
        });
}

// A format 1.05 answer that names no encoding is read as UTF-8 where it is
// UTF-8, and as windows-1251, which registers send, where it is not; an
// encoding it names is read as named.
TEST_F(RegisterTextShownTest, AnAnswerThatNamesNoEncodingIsWindows1251WhereItIsNoUtf8) {
    const std::vector<Arg> shift = {Arg::text("1"), Arg::text(kInput), Arg::out()};
    // "Смена закрыта" in windows-1251.
    const std::string windows1251 = "\xD1\xEC\xE5\xED\xE0 \xE7\xE0\xEA\xF0\xFB\xF2\xE0";
    const auto refusal = [&](const char* name, const std::string& head,
                             const std::string& description, std::string expected) {
        return ShownCase{name,  true,    {"POST", "/cycleopen.xml", head + refusal105(description)},
                         shift, nullptr, std::move(expected)};
    };
    expectShown(
        "OpenShift",
        {
            refusal("no declaration", "", windows1251, "Смена закрыта"),
            refusal("a declaration without an encoding", R"(<?xml version="1.0"?>)", windows1251,
                    "Смена закрыта"),
            refusal("UTF-8 without a declaration", "", "Смена закрыта", "Смена закрыта"),
            refusal("named UTF-8", R"(<?xml version="1.0" encoding="UTF-8"?>)", windows1251,
                    times(5, kReplacement) + " " + times(7, kReplacement)),
            refusal("named windows-1251", R"(<?xml version="1.0" encoding="windows-1251"?>)",
                    windows1251, "Смена закрыта"),
        });
}
}  // namespace
}  // namespace operations_test
