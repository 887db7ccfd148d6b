// The Z80 instruction table of the disassembler (documented instructions in
// Zilog mnemonics, plus the emulator's trap ED ED nn as "int").
#include "debugger/instruction_table.h"

namespace {

// Each kind's items pair a text with the opcode bits its mask leaves free. A one-item list with
// value 00h under mask FFh, as here, prints the same text whatever the opcode.
constexpr OperandItem kA[] = {{"A", 0x00}, {nullptr, 0}};
// Register field in bits 0-2 (mask F8h). In LD r,r' (base 40h; masks C7h and F8h together give
// C0h), opcode 78h gives 78h AND 38h = 38h, which is A, and 78h AND 07h = 0, which is B, so LD
// A,B. (HL) and (IX+#) share 06h, as HL and IX share 20h in the pair kinds, so one field value has
// a plain text and an index-register text.
constexpr OperandItem kReg8Low[] = {{"B", 0x00},    {"C", 0x01},      {"D", 0x02},
                                    {"E", 0x03},    {"H", 0x04},      {"L", 0x05},
                                    {"(HL)", 0x06}, {"(IX+#)", 0x06}, {"A", 0x07},
                                    {nullptr, 0}};
// Same registers in bits 3-5 (mask C7h), for the LD destination and the INC and DEC target: 34h
// under INC (base 04h) leaves 30h, which is (HL), so INC (HL).
constexpr OperandItem kReg8Mid[] = {{"B", 0x00},    {"C", 0x08},      {"D", 0x10},
                                    {"E", 0x18},    {"H", 0x20},      {"L", 0x28},
                                    {"(HL)", 0x30}, {"(IX+#)", 0x30}, {"A", 0x38},
                                    {nullptr, 0}};
// Bits 3-5 as in kReg8Mid but without 30h, so IN and OUT through (C) have no text for field value
// 6.
constexpr OperandItem kReg8Port[] = {{"B", 0x00}, {"C", 0x08}, {"D", 0x10}, {"E", 0x18},
                                     {"H", 0x20}, {"L", 0x28}, {"A", 0x38}, {nullptr, 0}};
// Pair field in bits 4-5 (mask CFh): LD rr,nn (base 01h) on 31h leaves 30h, which is SP.
constexpr OperandItem kPairSP[] = {{"BC", 0x00}, {"DE", 0x10}, {"HL", 0x20},
                                   {"IX", 0x20}, {"SP", 0x30}, {nullptr, 0}};
// As kPairSP, but 30h is AF, for PUSH and POP: C5h, D5h, E5h and F5h give BC, DE, HL and AF.
constexpr OperandItem kPairAF[] = {{"BC", 0x00}, {"DE", 0x10}, {"HL", 0x20},
                                   {"IX", 0x20}, {"AF", 0x30}, {nullptr, 0}};
// No IX text, for the ED forms and ADD HL,rr, where 20h names HL alone.
constexpr OperandItem kPairNoIndex[] = {{"BC", 0x00}, {"DE", 0x10}, {"HL", 0x20},
                                        {"SP", 0x30}, {nullptr, 0}};
// For ADD IX,rr, where 20h names the index register itself rather than HL.
constexpr OperandItem kPairIndex[] = {{"BC", 0x00}, {"DE", 0x10}, {"IX", 0x20},
                                      {"SP", 0x30}, {nullptr, 0}};
// Both texts have value 00h under mask FFh: the plain reading and the index-register reading, as
// in kIndirectHLorIX below.
constexpr OperandItem kHLorIX[] = {{"HL", 0x00}, {"IX", 0x00}, {nullptr, 0}};
constexpr OperandItem kIndirectHLorIX[] = {{"(HL)", 0x00}, {"(IX)", 0x00}, {nullptr, 0}};
constexpr OperandItem kHL[] = {{"HL", 0x00}, {nullptr, 0}};
constexpr OperandItem kIX[] = {{"IX", 0x00}, {nullptr, 0}};
constexpr OperandItem kSP[] = {{"SP", 0x00}, {nullptr, 0}};
constexpr OperandItem kIndirectSP[] = {{"(SP)", 0x00}, {nullptr, 0}};
constexpr OperandItem kPortC[] = {{"(C)", 0x00}, {nullptr, 0}};
// Mask 00h leaves no bit free, so each value is a whole opcode and the form using this kind has
// base 00h: ED 5Fh is LD A,R. Both operands sit in one text with its comma.
constexpr OperandItem kSpecialLoads[] = {
    {"A,R", 0x5F}, {"R,A", 0x4F}, {"A,I", 0x57}, {"I,A", 0x47}, {nullptr, 0}};
// Whole opcodes again, EBh and 08h, without prefix.
constexpr OperandItem kExchanges[] = {{"DE,HL", 0xEB}, {"AF,AF'", 0x08}, {nullptr, 0}};
// Whole opcodes 0Ah, 1Ah, 02h and 12h. A single text carries both operands, so the LD form using
// it lists one kind.
constexpr OperandItem kAccumulatorIndirect[] = {
    {"A,(BC)", 0x0A}, {"A,(DE)", 0x1A}, {"(BC),A", 0x02}, {"(DE),A", 0x12}, {nullptr, 0}};
constexpr OperandItem kByte[] = {{"#", 0x00}, {nullptr, 0}};
constexpr OperandItem kWord[] = {{"$", 0x00}, {nullptr, 0}};
constexpr OperandItem kRelative[] = {{"%", 0x00}, {nullptr, 0}};
constexpr OperandItem kIndirectByte[] = {{"(#)", 0x00}, {nullptr, 0}};
constexpr OperandItem kIndirectWord[] = {{"($)", 0x00}, {nullptr, 0}};
// Bit number in bits 3-5 for BIT, SET and RES (bases 40h, C0h, 80h). In CB 5Eh, 5Eh AND C0h = 40h
// picks BIT, the value 18h is bit 3 and the low 06h is (HL), so BIT 3,(HL).
constexpr OperandItem kBitNumber[] = {{"0", 0x00}, {"1", 0x08}, {"2", 0x10}, {"3", 0x18},
                                      {"4", 0x20}, {"5", 0x28}, {"6", 0x30}, {"7", 0x38},
                                      {nullptr, 0}};
// Each value is also the restart address: RST (base C7h) on DFh leaves 18h, printed 18H.
constexpr OperandItem kRestart[] = {{"0H", 0x00},  {"8H", 0x08},  {"10H", 0x10},
                                    {"18H", 0x18}, {"20H", 0x20}, {"28H", 0x28},
                                    {"30H", 0x30}, {"38H", 0x38}, {nullptr, 0}};
// JP cc (base C2h) on CAh: CAh AND C7h = C2h, and the value 08h is Z, so JP Z,nn.
constexpr OperandItem kCondition[] = {{"NZ", 0x00}, {"Z", 0x08},  {"NC", 0x10},
                                      {"C", 0x18},  {"PO", 0x20}, {"PE", 0x28},
                                      {"P", 0x30},  {"M", 0x38},  {nullptr, 0}};
// Mask E7h frees only bits 3-4, so JR cc has four conditions: 28h AND E7h = 20h matches JR cc, and
// the value 08h is Z.
constexpr OperandItem kRelativeCondition[] = {
    {"NZ", 0x00}, {"Z", 0x08}, {"NC", 0x10}, {"C", 0x18}, {nullptr, 0}};
// Whole second bytes after ED (mask 00h): 46h, 56h and 5Eh give modes 0, 1 and 2.
constexpr OperandItem kInterruptMode[] = {{"0", 0x46}, {"1", 0x56}, {"2", 0x5E}, {nullptr, 0}};

// The undocumented forms the exact core runs (the default).
constexpr OperandItem kHalvesMid[] = {{"B", 0x00},   {"C", 0x08},   {"D", 0x10}, {"E", 0x18},
                                      {"IXH", 0x20}, {"IXL", 0x28}, {"A", 0x38}, {nullptr, 0}};
// Bits 0-2, with H and L read as the index halves. Neither 06h here nor 30h in kHalvesMid has a
// text, so a memory operand finds no item in these kinds.
constexpr OperandItem kHalvesLow[] = {{"B", 0x00},   {"C", 0x01},   {"D", 0x02}, {"E", 0x03},
                                      {"IXH", 0x04}, {"IXL", 0x05}, {"A", 0x07}, {nullptr, 0}};
// DD CB d o with a register field other than 6: the result is also copied
// into that register (BIT only tests).
constexpr OperandItem kIndexedCopy[] = {{"(IX+#),B", 0x00}, {"(IX+#),C", 0x01}, {"(IX+#),D", 0x02},
                                        {"(IX+#),E", 0x03}, {"(IX+#),H", 0x04}, {"(IX+#),L", 0x05},
                                        {"(IX+#),A", 0x07}, {nullptr, 0}};
// For BIT, which only tests: every register field prints the bare (IX+#). Value 06h is in neither
// this kind nor kIndexedCopy.
constexpr OperandItem kIndexedAny[] = {{"(IX+#)", 0x00}, {"(IX+#)", 0x01}, {"(IX+#)", 0x02}, {"(IX+#)", 0x03},
                                       {"(IX+#)", 0x04}, {"(IX+#)", 0x05}, {"(IX+#)", 0x07}, {nullptr, 0}};
// Empty texts under mask C7h: the NEG form (ED, base 44h) takes each of ED 44h, 4Ch and so on up
// to 7Ch, with an empty operand text.
constexpr OperandItem kNegCopies[] = {{"", 0x00}, {"", 0x08}, {"", 0x10}, {"", 0x18},
                                      {"", 0x20}, {"", 0x28}, {"", 0x30}, {"", 0x38}, {nullptr, 0}};
// Starts at 10h, so ED 45h and 4Dh stay with RETN and RETI of the main table, and ED 55h, 5Dh and
// so on up to 7Dh read as RETN.
constexpr OperandItem kRetnCopies[] = {{"", 0x10}, {"", 0x18}, {"", 0x20}, {"", 0x28},
                                       {"", 0x30}, {"", 0x38}, {nullptr, 0}};
// Whole bytes again: ED 4Eh, 66h and 6Eh name IM 0, 76h IM 1 and 7Eh IM 2.
constexpr OperandItem kInterruptModeCopies[] = {
    {"0", 0x4E}, {"0", 0x66}, {"0", 0x6E}, {"1", 0x76}, {"2", 0x7E}, {nullptr, 0}};

}  // namespace

// Indexed by the kind numbers used in the form tables; kind 0 has no items and stands for no
// operand. A form's base equals the opcode AND the masks of its kinds, and each kind takes the
// item whose value equals the opcode AND NOT its own mask. Mask FFh gives a text that does not
// depend on the opcode; mask 00h puts the whole opcode in the item. All of 40h-7Fh fit LD r,r'
// (C7h AND F8h = C0h, base 40h), so 76h would also read LD (HL),(HL).
const OperandKind operandKinds[kOperandKinds] = {
    /*  0 */ {0xFF, nullptr},
    /*  1 */ {0xFF, kA},
    /*  2 */ {0xF8, kReg8Low},
    /*  3 */ {0xC7, kReg8Mid},
    /*  4 */ {0xC7, kReg8Port},
    /*  5 */ {0xCF, kPairSP},
    /*  6 */ {0xCF, kPairAF},
    /*  7 */ {0xCF, kPairNoIndex},
    /*  8 */ {0xCF, kPairIndex},
    /*  9 */ {0xFF, kHLorIX},
    /* 10 */ {0xFF, kIndirectHLorIX},
    /* 11 */ {0xFF, kHL},
    /* 12 */ {0xFF, kIX},
    /* 13 */ {0xFF, kSP},
    /* 14 */ {0xFF, kIndirectSP},
    /* 15 */ {0xFF, kPortC},
    /* 16 */ {0x00, kSpecialLoads},
    /* 17 */ {0x00, kExchanges},
    /* 18 */ {0x00, kAccumulatorIndirect},
    /* 19 */ {0xFF, kByte},
    /* 20 */ {0xFF, kWord},
    /* 21 */ {0xFF, kRelative},
    /* 22 */ {0xFF, kIndirectByte},
    /* 23 */ {0xFF, kIndirectWord},
    /* 24 */ {0xC7, kBitNumber},
    /* 25 */ {0xC7, kRestart},
    /* 26 */ {0xC7, kCondition},
    /* 27 */ {0xE7, kRelativeCondition},
    /* 28 */ {0x00, kInterruptMode},
    /* 29 */ {0xC7, kHalvesMid},
    /* 30 */ {0xF8, kHalvesLow},
    /* 31 */ {0xF8, kIndexedCopy},
    /* 32 */ {0xF8, kIndexedAny},
    /* 33 */ {0xC7, kNegCopies},
    /* 34 */ {0xC7, kRetnCopies},
    /* 35 */ {0x00, kInterruptModeCopies},
};

// Matching order matters: the first form that fits wins (HALT before LD r,r',
// ADD HL,rr before ADD IX,rr, RET before RET cc).
const InstructionForm instructionTable[] = {
    // mnemonic  kinds     base  prefix
    {"HALT", {0, 0}, 0x76, kPlain},
    {"LD", {18, 0}, 0x00, kPlain},
    {"LD", {16, 0}, 0x00, kPrefixED},
    {"LD", {3, 2}, 0x40, kPlain},
    {"LD", {13, 9}, 0xF9, kPlain},
    {"LD", {9, 23}, 0x2A, kPlain},
    {"LD", {23, 9}, 0x22, kPlain},
    {"LD", {1, 23}, 0x3A, kPlain},
    {"LD", {23, 1}, 0x32, kPlain},
    {"LD", {7, 23}, 0x4B, kPrefixED},
    {"LD", {23, 7}, 0x43, kPrefixED},
    {"LD", {3, 19}, 0x06, kPlain},
    {"LD", {5, 20}, 0x01, kPlain},
    {"ADD", {1, 2}, 0x80, kPlain},
    {"ADD", {11, 7}, 0x09, kPlain},
    {"ADD", {12, 8}, 0x09, kPlain},
    {"ADD", {1, 19}, 0xC6, kPlain},
    {"ADC", {1, 2}, 0x88, kPlain},
    {"ADC", {11, 7}, 0x4A, kPrefixED},
    {"ADC", {1, 19}, 0xCE, kPlain},
    {"SUB", {2, 0}, 0x90, kPlain},
    {"SUB", {19, 0}, 0xD6, kPlain},
    {"SBC", {1, 2}, 0x98, kPlain},
    {"SBC", {11, 7}, 0x42, kPrefixED},
    {"SBC", {1, 19}, 0xDE, kPlain},
    {"AND", {2, 0}, 0xA0, kPlain},
    {"AND", {19, 0}, 0xE6, kPlain},
    {"XOR", {2, 0}, 0xA8, kPlain},
    {"XOR", {19, 0}, 0xEE, kPlain},
    {"OR", {2, 0}, 0xB0, kPlain},
    {"OR", {19, 0}, 0xF6, kPlain},
    {"CP", {2, 0}, 0xB8, kPlain},
    {"CP", {19, 0}, 0xFE, kPlain},
    {"INC", {3, 0}, 0x04, kPlain},
    {"INC", {5, 0}, 0x03, kPlain},
    {"DEC", {3, 0}, 0x05, kPlain},
    {"DEC", {5, 0}, 0x0B, kPlain},
    {"PUSH", {6, 0}, 0xC5, kPlain},
    {"POP", {6, 0}, 0xC1, kPlain},
    {"BIT", {24, 2}, 0x40, kPrefixCB},
    {"SET", {24, 2}, 0xC0, kPrefixCB},
    {"RES", {24, 2}, 0x80, kPrefixCB},
    {"JP", {26, 20}, 0xC2, kPlain},
    {"JP", {10, 0}, 0xE9, kPlain},
    {"JP", {20, 0}, 0xC3, kPlain},
    {"CALL", {26, 20}, 0xC4, kPlain},
    {"CALL", {20, 0}, 0xCD, kPlain},
    {"JR", {27, 21}, 0x20, kPlain},
    {"JR", {21, 0}, 0x18, kPlain},
    {"DJNZ", {21, 0}, 0x10, kPlain},
    {"RET", {0, 0}, 0xC9, kPlain},
    {"RET", {26, 0}, 0xC0, kPlain},
    {"EX", {17, 0}, 0x00, kPlain},
    {"EX", {14, 9}, 0xE3, kPlain},
    {"IN", {4, 15}, 0x40, kPrefixED},
    {"IN", {1, 22}, 0xDB, kPlain},
    {"OUT", {15, 4}, 0x41, kPrefixED},
    {"OUT", {22, 1}, 0xD3, kPlain},
    {"IM", {28, 0}, 0x00, kPrefixED},
    {"RLC", {2, 0}, 0x00, kPrefixCB},
    {"RL", {2, 0}, 0x10, kPrefixCB},
    {"RRC", {2, 0}, 0x08, kPrefixCB},
    {"RR", {2, 0}, 0x18, kPrefixCB},
    {"SLA", {2, 0}, 0x20, kPrefixCB},
    {"SRA", {2, 0}, 0x28, kPrefixCB},
    {"SRL", {2, 0}, 0x38, kPrefixCB},
    {"RST", {25, 0}, 0xC7, kPlain},
    {"CCF", {0, 0}, 0x3F, kPlain},
    {"CPD", {0, 0}, 0xA9, kPrefixED},
    {"CPDR", {0, 0}, 0xB9, kPrefixED},
    {"CPI", {0, 0}, 0xA1, kPrefixED},
    {"CPIR", {0, 0}, 0xB1, kPrefixED},
    {"CPL", {0, 0}, 0x2F, kPlain},
    {"DAA", {0, 0}, 0x27, kPlain},
    {"DI", {0, 0}, 0xF3, kPlain},
    {"EI", {0, 0}, 0xFB, kPlain},
    {"EXX", {0, 0}, 0xD9, kPlain},
    {"IND", {0, 0}, 0xAA, kPrefixED},
    {"INDR", {0, 0}, 0xBA, kPrefixED},
    {"INI", {0, 0}, 0xA2, kPrefixED},
    {"INIR", {0, 0}, 0xB2, kPrefixED},
    {"LDD", {0, 0}, 0xA8, kPrefixED},
    {"LDDR", {0, 0}, 0xB8, kPrefixED},
    {"LDI", {0, 0}, 0xA0, kPrefixED},
    {"LDIR", {0, 0}, 0xB0, kPrefixED},
    {"NEG", {0, 0}, 0x44, kPrefixED},
    {"NOP", {0, 0}, 0x00, kPlain},
    {"OTDR", {0, 0}, 0xBB, kPrefixED},
    {"OTIR", {0, 0}, 0xB3, kPrefixED},
    {"OUTD", {0, 0}, 0xAB, kPrefixED},
    {"OUTI", {0, 0}, 0xA3, kPrefixED},
    {"RETI", {0, 0}, 0x4D, kPrefixED},
    {"RETN", {0, 0}, 0x45, kPrefixED},
    {"RLA", {0, 0}, 0x17, kPlain},
    {"RLCA", {0, 0}, 0x07, kPlain},
    {"RLD", {0, 0}, 0x6F, kPrefixED},
    {"RRA", {0, 0}, 0x1F, kPlain},
    {"RRCA", {0, 0}, 0x0F, kPlain},
    {"RRD", {0, 0}, 0x67, kPrefixED},
    {"SCF", {0, 0}, 0x37, kPlain},
    {"int", {19, 0}, 0xED, kPrefixED},
    {nullptr, {0, 0}, 0, 0},
};

// Looked up before instructionTable when the exact core runs. A form applies
// only where it uses the index register exactly when a DD or FD prefix
// stands before it.
const InstructionForm exactInstructionTable[] = {
    {"LD", {29, 30}, 0x40, kPlain},
    {"LD", {29, 19}, 0x06, kPlain},
    {"INC", {29, 0}, 0x04, kPlain},
    {"DEC", {29, 0}, 0x05, kPlain},
    {"ADD", {1, 30}, 0x80, kPlain},
    {"ADC", {1, 30}, 0x88, kPlain},
    {"SUB", {30, 0}, 0x90, kPlain},
    {"SBC", {1, 30}, 0x98, kPlain},
    {"AND", {30, 0}, 0xA0, kPlain},
    {"XOR", {30, 0}, 0xA8, kPlain},
    {"OR", {30, 0}, 0xB0, kPlain},
    {"CP", {30, 0}, 0xB8, kPlain},
    {"SLL", {2, 0}, 0x30, kPrefixCB},
    {"RLC", {31, 0}, 0x00, kPrefixCB},
    {"RRC", {31, 0}, 0x08, kPrefixCB},
    {"RL", {31, 0}, 0x10, kPrefixCB},
    {"RR", {31, 0}, 0x18, kPrefixCB},
    {"SLA", {31, 0}, 0x20, kPrefixCB},
    {"SRA", {31, 0}, 0x28, kPrefixCB},
    {"SLL", {31, 0}, 0x30, kPrefixCB},
    {"SRL", {31, 0}, 0x38, kPrefixCB},
    {"BIT", {24, 32}, 0x40, kPrefixCB},
    {"RES", {24, 31}, 0x80, kPrefixCB},
    {"SET", {24, 31}, 0xC0, kPrefixCB},
    {"NEG", {33, 0}, 0x44, kPrefixED},
    {"RETN", {34, 0}, 0x45, kPrefixED},
    {"IM", {35, 0}, 0x00, kPrefixED},
    {nullptr, {0, 0}, 0, 0},
};

// Which matched forms transfer control, for stepping.
const ControlTransferEntry controlTransferTable[] = {
    {TransferClass::Return, 0x45, kPrefixED},  // RETN
    {TransferClass::Return, 0x4D, kPrefixED},  // RETI
    {TransferClass::Return, 0xC0, kPlain},     // RET cc
    {TransferClass::Return, 0xC9, kPlain},     // RET
    {TransferClass::Call, 0xC4, kPlain},       // CALL cc
    {TransferClass::Call, 0xCD, kPlain},       // CALL
    {TransferClass::Call, 0xC7, kPlain},       // RST
    {TransferClass::Jump, 0xC2, kPlain},       // JP cc
    {TransferClass::Jump, 0xE9, kPlain},       // JP (HL), (IX), (IY)
    {TransferClass::Jump, 0xC3, kPlain},       // JP
    {TransferClass::Jump, 0x20, kPlain},       // JR cc
    {TransferClass::Jump, 0x18, kPlain},       // JR
    {TransferClass::Jump, 0x10, kPlain},       // DJNZ
};
// Counted from the array size, since this table, unlike the form tables, ends in no nullptr entry.
// Entries hold the base of the matched form, not the opcode, so the C0h of RET cc stands for each
// of C0h, C8h and so on up to F8h, and the C7h of RST for every restart.
const unsigned controlTransferCount = sizeof controlTransferTable / sizeof controlTransferTable[0];
