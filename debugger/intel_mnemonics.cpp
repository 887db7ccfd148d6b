// The 8080 instruction set in Intel's mnemonics, for minnow's listing with
// CPM_MNEMONICS=INTEL: one form per opcode, built from the opcode's fields
// as the 8080 manual tabulates them. Operand texts use the disassembler's
// special characters: # an 8-bit immediate, $ a 16-bit immediate or address.
#include <cstring>

#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "machine/machine.h"

namespace {

// One opcode's Intel reading: the mnemonic and an operand pattern that DecodeIntelInstruction
// expands.
struct IntelForm {
    const char* mnemonic;  // nullptr: not an 8080 instruction
    // Eight bytes suffice: the longest pattern built here, SP,$, has four characters plus its
    // terminator.
    char operands[8];      // "B,#", "M", "" ...; one comma between two operands
};

const char* const kRegisters[8] = {"B", "C", "D", "E", "H", "L", "M", "A"};
const char* const kPairs[4] = {"B", "D", "H", "SP"};
const char* const kStackPairs[4] = {"B", "D", "H", "PSW"};
const char* const kArithmetic[8] = {"ADD", "ADC", "SUB", "SBB", "ANA", "XRA", "ORA", "CMP"};
const char* const kImmediate[8] = {"ADI", "ACI", "SUI", "SBI", "ANI", "XRI", "ORI", "CPI"};
const char* const kRotates[8] = {"RLC", "RRC", "RAL", "RAR", "DAA", "CMA", "STC", "CMC"};
// Jcc, Ccc and Rcc are the letter and the condition: JNZ, CZ, RPE.
const char* const kJumps[8] = {"JNZ", "JZ", "JNC", "JC", "JPO", "JPE", "JP", "JM"};
const char* const kCalls[8] = {"CNZ", "CZ", "CNC", "CC", "CPO", "CPE", "CP", "CM"};
const char* const kReturns[8] = {"RNZ", "RZ", "RNC", "RC", "RPO", "RPE", "RP", "RM"};
const char* const kRestarts[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};

// The operands start zeroed, so the first strcat appends to an empty string. second == nullptr
// means one operand and no comma. Form(nullptr) gives a null mnemonic, the mark for an opcode that
// is not an 8080 instruction.
IntelForm Form(const char* mnemonic, const char* first = "", const char* second = nullptr) {
    IntelForm form{mnemonic, {}};
    std::strcat(form.operands, first);
    if (second) {
        std::strcat(form.operands, ",");
        std::strcat(form.operands, second);
    }
    return form;
}

IntelForm FormOf(uint8_t opcode) {
    // Splits the opcode into bits 7-6, 5-3 and 2-0, with the pair in bits 5-4. 7Eh gives high 1,
    // middle 7, low 6, so MOV A,M; 76h, which would be MOV M,M, is HLT.
    unsigned high = opcode >> 6, middle = (opcode >> 3) & 7, low = opcode & 7, pair = (opcode >> 4) & 3;
    switch (high) {
    case 1:
        return opcode == 0x76 ? Form("HLT") : Form("MOV", kRegisters[middle], kRegisters[low]);
    case 2:
        return Form(kArithmetic[middle], kRegisters[low]);
    case 0:
        switch (low) {
        // Of 00h, 08h and so on up to 38h, only 00h is an 8080 instruction.
        case 0: return opcode == 0x00 ? Form("NOP") : Form(nullptr);
        // Bit 3 picks DAD over LXI: 09h is DAD B, 21h is LXI H,$.
        case 1: return (opcode & 8) ? Form("DAD", kPairs[pair]) : Form("LXI", kPairs[pair], "$");
        case 2: {
            static const IntelForm loads[8] = {Form("STAX", "B"), Form("LDAX", "B"), Form("STAX", "D"),
                                               Form("LDAX", "D"), Form("SHLD", "$"), Form("LHLD", "$"),
                                               Form("STA", "$"),  Form("LDA", "$")};
            // Indexed by bits 5-3: 0Ah is LDAX B, 32h is STA $.
            return loads[middle];
        }
        case 3: return Form((opcode & 8) ? "DCX" : "INX", kPairs[pair]);
        case 4: return Form("INR", kRegisters[middle]);
        case 5: return Form("DCR", kRegisters[middle]);
        case 6: return Form("MVI", kRegisters[middle], "#");
        // Low field 7: 27h, middle 4, is DAA.
        default: return Form(kRotates[middle]);
        }
    default:
        switch (low) {
        case 0: return Form(kReturns[middle]);
        case 1: {
            static const IntelForm others[4] = {Form("RET"), Form(nullptr), Form("PCHL"), Form("SPHL")};
            // With bit 3 set, C9h is RET, E9h PCHL and F9h SPHL, and D9h has no form.
            return (opcode & 8) ? others[pair] : Form("POP", kStackPairs[pair]);
        }
        case 2: return Form(kJumps[middle], "$");
        case 3: {
            static const IntelForm others[8] = {Form("JMP", "$"), Form(nullptr),  Form("OUT", "#"), Form("IN", "#"),
                                                Form("XTHL"),     Form("XCHG"),   Form("DI"),       Form("EI")};
            // CBh, middle 1, is no 8080 instruction.
            return others[middle];
        }
        case 4: return Form(kCalls[middle], "$");
        // Of CDh, DDh, EDh and FDh, only CDh is CALL.
        case 5: return (opcode & 8) ? (opcode == 0xCD ? Form("CALL", "$") : Form(nullptr))
                                    : Form("PUSH", kStackPairs[pair]);
        case 6: return Form(kImmediate[middle], "#");
        default: return Form("RST", kRestarts[middle]);
        }
    }
}

// The 256 forms, built once.
const IntelForm* Forms() {
    // Filled on the first call and reused after that. The static tables inside FormOf are likewise
    // set up only once.
    static IntelForm forms[256];
    static bool built = false;
    if (!built) {
        for (unsigned opcode = 0; opcode < 256; ++opcode) forms[opcode] = FormOf(uint8_t(opcode));
        built = true;
    }
    return forms;
}

}  // namespace

DecodedInstruction DecodeIntelInstruction(uint16_t address) {
    DecodedInstruction result{};
    uint8_t opcode = memoryImage[address];
    IntelForm form = Forms()[opcode];
    // The emulator's trap keeps its name.
    if (opcode == 0xED && memoryImage[uint16_t(address + 1)] == 0xED) form = Form("int", "#");
    // An unknown opcode takes one byte and leaves the mnemonic empty, since result was
    // value-initialised.
    if (!form.mnemonic) {
        result.length = 1;
        result.next = uint16_t(address + 1);
        return result;
    }
    result.mnemonic = form.mnemonic;
    // ED is a form here only as the trap, whose operand follows both ED bytes; every other opcode
    // has its operands right after it.
    uint16_t operandAt = uint16_t(address + (opcode == 0xED ? 2 : 1));
    char* out = result.operands[0];
    char* start = out;
    for (const char* text = form.operands; *text; ++text) {
        switch (*text) {
        case ',':
            *out = 0;
            // The comma ends the first operand's text, and the rest of the pattern goes into the
            // second.
            start = out = result.operands[1];
            break;
        case '#':
            FormatHex2(memoryImage[operandAt], &out);
            operandAt = uint16_t(operandAt + 1);
            break;
        case '$': {
            unsigned operand = start == result.operands[0] ? 0 : 1;
            // Records where the address text begins within its operand, and the address itself.
            // For LXI H,$ at 0100h, the $ is in operand 1 at offset 0, and operandAt ends at
            // 0103h.
            result.addressAt[operand] = int8_t(out - start);
            result.addressValue[operand] = ReadWord(operandAt);
            FormatHex4(result.addressValue[operand], &out);
            operandAt = uint16_t(operandAt + 2);
            break;
        }
        default:
            *out++ = *text;
        }
    }
    *out = 0;
    result.operandCount = form.operands[0] == 0 ? 0 : (std::strchr(form.operands, ',') ? 2 : 1);
    // Wraps with the address: at FFFFh with a two-byte operand, operandAt is 0002h and the
    // difference cast to 8 bits is 3.
    result.length = uint8_t(operandAt - address);
    result.next = operandAt;
    return result;
}
