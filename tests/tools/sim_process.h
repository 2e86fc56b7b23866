// The tools as child processes: register-sim on a free loopback port, stopped
// like a user stops it, and the plain spawning beneath it.
#pragma once

#include <string>
#include <vector>

#include "support/portable.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// winsock2.h before windows.h, which would bring the old winsock.h otherwise.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstdlib>
#include <optional>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "target_runner.h"

extern char** environ;
#endif

namespace velto::test {

#if defined(_WIN32)

// ---- Windows: the programs of this build are started here, inside Wine; the
// simulator serves from the build machine, where a Windows process cannot start
// a Linux one. tests/tools/sim_broker.py, which ctest puts around this suite,
// starts and stops simulators for it over loopback (VELTO_SIM_BROKER names its
// port) and hands back their URL and exit status.

// One request to the broker, one line back ("" when there is no broker).
inline std::string askBroker(const std::string& request) {
    const std::optional<std::string> port = getEnv("VELTO_SIM_BROKER");
    if (!port) {
        return {};
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return {};
    }
    std::string answer;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port->c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s != INVALID_SOCKET &&
        connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = request + "\n";
        send(s, line.data(), static_cast<int>(line.size()), 0);
        char c = 0;
        while (recv(s, &c, 1, 0) == 1 && c != '\n') {
            answer += c;
        }
    }
    if (s != INVALID_SOCKET) {
        closesocket(s);
    }
    WSACleanup();
    return answer;
}

// The build machine's name of a path of this Windows process (Wine maps its
// drives onto the build machine's folders); the path as it is elsewhere.
inline std::string hostPath(const std::string& path) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) {
        return path;
    }
    char* name = unixName(widen(path).c_str());
    if (name == nullptr) {
        return path;
    }
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// A program run to its end, with what it wrote on stdout.
struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// The command line of `args`, each quoted as the C runtime splits it again.
inline std::wstring commandLine(const std::vector<std::string>& args) {
    std::wstring line;
    for (const std::string& arg : args) {
        if (!line.empty()) {
            line += L' ';
        }
        line += L'"';
        std::size_t backslashes = 0;
        for (const wchar_t c : widen(arg)) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

inline ProgramRun runProgram(const std::vector<std::string>& args) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine(args);
    // Under a loaded Wine a start has been seen to fail once in a while; a
    // failure that stays says why in the output.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process) != 0;
        if (!started) {
            run.output = "CreateProcessW failed with " + std::to_string(GetLastError()) + "\n";
            Sleep(200);
        }
    }
    CloseHandle(writeEnd);
    if (started) {
        run.output.clear();
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            run.output.append(buffer, n);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    return run;
}

// The simulator, through the broker: stopped with SIGTERM like a user's
// Ctrl-C, its request log in a file in the test's folder.
class Simulator {
  public:
    Simulator(const std::string&, const std::string& logPath,
              const std::vector<std::string>& options = {}) {
        std::string request = "start " + hostPath(logPath);
        for (const std::string& option : options) {
            request += "\t" + option;
        }
        const std::string answer = askBroker(request);
        const std::size_t space = answer.find(' ');
        if (space != std::string::npos) {
            id_ = answer.substr(0, space);
            url_ = answer.substr(space + 1);
        }
    }
    ~Simulator() {
        if (!id_.empty()) {
            askBroker("kill " + id_);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    const std::string& url() const { return url_; }
    int stop() {
        if (id_.empty()) {
            return -1;
        }
        const std::string status = askBroker("stop " + id_);
        id_.clear();
        return status.empty() ? -1 : std::atoi(status.c_str());
    }

  private:
    std::string id_;
    std::string url_;
};

#else

// A build without a simulator of its own runs the build machine's, natively.
#if defined(VELTO_REGISTER_SIM_ON_HOST)
inline constexpr bool kSimulatorOnTarget = false;
#else
inline constexpr bool kSimulatorOnTarget = true;
#endif

// Starts a program with stdout into `out` and stderr into `err` (-1: inherited);
// one of this build's own (`onTarget`) or of the build machine.
inline pid_t start(const std::vector<std::string>& args, int out, int err, int closeInChild,
                   bool onTarget = true) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) {
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    }
    posix_spawn_file_actions_addclose(&actions, closeInChild);
    // Our programs are built for the target: on a cross build the emulator
    // that runs this test runs them too.
    std::vector<char*> argv;
    for (const char* const* item = kTargetRunner; onTarget && *item != nullptr; ++item) {
        argv.push_back(const_cast<char*>(*item));
    }
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline int exitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program run to its end, with what it wrote on stdout.
struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

inline ProgramRun runProgram(const std::vector<std::string>& args) {
    ProgramRun run;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return run;
    }
    const pid_t pid = start(args, pipeFds[1], -1, pipeFds[0]);
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    run.exitCode = pid > 0 ? exitStatus(pid) : -1;
    return run;
}

// The simulator, stopped with SIGTERM like a user's Ctrl-C; its request log
// goes to a file in the test's folder.
class Simulator {
  public:
    Simulator(const std::string& simulatorPath, const std::string& logPath,
              const std::vector<std::string>& options = {}) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return;
        }
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // --max-seconds: a test that dies halfway leaves nothing running for long.
        std::vector<std::string> args{simulatorPath, "--port", "0", "--max-seconds", "300"};
        args.insert(args.end(), options.begin(), options.end());
        pid_ = start(args, pipeFds[1], log, pipeFds[0], kSimulatorOnTarget);
        close(pipeFds[1]);
        close(log);
        // The first line names the port; reading it is the wait for the server.
        std::string line;
        char c = 0;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(pipeFds[0]);
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) == 0) {
            url_ = line.substr(prefix.size());
        }
    }
    ~Simulator() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& url() const { return url_; }
    int stop() {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        const int status = exitStatus(pid_);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    std::string url_;
};

#endif

}  // namespace velto::test
