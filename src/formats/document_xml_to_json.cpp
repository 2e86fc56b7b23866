// Attributes of the host's XML documents copied into the register's JSON requests.
#include <exception>
#include <string>

#include "formats/document.h"
#include "records/call.h"

namespace velto {

void putXMLValueToOutJSONDoc(const Call& call, const tinyxml2::XMLDocument& xml, Json& doc,
                             std::string_view objectKey, std::string_view valueKey,
                             std::string_view elementName, std::string_view attrName) {
    putXMLValueToOutJSONDoc(call, xml, doc, objectKey, valueKey, elementName, attrName, {});
}

void putXMLValueToOutJSONDoc(const Call& call, const tinyxml2::XMLDocument& xml, Json& doc,
                             std::string_view objectKey, std::string_view valueKey,
                             std::string_view elementName, std::string_view attrName,
                             std::string_view defaultValue) {
    std::string value =
        getXMLAttr(&xml, std::string(elementName).c_str(), std::string(attrName).c_str());
    if (value.empty()) {
        value = defaultValue;
    }
    if (value.empty()) {
        return;
    }
    try {
        // Throws before changing anything when doc or doc[objectKey] holds
        // something other than an object.
        doc[std::string(objectKey)][std::string(valueKey)] = std::move(value);
    } catch (const std::exception& e) {
        writeDebugLog(call, "putXMLValueToOutJSONDoc error=", e.what());
    }
}

}  // namespace velto
