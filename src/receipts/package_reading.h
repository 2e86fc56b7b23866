// The host's check package as the receipt requests read it. A small package is
// parsed whole. A large one is parsed in parts: what surrounds its positions as
// one document, and each position on its own while the request is written, so
// that a receipt of many thousands of positions never holds a tree of them all
// (a tinyxml2 element with its attributes takes several times its text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tinyxml2.h>

#include "transport/document.h"

// Raised by a walk over the positions of a package read in parts when one of
// them does not parse: the package is then read again whole, so that the host
// learns what the parser says of the whole document.
class PositionUnreadable : public std::runtime_error {
  public:
    PositionUnreadable() : std::runtime_error("a position of the package does not parse") {}
};

class ReceiptPackage {
  public:
    // A package parsed whole, held by the caller. `valuesAreText`: the text it
    // was parsed from is known to hold no value that cannot go out as text.
    explicit ReceiptPackage(const tinyxml2::XMLDocument& whole, bool valuesAreText = false)
        : document_(&whole), valuesAreText_(valuesAreText) {}

    // The package read in parts, when it can be: `text` (at most maxBytes) is
    // valid UTF-8 whose character references all stand for characters, so that
    // every value in it is text; it has the root CheckPackage with a Positions
    // element of at least one child element; everything around the positions
    // parses within the bounds of a whole parse; and nothing in it is of a form
    // this reading does not know (a CDATA section, a document type, deep
    // nesting, text among the positions, an element wider than the parser's
    // bound). Otherwise nothing, and `text` is left as it was.
    static std::optional<ReceiptPackage> readInParts(std::string& text, std::size_t maxBytes);

    // The whole document, or in parts the document around the positions (its
    // Positions element without children).
    const tinyxml2::XMLDocument& document() const { return *document_; }
    bool inParts() const { return owned_ != nullptr; }

    // The child elements of CheckPackage/Positions with that name (all of them
    // when `name` is empty).
    std::size_t countPositions(std::string_view name = {}) const;

    // Calls visit(const tinyxml2::XMLElement&) for each child element of
    // CheckPackage/Positions, in order. Read in parts, each is parsed just before
    // it is visited; one that does not parse throws PositionUnreadable.
    void forEachPosition(const std::function<void(const tinyxml2::XMLElement&)>& visit) const;

    // The first attribute value that cannot go out as text (see
    // firstUnconvertibleAttribute), looked for only where the text it was read
    // from does not already rule one out.
    std::optional<UnconvertibleAttribute> firstUnconvertibleAttribute() const;

    // Read in parts: whether a walk has parsed every position.
    bool walkedAll() const { return walkedAll_; }

    // Read in parts: the text it was read from, given back.
    std::string takeText() { return std::move(text_); }

  private:
    ReceiptPackage() = default;
    // Parsed whole: the first child element of CheckPackage/Positions.
    const tinyxml2::XMLElement* firstPosition() const;

    std::unique_ptr<tinyxml2::XMLDocument> owned_;
    const tinyxml2::XMLDocument* document_ = nullptr;
    std::string text_;
    // Each position's place in text_: its first byte and its size.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> positions_;
    mutable bool walkedAll_ = false;
    bool valuesAreText_ = false;
};

// From this size on (in bytes of UTF-8) a package is read in parts where it can
// be; smaller ones are parsed whole. Changed by tests to read every package in
// parts.
std::size_t packagePartsFrom();
void setPackagePartsFrom(std::size_t bytes);

// What reading the host's package and making the register's request of it gave.
struct PackageRequest {
    XMLReading parsed;    // the parse of the package; not ok: no request was made
    std::string request;  // what `make` returned
};

// Reads the host's check package (`text`, at most maxBytes) and makes the
// request with `make`, which may throw (CheckPackageError for a package that must
// not be sent); `onParsed` runs between the two, and on its own when the package
// does not parse. Read in parts, the log entries of `onParsed` and `make` are
// held until the request is made or refused; a position that turns out not to
// parse drops them, and the package is read again whole and everything runs
// again, as if it had been read whole from the start.
PackageRequest makePackageRequest(std::string text, std::size_t maxBytes,
                                  const std::function<void(const XMLReading&)>& onParsed,
                                  const std::function<std::string(const ReceiptPackage&)>& make);
