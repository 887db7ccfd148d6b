// The disassembler's instruction table: operand kinds (a mask of the opcode
// bits a form fixes, and the texts chosen by the remaining bits) and the
// mnemonic forms in matching order. Special characters in operand texts:
// # an 8-bit immediate or index displacement, $ a 16-bit immediate or
// address, % the target of a relative jump, X becomes Y after an FD prefix.
#pragma once

#include <cstdint>

#include "debugger/debugger.h"

struct OperandItem {
    const char* text;  // nullptr ends a list
    uint8_t value;     // opcode AND NOT mask
};

struct OperandKind {
    uint8_t mask;
    const OperandItem* items;  // nullptr: no operand
};

constexpr unsigned kOperandKinds = 36;
extern const OperandKind operandKinds[kOperandKinds];

// Prefix of a form: none (also DD/FD), ED or CB.
constexpr uint8_t kPlain = 0x00, kPrefixED = 0x20, kPrefixCB = 0x40;

struct InstructionForm {
    const char* mnemonic;  // nullptr ends the table
    uint8_t kinds[2];      // {0, 0}: no operand; {k, 0}: one operand; {k1, k2}: two
    uint8_t base;          // opcode AND the masks of the kinds
    uint8_t prefix;
};
extern const InstructionForm instructionTable[];
// The undocumented forms, named only while the exact core runs.
extern const InstructionForm exactInstructionTable[];

struct ControlTransferEntry {
    TransferClass transfer;
    uint8_t base;
    uint8_t prefix;
};
extern const ControlTransferEntry controlTransferTable[];
extern const unsigned controlTransferCount;
