/*
 * Builds indented XML text by appending to one string, so calls must come in document order. A
 * start tag stays open after its name: attributes go in first, and the next child, text or close
 * ends it. Children stand on lines of their own, four blanks per level, except while the depth of
 * an element with text is held, where a line break would become part of its content. Element names
 * are kept as pointers until their close, so the caller's strings must live that long.
 */
#include "transport/xml_writer.h"

#include <cstring>
#include <utility>

namespace {

// What the printer writes in place of a character, in an attribute (all five)
// and in text (only &, < and >); nullptr where the character stands as it is.
const char* entityOf(unsigned char c, bool attribute) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return attribute ? "&quot;" : nullptr;
        case '\'':
            return attribute ? "&apos;" : nullptr;
        default:
            return nullptr;
    }
}

// Characters that may need an entity: all of them lie below 64, so one test
// passes over every other byte, UTF-8 included.
bool mayNeedEntity(unsigned char c) {
    return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

}  // namespace

void XMLTextWriter::indent(int depth) {
    out_.append(static_cast<std::size_t>(depth) * 4, ' ');
}

void XMLTextWriter::sealElement() {
    if (elementJustOpened_) {
        elementJustOpened_ = false;
        out_.push_back('>');
    }
}

void XMLTextWriter::prepareForNewNode() {
    sealElement();
    if (firstElement_) {
        indent(depth_);
    } else if (textDepth_ < 0) {
        out_.push_back('\n');
        indent(depth_);
    }
    firstElement_ = false;
}

void XMLTextWriter::declaration() {
    prepareForNewNode();
    out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

void XMLTextWriter::open(const char* name) {
    prepareForNewNode();
    open_.push_back(name);
    out_.push_back('<');
    out_.append(name);
    elementJustOpened_ = true;
    ++depth_;
}

void XMLTextWriter::escaped(const char* value, bool attribute) {
    const char* run = value;
    const char* p = value;
    for (; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 64 || !mayNeedEntity(c)) {
            continue;
        }
        if (const char* entity = entityOf(c, attribute)) {
            // For "a<b" this copies "a", then the entity, and the next run starts at "b"; the
            // append after the loop writes that rest.
            out_.append(run, static_cast<std::size_t>(p - run));
            out_.append(entity);
            run = p + 1;
        }
    }
    out_.append(run, static_cast<std::size_t>(p - run));
}

void XMLTextWriter::attribute(const char* name, const char* value) {
    out_.push_back(' ');
    out_.append(name);
    out_.append("=\"");
    escaped(value != nullptr ? value : "", true);
    out_.push_back('"');
}

void XMLTextWriter::text(const char* value) {
    // The depth of the element that holds the text: 1 for a child of the root, whose close brings
    // depth_ back to 1 and clears the mark.
    textDepth_ = depth_ - 1;
    sealElement();
    escaped(value != nullptr ? value : "", false);
}

void XMLTextWriter::close() {
    --depth_;
    const char* name = open_.back();
    open_.pop_back();
    // Still open means that nothing followed the attributes. An empty text has already sealed the
    // tag, so it gives a start and an end tag.
    if (elementJustOpened_) {
        out_.append("/>");
    } else {
        if (textDepth_ < 0) {
            out_.push_back('\n');
            indent(depth_);
        }
        out_.append("</");
        out_.append(name);
        out_.push_back('>');
    }
    if (textDepth_ == depth_) {
        textDepth_ = -1;
    }
    if (depth_ == 0) {
        out_.push_back('\n');
    }
    elementJustOpened_ = false;
}

std::string XMLTextWriter::take() {
    return std::exchange(out_, std::string());
}
