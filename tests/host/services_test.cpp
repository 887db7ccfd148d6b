// The environment block, child programs, messages, case mapping, country
// formats and the screen's character set.
#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "host/host_internal.h"
#include "tests/host/host_fixture.h"

namespace {

// The block's definitions in order, up to the empty entry.
std::vector<std::string> BlockEntries() {
    // Walks the zero-terminated definitions until a zero byte starts an entry; a block that starts
    // with a zero byte gives an empty list.
    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    EXPECT_EQ(DosGetEnv(&block, &size, &commandOffset), NO_ERROR);
    std::vector<std::string> entries;
    for (const char* at = block; *at != '\0'; at += strlen(at) + 1) entries.push_back(at);
    return entries;
}

// Appends a definition as the utility library does: grow, move the tail
// up, write, resize once more.
void AppendDefinition(const std::string& text) {
    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    ASSERT_EQ(DosGetEnv(&block, &size, &commandOffset), NO_ERROR);
    // The one extra byte is the new definition's terminating zero; for an old size of 100 and
    // "X=1", grown is 104.
    uint16_t grown = uint16_t(size + text.size() + 1);
    ASSERT_EQ(DosReallocEnv(grown), NO_ERROR);
    // The block is fetched again because the reallocation may move it; grown is passed as the size
    // output, so it is overwritten with the size DosGetEnv reports.
    ASSERT_EQ(DosGetEnv(&block, &grown, &commandOffset), NO_ERROR);
    char* listEnd = block;
    while (*listEnd != '\0') listEnd += strlen(listEnd) + 1;
    // Shifts everything from the list's closing zero to the old end, including the program path
    // and the command line, up by the new entry's length. The regions overlap, hence memmove.
    memmove(listEnd + text.size() + 1, listEnd, size_t(block + size - listEnd));
    memcpy(listEnd, text.c_str(), text.size() + 1);
    // The second call with the same size follows the utility library's sequence.
    // EditsOfTheBlockReachTheProcessEnvironment expects the process environment to match the block
    // afterwards.
    ASSERT_EQ(DosReallocEnv(grown), NO_ERROR);
}

// Removes a definition as the utility library does: move down, shrink.
void RemoveDefinition(const char* name) {
    const char* value = nullptr;
    ASSERT_EQ(DosScanEnv(name, &value), NO_ERROR);
    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    ASSERT_EQ(DosGetEnv(&block, &size, &commandOffset), NO_ERROR);
    // value points just after "NAME=", so stepping back by the name's length plus one for '='
    // reaches the entry's start; for "AB=xy" at offset 0, begin is 0 and end is 6.
    char* begin = const_cast<char*>(value) - strlen(name) - 1;
    char* end = const_cast<char*>(value) + strlen(value) + 1;
    memmove(begin, end, size_t(block + size - end));
    // Shrinks by exactly the bytes removed, end minus begin, after the tail has been moved down
    // over them.
    ASSERT_EQ(DosReallocEnv(uint16_t(size - (end - begin))), NO_ERROR);
}

std::string Message(uint16_t number, std::vector<const char*> inserts = {}, APIRET* status = nullptr) {
    char buffer[256];
    uint16_t length = 0;
    // The buffer is fixed at 256 bytes, and the returned string holds exactly the length the call
    // reports.
    APIRET result = DosTrueGetMessage(inserts.data(), uint16_t(inserts.size()), buffer, sizeof buffer, number, &length);
    if (status) *status = result;
    return std::string(buffer, length);
}

}  // namespace

// ------------------------------------------------------------ environment ---

TEST_F(HostDrives, EnvironmentBlockHasTheHostsLayout) {
    // The value contains a blank and a second '=', so only the first '=' may split name from
    // value.
    setenv("HOST_TEST_VALUE", "a b=c", 1);
    char name[] = "host_services_tests", first[] = "/C", second[] = "DIR *.COM";
    char* arguments[] = {name, first, second};
    HostTakeCommandLine(3, arguments);
    // Rebuilds the block from the environment and the command line just given.
    HostReinitialise();
    std::vector<std::string> entries = BlockEntries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "HOST_TEST_VALUE=a b=c"), entries.end());

    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    ASSERT_EQ(DosGetEnv(&block, &size, &commandOffset), NO_ERROR);
    const char* listEnd = block;
    while (*listEnd != '\0') listEnd += strlen(listEnd) + 1;
    const char* programPath = listEnd + 1;
    // After the list's empty entry comes the program path, and the command line must start right
    // after the path's zero.
    EXPECT_EQ(block + commandOffset, programPath + strlen(programPath) + 1);
    // The program's name, a zero byte, the arguments separated by blanks.
    EXPECT_STREQ(block + commandOffset, "host_services_tests");
    // The second argument contains a blank but appears unchanged, joined to the first by one
    // blank.
    EXPECT_STREQ(block + commandOffset + strlen("host_services_tests") + 1, "/C DIR *.COM");
    EXPECT_NE(strstr(programPath, "host_services_tests"), nullptr);  // the path it was started by
    // The command line, with its zero, must end within the size DosGetEnv reports.
    EXPECT_LE(commandOffset + strlen(block + commandOffset) + 1, size);

    const char* value = nullptr;
    ASSERT_EQ(DosScanEnv("HOST_TEST_VALUE", &value), NO_ERROR);
    EXPECT_STREQ(value, "a b=c");
    EXPECT_EQ(DosScanEnv("host_test_value", &value), ERROR_ENVVAR_NOT_FOUND);  // exact case only
    EXPECT_EQ(DosScanEnv("HOST_TEST", &value), ERROR_ENVVAR_NOT_FOUND);        // no prefix match
    unsetenv("HOST_TEST_VALUE");
}

TEST_F(HostDrives, EditsOfTheBlockReachTheProcessEnvironment) {
    // Sets up the starting state: the block is built without HOST_TEST_ADDED and with
    // HOST_TEST_GONE.
    unsetenv("HOST_TEST_ADDED");
    setenv("HOST_TEST_GONE", "1", 1);
    HostReinitialise();
    char* before = nullptr;
    uint16_t size = 0, commandOffset = 0;
    DosGetEnv(&before, &size, &commandOffset);
    // Copied now, because later edits move the block and this pointer would no longer be valid.
    std::string command(before + commandOffset);

    // Set after the block was built, so it exists only in the process environment; the check below
    // requires the block edits not to drop it.
    setenv("HOST_TEST_OUTSIDE", "kept", 1);  // set past the block
    AppendDefinition("HOST_TEST_ADDED=new value");
    RemoveDefinition("HOST_TEST_GONE");
    ASSERT_NE(getenv("HOST_TEST_OUTSIDE"), nullptr);
    unsetenv("HOST_TEST_OUTSIDE");
    const char* value = nullptr;
    ASSERT_EQ(DosScanEnv("HOST_TEST_ADDED", &value), NO_ERROR);
    EXPECT_STREQ(value, "new value");
    EXPECT_EQ(DosScanEnv("HOST_TEST_GONE", &value), ERROR_ENVVAR_NOT_FOUND);
    ASSERT_NE(getenv("HOST_TEST_ADDED"), nullptr);
    EXPECT_STREQ(getenv("HOST_TEST_ADDED"), "new value");
    EXPECT_EQ(getenv("HOST_TEST_GONE"), nullptr);

    char* block = nullptr;
    DosGetEnv(&block, &size, &commandOffset);
    EXPECT_EQ(std::string(block + commandOffset), command);  // the command line moved along
    unsetenv("HOST_TEST_ADDED");
}

// --------------------------------------------------------- child programs ---

TEST_F(HostDrives, ShellCommandsRunInTheCurrentDirectoryWithTheBlocksEnvironment) {
    a.MakeFolder("WORK");
    ASSERT_EQ(DosChDir("WORK"), NO_ERROR);
    AppendDefinition("HOST_TEST_CHILD=seen");
    int exitCode = -1;
    // The program name, a zero byte, then the arguments; the explicit "\0" plus the literal's own
    // terminator end the string with two zeros.
    const char arguments[] = "CMD\0/C echo $HOST_TEST_CHILD > out.txt; exit 7\0";
    ASSERT_EQ(DosExecPgm("/bin/sh", arguments, &exitCode), NO_ERROR);
    EXPECT_EQ(exitCode, 7);
    // The child ran in WORK, the current directory, and saw the definition added to the block.
    EXPECT_EQ(a.Read("WORK/out.txt"), "seen\n");

    EXPECT_EQ(DosExecPgm("/no/such/program", "CMD\0\0", &exitCode), ERROR_FILE_NOT_FOUND);
    RemoveDefinition("HOST_TEST_CHILD");

    // The command is code page 850 inside; the child gets the terminal's
    // character set, like the names on disk.
    setenv("LC_ALL", "C.UTF-8", 1);
    HostReinitialise();
    ASSERT_EQ(DosChDir("WORK"), NO_ERROR);
    // The file is created by its UTF-8 name, and the command below names it in code page bytes;
    // the test expects the two to meet.
    a.Write("WORK/m\xC3\xBCll.txt", "trash");
    // The literal is split before "e" because e is a hex digit and would otherwise be taken into
    // the preceding \x escape; the same applies at the check below.
    const char command[] = "CMD\0/C cat m\x81ll.txt > gr\x94\xE1" "e.txt\0";
    ASSERT_EQ(DosExecPgm("/bin/sh", command, &exitCode), NO_ERROR);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(a.Read("WORK/gr\xC3\xB6\xC3\x9F" "e.txt"), "trash");
}

// --------------------------------------------------------------- messages ---

TEST(HostMessages, TextsFollowTheHostsStyle) {
    // The first message's characters 0 and 2 are checked against the letters used in the yes/no
    // prompts.
    std::string yesNo = Message(0);
    EXPECT_EQ(yesNo[0], 'J');
    EXPECT_EQ(yesNo[2], 'N');
    EXPECT_EQ(Message(ERROR_FILE_NOT_FOUND), "SYS0002: Die Datei wurde nicht gefunden.\r\n");

    std::string question = Message(1084, {"C:\\WORK\\*.*"});
    EXPECT_EQ(question.rfind("SYS1084: ", 0), 0u);
    EXPECT_NE(question.find("C:\\WORK\\*.*"), std::string::npos);
    // The prompt ends with a blank and no line end.
    EXPECT_EQ(question.substr(question.size() - 7), "(J/N)? ");  // the answer follows on the line

    APIRET status = NO_ERROR;
    // An unknown number still gives a text with the usual prefix and line end, but the status
    // reports it as not found.
    std::string unknown = Message(4711, {}, &status);
    EXPECT_EQ(status, ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(unknown.rfind("SYS4711: ", 0), 0u);
    EXPECT_EQ(unknown.substr(unknown.size() - 2), "\r\n");

    char small[10];
    uint16_t length = 0;
    EXPECT_EQ(DosTrueGetMessage(nullptr, 0, small, sizeof small, 2, &length), ERROR_BUFFER_OVERFLOW);
    // When the text does not fit, the reported length equals the whole buffer.
    EXPECT_EQ(length, sizeof small);
}

TEST(HostMessages, EveryNumberTheLayerReturnsHasAText) {
    std::vector<uint16_t> numbers = {1, 2, 3, 4, 5, 6, 8, 11, 15, 16, 17, 18, 19, 31, 32, 80, 87, 95, 110, 111,
                                     112, 123, 131, 145, 203, 206, 208, 317, 384, 1003, 1034, 1041};
    for (int error = 0; error < 200; ++error) {  // whatever an errno value becomes
        // Errno values that map to 0 are skipped; every other result must have its own message.
        if (APIRET number = HostErrorFromErrno(error)) numbers.push_back(number);
    }
    for (uint16_t number : numbers) {
        APIRET status = 0;
        std::string text = Message(number, {}, &status);
        EXPECT_EQ(status, NO_ERROR) << number << ": " << text;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << number;
    }
}

// ---------------------------------------------------- national language ---

TEST(HostCountry, CaseMapKnowsTheAccentedLettersOfTheCodePage) {
    char text[] = "az\x84\x94\x81\x82\xE1!";
    // The length comes from strlen, so the terminating zero is not passed. The test expects the
    // last letter byte and '!' to be left unchanged.
    ASSERT_EQ(DosCaseMap(uint16_t(strlen(text)), text), NO_ERROR);
    EXPECT_STREQ(text, "AZ\x8E\x99\x9A\x90\xE1!");  // ß has no capital
}

TEST(HostCountry, PlainLocaleGivesTheGermanConventions) {
    // Each of the three names, the empty one included, must give the same values.
    for (const char* name : {"C", "POSIX", ""}) {
        setenv("LC_ALL", name, 1);
        CountryInfo info{};
        ASSERT_EQ(DosGetCtryInfo(&info), NO_ERROR);
        EXPECT_EQ(info.dateFormat, 1) << name;
        EXPECT_EQ(info.dateSeparator[0], '.') << name;
        EXPECT_EQ(info.timeSeparator[0], ':') << name;
        EXPECT_EQ(info.timeFormat, 1) << name;
    }
    unsetenv("LC_ALL");
}

TEST(HostCountry, LocaleFormatsGiveOrderSeparatorsAndClock) {
    struct Case {
        const char* date;
        const char* time;
        uint16_t order;
        char dateSeparator, timeSeparator;
        uint8_t hours;
    } cases[] = {
        {"%d.%m.%Y", "%T", 1, '.', ':', 1},         // de_DE
        {"%m/%d/%Y", "%r", 0, '/', ':', 0},         // en_US
        {"%Y-%m-%d", "%H:%M:%S", 2, '-', ':', 1},   // sv_SE
        {"%F", "%T", 2, '-', ':', 1},
        {"%D", "%I:%M:%S %p", 0, '/', ':', 0},
        {"%d/%m/%y", "%H.%M.%S", 1, '/', '.', 1},   // a dot between the hours and minutes
        {"%e. %B %Y", "%k:%M", 1, '.', ':', 1},
    };
    for (const Case& c : cases) {
        // The starting values are the defaults a format leaves in place when it does not decide a
        // field.
        CountryInfo info{1, {'.', 0}, {':', 0}, 1};
        // The expected orders follow where the month, day and year fall: month first gives 0, day
        // first gives 1, year first gives 2. The composite formats %F and %D must be expanded to
        // reach this.
        host::CountryFromFormats(c.date, c.time, &info);
        EXPECT_EQ(info.dateFormat, c.order) << c.date;
        EXPECT_EQ(info.dateSeparator[0], c.dateSeparator) << c.date;
        EXPECT_EQ(info.timeSeparator[0], c.timeSeparator) << c.time;
        EXPECT_EQ(info.timeFormat, c.hours) << c.time;
    }
}

// ------------------------------------------------------------------ screen ---

namespace {

// What handle 1 puts on the screen under a locale (nullptr: none) and a
// CPM_CHARSET (nullptr: unset), through a file in place of standard output.
std::string ScreenBytes(const char* locale, const std::string& text, const char* charset = nullptr) {
    // Clears all three variables so the caller's environment cannot choose the character set.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(variable);
    if (locale) setenv("LC_ALL", locale, 1);
    if (charset) setenv("CPM_CHARSET", charset, 1);
    HostReinitialise();
    char path[] = "/tmp/host-screen-XXXXXX";
    int file = mkstemp(path);
    // Flushing before the redirect keeps earlier pending output out of the file; flushing again
    // afterwards gets all of text into it before stdout is restored.
    HostFlushOutput();
    int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    uint16_t written = 0;
    DosWrite(kStdOut, text.data(), uint16_t(text.size()), &written);
    HostFlushOutput();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string bytes;
    char chunk[256];
    // The duplicated descriptor shares the file offset, which the writes left at the end, so the
    // file is rewound before reading.
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, chunk, sizeof chunk)) > 0;) bytes.append(chunk, size_t(got));
    close(file);
    unlink(path);
    unsetenv("LC_ALL");
    unsetenv("CPM_CHARSET");
    // Rebuilds with the variables cleared so later tests see the default output.
    HostReinitialise();
    return bytes;
}

}  // namespace

// Code page 850 becomes UTF-8 unless the locale names another character set
// or CPM_CHARSET=CP850 keeps the code page's bytes; no locale, C and POSIX
// are UTF-8, as today's terminals are.
TEST(HostScreen, CodePage850BecomesUtf8UnlessAnotherCharacterSetIsAskedFor) {
    // The escape sequence and CR LF must pass unchanged either way.
    std::string text = "f\x81r \x84\xE1\xC9\x1B[0m\r\n";
    std::string utf8 = "f\xC3\xBCr \xC3\xA4\xC3\x9F\xE2\x95\x94\x1B[0m\r\n";
    struct Case {
        const char* locale;
        const char* charset;
        bool isUtf8;
    } cases[] = {
        {"C.UTF-8", nullptr, true},        {"de_DE.utf8", nullptr, true},   {nullptr, nullptr, true},
        {"C", nullptr, true},              {"POSIX", nullptr, true},        {"", nullptr, true},
        {"de_DE.ISO-8859-1", nullptr, false}, {"C", "CP850", false},        {"C.UTF-8", "cp850", false},
        {"de_DE.ISO-8859-1", "UTF8", true}, {nullptr, "something", true},
    };
    for (const Case& c : cases) {
        // The cases show that CPM_CHARSET overrides the locale in both directions, that "cp850" is
        // matched without regard to case, and that an unknown value falls back to UTF-8.
        EXPECT_EQ(ScreenBytes(c.locale, text, c.charset), c.isUtf8 ? utf8 : text)
            << (c.locale ? c.locale : "(none)") << " " << (c.charset ? c.charset : "(unset)");
    }
}

// Every byte of the upper half, out to the screen and back from the
// keyboard's code points, against the C library's own table of the code page.
TEST(HostScreen, EveryHighByteMatchesTheCodePageBothWays) {
    iconv_t toUtf8 = iconv_open("UTF-8", "CP850");
    if (toUtf8 == iconv_t(-1)) GTEST_SKIP() << "the C library has no CP850 conversion";
    std::string all, expected;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in = char(byte), out[8];
        char *from = &in, *to = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(toUtf8, &from, &inLeft, &to, &outLeft), size_t(-1)) << byte;
        std::string utf8(out, size_t(to - out));
        all += in;
        expected += utf8;
        // A two-byte sequence keeps five bits of its lead byte and a three-byte one keeps four;
        // each following byte adds six bits. For C2 A9 this gives (0x02<<6)|0x29 = 0xA9.
        uint32_t code = uint8_t(utf8[0]) & (utf8.size() == 2 ? 0x1F : 0x0F);
        for (size_t i = 1; i < utf8.size(); ++i) code = (code << 6) | (uint8_t(utf8[i]) & 0x3F);
        EXPECT_EQ(host::UnicodeToCp850(code), byte) << std::hex << byte;
    }
    iconv_close(toUtf8);
    // The whole upper half, written at once, must equal the byte-by-byte conversions joined
    // together.
    EXPECT_EQ(ScreenBytes("C.UTF-8", all), expected);
}

TEST(HostScreen, ManySmallWritesArriveWholeAndInOrder) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += char('a' + i % 26);
    setenv("LC_ALL", "C", 1);
    HostReinitialise();
    char path[] = "/tmp/host-screen-XXXXXX";
    int file = mkstemp(path);
    HostFlushOutput();
    int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    uint16_t written = 0;
    for (char c : text) DosWrite(kStdOut, &c, 1, &written);
    HostFlushOutput();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    struct stat status;
    fstat(file, &status);
    std::string bytes(size_t(status.st_size), '\0');
    // fstat and pread at offset 0 read the whole file regardless of the shared offset left by the
    // writes.
    ASSERT_EQ(pread(file, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    close(file);
    unlink(path);
    unsetenv("LC_ALL");
    EXPECT_EQ(bytes, text);
}
