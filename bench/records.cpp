// marlin-bench-records: records moved by the BDOS, through the whole
// emulator as a script starts it (`marlin RECBENCH W`, standard input and
// output redirected). RECBENCH (programs/recbench.asm) writes a 4 MiB file
// sequentially, reads it back, reads 32,768 records and writes 8,192 at
// random. For each: the median processor time (user and system apart) and
// wall time of five runs, and the system calls per record that strace -c
// counts, less those of a run that only opens and closes the file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace {

struct Run {
    bool ok = false;
    double user = 0, system = 0, wall = 0;
};

// Runs argv in folder with standard input from /dev/null; ok when it ended
// with status 0 and printed OK.
Run RunIn(const std::string& folder, const std::vector<std::string>& argv) {
    int out[2];
    if (pipe(out) != 0) return {};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        setenv("CPM_DRIVE_A", folder.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        close(out[0]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char chunk[256];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;) output.append(chunk, size_t(got));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    run.system = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && output.find("OK") != std::string::npos;
    if (!run.ok) std::printf("  failed: %s\n", output.c_str());
    return run;
}

std::string marlin = MARLIN_PATH;

std::vector<std::string> Command(const char* mode) { return {marlin, "RECBENCH", mode}; }

// System calls of one run under strace -f -c (every thread), or -1.
long SystemCalls(const std::string& folder, const char* mode) {
    std::string report = folder + "/../strace-" + mode + ".txt";
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-c", "-o", report};
    for (const std::string& a : Command(mode)) argv.push_back(a);
    if (access(argv[0].c_str(), X_OK) != 0 || !RunIn(folder, argv).ok) return -1;
    std::ifstream in(report);
    std::string line;
    long total = -1;
    while (std::getline(in, line)) {
        // "100.00    0.012345           1     12345       123 total"
        if (line.find(" total") == std::string::npos) continue;
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() >= 4) total = std::atol(words[3].c_str());
    }
    std::remove(report.c_str());
    return total;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

// marlin-bench-records [marlin]: another build's marlin may be measured
// (an earlier one, for a figure before a change).
int main(int argc, char** argv) {
    if (argc > 1) marlin = argv[1];
    pty::TempFolder top;
    top.MakeFolder("A");
    std::string folder = top / "A";
    top.CopyIn(std::string(BENCH_PROGRAMS_DIR) + "/RECBENCH.COM", "A/RECBENCH.COM");

    struct Work {
        const char* mode;
        const char* title;
        long records;
    } works[] = {
        {"N", "open and close (base line)", 0},
        {"W", "sequential write, 4 MiB", 32768},
        {"R", "sequential read, 4 MiB", 32768},
        {"X", "random reads", 32768},
        {"Y", "random writes", 8192},
    };
    std::printf("\nrecords: RECBENCH in %s (standard input and output redirected), median of five runs\n",
                marlin.c_str());
    std::printf("%-26s %8s %12s %8s %8s %8s\n", "work", "records", "calls/record", "user s", "system s", "wall s");
    int failures = 0;
    // The file the others work on, and the base line of the counts.
    if (!RunIn(folder, Command("W")).ok) ++failures;
    long base = SystemCalls(folder, "N");
    for (const Work& work : works) {
        std::vector<double> user, system, wall;
        for (int run = 0; run < 5; ++run) {
            Run r = RunIn(folder, Command(work.mode));
            if (!r.ok) ++failures;
            user.push_back(r.user);
            system.push_back(r.system);
            wall.push_back(r.wall);
        }
        char perRecord[16] = "-";
        long calls = work.records ? SystemCalls(folder, work.mode) : -1;
        if (calls >= 0 && base >= 0)
            std::snprintf(perRecord, sizeof perRecord, "%.3f", double(calls - base) / double(work.records));
        std::printf("%-26s %8ld %12s %8.3f %8.3f %8.3f\n", work.title, work.records, perRecord, Median(user),
                    Median(system), Median(wall));
        std::fflush(stdout);
    }
    std::printf("calls/record: system calls (strace -f -c) beyond those of a run that only opens and closes the file\n");
    if (failures) std::printf("%d run(s) failed\n", failures);
    return failures ? 1 : 0;
}
