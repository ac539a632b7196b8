/*
 * Maps each wire type number to its row: a name, a service class, the end markers that class sets
 * and, where given, a feed reader, a folder-file mode and an ApHeader variant. The rows sit in a
 * constexpr array at the index of their own type, and a static_assert checks this at compile time,
 * so FindWireType is a bounds check plus a direct index. Each accessor goes through FindWireType
 * and gives its own default for a type outside the table. The end-marker sets are shared
 * constants, named after what they hold, that many rows reuse.
 */
#include "capture/WireTypes.h"

#include <array>

namespace {

// The only set with no text: no matcher is used, and HasNoEndMarker reports true for every row
// built on it.
constexpr EndMarkers kNone{nullptr, nullptr, nullptr, false};
// A set given one text fills only m1; with a single matcher, all-must-match and any-one give the
// same verdict.
constexpr EndMarkers kEot{"\x04"};
constexpr EndMarkers kEtx{"\x03"};
// kLf and kCr end each story at one line end; rows 106, 107, 109 and 113 to 115, all of which name
// feed readers, use them.
constexpr EndMarkers kLf{"\n"};
constexpr EndMarkers kCr{"\r"};
constexpr EndMarkers kNnnn{"NNNN"};
constexpr EndMarkers kEotSoh{"\x04\x01"};
constexpr EndMarkers kEotEot{"\x04\x04"};
constexpr EndMarkers kCrLfFf{"\r\n\f"};
// Two texts with bAll false: whichever matches first ends the story.
constexpr EndMarkers kEotOrEtx{"\x04", "\x03", nullptr, false};
constexpr EndMarkers kStop{"$STOP"};
constexpr EndMarkers kMbnOff{"MBNOFF"};
constexpr EndMarkers kCbs2End{"Netwriter II  WWONE"};
constexpr EndMarkers kLearfieldEnd{"********** End of Message **********\r\n"};
constexpr EndMarkers kNetIndianaEnd{"(c) Network Indiana/N.I.W.S"};
constexpr EndMarkers kBPartnerEnd{"***** End Story *****"};

// Rows whose class is still to come name it in a comment and say None until it joins; their end
// markers are already those the class sets.
constexpr std::array<WireTypeRow, kWireTypeCount> kWireTypes = {{
    {0, "AP", ServiceClass::AP, kEot},
    {1, "Unknown", ServiceClass::None, kNone},
    {2, "REUTERS", ServiceClass::AP, kEot},
    {3, "NY_TIMES", ServiceClass::AP, kEot},
    {4, "UPI", ServiceClass::AP, kEot},
    {kWireLearfield, "LEARFIELD", ServiceClass::Learfield, kLearfieldEnd},
    {kWireNOAA, "NOAA_NWS", ServiceClass::NOAA, kNnnn},
    {7, "ZAPNEWS", ServiceClass::AP, kEot},
    {8, "ABC_FF", ServiceClass::None, kNone},
    {kWireCNN, "CNN", ServiceClass::CNNWire, kEotSoh},
    {10, "NPR_DACS", ServiceClass::None, kNone},
    {11, "NBC", ServiceClass::None, kNone},
    {kWireMNN, "MNN", ServiceClass::MNNWire, kEot},
    {13, "TX_STATE", ServiceClass::ZCZCNNNN, kNnnn},
    {14, "CP_BNEWS", ServiceClass::AP, kEot},
    {15, "WIN", ServiceClass::AP, kEot, FeedReader::None, FolderFiles::Plain, ApHeader::SlugAfterStx},
    {16, "ARNR", ServiceClass::None, kNone},
    {17, "URN", ServiceClass::None, kNone},
    {18, "KNRIDDER", ServiceClass::None, kNone},
    {kWireCBS, "CBS", ServiceClass::CBS, kCrLfFf},
    {kWireSnapIn, "SNAP_IN", ServiceClass::None, kNone},
    {21, "SNAP_OUT", ServiceClass::None, kNone},
    {22, "METROTRAF", ServiceClass::None, kNone},
    {23, "UPI_GUAM", ServiceClass::None, kNone},
    {24, "UPISLOW", ServiceClass::None, kNone},
    {25, "NOTIMEX", ServiceClass::None, kNone},
    {kWireSportsNet, "SPORT_NET", ServiceClass::SportsNet, kEot},
    {27, "NBC_TV", ServiceClass::AP, kEot},
    {28, "AFR", ServiceClass::None, kNone},
    {29, "ABC_ANPA", ServiceClass::AP, kEot},
    {30, "VOA", ServiceClass::None, kNone},
    {31, "KNRIDDER2", ServiceClass::None, kNone},
    {32, "MARKET", ServiceClass::None, kNone},
    {33, "AG_REUTER", ServiceClass::None, kNone},
    {kWireEFE, "EFE", ServiceClass::EFEWire, kEot},
    {35, "HILDEBRND", ServiceClass::None, kNone},
    {36, "USDA", ServiceClass::None, kNone},
    {kWireGeneric, "GENERIC", ServiceClass::Generic, kNone},
    {38, "AP_SPAN", ServiceClass::AP, kEot, FeedReader::None, FolderFiles::Plain, ApHeader::SpanishAccents},
    {39, "REUT_SPAN", ServiceClass::AP, kEot, FeedReader::None, FolderFiles::Plain, ApHeader::SpanishAccents},
    {40, "TRFQUICK", ServiceClass::None, kNone},
    {41, "TRFQUICK2", ServiceClass::None, kNone},
    {42, "SP_TICKER", ServiceClass::AP, kEot},
    {43, "Unknown", ServiceClass::None, kNone},
    {44, "Unknown", ServiceClass::None, kNone},
    {45, "BAY_CITY", ServiceClass::AP, kEot},
    {46, "ABC_TV", ServiceClass::AP, kEot},
    {47, "ANPA", ServiceClass::AP, kEot},
    {kWireZCZCNNNN, "ZCZC_NNNN", ServiceClass::ZCZCNNNN, kNnnn},
    {49, "FNS", ServiceClass::AP, kEot},
    {50, "EMPIRE_A", ServiceClass::AP, kEot},
    {51, "EMPIRE_Z", ServiceClass::ZCZCNNNN, kNnnn},
    {52, "FLEET_Z", ServiceClass::ZCZCNNNN, kNnnn},
    {53, "GAVIN", ServiceClass::AP, kEot},
    {54, "JOURNAL_G", ServiceClass::AP, kEot},
    {55, "KC_EMERG", ServiceClass::None, kNone},
    {56, "LA_TIMES", ServiceClass::AP, kEot},
    {57, "DC_TIMES", ServiceClass::AP, kEot},
    {58, "LA_CITY", ServiceClass::AP, kEot},
    {kWireDataServ, "DATASERV", ServiceClass::SnapIn, kEotEot},
    {60, "MUTUAL", ServiceClass::None, kNone},
    {61, "PR_NEWS", ServiceClass::AP, kEot},
    {62, "SHADDOW", ServiceClass::ZCZCNNNN, kNnnn},
    {63, "BUSINESS", ServiceClass::AP, kEot},
    {64, "NY_EBS", ServiceClass::ZCZCNNNN, kNnnn},
    {65, "CHI_CITY", ServiceClass::AP, kEot},
    {66, "STANDARD", ServiceClass::AP, kEot},
    {67, "CA_EDIS", ServiceClass::AP, kEot, FeedReader::None, FolderFiles::Plain, ApHeader::PriorityE},
    {68, "AFP", ServiceClass::AP, kEot},
    {69, "COMMODITY", ServiceClass::None, kNone},
    {70, "AFRTS", ServiceClass::None, kNone},
    {71, "TTS_AP", ServiceClass::None, kNone},
    {kWireNetIndiana, "NET_IN", ServiceClass::NetIndiana, kNetIndianaEnd},
    {73, "US_NEWS", ServiceClass::AP, kEot},
    {kWireBPartner, "BPARTNER", ServiceClass::BPartner, kBPartnerEnd},
    {75, "IRN", ServiceClass::AP, kNone, FeedReader::None, FolderFiles::Plain, ApHeader::Irn},
    {76, "PR_CHI", ServiceClass::AP, kEot},
    {77, "OLD_LA_NET", ServiceClass::None, kNone},
    {kWireMBN, "MBN_DATA", ServiceClass::MBNWire, kMbnOff},
    {kWireNPR, "NPR_DAC2", ServiceClass::NPR, kEtx},
    {80, "ABC3", ServiceClass::AP, kEot},
    {81, "N_BYTES", ServiceClass::None, kNone},
    {82, "USDA2", ServiceClass::None, kNone},
    {83, "AAA_MEP", ServiceClass::None, kNone},
    {84, "HILDANPA", ServiceClass::None, kNone},
    {85, "FWN", ServiceClass::AP, kEot},
    {kWireFileBase, "FILEBASE", ServiceClass::None, kNone},
    {87, "DATALINK", ServiceClass::None, kNone},
    {88, "KY_NEWS", ServiceClass::AP, kEot},
    {89, "METRO_MO", ServiceClass::None, kNone},
    {90, "DTLNK_TN", ServiceClass::None, kNone},
    {kWireDataLinkFL, "DTLNK_FL", ServiceClass::DataLinkFL, kNnnn},
    {92, "SNAP2", ServiceClass::None, kNone},
    {kWireCNNVbi, "CNN_VBI", ServiceClass::CNNWire, kStop},
    {94, "CNN_UPL", ServiceClass::None, kNone},
    {kWireLANet, "LA_NET", ServiceClass::LANet, kEotOrEtx},
    {96, "WESTWOOD", ServiceClass::None, kNone},
    {97, "PR_NEWS2", ServiceClass::None, kNone},
    {98, "METROSRC", ServiceClass::AP, kEot, FeedReader::None, FolderFiles::Plain, ApHeader::NeedsSynSynSoh},
    {99, "Unknown", ServiceClass::None, kNone},
    {kWireNWWS_WMO, "NWWS_WMO", ServiceClass::NWWS_WMO, kNone},
    {kWireCBS2, "CBS2", ServiceClass::CBS2, kCbs2End},
    {kWireDyn2ZCZC, "DYN_2_ZCZC", ServiceClass::Dyn2ZCZC, kNone},
    {kWireEMWin, "EMWIN", ServiceClass::EMWin, kNone},
    {kWireEas, "EAS", ServiceClass::Eas, kNone},
    {105, "METROSRC_FILE", ServiceClass::AP, kNone, FeedReader::None, FolderFiles::Plain, ApHeader::NoStartSequence},
    {106, "Unknown", ServiceClass::AP, kLf, FeedReader::QueryLine},
    {107, "Unknown", ServiceClass::AP, kLf, FeedReader::CaptureSwitch},
    {108, "Unknown", ServiceClass::AP, kEot, FeedReader::TildeRecord},
    {109, "Unknown", ServiceClass::AP, kLf, FeedReader::EventLine},
    {110, "Unknown", ServiceClass::None, kNone},
    {111, "Unknown", ServiceClass::AP, kNone, FeedReader::FixedColumns},
    {112, "Unknown", ServiceClass::AP, kNone, FeedReader::SlugCDataWire},
    {113, "Unknown", ServiceClass::AP, kLf, FeedReader::TitleArtist},
    {114, "Unknown", ServiceClass::AP, kCr, FeedReader::TitleArtist},
    {115, "Unknown", ServiceClass::AP, kCr, FeedReader::TabLine},
    {116, "Unknown", ServiceClass::AP, kNone, FeedReader::SectionWire},
    {117, "Unknown", ServiceClass::AP, kNone, FeedReader::UrgencyWire},
    {118, "Unknown", ServiceClass::AP, kNone, FeedReader::EscapedHtml},
    {119, "Unknown", ServiceClass::AP, kNone, FeedReader::HtmlDescription},
    {120, "Unknown", ServiceClass::AP, kNone, FeedReader::LinkedPage},
    {121, "Unknown", ServiceClass::AP, kNone, FeedReader::LinkedPage},
    {122, "Unknown", ServiceClass::AP, kNone, FeedReader::ConfigurableRss},
    {kWireEMWinNoaa, "Unknown", ServiceClass::EMWinNoaa, kNone},
    {124, "Unknown", ServiceClass::APXml, kNone, FeedReader::None, FolderFiles::WithReferencedFiles},
    {125, "Unknown", ServiceClass::AP, kNone, FeedReader::Article},
    {126, "Unknown", ServiceClass::AP, kNone, FeedReader::ArticleExport},
    {127, "Unknown", ServiceClass::AP, kNone, FeedReader::AudioItem, FolderFiles::WithMp3Companion},
}};

// Each index is compared with its row's nWireType, and the first mismatch gives false.
constexpr bool RowsAreInTypeOrder() {
    for (int i = 0; i < kWireTypeCount; ++i)
        if (kWireTypes[static_cast<std::size_t>(i)].nWireType != i)
            return false;
    return true;
}
// Inserting or dropping a row shifts every row after it off its index, and a named constant such
// as kWireCNN must equal its row's index, so any of these stops the build instead of misdirecting
// a lookup.
static_assert(RowsAreInTypeOrder(), "row N must be wire type N");

} // namespace

// The span views the static table, so it stays valid for the whole program and its index is the
// wire type.
std::span<const WireTypeRow> WireTypeRows() { return kWireTypes; }

// Negative numbers, and numbers of kWireTypeCount or more, give null; a service whose m_nWireType
// is still -1 finds no row. Inside the range, direct indexing is right because of the
// static_assert.
const WireTypeRow* FindWireType(int wireType) {
    if (wireType < 0 || wireType >= kWireTypeCount)
        return nullptr;
    return &kWireTypes[static_cast<std::size_t>(wireType)];
}

// Out-of-range types get None, the same class as rows whose class has not joined yet, so callers
// cannot tell them apart.
ServiceClass ServiceClassOf(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr ? row->serviceClass : ServiceClass::None;
}

// Out-of-range types get "Unknown", the name many rows also carry, so the name alone never shows
// that a number is outside the table.
const char* WireTypeName(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr ? row->pszName : "Unknown";
}

// Out-of-range types get FeedReader::None, the value rows 15 and 124 name explicitly.
FeedReader FeedReaderOf(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr ? row->feedReader : FeedReader::None;
}

// Out-of-range types get Standard; rows 15, 38, 39, 67, 75, 98 and 105 name other variants.
ApHeader ApHeaderOf(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr ? row->apHeader : ApHeader::Standard;
}

// Example: row 106 names QueryLine, so it is a feed type. Row 124 names FeedReader::None along
// with a folder mode, so it is not, and neither is -1.
bool IsFeedType(int wireType) { return FeedReaderOf(wireType) != FeedReader::None; }

// True only for the rows naming Article or ArticleExport, which are 125 and 126 here.
bool ReadsCategoryLists(int wireType) {
    const FeedReader reader = FeedReaderOf(wireType);
    return reader == FeedReader::Article || reader == FeedReader::ArticleExport;
}

// Only m1 is tested, in line with AddChar's rule that a null first marker leaves every matcher
// unused. An out-of-range type gives false, so it is not treated as markerless. The kWireGeneric
// row and row 75, both built on kNone, give true, and row 0, with its single marker, gives false.
bool HasNoEndMarker(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr && row->endMarkers.m1 == nullptr;
}
