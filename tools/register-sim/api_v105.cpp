// The format 1.05 service at the root: XML documents whose fiscal attributes
// travel as "prop" elements with a numeric "tag" and a text "value", money as
// whole kopecks. A successful answer is "document"/"data"; a refusal is a
// "document" with "result" and "message"/"resultDescription" and no "data".

#include <charconv>

#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "receipt_v105.h"
#include "service.h"

namespace sim {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

constexpr const char* kXmlType = "application/xml; charset=utf-8";

// The document owns the new element, so the pointer is good only as long as the document lives. An
// empty text adds no text node: the element is still written, but with nothing in it, which is how
// the status shows a time that does not apply.
XMLElement* child(XMLElement* parent, const char* name, const std::string& text = {}) {
    XMLElement* element = parent->GetDocument()->NewElement(name);
    parent->InsertEndChild(element);
    if (!text.empty()) {
        element->SetText(text.c_str());
    }
    return element;
}

// The value goes in as an attribute, so an empty one is still written as value="", unlike an empty
// text in child().
XMLElement* prop(XMLElement* fiscprops, int tag, const std::string& value) {
    XMLElement* element = child(fiscprops, "prop");
    element->SetAttribute("tag", std::to_string(tag).c_str());
    element->SetAttribute("value", value.c_str());
    return element;
}

// A container prop: the tag, then an empty "fiscprops" that the readers of this
// service step over, then the contained props as its siblings.
XMLElement* containerProp(XMLElement* parent, int tag) {
    XMLElement* element = child(parent, "prop");
    element->SetAttribute("tag", std::to_string(tag).c_str());
    child(element, "fiscprops");
    return element;
}

// The printer owns the buffer behind CStr(), so the text is copied into the returned string before
// the printer goes away.
std::string print(const XMLDocument& doc) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return printer.CStr();
}

// Expects a document still empty: the declaration has to be the first thing in it, before the
// root.
XMLElement* newDocument(XMLDocument& doc, const char* root) {
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    XMLElement* element = doc.NewElement(root);
    doc.InsertEndChild(element);
    return element;
}

// A refusal goes out through here as well and so also carries status 200; a client has to look
// into the body to tell the two apart.
Reply answer(const XMLDocument& doc, std::string note) {
    return {200, print(doc), kXmlType, std::move(note)};
}

// Besides being called by the handlers, this is handed to answerRepeat as a function, so its
// signature has to suit that use too.
Reply refusal(const Refused& refused) {
    XMLDocument doc;
    XMLElement* root = newDocument(doc, "document");
    child(root, "result", std::to_string(refused.code));
    child(child(root, "message"), "resultDescription", refused.message);
    return answer(doc, "refused " + std::to_string(refused.code) + " " + refused.message);
}

// Takes a null pointer, as Attribute() gives for a missing attribute. The whole text must be the
// number: "1021" is read, while "1021 ", "+5", an empty text and a value beyond 64 bits give
// nothing.
std::optional<std::int64_t> wholeNumber(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view view(text);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (ec != std::errc{} || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

// A missing or unreadable tag becomes 0, which matches none of the tags compared here, so such a
// prop is passed over instead of failing the request.
int tagOf(const XMLElement* element) {
    const auto tag = wholeNumber(element->Attribute("tag"));
    return tag ? static_cast<int>(*tag) : 0;
}

// A missing attribute and an empty one look the same to the caller. The null test is needed
// because a std::string must not be made from a null pointer.
std::string valueOf(const XMLElement* element) {
    const char* value = element->Attribute("value");
    return value != nullptr ? value : "";
}

// Accepts a null element, so the result of FirstChildElement can be passed in directly. GetText()
// is also null when the element has no text of its own.
std::string textOf(const XMLElement* element) {
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? text : "";
}

// The request's data/fiscprops, whatever the root is called (the service
// takes "document" and "Document" alike).
const XMLElement* requestProps(const XMLDocument& doc) {
    const XMLElement* root = doc.RootElement();
    const XMLElement* data = root != nullptr ? root->FirstChildElement("data") : nullptr;
    return data != nullptr ? data->FirstChildElement("fiscprops") : nullptr;
}

// Takes the first prop with tag 1021 among the direct children of fiscprops; nested ones are not
// searched. Malformed XML, a missing fiscprops and a missing prop all give an empty name, so
// whether a shift may be opened or closed without a cashier is left to the register.
std::string cashierOf(const std::string& body) {
    XMLDocument doc;
    doc.Parse(body.c_str(), body.size());
    const XMLElement* props = doc.Error() ? nullptr : requestProps(doc);
    for (const XMLElement* p = props != nullptr ? props->FirstChildElement("prop") : nullptr;
         p != nullptr; p = p->NextSiblingElement("prop")) {
        if (tagOf(p) == 1021) {
            return valueOf(p);
        }
    }
    return {};
}

// The report of a fiscal document: a name prop first, then the document's own.
XMLElement* reportProps(XMLDocument& doc, const char* name, const FiscalDocument* document,
                        int shift) {
    XMLElement* root = newDocument(doc, "document");
    XMLElement* data = child(root, "data");
    // The document is null for the X report, which has no fiscal document: docNumber and the props
    // 1012, 1040 and 1077 are then left out, while the name and the shift number are always given.
    // The caller adds its own props to the returned element.
    if (document != nullptr) {
        child(data, "docNumber", std::to_string(document->number));
    }
    XMLElement* props = child(data, "fiscprops");
    prop(props, 1000, name);
    if (document != nullptr) {
        prop(props, 1012, rfc822Time(document->time));
        prop(props, 1040, std::to_string(document->number));
        prop(props, 1077, document->fiscalSign);
    }
    prop(props, 1038, std::to_string(shift));
    return props;
}

// Only 1052 follows the register's state; the other two are always reported as false.
void storageFlags(XMLElement* props, const CashRegister& reg) {
    prop(props, 1050, "false");
    prop(props, 1051, "false");
    prop(props, 1052, reg.storageNearlyFull() ? "true" : "false");
}

// Changes nothing in the register and prints nothing on the tape, so it can be asked at any time,
// before the first shift too: a shift number of 0 gives an empty cycleOpened.
Reply statusXml(Service& service, const Request&) {
    const CashRegister& reg = service.cashRegister;
    const Backlog backlog = reg.backlog();
    XMLDocument doc;
    XMLElement* root = newDocument(doc, "cashboxStatus");
    child(root, "regNumber", reg.options().registrationNumber);
    child(root, "cycleNumber", std::to_string(reg.shiftNumber()));
    // While a shift is open only its opening time is given; once it is closed
    // the closing time says so.
    child(root, "cycleOpened", reg.shiftNumber() > 0 ? rfc822Time(reg.shiftOpenedAt()) : "");
    // A closing time of 0 means there is none yet, and the element is then left empty instead of
    // showing 0 as a time.
    child(root, "cycleClosed",
          reg.shiftOpen() || reg.shiftClosedAt() == 0 ? std::string()
                                                      : rfc822Time(reg.shiftClosedAt()));
    child(root, "lastCheckNumber", std::to_string(reg.receiptsInShift()));
    child(root, "cash", std::to_string(reg.cash()));
    XMLElement* fs = child(root, "fsStatus");
    child(fs, "fsNumber", reg.options().fsNumber);
    child(fs, "lastDocNumber", std::to_string(reg.lastDocumentNumber()));
    XMLElement* transport = child(fs, "transport");
    child(transport, "offlineDocsCount", std::to_string(backlog.count));
    child(transport, "firstDocNumber", std::to_string(backlog.firstNumber));
    // With no documents waiting there is no first one, so its time is left empty; the count and
    // the number are still written.
    child(transport, "firstDocDt", backlog.count > 0 ? rfc822Time(backlog.firstTime) : "");
    return answer(doc, std::string("shift ") + std::to_string(reg.shiftNumber()) +
                           (reg.shiftOpen() ? " open" : " closed"));
}

// The connection test and the registration data of this dialect ask for JSON.
Reply statusJson(Service& service, const Request& request) {
    return registrationStatus105(service, request);
}

// The register decides first, and the tape is printed only after it has accepted: a refused
// request returns before that and leaves no slip. closeShift and fiscalCheck keep the same order.
Reply openShift(Service& service, const Request& request) {
    const std::string cashier = cashierOf(request.body);
    auto outcome = service.cashRegister.openShift(cashier, request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    const ShiftOpened& opened = std::get<ShiftOpened>(outcome);
    service.tape.print(shiftOpenedDocument(service.cashRegister, opened, cashier));
    XMLDocument doc;
    storageFlags(reportProps(doc, "ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ", &opened.document, opened.shift),
                 service.cashRegister);
    return answer(doc, "shift " + std::to_string(opened.shift) + " opened, FD " +
                           std::to_string(opened.document.number));
}

// Writes one group of a report: the count under 1135 and the amount, in kopecks, under 1201, both
// inside a container prop with the given tag.
void counterPair(XMLElement* parent, int tag, const Totals& totals) {
    XMLElement* group = containerProp(parent, tag);
    prop(group, 1135, std::to_string(totals.count));
    prop(group, 1201, std::to_string(totals.amount));
}

// Reads the register through a const reference: the counters are reported and not reset, and the
// report can be repeated. A closed shift is refused before anything is printed.
Reply xReport(Service& service, const Request& request) {
    const CashRegister& reg = service.cashRegister;
    if (!reg.shiftOpen()) {
        return refusal({kShiftClosed, "Смена закрыта"});
    }
    service.tape.print(xReportDocument(reg, request.now));
    XMLDocument doc;
    XMLElement* props = reportProps(doc, "ОТЧЕТ БЕЗ ГАШЕНИЯ", nullptr, reg.shiftNumber());
    // The groups nest: 1194 holds one pair for each operation type and then the container 1133,
    // which holds the same pairs for corrections.
    XMLElement* counters = containerProp(props, 1194);
    for (int type = 0; type < kOperationTypes; ++type) {
        // The tags of the sales groups run on in the order of the types: type 0 gives 1129, type 2
        // gives 1131.
        counterPair(counters, 1129 + type, reg.shiftSales()[static_cast<std::size_t>(type)]);
    }
    XMLElement* corrections = containerProp(counters, 1133);
    // The correction tags jump from 1146 to 1232, so they cannot be computed from the type as the
    // sales tags are. The order must stay that of the indexes of shiftCorrections().
    static constexpr int kCorrectionTags[kOperationTypes] = {1145, 1146, 1232, 1233};
    for (int type = 0; type < kOperationTypes; ++type) {
        counterPair(corrections, kCorrectionTags[type],
                    reg.shiftCorrections()[static_cast<std::size_t>(type)]);
    }
    return answer(doc, "X report of shift " + std::to_string(reg.shiftNumber()));
}

// The receipt count and the backlog in the answer come from the outcome that the register returned
// for this closing, not from a new query.
Reply closeShift(Service& service, const Request& request) {
    const std::string cashier = cashierOf(request.body);
    auto outcome = service.cashRegister.closeShift(cashier, request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    const ShiftClosed& closed = std::get<ShiftClosed>(outcome);
    service.tape.print(shiftClosedDocument(service.cashRegister, closed, cashier));
    XMLDocument doc;
    XMLElement* props = reportProps(doc, "ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ", &closed.document, closed.shift);
    storageFlags(props, service.cashRegister);
    prop(props, 1118, std::to_string(closed.receipts));
    prop(props, 1097, std::to_string(closed.backlog.count));
    return answer(doc, "shift " + std::to_string(closed.shift) + " closed with " +
                           std::to_string(closed.receipts) + " receipt(s), FD " +
                           std::to_string(closed.document.number) +
                           cashMovesNote(service.cashRegister));
}

// The request's sessionId, and its body less the sessionId's element: what a
// repeat under that identifier must match.
struct Session {
    std::string identifier;  // "sessionId N", empty without one
    std::string document;
};

// Without a readable sessionId, or when the body is not well-formed XML, the identifier stays
// empty and the document is the whole body. Malformed XML is not refused here: fiscalCheck still
// hands the body to readReceiptV105.
Session sessionOf(const std::string& body) {
    Session session{{}, body};
    XMLDocument doc;
    if (doc.Parse(body.c_str(), body.size()) != tinyxml2::XML_SUCCESS) {
        return session;
    }
    const XMLElement* root = doc.RootElement();
    const XMLElement* element = root != nullptr ? root->FirstChildElement("sessionId") : nullptr;
    const std::string id = textOf(element);
    if (id.empty()) {
        return session;
    }
    session.identifier = "sessionId " + id;
    // Written in another way (blanks, entities) the element stays in, and the
    // whole bodies are compared: under one identifier that is just as exact.
    const std::string written = "<sessionId>" + id + "</sessionId>";
    // The document began as a copy of the body, so a position found in one holds in the other. For
    // the id 7 the text "<sessionId>7</sessionId>" is cut out, 24 characters.
    if (const auto at = body.find(written); at != std::string::npos) {
        session.document.erase(at, written.size());
    }
    return session;
}

// Handles a receipt in a fixed order: look for a repeat, read the XML, register, print, build the
// answer, remember it. The look for a repeat has to come before registering, or a client that
// sends its request again after a lost answer would get a second receipt.
Reply fiscalCheck(Service& service, const Request& request) {
    const Session session = sessionOf(request.body);
    if (auto repeated =
            answerRepeat(service, session.identifier, request, session.document, refusal)) {
        return *repeated;
    }
    auto read = readReceiptV105(request.body);
    // A receipt that cannot be read is refused here, before the register is touched.
    if (auto* refused = std::get_if<Refused>(&read)) {
        return refusal(*refused);
    }
    const ReceiptV105& receipt = std::get<ReceiptV105>(read);
    auto outcome = service.cashRegister.registerReceipt(receipt.receipt, request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    const ReceiptRegistered& done = std::get<ReceiptRegistered>(outcome);
    service.tape.print(receiptDocument(service.cashRegister, receipt.receipt, done));
    XMLDocument doc;
    XMLElement* props = reportProps(doc, "КАССОВЫЙ ЧЕК", &done.document, done.shift);
    prop(props, 1042, std::to_string(done.receiptInShift));
    // The prop carries the total as whole kopecks, while the note below gives it through
    // formatMoney.
    prop(props, 1020, std::to_string(done.total));
    prop(props, 1060, service.cashRegister.options().ftsSite);
    Reply result = answer(
        doc, "receipt " + std::to_string(done.receiptInShift) + " of shift " +
                 std::to_string(done.shift) + ", total " + formatMoney(done.total) + ", FD " +
                 std::to_string(done.document.number) + ", FP " + done.document.fiscalSign + ", " +
                 std::to_string(receipt.markingCodes) + " marking code(s), " +
                 std::to_string(receipt.printedLines) + " printed line(s)");
    // Only a registered receipt gets this far. The refusals above return earlier and are not
    // stored here, so a corrected request may use the same sessionId again. The document number is
    // stored along with the answer.
    rememberAnswer(service, session.identifier, request, session.document, result,
                   done.document.number);
    return result;
}

}  // namespace

// The handlers sit in the unnamed namespace, so this table is how the rest of the program reaches
// them; a new handler needs a line here. The two status paths differ only in their ending but lead
// to different handlers, one answering in XML and one in JSON.
std::vector<Route> routesV105() {
    return {
        {"GET", "/cashboxstatus.xml", statusXml}, {"GET", "/cashboxstatus.json", statusJson},
        {"POST", "/cycleopen.xml", openShift},    {"GET", "/xreport.xml", xReport},
        {"POST", "/cycleclose.xml", closeShift},  {"POST", "/fiscalcheck.xml", fiscalCheck},
    };
}

}  // namespace sim
