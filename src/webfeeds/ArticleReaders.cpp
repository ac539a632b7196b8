#include "webfeeds/ArticleReaders.h"

#include "access/FTPFile.h"
#include "access/FileWork.h"
#include "foundation/UrlCoding.h"
#include "platform/Clock.h"
#include "platform/Sha256.h"
#include "webfeeds/ElementEdits.h"
#include "webfeeds/Markup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace {

constexpr std::size_t kSlugLength = 24;
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";
// No file system an export goes to takes a longer name.
constexpr std::size_t kMaxFileName = 255;
constexpr std::string_view kExportExtension = ".xml";
constexpr std::size_t kKeyDigestBytes = 8;

std::string ValueOr(std::string_view text, std::string_view tag) {
    return FindXmlElementValue(text, tag).value_or("");
}

// The GUID file's keys; reading stops at the first empty line. The file may sit on an FTP server.
std::vector<std::string> LoadGuidFile(const std::string& path, const FileWorkDeadline* deadline = nullptr) {
    std::vector<std::string> keys;
    CFTPFile file;
    if (deadline != nullptr)
        deadline->Apply(file);
    if (!file.Open(path, CFileString::modeRead | CFileString::shareDenyWrite))
        return keys;
    std::string line;
    // Each key was written with a CR of its own before the line end; the key form drops it. A line
    // of blanks or quotation marks alone is no key: written back it would be the empty line that
    // ends the file, and every key behind it would be lost.
    while (file.ReadString(line) && !line.empty()) {
        std::string key = FeedKey(line);
        if (!key.empty())
            keys.push_back(std::move(key));
    }
    file.Close();
    return keys;
}

// A file that did not reach its server keeps the written copy: the line that says where it is.
// A write the close cut short leaves no line: it is no failure of the server's.
std::string CloseWritten(CFTPFile& file, const FileWorkDeadline* deadline) {
    if (deadline != nullptr)
        deadline->Apply(file);
    if (!file.Close() && !file.LastError().empty() && (deadline == nullptr || !deadline->CutShort(file)))
        return file.LastError() + "\n";
    return {};
}

void Report(const std::string& line, const FeedContext& feed) {
    if (!line.empty() && feed.addStatusLine)
        feed.addStatusLine(line);
}

// The status line it leaves, empty for none.
std::string WriteGuidFile(const std::string& path, const std::vector<std::string>& keys,
                          const FileWorkDeadline* deadline = nullptr) {
    CFTPFile file;
    if (!file.Open(path, CFileString::modeCreate | CFileString::modeWrite | CFileString::shareExclusive))
        return {};
    for (const std::string& key : keys)
        file.WriteString(key + "\r\n");
    return CloseWritten(file, deadline);
}

// A file on an FTP server is written on the work's thread, in the order the passes ask.
void SaveGuidFile(const std::string& path, const std::vector<std::string>& keys, const FeedContext& feed) {
    if (feed.fileWork != nullptr && IsUrlPath(path)) {
        feed.fileWork->Post([path, keys](const FileWorkDeadline& deadline) {
            return FileWorkOutcome{true, {}, WriteGuidFile(path, keys, &deadline)};
        });
        return;
    }
    Report(WriteGuidFile(path, keys), feed);
}

// The status line the export leaves, empty for none.
std::string WriteExport(const std::string& path, const std::string& document, const FileWorkDeadline* deadline = nullptr) {
    CFTPFile file;
    // Other systems pick the file up, from here or from an FTP server.
    if (!file.Open(path, CFileString::modeCreate | CFileString::modeWrite | CFileString::shareExclusive |
                             CFileString::modeNoFollow | CFileString::modeCreateShared))
        return {};
    file.WriteString(document);
    return CloseWritten(file, deadline);
}

// The newest key not handled yet, from the end of the document, where the oldest item stands.
int ChooseUnhandledItem(const std::vector<std::string>& keys, std::vector<std::string>& guidList) {
    for (int i = static_cast<int>(keys.size()) - 1; i >= 0; --i) {
        const std::string& key = keys[static_cast<std::size_t>(i)];
        if (std::find(guidList.begin(), guidList.end(), key) == guidList.end())
            return i;
    }
    return -1;
}

// One key of an item that left the feed goes per pass.
void ForgetOneLeftItem(const std::vector<std::string>& keys, std::vector<std::string>& guidList) {
    const auto gone = std::find_if(guidList.rbegin(), guidList.rend(), [&](const std::string& entry) {
        return std::find(keys.begin(), keys.end(), entry) == keys.end();
    });
    if (gone != guidList.rend())
        guidList.erase(std::next(gone).base());
}

void ReplaceArticleMarkup(std::string& text) {
    static const std::pair<std::string_view, std::string_view> kRows[] = {
        {"&lt;div class='cnn-paragraph'&gt;", ""},
        {"<div class='cnn-paragraph'>", ""},
        {"&lt;div class='cnn-subheading'&gt;", ""},
        {"<div class='cnn-subheading'>", ""},
        {"&lt;div class=\"news-spacer\"&gt;", "\n"},
        {"<div class=\"news-spacer\">", "\n"},
        {"&lt;/div&gt;", "\n"},
        {"</div>", "\n"},
        {"&lt;p&gt;&lt;/p&gt;", ""},
        {"<p></p>", ""},
        {"&lt;p&gt;", ""},
        {"<p>", ""},
        {"&lt;/p&gt;", "\n\n"},
        {"</p>", "\n\n"},
        {"&lt;strong&gt;", ""},
        {"<strong>", ""},
        {"&lt;/strong&gt;", ""},
        {"</strong>", ""},
        {"&lt;br&gt;", "\n"},
        {"<br>", "\n"},
    };
    for (const auto& [from, to] : kRows)
        ReplaceAll(text, from, to);
}

// Every tag that is left goes; "<!" stays with what follows it, and a '<' without a '>' ends it.
void RemoveRemainingTags(std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = text.find('<');
    while (at != std::string::npos) {
        if (at + 1 < text.size() && text[at + 1] == '!') {
            at = text.find('<', at + 2);
            continue;
        }
        const std::size_t close = text.find('>', at);
        if (close == std::string::npos)
            break;
        kept.append(text, copied, at - copied);
        copied = close + 1;
        at = text.find('<', copied);
    }
    kept.append(text, copied);
    text = std::move(kept);
}

std::string ArticleBody(std::string_view item) {
    std::string body = ValueOr(item, "cnn-article:body");
    // A section too short to hold both markers is no section.
    if (body.starts_with(kCDataOpen) && body.size() >= kCDataOpen.size() + kCDataClose.size())
        body = body.substr(kCDataOpen.size(), body.size() - kCDataOpen.size() - kCDataClose.size());
    std::replace(body.begin(), body.end(), '\n', ' ');
    ReplaceArticleMarkup(body);
    RemoveRemainingTags(body);
    return body;
}

// Slug, priority and category; none when the item's category is one the service leaves out.
std::optional<FeedStory> ItemStory(std::string_view item, const ArticleFeed& feed, std::string_view slugPrefix) {
    const std::string categories = ValueOr(item, "cnn-article:categories");
    if (feed.isIgnoredCategory && feed.isIgnoredCategory(categories))
        return std::nullopt;
    FeedStory story;
    story.keep = true;
    if (const std::optional<std::string> slug = FindXmlElementValue(item, "cnn-article:slug"))
        story.slug = (std::string(slugPrefix) + *slug).substr(0, kSlugLength);
    story.priority = 'z';
    story.category = feed.categoryConversion ? feed.categoryConversion(categories) : 'z';
    return story;
}

std::string ExportDocument(std::string_view item) {
    std::string document = "<?xml version='1.0' encoding='UTF-8'?>\n<article>\n";
    document += item;
    document += "\n</article>";
    ReplaceAll(document, "<cnn-article:", "<");
    ReplaceAll(document, "</cnn-article:", "</");
    RenameXmlTag(document, "guid", "id");
    RenameXmlTag(document, "categories", "category");
    return document;
}

// An item left out on purpose: no story, but the item counts as handled.
FeedStory Dropped(std::function<void()> mark) {
    FeedStory dropped;
    dropped.markDelivered = std::move(mark);
    return dropped;
}

bool IsUnsafeNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || std::string_view(":/\\<>\"|?*").find(c) != std::string_view::npos;
}

} // namespace

ArticleItemList ListArticleItems(std::string_view document) {
    ArticleItemList list;
    std::ptrdiff_t position = 0;
    while (const std::optional<XmlElement> item = FindXmlElement(document, "item", position)) {
        const std::string_view content = item->Value(document);
        list.keys.push_back(FeedKey(ValueOr(content, "guid") + "_" + ValueOr(content, "cnn-article:lastModifiedDate") +
                                    "_" + std::to_string(content.size())));
        list.items.emplace_back(content);
        position = static_cast<std::ptrdiff_t>(item->valueEnd);
    }
    return list;
}

FeedStory ReadArticleFeed(std::string_view document, const ArticleFeed& feed, std::vector<std::string>& guidList) {
    const ArticleItemList list = ListArticleItems(document);
    if (guidList.empty() && feed.feed.fileWork != nullptr && IsUrlPath(feed.guidFilename)) {
        const std::optional<FileWorkOutcome> loaded = feed.feed.fileWork->Outcome(
            "load " + feed.guidFilename, [path = feed.guidFilename](const FileWorkDeadline& deadline) {
                return FileWorkOutcome{true, LoadGuidFile(path, &deadline), {}};
            });
        if (!loaded)
            return PendingFeedStory();
        guidList = loaded->lines;
    } else if (guidList.empty()) {
        guidList = LoadGuidFile(feed.guidFilename);
    }
    const int chosen = ChooseUnhandledItem(list.keys, guidList);
    if (chosen < 0)
        return {};
    std::function<void()> mark = [&guidList, key = list.keys[static_cast<std::size_t>(chosen)], keys = list.keys,
                                  path = feed.guidFilename, context = feed.feed] {
        guidList.push_back(key);
        ForgetOneLeftItem(keys, guidList);
        SaveGuidFile(path, guidList, context);
    };

    const std::string& item = list.items[static_cast<std::size_t>(chosen)];
    std::optional<FeedStory> story = ItemStory(item, feed, "CN-");
    if (!story)
        return Dropped(std::move(mark));
    story->text = ValueOr(item, "cnn-article:slug") + "\n\n" + ArticleBody(item);
    story->markDelivered = std::move(mark);
    return *story;
}

FeedStory ExportArticleFeed(std::string_view document, const ArticleFeed& feed) {
    const ArticleItemList list = ListArticleItems(document);
    const int chosen = NextRssItem(list.keys, feed.feed);
    if (chosen < 0)
        return {};
    const std::string& item = list.items[static_cast<std::size_t>(chosen)];
    std::function<void()> mark = RssItemMarker(list.keys[static_cast<std::size_t>(chosen)], feed.feed);
    std::optional<FeedStory> story = ItemStory(item, feed, "");
    if (!story)
        return Dropped(std::move(mark));
    story->markDelivered = std::move(mark);

    const std::tm today = platform::LocalTime(platform::Clock().Now());
    const std::string& key = list.keys[static_cast<std::size_t>(chosen)];
    const std::string path =
        ArticleExportPath(feed.fileOutputPath, today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, key);
    // Without a file the story would be lost: the item stays undelivered, for a later pass.
    if (path.empty()) {
        Report("Service" + std::to_string(feed.feed.serviceNumber) + " cannot name the export file of item " + key +
                   "; it is exported at a later poll.\n",
               feed.feed);
        return {};
    }
    if (feed.feed.fileWork != nullptr && IsUrlPath(path)) {
        // Named by the item, so the pass that takes the outcome need not fall on the same day.
        const std::optional<FileWorkOutcome> exported = feed.feed.fileWork->Outcome(
            "export " + key, [path, document = ExportDocument(item)](const FileWorkDeadline& deadline) {
                return FileWorkOutcome{true, {}, WriteExport(path, document, &deadline)};
            });
        if (!exported)
            return PendingFeedStory();
        Report(exported->statusLine, feed.feed);
    } else {
        Report(WriteExport(path, ExportDocument(item)), feed.feed);
    }
    return *story;
}

std::string ArticleExportPath(const std::string& fileOutputPath, int year, int month, int day, std::string_view key) {
    std::string name(key);
    std::replace_if(name.begin(), name.end(), IsUnsafeNameByte, '_');
    char date[32];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d-", year, month, day);
    // A key too long for a file name keeps its start and gains a digest of the whole key, so that
    // keys alike in their start still name files of their own.
    const std::size_t room = kMaxFileName - std::strlen(date) - kExportExtension.size();
    if (name.size() > room) {
        const std::optional<platform::Sha256Digest> digest = platform::Sha256(key);
        if (!digest)
            return {};
        name.resize(room - kKeyDigestBytes * 2 - 1);
        name += '-' + ToHex(digest->data(), kKeyDigestBytes);
    }
    return fileOutputPath + date + name + std::string(kExportExtension);
}
