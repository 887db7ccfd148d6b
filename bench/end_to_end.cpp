// End-to-end benchmark: the whole emulator as a user starts it, at a
// pseudo-terminal: marlin /C MBASIC BENCH (the prime sieve, 20 passes, ends
// with SYSTEM) on the design core (CPM_CPU=DESIGN) and on the exact core (the
// default), and both on minnow. Median wall-clock time of five runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace {

double RunOnce(const std::string& program, const std::string& cpu, const std::string& folder, bool* ok) {
    auto start = std::chrono::steady_clock::now();
    pty::Options options;
    options.program = program;
    options.args = {"/C", "MBASIC", "BENCH"};
    options.workingDirectory = folder;
    options.env = {{"CPM_DRIVE_A", folder}};
    options.unsetEnv = {"DEBUG", "BREAK", "ASCII_SIZE"};
    if (cpu.empty()) {
        options.unsetEnv.push_back("CPM_CPU");
    } else {
        options.env["CPM_CPU"] = cpu;
    }
    pty::Session session(options);
    int status = session.WaitExit(std::chrono::minutes(5));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *ok = status == 1 && session.Output().find("1899 PRIMES") != std::string::npos;
    return seconds;
}

}  // namespace

int main() {
    std::string mbasic = pty::SharedProgram("MBASIC.COM"), bench = pty::SharedProgram("BENCH.BAS");
    if (mbasic.empty() || bench.empty()) {
        std::printf("end to end: skipped, MBASIC.COM and BENCH.BAS not found in %s\n", SHARED_CPM_DIR);
        return 0;
    }
    pty::TempFolder folder;
    folder.CopyIn(mbasic, "MBASIC.COM");
    folder.CopyIn(bench, "BENCH.BAS");

    std::printf("\nend to end: /C MBASIC BENCH at a pseudo-terminal, seconds of wall-clock time\n");
    std::printf("%-14s %7s %7s %7s %7s %7s %9s\n", "program", "run 1", "run 2", "run 3", "run 4", "run 5",
                "median");
    int failures = 0;
    struct Variant {
        const char* program;
        const char* cpu;  // CPM_CPU, or empty for unset
    };
    for (Variant variant : {Variant{MARLIN_PATH, "DESIGN"}, Variant{MARLIN_PATH, ""}, Variant{MINNOW_PATH, "DESIGN"},
                            Variant{MINNOW_PATH, ""}}) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            bool ok = false;
            times.push_back(RunOnce(variant.program, variant.cpu, folder.Path(), &ok));
            if (!ok) ++failures;
        }
        std::string name = variant.program;
        name = name.substr(name.rfind('/') + 1);
        if (*variant.cpu) name += std::string(" ") + variant.cpu;
        std::printf("%-14s", name.c_str());
        for (double t : times) std::printf(" %7.2f", t);
        std::sort(times.begin(), times.end());
        std::printf(" %9.2f\n", times[2]);
    }
    if (failures) std::printf("%d run(s) did not print 1899 PRIMES and end with status 1\n", failures);
    return failures ? 1 : 0;
}
