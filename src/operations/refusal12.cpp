/*
 * Turns a format 1.2 answer into a refusal, whose text also becomes the last error, or into
 * nullopt.
 */
#include "operations/refusal12.h"

#include "records/last_error.h"

std::optional<Refusal12> takeRefusal12(const Json& answer, std::int32_t resultWhenAbsent) {
    const bool present = answer.is_object() && answer.contains("result");
    const std::optional<std::int32_t> result = present ? readJSONResult(answer) : std::nullopt;
    Refusal12 refusal;
    // Passing 0 as `resultWhenAbsent` makes an answer without "result" count as success.
    refusal.result = present ? result.value_or(-1) : resultWhenAbsent;
    if (refusal.result == 0) {
        return std::nullopt;
    }
    refusal.unreadable = !result.has_value();
    refusal.message = toValidUtf8(getJSONString(answer, "message"));
    refusal.text = "Код ошибки " + std::to_string(refusal.result) + " " + refusal.message;
    setLastErrorText(refusal.text);
    return refusal;
}
