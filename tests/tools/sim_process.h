// The tools as child processes: register-sim on a free loopback port, stopped
// like a user stops it, and the plain spawning beneath it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "target_runner.h"

extern char** environ;

namespace velto::test {

// Starts a program with stdout into `out` and stderr into `err` (-1: inherited).
inline pid_t start(const std::vector<std::string>& args, int out, int err, int closeInChild) {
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
    for (const char* const* item = kTargetRunner; *item != nullptr; ++item) {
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
    Simulator(const std::string& simulatorPath, const std::string& logPath) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return;
        }
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // --max-seconds: a test that dies halfway leaves nothing running for long.
        pid_ = start({simulatorPath, "--port", "0", "--max-seconds", "300"}, pipeFds[1], log,
                     pipeFds[0]);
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

}  // namespace velto::test
