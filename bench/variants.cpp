// The benchmark of the processor variants: the exact 8080 (the default)
// against the design one (CPM_CPU=DESIGN), the 8080 exercisers on both, and the emulated clock (CPM_MHZ)
// of every timed variant against a loop of known length.
#include "i8080/i8080.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "z80/z80.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A fresh machine with the program at 0100h (bench_main.cpp).
void LoadProgram(const std::vector<uint8_t>& program);

namespace {

std::vector<uint8_t> ReadProgram(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the program from 0100h (page zero and the trap entries as the
// benchmark's stand-ins expect them) until it ends; seconds on the clock.
double Run(const ProcessorCore& core, const std::vector<uint8_t>& program, clockid_t clock) {
    LoadProgram(program);
    double start = Seconds(clock);
    try {
        core.resume();
    } catch (...) {  // the stand-ins end every run by an exception
    }
    return Seconds(clock) - start;
}

double Best(const ProcessorCore& core, const std::vector<uint8_t>& program, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, Run(core, program, CLOCK_THREAD_CPUTIME_ID));
    return best;
}

}  // namespace

void RunVariantBenchmarks(int runs, const std::string& only) {
    const std::string dir = BENCH_PROGRAMS_DIR, shared = SHARED_CPM_DIR;
    if (only.empty() || only.find("80") != std::string::npos) {
        std::printf("\nminnow, design (CPM_CPU=DESIGN) and exact variant (the default): seconds of processor time,\n"
                    "best of %d runs (one run of the exercisers)\n", runs);
        std::printf("%-34s %9s %9s %9s\n", "program", "design", "exact", "exact/des");
        struct {
            const char* title;
            std::string path;
            bool exerciser;
        } const programs[] = {
            {"(a) register loop, 8080 subset", dir + "/REGLOOP80.COM", false},
            {"(b) memory mix, 8080 subset", dir + "/MEMMIX80.COM", false},
            {"8080PRE", shared + "/8080PRE.COM", true},
            {"8080EX1 (all 25 groups)", shared + "/8080EX1.COM", true},
        };
        for (const auto& p : programs) {
            std::vector<uint8_t> program = ReadProgram(p.path);
            if (program.empty()) {
                std::printf("%-34s missing: %s\n", p.title, p.path.c_str());
                continue;
            }
            int n = p.exerciser ? 1 : runs;
            double design = Best(i8080Core, program, n), exact = Best(i8080ExactCore, program, n);
            if (design < 0.01)  // too short for a ratio
                std::printf("%-34s %9.3f %9.3f\n", p.title, design, exact);
            else
                std::printf("%-34s %9.3f %9.3f %8.0f %%\n", p.title, design, exact, 100.0 * exact / design);
            std::fflush(stdout);
        }
    }

    if (only.empty() || only == "clock") {
        // 4,000,097 T-states on the 8080, 4,000,087 on the Z80.
        std::vector<uint8_t> program = ReadProgram(dir + "/CLOCK80.COM");
        std::printf("\nspeed limit CPM_MHZ=4: CLOCK80 (a loop of known T-states), seconds of wall-clock time\n");
        std::printf("%-34s %9s %9s %9s\n", "timed variant", "nominal", "measured", "deviation");
        struct {
            const char* title;
            const ProcessorCore& core;
            double tStates;
        } const variants[] = {
            {"marlin (Z80)", z80TimedCore, 4000087},
            {"marlin exact (Z80)", z80ExactTimedCore, 4000087},
            {"minnow (8080)", i8080TimedCore, 4000097},
            {"minnow exact (8080)", i8080ExactTimedCore, 4000097},
        };
        for (const auto& v : variants) {
            SetProcessorClock(4.0);
            double nominal = v.tStates / 4e6, measured = Run(v.core, program, CLOCK_MONOTONIC);
            std::printf("%-34s %9.3f %9.3f %+8.1f %%\n", v.title, nominal, measured,
                        100.0 * (measured - nominal) / nominal);
            std::fflush(stdout);
        }
    }
}
