// Small, forgiving accessors for the documents the driver reads and writes:
// the register's JSON answers, the host's and the register's XML documents,
// money text, dates, base64 and request identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "formats/bounded_json.h"
#include "platform/text.h"

namespace velto {

// Objects keep the order in which members were inserted: requests go out in the
// order the register's documentation lists them, and stored answers keep theirs.
using Json = nlohmann::ordered_json;

class Call;

// The register's JSON answer, or nullopt with the parser's description in `reason`.
// Every answer is read through here: it refuses nesting deeper than kMaxJSONDepth
// (formats/bounded_json.h) before the document exists.
std::optional<Json> parseJSONAnswer(const std::string& answer, std::string& reason);

// The text without the spaces, tabs and line ends around it.
std::string_view trimBlanks(std::string_view text);

// ---- JSON getters: a path of keys, the first outermost; a default on anything missing.
std::string getJSONString(const Json& doc, const std::string& k1);
std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2);
std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2,
                          const std::string& k3);
std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2,
                          const std::string& k3, const std::string& k4);
std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2,
                          const std::string& k3, const std::string& k4, const std::string& k5);
std::int32_t getJSONInt(const Json& doc, const std::string& k1, std::int32_t def);
std::int32_t getJSONInt(const Json& doc, const std::string& k1, const std::string& k2,
                        std::int32_t def);
std::int32_t getJSONInt(const Json& doc, const std::string& k1, const std::string& k2,
                        const std::string& k3, std::int32_t def);
std::int32_t getJSONInt(const Json& doc, const std::string& k1, const std::string& k2,
                        const std::string& k3, const std::string& k4, std::int32_t def);
bool getJSONBool(const Json& doc, const std::string& k1, bool def);
bool getJSONBool(const Json& doc, const std::string& k1, const std::string& k2, bool def);
bool getJSONBool(const Json& doc, const std::string& k1, const std::string& k2,
                 const std::string& k3, bool def);
bool getJSONBool(const Json& doc, const std::string& k1, const std::string& k2,
                 const std::string& k3, const std::string& k4, bool def);

// ---- Reading XML from outside: the host's documents and the register's format
// 1.05 answers are parsed through here and nowhere else, within the bounds of
// records/bounds.h: attributes per element for both, and a size of its own for
// the host's (the register's answers are bounded by the exchange already).
enum class XMLSource { Host, Register };
struct XMLReading {
    tinyxml2::XMLError error = tinyxml2::XML_SUCCESS;
    std::string description;  // the parser's description, or the bound's
    bool pastBound = false;   // refused by a bound before the parser saw it
    bool ok() const { return error == tinyxml2::XML_SUCCESS; }
};
// On a refusal `doc` is left empty.
XMLReading readXML(tinyxml2::XMLDocument& doc, std::string_view text, XMLSource source);
// The same with a bound of its own on the size of the text.
XMLReading readXMLWithin(tinyxml2::XMLDocument& doc, std::string_view text, std::size_t maxBytes);

// ---- XML readers: each step takes the first child element of that name.
// An empty first name means a path of the second name alone.
std::string getXMLText(const tinyxml2::XMLNode* node, const char* n1);
std::string getXMLText(const tinyxml2::XMLNode* node, const char* n1, const char* n2);
std::string getXMLText(const tinyxml2::XMLNode* node, const char* n1, const char* n2,
                       const char* n3, const char* n4);
WideString getXMLTextW(const tinyxml2::XMLNode* node, const char* n1);
WideString getXMLTextW(const tinyxml2::XMLNode* node, const char* n1, const char* n2);
WideString getXMLTextW(const tinyxml2::XMLNode* node, const char* n1, const char* n2,
                       const char* n3, const char* n4);
// -1 when a step is missing or the text does not begin with a decimal number.
std::int32_t getXMLInt(const tinyxml2::XMLNode* node, const char* n1);
std::int32_t getXMLInt(const tinyxml2::XMLNode* node, const char* n1, const char* n2);
std::int32_t getXMLInt(const tinyxml2::XMLNode* node, const char* n1, const char* n2,
                       const char* n3);
std::string getXMLAttr(const tinyxml2::XMLNode* node, const char* n1, const char* attr);
std::string getXMLAttr(const tinyxml2::XMLNode* node, const char* n1, const char* n2,
                       const char* attr);
std::string getXMLAttr(const tinyxml2::XMLNode* node, const char* n1, const char* n2,
                       const char* n3, const char* attr);
bool getXMLBoolAttr(const tinyxml2::XMLNode* node, const char* n1, const char* attr);
// Searches the siblings that FOLLOW the first `name` child (the first one itself
// is never examined) for one whose keyAttr equals keyValue and that carries
// wantedAttr.
std::string getPropValueByTag(const tinyxml2::XMLNode* node, const char* name, const char* keyAttr,
                              std::string_view keyValue, const char* wantedAttr);
// The first attribute, in document order, whose value is not UTF-8 text. The
// parser takes a character reference to half a surrogate pair ("&#xD800;") and
// writes bytes that are no text, so a host document that arrived as valid UTF-16
// can still hold one.
struct UnconvertibleAttribute {
    std::string element;
    std::string attribute;
    std::string value;
};
std::optional<UnconvertibleAttribute> firstUnconvertibleAttribute(const tinyxml2::XMLDocument& doc);
// Text of an element: its first child when that is a text node, else empty.
std::string elementText(const tinyxml2::XMLElement* element);

// ---- XML writers: each appends the new element as the last child and returns it.
// Elements made with a text child (even an empty one) print with both tags.
tinyxml2::XMLElement* addXMLRootElement(tinyxml2::XMLDocument& doc, const char* name,
                                        std::string_view text);
tinyxml2::XMLElement* addXMLElement(tinyxml2::XMLNode* parent, const char* name,
                                    std::string_view text);
tinyxml2::XMLElement* addXMLElementAttr(tinyxml2::XMLNode* parent, const char* name,
                                        const char* attrName, std::string_view attrValue);
tinyxml2::XMLElement* addXMLTagValue(tinyxml2::XMLNode* parent, const char* name,
                                     std::string_view tag, std::string_view value);
tinyxml2::XMLElement* addXMLTag(tinyxml2::XMLNode* parent, const char* name, std::string_view tag);
// The document as tinyxml2's default printer writes it (declaration, indented).
std::string xmlToString(const tinyxml2::XMLDocument& doc);
// A new document with the declaration version 1.0, encoding UTF-8.
void addXMLDeclaration(tinyxml2::XMLDocument& doc);

// ---- From the host's XML into a JSON request.
// Copies one attribute of the first top-level element `elementName` of `xml`
// into doc[objectKey][valueKey] as a JSON string, creating the object when
// missing. An empty attribute writes nothing, or `defaultValue` when that is
// not empty. A JSON type failure is logged and leaves `doc` as it was.
void putXMLValueToOutJSONDoc(const Call& call, const tinyxml2::XMLDocument& xml, Json& doc,
                             std::string_view objectKey, std::string_view valueKey,
                             std::string_view elementName, std::string_view attrName);
void putXMLValueToOutJSONDoc(const Call& call, const tinyxml2::XMLDocument& xml, Json& doc,
                             std::string_view objectKey, std::string_view valueKey,
                             std::string_view elementName, std::string_view attrName,
                             std::string_view defaultValue);

// ---- Text and numbers.
std::vector<std::string> splitString(std::string_view text, char delimiter);
// Leading blanks, an optional sign, then digits up to the first other character.
// nullopt when no digit follows (empty text included) or the value does not fit.
std::optional<std::int64_t> parseLeadingInt(std::string_view text);
// The one rule for the amounts, quantities and payment sums of a receipt: the
// whole text, blanks around it aside, is a decimal number (an optional sign,
// digits, and optionally "." or "," followed by digits). Anything else could be
// read one way by the driver and another way by the register.
bool isDecimalNumber(std::string_view text);
// Money text ("12", "12.5", "12,50") to whole kopecks; extra digits are cut, not
// rounded. The checked form says when the text is not a number or does not fit.
// Both write the same log lines ("getIntPrice <text>", then "rub =", "kop =").
std::optional<std::int32_t> tryGetIntPrice(std::string_view text);
std::int32_t getIntPrice(std::string_view text);  // 0 where tryGetIntPrice fails
// Numbers written the same whatever the process locale (the host may switch the
// process to a locale with a decimal comma).
std::string formatDecimal(double value, int fractionDigits);
std::string formatKopecks(std::int64_t kopecks);  // 1234 -> "12.34"

// ---- Dates: seconds since 1970 UTC, read and written as local time.
std::int64_t parseDateTime(std::string_view text, const char* pattern);
std::string formatDateTime(std::int64_t time, const char* pattern);
// "%d %b %Y %H:%M:%S %z", the zone offset not applied.
std::int64_t parseDateTime105(std::string_view text);
bool isOlderThanDay(std::string_view text);
bool isOlderThanDay(std::string_view text, std::int64_t now);
bool isOlderThanDay105(std::string_view text);
bool isOlderThanDay105(std::string_view text, std::int64_t now);

// ---- Base64 (RFC 4648 alphabet).
std::string base64Encode(const unsigned char* bytes, std::size_t count);
std::string base64Decode(std::string_view text);

// Seconds since 1970 followed directly by a number below 1000000, never the same
// twice in one process.
std::string makeExternalId();

}  // namespace velto
