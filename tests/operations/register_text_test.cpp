// Texts from the register that are not UTF-8 (bytes of another encoding, a
// reference to half a surrogate pair, an escape of one in JSON) or hold
// characters that XML does not allow: the operation the register has carried
// out is still reported as done, the texts reach the host's document and the
// log with U+FFFD in place of what cannot be shown.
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
    const std::string status105 =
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

}  // namespace
}  // namespace operations_test
