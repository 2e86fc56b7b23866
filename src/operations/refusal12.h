// The refusal of a format 1.2 answer: a JSON object whose "result" other than
// 0 says the register did not do what it was asked, and whose "message" says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transport/document.h"

struct Refusal12 {
    std::int32_t result = 0;
    std::string message;  // the register's text, made valid UTF-8
    std::string text;     // "Код ошибки " + result + " " + message
    // The answer names no result it could be read by (absent, or no number): the
    // register did not say that it refused.
    bool unreadable = false;
};

// When the answer's "result" is not 0: sets the last-error text to the refusal's
// text (the code stays as it was) and returns the refusal. A "result" that is
// present but no number reads as -1, an absent one as `resultWhenAbsent`.
// nullopt when the answer reports success.
std::optional<Refusal12> takeRefusal12(const Json& answer, std::int32_t resultWhenAbsent);
