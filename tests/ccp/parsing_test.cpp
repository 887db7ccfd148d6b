// Word lookup, drive prefixes, path arguments on a real folder, target names,
// and the FCBs and command tail written into the memory image.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ccp/ccp_internal.h"
#include "console/console.h"
#include "machine/machine.h"

namespace fs = std::filesystem;

// The program start's temporary stop is not part of these tests.
void PlantTemporary(unsigned, uint16_t) {}

namespace {

// The empty name ends the table; "D" is its own word, so "DIR" and "DEL" must match whole words,
// not just their first letter.
const WordTableEntry kWords[] = {{"DIR", 1}, {"DEL", 2}, {"D", 3}, {"", 0}};

// A word matches only when the text ends or a separator follows it, so "DIR/W" fails ('/' is not a
// separator here). A leading blank also fails because nothing is skipped.
TEST(LookupWord, MatchesWholeWordsRegardlessOfCase) {
    struct Case {
        const char* text;
        bool found;
        uint16_t value;
    } cases[] = {
        {"DIR", true, 1},   {"dir", true, 1},     {"Dir *.*", true, 1}, {"del,x", true, 2},
        {"d", true, 3},     {"DIRX", false, 0},   {"DIR/W", false, 0},  {"DI", false, 0},
        {"", false, 0},     {" DIR", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t value = 0;
        EXPECT_EQ(LookupWord(c.text, kWords, SeparatorSet, &value), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// With EndOnlySet only the end of the text ends a word, so a blank after "COM" is a mismatch.
TEST(LookupWord, EndOnlySetComparesToTheEndOfTheText) {
    const WordTableEntry com[] = {{"COM", 0}, {"", 0}};
    uint16_t value = 0;
    EXPECT_TRUE(LookupWord("com", com, EndOnlySet, &value));
    EXPECT_FALSE(LookupWord("COM X", com, EndOnlySet, &value));
    EXPECT_FALSE(LookupWord("CO", com, EndOnlySet, &value));
}

// The choice tables map "on" to 1 and "7_bit" to 0x7F; "7BIT" without the underscore is not a
// choice.
TEST(ChoiceLists, ReadSettingsFromTheEnvironmentValue) {
    uint16_t value = 0;
    EXPECT_TRUE(LookupWord("on", offOnChoices, SeparatorSet, &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(LookupWord("7_bit", asciiSizeChoices, SeparatorSet, &value));
    EXPECT_EQ(value, 0x7F);
    EXPECT_FALSE(LookupWord("7BIT", asciiSizeChoices, SeparatorSet, &value));
}

// A: is a temporary folder with SUB\FOO.TXT and FILE.TXT; drives A: and C:
// are present in the map.
class PathParsing : public ::testing::Test {
protected:
    // mkdtemp creates a uniquely named folder, which becomes drive A: through CPM_DRIVE_A and is
    // also made the current directory for the parse calls.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/ccp-parsing-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directory(root_ / "SUB");
        std::ofstream(root_ / "SUB" / "FOO.TXT") << "x";
        std::ofstream(root_ / "FILE.TXT") << "x";
        setenv("CPM_DRIVE_A", root_.c_str(), 1);
        EXPECT_EQ(chdir(root_.c_str()), 0);
    }
    static void TearDownTestSuite() {
        // Leave the folder before deleting it.
        EXPECT_EQ(chdir("/"), 0);
        fs::remove_all(root_);
    }
    // Bits 0 and 2 mark drives A: and C: as present.
    void SetUp() override { ccpDriveMap = 0b101; }

    static fs::path root_;
};
fs::path PathParsing::root_;

// A prefix gives a 1-based drive number (A: 1, C: 3); text without a prefix gives 0, and "AB:" is
// no prefix. B: is missing from the map, and Q: and [: give status 15.
TEST_F(PathParsing, DrivePrefixes) {
    struct Case {
        const char* text;
        APIRET status;
        uint16_t drive;
    } cases[] = {
        {"A:", 0, 1},  {"a:foo", 0, 1}, {"c:\\x", 0, 3}, {"FOO", 0, 0},  {"A", 0, 0},
        {"AB:", 0, 0}, {"Q:", 15, 0},   {"B:", 15, 0},   {"[:", 15, 0},  {"", 0, 0},
    };
    for (const Case& c : cases) {
        uint16_t drive = 99;
        EXPECT_EQ(CheckDrivePrefix(c.text, &drive), c.status) << c.text;
        if (c.status == 0) {
            EXPECT_EQ(drive, c.drive) << c.text;
        }
    }
}

// The directory part keeps its trailing backslash, and dirEnd is its length. An existing directory
// named without a backslash ("SUB") counts as directory; a name that need not exist ("NEW.TXT")
// stays the name. The position moves past separators to the next word.
TEST_F(PathParsing, SplitsIntoDirectoryAndName) {
    struct Case {
        const char* text;
        const char* dir;
        const char* name;
        const char* rest;
    } cases[] = {
        {"SUB\\FOO.TXT", "SUB\\", "FOO.TXT", ""},
        {"sub\\foo.txt  rest", "sub\\", "foo.txt", "rest"},
        {"SUB", "SUB", "", ""},
        {"SUB\\", "SUB\\", "", ""},
        {"A:", "A:", "", ""},
        {"a:\\sub\\*.*,x", "a:\\sub\\", "*.*", "x"},
        {"\\*.ASM", "\\", "*.ASM", ""},
        {"FILE.TXT", "", "FILE.TXT", ""},
        {"NEW.TXT", "", "NEW.TXT", ""},
        {"ABCDEFGH.TXT", "", "ABCDEFGH.TXT", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const char* position = c.text;
        PathArgument argument;
        ASSERT_EQ(ParsePathArgument(&position, &argument), 0) << c.text;
        EXPECT_STREQ(argument.dirText, c.dir) << c.text;
        EXPECT_EQ(argument.dirEnd, std::strlen(c.dir)) << c.text;
        EXPECT_STREQ(argument.nameText, c.name) << c.text;
        EXPECT_STREQ(position, c.rest) << c.text;
    }
}

// Status 3 covers a missing directory, a file used as a directory, a nine-character base name and
// an 80-character path; a bad drive gives 15. In every case the position stays at the start of the
// text.
TEST_F(PathParsing, RejectsBadPathsWithoutMovingThePosition) {
    std::string tooLong(80, 'X');
    struct Case {
        std::string text;
        APIRET status;
    } cases[] = {
        {"NOSUCH\\FOO", 3},
        {"FILE.TXT\\X", 3},
        {"ABCDEFGHI.TXT", 3},  // 13 characters of name
        {tooLong, 3},
        {"Q:FOO", 15},
        {"[:FOO", 15},
    };
    for (const Case& c : cases) {
        const char* position = c.text.c_str();
        PathArgument argument;
        EXPECT_EQ(ParsePathArgument(&position, &argument), c.status) << c.text;
        EXPECT_EQ(position, c.text.c_str()) << c.text;
    }
}

// Each level is eight letters plus a backslash, so seven levels are 7 × 9 = 63 characters after
// the root backslash.
TEST_F(PathParsing, DirectoryPartOfMoreThan63CharactersIsRejected) {
    // Seven levels of eight-character directories with their backslashes
    // are 63 characters below the root; one more level is too deep.
    fs::path deep = root_;
    std::string text = "\\";
    for (int level = 0; level < 7; ++level) {
        deep /= "DDDDDDDD";
        text += "DDDDDDDD\\";
    }
    fs::create_directories(deep / "X");
    PathArgument argument;
    std::string ok = text + "F";
    const char* position = ok.c_str();
    EXPECT_EQ(ParsePathArgument(&position, &argument), 0);
    EXPECT_STREQ(argument.nameText, "F");
    std::string bad = text + "X\\F";
    position = bad.c_str();
    EXPECT_EQ(ParsePathArgument(&position, &argument), 3);
}

// Empty text or a bare drive gives 1003 from RequireArgument. DefaultToAllFiles adds a backslash
// to a bare directory and *.* when no name was given, but "A:" gets no backslash.
TEST_F(PathParsing, RequireArgumentAndDefaultToAllFiles) {
    struct Case {
        const char* text;
        APIRET required;
        const char* dir;
        const char* name;
    } cases[] = {
        {"", 1003, "", "*.*"},
        {"A:", 1003, "A:", "*.*"},
        {"A:\\", 0, "A:\\", "*.*"},
        {"SUB", 0, "SUB\\", "*.*"},
        {"SUB\\", 0, "SUB\\", "*.*"},
        {"SUB\\F*.TXT", 0, "SUB\\", "F*.TXT"},
    };
    for (const Case& c : cases) {
        const char* position = c.text;
        PathArgument argument;
        ASSERT_EQ(ParsePathArgument(&position, &argument), 0) << c.text;
        EXPECT_EQ(RequireArgument(&argument), c.required) << c.text;
        DefaultToAllFiles(&argument);
        EXPECT_STREQ(argument.dirText, c.dir) << c.text;
        EXPECT_EQ(argument.dirEnd, std::strlen(c.dir)) << c.text;
        EXPECT_STREQ(argument.nameText, c.name) << c.text;
    }
}

// BuildFullPath joins each found name to sourceArgument's directory part and leaves dirEnd at 4,
// so several names can be built from one parse; a nine-character base name gives 3.
TEST_F(PathParsing, FullPathsReuseTheDirectoryPart) {
    const char* position = "SUB\\*.TXT";
    ASSERT_EQ(ParsePathArgument(&position, &sourceArgument), 0);
    const char* path = nullptr;
    ASSERT_EQ(BuildFullPath("FOO.TXT", &path), 0);
    EXPECT_STREQ(path, "SUB\\FOO.TXT");
    ASSERT_EQ(BuildFullPath("B.C", &path), 0);
    EXPECT_STREQ(path, "SUB\\B.C");
    EXPECT_EQ(BuildFullPath("ABCDEFGHI.TXT", &path), 3);
    EXPECT_EQ(sourceArgument.dirEnd, 4);
}

TEST(DeriveTargetName, FollowsThePattern) {
    struct Case {
        const char* pattern;
        const char* found;
        APIRET status;
        const char* target;
    } cases[] = {
        {"*.BAK", "FOO.TXT", 0, "OUT\\FOO.BAK"},
        {"X?Z.*", "FOO.TXT", 0, "OUT\\XOZ.TXT"},
        {"*.*", "FOO.TXT", 0, "OUT\\FOO.TXT"},
        {"????????.???", "FOO.TXT", 0, "OUT\\FOO.TXT"},
        {"*", "FOO.TXT", 0, "OUT\\FOO"},
        {"*.bak", "FOO.TXT", 0, "OUT\\FOO.bak"},
        {"NEW.TXT", "FOO.C", 0, "OUT\\NEW.TXT"},
        {"?????X.*", "AB", 0, "OUT\\ABX"},
        {"A*B.TXT", "FOO.TXT", 208, nullptr},
        {"*.T*X", "FOO.TXT", 208, nullptr},
        {"*.T.X", "FOO.TXT", 208, nullptr},
        {"*.TXTTXTTX", "ABCDEFGH.TXT", 206, nullptr},
    };
    for (const Case& c : cases) {
        std::strcpy(targetArgument.dirText, "OUT\\");
        targetArgument.dirEnd = 4;
        std::strcpy(targetArgument.nameText, c.pattern);
        const char* path = nullptr;
        EXPECT_EQ(DeriveTargetName(c.found, &path), c.status) << c.pattern;
        if (c.status == 0) {
            EXPECT_STREQ(path, c.target) << c.pattern;
        }
        EXPECT_EQ(targetArgument.dirEnd, 4);
    }
    // Behind the longest directory part (63 characters below A:\ and the
    // backslash that DefaultToAllFiles adds) a 12-character name with its
    // dot would not fit.
    std::string deepest = "A:\\" + std::string(63, 'D') + "\\";
    std::strcpy(targetArgument.dirText, deepest.c_str());
    targetArgument.dirEnd = uint16_t(deepest.size());
    std::strcpy(targetArgument.nameText, "*.*");
    const char* path = nullptr;
    EXPECT_EQ(DeriveTargetName("ABCDEFGHI.TXT", &path), 206);
    EXPECT_EQ(targetArgument.dirEnd, deepest.size());
    EXPECT_EQ(DeriveTargetName("ABCDEFGH.TXT", &path), 0);
    EXPECT_EQ(std::string(path), deepest + "ABCDEFGH.TXT");
}

// The 11 name-and-type bytes after the FCB's drive byte.
std::string FcbName(uint16_t address) {
    return std::string(reinterpret_cast<const char*>(memoryImage + address + 1), 11);
}

// The FCB gets a drive byte (0 with no prefix, else 1-based), an 8-character name and 3-character
// type padded with blanks, upper-cased, with * filling its field with ?; longer parts are cut.
// Bytes 12-35 are zeroed, and the return points at the character that stopped the scan. The 0xAA
// fill exposes any byte left unwritten.
TEST(DefaultFcb, DriveNameTypeAndZeroTail) {
    struct Case {
        const char* word;
        uint8_t drive;
        const char* name;
        char stop;
    } cases[] = {
        {"b:foo.c", 2, "FOO     C  ", 0},
        {"*.ASM", 0, "????????ASM", 0},
        {"f*.c* x", 0, "F???????C??", ' '},
        {"LONGFILENAME.TEXT", 0, "LONGFILETEX", 0},
        {"..", 0, "..         ", 0},
        {". x", 0, ".          ", ' '},
        {".c", 0, "        C  ", 0},
        {"SUB\\X.Y;", 0, "SUB\\X   Y  ", ';'},
        {"", 0, "           ", 0},
        // Names and types end at CP/M's delimiters too.
        {"A.B.C", 0, "A       B  ", '.'},
        {"DSK:", 0, "DSK        ", ':'},
        {"c:out=in", 3, "OUT        ", '='},
        {"x.y<z", 0, "X       Y  ", '<'},
        {"x>y", 0, "X          ", '>'},
        {"a,b", 0, "A          ", ','},
        {"my_file.txt", 0, "MY_FILE TXT", 0},
    };
    for (const Case& c : cases) {
        std::memset(memoryImage + 0x5C, 0xAA, 36);
        const char* stop = BuildDefaultFcb(c.word, 0x5C);
        EXPECT_EQ(memoryImage[0x5C], c.drive) << c.word;
        EXPECT_EQ(FcbName(0x5C), c.name) << c.word;
        EXPECT_EQ(*stop, c.stop) << c.word;
        for (int i = 12; i < 36; ++i) EXPECT_EQ(memoryImage[0x5C + i], 0) << c.word << " byte " << i;
    }
}

// With 1 as the second argument the name field holds the 8-character name, one blank and the
// 3-character type (12 characters). Here '=' and a second dot stay in the name and type, and only
// the end of the text stops the scan.
TEST(DefaultFcb, FormatFcbNameWithAnExtraBlank) {
    char name[13] = {};
    const char* stop = FormatFcbName("foo.txt,", 1, name);
    EXPECT_STREQ(name, "FOO      TXT");
    EXPECT_EQ(*stop, ',');
    // A name as the host lists it keeps what a command line would end.
    stop = FormatFcbName("a=b.c.d", 1, name);
    EXPECT_STREQ(name, "A=B      C.D");
    EXPECT_EQ(*stop, 0);
}

// SkipWord passes over "ed", so the tail starts with its blank. The second FCB gets drive 2 with a
// blank name, and the tail is stored upper-cased with its length at 0080h.
TEST(CommandTail, TwoFcbsAndTheTailOfAProgramLine) {
    std::memset(memoryImage, 0xAA, 0x100);
    const char* line = "ed foo.txt b:";
    const char* tail = SkipWord(line, SeparatorSet);
    const char* next = BuildDefaultFcb(tail, 0x5C);
    BuildDefaultFcb(SkipSet(next, SeparatorSet), 0x6C);
    BuildCommandTail(tail);

    EXPECT_EQ(memoryImage[0x5C], 0);
    EXPECT_EQ(FcbName(0x5C), "FOO     TXT");
    EXPECT_EQ(memoryImage[0x6C], 2);
    EXPECT_EQ(FcbName(0x6C), "           ");
    // As CP/M stores it: the blank after the command word counts.
    EXPECT_EQ(memoryImage[0x80], 11);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memoryImage + 0x81)), " FOO.TXT B:");
}

// The leading blank counts toward the length, which is capped at 127. A zero byte follows the tail
// only while it still lands below 0100h: 125 characters plus the blank make 126, putting the zero
// at 0081h + 126 = 00FFh.
TEST(CommandTail, LengthsAtTheEdges) {
    struct Case {
        size_t arguments;
        uint8_t length;
        bool zeroByte;  // at 0081h + length
    } cases[] = {
        {0, 0, true},      // no arguments: no blank either
        {125, 126, true},  // the zero byte lands on 00FFh
        {126, 127, false}, // the tail fills 0081h-00FFh, 0100h is the program's
        {200, 127, false},
    };
    for (const Case& c : cases) {
        std::memset(memoryImage, 0xAA, 0x101);
        std::string tail(c.arguments, 'x');
        BuildCommandTail(tail.c_str());
        EXPECT_EQ(memoryImage[0x80], c.length) << c.arguments;
        if (c.length > 0) {
            EXPECT_EQ(memoryImage[0x81], ' ') << c.arguments;
            EXPECT_EQ(memoryImage[0x80 + c.length], 'X') << c.arguments;
        }
        EXPECT_EQ(memoryImage[0x81 + c.length], c.zeroByte ? 0 : 0xAA) << c.arguments;
    }
}

}  // namespace
