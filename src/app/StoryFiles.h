#pragma once
#include <ctime>
#include <string>

class CStatusLog;
class CWireService;

// Story files for newsroom systems that pick up text files, and their list "$wires.idx".

// Writes the service's current story to its own file in the story folder and, with the script
// header, adds its line to the list. passStart is the time the pipeline pass began, which names
// the file. Failures become status lines; true when the file (and its list line) were written.
bool WriteStoryFile(CWireService& service, std::time_t passStart, CStatusLog& log);

// Once a day per service (the first pass on a new day of the month), for services that keep the
// list: drops lines older than the age limit, deleting their story files, then keeps at most the
// line limit of the newest lines.
void PruneStoryListOnNewDay(CWireService& service, std::time_t now);
void PruneStoryList(CWireService& service, std::time_t now);

// Field index (0-based) of a comma-separated line of the list; empty when the line has fewer
// fields. The prune reads the file name (1) and the processing time (2) this way.
std::string StoryListField(const std::string& line, int index);
