// The RSS and article readers on one polled document each: the first byte picks the reader (118,
// 119, 120, 122, 125 or 126); then an item page (16-bit length and its bytes); for reader 122 its
// six settings (story, title, link and GUID element names, story start and end texts), for 125
// its GUID file, each up to a zero byte; then the document. Item pages come through the fetcher
// the station uses: a link to "http://page.example/" reaches a server on loopback that answers
// with the page, every other request goes nowhere (see LLVMFuzzerInitialize) and the reader works
// on the fallback page, in the pass after the one that asked for it. Markers are never recorded:
// every run takes the document's oldest item. Reader 125 records its item as delivered, and its
// GUID file then reads back as the list it keeps; reader 126 writes its export file in its output
// folder and nowhere else.
// With bit 7 of the first byte set, the rest is no document but an item's title, body and key (each
// up to a zero byte, made plain words), from which the harness writes the reader's document, and
// its page where the reader reads one: the story then carries the title and the body whole (126:
// its export file does), and its slug is the title's start.
#include "FuzzSupport.h"

#include "webfeeds/ArticleReaders.h"
#include "webfeeds/ConfigurableRss.h"
#include "webfeeds/ItemPageFetcher.h"
#include "webfeeds/RssReaders.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Answers every request with the page of the run, over HTTP/1.0, and closes.
class PageServer {
public:
    PageServer() : m_listener(fuzz::ListenOnLoopback(m_port)) { m_thread = std::thread([this] { Run(); }); }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    void Serve(std::string_view page) {
        std::lock_guard lock(m_mutex);
        m_page.assign(page);
    }

private:
    void Run() {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The request's header, as far as it comes within a moment; its content is not looked at.
            std::string request;
            char buffer[4096];
            pollfd ready{client, POLLIN, 0};
            while (request.find("\r\n\r\n") == std::string::npos && ::poll(&ready, 1, 2000) > 0) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string page;
            {
                std::lock_guard lock(m_mutex);
                page = m_page;
            }
            fuzz::SendAll(client, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                      std::to_string(page.size()) + "\r\n\r\n" + page);
            ::close(client);
        }
    }

    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::mutex m_mutex;
    std::string m_page;
    std::thread m_thread;
};

PageServer& Server() {
    // Left running at exit: the process ends with it.
    static PageServer* const server = new PageServer;
    return *server;
}

// The links a document gives to the page server lead there.
std::string WithServedLinks(std::string_view document) {
    static const std::string placeholder = "http://page.example/";
    std::string text(document);
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + 1))
        text.replace(at, placeholder.size(), Server().Address());
    return text;
}

CItemPageFetcher& Pages() {
    static CItemPageFetcher pages;
    return pages;
}

const FeedContext& Feed() {
    static const FeedContext feed = [] {
        FeedContext made;
        made.serviceNumber = 1;
        made.section = "Service1";
        made.iniPath = fuzz::ScratchFolder() + "feeds.ini";
        made.feedUrl = "http://feeds.example/feed.xml";
        made.audio.audioPath = "C:\\Audio\\";
        made.audio.startDownload = [](const std::string&) {};
        made.addStatusLine = [](const std::string&) {};
        made.itemPages = &Pages();
        return made;
    }();
    return feed;
}

// The keys a GUID file gives back: its lines up to the first empty one, without their CRs.
std::vector<std::string> GuidFileKeys(const std::string& path) {
    std::vector<std::string> keys;
    for (std::string line : fuzz::Lines(fuzz::ReadWhole(path))) {
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        keys.push_back(FeedKey(line));
    }
    return keys;
}

// An item made of plain words: no markup, entity or bracket for a reader to take apart.
struct PlainItem {
    std::string title;
    std::string body;
    std::string key;
};

// Letters and digits as they come, every other run of bytes one blank, none at either end; at most
// a few thousand bytes, so a story is never cut.
std::string PlainWords(std::string_view bytes) {
    std::string words;
    for (const char c : bytes.substr(0, 4000)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain)
            words += c;
        else if (!words.empty() && words.back() != ' ')
            words += ' ';
    }
    if (!words.empty() && words.back() == ' ')
        words.pop_back();
    return words;
}

// The document a reader reads the item from, and the page it links to.
std::string MadeDocument(std::uint8_t reader, const PlainItem& item) {
    if (reader == 4 || reader == 5)
        return "<rss><channel><item><guid>" + item.key + "</guid><cnn-article:slug>" + item.title +
               "</cnn-article:slug><cnn-article:body>" + item.body + "</cnn-article:body></item></channel></rss>";
    const std::string link = reader >= 2 ? "http://page.example/" : "http://feeds.example/" + item.key;
    const std::string description = reader >= 2 ? std::string() : "<description>" + item.body + "</description>";
    return "<rss><channel><item><title>" + item.title + "</title><link>" + link + "</link>" + description + "<guid>" +
           item.key + "</guid></item></channel></rss>";
}

std::string MadePage(std::uint8_t reader, const PlainItem& item) {
    if (reader == 2)
        return "<html><body><div class=\"entry-content\">" + item.body + "</div></body></html>";
    return "<html><body><story>" + item.body + "</story></body></html>";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::KeepWebRequestsOnLoopback();
    // The page server alone is reached directly.
    ::setenv("no_proxy", "127.0.0.1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t first = input.Byte();
    const std::uint8_t reader = first % 6;
    const bool made = (first & 0x80) != 0;
    PlainItem item;
    ConfigurableRssSettings settings;
    if (made) {
        item.title = PlainWords(input.Until('\0'));
        item.body = PlainWords(input.Until('\0'));
        // A key the reader takes for one: never empty. 126 names its export by it, however long.
        item.key = "k" + PlainWords(input.Until('\0'));
        Server().Serve(MadePage(reader, item));
        settings = {"item", "title", "link", "guid", "<story>", "</story>"};
    } else {
        Server().Serve(input.Take(input.Word()));
        if (reader == 3)
            for (std::string* field : {&settings.storyBlock, &settings.titleBlock, &settings.linkBlock,
                                       &settings.guidBlock, &settings.storyStartText, &settings.storyEndText})
                *field = std::string(input.Until('\0'));
    }
    ArticleFeed articles;
    articles.feed = Feed();
    articles.isIgnoredCategory = [](const std::string& name) { return name == "Ignored"; };
    articles.categoryConversion = [](const std::string& name) { return name.empty() ? 'z' : 'a'; };
    articles.guidFilename = fuzz::ScratchFolder() + "guids.txt";
    articles.fileOutputPath = fuzz::ScratchFolder() + "export/";
    std::vector<std::string> guidList;
    if (reader == 4)
        fuzz::WriteWhole(articles.guidFilename, made ? std::string_view() : input.Until('\0'));
    std::error_code ignored;
    std::filesystem::remove_all(articles.fileOutputPath, ignored);
    std::filesystem::create_directories(articles.fileOutputPath, ignored);
    const std::string document = WithServedLinks(made ? MadeDocument(reader, item) : std::string(input.Rest()));
    auto pass = [&] {
        switch (reader) {
        case 0: return ReadEscapedHtmlFeed(document, Feed());
        case 1: return ReadHtmlDescriptionFeed(document, Feed());
        case 2: return ReadLinkedPageFeed(document, Feed());
        case 3: return ReadConfigurableFeed(document, settings, Feed());
        case 4: return ReadArticleFeed(document, articles, guidList);
        default: return ExportArticleFeed(document, articles);
        }
    };
    FeedStory story = pass();
    if (story.pagePending) {
        // The answer, the page or the refusal, comes within moments.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Pages().Arrived() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        story = pass();
    }
    FUZZ_CHECK(!story.pagePending);
    FUZZ_CHECK(story.slug.size() <= 24);
    // A chosen item is recorded once its story is safe, also when it is dropped on purpose.
    FUZZ_CHECK(!story.keep || story.markDelivered);
    if (reader == 3)
        FUZZ_CHECK(story.text.size() <= kConfigurableStoryLimit);
    if (reader == 4 && story.markDelivered) {
        story.markDelivered();
        FUZZ_CHECK(GuidFileKeys(articles.guidFilename) == guidList);
    }
    std::vector<std::string> exports;
    if (reader == 5) {
        std::size_t written = 0;
        for (const auto& entry : std::filesystem::directory_iterator(articles.fileOutputPath, ignored)) {
            written += entry.is_regular_file() && entry.path().extension() == ".xml" ? 1 : 0;
            exports.push_back(fuzz::ReadWhole(entry.path()));
        }
        FUZZ_CHECK(written <= 1 && written == exports.size());
    }
    if (!made)
        return 0;
    // The made item is new and kept, and its words come through whole.
    FUZZ_CHECK(story.keep && story.slug == ((reader == 4 ? "CN-" : "") + item.title).substr(0, 24));
    if (reader == 5) {
        FUZZ_CHECK(exports.size() == 1);
        FUZZ_CHECK(exports[0].find("<slug>" + item.title + "</slug>") != std::string::npos);
        FUZZ_CHECK(exports[0].find("<body>" + item.body + "</body>") != std::string::npos);
    } else {
        FUZZ_CHECK(story.text.find(item.title) != std::string::npos);
        FUZZ_CHECK(story.text.find(item.body) != std::string::npos);
    }
    return 0;
}
