// Host messages by number and the text-or-message choice, read back from
// standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "host/host.h"
#include "host/host_testing.h"
#include "tests/support/capture_stdout.h"

namespace {

std::string Catalogue(uint16_t number, const char* const* inserts = nullptr, uint16_t count = 0) {
    char buffer[256];
    uint16_t length = 0;
    DosTrueGetMessage(inserts, count, buffer, sizeof buffer, number, &length);
    return std::string(buffer, length);
}

// The screen then receives the system's code page 850 bytes untranslated.
void UseByteLocale() {
    setenv("CPM_CHARSET", "CP850", 1);
    HostReinitialise();
}

}  // namespace

TEST(MessageOutput, TextOrMessage) {
    UseByteLocale();
    EXPECT_EQ(CaptureStdout([] { ShowTextOrMessage(0, "Datei gel\x94scht"); }), "Datei gel\x94scht")
        << "status 0 writes the text as it is, no line end";
    std::string shown = CaptureStdout([] { ShowTextOrMessage(2, "own text"); });
    EXPECT_EQ(shown, Catalogue(2)) << "a failure shows the host's text and ignores the own text";
    EXPECT_NE(shown.find("0002"), std::string::npos) << shown;
}

TEST(MessageOutput, InsertsAndUnknownNumbers) {
    UseByteLocale();
    const char* inserts[] = {"C:\\WORK\\*.*"};
    std::string question = CaptureStdout([&] { ShowHostMessage(1084, inserts, 1); });
    EXPECT_NE(question.find("C:\\WORK\\*.*"), std::string::npos) << question;
    EXPECT_EQ(question.find("%1"), std::string::npos) << question;

    // An unknown number still shows whatever text the host hands back.
    std::string unknown = CaptureStdout([] { ShowHostMessage(65000); });
    EXPECT_FALSE(unknown.empty());
    EXPECT_EQ(unknown, Catalogue(65000));
}
