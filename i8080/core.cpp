// The Intel 8080 interpreter of minnow.
//
// One function runs the program: A, F, BC, DE, HL, SP and PC live in its
// locals (the pairs as 16-bit values, so that fewer values compete for the
// host's registers), every opcode has a handler label in a 256-entry table,
// and each handler ends by dispatching the next opcode itself (computed
// goto). No stop flag is tested between two instructions; frequent handlers first
// compare the table entry with the handlers that usually follow them and
// jump there directly (successor hints, below).
//
// Leaving the loop:
// - a stop (HALT, IN, OUT, an opcode that only the Z80 has) writes the
//   registers back with PC on the instruction, clears running and calls
//   ProcessorStopped, which never returns;
// - the trap ED ED nn writes the registers back, calls DispatchTrap and
//   reloads them; a service that ends the program throws a ControlTransfer
//   straight through this function, which holds nothing that needs unwinding;
// - requestStop (safe in a signal handler) swaps the table that the dispatch
//   reads for one whose every entry is the interrupt stop, so the next
//   dispatch stops with PC on the instruction not yet started.
//
// Memory: 16-bit accesses whose second byte would lie past FFFFh wrap to
// 0000h, as all address arithmetic does.
//
// Variants, each compiled from this file into an object of its own:
// - I8080_EXACT: the chip's own flags (i8080::chip rules; PUSH PSW pushes
//   bits 5, 3 and 1 of F as 0, 0, 1);
// - I8080_TIMED: each dispatch counts the T-states of the instruction it
//   starts on the emulated clock, which sleeps when it runs ahead
//   (machine/clock.h);
// - I8080_CORE_SYMBOL: the name of the ProcessorCore record.
#include "i8080/i8080.h"

#include "cpm/cpm.h"
#include "i8080/flags.h"
#include "machine/successor_hints.h"

#ifndef I8080_CORE_SYMBOL
#define I8080_CORE_SYMBOL i8080Core
#endif

#ifdef I8080_EXACT
#define RULE(name) chip::name
constexpr bool kExact = true;
#else
#define RULE(name) name
constexpr bool kExact = false;
#endif

#ifdef I8080_TIMED
#include "i8080/timing.h"
#include "machine/clock.h"
#define COUNT_TSTATES() CountTStates(TStatesAt(mem, PC, F))
constexpr bool kTimed = true;
#else
#define COUNT_TSTATES() ((void)0)
constexpr bool kTimed = false;
#endif

using namespace i8080;

namespace {

using HandlerTable = void* const*;

// The table the dispatch reads: the handler table, or the stop table while a
// stop is requested.
std::atomic<HandlerTable> dispatchTable{nullptr};
// Published at the first run, so that requestStop can find it.
std::atomic<HandlerTable> stopTable{nullptr};

// Operands. The suffix names the register field: b c d e h l m a (m is the
// byte at HL).
#define R_b uint8_t(BC >> 8)
#define R_c uint8_t(BC)
#define R_d uint8_t(DE >> 8)
#define R_e uint8_t(DE)
#define R_h uint8_t(HL >> 8)
#define R_l uint8_t(HL)
#define R_m mem[HL]
#define R_a A
#define W_b(v) BC = uint16_t((BC & 0x00FF) | (v) << 8)
#define W_c(v) BC = uint16_t((BC & 0xFF00) | (v))
#define W_d(v) DE = uint16_t((DE & 0x00FF) | (v) << 8)
#define W_e(v) DE = uint16_t((DE & 0xFF00) | (v))
#define W_h(v) HL = uint16_t((HL & 0x00FF) | (v) << 8)
#define W_l(v) HL = uint16_t((HL & 0xFF00) | (v))
#define W_m(v) mem[HL] = (v)
#define W_a(v) A = (v)

// Register pairs. AF shows bit 1 of F from auxFlags bit 2; on the chip
// (exact variant) bits 5, 3 and 1 of F are always 0, 0 and 1.
#define GET_bc BC
#define GET_de DE
#define GET_hl HL
#define GET_sp SP
#define SET_bc(v) BC = (v)
#define SET_de(v) DE = (v)
#define SET_hl(v) HL = (v)
#define SET_sp(v) SP = (v)
#ifdef I8080_EXACT
constexpr uint8_t kChipFixedBits = 0x28 | kFlagN;
#define GET_af uint16_t(A << 8 | F | kFlagN)
#define SET_af(v)                                        \
    do {                                                 \
        uint16_t w_ = (v);                               \
        A = uint8_t(w_ >> 8);                            \
        F = uint8_t(w_ & ~kChipFixedBits);               \
    } while (0)
#else
#define GET_af uint16_t(A << 8 | F | ((cpuRegisters.auxFlags & kAuxN) ? kFlagN : 0))
#define SET_af(v)                                                                          \
    do {                                                                                   \
        uint16_t w_ = (v);                                                                 \
        A = uint8_t(w_ >> 8);                                                              \
        F = uint8_t(w_ & ~kFlagN);                                                         \
        cpuRegisters.auxFlags = uint8_t((cpuRegisters.auxFlags & ~kAuxN) | ((w_ & kFlagN) ? kAuxN : 0)); \
    } while (0)
#endif

// Instruction bytes behind the opcode.
#define BYTE1 mem[uint16_t(PC + 1)]
#define WORD1 uint16_t(mem[uint16_t(PC + 1)] | mem[uint16_t(PC + 2)] << 8)

#define READ_WORD(address) uint16_t(mem[uint16_t(address)] | mem[uint16_t((address) + 1)] << 8)
#define WRITE_WORD(address, value)                       \
    do {                                                 \
        uint16_t a_ = uint16_t(address), v_ = (value);   \
        mem[a_] = uint8_t(v_);                           \
        mem[uint16_t(a_ + 1)] = uint8_t(v_ >> 8);        \
    } while (0)
#define PUSH(value)                              \
    do {                                         \
        uint16_t pushed_ = uint16_t(value);      \
        SP = uint16_t(SP - 2);                   \
        WRITE_WORD(SP, pushed_);                 \
    } while (0)
#define POP(target)                \
    do {                           \
        target = READ_WORD(SP);    \
        SP = uint16_t(SP + 2);     \
    } while (0)

#define NEXT                                                   \
    do {                                                       \
        COUNT_TSTATES();                                       \
        goto *dispatchTable.load(std::memory_order_relaxed)[mem[PC]]; \
    } while (0)

// Successor hints (machine/successor_hints.h): AFTER_x lists, in order of
// trial, the handlers that most often follow handler x in typical 8080 code
// (profiles of MBASIC); handlers without a list dispatch directly.
#define AFTER_ld_a_m (cp_n)
#define AFTER_cp_n (ret_nc, jp_z, jp_nc, ret_c)
#define AFTER_inc_hl (ld_a_m)
#define AFTER_inc_de (ld_a_ide, cp_c)
#define AFTER_ld_a_ide (inc_de, ld_l_a, ld_h_n)
#define AFTER_ld_a_inn (cp_e, cp_n, or_a)
#define AFTER_call_nn (inc_hl, ld_a_inn)
#define AFTER_jp_nz_jumped (ld_a_ide, inc_de)
#define AFTER_ex_de_hl (ld_a_inn, ld_inn_hl)
#define AFTER_ld_l_a (inc_de, add_hl_de)
#define AFTER_or_a (scf, ret_z, jp_nz)
#define AFTER_sub_n (jp_z, or_a)
#define AFTER_ld_hl_inn (jp_nn, ld_inn_hl, pop_bc)
#define AFTER_ld_inn_hl (ex_de_hl, cp_n)
#define AFTER_push_hl (ld_hl_nn, ld_hl_inn, call_nn)
#define AFTER_pop_hl (ret, dec_hl)
#define AFTER_add_hl_de (ex_de_hl)
#define AFTER_cp_b (jp_z)
#define AFTER_cp_c (jp_nz)
#define AFTER_cp_e (jp_nz)
#define AFTER_inc_a (ld_l_a)
#define AFTER_xor_a (ld_inn_a, ld_b_a)
#define AFTER_ld_h_n (add_l)
#define AFTER_add_l (inc_a)
#define AFTER_ld_hl_nn (add_hl_de, add_hl_sp)
#define AFTER_jp_nn (push_de, ex_de_hl)
#define AFTER_push_de (ld_de_nn, ld_c_n)
#define AFTER_ret_nc (cp_n)
#define AFTER_ret_z (cp_n)
#define AFTER_ret_c (cp_n)
#define AFTER_jp_c (cp_n)
#define AFTER_scf (ret)
#define AFTER_ccf (ret)
#define AFTER_dec_b (jp_nz)
#define AFTER_dec_a (jp_z)
#define AFTER_ld_m_a (inc_de)
#define AFTER_ld_e_m (inc_hl)
#define AFTER_ld_d_m (pop_hl, inc_hl)
#define AFTER_ld_c_m (inc_hl, call_nn)
#define AFTER_pop_bc (ld_a_m)
#define AFTER_ld_b_n (add_hl_bc)
#define AFTER_add_hl_bc (ld_a_n, ld_c_m)
#define AFTER_add_hl_sp (pop_hl, ld_inn_hl)
#define AFTER_ld_a_c (and_n)
#define AFTER_ld_a_d (ld_inn_a)
#define AFTER_dec_hl (ld_a_d)
#define AFTER_ld_d_n (push_hl, push_de)
#define AFTER_ld_h_a (jp_c, ld_a_ide)

// NEXT_FROM(x): the dispatch at the end of handler x, with its hints
// (machine/successor_hints.h).
#define NEXT_TRYING(...)                                                         \
    do {                                                                         \
        COUNT_TSTATES();                                                         \
        JUMP_TRYING(dispatchTable.load(std::memory_order_relaxed)[mem[PC]], __VA_ARGS__); \
    } while (0)
#define NEXT_FROM(label) DISPATCH_AFTER(label, NEXT, NEXT_TRYING)

#ifdef I8080_EXACT
// The chip's F: bit 1 is always shown set, bits 5 and 3 of an edited value
// are dropped.
#define SAVE_REGISTERS()                                                                 \
    (cpuRegisters.A = A, cpuRegisters.F = F, cpuRegisters.SetBC(BC), cpuRegisters.SetDE(DE), \
     cpuRegisters.SetHL(HL), cpuRegisters.SP = SP, cpuRegisters.PC = PC,                   \
     cpuRegisters.auxFlags |= kAuxN)
#define LOAD_REGISTERS()                                                                 \
    (A = cpuRegisters.A, F = uint8_t(cpuRegisters.F & ~kChipFixedBits), BC = cpuRegisters.BC(), \
     DE = cpuRegisters.DE(), HL = cpuRegisters.HL(), SP = cpuRegisters.SP, PC = cpuRegisters.PC)
#else
#define SAVE_REGISTERS()                                                                 \
    (cpuRegisters.A = A, cpuRegisters.F = F, cpuRegisters.SetBC(BC), cpuRegisters.SetDE(DE), \
     cpuRegisters.SetHL(HL), cpuRegisters.SP = SP, cpuRegisters.PC = PC)
// Bit 1 of F is kept in auxFlags; a value edited in with it is dropped here.
#define LOAD_REGISTERS()                                                                 \
    (A = cpuRegisters.A, F = uint8_t(cpuRegisters.F & ~kFlagN), BC = cpuRegisters.BC(), \
     DE = cpuRegisters.DE(), HL = cpuRegisters.HL(), SP = cpuRegisters.SP, PC = cpuRegisters.PC)
#endif

// ------------------------------------------------------------- handlers ---

// LD r,r' (MOV).
#define LD(dst, src) ld_##dst##_##src: W_##dst(R_##src); PC++; NEXT_FROM(ld_##dst##_##src);
#define LD_ROW(dst) \
    LD(dst, b) LD(dst, c) LD(dst, d) LD(dst, e) LD(dst, h) LD(dst, l) LD(dst, m) LD(dst, a)

// The eight accumulator operations on one operand of the given length.
#define ALU(name, operand, length)                                            \
    add_##name: A = Add(F, A, operand, 0); PC += length; NEXT_FROM(add_##name);                \
    adc_##name: A = Add(F, A, operand, F & kCY); PC += length; NEXT_FROM(adc_##name);          \
    sub_##name: A = RULE(Sub)(F, A, operand, 0); PC += length; NEXT_FROM(sub_##name);                \
    sbc_##name: A = RULE(Sub)(F, A, operand, F & kCY); PC += length; NEXT_FROM(sbc_##name);          \
    and_##name: A = RULE(And)(F, A, operand); PC += length; NEXT_FROM(and_##name);                   \
    xor_##name: A = Xor(F, A, operand); PC += length; NEXT_FROM(xor_##name);                   \
    or_##name: A = Or(F, A, operand); PC += length; NEXT_FROM(or_##name);                     \
    cp_##name: RULE(Sub)(F, A, operand, 0); PC += length; NEXT_FROM(cp_##name);

// INC r, DEC r, LD r,n.
#define REGISTER(r)                                   \
    inc_##r: W_##r(Inc(F, R_##r)); PC++; NEXT_FROM(inc_##r);        \
    dec_##r: W_##r(RULE(Dec)(F, R_##r)); PC++; NEXT_FROM(dec_##r);        \
    ld_##r##_n: W_##r(BYTE1); PC += 2; NEXT_FROM(ld_##r##_n);

// LD rr,nn, INC rr, DEC rr, ADD HL,rr.
#define PAIR(rr)                                                              \
    ld_##rr##_nn: SET_##rr(WORD1); PC += 3; NEXT_FROM(ld_##rr##_nn);                             \
    inc_##rr: SET_##rr(uint16_t(GET_##rr + 1)); PC++; NEXT_FROM(inc_##rr);                   \
    dec_##rr: SET_##rr(uint16_t(GET_##rr - 1)); PC++; NEXT_FROM(dec_##rr);                   \
    add_hl_##rr: SET_hl(AddWord(F, GET_hl, GET_##rr)); PC++; NEXT_FROM(add_hl_##rr);

#define STACK_PAIR(rr)                                          \
    push_##rr: PUSH(GET_##rr); PC++; NEXT_FROM(push_##rr);                                  \
    pop_##rr: { uint16_t popped; POP(popped); SET_##rr(popped); } PC++; NEXT_FROM(pop_##rr);

// JP cc, CALL cc, RET cc. The target is read before the push, which may
// overwrite the instruction. The taken and the untaken way dispatch from
// jumps of their own: one jump for both is predicted far worse.
#define CONDITION(cc, taken)                                                           \
    jp_##cc: if (taken) { PC = WORD1; NEXT_FROM(jp_##cc##_jumped); }                   \
    PC = uint16_t(PC + 3); NEXT_FROM(jp_##cc);                                         \
    call_##cc:                                                                         \
    if (taken) { uint16_t target = WORD1; PUSH(PC + 3); PC = target; NEXT; }           \
    PC = uint16_t(PC + 3); NEXT;                                                       \
    ret_##cc: if (taken) { POP(PC); NEXT; } PC++; NEXT_FROM(ret_##cc);

#define RST(k) rst_##k: PUSH(PC + 1); PC = 0x##k; NEXT;

[[noreturn]] __attribute__((noinline, noclone)) void RunProcessor() {
    static void* const handlers[256] = {
        // 00h
        &&nop, &&ld_bc_nn, &&ld_ibc_a, &&inc_bc, &&inc_b, &&dec_b, &&ld_b_n, &&rlca,
        &&z80Only, &&add_hl_bc, &&ld_a_ibc, &&dec_bc, &&inc_c, &&dec_c, &&ld_c_n, &&rrca,
        // 10h
        &&z80Only, &&ld_de_nn, &&ld_ide_a, &&inc_de, &&inc_d, &&dec_d, &&ld_d_n, &&rla,
        &&z80Only, &&add_hl_de, &&ld_a_ide, &&dec_de, &&inc_e, &&dec_e, &&ld_e_n, &&rra,
        // 20h
        &&z80Only, &&ld_hl_nn, &&ld_inn_hl, &&inc_hl, &&inc_h, &&dec_h, &&ld_h_n, &&daa,
        &&z80Only, &&add_hl_hl, &&ld_hl_inn, &&dec_hl, &&inc_l, &&dec_l, &&ld_l_n, &&cpl,
        // 30h
        &&z80Only, &&ld_sp_nn, &&ld_inn_a, &&inc_sp, &&inc_m, &&dec_m, &&ld_m_n, &&scf,
        &&z80Only, &&add_hl_sp, &&ld_a_inn, &&dec_sp, &&inc_a, &&dec_a, &&ld_a_n, &&ccf,
        // 40h
        &&ld_b_b, &&ld_b_c, &&ld_b_d, &&ld_b_e, &&ld_b_h, &&ld_b_l, &&ld_b_m, &&ld_b_a,
        &&ld_c_b, &&ld_c_c, &&ld_c_d, &&ld_c_e, &&ld_c_h, &&ld_c_l, &&ld_c_m, &&ld_c_a,
        // 50h
        &&ld_d_b, &&ld_d_c, &&ld_d_d, &&ld_d_e, &&ld_d_h, &&ld_d_l, &&ld_d_m, &&ld_d_a,
        &&ld_e_b, &&ld_e_c, &&ld_e_d, &&ld_e_e, &&ld_e_h, &&ld_e_l, &&ld_e_m, &&ld_e_a,
        // 60h
        &&ld_h_b, &&ld_h_c, &&ld_h_d, &&ld_h_e, &&ld_h_h, &&ld_h_l, &&ld_h_m, &&ld_h_a,
        &&ld_l_b, &&ld_l_c, &&ld_l_d, &&ld_l_e, &&ld_l_h, &&ld_l_l, &&ld_l_m, &&ld_l_a,
        // 70h
        &&ld_m_b, &&ld_m_c, &&ld_m_d, &&ld_m_e, &&ld_m_h, &&ld_m_l, &&halt, &&ld_m_a,
        &&ld_a_b, &&ld_a_c, &&ld_a_d, &&ld_a_e, &&ld_a_h, &&ld_a_l, &&ld_a_m, &&ld_a_a,
        // 80h
        &&add_b, &&add_c, &&add_d, &&add_e, &&add_h, &&add_l, &&add_m, &&add_a,
        &&adc_b, &&adc_c, &&adc_d, &&adc_e, &&adc_h, &&adc_l, &&adc_m, &&adc_a,
        // 90h
        &&sub_b, &&sub_c, &&sub_d, &&sub_e, &&sub_h, &&sub_l, &&sub_m, &&sub_a,
        &&sbc_b, &&sbc_c, &&sbc_d, &&sbc_e, &&sbc_h, &&sbc_l, &&sbc_m, &&sbc_a,
        // A0h
        &&and_b, &&and_c, &&and_d, &&and_e, &&and_h, &&and_l, &&and_m, &&and_a,
        &&xor_b, &&xor_c, &&xor_d, &&xor_e, &&xor_h, &&xor_l, &&xor_m, &&xor_a,
        // B0h
        &&or_b, &&or_c, &&or_d, &&or_e, &&or_h, &&or_l, &&or_m, &&or_a,
        &&cp_b, &&cp_c, &&cp_d, &&cp_e, &&cp_h, &&cp_l, &&cp_m, &&cp_a,
        // C0h
        &&ret_nz, &&pop_bc, &&jp_nz, &&jp_nn, &&call_nz, &&push_bc, &&add_n, &&rst_00,
        &&ret_z, &&ret, &&jp_z, &&z80Only, &&call_z, &&call_nn, &&adc_n, &&rst_08,
        // D0h
        &&ret_nc, &&pop_de, &&jp_nc, &&inOut, &&call_nc, &&push_de, &&sub_n, &&rst_10,
        &&ret_c, &&z80Only, &&jp_c, &&inOut, &&call_c, &&z80Only, &&sbc_n, &&rst_18,
        // E0h
        &&ret_po, &&pop_hl, &&jp_po, &&ex_isp_hl, &&call_po, &&push_hl, &&and_n, &&rst_20,
        &&ret_pe, &&jp_ihl, &&jp_pe, &&ex_de_hl, &&call_pe, &&prefixEd, &&xor_n, &&rst_28,
        // F0h
        &&ret_p, &&pop_af, &&jp_p, &&di, &&call_p, &&push_af, &&or_n, &&rst_30,
        &&ret_m, &&ld_sp_hl, &&jp_m, &&ei, &&call_m, &&z80Only, &&cp_n, &&rst_38,
    };
    static void* stops[256];
    if (!stopTable.load()) {
        for (void*& entry : stops) entry = &&interrupt;
        stopTable.store(stops);
    }

    uint8_t* const mem = memoryImage;
    uint8_t A, F;
    uint16_t BC, DE, HL, SP, PC;
    LOAD_REGISTERS();
    // A stop requested while nothing ran is void.
    dispatchTable.store(handlers);
    runControl.fetch_or(kRunning);
    NEXT;

nop:
di:
ei:
    PC++;
    NEXT;

    LD_ROW(b) LD_ROW(c) LD_ROW(d) LD_ROW(e) LD_ROW(h) LD_ROW(l) LD_ROW(a)
    LD(m, b) LD(m, c) LD(m, d) LD(m, e) LD(m, h) LD(m, l) LD(m, a)

    REGISTER(b) REGISTER(c) REGISTER(d) REGISTER(e) REGISTER(h) REGISTER(l) REGISTER(m) REGISTER(a)

    ALU(b, R_b, 1) ALU(c, R_c, 1) ALU(d, R_d, 1) ALU(e, R_e, 1) ALU(h, R_h, 1) ALU(l, R_l, 1)
    ALU(m, mem[HL], 1) ALU(a, A, 1) ALU(n, BYTE1, 2)

    PAIR(bc) PAIR(de) PAIR(hl) PAIR(sp)
    STACK_PAIR(bc) STACK_PAIR(de) STACK_PAIR(hl) STACK_PAIR(af)

ld_ibc_a: mem[GET_bc] = A; PC++; NEXT;
ld_ide_a: mem[GET_de] = A; PC++; NEXT;
ld_a_ibc: A = mem[GET_bc]; PC++; NEXT;
ld_a_ide: A = mem[GET_de]; PC++; NEXT_FROM(ld_a_ide);
ld_inn_a: mem[WORD1] = A; PC += 3; NEXT_FROM(ld_inn_a);
ld_a_inn: A = mem[WORD1]; PC += 3; NEXT_FROM(ld_a_inn);
ld_inn_hl: WRITE_WORD(WORD1, GET_hl); PC += 3; NEXT_FROM(ld_inn_hl);
ld_hl_inn: SET_hl(READ_WORD(WORD1)); PC += 3; NEXT_FROM(ld_hl_inn);
ld_sp_hl: SP = GET_hl; PC++; NEXT;
ex_de_hl: { uint16_t t = DE; DE = HL; HL = t; } PC++; NEXT_FROM(ex_de_hl);
ex_isp_hl: { uint16_t t = READ_WORD(SP); WRITE_WORD(SP, GET_hl); SET_hl(t); } PC++; NEXT;

rlca: A = Rlca(F, A); PC++; NEXT;
rrca: A = Rrca(F, A); PC++; NEXT;
rla: A = Rla(F, A); PC++; NEXT;
rra: A = Rra(F, A); PC++; NEXT;
daa: A = RULE(Daa)(F, A); PC++; NEXT;
cpl: A = uint8_t(~A); PC++; NEXT;
scf: F |= kCY; PC++; NEXT_FROM(scf);
ccf: F ^= kCY; PC++; NEXT_FROM(ccf);

jp_nn: PC = WORD1; NEXT_FROM(jp_nn);
jp_ihl: PC = GET_hl; NEXT;
call_nn: { uint16_t target = WORD1; PUSH(PC + 3); PC = target; } NEXT_FROM(call_nn);
ret: POP(PC); NEXT;
    CONDITION(nz, !(F & kZ)) CONDITION(z, F & kZ) CONDITION(nc, !(F & kCY)) CONDITION(c, F & kCY)
    CONDITION(po, !(F & kP)) CONDITION(pe, F & kP) CONDITION(p, !(F & kS)) CONDITION(m, F & kS)
    RST(00) RST(08) RST(10) RST(18) RST(20) RST(28) RST(30) RST(38)

prefixEd:
    if (mem[uint16_t(PC + 1)] != 0xED) goto z80Only;
    {
        uint16_t trapAddress = PC;
        SAVE_REGISTERS();
        DispatchTrap(mem[uint16_t(PC + 2)], trapAddress);
        LOAD_REGISTERS();
        PC = uint16_t(trapAddress + 3);
    }
    NEXT;

// Stops: PC stays on the instruction, nothing of it is done.
z80Only:
halt:
inOut:
    SAVE_REGISTERS();
    runControl.fetch_and(uint8_t(~kRunning));
    ProcessorStopped(StopCause::Instruction);

interrupt:
    dispatchTable.store(handlers);
    SAVE_REGISTERS();
    runControl.fetch_and(uint8_t(~kRunning));
    ProcessorStopped(StopCause::Interrupt);
}

void RequestStop() {
    HandlerTable stops = stopTable.load(std::memory_order_relaxed);
    if (stops) dispatchTable.store(stops, std::memory_order_relaxed);
}

static_assert(std::atomic<HandlerTable>::is_always_lock_free, "requestStop runs in a signal handler");

}  // namespace

extern const ProcessorCore I8080_CORE_SYMBOL;
const ProcessorCore I8080_CORE_SYMBOL = {false, RunProcessor, RequestStop, kExact, kTimed};
