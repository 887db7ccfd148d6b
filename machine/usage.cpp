// The emulator's answers about itself: the usage text of --help and the
// version of --version, both printed before the terminal check so that
// they can be piped or redirected. The texts are code page 850 like every
// text of the system; they end lines with LF alone, since the terminal is
// still in its own mode.
#include <cstring>
#include <string>

#include "console/console.h"
#include "host/host.h"
#include "machine/unattended.h"
#include "tackle/tackle.h"

#ifndef MARLIN_VERSION
// A build may define MARLIN_VERSION itself; otherwise this default is joined by literal
// concatenation into the --version text below.
#define MARLIN_VERSION "2.1"
#endif

namespace {

// "@" stands for the emulator's name.
constexpr char kUsage[] =
    "@ - CP/M 2.2 auf einem emulierten %\n"
    "\n"
    "Aufruf:\n"
    "  @                    Eingabeaufforderung im aktuellen Ordner\n"
    "  @ Programm [Arg...]  Programm oder Befehl ausf\x81hren, dann enden (auch\n"
    "                            mit umgeleiteter Ein- und Ausgabe wie /B)\n"
    "  @ /C Befehl          Befehl ausf\x81hren, dann enden\n"
    "  @ /K Befehl          Befehl ausf\x81hren, dann Eingabeaufforderung\n"
    "  @ /B [/C|/K Befehl]  unbeaufsichtigt: Tasten von der Standardeingabe,\n"
    "                            Ausgabe auf die Standardausgabe (Pipe oder Datei)\n"
    "  @ --dap              Debug-Adapter f\x81r einen Editor (VS Code, Neovim)\n"
    "  @ --dap-port Port    wartet an 127.0.0.1:Port auf den Debugger eines Editors\n"
    "  @ --help | --version\n"
    "\n"
    "Mit /B und \"@ Programm\" gehen die Meldungen des Systems auf die\n"
    "Standardfehlerausgabe. Endestatus dann: 0 = ausgef\x81hrt, 2 = ein Programm\n"
    "war nicht zu starten, 3 = Eingabe zu Ende, w\x84hrend ein Programm wartete,\n"
    "4 = ein eingebauter Befehl scheiterte, 74 = Standardausgabe nicht\n"
    "schreibbar, 130 = mit Strg+C beendet, sonst der R\x81" "ckgabecode des\n"
    "Programms (BDOS-Funktion 108, FF00h-FFFEh). Sonst: 1 nach /C und EXIT.\n"
    "255 = Start nicht m\x94glich.\n"
    "\n"
    "Einstellungen (Umgebungsvariablen, auch mit SET NAME=WERT):\n"
    "  CPM_DRIVE_A ... CPM_DRIVE_P   Ordner der Laufwerke A: bis P:, oder\n"
    "                                Abbild,Format[,ro] (Datentr\x84gerabbild)\n"
    "  CPM_DISKDEFS=Datei            Formate der Abbilder (sonst die von cpmtools)\n"
    "  CPMTOOLSFMT=Format            Format eines Abbilds ohne Angabe (ibm-3740)\n"
    "  CCP-PROMPT, DEB-PROMPT        Eingabeaufforderungen ($P $N $U $D $T $G ...)\n"
    "  ASCII_SIZE=7_BIT|8_BIT        7_BIT l\x94scht Bit 7 jeder Ausgabe\n"
    "  DEBUG=ON|OFF                  Programme halten vor dem Start im Debugger\n"
    "  BREAK=ON|OFF                  Strg+C beendet ein Programm sofort\n"
    "  COMSPEC=Programm              was SHELL startet\n"
    "  CPM_CPU=EXACT|DESIGN          Prozessor: ganzer Chip (Vorgabe) oder vereinfacht\n"
    "  CPM_MHZ=Takt                  Takt in MHz (sonst volle Geschwindigkeit)\n"
    "  CPM_TERMINAL=ANSI|ADM3A|VT52  Bildschirmsteuerung der Programme\n"
    "  CPM_KEYS=WORDSTAR             Cursortasten als WordStar-Tasten\n"
    "  CPM_TERMINAL_STRINGS=PASS     OSC-, DCS- ... Folgen durchlassen (nur Start)\n"
    "  CPM_CHARSET=UTF8|CP850        Zeichensatz von Terminal und Namen (nur Start)\n"
    "  CPM_INPUT=LINES|KEYS|BYTES    unbeaufsichtigt: Eingabe zeilenweise oder\n"
    "                                Byte f\x81r Byte als Tasten (KEYS: LF als CR)\n"
    "  CPM_TRACE=Datei               Protokoll der BDOS- und BIOS-Aufrufe\n"
    "  CPM_MNEMONICS=INTEL           minnow listet mit Intel-Mnemonics\n"
    "  CPM_LST=Datei                 Druckerausgabe (LPRINT, LLIST) an die Datei\n"
    "  CPM_PUN=Datei, CPM_RDR=Datei  Stanzer und Leser als Dateien\n"
    "  NO_COLOR=1                    Statuszeilen ohne Farbe\n"
    "\n"
    "Tasten:\n"
    "  Strg+C   bricht ab; wann und wie, bestimmen BREAK und DEBUG\n"
    "  Strg+\\   h\x84lt ein laufendes Programm im Debugger an, was auch immer\n"
    "           DEBUG und BREAK sagen (G setzt fort, Q beendet es);\n"
    "           unbeaufsichtigt endet der Lauf (Endestatus 131)\n"
    "\n"
    "Ausf\x81hrlich: man @ (deutsch: man -L de @)\n";

// Copies text one character at a time, putting emulatorName for every '@' and processor for every
// '%'. There is no escape, so neither sign can appear literally. For example, with isZ80 the first
// usage line "@ - CP/M 2.2 auf einem emulierten %" becomes "marlin - CP/M 2.2 auf einem emulierten
// Z80". emulatorName must already be set, which AnswerInfoRequest does first.
std::string Expand(const char* text, const char* processor) {
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '@') out += emulatorName;
        else if (*p == '%') out += processor;
        else out += *p;
    }
    return out;
}

// Prints the text and ends the process with status 0. Because it never returns, a match in
// AnswerInfoRequest ends the checks there.
[[noreturn]] void Answer(const std::string& text) {
    UTLPRTSTR(text.c_str());
    DosExit(0);
}

// An exact, case-sensitive comparison against each word, so "--HELP" or "/h" matches none and
// falls through to the normal start.
bool Is(const char* argument, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (std::strcmp(argument, word) == 0) return true;
    }
    return false;
}

}  // namespace

// Only argv[1] is examined, so in "marlin PROG --help" the --help goes to PROG as an argument.
// RunEmulator calls this before the debug adapter takes its options and before the terminal check,
// so the answers can be piped or redirected.
void AnswerInfoRequest(int argc, char** argv, bool isZ80) {
    // Set even when there are no arguments, because later texts name the emulator: the refusal
    // hint in startup.cpp and the end-of-input message.
    emulatorName = isZ80 ? "marlin" : "minnow";
    // With no argument there is nothing to answer. The processor name is only worked out when it
    // may be needed.
    if (argc < 2) return;
    const char* processor = isZ80 ? "Z80" : "Intel 8080";
    if (Is(argv[1], {"--help", "-h", "-?", "/?"})) Answer(Expand(kUsage, processor));
    // Reached only when argv[1] was not a help word, since Answer does not return.
    if (Is(argv[1], {"--version"}))
        Answer(Expand("@ " MARLIN_VERSION "\nCP/M-2.2-Emulator f\x81r Linux, Prozessor: %\n", processor));
}

// The hint text has no '%', so an empty processor is passed and only '@' is replaced, giving for
// example "Aufruf und Einstellungen: marlin --help". Unlike the --help text, this line ends with
// CR LF.
void ShowHelpHint() { ShowSystemText(Expand("Aufruf und Einstellungen: @ --help\r\n", "").c_str()); }
