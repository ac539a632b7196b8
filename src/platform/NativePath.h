#pragma once
#include <string>
#include <string_view>

namespace platform {

// The station's path texts keep their Windows form ("C:\Kestravon\Wire\x.txt"); this turns one
// into the Linux path at the OS boundary:
//   '\' becomes '/';
//   a leading drive "X:" becomes the drive's folder (SetDriveFolder), else BaseFolder() + "X/", which
//   is created when missing (a drive always exists);
//   a component that does not exist, but one differing only in ASCII case does, takes that name.
std::string ToNativePath(std::string_view pathText);

// The base folder: the current directory at start-up, with a trailing '/'; an empty
// folder given to SetBaseFolder means the current directory again.
const std::string& BaseFolder();
void SetBaseFolder(std::string nativeFolder);

// Folder for a drive letter (any case); an empty folder removes the mapping.
void SetDriveFolder(char letter, std::string nativeFolder);
void ClearDriveFolders();

} // namespace platform
