// The stage of the status and shift tests: a fresh add-in pointed at the fake
// register, a pinned time zone, and readers that turn the add-in's documents
// into plain values a test can compare as a whole.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "support/portable.h"
#include "support/register_fixture.h"

namespace operations_test {

using velto::test::Arg;
using velto::test::CallResult;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Moscow time without daylight saving, written out so no zone database is needed.
inline constexpr const char* kZone = "MSK-3";

inline constexpr const char* kInput =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<InputParameters><Parameters CashierName="Иванов И.И." CashierINN="771234567890"/>)"
    R"(</InputParameters>)";

// Attributes of an element, in document order.
inline Attributes attributesOf(const tinyxml2::XMLElement* element) {
    Attributes attributes;
    for (const auto* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        attributes.emplace_back(a->Name(), a->Value());
    }
    return attributes;
}

// An XML document written as one line: name(attributes)[text]{children}. Blank
// text between elements is left out, so the printer's indentation does not count.
inline std::string outline(const tinyxml2::XMLElement* element) {
    std::string text = element->Name();
    const Attributes attributes = attributesOf(element);
    if (!attributes.empty()) {
        text += "(";
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            text += (i == 0 ? "" : ",") + attributes[i].first + "=" + attributes[i].second;
        }
        text += ")";
    }
    if (const char* own = element->GetText(); own != nullptr && *own != '\0') {
        text += std::string("[") + own + "]";
    }
    if (element->FirstChildElement() != nullptr) {
        text += "{";
        for (const auto* child = element->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            text += (child == element->FirstChildElement() ? "" : " ") + outline(child);
        }
        text += "}";
    }
    return text;
}

inline std::string outlineOf(const std::string& xml) {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS ||
        doc.RootElement() == nullptr) {
        return "not XML: " + xml;
    }
    return outline(doc.RootElement());
}

// The output document as the host reads it: the attributes of
// OutputParameters/Parameters and, in document order, each child of Parameters
// with the attributes of its OperationCounters/Parameters.
struct Output {
    std::string declaration;
    Attributes parameters;
    std::vector<std::pair<std::string, Attributes>> groups;

    bool operator==(const Output&) const = default;
};

inline void PrintTo(const Output& out, std::ostream* os) {
    *os << "\n  Parameters:";
    for (const auto& [name, value] : out.parameters) {
        *os << " " << name << "=\"" << value << "\"";
    }
    for (const auto& [group, counters] : out.groups) {
        *os << "\n  " << group << ":";
        for (const auto& [name, value] : counters) {
            *os << " " << name << "=\"" << value << "\"";
        }
    }
}

inline Output readOutput(const std::string& xml) {
    Output out;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
        ADD_FAILURE() << "the output is not XML: " << xml;
        return out;
    }
    if (const auto* first = doc.FirstChild(); first != nullptr && first->ToDeclaration()) {
        out.declaration = first->Value();
    }
    const auto* root = doc.RootElement();
    if (root == nullptr || std::string(root->Name()) != "OutputParameters") {
        ADD_FAILURE() << "no OutputParameters root: " << xml;
        return out;
    }
    const auto* parameters = root->FirstChildElement("Parameters");
    if (parameters == nullptr) {
        ADD_FAILURE() << "no Parameters: " << xml;
        return out;
    }
    out.parameters = attributesOf(parameters);
    for (const auto* group = parameters->FirstChildElement(); group != nullptr;
         group = group->NextSiblingElement()) {
        const auto* inner = group->FirstChildElement("OperationCounters");
        const auto* counters = inner != nullptr ? inner->FirstChildElement("Parameters") : nullptr;
        out.groups.emplace_back(group->Name(),
                                counters != nullptr ? attributesOf(counters) : Attributes{});
    }
    return out;
}

// The four counter groups with the same four values.
inline std::vector<std::pair<std::string, Attributes>> sameCounters(const char* checks,
                                                                    const char* amount) {
    std::vector<std::pair<std::string, Attributes>> groups;
    for (int type = 1; type <= 4; ++type) {
        groups.emplace_back("CountersOperationType" + std::to_string(type),
                            Attributes{{"CheckCount", checks},
                                       {"TotalChecksAmount", amount},
                                       {"CorrectionCheckCount", checks},
                                       {"TotalCorrectionChecksAmount", amount}});
    }
    return groups;
}

// A local time written by a pattern, `secondsAgo` before now (zone pinned by the test).
inline std::string localTimeAgo(long secondsAgo, const char* pattern) {
    const std::time_t when = std::time(nullptr) - secondsAgo;
    const std::tm parts = velto::test::localTime(when);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return std::string(buffer, length);
}

// Replaces every "{key}" in `text`.
inline std::string fill(std::string text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        const std::string marker = "{" + key + "}";
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
            text.replace(at, marker.size(), value);
            at += value.size();
        }
    }
    return text;
}

class OperationTest : public velto::test::RegisterTest {
  protected:
    void SetUp() override {
        RegisterTest::SetUp();
        savedZone_ = velto::test::getEnv("TZ");
        velto::test::setTimeZone(std::string(kZone));
    }

    void TearDown() override {
        velto::test::setTimeZone(savedZone_);
        RegisterTest::TearDown();
    }

    // The host's call of a status or shift method: device, input document, output.
    CallResult callMethod(const char* name, const std::string& input = kInput) {
        return addin().call(name, {Arg::text("1"), Arg::text(input), Arg::out()});
    }

    // The paths (with their queries) of every request, in order.
    std::vector<std::string> sentTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : reg.requests()) {
            targets.push_back(request.method + " " + request.target);
        }
        return targets;
    }

  private:
    std::optional<std::string> savedZone_;
};

}  // namespace operations_test
