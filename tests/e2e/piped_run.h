// Runs marlin or minnow with standard input, output and error on pipes and
// no terminal anywhere, as a script or a CI job does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct PipeRun {
    int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed
    std::string out, err;
};

struct PipeOptions {
    std::map<std::string, std::string> env;
    std::vector<std::string> unsetEnv;
    std::string stdoutPath;       // standard output to this file instead of a pipe
    bool closeStdout = false;     // standard output closed
    bool ignoreSigpipe = false;   // the child starts with SIGPIPE ignored
    size_t keepOutput = ~size_t(0);  // the reader goes away after this many bytes
};

// Runs program with args in folder (also its drive A:), input on standard
// input; waits at most a minute.
inline PipeRun RunPiped(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                        const std::string& folder, PipeOptions options = {}) {
    using namespace std::chrono_literals;
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    options.env.emplace("CPM_DRIVE_A", folder);
    options.env.emplace("LC_ALL", "C");
    // LC_ALL=C alone is UTF-8 now: the code page's bytes unless asked otherwise.
    if (options.env["LC_ALL"] == "C") options.env.emplace("CPM_CHARSET", "CP850");
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: the refusal could not even reach one
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!options.stdoutPath.empty()) {
            int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(122);
            close(fd);
        }
        if (options.closeStdout) close(1);
        signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        if (chdir(folder.c_str()) != 0) _exit(120);
        for (const char* name :
             {"CCP-PROMPT", "DEB-PROMPT", "DEBUG", "BREAK", "ASCII_SIZE", "NO_COLOR", "COMSPEC", "CPM_INPUT"})
            unsetenv(name);
        for (const std::string& name : options.unsetEnv) unsetenv(name.c_str());
        for (auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    // Written by a thread of its own: a large input must not block the
    // reading of the output.
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    size_t inputDone = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }

    PipeRun run;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    struct pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        fds[2].fd = in[1];
        if (poll(fds, 3, 200) <= 0) continue;
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in[1], input.data() + inputDone, input.size() - inputDone);
            if (put > 0) inputDone += size_t(put);
            if (put < 0 && errno != EAGAIN) inputDone = input.size();
            if (inputDone == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, size_t(got));
            }
            if (got <= 0 || (i == 0 && run.out.size() >= options.keepOutput)) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) close(fds[i].fd);
    if (in[1] >= 0) close(in[1]);
    int status = 0;
    if (open > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return run;
    }
    // The output is closed; the process ends on its own or not at all.
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return run;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
}

}  // namespace e2e
