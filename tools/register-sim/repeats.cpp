/*
 * Answers a request that comes again under a known identifier from memory, so that no second
 * fiscal document is made. answerRepeat has to run before the register is changed; when it returns
 * nothing, the caller does the work and hands the result to rememberAnswer. Both go through
 * service.repeats, a store whose map, age queue and byte count must change together.
 */
#include "repeats.h"

#include <algorithm>
#include <utility>

#include "service.h"

namespace sim {

namespace {

// "HH:MM:SS" of the register's clock.
std::string clockOf(std::time_t time) {
    // Characters 11 to 18 of the ISO text: "2024-03-05T10:20:30Z" gives "10:20:30".
    return isoTime(time).substr(11, 8);
}

}  // namespace

const Remembered* RememberedRequests::find(const std::string& key) const {
    const auto found = byKey_.find(key);
    return found != byKey_.end() ? &found->second : nullptr;
}

std::size_t RememberedRequests::bytesOf(const std::string& key, const Remembered& entry) {
    // Must give the same sum when an entry is added and when it is dropped, or bytes_ drifts.
    return key.size() + entry.path.size() + entry.document.size() + entry.body.size() +
           entry.contentType.size() + sizeof entry;
}

void RememberedRequests::forget(const std::string& key) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) {
        return;
    }
    bytes_ -= bytesOf(key, found->second);
    byKey_.erase(found);
    // The queue goes last: remember passes a reference to its front element as `key`, which this
    // erase destroys.
    oldestFirst_.erase(std::find(oldestFirst_.begin(), oldestFirst_.end(), key));
}

void RememberedRequests::remember(const std::string& key, Remembered entry) {
    // Drops an older entry first, since emplace would keep it and the queue would hold the key
    // twice.
    forget(key);
    // Counted before the move below empties the entry's strings.
    bytes_ += bytesOf(key, entry);
    byKey_.emplace(key, std::move(entry));
    oldestFirst_.push_back(key);
    // With 257 entries the oldest one goes; a single entry stays whatever its size.
    while (oldestFirst_.size() > 1 && (oldestFirst_.size() > kKept || bytes_ > kBytes)) {
        forget(oldestFirst_.front());
    }
}

std::optional<Reply> answerRepeat(Service& service, const std::string& identifier,
                                  const Request& request, const std::string& document,
                                  Reply (*refuse)(const Refused&)) {
    const Remembered* earlier = identifier.empty() ? nullptr : service.repeats.find(identifier);
    if (earlier == nullptr) {
        return std::nullopt;
    }
    const std::string made =
        "ФД " + std::to_string(earlier->fiscalDocument) + " от " + clockOf(earlier->time);
    // The same identifier with another path or document is refused through `refuse`, which builds
    // the caller's form of answer.
    if (earlier->path != request.path || earlier->document != document) {
        Reply refused = refuse({kIdentifierReused, "Идентификатор " + identifier +
                                                       " уже использован для другого документа (" +
                                                       made + "): новый документ не создан"});
        refused.repeat = "повтор " + identifier + " с другим документом: отказ";
        return refused;
    }
    TapeJson mark;
    mark["time"] = clockOf(request.now);
    mark["text"] = "повтор: ответ на запрос " + identifier + " от " + clockOf(earlier->time) +
                   ", новый документ не создан";
    service.tape.markRepeat(earlier->fiscalDocument, std::move(mark));
    Reply reply{earlier->status, earlier->body, earlier->contentType,
                "repeated " + identifier + " of " + clockOf(earlier->time) +
                    ": its answer again, FD " + std::to_string(earlier->fiscalDocument) +
                    ", nothing made"};
    reply.repeat =
        "повтор запроса " + identifier + " (" + made + "): прежний ответ, новый документ не создан";
    return reply;
}

void rememberAnswer(Service& service, const std::string& identifier, const Request& request,
                    std::string document, const Reply& reply, int fiscalDocument) {
    // Without an identifier a repeat cannot be recognised, so nothing is kept.
    if (identifier.empty()) {
        return;
    }
    Remembered entry;
    entry.path = request.path;
    entry.document = std::move(document);
    entry.status = reply.status;
    entry.body = reply.body;
    entry.contentType = reply.contentType;
    entry.fiscalDocument = fiscalDocument;
    entry.time = request.now;
    service.repeats.remember(identifier, std::move(entry));
}

}  // namespace sim
