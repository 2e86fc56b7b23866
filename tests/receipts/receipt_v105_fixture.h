// The stage of the format 1.05 receipt tests: a fresh add-in switched to the
// format 1.05 service, pointed at the fake register, the time zone pinned, and
// readers that turn the request and the output document into plain values.
#pragma once

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "operations/operations_fixture.h"

namespace receipt_v105_test {

using operations_test::Attributes;
using operations_test::attributesOf;
using operations_test::outline;
using velto::test::Arg;
using velto::test::CallResult;

inline constexpr const char* kPath = "/fiscalcheck.xml";

// A registered receipt as a register answers it: the document's name first,
// then its fiscal attributes.
inline constexpr const char* kRegistered =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<document><data><docNumber>1187</docNumber><fiscprops>)"
    R"(<prop tag="1000" value="КАССОВЫЙ ЧЕК"/>)"
    R"(<prop tag="1012" value="05 Mar 2024 10:20:30 +0300"/>)"
    R"(<prop tag="1040" value="1187"/>)"
    R"(<prop tag="1077" value="3522746513"/>)"
    R"(<prop tag="1038" value="41"/>)"
    R"(<prop tag="1042" value="23"/>)"
    R"(<prop tag="1060" value="www.nalog.gov.ru"/>)"
    R"(</fiscprops></data></document>)";

class ReceiptV105Test : public operations_test::OperationTest {
  protected:
    void SetUp() override {
        OperationTest::SetUp();
        use105(true);
        reg.on("POST", kPath).reply(200, kRegistered);
    }

    CallResult send(const std::string& package, bool notPrint = false) {
        return addin().call("ProcessCheck", {Arg::text("1"), Arg::boolean(notPrint),
                                             Arg::text(package), Arg::out()});
    }
};

// The outline of a request body (see operations_test::outline) with the
// session identifier, fresh on every request, written as "ID" once it is known
// to be a decimal number.
inline std::string requestOutline(const std::string& body) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(body.c_str(), body.size()) != tinyxml2::XML_SUCCESS ||
        doc.RootElement() == nullptr) {
        return "not XML: " + body;
    }
    if (auto* session = doc.RootElement()->FirstChildElement("sessionId")) {
        const char* id = session->GetText();
        EXPECT_TRUE(id != nullptr && std::regex_match(id, std::regex("[0-9]+"))) << body;
        session->SetText("ID");
    }
    return outline(doc.RootElement());
}

// The outlines of the receipt's props that follow the taxation system (1055):
// its text lines, barcodes and positions, in order.
inline std::vector<std::string> positionProps(const std::string& body) {
    std::vector<std::string> props;
    tinyxml2::XMLDocument doc;
    doc.Parse(body.c_str(), body.size());
    const auto* root = doc.RootElement();
    const auto* data = root != nullptr ? root->FirstChildElement("data") : nullptr;
    const auto* fiscprops = data != nullptr ? data->FirstChildElement("fiscprops") : nullptr;
    bool after = false;
    for (const auto* p = fiscprops != nullptr ? fiscprops->FirstChildElement() : nullptr;
         p != nullptr; p = p->NextSiblingElement()) {
        if (after) {
            props.push_back(outline(p));
        }
        const char* tag = p->Attribute("tag");
        after = after || (tag != nullptr && std::string(tag) == "1055");
    }
    return props;
}

// The attributes of DocumentOutputParameters/Parameters.
inline Attributes outputParameters(const std::string& text) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS ||
        doc.RootElement() == nullptr) {
        ADD_FAILURE() << "not a document: " << text;
        return {};
    }
    EXPECT_STREQ(doc.RootElement()->Name(), "DocumentOutputParameters");
    const auto* parameters = doc.RootElement()->FirstChildElement("Parameters");
    return parameters != nullptr ? attributesOf(parameters) : Attributes{};
}

}  // namespace receipt_v105_test
