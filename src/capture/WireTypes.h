#pragma once
#include <span>

// What the station knows about each wire type 0..127, one row per type: the factory builds the
// row's class, the story files print its name, the services set its end markers, the AP class
// reads its header variant, and the folder input and the feed readers read its flags.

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

// How the AP class reads the header of a type whose wire departs from the common one (SYN .. SOH ..
// US .. LF, then "p c slug").
enum class ApHeader {
    Standard,
    Irn,              // SOH, "IRN" and the IRN wire's own category codes
    NoStartSequence,  // the "p c slug" line opens the story
    SlugAfterStx,     // the slug follows the STX and may hold blanks
    SpanishAccents,   // the slug's VT accent sequences become letters
    PriorityE,        // priority 'e' whatever the header says
    NeedsSynSynSoh,   // a story without SYN SYN SOH anywhere is dropped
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
    ApHeader apHeader = ApHeader::Standard;
};

inline constexpr int kWireTypeCount = 128;

// The types code has to name: a class's own type, where the class serves one row, and the types a
// class tells apart. The rows use them too, so a number that drifts from its row fails to build.
inline constexpr int kWireLearfield = 5;
inline constexpr int kWireNOAA = 6;
inline constexpr int kWireCNN = 9;
inline constexpr int kWireMNN = 12;
inline constexpr int kWireCBS = 19;
inline constexpr int kWireSnapIn = 20;
inline constexpr int kWireSportsNet = 26;
inline constexpr int kWireEFE = 34;
inline constexpr int kWireGeneric = 37;
inline constexpr int kWireZCZCNNNN = 48;
inline constexpr int kWireDataServ = 59;
inline constexpr int kWireNetIndiana = 72;
inline constexpr int kWireBPartner = 74;
inline constexpr int kWireMBN = 78;
inline constexpr int kWireNPR = 79;
inline constexpr int kWireFileBase = 86;
inline constexpr int kWireDataLinkFL = 91;
inline constexpr int kWireCNNVbi = 93;
inline constexpr int kWireLANet = 95;
inline constexpr int kWireNWWS_WMO = 100;
inline constexpr int kWireCBS2 = 101;
inline constexpr int kWireDyn2ZCZC = 102;
inline constexpr int kWireEMWin = 103;
inline constexpr int kWireEas = 104;
inline constexpr int kWireEMWinNoaa = 123;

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
// Standard outside 0..127.
ApHeader ApHeaderOf(int wireType);
// A type whose row names a feed reader.
bool IsFeedType(int wireType);
// The article readers' types: only they read their category lists (the comment keys are written
// for every type).
bool ReadsCategoryLists(int wireType);
// Every input read is one story: the row sets no end marker.
bool HasNoEndMarker(int wireType);
