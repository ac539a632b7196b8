#pragma once
#include <span>

// What the station knows about each wire type 0..127, one row per type: the factory builds the
// row's class, the story files print its name, the services set its end markers, and the folder
// input and the feed readers read its flags.

// The service class a wire type is captured with. None: the type is not supported, and the
// factory leaves its slot empty. Each class joins as one file, its rows' class and one line of the
// factory's class switch.
enum class ServiceClass {
    None,
    AP,
    Learfield,
    NOAA,
    CNNWire,
    MNNWire,
    ZCZCNNNN,
    CBS,
    SportsNet,
    EFEWire,
    Generic,
    SnapIn,
    NetIndiana,
    BPartner,
    MBNWire,
    NPR,
    DataLinkFL,
    LANet,
    NWWS_WMO,
    CBS2,
    Dyn2ZCZC,
    EMWin,
    Eas,
    EMWinNoaa,
    APXml,
};

// The arguments of CWireService::SetEndMarkers. Without a first marker each input read is one
// story. Classes that cut stories by their settings set their own.
struct EndMarkers {
    const char* m1 = nullptr;
    const char* m2 = nullptr;
    const char* m3 = nullptr;
    bool bAll = true;
};

// The reader a feed or now-playing type runs in the AP service in place of the header parse, with
// the settings it reads. The app's feed reader table gives each its functions; None: the type has
// no reader of its own.
enum class FeedReader {
    None,
    QueryLine,
    CaptureSwitch,
    TildeRecord,
    EventLine,
    FixedColumns,
    SlugCDataWire,
    TitleArtist,
    TabLine,
    SectionWire,
    UrgencyWire,
    EscapedHtml,
    HtmlDescription,
    LinkedPage,
    ConfigurableRss,
    Article,
    ArticleExport,
    AudioItem,
};

// Files of a watched folder that wait for others before they are read.
enum class FolderFiles {
    Plain,
    WithMp3Companion,     // unchanged only while the ".mp3" of the same title is unchanged too
    WithReferencedFiles,  // ready only once the first file it names can be opened
};

struct WireTypeRow {
    int nWireType;
    const char* pszName;  // in story lists and script headers
    ServiceClass serviceClass;
    EndMarkers endMarkers;
    FeedReader feedReader = FeedReader::None;
    FolderFiles folderFiles = FolderFiles::Plain;
};

inline constexpr int kWireTypeCount = 128;

// Every row, in wire type order.
std::span<const WireTypeRow> WireTypeRows();
// The row of a wire type; null outside 0..127.
const WireTypeRow* FindWireType(int wireType);

// None outside 0..127.
ServiceClass ServiceClassOf(int wireType);
// "Unknown" for unnamed types and outside 0..127.
const char* WireTypeName(int wireType);
// None outside 0..127.
FeedReader FeedReaderOf(int wireType);
// A type whose row names a feed reader.
bool IsFeedType(int wireType);
// The article readers' types: only they read their category lists (the comment keys are written
// for every type).
bool ReadsCategoryLists(int wireType);
// Every input read is one story: the row sets no end marker.
bool HasNoEndMarker(int wireType);
