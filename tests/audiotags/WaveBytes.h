#pragma once
// Small RIFF WAVE files built byte by byte, for the tag tests.
#include <cstdint>
#include <string>

namespace wavebytes {

inline std::string Le32(std::uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

inline std::string Le16(std::uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A chunk: id, size of the payload, payload; `pad` bytes of zero after it.
inline std::string Chunk(const std::string& id, const std::string& payload, std::size_t pad = 0) {
    return id + Le32(static_cast<std::uint32_t>(payload.size())) + payload + std::string(pad, '\0');
}

// A "fmt " chunk for PCM (format tag 1) or another tag; extra bytes follow the 16-byte record.
// avgBytes -1 is rate x align.
inline std::string Fmt(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t align,
                       std::uint16_t formatTag = 1, std::int64_t avgBytes = -1, const std::string& extra = {}) {
    if (avgBytes < 0)
        avgBytes = static_cast<std::int64_t>(rate) * align;
    std::string record = Le16(formatTag) + Le16(channels) + Le32(rate) + Le32(static_cast<std::uint32_t>(avgBytes)) +
                         Le16(align) + Le16(bits);
    if (!extra.empty())
        record += Le16(static_cast<std::uint16_t>(extra.size())) + extra;
    return Chunk("fmt ", record);
}

// "RIFF", the size of what follows, "WAVE", then the chunks.
inline std::string Riff(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// Audio bytes that are not zero, so padding and data cannot be mistaken for each other.
inline std::string Audio(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(0x11 + i % 200);
    return out;
}

// The tag chunk as this system lays it out: "LIST", L + 12, "INFO", "ICMT", L, the block.
inline std::string TagChunk(const std::string& block) {
    return "LIST" + Le32(static_cast<std::uint32_t>(block.size() + 12)) + "INFO" + "ICMT" +
           Le32(static_cast<std::uint32_t>(block.size())) + block;
}

inline std::uint32_t ReadLe32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

} // namespace wavebytes
