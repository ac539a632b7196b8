/*
 * Holds the NWS product tables. There are nine groups of three-letter codes, each group carrying
 * one category character, plus ranges that map numeric product ids to category letters. At compile
 * time each group is checked and turned into a code text of four characters per entry. A lookup
 * then finds a code by string search and gets its entry by dividing the match position by four.
 * NwsLookup and DescribeProduct walk g_NwsProductGroups in array order, and BuildProductMap keeps
 * the first entry for each code. So, for either, the earliest group holding a code decides.
 */
#include "parsers/NwsProducts.h"

#include "parsers/Slug.h"

#include <algorithm>

namespace {

// Group 1 '=': administrative and service messages.
constexpr tagNwsProduct kAdmin[] = {
    {"ADR", "Wx Schedule"},    {"ADW", "NWWS Admin."},    {"RET", "Retransmit"},     {"ADA", "Alarm Admin."},
    {"ADM", "Admin Message"},  {"ADX", "Admin Notice"},   {"AIM", "Admin Info"},     {"ARM", "Admin Routing"},
    {"BAC", "Backup Request"}, {"FWA", "Fire Wx Admin"},  {"INI", "Admin Init."},    {"NET", "Network Msg"},
    {"NEX", "NEXRAD Status"},  {"PCD", "Precip Data"},    {"QCD", "QC Daily"},       {"QCH", "QC Hourly"},
    {"QCM", "QC Monthly"},     {"QCW", "QC Weekly"},      {"RCM", "Radar Coded"},    {"RRY", "Radiosonde Rpt"},
    {"TMA", "Tsunami Admin"},
};

// Group 2 '+': statements and advisories.
constexpr tagNwsProduct kAdvisories[] = {
    {"ASA", "Air Stagnation"}, {"DSA", "Dust Storm Adv"}, {"SSC", "Storm Summary"},  {"SMA", "Marine Stmt"},
    {"SPA", "Special Advsry"}, {"SPS", "Special Wx"},     {"TCW", "Tropical Watch"}, {"TCP", "Tropical Pub."},
    {"TCU", "Tropical Upd."},  {"SCA", "Small Craft"},    {"AHA", "Hazard Advsry"},  {"CHG", "Comp. Guidance"},
    {"CWA", "Center Wx Adv"},  {"NPW", "Non-Precip Wx"},  {"WSW", "Winter Weather"},
};

// Group 3 '\': forecasts.
constexpr tagNwsProduct kForecasts[] = {
    {"AGF", "Agri. Forecast"}, {"CSC", "Climate Summ."},  {"CWF", "Coastal Fcst"},   {"EFP", "Extended Fcst"},
    {"FFG", "Flash Fld Guid"}, {"FOF", "Forest Fire"},    {"FRF", "Fcst Review"},    {"FWF", "Fire Wx Fcst"},
    {"FWL", "Fire Wx Land"},   {"FWM", "Fire Wx Misc."},  {"FWP", "Fire Wx Outlk"},
    {"GLF", "Great Lakes"},    {"HOL", "Holiday Fcst"},   {"HSF", "High Seas Fcst"}, {"ICE", "Ice Forecast"},
    {"LFP", "Local Fcst"},     {"NOW", "Short Term"},     {"NSH", "Nearshore Mar."}, {"OCF", "Ocean Fcst"},
    {"OFF", "Offshore Fcst"},  {"REC", "Recreational"},   {"RFD", "Rangeland Fire"}, {"SAB", "Snow Avalanche"},
    {"SAF", "Agri. Spec."},    {"SDD", "Sounding Data"},  {"SFP", "State Fcst"},     {"TAV", "Travel Fcst"},
    {"TVL", "Travelers Fcst"}, {"UAG", "Upper Air Guid"}, {"ZFP", "Zone"},           {"SCS", "Selected City"},
    {"RVF", "River Forecast"}, {"AFP", "Area Fcst"},      {"SAT", "Satellite Int."}, {"AFD", "Area Discuss'n"},
    {"CAN", "Cancellation"},   {"CCF", "Coded Cities"},   {"COD", "Coded Analysis"}, {"ESP", "Ext Streamflow"},
    {"FA0", "Avtn Pacific"},   {"FA1", "Avtn Northeast"}, {"FA2", "Avtn Southeast"}, {"FA3", "Avtn Gulf"},
    {"FA4", "Avtn S Central"}, {"FA5", "Avtn N Central"}, {"FA6", "Avtn Rockies"},   {"FA7", "Avtn W Coast"},
    {"FA8", "Avtn Alaska"},    {"FA9", "Avtn Hawaii"},    {"FAK", "Avtn Alaska Ar"}, {"FAV", "Avtn Advisory"},
    {"FD0", "Winds Aloft 0"},  {"FD1", "Winds Aloft 1"},  {"FD2", "Winds Aloft 2"},  {"FD3", "Winds Aloft 3"},
    {"FD8", "Winds Aloft 8"},  {"FD9", "Winds Aloft 9"},  {"FFV", "Flash Fld Vol."}, {"FMR", "Fcst Manual"},
    {"FOH", "Freezing Level"}, {"FTA", "Terminal Amend"}, {"FTJ", "Terminal J"},     {"FTP", "Terminal P"},
    {"FWC", "MOS Guidance"},   {"FWE", "Fire Wx Ext."},   {"FWS", "Spot Fire Wx"},   {"FXU", "Upper Air Fcst"},
    {"FXX", "Misc. Fcst"},     {"GFT", "Ground Frost"},   {"MVF", "Marine Verif."},  {"OFA", "Offshore Avtn"},
    {"PBF", "Point Fcst"},     {"QPF", "Quant. Precip"},  {"RDF", "Revised Dig Fc"}, {"RDG", "Revised Dig Gd"},
    {"RZF", "Revised Zone"},   {"SGW", "Svr Guidance"},   {"SMF", "Smoke Mgmt"},     {"TAF", "Terminal Fcst"},
    {"VER", "Verification"},
};

// Group 4 '|': observations, summaries and data. WST has no name.
constexpr tagNwsProduct kObservations[] = {
    {"ABV", "Upper Air Data"}, {"AGO", "Agri. Obs."},     {"AOA", "Air Obs Alaska"},
    {"AQI", "Air Quality"},    {"CGR", "Coast Guard"},    {"DAO", "Daily Obs."},     {"EQR", "Earthquake Rpt"},
    {"LCO", "Local Coop Obs"}, {"LSR", "Local Storm"},    {"MAN", "Upper Air Man."}, {"MOB", "Mobile Obs."},
    {"OMR", "Other Marine"},   {"OSO", "Other Surf Obs"}, {"OUA", "Other Upper Ai"}, {"PLS", "Pilot Reports"},
    {"RNS", "Rain Summary"},   {"RR1", "Hydro Data 1"},   {"RR2", "Hydro Data 2"},   {"RR3", "Hydro Data 3"},
    {"RR4", "Hydro Data 4"},   {"RR5", "Hydro Data 5"},   {"RR6", "Hydro Data 6"},   {"RR7", "Hydro Data 7"},
    {"RR8", "Hydro Data 8"},   {"RR9", "Hydro Data 9"},   {"RRA", "Hydro Data A"},   {"RRM", "Hydro Data M"},
    {"SAD", "Daily Surface"},  {"SGL", "Upper Air Sig."}, {"STO", "Road Cond."},     {"TCE", "Tropical Est."},
    {"TID", "Tide Data"},      {"AGG", "Agri. Obs. G"},   {"AGM", "Agri. Obs. M"},   {"AIR", "Air Report"},
    {"ALN", "Aviation Loc."},  {"APG", "Air Pollution"},  {"ARP", "Aircraft Rpt"},   {"ARS", "Aircraft Summ."},
    {"AVM", "Avtn Monthly"},   {"AWS", "Area Wx Summ."},  {"AWU", "Area Wx Update"}, {"BOY", "Buoy Report"},
    {"BSO", "Basin Obs."},     {"CDO", "Climate Obs."},   {"CWS", "Center Wx Stmt"}, {"EEG", "Elev. Obs."},
    {"ESG", "Streamflow Gd"},  {"FAN", "Avtn Notice"},    {"FBP", "Fire Behavior"},  {"FFH", "Flash Fld Hdw."},
    {"FPC", "Fcst Precip"},    {"FRH", "Freezing Hgt."},  {"FWO", "Fire Wx Obs."},   {"FZL", "Freezing Lvl"},
    {"GWN", "Ground Water N"}, {"GWV", "Ground Water V"}, {"HDP", "Hydro Precip"},   {"HRR", "Hourly Report"},
    {"IAO", "Aircraft Obs."},  {"IOB", "Ice Obs."},       {"LAW", "Lake Report"},    {"LLS", "Lake Levels"},
    {"MAP", "Mean Areal Pr."}, {"MCI", "Mesoscale Info"}, {"MTR", "Metar Surf. Wx"}, {"OCD", "Ocean Data"},
    {"OSW", "Ocean Surface"},  {"PIB", "Pilot Briefing"}, {"PMD", "Prog. Discuss."}, {"QPS", "Precip Summary"},
    {"RAR", "Radar Report"},   {"RAT", "Radar Table"},    {"RAY", "Radar Summary"},  {"RCA", "Radar Coded A"},
    {"REX", "Radar Extended"}, {"RIM", "Radar Image"},    {"ROB", "Regional Obs."},  {"ROC", "Regional Obs C"},
    {"RRC", "Hydro Data C"},   {"RRT", "Hydro Data T"},   {"RRX", "Hydro Data X"},   {"RTA", "Regional Temp"},
    {"RTM", "Regional Max."},  {"RVI", "River Ice"},      {"SAO", "Surface Obs."},   {"SCD", "Supp. Climate"},
    {"SCP", "Satellite Pr."},  {"SDO", "Supp. Obs."},     {"SEO", "Seismic Obs."},   {"SIG", "Sigmet"},
    {"SMG", "Snow Melt"},      {"SOD", "Summary of Day"}, {"SPE", "Sat. Precip"},    {"SSI", "Ship Summary"},
    {"SSM", "Synoptic Obs."},  {"SWD", "Soil Water"},     {"SWP", "Spot Wx Point"},  {"TAP", "Temp/Precip"},
    {"THP", "Temp/Humidity"},  {"UJX", "Upper Air Extr"}, {"VIL", "Radar VIL"},      {"WA0", "Airmet 0"},
    {"WA1", "Airmet 1"},       {"WA2", "Airmet 2"},       {"WA3", "Airmet 3"},       {"WA4", "Airmet 4"},
    {"WA5", "Airmet 5"},       {"WA6", "Airmet 6"},       {"WA7", "Airmet 7"},       {"WA8", "Airmet 8"},
    {"WA9", "Airmet 9"},       {"WAC", "Airmet C"},       {"WPD", "Wx Prog. Disc."}, {"WS0", "Sigmet 0"},
    {"WS1", "Sigmet 1"},       {"WS2", "Sigmet 2"},       {"WS3", "Sigmet 3"},       {"WS4", "Sigmet 4"},
    {"WS5", "Sigmet 5"},       {"WS6", "Sigmet 6"},       {"WS7", "Sigmet 7"},       {"WS8", "Sigmet 8"},
    {"WS9", "Sigmet 9"},       {"WST", ""},
};

// Group 5 '[': outlooks.
constexpr tagNwsProduct kOutlooks[] = {
    {"30A", "30 Day Outlook"}, {"30L", "30 Day Long"},    {"30N", "30 Day Narr."},   {"90N", "90 Day Narr."},
    {"EOL", "Extended Outlk"}, {"EON", "Ext. Outlook N"}, {"ESF", "Flood Outlook"},  {"ESS", "Water Supply"},
    {"PWO", "Public Svr Out"}, {"TWO", "Tropical Outlk"}, {"SWO", "Severe Weather"}, {"DDO", "Day Outlook"},
    {"FDI", "Fire Danger"},    {"GLO", "Great Lakes Ou"},
};

// Group 6 '{': warnings.
constexpr tagNwsProduct kWarnings[] = {
    {"AWG", "Avtn Warning"},   {"CEM", "Civil Emergncy"},
    {"CFW", "Coastal Flood"},  {"FFW", "Flash Flood"},    {"FLW", "Flood Warning"},  {"LSH", "Lakeshore Warn"},
    {"MAW", "Marine Warning"}, {"SMW", "Special Marine"}, {"SVR", "Severe Tstorm"},  {"TOR", "TORNADO"},
    {"SDS", "Dust Storm"},     {"RVR", "River Warning"},  {"FFI", "Flash Fld Info"}, {"STW", "Storm Warning"},
    {"AWW", "Airport Warn."},  {"FOX", "Fire Outlook X"}, {"FWN", "Fire Wx Notice"}, {"MTP", "Marine Tropic"},
    {"RFW", "Red Flag"},       {"TCD", "Tropical Disc."}, {"TCM", "Tropical Mar."},  {"TSM", "TSUNAMI/SEISMC"},
    {"WVM", "Volcano"},
};

// Group 7 ']': watches and statements.
constexpr tagNwsProduct kWatches[] = {
    {"CFA", "Coastal Fld Wt"}, {"CFS", "Coastal Fld St"}, {"FFA", "Flash Fld Wtch"},
    {"FFS", "Flash Fld Stmt"}, {"FLS", "Flood Stmt"},     {"HLS", "Hurricane Stmt"}, {"MWS", "Marine Wx Stmt"},
    {"SEL", "Severe Watch"},   {"SLS", "Svr Local Stmt"}, {"SVS", "SEVERE WX Stmt"}, {"TSU", "TSUNAMI"},
    {"FFM", "Flash Fld Msg"},  {"SAW", "Svr Watch Area"}, {"SEV", "Severe Summary"}, {"SPF", "Storm Prob."},
    {"WCM", "Watch Correct."}, {"WWA", "Watch Status"},
};

// Group 8 'Z': summaries and reports. RCS has no name.
constexpr tagNwsProduct kSummaries[] = {
    {"IWC", "Wind Chill"},     {"NAH", "National Hydro"}, {"WCR", "Weekly Crop"},    {"WDA", "Weekly Data"},
    {"CLI", "Daily Climate"},  {"CLM", "Monthly Climat"}, {"WMD", "Wx Discussion"},  {"FLN", "Flood Notice"},
    {"RVA", "River Summary"},  {"ADN", "National Admin"}, {"NWX", "National Wx"},    {"RER", "Record Report"},
    {"RWS", "Regional Wx"},    {"STP", "State Temp."},    {"SWR", "State Wx Round"}, {"SWS", "State Wx Summ."},
    {"TPT", "Temp/Precip T."}, {"TWD", "Tropical Disc."}, {"TWS", "Tropical Summ."}, {"PSH", "Post Storm"},
    {"ACR", "Crop Report"},    {"BRT", "Hourly Roundup"}, {"CMM", "Climate Month"},  {"DSM", "Daily Summary"},
    {"GLS", "Great Lakes St"}, {"PAR", "Hourly Precip"},  {"PIR", "Public Info"},    {"PRC", "Precip Summary"},
    {"REP", "Weather Report"}, {"RRS", "Hydro Summary"},  {"SAM", "Space Alert"},    {"SCC", "Storm Summary"},
    {"SFD", "State Fcst D."},  {"SHI", "Ship Report I"},  {"SHN", "Ship Report N"},  {"SHP", "Ship Report"},
    {"SSR", "Sunrise/Sunset"}, {"STA", "Network Status"}, {"STD", "Satellite Stat"}, {"WRK", "Work Schedule"},
    {"RCS", ""},
};

// Group 9 '1': everything else.
constexpr tagNwsProduct kMiscellaneous[] = {
    {"OPU", "Misc Products"},  {"RVM", "River Misc."},    {"MIS", "Misc. Message"},  {"18A", "18 Hour Prog."},
    {"24A", "24 Hour Prog."},  {"5TC", "5 Day Temp."},    {"GPH", "Geopotential"},   {"GRA", "Graphic A"},
    {"GRD", "Graphic D"},      {"GRE", "Graphic E"},      {"GRM", "Graphic M"},      {"GRR", "Graphic R"},
    {"GRU", "Graphic U"},      {"HMD", "Hydro Met Disc"}, {"MBK", "Model Backup"},   {"MCP", "Model Comp."},
    {"MIM", "Model Image"},    {"MRM", "Model Run M"},    {"MRP", "Model Run P"},    {"MSM", "Model Summary"},
    {"MTT", "Model Text"},     {"OAV", "Other Avtn"},     {"PLT", "Plot Data"},      {"PVM", "Prog. Verify"},
    {"REF", "Reference"},      {"SIM", "Simulation"},     {"TWB", "Transcribed Wx"},
};

// Used only in the static_assert below, so a bad entry stops the build.
template <std::size_t N>
constexpr bool ValidGroup(const tagNwsProduct (&products)[N]) {
    // Every code must be exactly three characters and every name at most kNwsNameLength. JoinCodes
    // and the divide-by-four lookup depend on the first rule.
    return std::all_of(products, products + N,
                       [](const tagNwsProduct& p) { return p.code.size() == 3 && p.name.size() <= kNwsNameLength; });
}

// The group's code text: each code and a blank.
template <std::size_t N>
constexpr std::array<char, 4 * N> JoinCodes(const tagNwsProduct (&products)[N]) {
    // 4 * N characters with no terminator: kAdmin's 21 entries give 84, "ADR ADW RET ..." with a
    // blank after the last code too.
    std::array<char, 4 * N> text{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t c = 0; c < 3; ++c)
            text[4 * i + c] = products[i].code[c];
        text[4 * i + 3] = ' ';
    }
    return text;
}

// All nine groups are checked; a group added to g_NwsProductGroups needs adding here as well.
static_assert(ValidGroup(kAdmin) && ValidGroup(kAdvisories) && ValidGroup(kForecasts) && ValidGroup(kObservations) &&
              ValidGroup(kOutlooks) && ValidGroup(kWarnings) && ValidGroup(kWatches) && ValidGroup(kSummaries) &&
              ValidGroup(kMiscellaneous));

constexpr auto kAdminCodes = JoinCodes(kAdmin);
constexpr auto kAdvisoryCodes = JoinCodes(kAdvisories);
constexpr auto kForecastCodes = JoinCodes(kForecasts);
constexpr auto kObservationCodes = JoinCodes(kObservations);
constexpr auto kOutlookCodes = JoinCodes(kOutlooks);
constexpr auto kWarningCodes = JoinCodes(kWarnings);
constexpr auto kWatchCodes = JoinCodes(kWatches);
constexpr auto kSummaryCodes = JoinCodes(kSummaries);
constexpr auto kMiscellaneousCodes = JoinCodes(kMiscellaneous);

// The view spans all N characters, since the arrays have no terminator to stop at.
template <std::size_t N>
constexpr std::string_view View(const std::array<char, N>& text) {
    return std::string_view(text.data(), N);
}

} // namespace

// Each entry is the group's category character, its code text and its products, and the array
// order is the search order. The code texts live in namespace-scope constexpr arrays, so these
// views stay valid for the program's life.
const std::array<tagNwsProductGroup, kNwsGroupCount> g_NwsProductGroups = {{
    {'=', View(kAdminCodes), kAdmin},
    {'+', View(kAdvisoryCodes), kAdvisories},
    {'\\', View(kForecastCodes), kForecasts},
    {'|', View(kObservationCodes), kObservations},
    {'[', View(kOutlookCodes), kOutlooks},
    {'{', View(kWarningCodes), kWarnings},
    {']', View(kWatchCodes), kWatches},
    {'Z', View(kSummaryCodes), kSummaries},
    {'1', View(kMiscellaneousCodes), kMiscellaneous},
}};

// Together the ranges cover 1 to 3799 with no overlap. They are listed out of numeric order (100
// to 199 follows 300 to 599), which does not matter for that reason.
const std::array<tagProductIdRange, kProductIdRangeCount> g_ProductIdRanges = {{
    {1, 99, 'A'},       {200, 299, 'B'},    {300, 599, 'C'},    {100, 199, 'D'},    {600, 674, 'E'},
    {675, 874, 'F'},    {875, 1094, 'G'},   {1095, 1244, 'H'},  {1245, 1443, 'I'},  {1444, 1543, 'J'},
    {1544, 1718, 'K'},  {1719, 1843, 'L'},  {1844, 2003, 'M'},  {2004, 2143, 'N'},  {2144, 2268, 'O'},
    {2269, 2393, 'P'},  {2394, 2518, 'Q'},  {2519, 2643, 'R'},  {2644, 2793, 'S'},  {2794, 3093, 'T'},
    {3094, 3293, 'U'},  {3294, 3493, 'V'},  {3494, 3643, 'W'},  {3644, 3799, 'X'},
}};

// Returns the first group holding the code, with the product's name. "TOR" is not in the first
// five groups. In the warnings text it is found at 36, and 36 / 4 = 9 gives TORNADO in category
// '{'.
std::optional<NwsMatch> NwsLookup(std::string_view code) {
    // Any other length, such as an empty or two-character code, finds nothing.
    if (code.size() != 3)
        return std::nullopt;
    for (const tagNwsProductGroup& group : g_NwsProductGroups) {
        // Each entry is three non-blank characters then a blank, so a code of three non-blank
        // characters can only match a whole entry at a multiple of four.
        const std::size_t at = group.strCodes.find(code);
        if (at == std::string_view::npos)
            continue;
        const std::size_t index = at / 4;
        // WST and RCS have empty names, so they report a category with an empty name.
        return NwsMatch{group.cCategory, index < group.products.size() ? group.products[index].name : std::string_view()};
    }
    return std::nullopt;
}

// An unknown code leaves the header untouched. A known code with an empty name sets only the
// category. Otherwise "-" and the name follow the slug, so a slug of "ABCTORDEF" gets "-TORNADO"
// added.
void DescribeProduct(std::string_view code, tagStoryHeader& header) {
    const std::optional<NwsMatch> match = NwsLookup(code);
    if (!match)
        return;
    header.cCategory = match->category;
    if (match->name.empty())
        return;
    AppendToSlug(header.szSlug, "-");
    AppendToSlug(header.szSlug, match->name);
}

// Builds a map keyed by code that carries each product's name, group category and code.
std::unordered_map<std::string, tagHeadlineCatPri> BuildProductMap() {
    std::unordered_map<std::string, tagHeadlineCatPri> map;
    for (const tagNwsProductGroup& group : g_NwsProductGroups) {
        for (const tagNwsProduct& product : group.products) {
            tagHeadlineCatPri entry;
            entry.strHeadline = product.name;
            entry.cCategory = group.cCategory;
            // Copies at most sizeof szCode - 1 characters of the code.
            product.code.copy(entry.szCode, sizeof entry.szCode - 1);
            // try_emplace keeps the entry seen first for a code, matching the group order
            // NwsLookup uses.
            map.try_emplace(std::string(product.code), std::move(entry));
        }
    }
    return map;
}

// Searches the ranges in order. 150 gives 'D' and 3799 gives 'X', while 0 or 3800 match no range
// and give 'z'.
char CategoryForProductId(unsigned productId) {
    const auto range = std::find_if(g_ProductIdRanges.begin(), g_ProductIdRanges.end(), [&](const tagProductIdRange& r) {
        return productId >= r.first && productId <= r.last;
    });
    return range == g_ProductIdRanges.end() ? 'z' : range->cCategory;
}
