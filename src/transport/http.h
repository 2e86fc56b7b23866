// Every exchange with the register's HTTP service goes through here. The worker
// returns the answer body on status 200 with a body, and the empty text in every
// other case; it never throws and never touches the last-error record.
//
// The register is a device on the shop's network, and its answers are not
// trusted: every exchange is bounded in time and in size, and running into a
// bound is one more failed request (the empty text, a line in the log).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "records/bounds.h"

namespace tinyxml2 {
class XMLElement;
}

namespace velto {

// The time limits and size bounds of an exchange (kConnectTimeLimit,
// kExchangeTimeLimit, kCallTimeLimit, kMaxAnswerBodyBytes, kMaxAnswerHeadBytes)
// are in records/bounds.h with every other bound.

class Call;

// The time budget of a whole host call, however many exchanges it makes
// (kCallTimeLimit, or the tests' limit): the dispatcher gives each call the
// end of it (Call::deadline), every exchange gets at most what is left of it,
// and an exchange that would start with nothing left is not sent (a failed
// request, the register never reached).
std::chrono::milliseconds callTimeLimit();

// Where an exchange goes, as whom, and by when it must end (the end of its
// call's budget; without one, each exchange has its own kExchangeTimeLimit).
struct Endpoint {
    std::string baseURL;
    std::string userName;
    std::string userPass;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};
// The register of a call: its settings' BasicURL, Login and Password, and its deadline.
Endpoint endpointOf(const Call& call);

// The client of one request: curl's handle with the register's settings (the
// time limits above, the default headers, basic authentication, keep-alive).
// Made for one request and destroyed with it, so no connection is reused.
class HttpClient;
struct HttpClientDeleter {
    void operator()(HttpClient* client) const;
};
using HttpClientPtr = std::unique_ptr<HttpClient, HttpClientDeleter>;

// Null only when curl cannot be set up at all (its global set-up failed, or
// no memory for a handle); the reason is in the log.
HttpClientPtr makeClient(const Endpoint& endpoint);

// How an exchange ended. An empty answer alone cannot tell a register that
// never got the request from one that got it and did what it asked, and for a
// receipt that difference decides whether the cashier may simply repeat it.
enum class Exchange {
    Answered,    // status 200 with a body
    NotSent,     // the request never reached the register: no connection, a bad address
    Refused,     // the register's service turned the request away (401, 404, any status
                 // below 500 other than 2xx)
    AnswerLost,  // the request went out and no usable answer came back: the connection
                 // dropped or ran out of time, the answer broke off, went past a bound
                 // or was an empty 200, the service took it without an answer (another
                 // 2xx), or failed on it (a status of 500 or above, which says nothing
                 // of what was done before it failed)
};

// `exchange`, when given, receives how the exchange ended.
std::string getURL(const Endpoint& endpoint, std::string path, Exchange* exchange = nullptr);
std::string postURLJSON(const Endpoint& endpoint, std::string path, std::string data,
                        Exchange* exchange = nullptr);
std::string postURLXML(const Endpoint& endpoint, std::string path, std::string data,
                       Exchange* exchange = nullptr);

// The same with the register of a call.
std::string sendGet(const Call& call, std::string path, Exchange* exchange = nullptr);
std::string sendPostJSON(const Call& call, std::string path, std::string data,
                         Exchange* exchange = nullptr);
std::string postURLXML(const Call& call, std::string path, std::string data,
                       Exchange* exchange = nullptr);

// Last error code 2, methodName + " HTTP error"; returns false.
bool processHttpError(const Call& call, std::string_view methodName);
// The same for a request that makes the register act: when the request reached
// the register and its answer was lost, the text adds that the register may
// have done it (addMayHaveActedRemark).
bool processHttpError(const Call& call, std::string_view methodName, Exchange exchange);

// "<lead>clientid=<ClientID>" when the call's ClientID is set, else nothing. The
// value is percent-encoded so that it can never add or alter a query parameter.
std::string clientIdQuery(const Call& call, std::string_view lead);

// Percent-encodes a value for a query string: letters, digits and "-._~" pass
// unchanged, every other byte becomes "%XX".
std::string encodeQueryValue(std::string_view value);

// The request target as it goes on the wire: blanks, line breaks and the other
// control bytes, apostrophes, plus signs, commas, semicolons, "#" and bytes
// above 127 become "%XX"; everything else ("/", "?", "&", "=", "%" included)
// is sent as the caller wrote it.
std::string encodeRequestTarget(std::string_view path);

// For tests only: the whole-exchange limit in place of kExchangeTimeLimit, and
// the budget of a call in place of kCallTimeLimit, so a test through the host
// can run into them in a moment; zero restores the real ones.
void setExchangeTimeLimitForTests(std::chrono::milliseconds limit);

// For tests and the fuzzing harness only: while set, every request goes to this
// function in place of the network, and what it returns is taken as the body of
// a status 200 answer (an empty text: an answer without a body). Everything
// around the exchange (the log lines, the secret mask, the request target's
// encoding) runs as it does with the network. Null restores the network. Not
// reachable from a host: the add-in exports its four entry points only.
struct RequestForTests {
    std::string_view target;  // path and query as they would go on the wire
    const char* contentType;  // null for a GET
    const std::string* body;  // null for a GET
};
using ExchangeForTests = std::string (*)(const RequestForTests& request);
void setExchangeForTests(ExchangeForTests exchange);

}  // namespace velto
