// Text scanning and number formatting on zero-terminated byte texts in the
// host's code page. A character set is a zero-terminated list of bytes; the
// zero byte always counts as a member, so every scan stops at the end of the
// text.
#include "console/console.h"

#include "host/case_map.h"

const char SeparatorSet[] = ",;\n \t";
const char NameStopSet[] = "\\,;\n \t";
const char CommandLeadSet[] = "@,;\n \t";
const char BlankSet[] = " \t";
const char AssignmentSet[] = "= \t";
const char EndOnlySet[] = "";
const char CarriageReturnSet[] = "\r";
const char EqualsSet[] = "=";

bool InSet(char c, const char* set) {
    if (c == '\0') return true;
    for (; *set != '\0'; ++set)
        if (*set == c) return true;
    return false;
}

const char* SkipSet(const char* position, const char* set) {
    while (*position != '\0' && InSet(*position, set)) ++position;
    return position;
}

const char* SkipWord(const char* position, const char* set) {
    while (!InSet(*position, set)) ++position;
    return SkipSet(position, set);
}

uint16_t MeasureWord(const char* position, const char* set) {
    uint16_t length = 0;
    while (!InSet(position[length], set)) ++length;
    return length;
}

// The host's case map of the code page: a-z and the accented letters that
// have a capital (ü 81h -> Ü 9Ah), so that names show as the host matches them.
char ToUpper(char c) { return char(host::kCp850CaseMap.upper[uint8_t(c)]); }

// Value of a digit in the given base, or -1 when the character ends the number.
static int DigitValue(char c, unsigned base) {
    c = ToUpper(c);
    int digit;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    else
        return -1;
    return unsigned(digit) < base ? digit : -1;
}

bool ParseNumber(const char** position, unsigned base, uint32_t* value) {
    uint32_t result = 0;
    const char* p = *position;
    bool fits = true;
    for (int digit; (digit = DigitValue(*p, base)) >= 0; ++p) {
        uint32_t product;
        if (__builtin_mul_overflow(result, uint32_t(base), &product) ||
            __builtin_add_overflow(product, uint32_t(digit), &result)) {
            fits = false;
            break;
        }
    }
    *position = p;
    *value = result;
    return fits;
}

bool ReadNumber(const char** position, unsigned base, uint16_t* value) {
    uint32_t wide;
    if (!ParseNumber(position, base, &wide)) return false;
    if (wide > 0xFFFF || !InSet(**position, SeparatorSet)) return false;
    *value = uint16_t(wide);
    return true;
}

static constexpr char hexDigits[] = "0123456789ABCDEF";

void FormatHex2(uint8_t value, char** destination) {
    char* d = *destination;
    d[0] = hexDigits[value >> 4];
    d[1] = hexDigits[value & 0x0F];
    *destination = d + 2;
}

void FormatHex4(uint16_t value, char** destination) {
    FormatHex2(uint8_t(value >> 8), destination);
    FormatHex2(uint8_t(value), destination);
}

void FormatDecimal32(uint32_t value, char* destination) {
    char* end = destination;
    do {
        *end++ = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    *end = '\0';
    for (char* low = destination; low < --end; ++low) {
        char c = *low;
        *low = *end;
        *end = c;
    }
}

void FormatDecimal(uint16_t value, char** destination) {
    FormatDecimal32(value, *destination);
    while (**destination != '\0') ++*destination;
}
