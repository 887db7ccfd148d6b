// End-to-end benchmark: the whole emulator as a user starts it.
//
// 1. Start: whole runs of `marlin /B /C RET1` and `minnow /B /C RET1` (a
//    program of one RET) against /bin/true started the same way, in
//    alternation; median processor time (user and system) and page faults
//    of each, and the ratio to /bin/true, which holds across machines.
// 2. Short real work, run unattended (/B) on the default (exact) cores:
//    ASM and LOAD of a generated source of about 50 KB (the real programs
//    from the shared folder), and three passes of PASS80 (bench/programs)
//    over a 64 KB source, each reading what the one before wrote, as a
//    compiler's passes do. Median wall-clock and processor time of five.
// 3. marlin /C MBASIC BENCH at a pseudo-terminal (the prime sieve, 20
//    passes, ends with SYSTEM) on the design core (CPM_CPU=DESIGN) and on
//    the exact core (the default), both programs: median wall-clock time of
//    five runs.
// 4. Idle: MBASIC waiting in an INKEY$ loop at a pseudo-terminal, share of
//    one host core over three seconds, each program and core.
// Parts that need the real CP/M programs are skipped without them; an
// argument runs only the part it names (start, work, bench, idle).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session.h"

namespace {

using namespace std::chrono_literals;

int failures = 0;

template <class T>
T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ------------------------------------------------ unattended whole runs ---

struct RunCost {
    double wallSeconds = 0, cpuSeconds = 0;
    long pageFaults = 0;
    int status = -1;
};

// Runs program with args in folder, standard input from /dev/null and
// standard output to outputFile (or /dev/null), CPM_CPU as given (unset
// when empty); what it cost. Started by posix_spawn, so that the child
// costs nothing of this process's own pages before it runs the program.
RunCost RunUnattended(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                      const std::string& cpu = "", const std::string& outputFile = "") {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name == "CPM_DRIVE_A" || name == "CPM_TRACE" || name == "DEBUG" || name == "BREAK" ||
            name == "CPM_MHZ" || name == "CPM_CPU")
            continue;
        environment.push_back(entry);
    }
    if (!cpu.empty()) environment.push_back("CPM_CPU=" + cpu);
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.empty() ? "/dev/null" : outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    RunCost cost;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    rusage usage{};
    int status = 0;
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.pageFaults = usage.ru_minflt + usage.ru_majflt;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void StartUp() {
    pty::TempFolder folder;
    folder.Write("RET1.COM", "\xC9");
    const std::vector<std::string> args = {"/B", "/C", "RET1"};
    const std::vector<std::string> programs = {"/bin/true", MARLIN_PATH, MINNOW_PATH};
    constexpr int kRounds = 201;
    std::vector<std::vector<double>> cpu(programs.size());
    std::vector<std::vector<long>> faults(programs.size());
    for (int round = 0; round < kRounds; ++round) {
        for (size_t p = 0; p < programs.size(); ++p) {
            RunCost cost = RunUnattended(programs[p], args, folder.Path());
            if (cost.status != 0) ++failures;
            cpu[p].push_back(cost.cpuSeconds);
            faults[p].push_back(cost.pageFaults);
        }
    }
    std::printf("\nstart: whole runs of /B /C RET1 (a program of one RET) against /bin/true started the\n"
                "same way, alternated, median of %d (goal: at most 1.50 x /bin/true)\n", kRounds);
    std::printf("%-14s %12s %12s %14s\n", "program", "CPU ms", "page faults", "x /bin/true");
    double base = Median(cpu[0]);
    for (size_t p = 0; p < programs.size(); ++p)
        std::printf("%-14s %12.3f %12ld %14.2f\n", Name(programs[p]).c_str(), Median(cpu[p]) * 1e3,
                    Median(faults[p]), Median(cpu[p]) / base);
    std::fflush(stdout);
}

// ---------------------------------------------------- short real work ---

// About 50 KB of 8080 source for ASM: 150 routines with their data.
std::string AssemblerSource() {
    std::string s = "; generated source for the benchmark\r\n\tORG\t0100H\r\nSTART:\tLXI\tSP,STACK\r\n";
    char line[512];
    constexpr int kRoutines = 150;
    for (int i = 1; i <= kRoutines; ++i) {
        std::snprintf(line, sizeof line, "\tCALL\tR%04d\r\n", i);
        s += line;
    }
    s += "\tJMP\t0\r\n";
    for (int i = 1; i <= kRoutines; ++i) {
        std::snprintf(line, sizeof line,
                      "; routine %d: adds a constant to its eight bytes of data\r\n"
                      "R%04d:\tLXI\tH,D%04d\t; the routine's data\r\n"
                      "\tMVI\tB,8\t\t; eight bytes\r\n"
                      "L%04d:\tMOV\tA,M\t\t; next byte\r\n"
                      "\tADI\t%03XH\t\t; the routine's constant\r\n",
                      i, i, i, i, (i * 7) % 256);
        s += line;
        s += "\tMOV\tM,A\r\n\tINX\tH\r\n\tDCR\tB\r\n";
        std::snprintf(line, sizeof line, "\tJNZ\tL%04d\t\t; until all eight are done\r\n\tRET\r\nD%04d:\tDB\t", i,
                      i);
        s += line;
        for (int j = 0; j < 8; ++j) {
            std::snprintf(line, sizeof line, "%s%03XH", j ? "," : "", (i * j) % 256);
            s += line;
        }
        std::snprintf(line, sizeof line, "\r\n\tDW\tR%04d,L%04d,D%04d\r\n", i, i, i);
        s += line;
    }
    s += "\tDS\t64\r\nSTACK:\tEND\tSTART\r\n\x1A";
    return s;
}

// 64 KB of C-like text for the passes.
std::string PassSource() {
    static const char* const words[] = {"count", "buffer", "index", "value", "result", "limit", "table"};
    std::string s;
    char line[512];
    for (int i = 0; s.size() < 64 * 1024; ++i) {
        std::snprintf(line, sizeof line,
                      "static int f%d(int a, int b) { int c = a * %d + b; while (c > %d) c = c / 2 - %s_%d; "
                      "return c; }\r\n",
                      i, i % 97, i % 13, words[i % 7], i % 31);
        s += line;
    }
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

struct Job {
    const char* title;
    std::string batch;  // BATCH.SUB
    // Files copied in before each run, and the check of a run's result.
    std::vector<std::pair<std::string, std::string>> inputs;  // source path, name
    std::vector<std::pair<std::string, std::string>> written;  // name, bytes
    bool (*check)(const pty::TempFolder& folder, const std::string& output);
};

void ShortWork() {
    std::string asmCom = pty::SharedProgram("ASM.COM"), loadCom = pty::SharedProgram("LOAD.COM");
    std::string source = PassSource();
    std::vector<Job> jobs;
    if (!asmCom.empty() && !loadCom.empty()) {
        jobs.push_back({"ASM + LOAD, 50 KB source", "ASM BIG\r\nLOAD BIG\r\n",
                        {{asmCom, "ASM.COM"}, {loadCom, "LOAD.COM"}},
                        {{"BIG.ASM", AssemblerSource()}},
                        [](const pty::TempFolder& folder, const std::string& output) {
                            return output.find("END OF ASSEMBLY") != std::string::npos &&
                                   ReadFile(folder / "BIG.COM").size() == 4864;
                        }});
    } else {
        std::printf("\nshort work: ASM + LOAD skipped, ASM.COM and LOAD.COM not found in %s\n", SHARED_CPM_DIR);
    }
    jobs.push_back({"three passes, 64 KB source",
                    "PASS80 PROG.C PROG.I\r\nPASS80 PROG.I PROG.S\r\nPASS80 PROG.S PROG.O\r\nERA PROG.I\r\n"
                    "ERA PROG.S\r\n",
                    {{std::string(BENCH_PROGRAMS_DIR) + "/PASS80.COM", "PASS80.COM"}},
                    {{"PROG.C", source}},
                    [](const pty::TempFolder& folder, const std::string&) {
                        std::string c = ReadFile(folder / "PROG.C"), o = ReadFile(folder / "PROG.O");
                        return o.size() == (c.size() + 127) / 128 * 128 && o.compare(0, c.size(), Upper(c)) == 0 &&
                               !folder.Exists("PROG.I") && !folder.Exists("PROG.S");
                    }});

    std::printf("\nshort work: unattended runs (/B /C BATCH) on the default cores, median of 5\n");
    std::printf("%-28s %-8s %10s %10s\n", "job", "program", "wall ms", "CPU ms");
    constexpr int kRuns = 5;
    for (const Job& job : jobs) {
        for (const char* program : {MARLIN_PATH, MINNOW_PATH}) {
            std::vector<double> wall, cpu;
            for (int run = 0; run < kRuns; ++run) {
                pty::TempFolder folder;
                for (const auto& [path, name] : job.inputs) folder.CopyIn(path, name);
                for (const auto& [name, bytes] : job.written) folder.Write(name, bytes);
                folder.Write("BATCH.SUB", job.batch);
                std::string output = folder / "output.txt";
                RunCost cost = RunUnattended(program, {"/B", "/C", "BATCH"}, folder.Path(), "", output);
                if (cost.status != 0 || !job.check(folder, ReadFile(output))) {
                    ++failures;
                    std::printf("%s on %s did not give the expected result:\n%s\n", job.title, program,
                                ReadFile(output).c_str());
                }
                wall.push_back(cost.wallSeconds);
                cpu.push_back(cost.cpuSeconds);
            }
            std::printf("%-28s %-8s %10.1f %10.1f\n", job.title, Name(program).c_str(), Median(wall) * 1e3,
                        Median(cpu) * 1e3);
            std::fflush(stdout);
        }
    }
}

// ------------------------------------------------------- MBASIC BENCH ---

pty::Options AtTerminal(const std::string& program, const std::string& cpu, const std::string& folder,
                        std::vector<std::string> args) {
    pty::Options options;
    options.program = program;
    options.args = std::move(args);
    options.workingDirectory = folder;
    options.env = {{"CPM_DRIVE_A", folder}};
    options.unsetEnv = {"DEBUG", "BREAK", "ASCII_SIZE", "CPM_MHZ"};
    if (cpu.empty()) {
        options.unsetEnv.push_back("CPM_CPU");
    } else {
        options.env["CPM_CPU"] = cpu;
    }
    return options;
}

double RunBench(const std::string& program, const std::string& cpu, const std::string& folder, bool* ok) {
    auto start = std::chrono::steady_clock::now();
    pty::Session session(AtTerminal(program, cpu, folder, {"/C", "MBASIC", "BENCH"}));
    int status = session.WaitExit(std::chrono::minutes(5));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *ok = status == 1 && session.Output().find("1899 PRIMES") != std::string::npos;
    return seconds;
}

struct Variant {
    const char* program;
    const char* cpu;  // CPM_CPU, or empty for unset
};
constexpr Variant kVariants[] = {
    {MARLIN_PATH, "DESIGN"}, {MARLIN_PATH, ""}, {MINNOW_PATH, "DESIGN"}, {MINNOW_PATH, ""}};

std::string VariantName(const Variant& variant) {
    std::string name = Name(variant.program);
    return name + (*variant.cpu ? std::string(" ") + variant.cpu : std::string(" EXACT"));
}

void MbasicBench(const std::string& folder) {
    std::printf("\nend to end: /C MBASIC BENCH at a pseudo-terminal, seconds of wall-clock time\n");
    std::printf("%-14s %7s %7s %7s %7s %7s %9s\n", "program", "run 1", "run 2", "run 3", "run 4", "run 5",
                "median");
    for (const Variant& variant : kVariants) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            bool ok = false;
            times.push_back(RunBench(variant.program, variant.cpu, folder, &ok));
            if (!ok) {
                ++failures;
                std::printf("a run did not print 1899 PRIMES and end with status 1\n");
            }
        }
        std::printf("%-14s", VariantName(variant).c_str());
        for (double t : times) std::printf(" %7.2f", t);
        std::printf(" %9.2f\n", Median(times));
        std::fflush(stdout);
    }
}

// --------------------------------------------------------------- idle ---

// Nanoseconds the process has run on a processor (/proc/PID/schedstat).
double CpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    stat >> ns;
    return double(ns) / 1e9;
}

void Idle(const std::string& folder) {
    std::printf("\nidle: MBASIC in an INKEY$ loop at a pseudo-terminal, share of one core over 3 s\n");
    for (const Variant& variant : kVariants) {
        pty::Session session(AtTerminal(variant.program, variant.cpu, folder, {"/C", "MBASIC", "IDLE"}));
        if (!session.WaitFor("WARTET")) {
            ++failures;
            std::printf("%-14s did not start: %s\n", VariantName(variant).c_str(), session.Output().c_str());
            continue;
        }
        std::this_thread::sleep_for(500ms);
        double before = CpuSecondsOf(session.Pid());
        std::this_thread::sleep_for(3s);
        double used = CpuSecondsOf(session.Pid()) - before;
        session.Type("x");
        if (session.WaitExit(10s) != 1) ++failures;
        std::printf("%-14s %6.2f %%\n", VariantName(variant).c_str(), 100.0 * used / 3.0);
        std::fflush(stdout);
    }
}

}  // namespace

// marlin-bench-e2e [start|work|bench|idle]: every part, or the one named.
int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* part) { return only.empty() || only == part; };
    if (wanted("start")) StartUp();
    if (wanted("work")) ShortWork();
    std::string mbasic = pty::SharedProgram("MBASIC.COM"), bench = pty::SharedProgram("BENCH.BAS");
    if (!wanted("bench") && !wanted("idle")) {
    } else if (mbasic.empty() || bench.empty()) {
        std::printf("\nend to end and idle: skipped, MBASIC.COM and BENCH.BAS not found in %s\n", SHARED_CPM_DIR);
    } else {
        pty::TempFolder folder;
        folder.CopyIn(mbasic, "MBASIC.COM");
        folder.CopyIn(bench, "BENCH.BAS");
        folder.Write("IDLE.BAS", "10 PRINT \"WARTET\"\r\n20 IF INKEY$=\"\" THEN 20\r\n30 SYSTEM\r\n\x1A");
        if (wanted("bench")) MbasicBench(folder.Path());
        if (wanted("idle")) Idle(folder.Path());
    }
    if (failures) std::printf("\n%d run(s) did not give the expected result\n", failures);
    return failures ? 1 : 0;
}
