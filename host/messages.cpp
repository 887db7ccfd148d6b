// The system message catalogue: German texts in code page 850 by number,
// in the host's style (a "SYSnnnn: " prefix and a CR LF line end). %1 to
// %9 mark the places of inserted texts.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_internal.h"

namespace {

enum class Style { Plain, Numbered };

struct Message {
    uint16_t number;
    Style style;
    const char* text;
};

// ü 81h, ö 94h, ä 84h, ß E1h, Ü 9Ah, Ö 99h, Ä 8Eh.
const Message catalogue[] = {
    // The yes letter at the first and the no letter at the third character.
    {0, Style::Plain, "J/N\r\n"},
    {ERROR_INVALID_FUNCTION, Style::Numbered, "Die Funktion ist ung\x81ltig.\r\n"},
    {ERROR_FILE_NOT_FOUND, Style::Numbered, "Die Datei wurde nicht gefunden.\r\n"},
    {ERROR_PATH_NOT_FOUND, Style::Numbered, "Der Pfad wurde nicht gefunden.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, Style::Numbered, "Es sind zu viele Dateien ge\x94" "ffnet.\r\n"},
    {ERROR_ACCESS_DENIED, Style::Numbered, "Der Zugriff wurde verweigert.\r\n"},
    {ERROR_INVALID_HANDLE, Style::Numbered, "Die Dateikennung ist ung\x81ltig.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, Style::Numbered, "Der Speicher reicht nicht aus.\r\n"},
    {ERROR_BAD_FORMAT, Style::Numbered, "Das Programm hat ein falsches Format.\r\n"},
    {ERROR_INVALID_DRIVE, Style::Numbered, "Das angegebene Laufwerk ist ung\x81ltig.\r\n"},
    {ERROR_CURRENT_DIRECTORY, Style::Numbered, "Das aktuelle Verzeichnis kann nicht entfernt werden.\r\n"},
    {ERROR_NOT_SAME_DEVICE, Style::Numbered,
     "Die Datei kann nicht auf ein anderes Laufwerk verschoben werden.\r\n"},
    {ERROR_NO_MORE_FILES, Style::Numbered, "Es gibt keine weiteren Dateien.\r\n"},
    {ERROR_WRITE_PROTECT, Style::Numbered, "Der Datentr\x84ger ist schreibgesch\x81tzt.\r\n"},
    {ERROR_GEN_FAILURE, Style::Numbered, "Beim Zugriff auf das Ger\x84t ist ein Fehler aufgetreten.\r\n"},
    {ERROR_SHARING_VIOLATION, Style::Numbered,
     "Die Datei wird gerade benutzt und ist f\x81r andere Zugriffe gesperrt.\r\n"},
    {ERROR_NOT_SUPPORTED, Style::Numbered, "Das Laufwerk ist ein Datentr\x84gerabbild und hat keine Verzeichnisse.\r\n"},
    // The names come from the layer's last refusal when no insert is given.
    {ERROR_DUP_NAME, Style::Numbered,
     "Mehrere Dateien tragen diesen Namen in anderer Gro\xE1-/Kleinschreibung: %1.\r\n"},
    {ERROR_FILE_EXISTS, Style::Numbered, "Die Datei ist bereits vorhanden.\r\n"},
    {ERROR_CANNOT_MAKE, Style::Numbered, "Das Verzeichnis ist voll: es kann kein Eintrag angelegt werden.\r\n"},
    {ERROR_INVALID_PARAMETER, Style::Numbered, "Ein Parameter ist ung\x81ltig.\r\n"},
    {ERROR_INTERRUPT, Style::Numbered, "Der Systemaufruf wurde unterbrochen.\r\n"},
    {ERROR_OPEN_FAILED, Style::Numbered, "Die Datei kann nicht ge\x94" "ffnet werden.\r\n"},
    {ERROR_BUFFER_OVERFLOW, Style::Numbered, "Der Puffer ist zu klein f\x81r die Daten.\r\n"},
    {ERROR_DISK_FULL, Style::Numbered, "Auf dem Datentr\x84ger ist nicht gen\x81gend Platz.\r\n"},
    {ERROR_INVALID_NAME, Style::Numbered, "Der Datei- oder Verzeichnisname ist ung\x81ltig.\r\n"},
    {ERROR_NEGATIVE_SEEK, Style::Numbered, "Die Position liegt vor dem Anfang der Datei.\r\n"},
    {ERROR_DIR_NOT_EMPTY, Style::Numbered, "Das Verzeichnis ist nicht leer.\r\n"},
    {ERROR_ENVVAR_NOT_FOUND, Style::Numbered, "Die Umgebungsvariable ist nicht definiert.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, Style::Numbered, "Der Dateiname ist zu lang.\r\n"},
    {ERROR_META_EXPANSION_TOO_LONG, Style::Numbered,
     "Der Zielname passt nicht zum Muster mit Platzhaltern.\r\n"},
    {384, Style::Numbered, "Die Zuweisung ist l\x84nger als 127 Zeichen.\r\n"},
    {ERROR_MR_MID_NOT_FOUND, Style::Numbered, "Der Meldungstext wurde nicht gefunden.\r\n"},
    {1003, Style::Numbered, "Der Befehl ist falsch geschrieben.\r\n"},
    {1034, Style::Numbered,
     "Der Befehlsinterpreter ist nicht festgelegt: COMSPEC ist nicht definiert.\r\n"},
    {1041, Style::Numbered, "Der Name wird weder als Befehl noch als Programm erkannt.\r\n"},
    // The question before ERA *.*: the answer follows on the same line.
    {1084, Style::Numbered, "Sollen wirklich alle Dateien in %1 gel\x94scht werden (J/N)? "},
};

}  // namespace

// The text with its inserts; an unknown number gives a text saying so
// (and status 317). A text longer than the buffer is cut (status 111).
APIRET DosTrueGetMessage(const char* const* inserts, uint16_t insertCount, char* buffer, uint16_t bufferLength,
                         uint16_t messageNumber, uint16_t* messageLength) {
    const Message* message = nullptr;
    for (const Message& entry : catalogue) {
        if (entry.number == messageNumber) message = &entry;
    }
    std::string text;
    char prefix[16];
    snprintf(prefix, sizeof prefix, "SYS%04u: ", unsigned(messageNumber));
    APIRET status = NO_ERROR;
    if (message == nullptr) {
        text = std::string(prefix) + "Zu dieser Nummer gibt es keinen Meldungstext.\r\n";
        status = ERROR_MR_MID_NOT_FOUND;
    } else {
        if (message->style == Style::Numbered) text = prefix;
        for (const char* c = message->text; *c != '\0'; ++c) {
            if (c[0] == '%' && c[1] >= '1' && c[1] <= '9') {
                unsigned index = unsigned(c[1] - '1');
                if (inserts != nullptr && index < insertCount && inserts[index] != nullptr) text += inserts[index];
                else if (messageNumber == ERROR_DUP_NAME && index == 0) text += host::LastCaseTwins();
                ++c;
                continue;
            }
            text += *c;
        }
    }
    size_t length = text.size();
    if (length > bufferLength) {
        length = bufferLength;
        status = ERROR_BUFFER_OVERFLOW;
    }
    if (buffer != nullptr) memcpy(buffer, text.data(), length);
    if (messageLength) *messageLength = uint16_t(length);
    return status;
}

APIRET DosPutMessage(HFILE handle, uint16_t length, const char* text) {
    uint16_t written = 0;
    return DosWrite(handle, text, length, &written);
}
