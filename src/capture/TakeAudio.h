#pragma once
#include <string>

class CComWireService;

// A folder file's block with its audio made plain: the first "[Take AUDIO" gets the line
// "[<Audio Path><title>.wav]" before it, where title is `name` up to its last '.'; every '[' and
// ']' from there on (all of them without the marker) becomes '-'. The block never grows past its
// size: what no longer fits at its end is cut.
void TranslateTakeAudio(CComWireService& service, const std::string& name);
