#pragma once
#include <string>

// Sends message as one UDP datagram to host (a dotted IPv4 address or a name) and port (its low
// 16 bits) and forgets it: no answer, no retry, nothing reported.
void SendUdpDatagram(std::string host, int port, std::string message);
