// How the register answered a request: one reading per dialect, for every
// method whose request makes the register act (receipts, corrections, shifts,
// cash, reports, text, copies, the fiscal storage).
//
// The register either says it did it, or says it refused and why; anything
// else says neither, and for a request that makes the register act that means
// it may have acted all the same. The readers never guess the answer into a
// success: a "result" they cannot read is no 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "formats/document.h"

namespace velto {

enum class Verdict {
    Done,        // the register says it did it (for 1.05: it says no refusal)
    Refused,     // the register says it did not, with its code and its words
    NoResult,    // a JSON object without "result": what that means is each method's to say
    Unreadable,  // the answer says neither
};

// A JSON answer: the format 1.2 service, and the JSON documents of the 1.05
// one (cash, registration). "result" present and the integer 0: done; another
// integer within 32 bits: a refusal, with "message" as the register's text;
// an object without "result": no result, read as -1 with "message" as the
// register's text (some methods count it as done, others as a failure); a
// "result" that is anything but such an integer ("5", null, [1], false, 0.9,
// 2^32), or an answer that is no JSON object: unreadable.
struct Answer12 {
    Verdict verdict = Verdict::Unreadable;
    Json document;            // the parsed answer (done and refused)
    std::int32_t result = 0;  // the register's code (refused; -1 without a result)
    std::string message;      // the register's text, fit to show the host (refused, no result)
    std::string reason;       // why it could not be read (unreadable)

    // "Код ошибки " + result + " " + message.
    std::string refusalText() const;
};

Answer12 readAnswer12(const std::string& body);

// An XML answer of the format 1.05 service, decoded as decodeXmlAnswer does.
// A "document" root is needed. Its "result" element, when it is a whole number
// other than 0, is a refusal whatever else the answer holds, with
// "message/resultDescription" as the register's words when it has them. A
// "result" that is no number, or a description without a result, is a refusal
// only when the register describes it and sends no data; otherwise it is
// unreadable. A refusal without a code of its own keeps the code of the
// last-error record as it stands. Done means only "no refusal": what the
// method needs of "data" it checks itself.
struct Answer105 {
    Verdict verdict = Verdict::Unreadable;
    std::unique_ptr<tinyxml2::XMLDocument> xml;      // parsed (also when it failed to parse)
    bool parsed = false;                             // the text was XML
    const tinyxml2::XMLElement* document = nullptr;  // the root "document"
    std::optional<std::int32_t> result;  // the register's code (refused, when it has one)
    std::string message;  // the register's description, fit to show the host (may be empty)
    std::string reason;   // why it could not be read (unreadable)

    // The register's description, or "Код ошибки " + result without one.
    std::string refusalText() const;
    // The refusal into the last-error record: the text, and the code when the
    // register gave one.
    void reportRefusal(const Call& call) const;
};

Answer105 readAnswer105(std::string_view body);

// An XML text in UTF-8: as it is when its declaration names UTF-8, converted
// from windows-1251, which registers send, when it names that (the declaration
// then naming UTF-8); one that names no encoding is UTF-8 where it is valid
// UTF-8 (or starts with the UTF-8 byte order mark), else windows-1251. Every
// NUL, raw or by a character reference, has U+FFFD in its place. nullopt for
// any other encoding, with the reason.
std::optional<std::string> decodeXmlAnswer(std::string_view body, std::string& reason);

// For the read-only answers that are read forgivingly (the 1.05 status): the
// decoded answer parsed into `doc`; an encoding the driver does not read leaves
// it empty, so that every reader finds nothing. False when it is no XML.
bool parseXmlAnswer(tinyxml2::XMLDocument& doc, std::string_view body);

// Code 3, name + ": " + reason; with the may-have-acted remark when the
// request makes the register act. False.
bool reportUnreadableAnswer(const Call& call, std::string_view name, std::string_view reason,
                            bool acts);

}  // namespace velto
