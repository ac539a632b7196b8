#pragma once
#include <string>

#include "capture/ComPort.h"

// The five fields of a serial input spec, scanned as "%ld,%ld,%c,%ld,%ld" would scan them, except
// that digit runs too large for 32 bits saturate. Returns how many fields were read, in order.
struct SerialSpec {
    int port = 0;
    int baud = 0;
    char parity = 0;
    int dataBits = 0;
    int stopBits = 0;
};
int ScanSerialSpec(const std::string& spec, SerialSpec& out);

// Opens port with the setting's five fields (port, baud, parity letter, data bits, stop bits) and
// starts reading, so writes are taken; a port that fails to open is left closed. False, with
// nothing opened, when the setting has fewer than five fields. *pFields gets what was scanned.
bool OpenPortFromSpec(CComPort& port, const std::string& spec, SerialSpec* pFields = nullptr);
