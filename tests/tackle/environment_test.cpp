// Setting and clearing variables: seen through DosScanEnv and in the process
// environment afterwards; the program's path and command line behind the
// list survive every edit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/host_testing.h"
#include "tackle/tackle.h"

namespace {

// The variable's value through the host, or nullptr when it is not defined.
const char* Scan(const char* name) {
    const char* value = nullptr;
    // DosScanEnv reports success with 0; any other result counts as not defined, whatever it may
    // have left in value.
    return DosScanEnv(name, &value) == 0 ? value : nullptr;
}

// Number of definitions of NAME in the block.
int Definitions(const std::string& name) {
    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    EXPECT_EQ(DosGetEnv(&block, &size, &commandOffset), 0);
    int count = 0;
    // Walks the block's zero-terminated entries up to the empty one; matching on the name plus '='
    // keeps TACKLETESTX from counting as a TACKLETEST definition.
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1)
        if (std::strncmp(entry, (name + "=").c_str(), name.size() + 1) == 0) ++count;
    return count;
}

// Everything behind the list's terminating empty entry.
std::string Tail() {
    char* block = nullptr;
    uint16_t size = 0, commandOffset = 0;
    EXPECT_EQ(DosGetEnv(&block, &size, &commandOffset), 0);
    const char* entry = block;
    while (*entry != '\0') entry += std::strlen(entry) + 1;
    // Starts at the terminating zero itself, so that byte is included: with size 100 and the empty
    // entry at offset 60, the tail is 40 bytes.
    return std::string(entry, size_t(block + size - entry));
}

class Environment : public ::testing::Test {
protected:
    // The variable is removed and the host reinitialised before the tail is taken, so each test
    // starts from the same state and TearDown compares against a tail recorded without TACKLETEST.
    void SetUp() override {
        unsetenv("TACKLETEST");
        HostReinitialise();
        tail_ = Tail();
    }
    void TearDown() override {
        EXPECT_EQ(Tail(), tail_) << "path and command line kept";
        unsetenv("TACKLETEST");
        HostReinitialise();
    }
    std::string tail_;
};

}  // namespace

TEST_F(Environment, SetUpperCasesTheNameOnlyAndReplaces) {
    ASSERT_EQ(UTLENVSET("tackletest=a;B"), 0);
    ASSERT_NE(Scan("TACKLETEST"), nullptr);
    // Only the name is upper-cased; the value keeps its mixed case, and the lower-case lookup
    // below finds nothing.
    EXPECT_STREQ(Scan("TACKLETEST"), "a;B");
    EXPECT_EQ(Scan("tackletest"), nullptr);
    ASSERT_NE(std::getenv("TACKLETEST"), nullptr) << "mirrored into the process environment";
    EXPECT_STREQ(std::getenv("TACKLETEST"), "a;B");

    ASSERT_EQ(UTLENVSET("TACKLETEST=x=y"), 0);
    EXPECT_STREQ(Scan("TACKLETEST"), "x=y") << "the value may hold an equals sign";
    EXPECT_STREQ(std::getenv("TACKLETEST"), "x=y");
    EXPECT_EQ(Definitions("TACKLETEST"), 1) << "the old definition is removed";
}

TEST_F(Environment, EmptyValueRemoves) {
    ASSERT_EQ(UTLENVSET("TACKLETEST=1"), 0);
    EXPECT_EQ(UTLENVSET("TACKLETEST="), 0) << "removing an existing variable";
    EXPECT_EQ(Scan("TACKLETEST"), nullptr);
    EXPECT_EQ(std::getenv("TACKLETEST"), nullptr);
    // 203 answers a removal of a variable that is not defined.
    EXPECT_EQ(UTLENVSET("TACKLETEST="), 203) << "nothing left to remove";
    EXPECT_EQ(UTLENVSET("TACKLETEST"), 203) << "no equals sign: the whole text is the name";

    ASSERT_EQ(UTLENVSET("TACKLETEST=1"), 0);
    EXPECT_EQ(UTLENVCLR("TACKLETEST"), 0);
    EXPECT_EQ(std::getenv("TACKLETEST"), nullptr);
    EXPECT_EQ(UTLENVCLR("TACKLETEST"), 203);
}

TEST_F(Environment, NamelessDefinitionIsRefused) {
    // 87 refuses an empty name.
    EXPECT_EQ(UTLENVSET("=X"), 87) << "it could never be found or removed";
    EXPECT_EQ(Scan(""), nullptr);
}

TEST_F(Environment, TextOf128BytesFitsAnd129DoNot) {
    std::string name = "TACKLETEST=";
    // The name part is 11 bytes, so 116 'v' make 127 bytes of text, 128 with the zero byte.
    std::string fits = name + std::string(127 - name.size(), 'v');  // 128 with the zero byte
    ASSERT_EQ(UTLENVSET(fits.c_str()), 0);
    EXPECT_EQ(std::string(Scan("TACKLETEST")), fits.substr(name.size()));

    // 117 'w' make 128 bytes of text, 129 with the zero byte: refused with 384, and the earlier
    // value stays.
    std::string tooLong = name + std::string(128 - name.size(), 'w');
    EXPECT_EQ(UTLENVSET(tooLong.c_str()), 384);
    EXPECT_EQ(std::string(Scan("TACKLETEST")), fits.substr(name.size())) << "nothing changed";
    EXPECT_EQ(Definitions("TACKLETEST"), 1);
}
