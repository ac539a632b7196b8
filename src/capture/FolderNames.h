#pragma once
#include <string>

// The watched folders' names that are never taken: the station's own files, audio beside the
// stories and, with "Filter Limit Extensions", everything but ".txt" and ".anpa".
bool IsSkippedFolderName(const std::string& name, bool filterLimitExtensions);

// A name the list file cannot hold as one line, or a path text cannot tell from its folders:
// one holding CR, LF, '\' or '/', and "." and "..", is never taken.
bool IsStorableName(const std::string& name);

// A name as a status line can show it: control characters as '?', as a listing shows them.
std::string ShownName(std::string name);

// A watched folder (ending in its separator, as a service keeps it) as status lines show it, so
// a name joined to it reads as a path: an ftp password masked, and on a Linux path or a URL no
// '\' before the name. Behind an ftp URL's credentials the name follows the last bar, as such a
// path is written.
std::string ShownFolder(const std::string& folder);

// A path text that joins a folder and a name, as status lines show it: the folder as ShownFolder
// shows it, then the name as ShownName does. On a drive ("C:\Stories/s\x.txt") the separator the
// path starts with stands throughout.
std::string ShownPath(const std::string& path);
