#include "transport/http.h"

#include <httplib.h>
#include <tinyxml2.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>

#include "records/last_error.h"
#include "records/log.h"
#include "records/secrets.h"

namespace {

constexpr time_t kReadTimeoutSeconds = 180;
constexpr time_t kConnectTimeoutSeconds = 15;

// The settings form asks for an address that ends with "/", while the client
// library only splits "scheme://host:port"; given the slash it would take the
// whole text for a host name and never reach the register.
std::string clientAddress(const std::string& baseURL) {
    std::string address = baseURL;
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

std::string entryLine(std::string_view operation, const std::string& baseURL,
                      const std::string& path, const std::string& userName,
                      const std::string& userPass) {
    std::string line = "httpworker ";
    line.append(operation).append(" entry ").append(baseURL).append(path);
    line.append(" userName=").append(userName);
    line.append(" userPass=").append(loggableValue("Password", userPass));
    return line;
}

// Steps shared by GET and POST once the client has done its work.
std::string answerText(const httplib::Result& result, std::string_view statusPrefix) {
    if (!result) {
        writeLog("res is false. error description = " + httplib::to_string(result.error()));
        return {};
    }
    const httplib::Response& response = result.value();
    if (response.status == 200) {
        writeLog("200 ok body= " + maskSecrets(response.body));
        return response.body;
    }
    std::string line(statusPrefix);
    line.append(std::to_string(response.status))
        .append(" err=")
        .append(httplib::to_string(result.error()));
    writeLog(line);
    if (!response.body.empty()) {
        writeLog("body= " + maskSecrets(response.body));
    }
    return {};
}

void logUnexpected(const char* what) {
    writeLog(std::string("res is false. error description = ") + what);
}

// A client library built without TLS makes no client at all for an "https"
// address, and a request through it would dereference nothing.
bool usable(const httplib::Client& client) {
    if (client.is_valid()) {
        return true;
    }
    logUnexpected("the address cannot be served by this HTTP client");
    return false;
}

std::string post(std::string_view operation, const char* contentType, const std::string& baseURL,
                 const std::string& path, std::string data, const std::string& userName,
                 const std::string& userPass) {
    try {
        writeLog(entryLine(operation, baseURL, path, userName, userPass) +
                 " data=" + maskSecrets(data));
        if (data.empty()) {
            data = "{}";  // the register refuses a POST without a body
        }
        const auto client = makeClient(baseURL, userName, userPass);
        if (!usable(*client)) {
            return {};
        }
        const auto result = client->Post(path, data, contentType);
        return answerText(result, "post status ");
    } catch (const std::exception& e) {
        logUnexpected(e.what());
    } catch (...) {
        logUnexpected("unknown exception");
    }
    return {};
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text (blanks around it aside) as a 32-bit decimal number.
std::optional<std::int32_t> wholeDecimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                             text.front() == '\n')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    // from_chars takes a minus but no plus; a plus is taken here, and only
    // before a digit ("+-5" is no number).
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || !isDigit(text.front())) {
            return std::nullopt;
        }
    }
    if (text.empty() || !(isDigit(text.front()) || text.front() == '-')) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::unique_ptr<httplib::Client> makeClient(const std::string& baseURL, const std::string& userName,
                                            const std::string& userPass) {
    auto client = std::make_unique<httplib::Client>(clientAddress(baseURL));
    client->set_read_timeout(kReadTimeoutSeconds, 0);
    client->set_connection_timeout(kConnectTimeoutSeconds, 0);
    const httplib::Headers headers = {
        {"Accept", "application/json, text/plain"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Expect:", ""},
    };
    client->set_default_headers(headers);
    client->set_basic_auth(userName, userPass);
    client->set_keep_alive(true);
    return client;
}

std::string getURL(std::string baseURL, std::string path, std::string userName,
                   std::string userPass) {
    try {
        writeLog(entryLine("getURL", baseURL, path, userName, userPass));
        const auto client = makeClient(baseURL, userName, userPass);
        if (!usable(*client)) {
            return {};
        }
        const auto result = client->Get(path);
        return answerText(result, "res status ");
    } catch (const std::exception& e) {
        logUnexpected(e.what());
    } catch (...) {
        logUnexpected("unknown exception");
    }
    return {};
}

std::string postURLJSON(std::string baseURL, std::string path, std::string data,
                        std::string userName, std::string userPass) {
    return post("postURLJSON", "application/json", baseURL, path, std::move(data), userName,
                userPass);
}

std::string postURLXML(std::string baseURL, std::string path, std::string data,
                       std::string userName, std::string userPass) {
    return post("postURLXML", "application/xml", baseURL, path, std::move(data), userName,
                userPass);
}

std::string sendGet(std::string baseURL, std::string path, std::string userName,
                    std::string userPass) {
    return getURL(std::move(baseURL), std::move(path), std::move(userName), std::move(userPass));
}

std::string sendPostJSON(std::string baseURL, std::string path, std::string data,
                         std::string userName, std::string userPass) {
    return postURLJSON(std::move(baseURL), std::move(path), std::move(data), std::move(userName),
                       std::move(userPass));
}

bool processHttpError(std::string_view methodName) {
    try {
        std::string text(methodName);
        text.append(" HTTP error");
        setLastError(2, text);
        std::string line(methodName);
        line.append(" HttpError ");
        writeDebugLog(line);
    } catch (...) {
        setLastError(2, " HTTP error");
    }
    return false;
}

bool processErrorMessageFromXMLAnswer(const tinyxml2::XMLElement* element) {
    try {
        const tinyxml2::XMLElement* message =
            element != nullptr ? element->FirstChildElement("message") : nullptr;
        if (message == nullptr) {
            writeDebugLog("processErrorMessageFromXMLAnswer message is null ");
            return false;
        }
        const tinyxml2::XMLElement* description = message->FirstChildElement("resultDescription");
        if (description == nullptr) {
            writeDebugLog("processErrorMessageFromXMLAnswer resultDescription is null");
            return false;
        }
        const char* text = description->GetText();
        const std::string descriptionText = text != nullptr ? text : "";
        setLastErrorText(descriptionText);
        writeDebugLog("ErrorMessageFromXML:");
        writeDebugLog(descriptionText);
        const tinyxml2::XMLElement* result = element->FirstChildElement("result");
        if (result != nullptr && result->GetText() != nullptr) {
            // A result that is no number says nothing about the code: keep the one we have.
            if (const auto code = wholeDecimal(result->GetText())) {
                lastError().code = *code;
            }
        }
    } catch (...) {
        // The record keeps whatever was set before the failure.
    }
    return false;
}

std::string encodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}
