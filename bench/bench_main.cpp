// marlin-bench: emulated instructions per second of the processor cores.
//
// Each program runs from 0100h until it stops (its final HALT, or for ZEXDOC
// the first instruction the Z80 core does not implement, or its end through
// warm boot). The number of instructions a program executes is taken first
// from a counting build of the Z80 core; the timed runs then use the
// production cores, which count nothing. Beside the design Z80 core
// (CPM_CPU=DESIGN) the benchmark times the exact core (the default, counted by
// its own counting build, since it runs ZEXDOC to the end) and two builds of
// the design core that differ only in how requestStop reaches the dispatch, to
// show what that mechanism costs.
// Last, ZEXDOC and ZEXALL run whole on the exact core.
#include "cpm/cpm.h"
#include "machine/machine.h"
#include "z80/z80.h"
#ifdef HAVE_I8080_CORE
#include "i8080/i8080.h"
#endif

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// ---------------------------------------------- stand-ins for the machine ---

alignas(64) uint8_t memoryImage[0x10000];
CpuRegisters cpuRegisters;
std::atomic<uint8_t> runControl{0};
std::atomic<uint16_t> heldPc{0};

namespace {
struct ProgramStopped {};
bool echoOutput = false;
}  // namespace

void ProcessorStopped(StopCause) { throw ProgramStopped{}; }

// BDOS console output (functions 2 and 9) and the end of the program (BDOS
// function 0, warm boot).
void DispatchTrap(uint8_t trapNumber, uint16_t) {
    CpuRegisters& r = cpuRegisters;
    if (trapNumber == 0 && r.C == 2) {
        if (echoOutput) std::putchar(r.E);
    } else if (trapNumber == 0 && r.C == 9) {
        for (uint16_t a = r.DE(); memoryImage[a] != '$'; ++a)
            if (echoOutput) std::putchar(memoryImage[a]);
    } else if (trapNumber == 0 && r.C == 0) {
        throw ProgramStopped{};
    } else if (trapNumber == 2 || trapNumber == 3) {
        throw ProgramStopped{};
    }
    std::fflush(stdout);
}

// The other builds of the Z80 core (see sources.cmake).
extern const ProcessorCore z80CountingCore;
extern uint64_t z80CountedInstructions;
extern const ProcessorCore z80PointerCore;
extern const ProcessorCore z80NoStopCore;
extern const ProcessorCore z80ExactCountingCore;
extern uint64_t z80ExactCountedInstructions;

// The exact and timed variants (variants.cpp).
void RunVariantBenchmarks(int runs, const std::string& only);

// A fresh machine with the program at 0100h (also for variants.cpp), page zero and the two trap
// entries a CP/M program needs.
void LoadProgram(const std::vector<uint8_t>& program) {
    std::memset(memoryImage, 0, sizeof memoryImage);
    std::memcpy(memoryImage + 0x100, program.data(), program.size());
    const uint8_t warmBoot[] = {0xC3, 0x03, 0xFF}, bdos[] = {0xC3, 0x00, 0xFE};
    const uint8_t bdosTrap[] = {0xED, 0xED, 0x00, 0xC9}, bootTrap[] = {0xED, 0xED, 0x03, 0xC9};
    std::memcpy(memoryImage + 0x0000, warmBoot, 3);
    std::memcpy(memoryImage + 0x0005, bdos, 3);
    std::memcpy(memoryImage + 0xFE00, bdosTrap, 4);
    std::memcpy(memoryImage + 0xFF03, bootTrap, 4);
    cpuRegisters = CpuRegisters{};
    cpuRegisters.SP = 0xFDFE;
    cpuRegisters.PC = 0x100;
}

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}


double RunSeconds(const ProcessorCore& core, const std::vector<uint8_t>& program) {
    LoadProgram(program);
    // Processor time of this thread: other work on the machine disturbs it
    // less than the wall clock.
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    try {
        core.resume();
    } catch (const ProgramStopped&) {
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
}

uint64_t CountInstructions(const std::vector<uint8_t>& program) {
    z80CountedInstructions = 0;
    RunSeconds(z80CountingCore, program);
    return z80CountedInstructions;
}
uint64_t CountExactInstructions(const std::vector<uint8_t>& program) {
    z80ExactCountedInstructions = 0;
    RunSeconds(z80ExactCountingCore, program);
    return z80ExactCountedInstructions;
}

// Best of `runs` timed runs, in million instructions per second.
double Measure(const ProcessorCore& core, const std::vector<uint8_t>& program, uint64_t instructions, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) best = std::min(best, RunSeconds(core, program));
    return double(instructions) / best / 1e6;
}

struct Program {
    const char* title;
    std::string path;
    bool runsOn8080;
};

}  // namespace

// marlin-bench [runs [name]]: best of `runs` (default 10) timed runs of every
// program, or only of those whose file name contains `name`; the name "show"
// also runs ZEXDOC once more with its output on the screen.
int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::string only = argc > 2 ? argv[2] : "";
    const std::string dir = BENCH_PROGRAMS_DIR;
    const std::string zexdoc = std::string(SHARED_CPM_DIR) + "/ZEXDOC.COM";
    const std::string zexall = std::string(SHARED_CPM_DIR) + "/ZEXALL.COM";
    bool haveZexdoc = !ReadFile(zexdoc).empty();

    std::vector<Program> programs = {
        {"(a) register loop, Z80", dir + "/REGLOOP.COM", false},
        {"(a) register loop, 8080 subset", dir + "/REGLOOP80.COM", true},
        {"(b) memory mix with IX/IY, Z80", dir + "/MEMMIX.COM", false},
        {"(b) memory mix, 8080 subset", dir + "/MEMMIX80.COM", true},
        haveZexdoc ? Program{"(c) ZEXDOC to its first stop", zexdoc, false}
                   : Program{"(c) sieve (ZEXDOC absent)", dir + "/SIEVE.COM", false},
    };

    std::printf("million emulated instructions per second of processor time, best of %d runs\n"
                "(one run on ZEXDOC)\n\n", runs);
    std::printf("%-34s %14s %9s %9s %9s %9s %9s\n", "program", "instructions", "marlin", "exact", "minnow",
                "pointer", "nostop");
    for (const Program& p : programs) {
        if (!only.empty() && only != "show" && p.path.find(only) == std::string::npos) continue;
        std::vector<uint8_t> program = ReadFile(p.path);
        if (program.empty()) {
            std::printf("%-34s missing: %s\n", p.title, p.path.c_str());
            continue;
        }
        uint64_t n = CountInstructions(program);
        // ZEXDOC runs for seconds: one run of each build is enough there.
        int compareRuns = n > 1000000000 ? 1 : runs;
        double marlin = Measure(z80Core, program, n, compareRuns);
        char minnow[16] = "-";
#ifdef HAVE_I8080_CORE
        if (p.runsOn8080) std::snprintf(minnow, sizeof minnow, "%9.0f", Measure(i8080Core, program, n, runs));
#endif
        double exact = Measure(z80ExactCore, program, CountExactInstructions(program), compareRuns);
        double pointer = Measure(z80PointerCore, program, n, compareRuns);
        double noStop = Measure(z80NoStopCore, program, n, compareRuns);
        std::printf("%-34s %14llu %9.0f %9.0f %9s %9.0f %9.0f\n", p.title, (unsigned long long)n, marlin, exact,
                    minnow, pointer, noStop);
        std::fflush(stdout);
    }
    std::printf(
        "\nmarlin: the design Z80 core of CPM_CPU=DESIGN (requestStop overwrites its writable dispatch table)\n"
        "exact: the exact Z80 core, the default (on ZEXDOC it runs every group, to the end)\n"
        "minnow: the design 8080 core, on the programs written in the 8080 subset\n"
        "pointer: Z80 core whose requestStop swaps a pointer to the table (one load more per dispatch)\n"
        "nostop: Z80 core without any way to stop from outside (lower bound of the cost)\n");
    // The exercisers whole on the exact core: one run each.
    if (only.empty() || only == "ZEX") {
        std::printf("\nthe exercisers to \"Tests complete\" on the exact core, one run\n");
        std::printf("%-10s %14s %9s %9s\n", "program", "instructions", "seconds", "MIPS");
        for (const std::string& path : {zexdoc, zexall}) {
            std::vector<uint8_t> program = ReadFile(path);
            std::string name = path.substr(path.rfind('/') + 1);
            if (program.empty()) {
                std::printf("%-10s missing: %s\n", name.c_str(), path.c_str());
                continue;
            }
            uint64_t n = CountExactInstructions(program);
            double seconds = RunSeconds(z80ExactCore, program);
            std::printf("%-10s %14llu %9.2f %9.0f\n", name.c_str(), (unsigned long long)n, seconds,
                        double(n) / seconds / 1e6);
            std::fflush(stdout);
        }
    }
#ifdef HAVE_I8080_CORE
    RunVariantBenchmarks(runs, only == "show" ? "" : only);
#endif
    if (haveZexdoc && only == "show") {
        echoOutput = true;
        RunSeconds(z80Core, ReadFile(zexdoc));
        std::printf("\n");
    }
    return 0;
}
