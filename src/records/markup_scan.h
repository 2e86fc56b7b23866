// What the log's masks read of a text that need not be a document at all: a
// log line with a document in it, the head of a long one, a document broken on
// purpose. They read it the way the parsers would, and never stop at a fault:
// a malformed text must not slip a secret or a buyer's contact past them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Every blank that a reader of the logged text may skip: XML's four, and the
// vertical tab and form feed, which tinyxml2 skips as well (it reads blanks as
// the C library does). Taking a blank for one that no reader skips only masks
// more.
bool isMarkupBlank(char c);

// A byte that may stand in a name of XML as tinyxml2 reads one: none of the
// blanks, "=", ">", "/", "<" and the quotes.
bool isMarkupNameChar(char c);

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// An attribute of a start tag: its name and where its value stands in the
// text, without the quotes.
struct MarkupAttribute {
    std::string_view name;
    std::size_t valueBegin;
    std::size_t valueEnd;
};

// The start tag that begins at text[lt] == '<': its name, its attributes and
// the position behind it. A broken tag (cut off, or with a stray character)
// still yields the attributes read so far; a value that is never closed runs to
// the end of the text. nullopt where no tag begins there (a declaration, a
// comment, an end tag).
struct StartTag {
    std::string_view name;
    std::vector<MarkupAttribute> attributes;
    bool selfClosing = false;
    bool complete = false;
    std::size_t end = 0;  // one past '>', or where reading stopped

    // The attribute of that name, or null.
    const MarkupAttribute* attribute(std::string_view attributeName) const;
};
std::optional<StartTag> readStartTag(std::string_view text, std::size_t lt);

// An attribute value as the XML parser reads it: character references
// ("&#119;", "&#x77;") and the five named entities decoded, a reference to no
// character as U+FFFD; anything it does not know stays as written.
std::string decodeXmlReferences(std::string_view value);

// The value as it may stand between quotes of an attribute.
std::string escapedAttribute(std::string_view value);

// A stretch [begin, end) of a text and what a masked copy shows in its place.
struct Replacement {
    std::size_t begin;
    std::size_t end;
    std::string shown;
};
// The text with the replacements made, in the order of the text. One inside
// another already made is left out, and so is an empty one: an empty value
// hides nothing.
std::string replaced(std::string_view text, std::vector<Replacement>& replacements);

}  // namespace velto
