#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"

// The files a folder input's blocks came from, held while their stories go through the pipeline:
// a file may leave the folder only once every byte of it is in a story that was kept. A file
// longer than the input block comes block after block, and the story under way at the end of one
// file goes on with the next file's first block, so more than one file may be in hand. Version is
// how the input tells the file it read from a new one under the same name.
template <typename Version>
class CFileInHand {
public:
    struct File {
        std::string name;
        Version version;      // as it was read: only that version is deleted
        bool whole = true;    // its last block came
        bool lost = false;    // a story of it is neither stored nor on hold
        bool reported = false;
    };

    // A block of the file came; `last` when it ends the file.
    void Hold(const std::string& name, Version version, bool last) {
        if (!m_Files.empty() && !m_Files.back().whole && m_Files.back().name == name) {
            m_Files.back().whole = last;
            return;
        }
        m_Files.push_back(File{name, std::move(version), last, false, false});
    }
    // The rest of the file could not be read (already reported): it stays in the folder.
    void Broken(const std::string& name) {
        for (File& file : m_Files) {
            if (file.name == name && !file.whole) {
                file.whole = true;
                file.lost = true;
                file.reported = true;
            }
        }
    }
    bool Holds(const std::string& name) const {
        return std::any_of(m_Files.begin(), m_Files.end(), [&](const File& file) { return file.name == name; });
    }
    std::vector<std::string> HeldNames() const {
        std::vector<std::string> names;
        for (const File& file : m_Files)
            names.push_back(file.name);
        return names;
    }
    void StoryDone(bool kept) {
        if (kept)
            return;
        for (File& file : m_Files)
            file.lost = true;
    }
    // Once every byte of a file is fed and no story is under way, its hold ends: the files whose
    // stories were all kept come back. One with a story nowhere stays in the folder, and a line
    // (`folder` as shown) says so.
    std::vector<File> Release(CComWireService& service, const std::string& folder) {
        std::vector<File> released;
        if (m_Files.empty() || service.HasUnfedBytes() || service.StoryUnderway())
            return released;
        for (File& file : m_Files) {
            if (!file.whole)
                continue;
            if (!file.lost)
                released.push_back(std::move(file));
            else if (!file.reported)
                service.Context().StatusLog().AddStatusLine(
                    folder + ShownName(file.name) + " left in the folder: a story of it was not stored", true);
        }
        std::erase_if(m_Files, [](const File& file) { return file.whole; });
        return released;
    }

private:
    std::vector<File> m_Files;  // in the order they came
};
