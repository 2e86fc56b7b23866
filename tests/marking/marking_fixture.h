// The add-in loaded fresh for each test, pointed at a fake register.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "support/fake_register.h"
#include "support/test_host.h"

namespace marking_test {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

inline constexpr const char* kSessionPath = "/api012/v1/startlabelschecksession.json";
inline constexpr const char* kLabelCheckPath = "/api012/v1/labelcheck.json";

// "0104650117240279215Qbag!" GS "93Zjqw", a shoe box code with its group separator.
inline constexpr const char* kShoesBase64 = "MDEwNDY1MDExNzI0MDI3OTIxNVFiYWchHTkzWmpxdw==";
inline constexpr const char* kShoes =
    "0104650117240279215Qbag!\x1d"
    "93Zjqw";

inline std::string requestKMDocument(const std::string& attributes,
                                     const std::string& children = {}) {
    return "<RequestKM " + attributes + ">" + children + "</RequestKM>";
}

// Root name and attributes of a ProcessingKMResult text, in document order.
inline std::vector<std::pair<std::string, std::string>> resultAttributes(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> attributes;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr) {
        ADD_FAILURE() << "not a document: " << text;
        return attributes;
    }
    attributes.emplace_back("<root>", doc.RootElement()->Name());
    for (auto* a = doc.RootElement()->FirstAttribute(); a; a = a->Next()) {
        attributes.emplace_back(a->Name(), a->Value());
    }
    return attributes;
}

class MarkingHostTest : public velto::test::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        addin.emplace(AddIn::loadFresh());
        ASSERT_TRUE(addin->setParameter("BasicURL", reg.baseUrl()));
        ASSERT_TRUE(addin->setParameter("Login", "kassir"));
        ASSERT_TRUE(addin->setParameter("Password", "s3cr3t"));
        reg.on("GET", kSessionPath).reply(200, R"({"result":0})");
    }

    CallResult requestKM(const std::string& document) {
        return addin->call("RequestKM", {Arg::text("1"), Arg::text(document), Arg::out()});
    }
    CallResult processingResult() {
        return addin->call("GetProcessingKMResult", {Arg::text("1"), Arg::out(), Arg::out()});
    }
    // Leaves -99 in the last error, so that a failure that replaces only the
    // text shows it kept the code.
    void presetLastError() {
        addin->call("Delay", {Arg::integer(1)});
        ASSERT_EQ(addin->lastError().code, -99);
    }

    FakeRegister reg;
    std::optional<AddIn> addin;
};

}  // namespace marking_test
