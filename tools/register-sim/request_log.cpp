/*
 * Turns each answered request into a JSON entry with password values masked and keeps the latest
 * entries in a deque, newest at the front. RequestLog::add sends the target through maskTarget and
 * both bodies through maskSecrets, which picks JSON or XML by the first non-blank character, and
 * then through shown, which limits their length. One name test, secretName, serves all of them.
 * The log takes no lock of its own, so a call to add must not overlap another call.
 */
#include "request_log.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <tinyxml2.h>

namespace sim {

namespace {

constexpr const char* kMask = "***";

// Matches anywhere in the text, so maskSecrets can also hand it a whole unparsed body.
// std::tolower is undefined for negative values, hence the unsigned char parameter.
bool secretName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("pass") != std::string::npos || lower.find("pwd") != std::string::npos;
}

// Returns whether anything was masked.
bool maskJson(nlohmann::json& value) {
    bool masked = false;
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (secretName(key) && !member.is_null() && !(member.is_string() && member.empty())) {
                // Replaces the value whatever its type: an object or array under such a name goes
                // whole, so nothing inside it needs a visit.
                member = kMask;
                masked = true;
            } else {
                // The recursive call stands first: with masked on the left, || would skip the
                // remaining members after the first hit.
                masked = maskJson(member) || masked;
            }
        }
    } else if (value.is_array()) {
        for (auto& item : value) {
            masked = maskJson(item) || masked;
        }
    }
    return masked;
}

bool maskXml(tinyxml2::XMLElement* element, int depth) {
    bool masked = false;
    for (; element != nullptr; element = element->NextSiblingElement()) {
        const char* named = element->Attribute("Name");
        const bool secretElement = secretName(element->Name());
        if (secretElement && element->FirstChild() != nullptr) {
            // SetText changes or adds just one leading text node, so nested elements and later
            // text have to be removed beforehand.
            element->DeleteChildren();
            element->SetText(kMask);
            masked = true;
        }
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr;
             a = a->Next()) {
            // With Name "Password" and Value "x" on one element, Value becomes "***" while Name
            // stays readable.
            const bool secretValue =
                secretName(a->Name()) ||
                (named != nullptr && secretName(named) && std::string_view(a->Name()) == "Value");
            if (secretValue && *a->Value() != '\0') {
                element->SetAttribute(a->Name(), kMask);
                masked = true;
            }
        }
        if (!secretElement && depth < 100) {
            masked = maskXml(element->FirstChildElement(), depth + 1) || masked;
        }
    }
    return masked;
}

std::string shown(std::string body) {
    if (body.size() > RequestLog::kBodyShown) {
        // Taken before the cut, so a body of 20000 bytes keeps its first 16384 and the note still
        // says 20000.
        const std::size_t whole = body.size();
        body.resize(RequestLog::kBodyShown);
        body += "\n… (обрезано, всего " + std::to_string(whole) + " байт)";
    }
    return body;
}

}  // namespace

std::string maskSecrets(std::string_view body) {
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return std::string(body);
    }
    if (body[start] == '{' || body[start] == '[') {
        nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
        if (!json.is_discarded()) {
            // An untouched body goes back with its own spacing and member order; a masked one is
            // written out anew, with the keys sorted by nlohmann::json.
            return maskJson(json)
                       ? json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                       : std::string(body);
        }
    } else if (body[start] == '<') {
        tinyxml2::XMLDocument doc;
        if (doc.Parse(body.data(), body.size()) == tinyxml2::XML_SUCCESS) {
            if (!maskXml(doc.FirstChildElement(), 0)) {
                return std::string(body);
            }
            tinyxml2::XMLPrinter printer;
            doc.Print(&printer);
            return printer.CStr();
        }
    }
    // Not read: whatever follows a secret's name could be the secret.
    return secretName(body) ? "(тело не разобрано и может содержать пароль: не показано)"
                            : std::string(body);
}

// Copies unmatched pairs unchanged, so "/r?user=a&password=b" becomes "/r?user=a&password=***". A
// pair without '=' has no value to mask.
std::string maskTarget(std::string_view target) {
    const std::size_t query = target.find('?');
    if (query == std::string_view::npos) {
        return std::string(target);
    }
    std::string masked(target.substr(0, query + 1));
    std::string_view rest = target.substr(query + 1);
    bool first = true;
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (!first) {
            masked += '&';
        }
        first = false;
        if (eq != std::string_view::npos && secretName(pair.substr(0, eq))) {
            masked.append(pair.substr(0, eq + 1)).append(kMask);
        } else {
            masked.append(pair);
        }
        if (amp == std::string_view::npos) {
            break;
        }
        rest = rest.substr(amp + 1);
    }
    return masked;
}

void RequestLog::add(RequestRecord record) {
    nlohmann::ordered_json entry;
    entry["id"] = ++added_;
    entry["time"] = std::move(record.time);
    entry["method"] = std::move(record.method);
    entry["target"] = maskTarget(record.target);
    entry["status"] = record.status;
    entry["note"] = std::move(record.note);
    // Masking comes before shortening, because a body cut in the middle would no longer parse.
    entry["request"] = shown(maskSecrets(record.request));
    entry["answer"] = shown(maskSecrets(record.answer));
    if (!record.fault.empty()) {
        entry["fault"] = std::move(record.fault);
    }
    if (!record.repeat.empty()) {
        entry["repeat"] = std::move(record.repeat);
    }
    records_.push_front(std::move(entry));
    // One entry comes in per call, so removing one restores the limit: the 201st entry pushes out
    // id 1.
    if (records_.size() > kKept) {
        records_.pop_back();
    }
}

nlohmann::ordered_json RequestLog::newestFirst(std::size_t count) const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : records_) {
        if (list.size() >= count) {
            break;
        }
        list.push_back(entry);
    }
    return list;
}

}  // namespace sim
