#include "capture/WireTypes.h"

#include <array>

namespace {

constexpr EndMarkers kNone{nullptr, nullptr, nullptr, false};
constexpr EndMarkers kEot{"\x04"};
constexpr EndMarkers kEtx{"\x03"};
constexpr EndMarkers kLf{"\n"};
constexpr EndMarkers kCr{"\r"};
constexpr EndMarkers kNnnn{"NNNN"};
constexpr EndMarkers kEotSoh{"\x04\x01"};
constexpr EndMarkers kEotEot{"\x04\x04"};
constexpr EndMarkers kCrLfFf{"\r\n\f"};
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
    {0, "AP", ServiceClass::AP, kEot, false},
    {1, "Unknown", ServiceClass::None, kNone, false},
    {2, "REUTERS", ServiceClass::AP, kEot, false},
    {3, "NY_TIMES", ServiceClass::AP, kEot, false},
    {4, "UPI", ServiceClass::AP, kEot, false},
    {5, "LEARFIELD", ServiceClass::Learfield, kLearfieldEnd, false},
    {6, "NOAA_NWS", ServiceClass::NOAA, kNnnn, false},
    {7, "ZAPNEWS", ServiceClass::AP, kEot, false},
    {8, "ABC_FF", ServiceClass::None, kNone, false},
    {9, "CNN", ServiceClass::CNNWire, kEotSoh, false},
    {10, "NPR_DACS", ServiceClass::None, kNone, false},
    {11, "NBC", ServiceClass::None, kNone, false},
    {12, "MNN", ServiceClass::MNNWire, kEot, false},
    {13, "TX_STATE", ServiceClass::ZCZCNNNN, kNnnn, false},
    {14, "CP_BNEWS", ServiceClass::AP, kEot, false},
    {15, "WIN", ServiceClass::AP, kEot, false},
    {16, "ARNR", ServiceClass::None, kNone, false},
    {17, "URN", ServiceClass::None, kNone, false},
    {18, "KNRIDDER", ServiceClass::None, kNone, false},
    {19, "CBS", ServiceClass::CBS, kCrLfFf, false},
    {20, "SNAP_IN", ServiceClass::None, kNone, false},
    {21, "SNAP_OUT", ServiceClass::None, kNone, false},
    {22, "METROTRAF", ServiceClass::None, kNone, false},
    {23, "UPI_GUAM", ServiceClass::None, kNone, false},
    {24, "UPISLOW", ServiceClass::None, kNone, false},
    {25, "NOTIMEX", ServiceClass::None, kNone, false},
    {26, "SPORT_NET", ServiceClass::SportsNet, kEot, false},
    {27, "NBC_TV", ServiceClass::AP, kEot, false},
    {28, "AFR", ServiceClass::None, kNone, false},
    {29, "ABC_ANPA", ServiceClass::AP, kEot, false},
    {30, "VOA", ServiceClass::None, kNone, false},
    {31, "KNRIDDER2", ServiceClass::None, kNone, false},
    {32, "MARKET", ServiceClass::None, kNone, false},
    {33, "AG_REUTER", ServiceClass::None, kNone, false},
    {34, "EFE", ServiceClass::EFEWire, kEot, false},
    {35, "HILDEBRND", ServiceClass::None, kNone, false},
    {36, "USDA", ServiceClass::None, kNone, false},
    {37, "GENERIC", ServiceClass::Generic, kNone, false},
    {38, "AP_SPAN", ServiceClass::AP, kEot, false},
    {39, "REUT_SPAN", ServiceClass::AP, kEot, false},
    {40, "TRFQUICK", ServiceClass::None, kNone, false},
    {41, "TRFQUICK2", ServiceClass::None, kNone, false},
    {42, "SP_TICKER", ServiceClass::AP, kEot, false},
    {43, "Unknown", ServiceClass::None, kNone, false},
    {44, "Unknown", ServiceClass::None, kNone, false},
    {45, "BAY_CITY", ServiceClass::AP, kEot, false},
    {46, "ABC_TV", ServiceClass::AP, kEot, false},
    {47, "ANPA", ServiceClass::AP, kEot, false},
    {48, "ZCZC_NNNN", ServiceClass::ZCZCNNNN, kNnnn, false},
    {49, "FNS", ServiceClass::AP, kEot, false},
    {50, "EMPIRE_A", ServiceClass::AP, kEot, false},
    {51, "EMPIRE_Z", ServiceClass::ZCZCNNNN, kNnnn, false},
    {52, "FLEET_Z", ServiceClass::ZCZCNNNN, kNnnn, false},
    {53, "GAVIN", ServiceClass::AP, kEot, false},
    {54, "JOURNAL_G", ServiceClass::AP, kEot, false},
    {55, "KC_EMERG", ServiceClass::None, kNone, false},
    {56, "LA_TIMES", ServiceClass::AP, kEot, false},
    {57, "DC_TIMES", ServiceClass::AP, kEot, false},
    {58, "LA_CITY", ServiceClass::AP, kEot, false},
    {59, "DATASERV", ServiceClass::SnapIn, kEotEot, false},
    {60, "MUTUAL", ServiceClass::None, kNone, false},
    {61, "PR_NEWS", ServiceClass::AP, kEot, false},
    {62, "SHADDOW", ServiceClass::ZCZCNNNN, kNnnn, false},
    {63, "BUSINESS", ServiceClass::AP, kEot, false},
    {64, "NY_EBS", ServiceClass::ZCZCNNNN, kNnnn, false},
    {65, "CHI_CITY", ServiceClass::AP, kEot, false},
    {66, "STANDARD", ServiceClass::AP, kEot, false},
    {67, "CA_EDIS", ServiceClass::AP, kEot, false},
    {68, "AFP", ServiceClass::AP, kEot, false},
    {69, "COMMODITY", ServiceClass::None, kNone, false},
    {70, "AFRTS", ServiceClass::None, kNone, false},
    {71, "TTS_AP", ServiceClass::None, kNone, false},
    {72, "NET_IN", ServiceClass::NetIndiana, kNetIndianaEnd, false},
    {73, "US_NEWS", ServiceClass::AP, kEot, false},
    {74, "BPARTNER", ServiceClass::BPartner, kBPartnerEnd, false},
    {75, "IRN", ServiceClass::AP, kNone, false},
    {76, "PR_CHI", ServiceClass::AP, kEot, false},
    {77, "OLD_LA_NET", ServiceClass::None, kNone, false},
    {78, "MBN_DATA", ServiceClass::MBNWire, kMbnOff, false},
    {79, "NPR_DAC2", ServiceClass::NPR, kEtx, false},
    {80, "ABC3", ServiceClass::AP, kEot, false},
    {81, "N_BYTES", ServiceClass::None, kNone, false},
    {82, "USDA2", ServiceClass::None, kNone, false},
    {83, "AAA_MEP", ServiceClass::None, kNone, false},
    {84, "HILDANPA", ServiceClass::None, kNone, false},
    {85, "FWN", ServiceClass::AP, kEot, false},
    {86, "FILEBASE", ServiceClass::None, kNone, false},
    {87, "DATALINK", ServiceClass::None, kNone, false},
    {88, "KY_NEWS", ServiceClass::AP, kEot, false},
    {89, "METRO_MO", ServiceClass::None, kNone, false},
    {90, "DTLNK_TN", ServiceClass::None, kNone, false},
    {91, "DTLNK_FL", ServiceClass::DataLinkFL, kNnnn, false},
    {92, "SNAP2", ServiceClass::None, kNone, false},
    {93, "CNN_VBI", ServiceClass::CNNWire, kStop, false},
    {94, "CNN_UPL", ServiceClass::None, kNone, false},
    {95, "LA_NET", ServiceClass::LANet, kEotOrEtx, false},
    {96, "WESTWOOD", ServiceClass::None, kNone, false},
    {97, "PR_NEWS2", ServiceClass::None, kNone, false},
    {98, "METROSRC", ServiceClass::AP, kEot, false},
    {99, "Unknown", ServiceClass::None, kNone, false},
    {100, "NWWS_WMO", ServiceClass::NWWS_WMO, kNone, false},
    {101, "CBS2", ServiceClass::CBS2, kCbs2End, false},
    {102, "DYN_2_ZCZC", ServiceClass::Dyn2ZCZC, kNone, false},
    {103, "EMWIN", ServiceClass::EMWin, kNone, false},
    {104, "EAS", ServiceClass::Eas, kNone, false},
    {105, "METROSRC_FILE", ServiceClass::AP, kNone, false},
    {106, "Unknown", ServiceClass::AP, kLf, true},
    {107, "Unknown", ServiceClass::AP, kLf, true},
    {108, "Unknown", ServiceClass::AP, kEot, true},
    {109, "Unknown", ServiceClass::AP, kLf, true},
    {110, "Unknown", ServiceClass::None, kNone, false},
    {111, "Unknown", ServiceClass::AP, kNone, true},
    {112, "Unknown", ServiceClass::AP, kNone, true},
    {113, "Unknown", ServiceClass::AP, kLf, true},
    {114, "Unknown", ServiceClass::AP, kCr, true},
    {115, "Unknown", ServiceClass::AP, kCr, true},
    {116, "Unknown", ServiceClass::AP, kNone, true},
    {117, "Unknown", ServiceClass::AP, kNone, true},
    {118, "Unknown", ServiceClass::AP, kNone, true},
    {119, "Unknown", ServiceClass::AP, kNone, true},
    {120, "Unknown", ServiceClass::AP, kNone, true},
    {121, "Unknown", ServiceClass::AP, kNone, true},
    {122, "Unknown", ServiceClass::AP, kNone, true},
    {123, "Unknown", ServiceClass::EMWinNoaa, kNone, false},
    {124, "Unknown", ServiceClass::APXml, kNone, false, FolderFiles::WithReferencedFiles},
    {125, "Unknown", ServiceClass::AP, kNone, true},
    {126, "Unknown", ServiceClass::AP, kNone, true},
    {127, "Unknown", ServiceClass::AP, kNone, true, FolderFiles::WithMp3Companion},
}};

constexpr bool RowsAreInTypeOrder() {
    for (int i = 0; i < kWireTypeCount; ++i)
        if (kWireTypes[static_cast<std::size_t>(i)].nWireType != i)
            return false;
    return true;
}
static_assert(RowsAreInTypeOrder(), "row N must be wire type N");

} // namespace

std::span<const WireTypeRow> WireTypeRows() { return kWireTypes; }

const WireTypeRow* FindWireType(int wireType) {
    if (wireType < 0 || wireType >= kWireTypeCount)
        return nullptr;
    return &kWireTypes[static_cast<std::size_t>(wireType)];
}

ServiceClass ServiceClassOf(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr ? row->serviceClass : ServiceClass::None;
}

const char* WireTypeName(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr ? row->pszName : "Unknown";
}

bool IsFeedType(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr && row->bFeed;
}

bool HasNoEndMarker(int wireType) {
    const WireTypeRow* row = FindWireType(wireType);
    return row != nullptr && row->endMarkers.m1 == nullptr;
}
