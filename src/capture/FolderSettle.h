#pragma once
#include <functional>
#include <string>
#include <vector>

struct tagSCAN_TWICE_FILES;

// What a watched folder holds under a file's name when the hold on its block ends.
enum class FileUnderName {
    Gone,      // nothing: someone else took it
    Replaced,  // a new file, not read yet
    Same,      // the version the block was read from
};

// The end of a block's file, the same for a local folder and one on an FTP server: the version the
// block was read from is deleted (`remove`) and a new one under the name is read in turn. False
// when the delete failed: the file stays taken, every story of it stored, and the caller tries the
// end again.
bool SettleFolderFile(std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name, FileUnderName now,
                      const std::function<bool()>& remove);
