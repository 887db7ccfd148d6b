// Text output: exactly the bytes of the text, and CR LF after a line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/host_testing.h"
#include "tests/support/capture_stdout.h"
#include "tackle/tackle.h"

namespace {

// The screen then receives the system's code page 850 bytes untranslated.
void UseByteLocale() {
    setenv("CPM_CHARSET", "CP850", 1);
    HostReinitialise();
}

}  // namespace

TEST(TextOutput, WritesTextsAndLines) {
    UseByteLocale();
    struct Case {
        uint16_t (*print)(const char*);
        const char* text;
        std::string bytes;
    } cases[] = {
        {UTLPRTSTR, "", ""},
        {UTLPRTSTR, "A>", "A>"},
        {UTLPRTSTR, "gel\x94scht", "gel\x94scht"},
        {UTLPRTLN, "", "\r\n"},
        {UTLPRTLN, "Zeile", "Zeile\r\n"},
    };
    for (const auto& c : cases) {
        uint16_t status = 0xFFFF;
        EXPECT_EQ(CaptureStdout([&] { status = c.print(c.text); }), c.bytes) << c.text;
        EXPECT_EQ(status, 0);
    }
}
