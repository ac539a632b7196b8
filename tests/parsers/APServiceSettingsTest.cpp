/*
 * Checks how CAPService reads its settings section: which keys each wire type writes into an empty
 * section and in what order, which members get defaults, and how values already in the file are
 * parsed and left where they stand. The fixture points the platform base folder at a temporary
 * directory and restores the old base when it is destroyed. ReadSettings writes the given text to
 * HALVFEED.INI, has the service read section "Service3", and then returns the file. This lets a
 * test compare what the service wrote back as well as the members it filled.
 */
#include "parsers/APService.h"
#include "app/FeedReaders.h"

#include "platform/NativePath.h"
#include "support/CategoryListLines.h"
#include "support/RefeedKeys.h"
#include "support/ServiceContext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

class APServiceSettingsTest : public ::testing::Test {
protected:
    // m_dir is declared before m_previousBase, so the directory already exists when the body
    // redirects the base folder to its path; m_previousBase captures the old base first so it can
    // be put back.
    APServiceSettingsTest() : m_previousBase(platform::BaseFolder()) { platform::SetBaseFolder(m_dir.Path()); }
    // The destructor body runs before any member is destroyed, so the base folder is restored
    // while the temporary directory still exists.
    ~APServiceSettingsTest() override { platform::SetBaseFolder(m_previousBase); }

    // Reads the settings of a service of the wire type from a file holding `ini`; returns the
    // file as the service left it.
    std::string ReadSettings(CAPService& service, const std::string& ini) {
        // The file is rewritten on every call, so each read starts from exactly `ini` and not from
        // what an earlier read in the same test wrote back.
        const std::string path = m_dir / "HALVFEED.INI";
        testsupport::WriteFileBytes(path, ini);
        // Reading is also what writes the missing keys back into the file, which is why the file
        // is read again afterwards.
        service.ReadSettings("Service3", path);
        return testsupport::ReadFileBytes(path);
    }

    // Declared first so that its path is valid for the constructor body and the directory outlives
    // the restore in the destructor.
    testsupport::TempDir m_dir;
    std::string m_previousBase;
    // Shared context handed to every service a test builds.
    testsupport::ServiceContext m_station;
};

// The section's lines as a new section gets them, CR LF after each.
std::string Section(const std::vector<std::string>& lines) {
    // CR LF after every line, the header included, because expected and written text are compared
    // byte for byte.
    std::string text = "[Service3]\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// For each wire type, reading an empty file must produce exactly the type's lines in order
// followed by the default refeed keys. It must also record the section, the path and the default
// category.
TEST_F(APServiceSettingsTest, NewSectionsGetTheirKeysInOrder) {
    const std::string audio = "Audio Path=W:\\Wire\\Audio\\";
    const std::string category = "Refeed Default Category=Music";
    // Expected base for the type 125 GUID filename: the temporary path with its last character
    // replaced by a backslash, which is the form the written default takes.
    const std::string base = m_dir.Path().substr(0, m_dir.Path().size() - 1) + "\\";
    struct Case {
        int wireType;
        std::vector<std::string> lines;
    };
    // The category lists' comments for every type; the lists themselves for the article feeds.
    const std::vector<std::string>& ignoredComments = testsupport::kIgnoredCategoriesCommentLines;
    // Both comment blocks are shared by every row, whether or not the type writes the lists
    // themselves.
    const std::vector<std::string>& conversionComments = testsupport::kCategoryConversionsCommentLines;
    const std::string conversions =
        "Category Conversions=h-Affiliate,i-Asia Pacific,f-Business/Consumer,e-Entertainment,"
        "i-Europe/Mideast/Africa,i-International,l-Health,h-National,k-Opinion,l-Social Media/Technology,s-Sports,"
        "l-Style,p-US Politics,i-World";
    // Concatenates line groups in the order given, so each row's expected section can be assembled
    // from shared pieces.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> lines;
        for (const auto& part : parts)
            lines.insert(lines.end(), part.begin(), part.end());
        return lines;
    };
    // comments is for the types that write only the list comments; lists adds the "Ignored
    // Categories" and "Category Conversions" values and is used for types 125 and 126.
    const std::vector<std::string> comments = join({ignoredComments, conversionComments});
    const std::vector<std::string> lists =
        join({ignoredComments, {"Ignored Categories=Spanish"}, conversionComments, {conversions}});
    // Each row ends with the Audio Path line. Type 106 puts its delimiter before the category, and
    // type 111 puts every refeed column pair before it; the other rows start with the category.
    const Case cases[] = {
        {0, join({{category}, comments, {audio}})},
        {118, join({{category}, comments, {audio}})},
        {106, join({{"SXM Delimiter=0x02", category}, comments, {audio}})},
        {111,
         join({{"Refeed Offset Comment1:=An offset of 0, or a length of 0, means the data is not present.",
                "Refeed Offset Comment2:=An offset of 1 means the data starts at the first column.",
                "Refeed Artist Offset=0", "Refeed Artist Length=0", "Refeed Description Offset=0",
                "Refeed Description Length=0", "Refeed Album Offset=0", "Refeed Album Length=0",
                "Refeed Length In Seconds Offset=0", "Refeed Length In Seconds Length=0", "Refeed User Name Offset=0",
                "Refeed User Name Length=0", "Refeed Password Offset=0", "Refeed Password Length=0",
                "Refeed File Offset=0", "Refeed File Length=0", "Refeed Category Offset=0", "Refeed Category Length=0",
                "Refeed Status Offset=0", "Refeed Status Length=0", "Refeed OutCue Offset=0", "Refeed OutCue Length=0",
                "Refeed Year Offset=0", "Refeed Year Length=0", "Refeed ISRC Offset=0", "Refeed ISRC Length=0",
                "Refeed ISCII Offset=0", "Refeed ISCII Length=0", "Refeed Label Offset=0", "Refeed Label Length=0",
                "Refeed Tag1 Offset=0", "Refeed Tag1 Length=0", category},
               comments, {audio}})},
        {122,
         join({{category, "RSS Search Data Comment1:=This is the data that will be searched for to find the respective blocks.",
                "RSS Search Data Comment2:=\\n = newline, CDATA blocks will have CData removed.",
                "Main Rss Story Block Name=item", "Main Rss Title Block Name=title", "Main Rss Link Block Name=link",
                "Main Rss Guid Block Name=title", "Story RSS Start Of Story Text=<div class=\"story-body\"",
                "Story RSS End Of Story Text=<p></p>\\n<p></p>\\n<p></p>\\n        </div>"},
               comments, {audio}})},
        {125, join({{category, "Guid Filename=" + base + "halvfeed//Driver_125_GUIDs.txt"}, lists, {audio}})},
        {126, join({{category}, lists, {"File Output Path=C:\\Output\\", audio}})},
        {127, join({{category}, comments, {"File Output Path=C:\\Output\\", audio}})},
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the wire type of the row.
        SCOPED_TRACE(c.wireType);
        // The constructor takes the wire type as a 16-bit unsigned value, while the table keeps
        // plain ints for readability.
        CAPService service(m_station, static_cast<std::uint16_t>(c.wireType), CreateFeedReader(c.wireType, m_station));
        // The base's refeed keys follow its "Audio Path".
        EXPECT_EQ(ReadSettings(service, ""), Section(c.lines) + testsupport::kDefaultRefeedKeys);
        // The default category is taken from the key the read has just written.
        EXPECT_EQ(service.m_Refeed.m_strDefaultCategory, "Music");
        EXPECT_EQ(service.m_strSection, "Service3");
        EXPECT_EQ(service.m_strIniPath, m_dir / "HALVFEED.INI");
    }
}

// Only type 122 fills the RSS block members. The escape "\n" in the default end text comes back as
// a real newline, as the expectation on m_strStoryEndText shows.
TEST_F(APServiceSettingsTest, DefaultsFillTheMembersOfTheirTypeOnly) {
    CAPService rss(m_station, 122, CreateFeedReader(122, m_station));
    ReadSettings(rss, "");
    EXPECT_EQ(rss.m_strStoryBlock, "item");
    EXPECT_EQ(rss.m_strTitleBlock, "title");
    EXPECT_EQ(rss.m_strLinkBlock, "link");
    EXPECT_EQ(rss.m_strGuidBlock, "title");
    // The first read wrote the key, so the second default never comes into play.
    EXPECT_EQ(rss.m_strGuidBlock2, "title");
    EXPECT_EQ(rss.m_strStoryStartText, "<div class=\"story-body\"");
    EXPECT_EQ(rss.m_strStoryEndText, "<p></p>\n<p></p>\n<p></p>\n        </div>");
    // Type 122 writes neither an output path nor a GUID filename, so both members stay empty.
    EXPECT_EQ(rss.m_strFileOutputPath, "");
    EXPECT_EQ(rss.m_strGuidFilename, "");

    // Type 0 writes no refeed column keys, so every offset and length pair keeps its initial (0,
    // 0).
    CAPService header(m_station, 0, CreateFeedReader(0, m_station));
    ReadSettings(header, "");
    EXPECT_EQ(header.m_strStoryBlock, "");
    EXPECT_EQ(header.m_strFileOutputPath, "");
    for (const auto& [offset, length] : header.m_RefeedColumns)
        EXPECT_EQ(std::make_pair(offset, length), std::make_pair(0, 0));

    // Type 111 writes each offset as 0, and a stored offset is one less than the key's value, so
    // every pair becomes (-1, 0).
    CAPService columns(m_station, 111, CreateFeedReader(111, m_station));
    ReadSettings(columns, "");
    for (const auto& [offset, length] : columns.m_RefeedColumns)
        EXPECT_EQ(std::make_pair(offset, length), std::make_pair(-1, 0));
}

TEST_F(APServiceSettingsTest, ValuesPresentAreTakenAndKeptAsTheyStand) {
    // Only some keys are present. Tag1 has a length that is not a number, and the category differs
    // from the default.
    const std::string existing = "[Service3]\r\nRefeed Artist Offset=1\r\nRefeed Artist Length=30\r\n"
                                 "Refeed Tag1 Offset=12\r\nRefeed Tag1 Length=x\r\nRefeed Default Category=News\r\n";
    CAPService columns(m_station, 111, CreateFeedReader(111, m_station));
    const std::string written = ReadSettings(columns, existing);
    // Offset 1 in the file becomes 0 in memory, and the length 30 is kept.
    EXPECT_EQ(columns.m_RefeedColumns[0], std::make_pair(0, 30));
    // Description is the second pair. Its keys are absent, so it gets the written default: offset
    // 0 becomes -1.
    EXPECT_EQ(columns.m_RefeedColumns[1], std::make_pair(-1, 0));
    // Tag1 is the fifteenth pair in key order, so index 14. Offset 12 becomes 11, and the length
    // "x" reads as 0.
    EXPECT_EQ(columns.m_RefeedColumns[14], std::make_pair(11, 0));
    EXPECT_EQ(columns.m_Refeed.m_strDefaultCategory, "News");
    // Present keys stay where they were; the missing ones follow them.
    EXPECT_EQ(written.find(existing.substr(0, existing.size() - 2)), 0u);

    CAPService rss(m_station, 122, CreateFeedReader(122, m_station));
    // Escapes in the file: "\n" becomes a newline and "\t" a tab. An unknown "\x" and a trailing
    // lone backslash are kept as literal characters.
    ReadSettings(rss, "[Service3]\r\nMain Rss Guid Block Name=guid\r\nStory RSS End Of Story Text=</div>\\n\\n\r\n"
                      "Story RSS Start Of Story Text=\\t<b>\\x\\\r\n");
    EXPECT_EQ(rss.m_strGuidBlock, "guid");
    // With no separate key, the second GUID block follows the first.
    EXPECT_EQ(rss.m_strGuidBlock2, "guid");
    EXPECT_EQ(rss.m_strStoryEndText, "</div>\n\n");
    EXPECT_EQ(rss.m_strStoryStartText, "\t<b>\\x\\");

    CAPService audio(m_station, 127, CreateFeedReader(127, m_station));
    // An output path without a trailing backslash gets one added: "D:\Out" becomes "D:\Out\".
    ReadSettings(audio, "[Service3]\r\nFile Output Path=D:\\Out\r\n");
    EXPECT_EQ(audio.m_strFileOutputPath, "D:\\Out\\");

    CAPService article(m_station, 125, CreateFeedReader(125, m_station));
    // The GUID filename, unlike the output path, is kept exactly as written.
    ReadSettings(article, "[Service3]\r\nGuid Filename=C:\\guids.txt\r\n");
    EXPECT_EQ(article.m_strGuidFilename, "C:\\guids.txt");
}

} // namespace
