// Console and text services: keyboard and line input, text scanning and
// number formatting, host messages by number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// --------------------------------------------------------- keyboard input ---

// Waits for a key; an extended key arrives as 00h or E0h, then its scan code.
uint8_t ReadKey();
// ready = true and the character ReadKey would return next; nothing consumed.
bool PeekKey(uint8_t* character);
// Edited line into buffer (capacity bytes); the previous contents serve as
// the template. Returns the count; the text ends with a zero byte.
uint16_t ReadLine(char* buffer, uint16_t capacity);
// Forgets a pending second byte of an extended key (EndProgram).
void DiscardPendingKey();
// How ReadKey and PeekKey hand out cursor and editing keys: the host's
// two-character extended keys, or WordStar's control keys (Up Ctrl-E, Down
// Ctrl-X, Left Ctrl-S, Right Ctrl-D, PgUp Ctrl-R, PgDn Ctrl-C, Home Ctrl-Q S,
// End Ctrl-Q D, Insert Ctrl-V, Delete Ctrl-G). Set at every program start.
enum class KeyMapping : uint8_t { ScanCodes, WordStar };
void SetKeyMapping(KeyMapping mapping);

// ---------------------------------------------------------- text services ---

// Character sets: zero-terminated lists; the zero byte is always a member.
extern const char SeparatorSet[];   // , ; LF blank tab
extern const char NameStopSet[];    // backslash and the separators
extern const char CommandLeadSet[]; // @ and the separators
extern const char BlankSet[];       // blank, tab
extern const char AssignmentSet[];  // = blank tab
extern const char EndOnlySet[];     // only the zero byte
extern const char CarriageReturnSet[];
extern const char EqualsSet[];

bool InSet(char c, const char* set);
const char* SkipSet(const char* position, const char* set);
const char* SkipWord(const char* position, const char* set);
uint16_t MeasureWord(const char* position, const char* set);
char ToUpper(char c);  // a-z and the code page's accented letters
// Returns false on overflow. position moved past the digits.
bool ParseNumber(const char** position, unsigned base, uint32_t* value);
// Returns false on failure (overflow, > FFFFh, not followed by a separator).
bool ReadNumber(const char** position, unsigned base, uint16_t* value);
void FormatHex2(uint8_t value, char** destination);
void FormatHex4(uint16_t value, char** destination);
void FormatDecimal32(uint32_t value, char* destination);
void FormatDecimal(uint16_t value, char** destination);

// ---------------------------------------------------------------- messages ---

// The system's own texts (host messages, "Programm zu gro\xE1", the ^C echo,
// questions) go to standard output, as designed. In a scripted run (/B,
// `marlin PROG`) they go to standard error instead, so that standard output
// carries only what programs and commands write, and a failure names what
// it failed on: "marlin: NAME: SYS1041: ...".
void SendSystemTextsToErrorOutput();
bool SystemTextsGoToErrorOutput();
// The program or file the failures shown meanwhile are about (named in a
// scripted run); the previous subject returns at the end of the scope.
class MessageSubject {
public:
    explicit MessageSubject(std::string_view subject);
    ~MessageSubject();
    MessageSubject(const MessageSubject&) = delete;
    MessageSubject& operator=(const MessageSubject&) = delete;

private:
    std::string previous_;
};

// Fetches host message N (with inserts) and shows it as a text of the
// system. A message that ends with a line end reports a failure
// (NoteSystemFailure); one without is a question.
void ShowHostMessage(uint16_t number, const char* const* inserts = nullptr, uint16_t insertCount = 0);
// Message 1003 naming the start argument it is about, in every run.
void ShowBadArgument(const char* argument);
// status 0: the text (UTLPRTSTR, no line end); else ShowHostMessage(status).
void ShowTextOrMessage(uint16_t status, const char* text);
// A text of the system written as it is (a question, the ^C echo).
void ShowSystemText(const char* text);
// A failure the system reports in its own words; on standard error it
// names the subject and ends its line.
void ShowSystemFailure(const char* text);
