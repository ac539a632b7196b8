#pragma once
#include <string>

class CComWireService;

// A status line from a parser, through the station its service belongs to (none in a bare test).
void AddServiceStatusLine(const CComWireService& service, const std::string& text);
