#include "fake_register.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <httplib.h>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "portable.h"

namespace {

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
using AddressSize = int;
constexpr int kSendFlags = 0;  // Windows raises no SIGPIPE
constexpr int kShutBoth = SD_BOTH;
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
using AddressSize = socklen_t;
// Writing to a connection that the client has closed then returns an error instead of raising
// SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
#endif

// Changes only A to Z, so the result does not depend on the locale and bytes above 127 pass
// through as they are.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// HTTP header names are equal whatever their case, so "content-type" has to find "Content-Type".
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Gives -1 for anything but a hex digit, which percentDecode() relies on to tell an escape from a
// plain percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Collects six bits per character and emits a byte whenever eight are there. For "YTpi", Y is 24
// and T is 19: the buffer holds 24 * 64 + 19 = 1555 in 12 bits, and 1555 >> 4 = 97 is 'a', with
// four bits left for the next byte. The whole gives "a:b". Bits left over at the end are dropped.
std::string decodeBase64(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto index = kAlphabet.find(c);
        if (index == std::string_view::npos) {
            continue;  // padding and blanks
        }
        // The buffer is never cleared: bits already used move up and out of the unsigned value,
        // and the mask below picks just the current byte.
        buffer = (buffer << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Both on() and answerFor() build their keys here, so the two sides match only if given the same
// spelling, for example "GET /status".
std::string keyOf(std::string_view method, std::string_view path) {
    std::string key(method);
    key.append(" ").append(path);
    return key;
}

std::string guessContentType(std::string_view path) {
    constexpr std::string_view xml = ".xml";
    // The size check comes first because the subtraction is unsigned and would wrap for a path
    // shorter than ".xml".
    const bool isXml = path.size() >= xml.size() && path.substr(path.size() - xml.size()) == xml;
    return isXml ? "application/xml" : "application/json";
}

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest r;
    r.method = request.method;
    r.target = request.target;
    // "/a?b=1" splits into path "/a" and query "b=1". Both are cut from the raw target and stay
    // percent-encoded, so a script for an escaped path must use the escaped form.
    const auto question = r.target.find('?');
    r.path = r.target.substr(0, question);
    r.query = question == std::string::npos ? std::string() : r.target.substr(question + 1);
    for (const auto& [name, value] : request.headers) {
        r.headers.emplace_back(name, value);
    }
    const std::string authorization = r.header("Authorization");
    constexpr std::string_view basic = "Basic ";
    if (authorization.compare(0, basic.size(), basic) == 0) {
        const std::string pair = decodeBase64(std::string_view(authorization).substr(basic.size()));
        // The first colon separates the two, so a password may contain more of them. Without a
        // colon the whole text is the user and the password is empty.
        const auto colon = pair.find(':');
        r.hasBasicAuth = true;
        r.user = pair.substr(0, colon);
        r.password = colon == std::string::npos ? std::string() : pair.substr(colon + 1);
    }
    r.body = request.body;
    return r;
}

// Whether `socket` is the server's end of the connection between localPort and
// remotePort on loopback.
bool isConnection(Socket socket, int localPort, int remotePort) {
    sockaddr_in local{};
    sockaddr_in peer{};
    AddressSize localSize = sizeof local;
    AddressSize peerSize = sizeof peer;
    // getsockname fails on a descriptor that is no socket, so any descriptor may be tried. Both
    // ports are compared because a client in the same process has a socket on this connection too,
    // only with the ports the other way round.
    return getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
           getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
           local.sin_family == AF_INET && peer.sin_family == AF_INET &&
           ntohs(local.sin_port) == localPort && ntohs(peer.sin_port) == remotePort;
}

// Finds the server's end of the connection that carried the request, so that a
// script can answer on it, or close it, in place of the server: among the open
// descriptors on Linux, among the handles a process gets on Windows (multiples
// of four).
Socket connectionSocket(const httplib::Request& request, int serverPort) {
    const int localPort = request.local_port > 0 ? request.local_port : serverPort;
#if defined(_WIN32)
    for (UINT_PTR handle = 4; handle < (1u << 20); handle += 4) {
        if (isConnection(static_cast<Socket>(handle), localPort, request.remote_port)) {
            return static_cast<Socket>(handle);
        }
    }
#else
    std::error_code error;
    // With the error_code form, a directory that cannot be opened gives an empty range, and the
    // search ends in kNoSocket instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        if (isConnection(fd, localPort, request.remote_port)) {
            return fd;
        }
    }
#endif
    return kNoSocket;
}

// Writes until everything is out, the client has gone, or the pace has used
// up kMaxDelay.
void writeRaw(Socket fd, std::string_view bytes, std::chrono::milliseconds pace) {
    // A client that stops reading does not hold the test.
#if defined(_WIN32)
    const DWORD sendLimit = 5000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendLimit),
                 sizeof sendLimit);
#else
    // The limit of five seconds holds for each send, not for the whole reply.
    const timeval sendLimit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
#endif
    const auto start = std::chrono::steady_clock::now();
    while (!bytes.empty()) {
        // With a pace, each send carries a single byte, so the client sees the answer trickle in;
        // without one, all that is left is offered at once.
        const std::size_t chunk = pace.count() > 0 ? 1 : bytes.size();
        const auto sent = ::send(fd, bytes.data(), static_cast<int>(chunk), kSendFlags);
        // The client has closed the connection or the send limit has run out; either way the rest
        // is given up.
        if (sent <= 0) {
            return;
        }
        // send may accept fewer bytes than offered, so only those it took are removed and the loop
        // offers the rest again.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
        if (pace.count() > 0) {
            // Looks ahead by one pause and stops before the total would pass kMaxDelay, leaving
            // the rest unsent.
            if (std::chrono::steady_clock::now() - start + pace > FakeRegister::kMaxDelay) {
                return;
            }
            velto::test::pause(pace);
        }
    }
}

}  // namespace

// ---- RecordedRequest ---------------------------------------------------------

std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    // A missing header and one with an empty value look the same here; headerCount() tells them
    // apart.
    return {};
}

std::size_t RecordedRequest::headerCount(std::string_view name) const {
    std::size_t count = 0;
    for (const auto& header : headers) {
        count += sameName(header.first, name) ? 1 : 0;
    }
    return count;
}

// Names and values stay percent-encoded and in the order of the query, and empty items are kept:
// "a=1&&b" gives ("a", "1"), ("", "") and ("b", "").
std::vector<std::pair<std::string, std::string>> RecordedRequest::queryPairs() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Without this an empty query would yield one pair of empty strings, since the loop below runs
    // once even for size 0.
    if (query.empty()) {
        return pairs;
    }
    std::size_t begin = 0;
    // The equal sign matters for a trailing '&': in "a=1&" the second item begins at 4, the size,
    // and still counts as an empty pair. After the last item begin is size + 1, which ends the
    // loop.
    while (begin <= query.size()) {
        auto end = query.find('&', begin);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string item = query.substr(begin, end - begin);
        const auto equals = item.find('=');
        pairs.emplace_back(item.substr(0, equals),
                           equals == std::string::npos ? std::string() : item.substr(equals + 1));
        begin = end + 1;
    }
    return pairs;
}

// The first match wins. The name is compared in its encoded form and only the value is decoded;
// nullopt means the key is absent, as opposed to present with an empty value.
std::optional<std::string> RecordedRequest::queryParam(std::string_view key) const {
    for (const auto& [name, value] : queryPairs()) {
        if (name == key) {
            return percentDecode(value);
        }
    }
    return std::nullopt;
}

// Turns "%41" into 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits after it
// stays as it is, and so does '+', which is not read as a blank.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---- FakeRegister::Script -----------------------------------------------------

FakeRegister::Script& FakeRegister::Script::reply(int status, std::string body,
                                                  std::string contentType) {
    std::lock_guard lock(owner_->mutex_);
    // Looked up by key in each call instead of being kept in the Script, so clearScripts() between
    // two calls leaves no dangling reference; the next call simply starts a new rule.
    Rule& r = owner_->rule(key_);
    r.responder = nullptr;
    r.replies.clear();
    // A position left from earlier replies would skip entries: with next at 2, a reply() followed
    // by then() would start with the second of the two.
    r.next = 0;
    r.replies.push_back(Reply{status, std::move(body), std::move(contentType)});
    return *this;
}

// Adds to the sequence without touching the position, so it also works after requests have been
// answered: the added reply is the next one served once the earlier ones are used up.
FakeRegister::Script& FakeRegister::Script::then(int status, std::string body,
                                                 std::string contentType) {
    std::lock_guard lock(owner_->mutex_);
    Rule& r = owner_->rule(key_);
    r.responder = nullptr;
    r.replies.push_back(Reply{status, std::move(body), std::move(contentType)});
    return *this;
}

// Applies to the reply added last, or to a default one if there is none yet. A responder sets the
// delay in the Reply it returns.
FakeRegister::Script& FakeRegister::Script::delay(std::chrono::milliseconds duration) {
    std::lock_guard lock(owner_->mutex_);
    Rule& r = owner_->rule(key_);
    if (r.replies.empty()) {
        r.replies.push_back(Reply{});
    }
    r.replies.back().delay = std::min(duration, kMaxDelay);
    return *this;
}

FakeRegister::Script& FakeRegister::Script::drop() {
    std::lock_guard lock(owner_->mutex_);
    Rule& r = owner_->rule(key_);
    r.responder = nullptr;
    if (r.replies.empty()) {
        r.replies.push_back(Reply{});
    }
    // Marks only the last reply, so a sequence can answer first and hang up on a later request.
    r.replies.back().drop = true;
    return *this;
}

FakeRegister::Script& FakeRegister::Script::raw(std::string bytes, std::chrono::milliseconds pace) {
    std::lock_guard lock(owner_->mutex_);
    Rule& r = owner_->rule(key_);
    r.responder = nullptr;
    r.replies.clear();
    r.next = 0;
    Reply reply;
    reply.raw = std::move(bytes);
    reply.pace = pace;
    r.replies.push_back(std::move(reply));
    return *this;
}

// Replaces any fixed replies; from then on the function decides for each request.
FakeRegister::Script& FakeRegister::Script::respond(Responder responder) {
    std::lock_guard lock(owner_->mutex_);
    Rule& r = owner_->rule(key_);
    r.replies.clear();
    r.next = 0;
    r.responder = std::move(responder);
    return *this;
}

// ---- FakeRegister ---------------------------------------------------------------

FakeRegister::FakeRegister() : server_(std::make_unique<httplib::Server>()) {
#if !defined(_WIN32)
    // A client that the fake hangs up on must not take the test process down.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        const RecordedRequest recorded = record(request);
        {
            // Recorded before the answer goes out, so a client that has its answer can count on
            // finding the request in requests(). The lock ends with this block, as answerFor()
            // takes the same mutex and a delay must not hold up other threads.
            std::lock_guard lock(mutex_);
            requests_.push_back(recorded);
        }
        const Reply reply = answerFor(recorded);
        if (reply.delay.count() > 0) {
            // Capped again, because a responder's reply has not passed through Script::delay().
            velto::test::pause(std::min(reply.delay, kMaxDelay));
        }
        // A reply whose raw bytes are empty and that is not a drop takes the ordinary path below.
        if (reply.drop || !reply.raw.empty()) {
            // The server's own answer then goes to a closed connection, unseen.
            const Socket fd = connectionSocket(request, port_);
            if (fd == kNoSocket) {
                ADD_FAILURE() << "fake register: found no connection for " << recorded.target;
                return;
            }
            // For a plain drop there are no bytes to write. The connection is then shut down, not
            // closed: the descriptor still belongs to the server, and closing it here would let
            // its number be reused before the server closes it itself.
            writeRaw(fd, reply.raw, reply.pace);
            ::shutdown(fd, kShutBoth);
            return;
        }
        response.status = reply.status;
        response.set_content(reply.body, reply.contentType.empty() ? guessContentType(recorded.path)
                                                                   : reply.contentType);
    };
    // Unlike '.', this class also matches line breaks, so every path reaches the handler and a
    // request without a script gets the 404 from answerFor().
    const std::string anything = R"([\s\S]*)";
    server_->Get(anything, handler);
    server_->Post(anything, handler);
    server_->Put(anything, handler);
    server_->Patch(anything, handler);
    server_->Delete(anything, handler);
    server_->Options(anything, handler);
    // An idle connection occupies its worker for about a second at most, which keeps the join in
    // the destructor short.
    server_->set_keep_alive_timeout(1);

    // The system picks a free port, so several test processes can run side by side.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("fake register: cannot bind to 127.0.0.1");
    }
    // The socket listens from here on; connections made before the thread
    // accepts them wait in the backlog.
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // Set however the loop ended, even if it never came up, so that the waits for is_running()
        // cannot spin forever.
        finished_ = true;
    });
    // stop() is a no-op until the server loop runs: wait for it, so that the
    // destructor can always stop it.
    while (!server_->is_running() && !finished_) {
        std::this_thread::yield();
    }
}

FakeRegister::~FakeRegister() {
    while (!server_->is_running() && !finished_) {
        std::this_thread::yield();
    }
    // Makes listen_after_bind() return. The thread uses members of this object, so it must be
    // joined before they are destroyed.
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string FakeRegister::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

FakeRegister::Script FakeRegister::on(std::string_view method, std::string_view path) {
    std::string key = keyOf(method, path);
    {
        std::lock_guard lock(mutex_);
        // Creates the rule if needed but does not reset an existing one. Until a reply or
        // responder is set, such a rule is answered with 404 like an unknown path.
        rule(key);
    }
    return Script(this, std::move(key));
}

void FakeRegister::clearScripts() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

// Creates an empty rule for a new key. Callers hold mutex_ for the lookup and for as long as they
// use the reference.
FakeRegister::Rule& FakeRegister::rule(const std::string& key) {
    return rules_[key];
}

Reply FakeRegister::answerFor(const RecordedRequest& request) {
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        // HEAD is answered like GET, as the server routes it.
        const std::string method = request.method == "HEAD" ? "GET" : request.method;
        const auto found = rules_.find(keyOf(method, request.path));
        if (found == rules_.end() || (found->second.replies.empty() && !found->second.responder)) {
            return Reply{404, "no script for " + request.method + " " + request.path, "text/plain"};
        }
        Rule& r = found->second;
        if (!r.responder) {
            // The last reply repeats: with two replies, next runs 0, 1, 2, and min(2, 1) = 1
            // serves the second again. The position stops at the size, so a reply added later with
            // then() is still served next.
            const Reply reply = r.replies[std::min(r.next, r.replies.size() - 1)];
            if (r.next < r.replies.size()) {
                ++r.next;
            }
            return reply;
        }
        // Copied, since respond() or clearScripts() may replace the rule as soon as the lock is
        // released.
        responder = r.responder;
    }
    return responder(request);  // outside the lock: it may look at requests()
}

// Returns a copy, as server threads may append to the list while the test reads it.
std::vector<RecordedRequest> FakeRegister::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// The path must match exactly, without the query and with its escapes as sent.
std::vector<RecordedRequest> FakeRegister::requestsTo(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> matching;
    for (const auto& request : requests_) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

std::size_t FakeRegister::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

RecordedRequest FakeRegister::lastRequest() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) {
        ADD_FAILURE() << "fake register: no request arrived";
        // The failure is already recorded; the empty request lets the test run on without reading
        // from an empty list.
        return {};
    }
    return requests_.back();
}

void FakeRegister::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// ---- ClosedPort -------------------------------------------------------------------

ClosedPort::ClosedPort() {
    // The socket is bound but never listens. Connections to the port are refused, while the
    // binding keeps the system from handing the port to someone else for as long as the object
    // lives.
    const Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below writes the chosen port back into the same
    // structure.
    address.sin_port = 0;
    AddressSize size = sizeof address;
    if (socket == kNoSocket ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("closed port: cannot bind to 127.0.0.1");
    }
    socket_ = static_cast<std::intptr_t>(socket);
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    if (socket_ != -1) {
#if defined(_WIN32)
        ::closesocket(static_cast<Socket>(socket_));
#else
        ::close(static_cast<Socket>(socket_));
#endif
    }
}

std::string ClosedPort::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}
