// The list device, the punch and the reader as host files (CPM_LST,
// CPM_PUN, CPM_RDR): Linux paths, relative ones to the folder the emulator
// was started in. Only the user names them: a batch job may not set them.
//
// A file is opened without waiting, so that a FIFO nobody reads (or, for
// the reader, nobody writes) never holds the program at its first byte; it
// is then switched to waiting reads and writes, which a Ctrl-C with BREAK
// ON ends as any other wait, and a Ctrl-\ abandons (the call is made again
// when the program goes on).
#include "devices/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "host/host.h"
#include "machine/machine.h"

namespace {

constexpr uint8_t kEndOfFile = 0x1A;

struct DeviceFile {
    const char* setting;
    const char* dropped;  // what the report says becomes of the device's bytes
    bool forReading;
    bool settled = false;  // the setting was read for this program
    bool unset = false;
    bool unsetShown = false;
    int fd = -1;
};

DeviceFile devices[] = {
    {"CPM_LST", "die Druckerausgabe wird verworfen", false},
    {"CPM_PUN", "die Ausgabe an den Stanzer wird verworfen", false},
    {"CPM_RDR", "der Leser liefert nur Dateiende (1Ah)", true},
};
DeviceFile& listDevice = devices[0];
DeviceFile& punchDevice = devices[1];
DeviceFile& readerDevice = devices[2];

// The reader's bytes read ahead.
uint8_t readAhead[512];
unsigned readAheadStart = 0, readAheadEnd = 0;

void Report(const DeviceFile& device, const char* path, const char* failure) {
    std::string message = device.setting;
    message += ": Die Datei ";
    message += path;
    message += failure;
    message += device.dropped;
    message += ".\r\n";
    ShowSystemText(message.c_str());
}

void CloseDevice(DeviceFile& device) {
    if (device.fd >= 0) close(device.fd);
    device.fd = -1;
}

// Reads the setting and opens its file; false when the device has no file
// (unset, or not to be opened).
bool Settle(DeviceFile& device) {
    if (device.settled) return device.fd >= 0;
    device.settled = true;
    const char* path = nullptr;
    device.unset = DosScanEnv(device.setting, &path) != NO_ERROR || path == nullptr || *path == '\0';
    if (device.unset) return false;
    int access = device.forReading ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND;
    device.fd = open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (device.fd >= 0) {
        int flags = fcntl(device.fd, F_GETFL);
        if (flags < 0 || fcntl(device.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) CloseDevice(device);
    }
    if (device.fd < 0) Report(device, path, " kann nicht ge\x94" "ffnet werden, ");
    return device.fd >= 0;
}

// A write or read that a signal interrupted: a Ctrl-C that ends the program
// (BREAK ON), or a Ctrl-\, is carried out now.
void ServeInterrupt() { DosSleep(0); }

// One byte, the write waiting as long as the file makes it wait. (A pipe
// whose reader has gone fails with EPIPE: the host catches SIGPIPE.)
bool WriteByte(int fd, uint8_t byte) {
    for (;;) {
        ssize_t put = write(fd, &byte, 1);
        if (put >= 0 || errno != EINTR) return put == 1;
        ServeInterrupt();
    }
}

}  // namespace

void WriteDevice(OutputDevice which, uint8_t byte) {
    DeviceFile& device = which == OutputDevice::List ? listDevice : punchDevice;
    if (!Settle(device)) {
        if (device.unset && which == OutputDevice::List && !device.unsetShown) {
            device.unsetShown = true;
            ShowSystemText("Die Druckerausgabe geht verloren; CPM_LST=Datei h\x84ngt sie an eine Datei an.\r\n");
        }
        return;
    }
    ConsoleWaitScope waiting(ConsoleWait::Plain);
    if (WriteByte(device.fd, byte)) return;
    CloseDevice(device);
    const char* path = nullptr;
    DosScanEnv(device.setting, &path);
    Report(device, path != nullptr ? path : "", " ist nicht beschreibbar, ");
}

bool ReadReader(uint8_t* byte) {
    DeviceFile& device = readerDevice;
    if (!Settle(device)) {
        *byte = kEndOfFile;
        return !device.unset;
    }
    if (readAheadStart == readAheadEnd) {
        ConsoleWaitScope waiting(ConsoleWait::Plain);
        ssize_t got;
        for (;;) {
            got = read(device.fd, readAhead, sizeof readAhead);
            if (got >= 0 || errno != EINTR) break;
            ServeInterrupt();
        }
        if (got < 0) {
            CloseDevice(device);
            const char* path = nullptr;
            DosScanEnv(device.setting, &path);
            Report(device, path != nullptr ? path : "", " ist nicht lesbar, ");
        }
        readAheadStart = 0;
        readAheadEnd = got > 0 ? unsigned(got) : 0;
    }
    if (readAheadStart == readAheadEnd) {
        *byte = kEndOfFile;
        return true;
    }
    *byte = readAhead[readAheadStart++];
    return true;
}

void EndDevices() {
    for (DeviceFile& device : devices) {
        CloseDevice(device);
        device.settled = false;
        device.unset = false;
        device.unsetShown = false;
    }
    readAheadStart = readAheadEnd = 0;
}
