#pragma once
// The lists start-up reads beside the settings: the station's two category lists and the
// description file of the story-file script header.
#include <string>
#include <vector>

class CWireService;

// [Categories] `key` ("Include Categories", "Exclude Categories"): at most 299 characters, blanks
// trimmed at both ends and written back so, then split at its commas. An item runs to the next
// comma past its first character; a comma at its start holds the whole rest together.
std::vector<std::string> ReadCategoryList(const std::string& iniPath, const std::string& key);

// "$config.kv": a line "c?x..." names category letter x (a to z) with the text from its seventh
// character on, "p?x..." priority letter x; a later line for a letter replaces an earlier one.
// A missing file leaves the descriptions as they are.
void ReadDescriptionFile(CWireService& service, const std::string& path);
