#pragma once
// Audio news items: an XML file in a watched folder names its audio file there. The audio file
// moves into the audio folder and gets the item's texts in its tag block; the story names the
// moved file. The source goes only once the copy is in place, and a copy that failed gets no tag.
#include "webfeeds/RssReaders.h"

#include <optional>
#include <string>
#include <string_view>

struct AudioItemFolders {
    std::string inputFolder;  // path texts ending in a separator
    std::string audioPath;
};

// Wire type 127: an Item element with SLUG, FILENAME, VOICE, OUTCUE and LEAD; the audio file is the
// FILENAME's title with ".mp3". None without an Item element: the story stays as it came.
std::optional<FeedStory> ReadAudioItem(std::string_view document, const AudioItemFolders& folders);

// Wire type 124: an AP XML document with apcm elements and OriginalFileName attributes. The text
// ends with the zero byte that the stored story keeps.
FeedStory ReadApXmlAudioItem(std::string_view document, const AudioItemFolders& folders);

// The audio file of a type-124 document: the first OriginalFileName ending in ".wav", else ".mp3",
// else ".mp2" (case counts), else the last one; only bare file names count. Empty without one.
std::string ApXmlAudioFileName(std::string_view document);
