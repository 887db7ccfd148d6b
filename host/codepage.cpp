// Code page 850, the character set of the system's texts and of the bytes
// CP/M programs write, against Unicode; and whether the terminal, the
// keyboard and names on disk use UTF-8.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/case_map.h"
#include "host/host_internal.h"
#include "terminal/terminal.h"

namespace host {

const uint16_t kCp850ToUnicode[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0h
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8h
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0h
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8h
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0h
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8h
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0h
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

uint8_t UnicodeToCp850(uint32_t codePoint) {
    if (codePoint < 0x80) return uint8_t(codePoint);
    for (int i = 0; i < 128; ++i) {
        if (kCp850ToUnicode[i] == codePoint) return uint8_t(0x80 + i);
    }
    return 0;
}

namespace {
bool utf8Locale = false;
bool localeKnown = false;
}  // namespace

// The character set of the terminal, the keyboard and names on disk: UTF-8,
// unless CPM_CHARSET=CP850 asks for the code page's own bytes or the locale
// in force for LC_CTYPE (LC_ALL, then LC_CTYPE, then LANG) names another
// character set. No locale, C and POSIX count as UTF-8, the character set
// of today's terminals. CPM_CHARSET=UTF8 makes it UTF-8 whatever the locale.
void InitialiseLocale() {
    const char* charset = getenv("CPM_CHARSET");
    if (charset != nullptr && strcasecmp(charset, "CP850") == 0) {
        utf8Locale = false;
    } else if (charset != nullptr && (strcasecmp(charset, "UTF8") == 0 || strcasecmp(charset, "UTF-8") == 0)) {
        utf8Locale = true;
    } else {
        const char* name = nullptr;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = getenv(variable);
            if (value != nullptr && *value != '\0') {
                name = value;
                break;
            }
        }
        utf8Locale = name == nullptr || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 ||
                     strcasestr(name, "utf-8") != nullptr || strcasestr(name, "utf8") != nullptr;
    }
    localeKnown = true;
    terminal::SetTextEncoder(utf8Locale ? TranslateText : nullptr);
}

bool LocaleIsUtf8() {
    if (!localeKnown) InitialiseLocale();
    return utf8Locale;
}

}  // namespace host

namespace host {

uint8_t UpperCp850(uint8_t c) { return kCp850CaseMap.upper[c]; }

// File names on disk are UTF-8 under a UTF-8 locale; inside the system
// they are code page 850, like every other text.
std::string LinuxNameOf(const std::string& systemName) {
    if (!LocaleIsUtf8()) return systemName;
    std::string name;
    for (char c : systemName) {
        uint8_t byte = uint8_t(c);
        if (byte < 0x80) {
            name += c;
            continue;
        }
        uint16_t code = kCp850ToUnicode[byte - 0x80];
        if (code < 0x800) {
            name += char(0xC0 | (code >> 6));
        } else {
            name += char(0xE0 | (code >> 12));
            name += char(0x80 | ((code >> 6) & 0x3F));
        }
        name += char(0x80 | (code & 0x3F));
    }
    return name;
}

bool SystemNameOf(const char* linuxName, std::string* systemName) {
    systemName->clear();
    if (!LocaleIsUtf8()) {
        *systemName = linuxName;
        return true;
    }
    for (const uint8_t* at = reinterpret_cast<const uint8_t*>(linuxName); *at != 0;) {
        uint8_t lead = *at;
        if (lead < 0x80) {
            *systemName += char(lead);
            ++at;
            continue;
        }
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0) return false;
        uint32_t code = lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            if ((at[i] & 0xC0) != 0x80) return false;
            code = (code << 6) | (at[i] & 0x3F);
        }
        uint8_t byte = UnicodeToCp850(code);
        if (byte < 0x80) return false;
        *systemName += char(byte);
        at += length;
    }
    return true;
}

bool SameNameAnyCase(const std::string& first, const std::string& second) {
    if (first.size() != second.size()) return false;
    for (size_t i = 0; i < first.size(); ++i) {
        if (UpperCp850(uint8_t(first[i])) != UpperCp850(uint8_t(second[i]))) return false;
    }
    return true;
}

}  // namespace host

// Upper case for code page 850: a-z and the accented letters that have a
// capital in the code page.
APIRET DosCaseMap(uint16_t length, char* text) {
    for (uint16_t i = 0; i < length; ++i) text[i] = char(host::UpperCp850(uint8_t(text[i])));
    return NO_ERROR;
}
