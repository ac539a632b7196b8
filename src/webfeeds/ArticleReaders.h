#pragma once
// The article feeds of wire types 125 and 126: items whose fields are cnn-article elements. Each
// pass turns one item not handled before into a story, or into nothing when no item is new.
// 125 makes a readable story and remembers every item it handled in its GUID file; 126 exports
// the item as an XML file and keeps a story without text, remembering its last item in the
// settings file.
#include "webfeeds/RssReaders.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ArticleFeed {
    FeedContext feed;  // 126 keeps its last-read marker in this section of the settings file
    std::function<bool(const std::string&)> isIgnoredCategory;
    std::function<char(const std::string&)> categoryConversion;
    // Both may be ftp URLs; a file that cannot be stored there is reported with where its copy is.
    std::string guidFilename;    // 125: one key per line
    std::string fileOutputPath;  // 126: ends in a separator
};

// An item's content and its key: guid, lastModifiedDate and the content's length, so an item that
// changes comes back as a new one. Keys are in the form the RSS readers keep theirs.
struct ArticleItemList {
    std::vector<std::string> items;
    std::vector<std::string> keys;
};
ArticleItemList ListArticleItems(std::string_view document);

// Wire type 125. guidList is the service's list of handled keys, oldest first; it is loaded from
// the GUID file while empty. The story's markDelivered adds the chosen key to it and rewrites the
// file, so it must not outlive guidList.
FeedStory ReadArticleFeed(std::string_view document, const ArticleFeed& feed, std::vector<std::string>& guidList);
// Wire type 126.
FeedStory ExportArticleFeed(std::string_view document, const ArticleFeed& feed);

// The export file of an item: "%s%04d-%02d-%02d-%s.xml" from the output path, the date and the
// key, in which ':', '/', '\', control bytes and the bytes no file name may hold become '_'. A key
// that would make the name longer than 255 bytes is cut to fit, with '-' and 16 hex digits of its
// SHA-256 at the end. Empty when no name can be made.
std::string ArticleExportPath(const std::string& fileOutputPath, int year, int month, int day, std::string_view key);
