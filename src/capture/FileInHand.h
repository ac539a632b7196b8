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
        // Where its bytes start in the story under way; below 0 when none of them is in it.
        int storyFrom = -1;
        bool heldReported = false;  // the line that its last story has no end was given
    };

    // A block of the file came, to be fed after the `storyLength` bytes of the story under way;
    // `last` when it ends the file.
    void Hold(const std::string& name, Version version, bool last, int storyLength) {
        if (!m_Files.empty() && !m_Files.back().whole && m_Files.back().name == name) {
            File& file = m_Files.back();
            file.whole = last;
            file.version = std::move(version);
            if (file.storyFrom < 0)
                file.storyFrom = storyLength;
            return;
        }
        m_Files.push_back(File{name, std::move(version), last, false, false, storyLength, false});
    }
    // The file is read again from its start: what came of it before is no longer in hand. Where
    // its bytes start in the story under way, or below 0 when none of them is in it.
    int Forget(const std::string& name) {
        int from = -1;
        for (const File& file : m_Files) {
            if (file.name == name && file.storyFrom >= 0)
                from = from < 0 ? file.storyFrom : std::min(from, file.storyFrom);
        }
        std::erase_if(m_Files, [&](const File& file) { return file.name == name; });
        return from;
    }
    // The story under way is cut back to its first `length` bytes: every file whose bytes start
    // there or later went with them and is no longer in hand (it must be read again). Their names.
    std::vector<std::string> ForgetFrom(int length) {
        std::vector<std::string> cut;
        for (const File& file : m_Files)
            if (file.storyFrom >= length)
                cut.push_back(file.name);
        std::erase_if(m_Files, [&](const File& file) { return file.storyFrom >= length; });
        return cut;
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
    // A story ended and left the buffer; `blockGoesOn` when the rest of the block in hand (the last
    // file's) starts the next one.
    void StoryDone(bool kept, bool blockGoesOn) {
        for (File& file : m_Files) {
            if (!kept)
                file.lost = true;
            file.storyFrom = -1;
        }
        if (blockGoesOn && !m_Files.empty())
            m_Files.back().storyFrom = 0;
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
    // Every byte in hand is fed and the input has nothing more to read, yet a story is still under
    // way: the files in it stay until a later file ends it, or until the next start reads them
    // again. One line for each, once while it is held.
    void NameHeld(CComWireService& service, const std::string& folder) {
        for (File& file : m_Files) {
            if (!file.whole || file.heldReported || file.storyFrom < 0)
                continue;
            file.heldReported = true;
            service.Context().StatusLog().AddStatusLine(
                "File " + folder + ShownName(file.name) +
                    " stays in the folder: its last story has no end yet, and a start reads the file again",
                true);
        }
    }

private:
    std::vector<File> m_Files;  // in the order they came
};
