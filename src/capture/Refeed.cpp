// The refeed fields and the format words.
#include "capture/Refeed.h"

#include "platform/FileSystem.h"

#include <array>
#include <string>

namespace {

using Member = std::string tagRefeedFields::*;
// In Field's index order, from 0 for the artist to 14 for Tag1. The default category is not
// listed, so ClearFields leaves it alone.
constexpr std::array<Member, tagRefeedFields::kFieldCount> kFieldMembers = {
    &tagRefeedFields::m_strArtist,   &tagRefeedFields::m_strDescription, &tagRefeedFields::m_strAlbum,
    &tagRefeedFields::m_strLengthInSeconds, &tagRefeedFields::m_strUserName, &tagRefeedFields::m_strPassword,
    &tagRefeedFields::m_strFile,     &tagRefeedFields::m_strCategory,    &tagRefeedFields::m_strStatus,
    &tagRefeedFields::m_strOutCue,   &tagRefeedFields::m_strYear,        &tagRefeedFields::m_strISRC,
    &tagRefeedFields::m_strISCII,    &tagRefeedFields::m_strLabel,       &tagRefeedFields::m_strTag1,
};

struct FormatWord {
    const char* word;
    int format;
    bool urlOnly;
};
// Searched in order, and the first entry that matches wins; urlOnly entries are found only when
// bUrl is set.
constexpr FormatWord kFormatWords[] = {
    {"None", kRefeedNone, false},          {"Dial Global", kRefeedDialGlobal, false},
    {"Same", kRefeedSame, false},          {"Live365", kRefeedLive365, false},
    {"FreeStreams", kRefeedFreeStreams, false}, {"Inovonics_DPS", kRefeedInovonicsDps, false},
    {"SecureNet", kRefeedSecureNet, false}, {"SAM", kRefeedSam, true},
    {"ANDO", kRefeedAndo, true},           {"Triton", kRefeedTriton, true},
    {"TuneIn", kRefeedTuneIn, true},
};

// Each word is compared ignoring case, on a string copied from the view. Example: "triton" with
// bUrl false finds no entry.
const FormatWord* FindFormatWord(std::string_view word, bool bUrl) {
    for (const FormatWord& entry : kFormatWords)
        if ((bUrl || !entry.urlOnly) && platform::EqualsNoCase(std::string(word), entry.word))
            return &entry;
    return nullptr;
}

} // namespace

// index is used unchecked as an array position, so it must lie in 0 to 14.
std::string& tagRefeedFields::Field(int index) { return this->*kFieldMembers[static_cast<std::size_t>(index)]; }

const std::string& tagRefeedFields::Field(int index) const {
    return this->*kFieldMembers[static_cast<std::size_t>(index)];
}

void tagRefeedFields::ClearFields() {
    for (Member member : kFieldMembers)
        (this->*member).clear();
}

// A word not found gives kRefeedNone, which is also the number of "None" itself.
// IsRefeedFormatWord tells those two cases apart.
int RefeedFormatOfWord(std::string_view word, bool bUrl) {
    const FormatWord* entry = FindFormatWord(word, bUrl);
    return entry != nullptr ? entry->format : kRefeedNone;
}

bool IsRefeedFormatWord(std::string_view word, bool bUrl) { return FindFormatWord(word, bUrl) != nullptr; }
