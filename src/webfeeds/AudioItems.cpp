#include "webfeeds/AudioItems.h"

#include "access/FTPFile.h"
#include "access/FileWork.h"
#include "access/FtpPath.h"
#include "audiotags/AudioFileHeader.h"
#include "capture/FolderNames.h"
#include "foundation/Filename.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "webfeeds/Markup.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

constexpr std::size_t kSlugLength = 24;

std::string ValueOr(std::string_view text, std::string_view tag) {
    return FindXmlElementValue(text, tag).value_or("");
}

// The text between `open` and the next `close` after it; empty when either is missing.
std::string Between(std::string_view text, std::string_view open, std::string_view close) {
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos)
        return {};
    const std::size_t from = start + open.size();
    const std::size_t end = text.find(close, from);
    return end == std::string_view::npos ? std::string() : std::string(text.substr(from, end - from));
}

// The texts an item gives its audio's tag.
using SetFields = std::function<void(CAudioFileHeader&)>;

// The audio at destination is this item's from an earlier run, a stop having come after its copy:
// tagged with the item's texts (the source may or may not be gone yet), or, where a copy must not
// replace what is there, untagged and as long as the source.
enum class EarlierCopy { None, Tagged, Untagged };

EarlierCopy EarlierCopyOf(CFTPFile& files, const std::string& source, const std::string& destination,
                          bool failIfExists, const SetFields& setFields, const FileWorkDeadline* deadline) {
    // Tags are read from local files only.
    if (IsUrlPath(destination))
        return EarlierCopy::None;
    const std::optional<platform::FileInfo> there = platform::StatPath(platform::ToNativePath(destination));
    if (!there || there->kind != platform::FileInfo::Kind::Regular)
        return EarlierCopy::None;
    CAudioFileHeader header;
    header.ReadHeader(destination, false);
    const std::string found[] = {header.m_strDescription, header.m_strArtist, header.m_strOutCue, header.m_strTag1};
    setFields(header);
    const std::string wanted[] = {header.m_strDescription, header.m_strArtist, header.m_strOutCue, header.m_strTag1};
    if (std::equal(std::begin(found), std::end(found), std::begin(wanted)))
        return EarlierCopy::Tagged;
    // A copy that may replace the file has been made again already.
    if (!failIfExists)
        return EarlierCopy::None;
    if (deadline != nullptr)
        deadline->Apply(files);
    return there->size > 0 && files.GetFileSize(source) == there->size ? EarlierCopy::Untagged : EarlierCopy::None;
}

void Tag(const std::string& destination, const SetFields& setFields) {
    CAudioFileHeader header;
    header.ReadHeader(destination, false);
    setFields(header);
    header.WriteHeader(destination, false);
}

// Copies the audio file into the audio folder, tags the copy and then removes the source: a copy
// that failed leaves the source where it was (it is the only copy of the audio) and gets no tag. A
// move that a stop cut short is finished: the copy an earlier run made counts. True when the audio
// is in place.
bool MoveAndTag(const std::string& source, const std::string& destination, bool failIfExists,
                const SetFields& setFields, const FileWorkDeadline* deadline = nullptr) {
    CFTPFile files;
    if (deadline != nullptr)
        deadline->Apply(files);
    if (!files.CopyFile(source, destination, failIfExists)) {
        if (deadline != nullptr && deadline->CutShort(files))
            return false;
        const EarlierCopy earlier = EarlierCopyOf(files, source, destination, failIfExists, setFields, deadline);
        if (earlier == EarlierCopy::None)
            return false;
        if (earlier == EarlierCopy::Untagged)
            Tag(destination, setFields);
    } else {
        Tag(destination, setFields);
    }
    if (deadline != nullptr)
        deadline->Apply(files);
    // Already gone when an earlier run's move got this far.
    files.Remove(source);
    return true;
}

// MoveAndTag on the file work's thread when there is one (a copy may wait on a server, or on a
// local file that blocks): false while it is on its way. setFields must own what it sets.
bool MoveAndTagOrWait(const std::string& source, const std::string& destination, bool failIfExists,
                      const AudioItemFolders& folders, CAudioCopyFailures* copyFailures, SetFields setFields) {
    bool copied = false;
    if (folders.fileWork != nullptr) {
        const std::optional<FileWorkOutcome> outcome = folders.fileWork->Outcome(
            source + "\n" + destination, [=, setFields = std::move(setFields)](const FileWorkDeadline& deadline) {
                return FileWorkOutcome{MoveAndTag(source, destination, failIfExists, setFields, &deadline), {}, {}};
            });
        if (!outcome)
            return false;
        copied = outcome->done;
    } else {
        copied = MoveAndTag(source, destination, failIfExists, setFields);
    }
    if (copyFailures) {
        if (copied)
            copyFailures->Copied();
        else
            copyFailures->Failed(source, destination);
    }
    return true;
}

} // namespace

void CAudioCopyFailures::Failed(const std::string& source, const std::string& destination) {
    if (m_bFailing)
        return;
    m_bFailing = true;
    // An input folder on an FTP server carries its password, which the shown path masks.
    m_AddLine("ERROR: Unable to copy audio " + ShownPath(source) + " to " + ShownPath(destination) +
              ". Audio items name audio that is missing or older until a copy works again.");
}

std::optional<FeedStory> ReadAudioItem(std::string_view document, const AudioItemFolders& folders,
                                       CAudioCopyFailures* copyFailures) {
    const std::optional<std::string> item = FindXmlElementValue(document, "Item");
    if (!item)
        return std::nullopt;
    const std::string slug = ValueOr(*item, "SLUG");
    const std::string voice = ValueOr(*item, "VOICE");
    const std::string outCue = ValueOr(*item, "OUTCUE");
    const std::string lead = ValueOr(*item, "LEAD");

    const std::string title = CFilename(ValueOr(*item, "FILENAME")).GetTitle();
    const std::string destination = folders.audioPath + title + ".mp3";
    if (!MoveAndTagOrWait(folders.inputFolder + title + ".mp3", destination, false, folders, copyFailures,
                          [slug, voice, outCue, lead](CAudioFileHeader& header) {
                              header.m_strDescription = slug;
                              header.m_strArtist = voice;
                              header.m_strOutCue = outCue;
                              header.m_strTag1 = lead;
                          }))
        return PendingFeedStory();

    FeedStory story;
    story.keep = true;
    story.slug = slug.substr(0, kSlugLength);
    story.text = "[" + destination + "]\n\n" + voice + "\n\n" + lead + "\n\n" + outCue + "\n\n";
    return story;
}

std::string ApXmlAudioFileName(std::string_view document) {
    constexpr std::string_view kAttribute = "OriginalFileName=\"";
    std::string lastExamined;
    for (const std::string_view extension : {".wav", ".mp3", ".mp2"}) {
        for (std::size_t at = document.find(kAttribute); at != std::string_view::npos;
             at = document.find(kAttribute, at)) {
            const std::size_t from = at + kAttribute.size();
            const std::size_t quote = document.find('"', from);
            if (quote == std::string_view::npos)
                break;
            at = quote + 1;
            // A name that reaches out of the input or audio folder is no name for this item.
            const std::string value(document.substr(from, quote - from));
            if (!IsBareFileName(value))
                continue;
            if (value.ends_with(extension))
                return value;
            lastExamined = value;
        }
    }
    return lastExamined;
}

FeedStory ReadApXmlAudioItem(std::string_view document, const AudioItemFolders& folders,
                             CAudioCopyFailures* copyFailures) {
    FeedStory story;
    story.keep = true;
    story.priority = 'c';
    story.slug = Between(document, "<apcm:SlugLine>", "</apcm:SlugLine>").substr(0, kSlugLength);

    constexpr std::string_view kSubject = "<apcm:SubjectClassification System=";
    constexpr std::string_view kAuthority = "Authority=\"AP Category Code\"";
    constexpr std::string_view kId = "Id=\"";
    const std::size_t subject = document.find(kSubject);
    const std::size_t authority = subject == std::string_view::npos ? subject : document.find(kAuthority, subject + kSubject.size());
    const std::size_t id = authority == std::string_view::npos ? authority : document.find(kId, authority + kAuthority.size());
    if (id != std::string_view::npos && id + kId.size() < document.size())
        story.category = document[id + kId.size()];

    const std::string byline = Between(document, "<apcm:ByLine Title=\"Speaker\">", "</apcm:ByLine>");
    const std::string headline = Between(document, "<apcm:HeadLine>", "</apcm:HeadLine>");
    const std::string name = ApXmlAudioFileName(document);
    story.text = headline + "\n" + byline + "\n[" + folders.audioPath + name + "]\n";
    story.text += '\0';

    // A file the folder reads as a story (this item, another one) is no audio: moved into the
    // Audio Path, that story would be lost.
    const bool readAsStory = !IsSkippedFolderName(name, folders.filterLimitExtensions);
    if (!name.empty() && !readAsStory &&
        !MoveAndTagOrWait(folders.inputFolder + name, folders.audioPath + name, true, folders, copyFailures,
                          [headline, byline](CAudioFileHeader& header) {
                              header.m_strDescription = headline;
                              header.m_strArtist = byline;
                          }))
        return PendingFeedStory();
    return story;
}
