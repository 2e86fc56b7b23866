/*
 * Builds XML in one growing string and puts off the end of each start tag: open() and attribute()
 * leave it without its bracket, and the next call settles it, as ">" for content or "/>" when
 * close() follows at once. Line breaks depend on depth_ and textDepth_. For example open a, open
 * b, text "x&y" and two closes put b on its own line, indented by four, as <b>x&amp;y</b>. Calls
 * must nest, since close() pops the innermost name without checking that there is one.
 */
#include "formats/xml_writer.h"

#include <cstring>
#include <utility>

namespace velto {

namespace {

// The bytes at which a value stops to be copied: the terminating NUL, and
// those the printer writes as entities (all five in an attribute, &, < and >
// in text).
struct StopTable {
    bool attribute[256] = {};
    bool text[256] = {};
    constexpr StopTable() {
        for (const unsigned char c : {'\0', '&', '<', '>'}) {
            attribute[c] = true;
            text[c] = true;
        }
        attribute[static_cast<unsigned char>('"')] = true;
        attribute[static_cast<unsigned char>('\'')] = true;
    }
};
constexpr StopTable kStops;

const char* entityOf(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        // Only the apostrophe gets here: escaped() returns at a NUL before asking for an entity.
        default:
            return "&apos;";
    }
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
    // The first node gets no line break before it; later ones do, unless they stand inside an
    // element with text.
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
    // Only the pointer is kept, so the name must stay alive and unchanged until the matching
    // close().
    open_.push_back(name);
    out_.push_back('<');
    out_.append(name);
    elementJustOpened_ = true;
    ++depth_;
}

void XMLTextWriter::escaped(const char* value, bool attribute) {
    const bool* stops = attribute ? kStops.attribute : kStops.text;
    const char* run = value;
    for (;;) {
        const char* p = run;
        // The NUL is a stop in both tables, which ends this scan; the cast keeps bytes from 0x80
        // up from becoming negative indexes.
        while (!stops[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        out_.append(run, static_cast<std::size_t>(p - run));
        if (*p == '\0') {
            return;
        }
        out_.append(entityOf(*p));
        run = p + 1;
    }
}

void XMLTextWriter::attribute(const char* name, const char* value) {
    const std::size_t nameLength = std::strlen(name);
    const std::size_t at = out_.size();
    // Room for the blank, the name, "=" and the opening quote: 7 bytes for "GUID". All are filled
    // before escaped() appends, which may move the buffer and leave p dangling.
    out_.resize(at + nameLength + 3);
    char* p = out_.data() + at;
    *p++ = ' ';
    std::memcpy(p, name, nameLength);
    p[nameLength] = '=';
    p[nameLength + 1] = '"';
    escaped(value != nullptr ? value : "", true);
    out_.push_back('"');
}

void XMLTextWriter::text(const char* value) {
    // The depth close() will have once it has counted this element out, so that the matching
    // close() ends the ban on line breaks.
    textDepth_ = depth_ - 1;
    sealElement();
    escaped(value != nullptr ? value : "", false);
}

void XMLTextWriter::close() {
    --depth_;
    const char* name = open_.back();
    open_.pop_back();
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

bool XMLTextWriter::repeat(const Run& run) {
    // A tag still lacking its bracket, a writer with no node yet or another depth would each need
    // different leading bytes.
    if (elementJustOpened_ || firstElement_ || run.depth != depth_ ||
        run.textDepthBefore != textDepth_) {
        return false;
    }
    out_.append(run.bytes);
    textDepth_ = run.textDepthAfter;
    return true;
}

std::string XMLTextWriter::take() {
    return std::exchange(out_, std::string());
}

}  // namespace velto
