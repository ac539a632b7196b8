#pragma once
#include <string>

namespace testsupport {

// The refeed keys a service's section gains on its first start, in the order they are read.
inline const std::string kDefaultRefeedKeys =
    "COM Refeed Comment1=COM Refeed = Sending the incoming stories back out a different COM port.\r\n"
    "COM Refeed Enable=No\r\n"
    "COM Refeed Format=Dial Global\r\n"
    "UDP Refeed Enable=No\r\n"
    "UDP Refeed TCPIP Address=127.0.0.1\r\n"
    "UDP Refeed TCPIP Port=61000\r\n"
    "UDP Refeed Format=Dial Global\r\n"
    "URL Refeed Enable=No\r\n"
    "URL Refeed Format Comment=Supported formats are: None, Dial Global, Same, Live365, FreeStreams, "
    "Inovonics_DPS, SecureNet, ANDO, Triton, SAM, TuneIn\r\n"
    "URL Refeed1 Format=None\r\n"
    "URL Refeed1 Affiliate ID=\r\n"
    "URL Refeed1 Base URL=\r\n"
    "File Refeed Enable=No\r\n"
    "File Refeed Format=Dial Global\r\n"
    "File Refeed Filename=W:\\Path\\Filename.ext\r\n";

} // namespace testsupport
