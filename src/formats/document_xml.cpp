// XML readers and writers by element path, and the document printer.
#include <cstring>
#include <initializer_list>
#include <limits>

#include "formats/bounded_xml.h"
#include "formats/document.h"

namespace velto {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// The null test comes first so that the name is dereferenced only when there is one.
bool isEmptyName(const char* name) {
    return name == nullptr || *name == '\0';
}

// Each step takes the first child element of that name. An empty first name in
// a longer path is skipped, so callers can hand over a path of variable depth;
// any other empty name finds nothing.
const XMLElement* findPath(const XMLNode* node, std::initializer_list<const char*> names) {
    // A null node finds nothing, because the loop then never starts. Just one leading empty name
    // is forgiven: {"", "a"} looks for "a" directly under node, while {"", "", "a"} and a lone
    // {""} give null.
    const XMLNode* current = node;
    const char* const* name = names.begin();
    if (names.size() > 1 && isEmptyName(*name)) {
        ++name;
    }
    for (; name != names.end() && current != nullptr; ++name) {
        // tinyxml2 takes a null name to mean any element, so without this check a null step would
        // match the first child whatever it is called.
        if (isEmptyName(*name)) {
            return nullptr;
        }
        current = current->FirstChildElement(*name);
    }
    return current != nullptr ? current->ToElement() : nullptr;
}

std::string textAt(const XMLNode* node, std::initializer_list<const char*> names) {
    return elementText(findPath(node, names));
}

WideString wideTextAt(const XMLNode* node, std::initializer_list<const char*> names) {
    // Text out of a parsed document is valid UTF-8 (the parser checks nothing
    // more than that), but a reader must never fail: bad bytes give no text.
    return tryUtf8ToWide(textAt(node, names)).value_or(WideString());
}

// The result is -1 for a missing element, for text that does not start with a number and for a
// number outside 32 bits. An element that holds "-1" therefore looks the same as a missing one.
// Trailing text is ignored: "12abc" reads as 12.
std::int32_t intAt(const XMLNode* node, std::initializer_list<const char*> names) {
    const XMLElement* element = findPath(node, names);
    if (element == nullptr) {
        return -1;
    }
    const auto value = parseLeadingInt(elementText(element));
    // The text is parsed as 64 bits first, so 2147483648 arrives here intact and gives -1 instead
    // of wrapping to a negative number in the cast below.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return -1;
    }
    return static_cast<std::int32_t>(*value);
}

// A missing element, a null attr, a missing attribute and an empty attribute all give an empty
// string, so callers cannot tell these cases apart.
std::string attrAt(const XMLNode* node, std::initializer_list<const char*> names,
                   const char* attr) {
    const XMLElement* element = findPath(node, names);
    if (element == nullptr || attr == nullptr) {
        return {};
    }
    const char* value = element->Attribute(attr);
    return value != nullptr ? std::string(value) : std::string();
}

// The document of parent owns the new element, so the pointer must not be deleted by the caller
// and is valid no longer than the document's contents. Null comes back for a null parent or an
// empty name, and passing that null on as the next parent yields null again, so a chain of
// additions needs no check at each step.
XMLElement* appendElement(XMLNode* parent, const char* name) {
    if (parent == nullptr || isEmptyName(name)) {
        return nullptr;
    }
    XMLElement* element = parent->GetDocument()->NewElement(name);
    parent->InsertEndChild(element);
    return element;
}

XMLElement* appendTextElement(XMLNode* parent, const char* name, std::string_view text) {
    XMLElement* element = appendElement(parent, name);
    if (element != nullptr) {
        // Always a text child, even an empty one: the printer then writes an
        // opening and a closing tag, which some readers of these documents expect.
        element->InsertEndChild(parent->GetDocument()->NewText(std::string(text).c_str()));
    }
    return element;
}

}  // namespace

XMLReading readXML(XMLDocument& doc, std::string_view text, XMLSource source) {
    return readXMLWithin(doc, text,
                         source == XMLSource::Host ? kMaxHostDocumentBytes : kMaxAnswerBodyBytes);
}

XMLReading readXMLWithin(XMLDocument& doc, std::string_view text, std::size_t maxBytes) {
    XMLReading reading;
    std::string reason;
    reading.error = parseBoundedXML(doc, text, maxBytes, reason);
    if (!reading.ok()) {
        // Two kinds of failure meet here. When the parser refused the text, the document holds its
        // error; when the reading failed but the document still reports success, the refusal came
        // from the bound. readAnswer105 uses the flag to choose how it words the reason.
        reading.pastBound = doc.ErrorID() == tinyxml2::XML_SUCCESS;
        reading.description = std::move(reason);
    }
    return reading;
}

std::string getXMLText(const XMLNode* node, const char* n1) {
    return textAt(node, {n1});
}

std::string getXMLText(const XMLNode* node, const char* n1, const char* n2) {
    return textAt(node, {n1, n2});
}

std::string getXMLText(const XMLNode* node, const char* n1, const char* n2, const char* n3,
                       const char* n4) {
    return textAt(node, {n1, n2, n3, n4});
}

WideString getXMLTextW(const XMLNode* node, const char* n1) {
    return wideTextAt(node, {n1});
}

WideString getXMLTextW(const XMLNode* node, const char* n1, const char* n2) {
    return wideTextAt(node, {n1, n2});
}

WideString getXMLTextW(const XMLNode* node, const char* n1, const char* n2, const char* n3,
                       const char* n4) {
    return wideTextAt(node, {n1, n2, n3, n4});
}

std::int32_t getXMLInt(const XMLNode* node, const char* n1) {
    return intAt(node, {n1});
}

std::int32_t getXMLInt(const XMLNode* node, const char* n1, const char* n2) {
    return intAt(node, {n1, n2});
}

std::int32_t getXMLInt(const XMLNode* node, const char* n1, const char* n2, const char* n3) {
    return intAt(node, {n1, n2, n3});
}

std::string getXMLAttr(const XMLNode* node, const char* n1, const char* attr) {
    return attrAt(node, {n1}, attr);
}

std::string getXMLAttr(const XMLNode* node, const char* n1, const char* n2, const char* attr) {
    return attrAt(node, {n1, n2}, attr);
}

std::string getXMLAttr(const XMLNode* node, const char* n1, const char* n2, const char* n3,
                       const char* attr) {
    return attrAt(node, {n1, n2, n3}, attr);
}

// Just these two spellings count as true. "TRUE", "1" and an absent attribute are all false.
bool getXMLBoolAttr(const XMLNode* node, const char* n1, const char* attr) {
    const std::string value = attrAt(node, {n1}, attr);
    return value == "True" || value == "true";
}

// Looks up one attribute of a sibling by the value of another: the element whose keyAttr equals
// keyValue gives its wantedAttr. An empty result means either that nothing matched or that the
// value found was itself empty.
std::string getPropValueByTag(const XMLNode* node, const char* name, const char* keyAttr,
                              std::string_view keyValue, const char* wantedAttr) {
    if (node == nullptr || isEmptyName(name) || keyAttr == nullptr || wantedAttr == nullptr) {
        return {};
    }
    const XMLElement* first = node->FirstChildElement(name);
    if (first == nullptr) {
        return {};
    }
    // The search starts after the first element of that name, never with it, and
    // then looks at every following sibling whatever its name.
    for (const XMLElement* e = first->NextSiblingElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        const char* key = e->Attribute(keyAttr);
        // The null test must come first, since comparing a string_view with a null pointer is
        // undefined. The comparison is exact, including case and blanks.
        if (key == nullptr || keyValue != key) {
            continue;
        }
        // A matching element without wantedAttr does not end the search, and a later sibling with
        // the same key can still supply it. An attribute that is present but empty does end it.
        if (const char* wanted = e->Attribute(wantedAttr)) {
            return wanted;
        }
    }
    return {};
}

std::optional<UnconvertibleAttribute> firstUnconvertibleAttribute(const XMLDocument& doc) {
    // Depth first without recursion, so that no document can exhaust the stack.
    const XMLElement* element = doc.FirstChildElement();
    while (element != nullptr) {
        // An element's own attributes are checked before its children, and its children before its
        // next sibling, so the result is the first bad attribute in document order.
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr;
             a = a->Next()) {
            if (!isValidUtf8(a->Value())) {
                return UnconvertibleAttribute{element->Name(), a->Name(), a->Value()};
            }
        }
        if (const XMLElement* child = element->FirstChildElement()) {
            element = child;
            continue;
        }
        // With no children left, climb until some ancestor-or-self has a next sibling. For a(b(c),
        // d), c has none, so the walk climbs to b and then steps to d. After d it climbs to a and
        // on to the document, whose ToElement is null, and that ends both loops.
        while (element != nullptr && element->NextSiblingElement() == nullptr) {
            const XMLNode* parent = element->Parent();
            element = parent != nullptr ? parent->ToElement() : nullptr;
        }
        if (element != nullptr) {
            element = element->NextSiblingElement();
        }
    }
    return std::nullopt;
}

// Looks at the first child node alone: "<a>x<b/>y</a>" gives "x", and an element that starts with
// a comment or a child element gives an empty string even when text follows. A null element is
// allowed, which lets textAt pass the result of findPath straight in.
std::string elementText(const XMLElement* element) {
    if (element == nullptr) {
        return {};
    }
    const XMLNode* child = element->FirstChild();
    if (child == nullptr || child->ToText() == nullptr) {
        return {};
    }
    const char* value = child->Value();
    return value != nullptr ? std::string(value) : std::string();
}

// The document itself serves as the parent node here, and the new root goes behind whatever the
// document already holds.
XMLElement* addXMLRootElement(XMLDocument& doc, const char* name, std::string_view text) {
    return appendTextElement(&doc, name, text);
}

XMLElement* addXMLElement(XMLNode* parent, const char* name, std::string_view text) {
    return appendTextElement(parent, name, text);
}

XMLElement* addXMLElementAttr(XMLNode* parent, const char* name, const char* attrName,
                              std::string_view attrValue) {
    XMLElement* element = appendElement(parent, name);
    // An empty attrName still leaves the new element in place, just without an attribute. The
    // value is copied into a string because tinyxml2 needs a terminated one, so a NUL inside it
    // would cut it short.
    if (element != nullptr && !isEmptyName(attrName)) {
        element->SetAttribute(attrName, std::string(attrValue).c_str());
    }
    return element;
}

XMLElement* addXMLTagValue(XMLNode* parent, const char* name, std::string_view tag,
                           std::string_view value) {
    XMLElement* element = appendElement(parent, name);
    if (element != nullptr) {
        element->SetAttribute("tag", std::string(tag).c_str());
        element->SetAttribute("value", std::string(value).c_str());
    }
    return element;
}

XMLElement* addXMLTag(XMLNode* parent, const char* name, std::string_view tag) {
    XMLElement* element = appendElement(parent, name);
    if (element != nullptr) {
        element->SetAttribute("tag", std::string(tag).c_str());
    }
    return element;
}

std::string xmlToString(const XMLDocument& doc) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating zero.
    const int size = printer.CStrSize();
    // A document that prints nothing leaves the terminator alone, a size of 1, and gives an empty
    // string. The text must be copied out because the buffer belongs to the printer and goes with
    // it on return.
    return size > 1 ? std::string(printer.CStr(), static_cast<std::size_t>(size - 1))
                    : std::string();
}

// Inserted as the first child, the declaration stands ahead of a root added earlier, so this may
// be called before or after the elements are built. A second call would add a second declaration.
void addXMLDeclaration(XMLDocument& doc) {
    // The library's default declaration is version 1.0, encoding UTF-8.
    doc.InsertFirstChild(doc.NewDeclaration());
}

}  // namespace velto
