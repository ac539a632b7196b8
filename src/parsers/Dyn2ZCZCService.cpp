/*
 * Runs the ZCZC and product-id parses on each NWWS story, then checks the story against the
 * records read from the DYN2ZCZC filter folder. For each record whose text occurs in the story,
 * the story from m_nStoryStart on is framed by NNNN / "ZCZC word" and NNNN lines. It is then
 * written to the next free numbered file in the TXT2COM folder. m_nFileNumber runs from 1 to
 * kMaxFileNumber and wraps back to 1.
 */
#include "parsers/Dyn2ZCZCService.h"

#include "capture/WireTypes.h"
#include "foundation/Filename.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

#include <algorithm>

namespace {

std::string DynFileName(int number) { return "Dyn" + std::to_string(number) + ".txt"; }

} // namespace

CDyn2ZCZCService::CDyn2ZCZCService(IServiceContext& context) : CNWWS_WMOService(context, kWireDyn2ZCZC) {
    const std::string filterFolder = FilterFolder("DYN2ZCZC");
    FilterFile filter = ReadFilterFile(filterFolder);
    if (filter.cut)
        Context().StatusLog().AddStatusLine(FilterFileCutText(filterFolder));
    m_FilterRecords = std::move(filter.records);
    // Start-up makes this folder for the serial text sender; without it there is nobody to send.
    m_strOutputFolder = BaseFolderText() + "TXT2COM\\";
}

int CDyn2ZCZCService::ParseStory() {
    CZCZCNNNNService::ParseStory();
    ParseProductId();
    const std::string_view text = StoryText();
    for (const tagFilterRecord& record : m_FilterRecords) {
        // A record with an empty word or text ends the scan, so the records after it are never
        // checked.
        if (record.word.empty() || record.text.empty())
            break;
        // A failed write also ends the scan for this story.
        if (text.find(record.text) != std::string_view::npos && !WriteDynFile(record.word))
            break;
    }
    return 1;
}

bool CDyn2ZCZCService::WriteDynFile(const std::string& word) {
    // A negative story start counts as 0.
    const std::string_view story = StoryText().substr(static_cast<std::size_t>(std::max(m_nStoryStart, 0)));
    std::string content = "\r\nNNNN\r\nZCZC " + word + "\r\n";
    content.append(story);
    content += "\r\n\r\nNNNN\r\n";

    // A file not yet sent keeps its number: the next free one is taken instead.
    for (int tries = 0; tries < kMaxFileNumber; ++tries) {
        const std::string native = platform::ToNativePath(m_strOutputFolder + DynFileName(m_nFileNumber));
        // The number wraps: 10000 % 10000 + 1 gives 1, and 5 gives 6.
        const int next = m_nFileNumber % kMaxFileNumber + 1;
        // Each try steps one number, so kMaxFileNumber tries look at every number once before
        // giving up.
        if (platform::StatPath(native)) {
            m_nFileNumber = next;
            continue;
        }
        platform::File file;
        // With Exclusive, a file that appears between the stat and the open makes the open fail
        // instead of being overwritten.
        if (!file.Open(native, platform::File::WriteOnly | platform::File::Create | platform::File::Exclusive |
                                   platform::File::NoFollow))
            return false;
        const bool written = file.Write(content.data(), content.size());
        // The number advances only after a complete write, so the next story starts looking just
        // past this file.
        if (file.Close() && written) {
            m_nFileNumber = next;
            return true;
        }
        // Half a product must not go out on the line.
        platform::RemoveFile(native);
        return false;
    }
    return false;
}
