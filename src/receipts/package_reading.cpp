#include "receipts/package_reading.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "platform/host_values.h"
#include "records/bounded_xml.h"
#include "records/bounds.h"
#include "records/log.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// A receipt of a few hundred positions: below this its tree is small enough.
constexpr std::size_t kDefaultPartsFrom = std::size_t{256} << 10;
std::atomic<std::size_t> partsFrom{kDefaultPartsFrom};

// Deeper than any check package goes; anything deeper is read whole.
constexpr std::size_t kMaxScannedDepth = 32;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// As the parser takes them: a byte of a multibyte character counts as a letter.
bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at, prefix.size()) == prefix;
}

// Where the positions of a check package stand in its text.
struct PositionsLayout {
    std::size_t contentBegin = 0;  // just after the Positions start tag
    std::size_t contentEnd = 0;    // at its end tag
    std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;
};

// Reads the text up to the end of the first Positions element under the root
// CheckPackage and notes each child element of it. Nothing when the text takes
// any form this reading does not follow exactly as the parser would; the
// package is then parsed whole. Only the text between the positions and the
// bounds of each are taken from here: the parser reads everything else
// (what surrounds the positions, and each position) itself, and any fault it
// finds there sends the package back to the whole parse too.
std::optional<PositionsLayout> layoutOf(std::string_view text) {
    PositionsLayout layout;
    std::vector<std::string_view> open;  // the names of the open elements
    std::size_t positionsLevel = 0;      // open.size() inside Positions; 0 before it
    std::size_t positionBegin = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) {
            return std::nullopt;  // Positions never closed
        }
        if (positionsLevel != 0 && open.size() == positionsLevel) {
            // Between positions: blanks only.
            for (std::size_t k = i; k < lt; ++k) {
                if (!isSpace(text[k])) {
                    return std::nullopt;
                }
            }
        }
        i = lt;
        if (startsWith(text, i, "<!--")) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            i = end + 3;
            continue;
        }
        if (startsWith(text, i, "<?")) {
            const std::size_t end = text.find("?>", i + 2);
            if (end == std::string_view::npos || !open.empty()) {
                return std::nullopt;
            }
            i = end + 2;
            continue;
        }
        if (startsWith(text, i, "<!")) {
            return std::nullopt;  // a CDATA section, a document type
        }
        if (startsWith(text, i, "</")) {
            std::size_t k = i + 2;
            while (k < text.size() && isNameChar(text[k])) {
                ++k;
            }
            const std::string_view name = text.substr(i + 2, k - i - 2);
            while (k < text.size() && isSpace(text[k])) {
                ++k;
            }
            if (k >= text.size() || text[k] != '>' || open.empty() || open.back() != name) {
                return std::nullopt;
            }
            open.pop_back();
            i = k + 1;
            if (positionsLevel != 0 && open.size() == positionsLevel) {
                layout.positions.emplace_back(static_cast<std::uint32_t>(positionBegin),
                                              static_cast<std::uint32_t>(i - positionBegin));
            } else if (positionsLevel != 0 && open.size() + 1 == positionsLevel) {
                layout.contentEnd = lt;
                if (layout.positions.empty()) {
                    return std::nullopt;
                }
                return layout;
            }
            continue;
        }
        // A start tag.
        std::size_t k = i + 1;
        if (k >= text.size() || !isNameStart(text[k])) {
            return std::nullopt;
        }
        while (k < text.size() && isNameChar(text[k])) {
            ++k;
        }
        const std::string_view name = text.substr(i + 1, k - i - 1);
        // Up to its closing ">", stepping over quoted values; each "=" outside
        // them counts as an attribute, as the breadth bound counts them.
        std::size_t attributes = 0;
        bool closed = false;
        bool empty = false;
        for (; k < text.size(); ++k) {
            const char c = text[k];
            if (c == '"' || c == '\'') {
                const std::size_t close = text.find(c, k + 1);
                if (close == std::string_view::npos) {
                    return std::nullopt;
                }
                k = close;
            } else if (c == '=') {
                if (++attributes > kMaxXMLAttributes) {
                    return std::nullopt;
                }
            } else if (c == '>') {
                closed = true;
                empty = text[k - 1] == '/';
                ++k;
                break;
            } else if (c == '<') {
                return std::nullopt;
            }
        }
        if (!closed) {
            return std::nullopt;
        }
        const std::size_t level = open.size();
        if (level == 0 && name != "CheckPackage") {
            return std::nullopt;
        }
        if (positionsLevel != 0 && level == positionsLevel) {
            positionBegin = i;
        }
        if (positionsLevel == 0 && level == 1 && name == "Positions") {
            if (empty) {
                return std::nullopt;  // no positions to read one by one
            }
            positionsLevel = 2;
            layout.contentBegin = k;
        }
        i = k;
        if (empty) {
            if (positionsLevel != 0 && level == positionsLevel) {
                layout.positions.emplace_back(static_cast<std::uint32_t>(positionBegin),
                                              static_cast<std::uint32_t>(i - positionBegin));
            }
            continue;
        }
        if (open.size() >= kMaxScannedDepth) {
            return std::nullopt;
        }
        open.push_back(name);
    }
}

// Whether every character reference of the text stands for a character that
// the parser writes as UTF-8 (not zero, no surrogate, at most U+10FFFF), in a
// form it reads as a reference.
bool referencesAreText(std::string_view text) {
    for (std::size_t at = text.find("&#"); at != std::string_view::npos;
         at = text.find("&#", at + 2)) {
        std::size_t k = at + 2;
        const bool hex = k < text.size() && text[k] == 'x';
        k += hex ? 1 : 0;
        const std::size_t digitsBegin = k;
        std::uint32_t value = 0;
        for (; k < text.size() && k - digitsBegin < 8; ++k) {
            const char c = text[k];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                break;
            }
            value = value * (hex ? 16 : 10) + digit;
        }
        if (k == digitsBegin || k >= text.size() || text[k] != ';' || value == 0 ||
            value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// Valid UTF-8 whose references all stand for characters holds only values
// that are text.
bool holdsOnlyText(std::string_view text) {
    return isValidUtf8(text) && referencesAreText(text);
}

}  // namespace

std::optional<ReceiptPackage> ReceiptPackage::readInParts(std::string& text, std::size_t maxBytes) {
    // Only values that are text: the whole parse would have found none to
    // refuse.
    if (text.size() > maxBytes || text.size() >= std::numeric_limits<std::uint32_t>::max() ||
        !holdsOnlyText(text)) {
        return std::nullopt;
    }
    std::optional<PositionsLayout> layout = layoutOf(text);
    if (!layout) {
        return std::nullopt;
    }
    ReceiptPackage package;
    package.owned_ = std::make_unique<XMLDocument>();
    {
        // Within the same bounds as a whole parse: the pass counted the attributes
        // up to the end of the positions only.
        std::string around = text.substr(0, layout->contentBegin);
        around.append(text, layout->contentEnd, std::string::npos);
        std::string fault;
        if (parseBoundedXML(*package.owned_, around, maxBytes, fault) != tinyxml2::XML_SUCCESS) {
            return std::nullopt;
        }
    }
    package.document_ = package.owned_.get();
    package.positions_ = std::move(layout->positions);
    package.valuesAreText_ = true;
    package.text_ = std::move(text);
    return package;
}

std::optional<UnconvertibleAttribute> ReceiptPackage::firstUnconvertibleAttribute() const {
    if (valuesAreText_) {
        return std::nullopt;
    }
    return ::firstUnconvertibleAttribute(*document_);
}

const XMLElement* ReceiptPackage::firstPosition() const {
    const XMLElement* root = document_->FirstChildElement("CheckPackage");
    const XMLElement* positions = root != nullptr ? root->FirstChildElement("Positions") : nullptr;
    return positions != nullptr ? positions->FirstChildElement() : nullptr;
}

std::size_t ReceiptPackage::countPositions(std::string_view name) const {
    std::size_t count = 0;
    if (inParts()) {
        for (const auto& [begin, size] : positions_) {
            const std::string_view position(text_.data() + begin, size);
            if (name.empty() ||
                (startsWith(position, 1, name) && !isNameChar(position[1 + name.size()]))) {
                ++count;
            }
        }
        return count;
    }
    for (const XMLElement* e = firstPosition(); e != nullptr; e = e->NextSiblingElement()) {
        if (name.empty() || name == e->Name()) {
            ++count;
        }
    }
    return count;
}

void ReceiptPackage::forEachPosition(
    const std::function<void(const tinyxml2::XMLElement&)>& visit) const {
    if (!inParts()) {
        for (const XMLElement* e = firstPosition(); e != nullptr; e = e->NextSiblingElement()) {
            visit(*e);
        }
        return;
    }
    // One document for all of them: the parser keeps its blocks between parses.
    XMLDocument position;
    for (const auto& [begin, size] : positions_) {
        if (position.Parse(text_.data() + begin, size) != tinyxml2::XML_SUCCESS ||
            position.RootElement() == nullptr) {
            throw PositionUnreadable();
        }
        visit(*position.RootElement());
    }
    walkedAll_ = true;
}

std::size_t packagePartsFrom() {
    return partsFrom.load();
}

void setPackagePartsFrom(std::size_t bytes) {
    partsFrom.store(bytes);
}

PackageRequest makePackageRequest(std::string text, std::size_t maxBytes,
                                  const std::function<void(const XMLReading&)>& onParsed,
                                  const std::function<std::string(const ReceiptPackage&)>& make) {
    if (text.size() >= packagePartsFrom()) {
        if (std::optional<ReceiptPackage> parts = ReceiptPackage::readInParts(text, maxBytes)) {
            std::optional<PackageRequest> made;
            {
                LogReplay held(LogReplay::Mode::Hold);
                // Every position parses, or the host must hear what the parser
                // says of the whole document rather than what was made of its
                // parts.
                const auto allParse = [&parts] {
                    try {
                        parts->forEachPosition([](const XMLElement&) {});
                        return true;
                    } catch (const PositionUnreadable&) {
                        return false;
                    }
                };
                try {
                    onParsed(XMLReading{});
                    made = PackageRequest{XMLReading{}, make(*parts)};
                } catch (const PositionUnreadable&) {
                } catch (...) {
                    if (allParse()) {
                        held.writeAgain();
                        throw;
                    }
                }
                if (made && (parts->walkedAll() || allParse())) {
                    held.writeAgain();
                    return std::move(*made);
                }
            }
            text = parts->takeText();
        }
    }
    XMLDocument whole;
    PackageRequest result;
    result.parsed = readXMLWithin(whole, text, maxBytes);
    const bool valuesAreText = result.parsed.ok() && holdsOnlyText(text);
    // The parsed document holds its own copy: a receipt of many positions
    // keeps one, not two.
    std::string().swap(text);
    onParsed(result.parsed);
    if (result.parsed.ok()) {
        result.request = make(ReceiptPackage(whole, valuesAreText));
    }
    return result;
}
