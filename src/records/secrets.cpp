#include "records/secrets.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "records/contacts.h"
#include "records/markup_scan.h"

namespace velto {

namespace {

constexpr std::array<std::string_view, 2> kSecretNames = {"Password", "bankPassword"};
constexpr std::string_view kAddressName = "BasicURL";

// Ends of a URL's authority: the path, query or fragment, or whatever a log
// line puts around a URL.
bool endsAuthority(char c) {
    return c == '/' || c == '?' || c == '#' || isMarkupBlank(c) || c == '"' || c == '\'' ||
           c == '<' || c == '>';
}

// "scheme://user:password@host" in any text. The password is what follows the
// first ":" up to the last "@" of the authority, so that one written with an
// "@" of its own is hidden whole.
void findUrlPasswords(std::string_view text, std::vector<Replacement>& found) {
    for (std::size_t pos = text.find("://"); pos != std::string_view::npos;
         pos = text.find("://", pos + 3)) {
        const std::size_t begin = pos + 3;
        std::size_t end = begin;
        while (end < text.size() && !endsAuthority(text[end])) {
            ++end;
        }
        const std::string_view authority = text.substr(begin, end - begin);
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::size_t colon = authority.substr(0, at).find(':');
            if (colon != std::string_view::npos && colon + 1 < at) {
                found.push_back({begin + colon + 1, begin + at, std::string(kSecretMask)});
            }
        }
        if (end > pos + 3) {
            pos = end - 3;  // the next search starts behind this authority
        }
    }
}

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

}  // namespace

bool isAddressName(std::string_view name) {
    return equalsIgnoringAsciiCase(name, kAddressName);
}

bool isSecretName(std::string_view name) {
    for (const auto secret : kSecretNames) {
        if (equalsIgnoringAsciiCase(name, secret)) {
            return true;
        }
    }
    return false;
}

std::string shownAddress(std::string_view url) {
    // The user part begins behind "scheme:" and its slashes, where there is a
    // scheme ("su:47@host" has none: no slash follows its colon), or behind the
    // slashes that begin the address.
    std::size_t begin = 0;
    while (begin < url.size() && isSchemeChar(url[begin])) {
        ++begin;
    }
    if (begin == 0 || begin + 1 >= url.size() || url[begin] != ':' || url[begin + 1] != '/') {
        begin = 0;
    } else {
        ++begin;
    }
    while (begin < url.size() && url[begin] == '/') {
        ++begin;
    }
    const std::size_t at = url.rfind('@');
    const std::size_t colon = url.find(':', begin);
    if (at == std::string_view::npos || at < begin || colon >= at || colon + 1 == at) {
        return std::string(url);
    }
    std::string shown(url.substr(0, colon + 1));
    shown.append(kSecretMask).append(url.substr(at));
    return shown;
}

std::string loggableValue(std::string_view name, std::string_view value) {
    if (isSecretName(name) && !value.empty()) {
        return std::string(kSecretMask);
    }
    return isAddressName(name) ? shownAddress(value) : std::string(value);
}

std::optional<std::string> maskedForLog(std::string_view text) {
    std::vector<Replacement> passwords;
    findUrlPasswords(text, passwords);
    std::optional<std::string> withoutPasswords;
    if (!passwords.empty()) {
        withoutPasswords = replaced(text, passwords);
    }
    std::optional<std::string> shown =
        maskedContacts(withoutPasswords ? std::string_view(*withoutPasswords) : text);
    return shown ? std::move(shown) : std::move(withoutPasswords);
}

std::string maskForLog(std::string_view text) {
    try {
        std::optional<std::string> masked = maskedForLog(text);
        return masked ? std::move(*masked) : std::string(text);
    } catch (...) {
        return std::string(kSecretMask);
    }
}

}  // namespace velto
