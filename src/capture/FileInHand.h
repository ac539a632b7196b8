#pragma once
#include <optional>
#include <string>
#include <utility>

#include "capture/ComWireService.h"
#include "capture/FolderNames.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"

// The file a folder input's block came from, held while the block's stories go through the
// pipeline: it may leave the folder only once every story cut from the block is kept. Version is
// how the input tells the file it read from a new one under the same name.
template <typename Version>
class CFileInHand {
public:
    struct File {
        std::string name;
        Version version;   // as it was read: only that version is deleted
        bool lost = false; // a story of it is neither stored nor on hold
    };

    void Hold(std::string name, Version version) { m_File = File{std::move(name), std::move(version), false}; }
    bool Holds(const std::string& name) const { return m_File && m_File->name == name; }
    std::optional<std::string> HeldName() const {
        return m_File ? std::optional<std::string>(m_File->name) : std::nullopt;
    }
    void StoryDone(bool kept) {
        if (!kept && m_File)
            m_File->lost = true;
    }
    // Once the service fed the whole block the hold ends: the file when every story of it was
    // kept. One with a story nowhere stays in the folder, and a line (`folder` as shown) says so.
    std::optional<File> Release(CComWireService& service, const std::string& folder) {
        if (!m_File || service.HasUnfedBytes())
            return std::nullopt;
        std::optional<File> file = std::move(m_File);
        m_File.reset();
        if (!file->lost)
            return file;
        service.Context().StatusLog().AddStatusLine(
            folder + ShownName(file->name) + " left in the folder: a story of it was not stored", true);
        return std::nullopt;
    }

private:
    std::optional<File> m_File;
};
