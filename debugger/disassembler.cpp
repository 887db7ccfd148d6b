// Instruction decoding and listing, driven by the instruction table, and the
// L command.
#include <cstring>

#include "console/console.h"
#include "debugger/debugger_internal.h"
#include "debugger/instruction_table.h"
#include "machine/machine.h"

namespace {

enum class IndexPrefix : uint8_t { None, IX, IY };

// The item of kind for opcode, or nullptr. After a DD or FD prefix the items
// naming HL ((HL), HL) are passed over so that the IX item of the same value
// is found; the single register H stays. An item naming IX marks the
// instruction as using the index register.
const OperandItem* LookupOperand(unsigned kind, uint8_t opcode, IndexPrefix prefix, bool* usesIndex) {
    static const OperandItem kNoOperand = {"", 0};
    const OperandKind& operandKind = operandKinds[kind];
    if (!operandKind.items) return &kNoOperand;
    uint8_t value = uint8_t(opcode & ~operandKind.mask);
    for (const OperandItem* item = operandKind.items; item->text; ++item) {
        if (item->value != value) continue;
        const char* text = item->text;
        bool namesHL = text[0] != 0 && text[1] != 0 && (text[0] == 'H' || text[1] == 'H');
        if (prefix != IndexPrefix::None && namesHL) continue;
        if (text[0] == 'I' || (text[0] != 0 && text[1] == 'I')) *usesIndex = true;
        return item;
    }
    return nullptr;
}

uint8_t FormMask(const InstructionForm& form) {
    uint8_t mask = operandKinds[form.kinds[0]].mask;
    if (form.kinds[1]) mask &= operandKinds[form.kinds[1]].mask;
    return mask;
}

// The first form of table that fits, with its operand items. A prefixed
// instruction must use the index register; otherwise it is not one of the
// table's instructions. With `indexOnlyWithPrefix` a form that names the
// index register fits only behind a prefix and the search goes on past
// forms that do not fit that way.
const InstructionForm* MatchForm(const InstructionForm* table, uint8_t opcode, uint8_t prefix, IndexPrefix index,
                                 bool indexOnlyWithPrefix, const OperandItem* items[2]) {
    for (const InstructionForm* form = table; form->mnemonic; ++form) {
        if ((opcode & FormMask(*form)) != form->base || form->prefix != prefix) continue;
        bool usesIndex = false;
        const OperandItem* second = nullptr;
        if (form->kinds[1]) {
            second = LookupOperand(form->kinds[1], opcode, index, &usesIndex);
            if (!second) continue;
        }
        const OperandItem* first = LookupOperand(form->kinds[0], opcode, index, &usesIndex);
        if (!first) continue;
        bool prefixed = index != IndexPrefix::None;
        if (indexOnlyWithPrefix && usesIndex != prefixed) continue;
        if (prefixed && !usesIndex) return nullptr;
        items[0] = first;
        items[1] = second;
        return form;
    }
    return nullptr;
}

// Operand bytes counted by the special characters of a text.
unsigned OperandBytes(const char* text) {
    unsigned bytes = 0;
    for (; *text; ++text) {
        if (*text == '#' || *text == '%') bytes += 1;
        if (*text == '$') bytes += 2;
    }
    return bytes;
}

}  // namespace

DecodedInstruction DecodeInstruction(uint16_t address) {
    DecodedInstruction result{};
    uint16_t position = address;
    IndexPrefix index = IndexPrefix::None;
    uint8_t prefix = kPlain;
    bool indexedCB = false;
    uint16_t displacementAt = 0;

    uint8_t byte = memoryImage[position++];
    if (byte == 0xDD || byte == 0xFD) {
        index = byte == 0xDD ? IndexPrefix::IX : IndexPrefix::IY;
        byte = memoryImage[position++];
        if (byte == 0xCB) {
            // DD/FD CB d op: the displacement stands before the opcode.
            prefix = kPrefixCB;
            indexedCB = true;
            displacementAt = position++;
            byte = memoryImage[position++];
        }
    }
    if (!indexedCB && (byte == 0xED || byte == 0xCB)) {
        prefix = byte == 0xED ? kPrefixED : kPrefixCB;
        byte = memoryImage[position++];
    }
    const uint8_t opcode = byte;
    const uint8_t opcodeBytes = uint8_t(position - address);

    const InstructionForm* match = nullptr;
    const OperandItem* items[2] = {nullptr, nullptr};
    // Only the exact Z80 runs the undocumented forms (minnow's exact core is
    // an 8080 with the chip's flags).
    const bool exact = processorCore != nullptr && processorCore->isZ80 && processorCore->isExact;
    if (exact) match = MatchForm(exactInstructionTable, opcode, prefix, index, true, items);
    if (!match) match = MatchForm(instructionTable, opcode, prefix, index, false, items);

    // The exact core runs an ED byte that names nothing as a NOP of two
    // bytes (the port instructions stop it instead).
    static const InstructionForm kEdNop = {"NOP", {0, 0}, 0x00, kPrefixED};
    if (!match && exact && prefix == kPrefixED && index == IndexPrefix::None && (opcode & 0xC6) != 0x40)
        match = &kEdNop;

    if (!match) {
        result.length = 1;
        result.next = uint16_t(address + 1);
        return result;
    }

    unsigned length = opcodeBytes;
    for (const OperandItem* item : items)
        if (item) length += OperandBytes(item->text);
    if (indexedCB) length -= 1;  // the displacement is among the prefix bytes
    result.mnemonic = match->mnemonic;
    result.length = uint8_t(length);
    result.next = uint16_t(address + length);

    // Operand texts, in print order, taking the operand bytes in turn.
    uint16_t operandAt = position;
    result.operandCount = 0;
    for (const OperandItem* item : items) {
        if (!item || !item->text[0]) continue;
        unsigned operand = result.operandCount++;
        char* const start = result.operands[operand];
        char* out = start;
        for (const char* text = item->text; *text; ++text) {
            switch (*text) {
            case '#':
                if (indexedCB && std::strchr(item->text, 'X')) {
                    FormatHex2(memoryImage[displacementAt], &out);
                } else {
                    FormatHex2(memoryImage[operandAt], &out);
                    operandAt = uint16_t(operandAt + 1);
                }
                break;
            case '$':
                result.target = ReadWord(operandAt);
                result.addressAt[operand] = int8_t(out - start);
                result.addressValue[operand] = result.target;
                FormatHex4(result.target, &out);
                operandAt = uint16_t(operandAt + 2);
                break;
            case '%':
                result.target = uint16_t(result.next + int8_t(memoryImage[operandAt]));
                result.addressAt[operand] = int8_t(out - start);
                result.addressValue[operand] = result.target;
                FormatHex4(result.target, &out);
                operandAt = uint16_t(operandAt + 1);
                break;
            case 'X':
                *out++ = index == IndexPrefix::IY ? 'Y' : 'X';
                break;
            default:
                *out++ = *text;
            }
        }
        *out = 0;
    }

    for (unsigned i = 0; i < controlTransferCount; ++i) {
        const ControlTransferEntry& entry = controlTransferTable[i];
        if (entry.base != match->base || entry.prefix != match->prefix) continue;
        result.transfer = entry.transfer;
        break;
    }
    if (match->base == 0xC7 && match->prefix == kPlain) result.target = uint16_t(opcode & 0x38);
    if (result.transfer == TransferClass::Jump && match->base == 0xE9)
        result.targetRegister = index == IndexPrefix::IX   ? TargetRegister::IX
                                : index == IndexPrefix::IY ? TargetRegister::IY
                                                           : TargetRegister::HL;
    return result;
}

namespace {

// The instruction in the listing's mnemonics.
DecodedInstruction DecodeForListing(uint16_t address) {
    return debugger.intelMnemonics && processorCore != nullptr && !processorCore->isZ80
               ? DecodeIntelInstruction(address)
               : DecodeInstruction(address);
}

// Mnemonic padded to 8 characters and the operands, a label in place of an
// address that has one. Returns the end of the text (not terminated).
char* WriteInstructionText(const DecodedInstruction& instruction, char* out) {
    if (!instruction.mnemonic) {
        std::memcpy(out, "???", 3);
        return out + 3;
    }
    size_t nameLength = std::strlen(instruction.mnemonic);
    std::memcpy(out, instruction.mnemonic, nameLength);
    std::memset(out + nameLength, ' ', 8 - nameLength);
    out += 8;
    for (unsigned i = 0; i < instruction.operandCount; ++i) {
        if (i) *out++ = ',';
        const char* text = instruction.operands[i];
        size_t operandLength = std::strlen(text);
        const char* label = instruction.addressAt[i] >= 0 ? LabelAt(instruction.addressValue[i]) : nullptr;
        if (label) {
            size_t at = size_t(instruction.addressAt[i]);
            std::memcpy(out, text, at);
            out += at;
            size_t labelLength = std::strlen(label);
            std::memcpy(out, label, labelLength);
            out += labelLength;
            text += at + 4;
            operandLength -= at + 4;
        }
        std::memcpy(out, text, operandLength);
        out += operandLength;
    }
    return out;
}

}  // namespace

uint8_t FormatInstruction(uint16_t address, char* line) {
    DecodedInstruction instruction = DecodeForListing(address);
    char* out = line;
    FormatHex4(address, &out);
    std::memset(out, ' ', 16);  // positions 4-19
    char* bytes = line + 5;
    for (unsigned i = 0; i < instruction.length && i < 4; ++i) {
        FormatHex2(memoryImage[uint16_t(address + i)], &bytes);
        ++bytes;
    }
    out = WriteInstructionText(instruction, line + 20);
    int number = FindUserBreakpoint(address);
    if (number >= 0) {
        // A label can make the line reach the note's place.
        if (out >= line + 40) *out++ = ' ';
        while (out < line + 40) *out++ = ' ';
        std::memcpy(out, ";Br ", 4);
        out += 4;
        *out++ = char('0' + number);
        *out++ = ' ';
        bool enabled = breakpointTable[kFirstUserEntry + number].flags & kBreakpointEnabled;
        std::memcpy(out, enabled ? "(e)" : "(d)", 3);
        out += 3;
    }
    *out = 0;
    return instruction.length;
}

uint8_t FormatInstructionText(uint16_t address, char* text) {
    DecodedInstruction instruction = DecodeForListing(address);
    char* out = WriteInstructionText(instruction, text);
    while (out > text && out[-1] == ' ') --out;
    *out = 0;
    return instruction.length;
}

DebugResult CommandList(const char* rest) {
    const char* position = rest;
    uint16_t count = 15;
    RangeFlags flags{};
    DebugResult result = ReadRange(&position, &debugger.listAddress, &count, &flags);
    if (result != kDebugDone) return result;
    if (ExpectEnd(position) != kDebugDone) return kDebugSyntaxError;

    uint16_t address = debugger.listAddress;
    if (flags.noLengthOrEnd) {
        for (unsigned i = 0; i < count; ++i) {
            PrintLabelLines(address);
            address = uint16_t(address + FormatInstruction(address, debugger.lineBuffer));
            PrintLine(debugger.lineBuffer);
        }
    } else {
        // A byte count: every instruction that begins inside the range.
        int32_t remaining = count;
        do {
            PrintLabelLines(address);
            uint8_t length = FormatInstruction(address, debugger.lineBuffer);
            PrintLine(debugger.lineBuffer);
            address = uint16_t(address + length);
            remaining -= length;
        } while (remaining > 0);
    }
    debugger.listAddress = address;
    return kDebugDone;
}
