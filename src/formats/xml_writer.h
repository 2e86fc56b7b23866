// Documents written straight into their text, element by element, as they are
// made: nothing is built, printed and freed on the way. The text is byte for
// byte what tinyxml2's default printer gives for a tree of the same elements
// (the declaration, its indentation of four blanks, its escapes, an element
// with text keeping its children on its own line), so the register and the
// host read what they always read.
#pragma once

#include <string>
#include <vector>

namespace velto {

class XMLTextWriter {
  public:
    XMLTextWriter() = default;

    // <?xml version="1.0" encoding="UTF-8"?>
    void declaration();
    // An element and its attributes; then its text or children, then close().
    void open(const char* name);
    // Only right after open() or another attribute. A value stops at a NUL, as
    // the attributes of a document do.
    void attribute(const char* name, const char* value);
    void attribute(const char* name, const std::string& value) { attribute(name, value.c_str()); }
    // Text inside the element opened last. Even an empty one makes the element
    // print with both tags, which some readers of these documents expect.
    void text(const char* value);
    void text(const std::string& value) { text(value.c_str()); }
    void close();

    // <name>text</name>
    void textElement(const char* name, const std::string& value) {
        open(name);
        text(value);
        close();
    }

    // The text so far; the writer is left empty.
    std::string take();

    // Bytes written so far, and room made for `more` bytes beyond them: a
    // document of many megabytes then grows without copies of itself (pages
    // reserved and never written take no memory).
    std::size_t size() const { return out_.size(); }
    // A run of whole elements that a document repeats, as written the first
    // time (mark() before it, since() after it) and written again (repeat()):
    // the same bytes, when the writer stands where it stood before the first
    // (the same depth, the same place on its line); false, and nothing written,
    // where it does not.
    struct Run {
        std::size_t from = 0;
        int depth = 0;
        int textDepthBefore = -1;
        int textDepthAfter = -1;
        std::string bytes;
    };
    Run mark() const { return Run{out_.size(), depth_, textDepth_, -1, {}}; }
    void since(Run& run) const {
        run.bytes = out_.substr(run.from);
        run.textDepthAfter = textDepth_;
    }
    bool repeat(const Run& run);
    void reserveMore(std::size_t more) { out_.reserve(out_.size() + more); }

  private:
    void prepareForNewNode();
    void sealElement();
    void indent(int depth);
    // `value` with the printer's entities: all five in attributes, & < > in text.
    void escaped(const char* value, bool attribute);

    std::string out_;
    std::vector<const char*> open_;  // names of the open elements, innermost last
    int depth_ = 0;
    int textDepth_ = -1;  // the depth below which text was written: no new lines there
    bool firstElement_ = true;
    bool elementJustOpened_ = false;
};

}  // namespace velto
