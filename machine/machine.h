// The emulated CP/M machine: memory image, register file, run control, run
// settings, the system area, and the control transfers between the three
// loops (command loop, running processor, debugger).
//
// Control flow: the command loop, the debugger and a stopped processor never
// call each other to "go back". A transfer throws a ControlTransfer, which the
// top-level trampoline (RunEmulator) catches; it then starts the named loop
// afresh. This is the host's way of "resetting the stack to abortTarget".
// Transfers happen only on the main line of execution, never inside the
// SIGINT handler.
#pragma once

#include <atomic>
#include <cstdint>

// ---------------------------------------------------------------- memory ---

// The 65,536-byte address space, one per process, never cleared.
extern uint8_t memoryImage[0x10000];

inline uint16_t ReadWord(uint16_t address) {
    return uint16_t(memoryImage[address] | memoryImage[uint16_t(address + 1)] << 8);
}
inline void WriteWord(uint16_t address, uint16_t value) {
    memoryImage[address] = uint8_t(value);
    memoryImage[uint16_t(address + 1)] = uint8_t(value >> 8);
}

// Fixed addresses of the system's layout in the image. The BDOS entry ends
// in 06h, as CP/M's always does (programs test its low byte; the six bytes
// below it are CP/M's serial number and hold nothing of the system here, so
// a program may use everything below the word at 0006h).
constexpr uint16_t kSystemArea = 0xFE00;
constexpr uint16_t kBdosEntry = 0xFE06;
constexpr uint16_t kAllocationVector = 0xFE0A;
constexpr unsigned kAllocationVectorBytes = 246;  // 1,968 blocks
constexpr uint16_t kBiosJumpTable = 0xFF00;
constexpr uint16_t kDiskParameterBlock = 0xFF5A;
constexpr uint16_t kProgramStart = 0x0100;
constexpr uint16_t kDefaultDma = 0x0080;

// The 346 bytes copied to FE00h at every program start.
constexpr unsigned kSystemAreaSize = 346;
extern const uint8_t systemAreaImage[kSystemAreaSize];
void InstallSystemArea();

// ------------------------------------------------------------- registers ---

// auxFlags bits.
constexpr uint8_t kAuxIff1 = 0x01;
constexpr uint8_t kAuxIff2 = 0x02;
constexpr uint8_t kAuxN = 0x04;     // N of F (bit 1 of F wherever F is shown)
constexpr uint8_t kAuxAltN = 0x08;  // N of F'

// Flag bits of F.
constexpr uint8_t kFlagS = 0x80, kFlagZ = 0x40, kFlagH = 0x10, kFlagPV = 0x04,
                  kFlagN = 0x02, kFlagC = 0x01;

// The register file. While a program runs, the core keeps A, F, BC, DE, HL,
// SP and PC in working storage of its own and writes them back when it stops
// or before it calls a trap service; the trap services work on this record
// and the core reloads those registers when the service returns. All other
// fields are used in place. F never holds N (bit 1): N lives in auxFlags.
struct CpuRegisters {
    uint8_t A, F;
    uint8_t C, B;
    uint8_t E, D;
    uint8_t L, H;
    uint16_t SP, PC;
    uint8_t auxFlags;
    // Z80 only.
    uint16_t IX, IY;
    uint16_t indexScratch;
    uint8_t I, R;
    uint8_t altA, altF;
    uint8_t altC, altB;
    uint8_t altE, altD;
    uint8_t altL, altH;
    // The exact Z80 only: the internal address register
    // (WZ) whose high byte BIT n,(HL) shows in bits 5 and 3 of F.
    uint16_t memptr;

    uint16_t BC() const { return uint16_t(B << 8 | C); }
    uint16_t DE() const { return uint16_t(D << 8 | E); }
    uint16_t HL() const { return uint16_t(H << 8 | L); }
    void SetBC(uint16_t v) { B = uint8_t(v >> 8); C = uint8_t(v); }
    void SetDE(uint16_t v) { D = uint8_t(v >> 8); E = uint8_t(v); }
    void SetHL(uint16_t v) { H = uint8_t(v >> 8); L = uint8_t(v); }
    // F as shown, pushed or edited: bit 1 carries N.
    uint8_t VisibleF() const { return uint8_t((F & ~kFlagN) | ((auxFlags & kAuxN) ? kFlagN : 0)); }
    void SetVisibleF(uint8_t v) {
        F = uint8_t(v & ~kFlagN);
        auxFlags = uint8_t((auxFlags & ~kAuxN) | ((v & kFlagN) ? kAuxN : 0));
    }
};
extern CpuRegisters cpuRegisters;

// ----------------------------------------------------------- run control ---

constexpr uint8_t kRunning = 0x01;
constexpr uint8_t kBreakSeen = 0x02;
constexpr uint8_t kPcHeldAside = 0x04;

// Shared with the SIGINT handler: atomic byte (lock-free, signal-safe).
extern std::atomic<uint8_t> runControl;
// Address of the instruction in progress while pcHeldAside is set.
extern std::atomic<uint16_t> heldPc;

// Set and clear bits of runControl from the main line. Only the main thread
// and its own SIGINT handler change runControl (every other thread of the
// process blocks the signal), so a change has to be one instruction, which
// no signal can split, not a locked one: the system calls of a program (two
// million console polls in a BASIC benchmark) change it twice each.
inline void SetRunControlBits(uint8_t bits) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("orb %1, %0" : "+m"(runControl) : "iq"(bits) : "memory");
#else
    runControl.fetch_or(bits, std::memory_order_relaxed);
#endif
}
inline void ClearRunControlBits(uint8_t bits) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("andb %1, %0" : "+m"(runControl) : "iq"(uint8_t(~bits)) : "memory");
#else
    runControl.fetch_and(uint8_t(~bits), std::memory_order_relaxed);
#endif
}

// The instruction at address is in progress outside the core's working
// registers (a system call, a block move) until ReleaseHeldPc.
inline void HoldPcAside(uint16_t address) {
    heldPc.store(address, std::memory_order_relaxed);
    SetRunControlBits(kPcHeldAside);
}
inline void ReleaseHeldPc() { ClearRunControlBits(kPcHeldAside); }

// ---------------------------------------------------------- run settings ---

extern uint8_t outputMask;      // FFh, or 7Fh with ASCII_SIZE=7_BIT
extern uint16_t debugSetting;   // 1 when DEBUG was ON at the last program start
extern uint16_t breakSetting;   // 1 when BREAK was ON at the last program start

// ------------------------------------------------------ processor binding ---

// Each program binds one processor core. The rest of the system reaches the
// core only through this record.
struct ProcessorCore {
    bool isZ80;
    // Loads the working registers from cpuRegisters, sets running, runs.
    // Never returns normally: it ends in a ControlTransfer (stop, end of
    // program, abort).
    void (*resume)();
    // Async-signal-safe: makes the core stop before the next instruction it
    // would start (also the one after a trap that is in progress), with PC on
    // that instruction and nothing of it done. The stop reaches
    // ProcessorStopped with StopCause::Interrupt. Harmless when not running.
    void (*requestStop)();
    // The variant: the whole chip (the default) or the designed
    // simplifications (CPM_CPU=DESIGN), and an emulated clock (CPM_MHZ) instead of full speed.
    bool isExact = false;
    bool isTimed = false;
    // Like resume, but runs one dispatch at PC (on the exact Z80 core one
    // iteration of a block instruction) and then stops as requestStop makes
    // it stop, unless the instruction stops by itself. nullptr where the
    // core has none.
    void (*step)() = nullptr;
};
extern const ProcessorCore* processorCore;

// The variants of one processor that a program is built with; a variant it
// lacks is nullptr.
struct ProcessorCoreSet {
    const ProcessorCore* design;       // CPM_CPU=DESIGN
    const ProcessorCore* exact;        // the default
    const ProcessorCore* designTimed;  // CPM_CPU=DESIGN and CPM_MHZ set
    const ProcessorCore* exactTimed;   // CPM_MHZ set
};

// The variant the settings CPM_CPU and CPM_MHZ ask for, read once at start;
// a variant the set lacks falls back to the nearest one it has.
const ProcessorCore& SelectProcessorCore(const ProcessorCoreSet& cores);

// Makes core the processor of this process: processorCore then names the
// same core, whose resume first serves a Ctrl-C that came while the program
// was not yet running (it aborts before the program's first instruction).
void BindProcessorCore(const ProcessorCore& core);

[[noreturn]] inline void ResumeProcessor() {
    processorCore->resume();
    __builtin_unreachable();
}

[[noreturn]] inline void StepProcessor() {
    processorCore->step();
    __builtin_unreachable();
}

enum class StopCause : uint8_t {
    Instruction,  // HALT (own or planted), IN/OUT, an undefined prefixed form
    Interrupt,    // requestStop() was honoured
};

// Called by a core after it has written the working registers back to
// cpuRegisters and cleared running (the tail of StopProcessor). Continues at
// EnterDebugger, or performs a pending Ctrl-C abort (BREAK ON).
[[noreturn]] void ProcessorStopped(StopCause cause);

// Set by ProcessorStopped for the debugger: the last stop was an interrupt
// stop (a Ctrl-C with DEBUG ON, or Ctrl-\), to be treated like a step's
// temporary stop.
extern bool lastStopWasInterrupt;
// And it was Ctrl-\, which stops a program in the debugger whatever DEBUG
// and BREAK say (the debugger says so).
extern bool lastStopWasQuitKey;

// ----------------------------------------------------- control transfers ---

enum class LoopTarget : uint8_t {
    CommandLoop,    // ReenterCommandLoop
    CommandLines,   // TakeCommandLines
    DebuggerEntry,  // EnterDebugger (after a processor stop)
    DebuggerLoop,   // DebuggerLoop (abort target while the debugger is active)
};

struct ControlTransfer {
    LoopTarget target;
};

// Throws ControlTransfer{target}; the trampoline starts that loop afresh.
[[noreturn]] void TransferControl(LoopTarget target);

// CommandLoop or DebuggerLoop.
extern LoopTarget abortTarget;
[[noreturn]] inline void ReturnToAbortTarget() { TransferControl(abortTarget); }

// End of an emulated program: discard a pending extended key, clear running
// and pcHeldAside, remove breakpoint bytes, clear temporaries, close every
// file the program left open (newest first).
void EndProgram();

// The deferred Ctrl-C test of the BDOS console functions: returns when
// breakSeen is clear; otherwise EndProgram, "^C" CR LF to standard output,
// return to abortTarget (breakSeen stays set).
void CheckBreak();

// Main-line half of the Ctrl-C handler: when the handler asked for an abort
// (a Ctrl-C outside a running program, or with BREAK ON), performs it:
// EndProgram when a program is running, step count 0, the command
// processor's two interruptible handles closed, "^C" CR LF written, return to
// abortTarget. Otherwise returns. Called by the host layer after an
// interrupted wait and at its safe points, and by ProcessorStopped.
void ServicePendingInterrupt();

// The end of a program by its own request (BDOS function 0, BOOT, WBOOT):
// EndProgram, step count 0, and the command loop takes over, also when the
// program was resumed from the debugger.
[[noreturn]] void LeaveProgram();

// A system call that waits, for the Ctrl-C handler (BREAK and DEBUG OFF): a
// Ctrl-C during the wait for a key ends the program at once (BDOS 1 and 10),
// or ends the wait with BreakKeyArrived thrown from the wait (CONIN, which
// returns 03h); during another wait (a pause, the reader) it acts as in any
// other call. A Ctrl-\ during any of them abandons the call before it has
// done anything and stops the program on its trap in the debugger, so that
// G makes the call again.
enum class ConsoleWait : uint8_t { None, EndsProgram, HandsOutBreak, Plain };
struct ConsoleWaitScope {
    explicit ConsoleWaitScope(ConsoleWait kind);
    ~ConsoleWaitScope();
    ConsoleWaitScope(const ConsoleWaitScope&) = delete;
    ConsoleWaitScope& operator=(const ConsoleWaitScope&) = delete;
};
struct BreakKeyArrived {};

// Safe from another thread (a debug adapter's): ends the running program
// as a Ctrl-C with BREAK ON does, also while it waits for a key; with no
// program running, aborts what runs to the abort target.
void RequestProgramEnd();

// Holds Ctrl-C back until InstallBreakHandler, so that a Ctrl-C while the
// console mode is entered neither kills the process with the terminal in
// that mode nor is lost: it waits for the command loop.
void HoldBreakBack();

// Installs the SIGINT handler (no SA_RESTART), the Ctrl-\ handler (not in
// an unattended run, where the key ends the run) and the host's interrupt
// check, then lets Ctrl-C in.
void InstallBreakHandler();

// ---------------------------------------------------------------- start ---

// The program entry shared by marlin and minnow (start-up, then the
// trampoline). Returns only by ending the process.
int RunEmulator(const ProcessorCoreSet& cores, int argc, char** argv);
