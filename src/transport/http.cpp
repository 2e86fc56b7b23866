#include "transport/http.h"

#include <curl/curl.h>
#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "formats/document.h"
#include "formats/document_secrets.h"
#include "records/call.h"
#include "records/log.h"
#include "records/secrets.h"

namespace velto {

namespace {

std::atomic<std::int64_t> exchangeTimeLimitForTestsMs{0};
std::atomic<ExchangeForTests> exchangeForTests{nullptr};

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds limitOrTestLimit(std::chrono::milliseconds limit) {
    const std::int64_t forTests = exchangeTimeLimitForTestsMs.load();
    return forTests > 0 ? std::chrono::milliseconds(forTests) : limit;
}

// What an exchange may take from now: its own limit, or what is left of its
// call's budget if that is less. Zero or less: nothing is left.
std::chrono::milliseconds exchangeTimeLimit(Clock::time_point deadline) {
    const std::chrono::milliseconds own = limitOrTestLimit(kExchangeTimeLimit);
    if (deadline == Clock::time_point::max()) {
        return own;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::min(own, left);
}

// curl's global set-up is not safe to run twice at once and does real work (it
// starts Winsock on Windows), so it runs once, on the first request, never
// while the host is loading the library.
CURLcode curlReady() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

// The settings form asks for an address that ends with "/"; the path that
// follows begins with its own.
std::string clientAddress(const std::string& baseURL) {
    std::string address = baseURL;
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

std::string entryLine(std::string_view operation, const Endpoint& endpoint,
                      const std::string& path) {
    std::string line = "httpworker ";
    line.append(operation).append(" entry ").append(shownAddress(endpoint.baseURL)).append(path);
    line.append(" userName=").append(endpoint.userName);
    line.append(" userPass=").append(loggableValue("Password", endpoint.userPass));
    return line;
}

void logUnexpected(const char* what) {
    writeLog(std::string("res is false. error description = ") + what);
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

// The request asks for no encoding, and an encoded answer is not inflated: what
// it would grow to is the register's choice, not ours.
bool announcesEncodedContent(std::string_view headerLine) {
    constexpr std::string_view name = "content-encoding:";
    if (!startsWithIgnoringCase(headerLine, name)) {
        return false;
    }
    const std::string_view value = trimBlanks(headerLine.substr(name.size()));
    return !value.empty() && !(value.size() == 8 && startsWithIgnoringCase(value, "identity"));
}

}  // namespace

// ---- The client of one request ------------------------------------------------

class HttpClient {
  public:
    struct Result {
        CURLcode error = CURLE_OK;  // CURLE_OK: an answer arrived whole
        bool requestSent = false;   // some of the request went out to the register
        long status = 0;
        std::string body;
    };

    HttpClient(CURL* handle, std::string address) : handle_(handle), address_(std::move(address)) {}
    ~HttpClient() { curl_easy_cleanup(handle_); }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    CURLcode configure(const Endpoint& endpoint);
    // contentType null: a GET.
    Result send(const std::string& path, const std::string* data, const char* contentType);

  private:
    static std::size_t onHeader(char* bytes, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* bytes, std::size_t size, std::size_t count, void* self);

    CURL* handle_;
    std::string address_;
    // Sent with every request; a request with its own content type sends that one
    // in place of the default.
    std::vector<std::pair<std::string, std::string>> defaultHeaders_;

    // The answer as it arrives, and why this side stopped reading it, if it did.
    std::string body_;
    std::size_t headBytes_ = 0;
    CURLcode refusal_ = CURLE_OK;
};

void HttpClientDeleter::operator()(HttpClient* client) const {
    delete client;
}

CURLcode HttpClient::configure(const Endpoint& endpoint) {
    // The header named "Expect:" (with its colon) goes out as "Expect:: ", which
    // keeps a long POST from waiting for a "100 Continue" the register never sends.
    defaultHeaders_ = {
        {"Accept", "application/json, text/plain"},
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Expect:", ""},
    };
    // Both at least 1 ms: curl takes zero for no limit at all. A call whose
    // budget is spent never gets here (performExchange).
    const long exchangeMs =
        std::max<long>(1, static_cast<long>(exchangeTimeLimit(endpoint.deadline).count()));
    const long connectMs = std::min<long>(
        exchangeMs,
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeLimit).count()));

    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) {
            code = curl_easy_setopt(handle_, option, value);
        }
    };
    // Inside the host's process: curl must not touch signals.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    set(CURLOPT_TIMEOUT_MS, exchangeMs);
    // Refused before the body arrives when the answer announces its length.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBodyBytes));
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The path reaches the register as the operation built it ("/./" included).
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HEADERFUNCTION, &HttpClient::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &HttpClient::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    // Keep-alive: HTTP/1.1 connections are persistent unless a side says
    // "Connection: close", and this client never does; the handle and its
    // connection end with the request all the same.
    if (!endpoint.userName.empty() || !endpoint.userPass.empty()) {
        set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        set(CURLOPT_USERNAME, endpoint.userName.c_str());
        set(CURLOPT_PASSWORD, endpoint.userPass.c_str());
    }
    return code;
}

std::size_t HttpClient::onHeader(char* bytes, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<HttpClient*>(self);
    const std::size_t length = size * count;
    client.headBytes_ += length;
    if (client.headBytes_ > kMaxAnswerHeadBytes) {
        client.refusal_ = CURLE_WEIRD_SERVER_REPLY;
        return 0;  // stops the transfer
    }
    if (announcesEncodedContent(std::string_view(bytes, length))) {
        client.refusal_ = CURLE_BAD_CONTENT_ENCODING;
        return 0;
    }
    return length;
}

std::size_t HttpClient::onBody(char* bytes, std::size_t size, std::size_t count, void* self) {
    auto& client = *static_cast<HttpClient*>(self);
    const std::size_t length = size * count;
    if (length > kMaxAnswerBodyBytes - client.body_.size()) {
        client.refusal_ = CURLE_FILESIZE_EXCEEDED;
        return 0;
    }
    try {
        client.body_.append(bytes, length);
    } catch (...) {
        client.refusal_ = CURLE_OUT_OF_MEMORY;  // nothing may be thrown through curl
        return 0;
    }
    return length;
}

HttpClient::Result HttpClient::send(const std::string& path, const std::string* data,
                                    const char* contentType) {
    body_.clear();
    headBytes_ = 0;
    refusal_ = CURLE_OK;

    Result result;
    const auto fail = [&result](CURLcode code) {
        result.error = code;
        return result;
    };
    using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
    HeaderList headers(nullptr, &curl_slist_free_all);
    for (const auto& [name, value] : defaultHeaders_) {
        const bool replaced = contentType != nullptr && name == "Content-Type";
        const std::string line = name + ": " + (replaced ? contentType : value);
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (longer == nullptr) {
            return fail(CURLE_OUT_OF_MEMORY);
        }
        headers.release();
        headers.reset(longer);
    }

    const std::string url = address_ + encodeRequestTarget(path);
    CURLcode code = curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    if (code == CURLE_OK) {
        code = curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers.get());
    }
    if (code == CURLE_OK && data != nullptr) {
        code = curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                                static_cast<curl_off_t>(data->size()));
        if (code == CURLE_OK) {
            code = curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, data->data());
        }
    } else if (code == CURLE_OK) {
        code = curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    }
    if (code != CURLE_OK) {
        return fail(code);
    }

    code = curl_easy_perform(handle_);
    // curl counts the bytes of the request it has written to the connection.
    long requestBytes = 0;
    result.requestSent =
        curl_easy_getinfo(handle_, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK &&
        requestBytes > 0;
    if (refusal_ != CURLE_OK) {
        code = refusal_;  // what made this side stop says more than curl's "write error"
    }
    if (code != CURLE_OK) {
        return fail(code);
    }
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &result.status);
    result.body = std::move(body_);
    return result;
}

namespace {

void tell(Exchange* exchange, Exchange outcome) {
    if (exchange != nullptr) {
        *exchange = outcome;
    }
}

// Steps shared by GET and POST once the client has done its work.
std::string answerText(HttpClient::Result result, std::string_view statusPrefix,
                       Exchange* exchange) {
    if (result.error != CURLE_OK) {
        tell(exchange, result.requestSent ? Exchange::AnswerLost : Exchange::NotSent);
        logUnexpected(curl_easy_strerror(result.error));
        return {};
    }
    if (result.status == 200) {
        tell(exchange, result.body.empty() ? Exchange::AnswerLost : Exchange::Answered);
        writeLog("200 ok body= " + maskSecrets(result.body));
        return std::move(result.body);
    }
    // 401, 404...: the register's service turned the request away. 500 and the
    // like: it failed on the way, perhaps after it had done its part. Another
    // 2xx (201, 202, 204): it took the request, but only a 200 carries the
    // answer that says what became of it.
    const bool tookIt = result.status >= 500 || (result.status > 200 && result.status < 300);
    tell(exchange, tookIt ? Exchange::AnswerLost : Exchange::Refused);
    std::string line(statusPrefix);
    line.append(std::to_string(result.status)).append(" err=").append(curl_easy_strerror(CURLE_OK));
    writeLog(line);
    if (!result.body.empty()) {
        writeLog("body= " + maskSecrets(result.body));
    }
    return {};
}

// One request on the network, or handed to the stand-in of a test; nullopt
// when no client could be made (the reason is in the log). contentType and
// data null: a GET.
std::optional<HttpClient::Result> performExchange(const Endpoint& endpoint, const std::string& path,
                                                  const std::string* data,
                                                  const char* contentType) {
    if (const ExchangeForTests standIn = exchangeForTests.load()) {
        const std::string target = encodeRequestTarget(path);
        HttpClient::Result result;
        result.status = 200;
        result.body = standIn(RequestForTests{target, contentType, data});
        return result;
    }
    if (exchangeTimeLimit(endpoint.deadline).count() <= 0) {
        // The call has spent its budget on the exchanges before this one: this
        // request is not sent at all.
        writeLog("httpworker the call's time is spent: the request is not sent");
        HttpClient::Result spent;
        spent.error = CURLE_OPERATION_TIMEDOUT;
        return spent;
    }
    const auto client = makeClient(endpoint);
    if (!client) {
        return std::nullopt;
    }
    return client->send(path, data, contentType);
}

std::string post(std::string_view operation, const char* contentType, const Endpoint& endpoint,
                 const std::string& path, std::string data, Exchange* exchange) {
    tell(exchange, Exchange::NotSent);
    try {
        // A request of many megabytes is logged by its head, without copies of
        // the whole of it.
        const std::optional<std::string> masked = maskedSecrets(data);
        writeLogJoined({entryLine(operation, endpoint, path),
                        " data=", masked ? std::string_view(*masked) : std::string_view(data)});
        if (data.empty()) {
            data = "{}";  // the register refuses a POST without a body
        }
        auto result = performExchange(endpoint, path, &data, contentType);
        if (!result) {
            return {};
        }
        return answerText(std::move(*result), "post status ", exchange);
    } catch (const std::exception& e) {
        logUnexpected(e.what());
    } catch (...) {
        logUnexpected("unknown exception");
    }
    return {};
}

}  // namespace

HttpClientPtr makeClient(const Endpoint& endpoint) {
    if (const CURLcode ready = curlReady(); ready != CURLE_OK) {
        logUnexpected(curl_easy_strerror(ready));
        return nullptr;
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        logUnexpected(curl_easy_strerror(CURLE_FAILED_INIT));
        return nullptr;
    }
    HttpClientPtr client(new HttpClient(handle, clientAddress(endpoint.baseURL)));
    if (const CURLcode code = client->configure(endpoint); code != CURLE_OK) {
        logUnexpected(curl_easy_strerror(code));
        return nullptr;
    }
    return client;
}

std::string getURL(const Endpoint& endpoint, std::string path, Exchange* exchange) {
    tell(exchange, Exchange::NotSent);
    try {
        writeLog(entryLine("getURL", endpoint, path));
        auto result = performExchange(endpoint, path, nullptr, nullptr);
        if (!result) {
            return {};
        }
        return answerText(std::move(*result), "res status ", exchange);
    } catch (const std::exception& e) {
        logUnexpected(e.what());
    } catch (...) {
        logUnexpected("unknown exception");
    }
    return {};
}

std::string postURLJSON(const Endpoint& endpoint, std::string path, std::string data,
                        Exchange* exchange) {
    return post("postURLJSON", "application/json", endpoint, path, std::move(data), exchange);
}

std::string postURLXML(const Endpoint& endpoint, std::string path, std::string data,
                       Exchange* exchange) {
    return post("postURLXML", "application/xml", endpoint, path, std::move(data), exchange);
}

std::chrono::milliseconds callTimeLimit() {
    return limitOrTestLimit(kCallTimeLimit);
}

Endpoint endpointOf(const Call& call) {
    const DriverSettings& s = call.settings();
    return {s.BasicURL, s.Login, s.Password, call.deadline()};
}

std::string sendGet(const Call& call, std::string path, Exchange* exchange) {
    return getURL(endpointOf(call), std::move(path), exchange);
}

std::string sendPostJSON(const Call& call, std::string path, std::string data, Exchange* exchange) {
    return postURLJSON(endpointOf(call), std::move(path), std::move(data), exchange);
}

std::string postURLXML(const Call& call, std::string path, std::string data, Exchange* exchange) {
    return postURLXML(endpointOf(call), std::move(path), std::move(data), exchange);
}

bool processHttpError(const Call& call, std::string_view methodName) {
    try {
        std::string text(methodName);
        text.append(" HTTP error");
        setLastError(call, 2, text);
        std::string line(methodName);
        line.append(" HttpError ");
        writeDebugLog(call, line);
    } catch (...) {
        setLastError(call, 2, " HTTP error");
    }
    return false;
}

bool processHttpError(const Call& call, std::string_view methodName, Exchange exchange) {
    processHttpError(call, methodName);
    if (exchange == Exchange::AnswerLost) {
        addMayHaveActedRemark(call);
    }
    return false;
}

std::string clientIdQuery(const Call& call, std::string_view lead) {
    const std::string& clientId = call.settings().ClientID;
    if (clientId.empty()) {
        return {};
    }
    std::string query(lead);
    query.append("clientid=").append(encodeQueryValue(clientId));
    return query;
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

std::string encodeRequestTarget(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool escaped = byte < 0x20 || byte >= 0x7F || c == ' ' || c == '\'' || c == '+' ||
                             c == ',' || c == ';' || c == '#';
        if (escaped) {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void setExchangeTimeLimitForTests(std::chrono::milliseconds limit) {
    exchangeTimeLimitForTestsMs = limit.count() > 0 ? limit.count() : 0;
}

void setExchangeForTests(ExchangeForTests exchange) {
    exchangeForTests = exchange;
}

}  // namespace velto
