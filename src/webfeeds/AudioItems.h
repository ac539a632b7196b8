#pragma once
// Audio news items: an XML file in a watched folder names its audio file there. The audio file
// moves into the audio folder and gets the item's texts in its tag block; the story names the
// moved file. The source goes only once the copy is in place and tagged, and a copy that failed
// gets no tag. An item read again after a stop cut its move short finds its audio in place: that
// copy counts.
#include "webfeeds/RssReaders.h"

class CFileWork;

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct AudioItemFolders {
    std::string inputFolder;  // path texts ending in a separator
    std::string audioPath;
    // Where the move is done without the caller waiting for it (it may wait on a server, or on a
    // local file that blocks): the item then comes back pending until the move is over. Without
    // one it is done at once.
    CFileWork* fileWork = nullptr;
    // The input folder takes only ".txt" and ".anpa" files as stories ("Filter Limit Extensions").
    bool filterLimitExtensions = false;
};

// Audio that could not be copied into the audio folder: the story is stored all the same and names
// a file that is not there, or an older one under that name. One status line when such a spell
// starts, and again only after a copy has worked in between.
class CAudioCopyFailures {
public:
    explicit CAudioCopyFailures(std::function<void(const std::string&)> addLine) : m_AddLine(std::move(addLine)) {}

    void Copied() { m_bFailing = false; }
    void Failed(const std::string& source, const std::string& destination);

private:
    std::function<void(const std::string&)> m_AddLine;
    bool m_bFailing = false;
};

// Wire type 127: an Item element with SLUG, FILENAME, VOICE, OUTCUE and LEAD; the audio file is the
// FILENAME's title with ".mp3". None without an Item element: the story stays as it came.
// copyFailures, when given, hears how the copy went. A story with pagePending set while the move
// is on its way (AudioItemFolders::fileWork).
std::optional<FeedStory> ReadAudioItem(std::string_view document, const AudioItemFolders& folders,
                                       CAudioCopyFailures* copyFailures = nullptr);

// Wire type 124: an AP XML document with apcm elements and OriginalFileName attributes. The text
// ends with the zero byte that the stored story keeps. A document that names no audio copies none,
// and neither does one that names a file its folder takes as a story (itself or another item).
FeedStory ReadApXmlAudioItem(std::string_view document, const AudioItemFolders& folders,
                             CAudioCopyFailures* copyFailures = nullptr);

// The audio file of a type-124 document: the first OriginalFileName ending in ".wav", else ".mp3",
// else ".mp2" (case counts), else the last one; only bare file names count. Empty without one.
std::string ApXmlAudioFileName(std::string_view document);
