// Script lines for the console host:
//
//   # a comment
//   MethodName arg1 arg2 ...
//   !MethodName ...           the call must fail (false from the method)
//   object NAME               the calls that follow go to the component object
//                             NAME of the same loaded add-in, made on first use
//                             (the first object is "main"), as the platform
//                             makes one object per piece of equipment
//
// Arguments: s:text, b:true, i:42, f:12.5, @file (the file's text, relative to
// the script's folder), out (an output parameter); a bare word is text.
// Double quotes group blanks into one argument (s:"two words"); inside them \"
// and \\ stand for themselves and \n, \t for a line break and a tab; an
// argument that starts with a quote is always text. ${NAME} is replaced by a
// variable given with --var NAME=VALUE or from the environment, in script
// lines and in the texts of @files alike.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host.h"

namespace host {

// File names are UTF-8 text here as everywhere else; a plain std::string would
// be read in the ANSI code page on Windows, which holds no Cyrillic names.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string pathToUtf8(const std::filesystem::path& path);

class Variables {
  public:
    void define(const std::string& name, const std::string& value) { defined_[name] = value; }
    // Replaces every ${NAME}; false with the reason when a name is unknown or
    // a "${" is not closed.
    bool expand(const std::string& text, std::string& expanded, std::string& error) const;

  private:
    std::map<std::string, std::string> defined_;
};

struct ScriptCall {
    int line = 0;
    bool expectFailure = false;
    std::string object;  // not empty: the line switches to this object, calls nothing
    std::string method;
    std::vector<Argument> arguments;
    std::string echo;  // the call as written
};

struct Word {
    std::string text;
    bool quoted = false;  // started with a double quote: plain text, no prefix
    std::string raw;      // as written, quotes included (for the echo)
};

// Splits a line into words; false with the reason on an open quote.
bool splitWords(const std::string& line, std::vector<Word>& words, std::string& error);

bool parseArgument(const Word& word, const std::filesystem::path& baseDir,
                   const Variables& variables, Argument& argument, std::string& error);

// The first word names the method (a leading "!" marks an expected failure).
bool parseCall(const std::vector<Word>& words, const std::filesystem::path& baseDir,
               const Variables& variables, ScriptCall& call, std::string& error);

// The whole script, parsed before anything runs, so that a typo in the last
// line does not leave a shift half done. The error names the line.
bool parseScript(const std::string& text, const std::filesystem::path& baseDir,
                 const Variables& variables, std::vector<ScriptCall>& calls, std::string& error);

}  // namespace host
