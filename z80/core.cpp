// The Z80 interpreter of marlin: one function, threaded by computed goto.
//
// A, F, BC, DE, HL, SP and PC (and in the exact core the internal address
// register) live in local variables for the whole run; every other register
// is used in place in cpuRegisters. While running, bit 1
// of the local F holds N (its visible position); it is split off into
// auxFlags bit 2 whenever the registers leave the core (a stop, a trap), so
// cpuRegisters.F never holds N.
//
// Each handler ends by fetching the next opcode and jumping through the
// dispatch table itself: there is no loop and no stop test between
// instructions. Frequent handlers first compare the table entry with the
// handlers that usually follow them and jump there directly (successor
// hints, below): those jumps are predicted far better than the shared
// indirect one.
// The main dispatch goes through `mainTable`, a writable copy of the opcode
// table whose address stays in a register. requestStop overwrites every entry
// with the stop handler; that handler copies the opcode table back and stops
// before the instruction. The prefix tables are never changed: a stop comes
// only between instructions. (Swapping a pointer to the table instead costs
// one more load at every dispatch; the benchmark builds that way too.)
//
// Every 16-bit memory access wraps its second byte from FFFFh to 0000h, as
// the real Z80 does.
#include "z80/z80.h"

#include "cpm/cpm.h"
#include "machine/successor_hints.h"
#include "z80/pair_flags.h"
#include "z80/flags.h"
#ifdef Z80_EXACT
#include "z80/exact_flags.h"
#endif

#include <atomic>
#include <bit>
#include <cstring>
#if !defined(Z80_EXACT) && (defined(__x86_64__) || defined(__i386__))
#include <x86intrin.h>
#elif !defined(Z80_EXACT)
#include <chrono>
#endif

#ifdef Z80_EXACT
// The exact variant (the default): the same interpreter with the chip's
// flags, every undocumented instruction, the refresh register counted at
// every opcode fetch, the internal address register (cpuRegisters.memptr)
// and block instructions that repeat by moving PC back, one iteration per
// dispatch. Everything that differs is marked Z80_EXACT.
using namespace z80exact;
#else
using namespace z80;
#endif

#if !defined(Z80_CORE_SYMBOL)
#define Z80_CORE_SYMBOL z80Core
#define Z80_STEP_SYMBOL StepZ80
#endif
// How requestStop reaches the dispatch. The benchmark builds the other ways
// beside the production one to show what the stop mechanism costs.
#if !defined(Z80_STOP_BY_POINTER) && !defined(Z80_STOP_BY_TABLE_COPY) && !defined(Z80_STOP_NEVER)
#define Z80_STOP_BY_TABLE_COPY
#endif

#ifdef Z80_COUNTER
// The benchmark's counting build: one more per dispatched instruction.
uint64_t Z80_COUNTER;
#define COUNT_INSTRUCTION() (++Z80_COUNTER)
#elif defined(Z80_TIMED)
// The timed build (CPM_MHZ): each dispatch counts the T-states of the
// instruction it starts on the emulated clock (machine/clock.h).
#include "machine/clock.h"
#include "z80/timing.h"
// The exact core runs a block instruction one iteration per dispatch.
#ifdef Z80_EXACT
#define Z80_BLOCK_STEPS true
#else
#define Z80_BLOCK_STEPS false
#endif
#define COUNT_INSTRUCTION() CountTStates(z80::TStatesAt(mem, PC16, F, BC, A, HL, Z80_BLOCK_STEPS))
#else
#define COUNT_INSTRUCTION() ((void)0)
#endif
#ifdef Z80_TIMED
constexpr bool kTimedCore = true;
#else
constexpr bool kTimedCore = false;
#endif

#ifdef Z80_EXACT
// The exact core counts opcode fetches for the refresh register in the high
// bits of its working PC (bits 20 and up; the low 16 bits are the address),
// so that the count rides on the addition that moves PC past an instruction
// and costs nothing of its own: ADVANCE and SET_PC add one fetch, M1 adds
// one for a prefix. The count is folded into the low seven bits of R
// whenever R is read or the registers leave the core. Bits 16 to 19 take up
// the carry when PC runs on past FFFFh; fifteen such runs between two jumps
// or system calls would be needed to disturb the count.
using ProgramCounter = uint32_t;
constexpr uint32_t kFetch = 0x100000;
#define PC16 uint16_t(PC)
#define M1() (PC += kFetch)
#define ADVANCE(n) (PC += (n) + kFetch)
#define SET_PC(v) (PC = (PC & ~(kFetch - 1)) + kFetch + uint16_t(v))
#define UNCOUNT_FETCHES(n) (PC -= (n) * kFetch)
#define FOLD_REFRESH()                                                                      \
    do {                                                                                    \
        regs.R = uint8_t((regs.R & 0x80) | ((regs.R + (PC >> 20)) & 0x7F));                 \
        PC = PC16;                                                                          \
    } while (0)
// The internal address register (a working register while the program
// runs, like PC), and the design's clearing of bits 5 and 3 in a few (IX+d)
// loads, which the chip does not do.
#define WZ(v) (memptr = uint16_t(v))
#define CLEAR_BITS_53() ((void)0)
#define CB_OPERATION(operation, v, hidden) CbOperation(F, operation, v, hidden)
#else
using ProgramCounter = uint16_t;
#define PC16 PC
#define M1() ((void)0)
#define ADVANCE(n) (PC = uint16_t(PC + (n)))
#define SET_PC(v) (PC = uint16_t(v))
#define FOLD_REFRESH() ((void)0)
#define WZ(v) ((void)0)
#define CLEAR_BITS_53() (F &= ~kBits53)
#define CB_OPERATION(operation, v, hidden) CbOperation(F, operation, v)
#endif

// The core is linked into the program beside the machine's records. Hidden
// visibility lets it address them directly rather than through the GOT,
// which keeps a register free for the working set.
#define Z80_LOCAL __attribute__((visibility("hidden")))
extern uint8_t memoryImage[0x10000] Z80_LOCAL;
extern CpuRegisters cpuRegisters Z80_LOCAL;
extern std::atomic<uint8_t> runControl Z80_LOCAL;
extern std::atomic<uint16_t> heldPc Z80_LOCAL;

namespace {

static_assert(std::endian::native == std::endian::little, "words are read from the image in one access");

// A 16-bit access; the second byte wraps from FFFFh to 0000h as on the Z80.
inline uint16_t ReadWordAt(const uint8_t* mem, uint16_t address) {
    if (__builtin_expect(address != 0xFFFF, 1)) {
        uint16_t value;
        std::memcpy(&value, mem + address, 2);
        return value;
    }
    return uint16_t(mem[0xFFFF] | mem[0] << 8);
}
inline void WriteWordAt(uint8_t* mem, uint16_t address, uint16_t value) {
    if (__builtin_expect(address != 0xFFFF, 1)) {
        std::memcpy(mem + address, &value, 2);
    } else {
        mem[0xFFFF] = uint8_t(value);
        mem[0] = uint8_t(value >> 8);
    }
}

#ifdef Z80_EXACT
constexpr const PairFlags& pairFlags = exactPairFlags;
#else
constexpr const PairFlags& pairFlags = designPairFlags;
#endif

// Alu8 with ADD, SUB and CP taken from the pair tables.
Z80_RULE Result8 TabledAlu8(unsigned operation, uint8_t f, uint8_t a, uint8_t b) {
    switch (operation) {
    case 0: return {uint8_t(a + b), pairFlags.add[unsigned(a) << 8 | b]};
    case 2: return {uint8_t(a - b), pairFlags.sub[unsigned(a) << 8 | b]};
#ifdef Z80_EXACT
    case 7: return {a, exactCpFlags.f[unsigned(a) << 8 | b]};
#else
    case 7: return {a, pairFlags.sub[unsigned(a) << 8 | b]};
#endif
    default: return Alu8(operation, f, a, b);
    }
}

#ifndef Z80_EXACT
// What LD A,R reads: a step of 1 to 64 from the last value read, taken from
// the host's cycle counter, so that two reads never give the same low seven
// bits. Nothing is counted per instruction.
uint8_t lastRefresh;
uint8_t NextRefreshValue() {
#if defined(__x86_64__) || defined(__i386__)
    uint64_t ticks = __rdtsc();
#else
    uint64_t ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
    lastRefresh = uint8_t(lastRefresh + 1 + (ticks & 0x3F));
    return lastRefresh;
}
#endif

// IX or IY for the instruction behind a DD or FD prefix. Kept in memory: a
// local would occupy a register in every handler.
alignas(64) uint16_t* indexRegister;

// The tables are local to RunInterpreter, which publishes them here.
void* const* normalTable = nullptr;
std::atomic<void* const*> stopTable{nullptr};  // every entry is the stop handler (read by requestStop)

#if defined(Z80_STOP_BY_POINTER)
// The main table in use: the normal one, or the stop table after requestStop.
// On a cache line of its own: it is read at every dispatch.
alignas(64) std::atomic<void* const*> dispatchTable{nullptr};
static_assert(std::atomic<void* const*>::is_always_lock_free, "requestStop runs in a signal handler");
#define MAIN_TABLE_ENTRY(op) dispatchTable.load(std::memory_order_relaxed)[op]
void UseNormalTable() { dispatchTable.store(normalTable, std::memory_order_relaxed); }
void UseStopTable() { dispatchTable.store(stopTable.load(std::memory_order_relaxed), std::memory_order_relaxed); }
#elif defined(Z80_STOP_BY_TABLE_COPY)
// A writable copy of the main table, overwritten with the stop handler. The
// stores are lock-free atomics, safe in a signal handler.
alignas(64) std::atomic<void*> mainTable[256];
static_assert(std::atomic<void*>::is_always_lock_free, "requestStop runs in a signal handler");
#define MAIN_TABLE_ENTRY(op) activeTable[op].load(std::memory_order_relaxed)
void UseNormalTable() { for (int i = 0; i < 256; ++i) mainTable[i].store(normalTable[i], std::memory_order_relaxed); }
void UseStopTable() {
    void* stop = stopTable.load(std::memory_order_relaxed)[0];
    for (int i = 0; i < 256; ++i) mainTable[i].store(stop, std::memory_order_relaxed);
}
#else
// No way to stop from outside: only for measuring the cost of the others.
#define MAIN_TABLE_ENTRY(op) opcodeTable[op]
void UseNormalTable() {}
void UseStopTable() {}
#endif

enum class Entry { Run, Step };

// The interpreter. Entry::Step runs one instruction and then stops as a
// requested stop does (the main table is swapped before the first dispatch,
// which goes through the normal table directly).
[[noreturn]] void RunInterpreter(Entry entry) {
    CpuRegisters& regs = cpuRegisters;
    uint8_t* const mem = memoryImage;
#if defined(Z80_STOP_BY_TABLE_COPY)
    // Opaque to the optimiser, so that the table's address stays in a
    // register instead of being formed again at every dispatch.
    std::atomic<void*>* activeTable = mainTable;
    asm("" : "+r"(activeTable));
#endif

    uint8_t A, F;
    uint16_t BC, DE, HL, SP;
    ProgramCounter PC;
#ifdef Z80_EXACT
    uint16_t memptr;
#define LOAD_MEMPTR() (memptr = regs.memptr)
#define STORE_MEMPTR() (regs.memptr = memptr)
#else
#define LOAD_MEMPTR() ((void)0)
#define STORE_MEMPTR() ((void)0)
#endif

#define LOAD_WORKING_REGISTERS()                                                   \
    do {                                                                           \
        A = regs.A;                                                                \
        F = uint8_t((regs.F & ~N) | ((regs.auxFlags & kAuxN) ? N : 0));            \
        BC = regs.BC(); DE = regs.DE(); HL = regs.HL();                            \
        SP = regs.SP; PC = regs.PC; LOAD_MEMPTR();                                 \
    } while (0)
#define STORE_WORKING_REGISTERS()                                                  \
    do {                                                                           \
        FOLD_REFRESH();                                                            \
        regs.A = A;                                                                \
        regs.F = uint8_t(F & ~N);                                                  \
        regs.auxFlags = uint8_t((regs.auxFlags & ~kAuxN) | ((F & N) ? kAuxN : 0)); \
        regs.SetBC(BC); regs.SetDE(DE); regs.SetHL(HL);                            \
        regs.SP = SP; regs.PC = PC16; STORE_MEMPTR();                              \
    } while (0)

    // ------------------------------------------------------- access ---
#define RD(addr) mem[uint16_t(addr)]
#define WR(addr, v) (mem[uint16_t(addr)] = uint8_t(v))
#define RD16(addr) ReadWordAt(mem, uint16_t(addr))
#define WR16(addr, v) WriteWordAt(mem, uint16_t(addr), uint16_t(v))
#define IMM8 RD(PC + 1)
#define IMM16 RD16(PC + 1)
#define PUSH(v) do { SP = uint16_t(SP - 2); WR16(SP, v); } while (0)
#define POP(dst) do { dst = RD16(SP); SP = uint16_t(SP + 2); } while (0)

// NEXT dispatches the instruction at PC, whose fetch ADVANCE or SET_PC has
// counted.
#define NEXT() do { COUNT_INSTRUCTION(); goto *MAIN_TABLE_ENTRY(mem[PC16]); } while (0)
#define STEP(n) do { ADVANCE(n); NEXT(); } while (0)

    // Successor hints (machine/successor_hints.h): AFTER_x lists, in order of
    // trial, the handlers that most often follow handler x in typical 8080
    // code (profiles of MBASIC); handlers without a list dispatch directly.
#define AFTER_LD_A_M (CP_n)
#define AFTER_CP_n (RET_NC, JP_Z, JP_NC, RET_C)
#define AFTER_INC_HL (LD_A_M)
#define AFTER_INC_DE (LD_A_xDE, CP_C)
#define AFTER_LD_A_xDE (INC_DE, LD_L_A, LD_H_n)
#define AFTER_LD_A_xnn (CP_E, CP_n, OR_A)
#define AFTER_CALL (INC_HL, LD_A_xnn)
#define AFTER_JP_NZ_JUMPED (LD_A_xDE, INC_DE)
#define AFTER_EX_DE_HL (LD_A_xnn, LD_xnn_HL)
#define AFTER_LD_L_A (INC_DE, ADD_HL_DE)
#define AFTER_OR_A (SCF, RET_Z, JP_NZ)
#define AFTER_SUB_n (JP_Z, OR_A)
#define AFTER_LD_HL_xnn (JP, LD_xnn_HL, POP_BC)
#define AFTER_LD_xnn_HL (EX_DE_HL, CP_n)
#define AFTER_PUSH_HL (LD_HL_nn, LD_HL_xnn, CALL)
#define AFTER_POP_HL (RET, DEC_HL)
#define AFTER_ADD_HL_DE (EX_DE_HL)
#define AFTER_CP_B (JP_Z)
#define AFTER_CP_C (JP_NZ)
#define AFTER_CP_E (JP_NZ)
#define AFTER_INC_A (LD_L_A)
#define AFTER_XOR_A (LD_xnn_A, LD_B_A)
#define AFTER_LD_H_n (ADD_L)
#define AFTER_ADD_L (INC_A)
#define AFTER_LD_HL_nn (ADD_HL_DE, ADD_HL_SP)
#define AFTER_JP (PUSH_DE, EX_DE_HL)
#define AFTER_PUSH_DE (LD_DE_nn, LD_C_n)
#define AFTER_RET_NC (CP_n)
#define AFTER_RET_Z (CP_n)
#define AFTER_RET_C (CP_n)
#define AFTER_JP_C (CP_n)
#define AFTER_SCF (RET)
#define AFTER_CCF (RET)
#define AFTER_DEC_B (JP_NZ)
#define AFTER_DEC_A (JP_Z)
#define AFTER_LD_M_A (INC_DE)
#define AFTER_LD_E_M (INC_HL)
#define AFTER_LD_D_M (POP_HL, INC_HL)
#define AFTER_LD_C_M (INC_HL, CALL)
#define AFTER_POP_BC (LD_A_M)
#define AFTER_LD_B_n (ADD_HL_BC)
#define AFTER_ADD_HL_BC (LD_A_n, LD_C_M)
#define AFTER_ADD_HL_SP (POP_HL, LD_xnn_HL)
#define AFTER_LD_A_C (AND_n)
#define AFTER_LD_A_D (LD_xnn_A)
#define AFTER_DEC_HL (LD_A_D)
#define AFTER_LD_D_n (PUSH_HL, PUSH_DE)
#define AFTER_LD_H_A (JP_C, LD_A_xDE)

    // DISPATCH_FROM(x): the dispatch at the end of handler x, with its hints
    // (machine/successor_hints.h).
#define NEXT_TRYING(...)                                             \
    do {                                                             \
        COUNT_INSTRUCTION();                                         \
        JUMP_TRYING(MAIN_TABLE_ENTRY(mem[PC16]), __VA_ARGS__);       \
    } while (0)
#define DISPATCH_FROM(label) DISPATCH_AFTER(label, NEXT(), NEXT_TRYING)
#define STEP_FROM(n, label) do { ADVANCE(n); DISPATCH_FROM(label); } while (0)
    // dst := the value of a flag rule's result, F := its flags.
#define APPLY(dst, rule) do { auto r_ = (rule); F = r_.f; dst = r_.value; } while (0)
#define APPLY_SET(set, rule) do { auto r_ = (rule); F = r_.f; set(r_.value); } while (0)

    // 8-bit registers by the names of the opcode map; M is the byte at HL.
#define GET_B uint8_t(BC >> 8)
#define GET_C uint8_t(BC)
#define GET_D uint8_t(DE >> 8)
#define GET_E uint8_t(DE)
#define GET_H uint8_t(HL >> 8)
#define GET_L uint8_t(HL)
#define GET_M RD(HL)
#define GET_A A
#define SET_B(v) (BC = uint16_t((BC & 0x00FF) | uint8_t(v) << 8))
#define SET_C(v) (BC = uint16_t((BC & 0xFF00) | uint8_t(v)))
#define SET_D(v) (DE = uint16_t((DE & 0x00FF) | uint8_t(v) << 8))
#define SET_E(v) (DE = uint16_t((DE & 0xFF00) | uint8_t(v)))
#define SET_H(v) (HL = uint16_t((HL & 0x00FF) | uint8_t(v) << 8))
#define SET_L(v) (HL = uint16_t((HL & 0xFF00) | uint8_t(v)))
#define SET_M(v) WR(HL, v)
#define SET_A(v) (A = uint8_t(v))
#define REGISTER_ROW(X, ...) \
    X(__VA_ARGS__, B) X(__VA_ARGS__, C) X(__VA_ARGS__, D) X(__VA_ARGS__, E) \
    X(__VA_ARGS__, H) X(__VA_ARGS__, L) X(__VA_ARGS__, M) X(__VA_ARGS__, A)

    // Conditions by the names of the opcode map.
#define COND_NZ (!(F & Z))
#define COND_Z (F & Z)
#define COND_NC (!(F & C))
#define COND_C (F & C)
#define COND_PO (!(F & PV))
#define COND_PE (F & PV)
#define COND_P (!(F & S))
#define COND_M (F & S)

    // ------------------------------------------------------- tables ---
#define TABLE_ENTRY(op, r) &&op##_##r,
#define ALU_ENTRIES(op) REGISTER_ROW(TABLE_ENTRY, op)
#define LD_ENTRIES(d) &&LD_##d##_B, &&LD_##d##_C, &&LD_##d##_D, &&LD_##d##_E, \
                      &&LD_##d##_H, &&LD_##d##_L, &&LD_##d##_M, &&LD_##d##_A,

    static void* const opcodeTable[256] = {
        // 00h
        &&NOP, &&LD_BC_nn, &&LD_xBC_A, &&INC_BC, &&INC_B, &&DEC_B, &&LD_B_n, &&RLCA,
        &&EX_AF_AF, &&ADD_HL_BC, &&LD_A_xBC, &&DEC_BC, &&INC_C, &&DEC_C, &&LD_C_n, &&RRCA,
        // 10h
        &&DJNZ, &&LD_DE_nn, &&LD_xDE_A, &&INC_DE, &&INC_D, &&DEC_D, &&LD_D_n, &&RLA,
        &&JR, &&ADD_HL_DE, &&LD_A_xDE, &&DEC_DE, &&INC_E, &&DEC_E, &&LD_E_n, &&RRA,
        // 20h
        &&JR_NZ, &&LD_HL_nn, &&LD_xnn_HL, &&INC_HL, &&INC_H, &&DEC_H, &&LD_H_n, &&DAA,
        &&JR_Z, &&ADD_HL_HL, &&LD_HL_xnn, &&DEC_HL, &&INC_L, &&DEC_L, &&LD_L_n, &&CPL,
        // 30h
        &&JR_NC, &&LD_SP_nn, &&LD_xnn_A, &&INC_SP, &&INC_M, &&DEC_M, &&LD_M_n, &&SCF,
        &&JR_C, &&ADD_HL_SP, &&LD_A_xnn, &&DEC_SP, &&INC_A, &&DEC_A, &&LD_A_n, &&CCF,
        // 40h-7Fh: LD r,r'
        LD_ENTRIES(B) LD_ENTRIES(C) LD_ENTRIES(D) LD_ENTRIES(E)
        LD_ENTRIES(H) LD_ENTRIES(L)
        &&LD_M_B, &&LD_M_C, &&LD_M_D, &&LD_M_E, &&LD_M_H, &&LD_M_L, &&HALT, &&LD_M_A,
        LD_ENTRIES(A)
        // 80h-BFh: ADD ADC SUB SBC AND XOR OR CP with r
        ALU_ENTRIES(ADD) ALU_ENTRIES(ADC) ALU_ENTRIES(SUB) ALU_ENTRIES(SBC)
        ALU_ENTRIES(AND) ALU_ENTRIES(XOR) ALU_ENTRIES(OR) ALU_ENTRIES(CP)
        // C0h
        &&RET_NZ, &&POP_BC, &&JP_NZ, &&JP, &&CALL_NZ, &&PUSH_BC, &&ADD_n, &&RST_00,
        &&RET_Z, &&RET, &&JP_Z, &&PREFIX_CB, &&CALL_Z, &&CALL, &&ADC_n, &&RST_08,
        // D0h
        &&RET_NC, &&POP_DE, &&JP_NC, &&OUT_n_A, &&CALL_NC, &&PUSH_DE, &&SUB_n, &&RST_10,
        &&RET_C, &&EXX, &&JP_C, &&IN_A_n, &&CALL_C, &&PREFIX_DD, &&SBC_n, &&RST_18,
        // E0h
        &&RET_PO, &&POP_HL, &&JP_PO, &&EX_xSP_HL, &&CALL_PO, &&PUSH_HL, &&AND_n, &&RST_20,
        &&RET_PE, &&JP_xHL, &&JP_PE, &&EX_DE_HL, &&CALL_PE, &&PREFIX_ED, &&XOR_n, &&RST_28,
        // F0h
        &&RET_P, &&POP_AF, &&JP_P, &&DI, &&CALL_P, &&PUSH_AF, &&OR_n, &&RST_30,
        &&RET_M, &&LD_SP_HL, &&JP_M, &&EI, &&CALL_M, &&PREFIX_FD, &&CP_n, &&RST_38,
    };

    // Every entry is the stop handler.
#define S8 &&STOP_REQUESTED, &&STOP_REQUESTED, &&STOP_REQUESTED, &&STOP_REQUESTED, \
           &&STOP_REQUESTED, &&STOP_REQUESTED, &&STOP_REQUESTED, &&STOP_REQUESTED,
#define S64 S8 S8 S8 S8 S8 S8 S8 S8
    static void* const stopRequestedTable[256] = {S64 S64 S64 S64};

    // CB: 32 operations (rows, bits 7-3) on 8 operands (columns, bits 2-0):
    // RLC RRC RL RR SLA SRA SLL SRL, BIT 0-7, RES 0-7, SET 0-7.
#define CB_ENTRIES(op) REGISTER_ROW(TABLE_ENTRY, CB##op)
    static void* const cbTable[256] = {
        CB_ENTRIES(0) CB_ENTRIES(1) CB_ENTRIES(2) CB_ENTRIES(3)
        CB_ENTRIES(4) CB_ENTRIES(5) CB_ENTRIES(6) CB_ENTRIES(7)
        CB_ENTRIES(8) CB_ENTRIES(9) CB_ENTRIES(10) CB_ENTRIES(11)
        CB_ENTRIES(12) CB_ENTRIES(13) CB_ENTRIES(14) CB_ENTRIES(15)
        CB_ENTRIES(16) CB_ENTRIES(17) CB_ENTRIES(18) CB_ENTRIES(19)
        CB_ENTRIES(20) CB_ENTRIES(21) CB_ENTRIES(22) CB_ENTRIES(23)
        CB_ENTRIES(24) CB_ENTRIES(25) CB_ENTRIES(26) CB_ENTRIES(27)
        CB_ENTRIES(28) CB_ENTRIES(29) CB_ENTRIES(30) CB_ENTRIES(31)
    };

    // ED: 31 instructions and the trap; every other byte stops (xx).
#define xx &&STOP_INSTRUCTION
    [[maybe_unused]] static void* const edTable[256] = {
        // 00h-3Fh
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        // 40h
        xx, xx, &&SBC_HL_BC, &&LD_xnn_BC, &&NEG, &&RETN, xx, &&LD_I_A,
        xx, xx, &&ADC_HL_BC, &&LD_BC_xnn, xx, &&RETI, xx, &&LD_R_A,
        // 50h
        xx, xx, &&SBC_HL_DE, &&LD_xnn_DE, xx, xx, xx, &&LD_A_I,
        xx, xx, &&ADC_HL_DE, &&LD_DE_xnn, xx, xx, xx, &&LD_A_R,
        // 60h
        xx, xx, &&SBC_HL_HL, xx, xx, xx, xx, &&RRD,
        xx, xx, &&ADC_HL_HL, xx, xx, xx, xx, &&RLD,
        // 70h
        xx, xx, &&SBC_HL_SP, &&LD_xnn_SP, xx, xx, xx, xx,
        xx, xx, &&ADC_HL_SP, &&LD_SP_xnn, xx, xx, xx, xx,
        // 80h-9Fh
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        // A0h
        &&LDI, &&CPI, xx, xx, xx, xx, xx, xx, &&LDD, &&CPD, xx, xx, xx, xx, xx, xx,
        // B0h
        &&LDIR, &&CPIR, xx, xx, xx, xx, xx, xx, &&LDDR, &&CPDR, xx, xx, xx, xx, xx, xx,
        // C0h-DFh
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        // E0h
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, &&TRAP, xx, xx,
        // F0h
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
    };

    // DD and FD share one table, written for IX; 40 instructions, every other
    // byte stops (xx).
    [[maybe_unused]] static void* const indexTable[256] = {
        // 00h
        xx, xx, xx, xx, xx, xx, xx, xx, xx, &&ADD_XY_BC, xx, xx, xx, xx, xx, xx,
        // 10h
        xx, xx, xx, xx, xx, xx, xx, xx, xx, &&ADD_XY_DE, xx, xx, xx, xx, xx, xx,
        // 20h
        xx, &&LD_XY_nn, &&LD_xnn_XY, &&INC_XY, xx, xx, xx, xx,
        xx, &&ADD_XY_XY, &&LD_XY_xnn, &&DEC_XY, xx, xx, xx, xx,
        // 30h
        xx, xx, xx, xx, &&INC_xXYd, &&DEC_xXYd, &&LD_xXYd_n, xx,
        xx, &&ADD_XY_SP, xx, xx, xx, xx, xx, xx,
        // 40h
        xx, xx, xx, xx, xx, xx, &&LD_B_xXYd, xx, xx, xx, xx, xx, xx, xx, &&LD_C_xXYd, xx,
        // 50h
        xx, xx, xx, xx, xx, xx, &&LD_D_xXYd, xx, xx, xx, xx, xx, xx, xx, &&LD_E_xXYd, xx,
        // 60h
        xx, xx, xx, xx, xx, xx, &&LD_H_xXYd, xx, xx, xx, xx, xx, xx, xx, &&LD_L_xXYd, xx,
        // 70h
        &&LD_xXYd_B, &&LD_xXYd_C, &&LD_xXYd_D, &&LD_xXYd_E,
        &&LD_xXYd_H, &&LD_xXYd_L, xx, &&LD_xXYd_A,
        xx, xx, xx, xx, xx, xx, &&LD_A_xXYd, xx,
        // 80h
        xx, xx, xx, xx, xx, xx, &&ADD_xXYd, xx, xx, xx, xx, xx, xx, xx, &&ADC_xXYd, xx,
        // 90h
        xx, xx, xx, xx, xx, xx, &&SUB_xXYd, xx, xx, xx, xx, xx, xx, xx, &&SBC_xXYd, xx,
        // A0h
        xx, xx, xx, xx, xx, xx, &&AND_xXYd, xx, xx, xx, xx, xx, xx, xx, &&XOR_xXYd, xx,
        // B0h
        xx, xx, xx, xx, xx, xx, &&OR_xXYd, xx, xx, xx, xx, xx, xx, xx, &&CP_xXYd, xx,
        // C0h
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, &&XY_CB, xx, xx, xx, xx,
        // D0h
        xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
        // E0h
        xx, &&POP_XY, xx, &&EX_xSP_XY, xx, &&PUSH_XY, xx, xx,
        xx, &&JP_xXY, xx, xx, xx, xx, xx, xx,
        // F0h
        xx, xx, xx, xx, xx, xx, xx, xx, xx, &&LD_SP_XY, xx, xx, xx, xx, xx, xx,
    };
#undef xx

#ifdef Z80_EXACT
    // ED: every byte is an instruction; the undefined ones do nothing (NOP
    // with two fetches, nn). The port instructions stop (io) as in the design.
#define nn &&ED_NOP
#define io &&STOP_INSTRUCTION
#define NEG4 &&NEG, &&RETN, &&IM
    static void* const exactEdTable[256] = {
        // 00h-3Fh
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        // 40h
        io, io, &&SBC_HL_BC, &&LD_xnn_BC, NEG4, &&LD_I_A,
        io, io, &&ADC_HL_BC, &&LD_BC_xnn, &&NEG, &&RETI, &&IM, &&LD_R_A,
        // 50h
        io, io, &&SBC_HL_DE, &&LD_xnn_DE, NEG4, &&LD_A_I,
        io, io, &&ADC_HL_DE, &&LD_DE_xnn, NEG4, &&LD_A_R,
        // 60h
        io, io, &&SBC_HL_HL, &&LD_xnn_HL_ED, NEG4, &&RRD,
        io, io, &&ADC_HL_HL, &&LD_HL_xnn_ED, NEG4, &&RLD,
        // 70h
        io, io, &&SBC_HL_SP, &&LD_xnn_SP, NEG4, nn,
        io, io, &&ADC_HL_SP, &&LD_SP_xnn, NEG4, nn,
        // 80h-9Fh
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        // A0h
        &&LDI, &&CPI, io, io, nn, nn, nn, nn, &&LDD, &&CPD, io, io, nn, nn, nn, nn,
        // B0h
        &&LDIR, &&CPIR, io, io, nn, nn, nn, nn, &&LDDR, &&CPDR, io, io, nn, nn, nn, nn,
        // C0h-DFh
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
        // E0h
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, &&TRAP, nn, nn,
        // F0h
        nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn, nn,
    };
#undef nn
#undef io
#undef NEG4

    // DD and FD: every byte. H and L become the halves of the index register
    // (XH, XL) except beside (IX+d); an instruction without HL runs as if
    // unprefixed (pp: the prefix only costs a fetch). HALT and the port
    // instructions stop on the prefix.
#define pp &&XY_PLAIN
#define XLD_ENTRIES(d) &&XLD_##d##_B, &&XLD_##d##_C, &&XLD_##d##_D, &&XLD_##d##_E, \
                       &&XLD_##d##_XH, &&XLD_##d##_XL, &&LD_##d##_xXYd, &&XLD_##d##_A,
#define XALU_ENTRIES(op) &&XY_##op##_B, &&XY_##op##_C, &&XY_##op##_D, &&XY_##op##_E, \
                         &&XY_##op##_XH, &&XY_##op##_XL, &&op##_xXYd, &&XY_##op##_A,
    static void* const exactIndexTable[256] = {
        // 00h
        pp, pp, pp, pp, pp, pp, pp, pp, pp, &&ADD_XY_BC, pp, pp, pp, pp, pp, pp,
        // 10h
        pp, pp, pp, pp, pp, pp, pp, pp, pp, &&ADD_XY_DE, pp, pp, pp, pp, pp, pp,
        // 20h
        pp, &&LD_XY_nn, &&LD_xnn_XY, &&INC_XY, &&INC_XH, &&DEC_XH, &&LD_XH_n, pp,
        pp, &&ADD_XY_XY, &&LD_XY_xnn, &&DEC_XY, &&INC_XL, &&DEC_XL, &&LD_XL_n, pp,
        // 30h
        pp, pp, pp, pp, &&INC_xXYd, &&DEC_xXYd, &&LD_xXYd_n, pp,
        pp, &&ADD_XY_SP, pp, pp, pp, pp, pp, pp,
        // 40h-7Fh
        XLD_ENTRIES(B) XLD_ENTRIES(C) XLD_ENTRIES(D) XLD_ENTRIES(E)
        &&XLD_XH_B, &&XLD_XH_C, &&XLD_XH_D, &&XLD_XH_E, &&XLD_XH_XH, &&XLD_XH_XL, &&LD_H_xXYd, &&XLD_XH_A,
        &&XLD_XL_B, &&XLD_XL_C, &&XLD_XL_D, &&XLD_XL_E, &&XLD_XL_XH, &&XLD_XL_XL, &&LD_L_xXYd, &&XLD_XL_A,
        &&LD_xXYd_B, &&LD_xXYd_C, &&LD_xXYd_D, &&LD_xXYd_E,
        &&LD_xXYd_H, &&LD_xXYd_L, &&STOP_INSTRUCTION, &&LD_xXYd_A,
        XLD_ENTRIES(A)
        // 80h-BFh
        XALU_ENTRIES(ADD) XALU_ENTRIES(ADC) XALU_ENTRIES(SUB) XALU_ENTRIES(SBC)
        XALU_ENTRIES(AND) XALU_ENTRIES(XOR) XALU_ENTRIES(OR) XALU_ENTRIES(CP)
        // C0h
        pp, pp, pp, pp, pp, pp, pp, pp, pp, pp, pp, &&XY_CB, pp, pp, pp, pp,
        // D0h
        pp, pp, pp, &&STOP_INSTRUCTION, pp, pp, pp, pp, pp, pp, pp, &&STOP_INSTRUCTION, pp, pp, pp, pp,
        // E0h
        pp, &&POP_XY, pp, &&EX_xSP_XY, pp, &&PUSH_XY, pp, pp,
        pp, &&JP_xXY, pp, pp, pp, pp, pp, pp,
        // F0h
        pp, pp, pp, pp, pp, pp, pp, pp, pp, &&LD_SP_XY, pp, pp, pp, pp, pp, pp,
    };
#undef pp
#define ED_TABLE exactEdTable
#define INDEX_TABLE exactIndexTable
#else
#define ED_TABLE edTable
#define INDEX_TABLE indexTable
#endif

    // ------------------------------------------------------------ entry ---
    normalTable = opcodeTable;
    stopTable.store(stopRequestedTable, std::memory_order_relaxed);
    LOAD_WORKING_REGISTERS();
    // The table first, then running: the Ctrl-C handler asks for a stop
    // only while running is set, and that request must not be overwritten.
    M1();
    if (entry == Entry::Step) {
        UseStopTable();
        runControl.fetch_or(kRunning);
        COUNT_INSTRUCTION();
        goto *opcodeTable[mem[PC16]];
    }
    UseNormalTable();
    runControl.fetch_or(kRunning);
    NEXT();

    // ------------------------------------------------------------ stops ---
    // PC is on the first byte of the instruction, which has had no effect.
STOP_INSTRUCTION:
#ifdef Z80_EXACT
    // Nothing of the instruction is done: not even its fetches.
    UNCOUNT_FETCHES((mem[PC16] == 0xED || mem[PC16] == 0xDD || mem[PC16] == 0xFD) ? 2 : 1);
#endif
    STORE_WORKING_REGISTERS();
    runControl.fetch_and(uint8_t(~kRunning));
    ProcessorStopped(StopCause::Instruction);

STOP_REQUESTED:
#ifdef Z80_EXACT
    UNCOUNT_FETCHES(1);  // the fetch that found the stop handler
#endif
    UseNormalTable();
    STORE_WORKING_REGISTERS();
    runControl.fetch_and(uint8_t(~kRunning));
    ProcessorStopped(StopCause::Interrupt);

    // ================================================= unprefixed space ===
#ifdef Z80_EXACT
    // No interrupts come, but DI and EI set IFF1 and IFF2 as the chip does.
DI: regs.auxFlags &= uint8_t(~(kAuxIff1 | kAuxIff2)); STEP(1);
EI: regs.auxFlags |= kAuxIff1 | kAuxIff2; STEP(1);
NOP:
#else
NOP:
DI:  // no interrupt emulation: DI and EI leave IFF1 and IFF2 alone
EI:
#endif
    STEP(1);

    // LD r,r' (the loads of a register to itself change nothing)
#define LD_R_R(s, d) LD_##d##_##s: SET_##d(GET_##s); STEP_FROM(1, LD_##d##_##s);
    REGISTER_ROW(LD_R_R, B) REGISTER_ROW(LD_R_R, C) REGISTER_ROW(LD_R_R, D)
    REGISTER_ROW(LD_R_R, E) REGISTER_ROW(LD_R_R, H) REGISTER_ROW(LD_R_R, L)
    REGISTER_ROW(LD_R_R, A)
    LD_R_R(M, B) LD_R_R(M, C) LD_R_R(M, D) LD_R_R(M, E) LD_R_R(M, H) LD_R_R(M, L)
    LD_R_R(M, A)

    // LD r,n; INC r; DEC r
#define LD_R_N(r) LD_##r##_n: SET_##r(IMM8); STEP_FROM(2, LD_##r##_n);
#define INC_R(r) INC_##r: APPLY_SET(SET_##r, Inc8(F, GET_##r)); STEP_FROM(1, INC_##r);
#define DEC_R(r) DEC_##r: APPLY_SET(SET_##r, Dec8(F, GET_##r)); STEP_FROM(1, DEC_##r);
    LD_R_N(B) LD_R_N(C) LD_R_N(D) LD_R_N(E) LD_R_N(H) LD_R_N(L) LD_R_N(M) LD_R_N(A)
    INC_R(B) INC_R(C) INC_R(D) INC_R(E) INC_R(H) INC_R(L) INC_R(M) INC_R(A)
    DEC_R(B) DEC_R(C) DEC_R(D) DEC_R(E) DEC_R(H) DEC_R(L) DEC_R(M) DEC_R(A)

    // ADD ADC SUB SBC AND XOR OR CP with r and with n
#define ALU_R(operation, op, r) op##_##r: APPLY(A, TabledAlu8(operation, F, A, GET_##r)); STEP_FROM(1, op##_##r);
#define ALU_GROUP(operation, op) \
    ALU_R(operation, op, B) ALU_R(operation, op, C) ALU_R(operation, op, D) \
    ALU_R(operation, op, E) ALU_R(operation, op, H) ALU_R(operation, op, L) \
    ALU_R(operation, op, M) ALU_R(operation, op, A)                          \
    op##_n: APPLY(A, TabledAlu8(operation, F, A, IMM8)); STEP_FROM(2, op##_n);
    ALU_GROUP(0, ADD) ALU_GROUP(1, ADC) ALU_GROUP(2, SUB) ALU_GROUP(3, SBC)
    ALU_GROUP(4, AND) ALU_GROUP(5, XOR) ALU_GROUP(6, OR) ALU_GROUP(7, CP)

LD_xBC_A: WR(BC, A); WZ(A << 8 | uint8_t(BC + 1)); STEP_FROM(1, LD_xBC_A);
LD_xDE_A: WR(DE, A); WZ(A << 8 | uint8_t(DE + 1)); STEP_FROM(1, LD_xDE_A);
LD_A_xBC: A = RD(BC); WZ(BC + 1); STEP_FROM(1, LD_A_xBC);
LD_A_xDE: A = RD(DE); WZ(DE + 1); STEP_FROM(1, LD_A_xDE);
LD_xnn_A: WR(IMM16, A); WZ(A << 8 | uint8_t(IMM16 + 1)); STEP_FROM(3, LD_xnn_A);
LD_A_xnn: A = RD(IMM16); WZ(IMM16 + 1); STEP_FROM(3, LD_A_xnn);
LD_BC_nn: BC = IMM16; STEP_FROM(3, LD_BC_nn);
LD_DE_nn: DE = IMM16; STEP_FROM(3, LD_DE_nn);
LD_HL_nn: HL = IMM16; STEP_FROM(3, LD_HL_nn);
LD_SP_nn: SP = IMM16; STEP_FROM(3, LD_SP_nn);
LD_xnn_HL: WR16(IMM16, HL); WZ(IMM16 + 1); STEP_FROM(3, LD_xnn_HL);
LD_HL_xnn: WZ(IMM16 + 1); HL = RD16(IMM16); STEP_FROM(3, LD_HL_xnn);
LD_SP_HL: SP = HL; STEP_FROM(1, LD_SP_HL);

PUSH_BC: PUSH(BC); STEP_FROM(1, PUSH_BC);
PUSH_DE: PUSH(DE); STEP_FROM(1, PUSH_DE);
PUSH_HL: PUSH(HL); STEP_FROM(1, PUSH_HL);
PUSH_AF: PUSH(A << 8 | F); STEP_FROM(1, PUSH_AF);  // F with N in bit 1
POP_BC: POP(BC); STEP_FROM(1, POP_BC);
POP_DE: POP(DE); STEP_FROM(1, POP_DE);
POP_HL: POP(HL); STEP_FROM(1, POP_HL);
POP_AF: F = RD(SP); A = RD(SP + 1); SP = uint16_t(SP + 2); STEP_FROM(1, POP_AF);

INC_BC: ++BC; STEP_FROM(1, INC_BC);
INC_DE: ++DE; STEP_FROM(1, INC_DE);
INC_HL: ++HL; STEP_FROM(1, INC_HL);
INC_SP: ++SP; STEP(1);
DEC_BC: --BC; STEP_FROM(1, DEC_BC);
DEC_DE: --DE; STEP_FROM(1, DEC_DE);
DEC_HL: --HL; STEP_FROM(1, DEC_HL);
DEC_SP: --SP; STEP(1);
ADD_HL_BC: WZ(HL + 1); APPLY(HL, Add16(F, HL, BC)); STEP_FROM(1, ADD_HL_BC);
ADD_HL_DE: WZ(HL + 1); APPLY(HL, Add16(F, HL, DE)); STEP_FROM(1, ADD_HL_DE);
ADD_HL_HL: WZ(HL + 1); APPLY(HL, Add16(F, HL, HL)); STEP_FROM(1, ADD_HL_HL);
ADD_HL_SP: WZ(HL + 1); APPLY(HL, Add16(F, HL, SP)); STEP_FROM(1, ADD_HL_SP);

RLCA: APPLY(A, Rlca(F, A)); STEP_FROM(1, RLCA);
RRCA: APPLY(A, Rrca(F, A)); STEP_FROM(1, RRCA);
RLA: APPLY(A, Rla(F, A)); STEP_FROM(1, RLA);
RRA: APPLY(A, Rra(F, A)); STEP_FROM(1, RRA);
DAA: APPLY(A, Daa(F, A)); STEP_FROM(1, DAA);
CPL: APPLY(A, Cpl(F, A)); STEP_FROM(1, CPL);
SCF: F = Scf(F, A); STEP_FROM(1, SCF);
CCF: F = Ccf(F, A); STEP_FROM(1, CCF);

    // Jumps, calls, returns
#define JR_TARGET uint16_t(PC + 2 + int8_t(IMM8))
JR: SET_PC(JR_TARGET); WZ(PC); NEXT();
DJNZ:
    BC = uint16_t(BC - 0x100);
    if (BC >> 8) { SET_PC(JR_TARGET); WZ(PC); NEXT(); }
    STEP(2);
JP: SET_PC(IMM16); WZ(PC); DISPATCH_FROM(JP);
JP_xHL: SET_PC(HL); DISPATCH_FROM(JP_xHL);
CALL: { uint16_t target = IMM16; PUSH(PC + 3); SET_PC(target); WZ(PC); DISPATCH_FROM(CALL); }
RET: { uint16_t target; POP(target); SET_PC(target); WZ(target); DISPATCH_FROM(RET); }

#define JR_CC(cc) JR_##cc: if (COND_##cc) { SET_PC(JR_TARGET); WZ(PC); NEXT(); } STEP(2);
    JR_CC(NZ) JR_CC(Z) JR_CC(NC) JR_CC(C)
    // JP cc and CALL cc load the address register also when not taken.
#define BRANCHES_CC(cc)                                                          \
    JP_##cc: WZ(IMM16); if (COND_##cc) { SET_PC(IMM16); DISPATCH_FROM(JP_##cc##_JUMPED); } STEP_FROM(3, JP_##cc); \
    CALL_##cc: if (COND_##cc) goto CALL; WZ(IMM16); STEP_FROM(3, CALL_##cc);     \
    RET_##cc: if (COND_##cc) goto RET; STEP_FROM(1, RET_##cc);
    BRANCHES_CC(NZ) BRANCHES_CC(Z) BRANCHES_CC(NC) BRANCHES_CC(C)
    BRANCHES_CC(PO) BRANCHES_CC(PE) BRANCHES_CC(P) BRANCHES_CC(M)
#define RST(k) RST_##k: PUSH(PC + 1); SET_PC(0x##k); WZ(PC); NEXT();
    RST(00) RST(08) RST(10) RST(18) RST(20) RST(28) RST(30) RST(38)

    // Exchanges
EX_DE_HL: { uint16_t t = DE; DE = HL; HL = t; STEP_FROM(1, EX_DE_HL); }
EX_AF_AF: {
    // N and N' travel with F and F' (bit 1 here, auxFlags bits 2 and 3 there).
    uint8_t t = A; A = regs.altA; regs.altA = t;
    uint8_t aux = regs.auxFlags;
    uint8_t altF = uint8_t(regs.altF | ((aux & kAuxAltN) ? N : 0));
    regs.altF = uint8_t(F & ~N);
    regs.auxFlags = uint8_t((aux & ~kAuxAltN) | ((F & N) ? kAuxAltN : 0));
    F = altF;
    STEP(1);
}
EXX: {
    uint16_t t;
    t = BC; BC = uint16_t(regs.altB << 8 | regs.altC); regs.altB = uint8_t(t >> 8); regs.altC = uint8_t(t);
    t = DE; DE = uint16_t(regs.altD << 8 | regs.altE); regs.altD = uint8_t(t >> 8); regs.altE = uint8_t(t);
    t = HL; HL = uint16_t(regs.altH << 8 | regs.altL); regs.altH = uint8_t(t >> 8); regs.altL = uint8_t(t);
    STEP(1);
}
EX_xSP_HL: { uint16_t t = RD16(SP); WR16(SP, HL); HL = t; WZ(HL); STEP_FROM(1, EX_xSP_HL); }

    // The machine cannot perform port instructions; they stop like HALT.
HALT:
OUT_n_A:
IN_A_n:
    goto STOP_INSTRUCTION;

    // ========================================================= CB space ===
PREFIX_CB: M1(); goto *cbTable[IMM8];

    // BIT shows bits 5 and 3 of the register tested; for (HL), those of the
    // address register's high byte.
#define HIDDEN_B GET_B
#define HIDDEN_C GET_C
#define HIDDEN_D GET_D
#define HIDDEN_E GET_E
#define HIDDEN_H GET_H
#define HIDDEN_L GET_L
#define HIDDEN_M uint8_t(memptr >> 8)
#define HIDDEN_A A
#define CB_HANDLER(op, r)                                      \
    CB##op##_##r: {                                            \
        Result8 r_ = CB_OPERATION(op, GET_##r, HIDDEN_##r);    \
        F = r_.f;                                              \
        if (op < 8 || op >= 16) SET_##r(r_.value);             \
        STEP(2);                                               \
    }
#define CB_ROW(op) REGISTER_ROW(CB_HANDLER, op)
    CB_ROW(0) CB_ROW(1) CB_ROW(2) CB_ROW(3) CB_ROW(4) CB_ROW(5) CB_ROW(6) CB_ROW(7)
    CB_ROW(8) CB_ROW(9) CB_ROW(10) CB_ROW(11) CB_ROW(12) CB_ROW(13) CB_ROW(14) CB_ROW(15)
    CB_ROW(16) CB_ROW(17) CB_ROW(18) CB_ROW(19) CB_ROW(20) CB_ROW(21) CB_ROW(22) CB_ROW(23)
    CB_ROW(24) CB_ROW(25) CB_ROW(26) CB_ROW(27) CB_ROW(28) CB_ROW(29) CB_ROW(30) CB_ROW(31)

    // ========================================================= ED space ===
PREFIX_ED: M1(); goto *ED_TABLE[IMM8];

SBC_HL_BC: WZ(HL + 1); APPLY(HL, Sbc16(F, HL, BC)); STEP(2);
SBC_HL_DE: WZ(HL + 1); APPLY(HL, Sbc16(F, HL, DE)); STEP(2);
SBC_HL_HL: WZ(HL + 1); APPLY(HL, Sbc16(F, HL, HL)); STEP(2);
SBC_HL_SP: WZ(HL + 1); APPLY(HL, Sbc16(F, HL, SP)); STEP(2);
ADC_HL_BC: WZ(HL + 1); APPLY(HL, Adc16(F, HL, BC)); STEP(2);
ADC_HL_DE: WZ(HL + 1); APPLY(HL, Adc16(F, HL, DE)); STEP(2);
ADC_HL_HL: WZ(HL + 1); APPLY(HL, Adc16(F, HL, HL)); STEP(2);
ADC_HL_SP: WZ(HL + 1); APPLY(HL, Adc16(F, HL, SP)); STEP(2);
#define ED_NN RD16(PC + 2)
LD_xnn_BC: WR16(ED_NN, BC); WZ(ED_NN + 1); STEP(4);
LD_xnn_DE: WR16(ED_NN, DE); WZ(ED_NN + 1); STEP(4);
LD_xnn_SP: WR16(ED_NN, SP); WZ(ED_NN + 1); STEP(4);
LD_BC_xnn: WZ(ED_NN + 1); BC = RD16(ED_NN); STEP(4);
LD_DE_xnn: WZ(ED_NN + 1); DE = RD16(ED_NN); STEP(4);
LD_SP_xnn: WZ(ED_NN + 1); SP = RD16(ED_NN); STEP(4);
NEG: APPLY(A, Neg8(A)); STEP(2);
RETN:
RETI:
    regs.auxFlags = uint8_t((regs.auxFlags & ~kAuxIff1) | ((regs.auxFlags & kAuxIff2) ? kAuxIff1 : 0));
    {
        uint16_t target;
        POP(target);
        SET_PC(target);
        WZ(target);
    }
    NEXT();
LD_I_A: regs.I = A; STEP(2);
#ifdef Z80_EXACT
LD_R_A: regs.R = A; PC = PC16; STEP(2);  // the fetches so far are before the load
LD_A_R: FOLD_REFRESH(); A = regs.R; goto LD_A_IR_FLAGS;
    // The second forms of LD (nn),HL and LD HL,(nn); IM n (no interrupts
    // come, so the mode is not kept); the undefined ED bytes.
LD_xnn_HL_ED: WR16(ED_NN, HL); WZ(ED_NN + 1); STEP(4);
LD_HL_xnn_ED: WZ(ED_NN + 1); HL = RD16(ED_NN); STEP(4);
IM:
ED_NOP:
    STEP(2);
#else
LD_R_A: regs.R = A; STEP(2);  // R is not counted: it keeps what is written
    // LD A,R: a value that changes from read to read (programs take it as a
    // random seed), bit 7 as written.
LD_A_R: A = uint8_t((regs.R & 0x80) | (NextRefreshValue() & 0x7F)); goto LD_A_IR_FLAGS;
#endif
LD_A_I: A = regs.I;
LD_A_IR_FLAGS:
    F = uint8_t((F & C) | kSzTable[A] | ((regs.auxFlags & kAuxIff2) ? PV : 0));
    STEP(2);
RRD: {
    uint8_t m = RD(HL);
    WZ(HL + 1);
    WR(HL, (A << 4) | (m >> 4));
    A = uint8_t((A & 0xF0) | (m & 0x0F));
    F = uint8_t((F & C) | kSzpTable[A]);
    STEP(2);
}
RLD: {
    uint8_t m = RD(HL);
    WZ(HL + 1);
    WR(HL, (m << 4) | (A & 0x0F));
    A = uint8_t((A & 0xF0) | (m >> 4));
    F = uint8_t((F & C) | kSzpTable[A]);
    STEP(2);
}

    // LDI, LDD: H and N 0, P/V from BC; S, Z, C and bits 5 and 3 stay.
#ifdef Z80_EXACT
    // LDI, LDD: bits 5 and 3 from the byte moved plus A (bit 1 of the sum
    // shows as bit 5); H and N 0, P/V from BC. LDIR and LDDR are one LDI or
    // LDD per dispatch and repeat by leaving PC on themselves while BC is
    // not 0, so a stop can come between two bytes.
#define MOVE_STEP(delta)                                                          \
    do {                                                                          \
        uint8_t v = RD(HL);                                                       \
        WR(DE, v);                                                                \
        HL = uint16_t(HL + (delta)); DE = uint16_t(DE + (delta)); --BC;           \
        unsigned n = unsigned(v) + A;                                             \
        F = uint8_t((F & (S | Z | C)) | (n & F3) | ((n << 4) & F5) | (BC ? PV : 0)); \
    } while (0)
LDI: MOVE_STEP(1); STEP(2);
LDD: MOVE_STEP(-1); STEP(2);
LDIR: MOVE_STEP(1); if (BC) { WZ(PC + 1); M1(); NEXT(); } STEP(2);
LDDR: MOVE_STEP(-1); if (BC) { WZ(PC + 1); M1(); NEXT(); } STEP(2);

    // CPI, CPD: S, Z and H of A minus the byte; bits 5 and 3 from that
    // difference less H (bit 1 shows as bit 5); N 1, P/V from BC, C kept.
    // CPIR and CPDR repeat as LDIR does, until BC is 0 or the byte is found.
#define COMPARE_STEP(delta)                                                       \
    do {                                                                          \
        uint8_t m = RD(HL);                                                       \
        uint8_t r = uint8_t(A - m);                                               \
        uint8_t h = (A ^ m ^ r) & H;                                              \
        uint8_t n = uint8_t(r - (h ? 1 : 0));                                     \
        HL = uint16_t(HL + (delta));                                              \
        WZ(memptr + (delta));                                                \
        --BC;                                                                     \
        F = uint8_t((F & C) | (kSzTable[r] & ~kBits53) | h | N | (BC ? PV : 0) |  \
                    (n & F3) | ((n << 4) & F5));                                  \
    } while (0)
CPI: COMPARE_STEP(1); STEP(2);
CPD: COMPARE_STEP(-1); STEP(2);
CPIR: COMPARE_STEP(1); if (BC && !(F & Z)) { WZ(PC + 1); M1(); NEXT(); } STEP(2);
CPDR: COMPARE_STEP(-1); if (BC && !(F & Z)) { WZ(PC + 1); M1(); NEXT(); } STEP(2);
#else
LDI:
    WR(DE, RD(HL)); ++HL; ++DE; --BC;
    F = uint8_t((F & (S | Z | C | kBits53)) | (BC ? PV : 0));
    STEP(2);
LDD:
    WR(DE, RD(HL)); --HL; --DE; --BC;
    F = uint8_t((F & (S | Z | C | kBits53)) | (BC ? PV : 0));
    STEP(2);

    // LDIR, LDDR: the whole move is one step; BC = 0 moves nothing. The
    // working PC is not where the Ctrl-C handler looks meanwhile: heldPc is.
LDIR:
LDDR: {
    HoldPcAside(PC);
    int delta = (mem[uint16_t(PC + 1)] == 0xB0) ? 1 : -1;
    for (; BC; --BC) {
        WR(DE, RD(HL));
        HL = uint16_t(HL + delta);
        DE = uint16_t(DE + delta);
    }
    ReleaseHeldPc();
    F &= S | Z | C | kBits53;
    STEP(2);
}

    // CPI, CPD: compare as CP with C kept; P/V from BC.
#define COMPARE_STEP(delta)                                                  \
    do {                                                                     \
        uint8_t m = RD(HL);                                                  \
        uint8_t r = uint8_t(A - m);                                          \
        HL = uint16_t(HL + (delta));                                         \
        --BC;                                                                \
        F = uint8_t((F & C) | kSzTable[r] | ((A ^ m ^ r) & H) | N | (BC ? PV : 0)); \
    } while (0)
CPI: COMPARE_STEP(1); STEP(2);
CPD: COMPARE_STEP(-1); STEP(2);
    // CPIR, CPDR: the whole search is one step. With BC = 0 nothing is
    // compared: S, Z and H stay, P/V 0, N 1.
CPIR:
CPDR: {
    int delta = (mem[uint16_t(PC + 1)] == 0xB1) ? 1 : -1;
    if (BC == 0) F = uint8_t((F & (S | Z | H | C | kBits53)) | N);
    while (BC) {
        COMPARE_STEP(delta);
        if (F & Z) break;
    }
    STEP(2);
}

#endif

    // ED ED nn: the system call. The service works on cpuRegisters; if it
    // ends the program it leaves by an exception straight through here (the
    // exception passes no frame of the core that needs a cleanup: every
    // program end unwinds the whole stack once). A stop table a stop request
    // left behind is harmless then: every entry above sets the table anew.
TRAP: {
    uint16_t trapAddress = PC16;
    STORE_WORKING_REGISTERS();
    DispatchTrap(RD(trapAddress + 2), trapAddress);
    LOAD_WORKING_REGISTERS();
    SET_PC(trapAddress + 3);
    NEXT();
}

    // ===================================================== DD/FD space ===
    // The index register is addressed in place through indexRegister (xy);
    // HL stays the program's HL.
PREFIX_DD: M1(); indexRegister = &regs.IX; goto *INDEX_TABLE[IMM8];
PREFIX_FD: M1(); indexRegister = &regs.IY; goto *INDEX_TABLE[IMM8];
#define xy indexRegister

#ifdef Z80_EXACT
#define XYD WZ(*xy + int8_t(RD(PC + 2)))  // (IX+d) also loads the address register
#else
#define XYD uint16_t(*xy + int8_t(RD(PC + 2)))
#endif
ADD_XY_BC: WZ(*xy + 1); APPLY(*xy, Add16(F, *xy, BC)); STEP(2);
ADD_XY_DE: WZ(*xy + 1); APPLY(*xy, Add16(F, *xy, DE)); STEP(2);
ADD_XY_XY: WZ(*xy + 1); APPLY(*xy, Add16(F, *xy, *xy)); STEP(2);
ADD_XY_SP: WZ(*xy + 1); APPLY(*xy, Add16(F, *xy, SP)); STEP(2);
LD_XY_nn: *xy = RD16(PC + 2); STEP(4);
LD_xnn_XY: WR16(RD16(PC + 2), *xy); WZ(RD16(PC + 2) + 1); STEP(4);
LD_XY_xnn: WZ(RD16(PC + 2) + 1); *xy = RD16(RD16(PC + 2)); STEP(4);
INC_XY: ++*xy; STEP(2);
DEC_XY: --*xy; STEP(2);
INC_xXYd: { uint16_t a = XYD; APPLY(RD(a), Inc8(F, RD(a))); STEP(3); }
DEC_xXYd: { uint16_t a = XYD; APPLY(RD(a), Dec8(F, RD(a))); STEP(3); }
    // The loads through (IX+d) that involve H, L or an immediate byte clear
    // bits 5 and 3 of F.
LD_xXYd_n: WR(XYD, RD(PC + 3)); CLEAR_BITS_53(); STEP(4);
LD_B_xXYd: SET_B(RD(XYD)); STEP(3);
LD_C_xXYd: SET_C(RD(XYD)); STEP(3);
LD_D_xXYd: SET_D(RD(XYD)); STEP(3);
LD_E_xXYd: SET_E(RD(XYD)); STEP(3);
LD_H_xXYd: SET_H(RD(XYD)); CLEAR_BITS_53(); STEP(3);
LD_L_xXYd: SET_L(RD(XYD)); CLEAR_BITS_53(); STEP(3);
LD_A_xXYd: A = RD(XYD); STEP(3);
LD_xXYd_B: WR(XYD, GET_B); STEP(3);
LD_xXYd_C: WR(XYD, GET_C); STEP(3);
LD_xXYd_D: WR(XYD, GET_D); STEP(3);
LD_xXYd_E: WR(XYD, GET_E); STEP(3);
LD_xXYd_H: WR(XYD, GET_H); CLEAR_BITS_53(); STEP(3);
LD_xXYd_L: WR(XYD, GET_L); CLEAR_BITS_53(); STEP(3);
LD_xXYd_A: WR(XYD, A); STEP(3);
ADD_xXYd: APPLY(A, TabledAlu8(0, F, A, RD(XYD))); STEP(3);
ADC_xXYd: APPLY(A, TabledAlu8(1, F, A, RD(XYD))); STEP(3);
SUB_xXYd: APPLY(A, TabledAlu8(2, F, A, RD(XYD))); STEP(3);
SBC_xXYd: APPLY(A, TabledAlu8(3, F, A, RD(XYD))); STEP(3);
AND_xXYd: APPLY(A, TabledAlu8(4, F, A, RD(XYD))); STEP(3);
XOR_xXYd: APPLY(A, TabledAlu8(5, F, A, RD(XYD))); STEP(3);
OR_xXYd: APPLY(A, TabledAlu8(6, F, A, RD(XYD))); STEP(3);
CP_xXYd: APPLY(A, TabledAlu8(7, F, A, RD(XYD))); STEP(3);
POP_XY: POP(*xy); STEP(2);
PUSH_XY: PUSH(*xy); STEP(2);
EX_xSP_XY: { uint16_t t = RD16(SP); WR16(SP, *xy); *xy = t; WZ(t); STEP(2); }
JP_xXY: SET_PC(*xy); NEXT();
LD_SP_XY: SP = *xy; STEP(2);

#ifdef Z80_EXACT
    // DD CB d o: every o works on (IX+d); BIT shows the address's high byte
    // in bits 5 and 3; the other forms with a register field other than 6
    // also copy the result into that register (H and L the program's own).
XY_CB: {
    uint8_t o = RD(PC + 3);
    uint16_t a = XYD;
    Result8 r_ = CB_OPERATION(o >> 3, RD(a), uint8_t(a >> 8));
    F = r_.f;
    if ((o >> 6) != 1) {
        WR(a, r_.value);
        switch (o & 7) {
        case 0: SET_B(r_.value); break;
        case 1: SET_C(r_.value); break;
        case 2: SET_D(r_.value); break;
        case 3: SET_E(r_.value); break;
        case 4: SET_H(r_.value); break;
        case 5: SET_L(r_.value); break;
        case 7: A = r_.value; break;
        default: break;
        }
    }
    STEP(4);
}

    // An instruction without HL behind the prefix: the prefix only costs
    // its fetch, the instruction runs as unprefixed (its own fetch was
    // counted by the prefix handler).
XY_PLAIN: PC = ProgramCounter(PC + 1); goto *opcodeTable[mem[PC16]];

    // The halves of the index register as 8-bit registers.
#define GET_XH uint8_t(*xy >> 8)
#define GET_XL uint8_t(*xy)
#define SET_XH(v) (*xy = uint16_t((*xy & 0x00FF) | uint8_t(v) << 8))
#define SET_XL(v) (*xy = uint16_t((*xy & 0xFF00) | uint8_t(v)))
#define INDEX_ROW(X, ...) \
    X(__VA_ARGS__, B) X(__VA_ARGS__, C) X(__VA_ARGS__, D) X(__VA_ARGS__, E) \
    X(__VA_ARGS__, XH) X(__VA_ARGS__, XL) X(__VA_ARGS__, A)
#define XLD(s, d) XLD_##d##_##s: SET_##d(GET_##s); STEP(2);
    INDEX_ROW(XLD, B) INDEX_ROW(XLD, C) INDEX_ROW(XLD, D) INDEX_ROW(XLD, E)
    INDEX_ROW(XLD, XH) INDEX_ROW(XLD, XL) INDEX_ROW(XLD, A)
#define XALU(operation, op, r) XY_##op##_##r: APPLY(A, TabledAlu8(operation, F, A, GET_##r)); STEP(2);
    INDEX_ROW(XALU, 0, ADD) INDEX_ROW(XALU, 1, ADC) INDEX_ROW(XALU, 2, SUB) INDEX_ROW(XALU, 3, SBC)
    INDEX_ROW(XALU, 4, AND) INDEX_ROW(XALU, 5, XOR) INDEX_ROW(XALU, 6, OR) INDEX_ROW(XALU, 7, CP)
INC_XH: APPLY_SET(SET_XH, Inc8(F, GET_XH)); STEP(2);
DEC_XH: APPLY_SET(SET_XH, Dec8(F, GET_XH)); STEP(2);
INC_XL: APPLY_SET(SET_XL, Inc8(F, GET_XL)); STEP(2);
DEC_XL: APPLY_SET(SET_XL, Dec8(F, GET_XL)); STEP(2);
LD_XH_n: SET_XH(RD(PC + 2)); STEP(3);
LD_XL_n: SET_XL(RD(PC + 2)); STEP(3);
#else
    // DD CB d o: only the forms on (IX+d) (register field 6) exist.
XY_CB: {
    uint8_t o = RD(PC + 3);
    if ((o & 7) != 6) goto STOP_INSTRUCTION;
    uint16_t a = XYD;
    Result8 r_ = CB_OPERATION(o >> 3, RD(a), 0);
    F = r_.f;
    if ((o >> 6) != 1) WR(a, r_.value);  // BIT leaves the byte alone
    STEP(4);
}
#endif
}

[[noreturn]] void ResumeZ80() { RunInterpreter(Entry::Run); }

// Async-signal-safe: lock-free atomic stores only. Before the first run there
// is nothing to stop.
void RequestStopZ80() {
    if (stopTable.load(std::memory_order_relaxed)) UseStopTable();
}

}  // namespace

[[noreturn]] void Z80_STEP_SYMBOL() { RunInterpreter(Entry::Step); }

extern const ProcessorCore Z80_CORE_SYMBOL;
#ifdef Z80_EXACT
const ProcessorCore Z80_CORE_SYMBOL = {true, ResumeZ80, RequestStopZ80, true, kTimedCore, Z80_STEP_SYMBOL};
#else
const ProcessorCore Z80_CORE_SYMBOL = {true, ResumeZ80, RequestStopZ80, false, kTimedCore, Z80_STEP_SYMBOL};
#endif
