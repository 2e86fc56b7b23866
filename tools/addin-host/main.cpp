// addin-host: loads the built add-in the way the platform does and calls its
// methods by name, from the command line or from a script file.
//
//   addin-host [--addin FILE] [--var NAME=VALUE]... [--locale NAME] call METHOD [ARG...] [';' ...]
//   addin-host [--addin FILE] [--var NAME=VALUE]... [--locale NAME] script FILE
//   addin-host [--addin FILE] list
//
// Every call prints the method, CallAsFunc's answer, the return value, each
// output parameter and, when the call failed, GetLastError's code and text.
// The exit status is 1 when a call failed that was not marked with "!" (or a
// call marked with "!" succeeded), 2 when the add-in or the script could not
// be read.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "script.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#ifndef VELTO_DEFAULT_ADDIN
#define VELTO_DEFAULT_ADDIN "VeltoAddInNative_64.so"
#endif

namespace {

constexpr const char* kUsage =
    "usage: addin-host [--addin FILE] [--var NAME=VALUE]... [--locale NAME] COMMAND\n"
    "commands:\n"
    "  call METHOD [ARG...] [';' METHOD [ARG...]]...   calls in one loaded add-in\n"
    "  script FILE                                     one call per line of FILE\n"
    "  list                                            the add-in's methods\n"
    "arguments: s:text  b:true|false  i:42  f:12.5  @file  out  (a bare word is text);\n"
    "           ${NAME} takes the value of --var NAME=... or of the environment.\n"
    "script lines: METHOD ARG...; a leading ! means the call must fail; # comments;\n"
    "              \"object NAME\" sends the calls that follow to another component\n"
    "              object of the add-in (made on first use; the first is \"main\").\n";

// Prints a value under a label, further lines indented to the label's width.
void printBlock(const std::string& label, const std::string& text) {
    std::string body = text;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) {
        body.pop_back();
    }
    const std::string indent(label.size(), ' ');
    std::istringstream lines(body);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        std::cout << (first ? label : indent) << line << "\n";
        first = false;
    }
    if (first) {
        std::cout << label << "\n";
    }
}

// Runs the calls in order; returns how many ended otherwise than the script
// said they would.
int runCalls(host::AddInLibrary& library, const std::vector<host::ScriptCall>& calls) {
    int unexpected = 0;
    for (const host::ScriptCall& call : calls) {
        if (call.line > 0) {
            std::cout << '[' << call.line << "] ";
        }
        std::cout << call.echo << "\n";
        if (!call.object.empty()) {
            std::string error;
            if (library.selectObject(call.object, error)) {
                std::cout << "  -> calls go to object " << call.object << "\n" << std::flush;
            } else {
                std::cout << "  " << error << "\n  -> FAILED\n" << std::flush;
                ++unexpected;
            }
            continue;
        }
        const host::CallOutcome outcome = library.call(call.method, call.arguments);
        if (!outcome.found) {
            std::cout << "  the add-in has no method " << call.method << "\n";
        } else {
            std::cout << "  CallAsFunc: " << (outcome.callResult ? "true" : "false") << "\n";
            printBlock("  return: ", outcome.returned.text);
            for (std::size_t i = 0; i < outcome.outputs.size(); ++i) {
                printBlock("  P[" + std::to_string(outcome.outputIndex[i]) + "]: ",
                           outcome.outputs[i].text);
            }
            if (outcome.failed()) {
                host::Argument out;
                out.kind = host::Argument::Kind::Out;
                const host::CallOutcome error = library.call("GetLastError", {out});
                const std::string text = error.outputs.empty() ? "" : error.outputs.front().text;
                printBlock("  GetLastError: ", error.returned.text + " " + text);
            }
        }
        const bool asExpected = call.expectFailure == outcome.failed();
        if (!asExpected) {
            ++unexpected;
        }
        std::cout << "  -> "
                  << (asExpected ? (call.expectFailure ? "failed, as expected" : "ok")
                                 : (call.expectFailure ? "UNEXPECTED SUCCESS (expected to fail)"
                                                       : "FAILED"))
                  << "\n"
                  << std::flush;
    }
    const auto made = std::count_if(calls.begin(), calls.end(),
                                    [](const host::ScriptCall& c) { return c.method.empty(); });
    std::cout << "addin-host: " << calls.size() - static_cast<std::size_t>(made) << " call(s), "
              << unexpected << " not as expected\n";
    return unexpected;
}

int usageError(const std::string& message) {
    std::cerr << "addin-host: " << message << "\n" << kUsage;
    return 2;
}

// The command line as UTF-8. On Windows the narrow argv is in the ANSI code
// page, so the arguments are read in their wide form; and the output goes out
// as the UTF-8 bytes it is, with "\n" line ends, as on Linux.
std::vector<std::string> commandLine(int argc, char** argv) {
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide != nullptr && i < count; ++i) {
        args.push_back(velto::wideToUtf8Replacing(velto::WideStringView(wide[i])));
    }
    LocalFree(wide);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

}  // namespace

int main(int argc, char** rawArgv) {
    const std::vector<std::string> argv = commandLine(argc, rawArgv);
    argc = static_cast<int>(argv.size());
    std::string addin = VELTO_DEFAULT_ADDIN;
    std::string locale;
    host::Variables variables;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (option.rfind("--", 0) != 0) {
            break;
        }
        if (i + 1 >= argc) {
            return usageError(option + " needs a value");
        }
        const std::string value = argv[++i];
        if (option == "--addin") {
            addin = value;
        } else if (option == "--locale") {
            locale = value;
        } else if (option == "--var") {
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                return usageError("--var takes NAME=VALUE");
            }
            variables.define(value.substr(0, eq), value.substr(eq + 1));
        } else {
            return usageError("unknown option " + option);
        }
    }
    if (i >= argc) {
        return usageError("no command");
    }
    const std::string command = argv[i++];

    std::vector<host::ScriptCall> calls;
    std::string error;
    if (command == "script") {
        if (i + 1 != argc) {
            return usageError("script takes one file");
        }
        const std::filesystem::path path = host::pathFromUtf8(argv[i]);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return usageError("cannot read " + argv[i]);
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (!host::parseScript(text.str(), path.parent_path(), variables, calls, error)) {
            std::cerr << "addin-host: " << argv[i] << ": " << error << "\n";
            return 2;
        }
    } else if (command == "call") {
        std::vector<host::Word> words;
        auto flush = [&]() -> bool {
            host::ScriptCall call;
            if (!host::parseCall(words, std::filesystem::current_path(), variables, call, error)) {
                return false;
            }
            calls.push_back(std::move(call));
            words.clear();
            return true;
        };
        for (; i < argc; ++i) {
            if (argv[i] == ";") {
                if (!flush()) {
                    return usageError(error);
                }
            } else {
                words.push_back({argv[i], false, argv[i]});
            }
        }
        if (!flush()) {
            return usageError(error);
        }
    } else if (command != "list") {
        return usageError("unknown command " + command);
    }

    const std::unique_ptr<host::AddInLibrary> library = host::AddInLibrary::open(addin, error);
    if (!library) {
        std::cerr << "addin-host: " << error << "\n";
        return 2;
    }
    std::cout << "loaded " << addin << ": class " << library->classNames() << ", extension "
              << library->extensionName() << "\n";
    if (!locale.empty()) {
        library->setLocale(locale);
    }

    if (command == "list") {
        for (const std::string& line : library->describeMethods()) {
            std::cout << line << "\n";
        }
        return 0;
    }
    return runCalls(*library, calls) == 0 ? 0 : 1;
}
