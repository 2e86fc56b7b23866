/*
 * Turns script text or command-line words into ScriptCall records without calling the add-in. For
 * a script, parseScript cuts the text into lines, splitWords cuts a line into words, and parseCall
 * builds the call, handing each word after the method name to parseArgument; the command line
 * enters at parseCall, its words already split. Variables are put in after the splitting, so a
 * value with blanks or quotes stays inside one argument. A failed step returns false with the
 * reason in error, and parseScript puts the line number in front of it.
 */
#include "script.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "../common/real_number.h"

using namespace velto;

namespace host {

namespace {

// The carriage return counts as a blank because scripts are read in binary and cut at "\n": with
// Windows line ends the last word would otherwise keep a "\r".
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool readFile(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

// The whole text has to be the number: "42x", "+42" and an empty text fail, and so does an integer
// that does not fit T.
template <typename T>
bool number(const std::string& text, T& value) {
    if constexpr (std::is_floating_point_v<T>) {
        return !text.empty() && velto::tools::readReal(text, value) == text.size();
    } else {
        const char* end = text.data() + text.size();
        const auto [stop, ec] = std::from_chars(text.data(), end, value);
        return !text.empty() && ec == std::errc{} && stop == end;
    }
}

}  // namespace

std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// One pass from left to right: in "a${X}b" open is 1, close is 4, the name is the one character at
// 3, and the search goes on at 5. An inserted value is not searched again, so a "${B}" inside it
// stays as it is.
bool Variables::expand(const std::string& text, std::string& expanded, std::string& error) const {
    expanded.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = text.find("${", from);
        if (open == std::string::npos) {
            expanded.append(text, from, std::string::npos);
            return true;
        }
        const std::size_t close = text.find('}', open + 2);
        if (close == std::string::npos) {
            error = "\"${\" without \"}\"";
            return false;
        }
        expanded.append(text, from, open - from);
        const std::string name = text.substr(open + 2, close - open - 2);
        // Names given with --var are looked up first and so hide an environment variable of the
        // same name.
        if (const auto found = defined_.find(name); found != defined_.end()) {
            expanded += found->second;
        } else if (const char* value = std::getenv(name.c_str()); value != nullptr) {
            expanded += value;
        } else {
            error = "unknown variable ${" + name + "} (give it with --var " + name + "=...)";
            return false;
        }
        from = close + 1;
    }
}

bool splitWords(const std::string& line, std::vector<Word>& words, std::string& error) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        Word word;
        // Only the first character decides: "i:5" in quotes is the text i:5, while s:"two words"
        // is not quoted in this sense and keeps its prefix.
        word.quoted = line[i] == '"';
        const std::size_t start = i;
        bool inQuotes = false;
        // Quotes may open and close anywhere in a word and are dropped from its text; a blank ends
        // the word only outside them. A backslash is special only inside quotes, so a bare C:\data
        // stays whole.
        for (; i < line.size() && (inQuotes || !isBlank(line[i])); ++i) {
            const char c = line[i];
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if (inQuotes && c == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                word.text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else {
                word.text += c;
            }
        }
        if (inQuotes) {
            error = "a double quote is not closed";
            return false;
        }
        word.raw = line.substr(start, i - start);
        words.push_back(std::move(word));
    }
    return true;
}

bool parseArgument(const Word& word, const std::filesystem::path& baseDir,
                   const Variables& variables, Argument& argument, std::string& error) {
    argument = Argument{};
    argument.shown = word.raw.empty() ? "\"\"" : word.raw;
    std::string text;
    // Expansion comes before the prefix is looked at, so a variable may supply the prefix or the
    // whole word "out". The echo was taken from the raw word above and shows ${NAME}, not its
    // value.
    if (!variables.expand(word.text, text, error)) {
        return false;
    }
    if (word.quoted) {
        argument.text = std::move(text);
        return true;
    }
    // The length test is needed because substr(2) throws on a text of one character or none. For
    // "i:" the rest is empty, which number() refuses.
    const std::string rest = text.size() >= 2 ? text.substr(2) : std::string();
    if (text == "out") {
        argument.kind = Argument::Kind::Out;
    } else if (text.rfind("s:", 0) == 0) {
        argument.text = rest;
    } else if (text.rfind("b:", 0) == 0) {
        argument.kind = Argument::Kind::Bool;
        if (rest != "true" && rest != "false") {
            error = "\"" + text + "\": a boolean is b:true or b:false";
            return false;
        }
        argument.boolean = rest == "true";
    } else if (text.rfind("i:", 0) == 0) {
        argument.kind = Argument::Kind::Int;
        if (!number(rest, argument.integer)) {
            error = "\"" + text + "\": not a 32-bit integer";
            return false;
        }
    } else if (text.rfind("f:", 0) == 0) {
        argument.kind = Argument::Kind::Real;
        if (!number(rest, argument.real)) {
            error = "\"" + text + "\": not a number (a full stop before the fraction)";
            return false;
        }
    } else if (text.rfind('@', 0) == 0) {
        // An absolute name after the "@" replaces baseDir, as the path operator "/" defines it.
        const std::filesystem::path path = baseDir / pathFromUtf8(text.substr(1));
        std::string content;
        if (!readFile(path, content)) {
            error = "cannot read " + pathToUtf8(path);
            return false;
        }
        // The file's content is expanded but not searched for a prefix: a file holding i:5 gives
        // that text, not an integer.
        if (!variables.expand(content, argument.text, error)) {
            error = pathToUtf8(path) + ": " + error;
            return false;
        }
    } else {
        argument.text = std::move(text);
    }
    if (argument.kind == Argument::Kind::Text && !tryUtf8ToWide(argument.text)) {
        error = "\"" + word.text + "\" is not UTF-8 text";
        return false;
    }
    return true;
}

bool parseCall(const std::vector<Word>& words, const std::filesystem::path& baseDir,
               const Variables& variables, ScriptCall& call, std::string& error) {
    if (words.empty()) {
        error = "no method name";
        return false;
    }
    // A bare "object" is reserved; a method of that name can still be called from a script by
    // quoting it. The method stays empty here, which is how runCalls leaves such lines out of its
    // count of calls.
    if (!words.front().quoted && words.front().text == "object") {
        if (words.size() != 2 || words[1].text.empty()) {
            error = "\"object\" takes one name";
            return false;
        }
        call.object = words[1].text;
        call.echo = "object " + words[1].raw;
        call.arguments.clear();
        return true;
    }
    call.method = words.front().text;
    // "!Open" gives the method Open with expectFailure set; in quotes the mark stays part of the
    // name. A "!" alone leaves an empty name and is refused below.
    call.expectFailure = !words.front().quoted && call.method.rfind('!', 0) == 0;
    if (call.expectFailure) {
        call.method.erase(0, 1);
    }
    if (call.method.empty()) {
        error = "no method name";
        return false;
    }
    call.echo = words.front().raw.empty() ? words.front().text : words.front().raw;
    call.arguments.clear();
    for (std::size_t i = 1; i < words.size(); ++i) {
        Argument argument;
        if (!parseArgument(words[i], baseDir, variables, argument, error)) {
            return false;
        }
        call.echo += " " + argument.shown;
        call.arguments.push_back(std::move(argument));
    }
    return true;
}

// On failure, calls still holds the lines before the bad one; main then exits without running
// them.
bool parseScript(const std::string& text, const std::filesystem::path& baseDir,
                 const Variables& variables, std::vector<ScriptCall>& calls, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::vector<Word> words;
        if (!splitWords(line, words, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        // A "#" starts a comment only at the head of a line; in a later word it is ordinary text.
        if (words.empty() || (!words.front().quoted && words.front().text.rfind('#', 0) == 0)) {
            continue;
        }
        ScriptCall call;
        // Numbers start at 1 and include blank and comment lines, so they match an editor's. Calls
        // from the command line keep 0, for which runCalls prints no number.
        call.line = number;
        if (!parseCall(words, baseDir, variables, call, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
        calls.push_back(std::move(call));
    }
    return true;
}

}  // namespace host
