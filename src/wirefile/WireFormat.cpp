#include "wirefile/WireFormat.h"

#include <cstring>

#include "platform/Clock.h"

bool tagWireIndexEntry::IsEmpty() const { return IsEmptyEntry(bytes); }

std::uint16_t tagWireIndexEntry::StoryNumber() const { return ReadLe16(bytes + 34); }
std::uint16_t tagWireIndexEntry::HeaderFrame() const { return ReadLe16(bytes + 32); }
void tagWireIndexEntry::SetEmpty() { std::memset(bytes, '@', sizeof bytes); }

std::string SlugOf(const tagStoryHeader& header) {
    return std::string(header.szSlug, strnlen(header.szSlug, sizeof header.szSlug));
}

void EncodeStoryHeader(const tagStoryHeader& h, std::uint8_t* out) {
    std::memset(out, 0, kStoryHeaderSize);
    out[0] = static_cast<std::uint8_t>(h.cPriority);
    out[1] = static_cast<std::uint8_t>(h.cCategory);
    std::memcpy(out + 2, h.szSlug, 25);
    out[27] = h.byMonth;
    out[28] = h.byDay;
    out[29] = h.byYear;
    out[30] = h.byHour;
    out[31] = h.byMinute;
    WriteLe16(out + 32, h.wFrame);
    WriteLe16(out + 34, h.wIndex);
    WriteLe16(out + 36, h.wReserved);
    std::memcpy(out + 38, h.szExt, 4);
    WriteLe16(out + 42, h.wVersion);
    WriteLe16(out + 44, h.wWireType);
    WriteLe16(out + 46, h.wStoryStart);
    WriteLe16(out + 48, h.wBodyStart);
    std::memcpy(out + 50, h.byReserved, 6);
}

tagStoryHeader DecodeStoryHeader(const std::uint8_t* in) {
    tagStoryHeader h;
    h.cPriority = static_cast<char>(in[0]);
    h.cCategory = static_cast<char>(in[1]);
    std::memcpy(h.szSlug, in + 2, 25);
    h.byMonth = in[27];
    h.byDay = in[28];
    h.byYear = in[29];
    h.byHour = in[30];
    h.byMinute = in[31];
    h.wFrame = ReadLe16(in + 32);
    h.wIndex = ReadLe16(in + 34);
    h.wReserved = ReadLe16(in + 36);
    std::memcpy(h.szExt, in + 38, 4);
    h.wVersion = ReadLe16(in + 42);
    h.wWireType = ReadLe16(in + 44);
    h.wStoryStart = ReadLe16(in + 46);
    h.wBodyStart = ReadLe16(in + 48);
    std::memcpy(h.byReserved, in + 50, 6);
    return h;
}

void EncodeIndexEntry(const tagStoryHeader& header, tagWireIndexEntry& entry) {
    std::uint8_t all[kStoryHeaderSize];
    EncodeStoryHeader(header, all);
    std::memcpy(entry.bytes, all, kIndexEntrySize);
}

void StampLocalTime(tagStoryHeader& header, std::time_t now) {
    const std::tm local = platform::LocalTime(now);
    header.byMonth = static_cast<std::uint8_t>(local.tm_mon + 1);
    header.byDay = static_cast<std::uint8_t>(local.tm_mday);
    header.byYear = static_cast<std::uint8_t>(local.tm_year);
    header.byHour = static_cast<std::uint8_t>(local.tm_hour);
    header.byMinute = static_cast<std::uint8_t>(local.tm_min);
}

tagStoryHeader PlaceholderHeader(std::uint16_t number, std::uint16_t frame) {
    tagStoryHeader h;
    h.cPriority = 'z';
    h.cCategory = 'z';
    std::memcpy(h.szSlug, "Unknown", 8);
    StampLocalTime(h, platform::Clock().Now());
    h.wFrame = frame;
    h.wIndex = number;
    std::memcpy(h.szExt, "EXT", 4);
    h.wVersion = 1;
    return h;
}

void EncodeHeaderFrame(const tagStoryHeader& header, std::uint8_t* frame) {
    std::memset(frame, 0, kFrameSize);
    frame[kFrameTypeOffset] = kFrameTypeHeader;
    SetFrameNumber(frame, header.wIndex);
    EncodeStoryHeader(header, frame + kFramePayloadOffset);
}

void EncodeBreakFrame(std::uint16_t number, std::uint8_t* frame) {
    std::memset(frame, 0, kFrameSize);
    frame[kFrameTypeOffset] = kFrameTypeBreak;
    SetFrameNumber(frame, static_cast<std::uint16_t>(number + 1));
}
