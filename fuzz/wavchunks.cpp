// The WAV chunk walker, the tags read, written back and read again.
// - An input that starts with "RIFF" is the file itself, any bytes: a file whose tags could be
//   written reads back with the same length; a write that fails leaves the file as it was, and no
//   write leaves a temporary file behind.
// - Any other input describes a well-formed file the harness writes (the format, the audio bytes,
//   chunks of any name before and after the audio, an old tag among them; every chunk of an even
//   size and the audio of a multiple of four bytes, so no padding rule is in question). Its tags
//   are written, and the new file holds every byte before the audio's end as it was (the RIFF size
//   alone changes, to the new length), and behind the audio each chunk that followed it but the
//   old tag, in order.
#include "FuzzSupport.h"

#include "audiotags/AudioFileHeader.h"
#include "platform/FileSystem.h"

#include <string>
#include <vector>

namespace {

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Chunk(std::string_view id, std::string_view content) {
    std::string chunk(id);
    PutLe(chunk, static_cast<std::uint32_t>(content.size()), 4);
    chunk += content;
    return chunk;
}

// A chunk of a name and an even length from the input; never one a reader would take for the
// format, the audio or a tag.
std::string OtherChunk(fuzz::Input& input) {
    std::string id = "x";
    for (int i = 0; i < 3; ++i)
        id += static_cast<char>('a' + input.Byte() % 26);
    std::string content(input.Take(input.Byte() * 2u));
    content.resize(content.size() & ~std::size_t{1}, '\0');
    return Chunk(id, content);
}

struct MadeWave {
    std::string bytes;
    std::size_t audioEnd = 0;        // where the audio ends
    std::vector<std::string> after;  // the chunks behind the audio that a write keeps
};

MadeWave Made(fuzz::Input& input) {
    const std::uint8_t shape = input.Byte();
    const std::uint16_t channels = 1 + input.Byte() % 8;
    const std::uint16_t bits = 8 * (1 + input.Byte() % 4);
    const std::uint32_t rate = 8000 + input.Word() * 3u;
    const std::uint16_t formatTag = (shape & 0x40) ? 3 : 1;
    std::string format;
    PutLe(format, formatTag, 2);
    PutLe(format, channels, 2);
    PutLe(format, rate, 4);
    PutLe(format, rate * channels * bits / 8, 4);
    PutLe(format, channels * bits / 8, 2);
    PutLe(format, bits, 2);
    std::string audio(input.Take(input.Word()));
    audio.resize(audio.size() & ~std::size_t{3}, '\0');

    MadeWave wave;
    std::string body = "WAVE";
    if (shape & 1)
        body += OtherChunk(input);
    body += Chunk("fmt ", format);
    if (shape & 2)
        body += OtherChunk(input);
    body += Chunk("data", audio);
    wave.audioEnd = 8 + body.size();  // behind "RIFF" and its size
    if (shape & 4)
        wave.after.push_back(OtherChunk(input));
    if (shape & 8) {
        std::string tag(input.Until('\0'));
        tag.resize(tag.size() & ~std::size_t{1}, ' ');
        body += Chunk("LIST", "INFO" + Chunk("ICMT", tag));
    }
    if (shape & 16)
        wave.after.push_back(OtherChunk(input));
    for (const std::string& chunk : wave.after)
        body += chunk;
    wave.bytes = "RIFF";
    PutLe(wave.bytes, static_cast<std::uint32_t>(body.size()), 4);
    wave.bytes += body;
    return wave;
}

std::uint32_t Le32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFolder() + "cart.wav";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool made = !input.starts_with("RIFF");
    fuzz::Input fields(data, size);
    const MadeWave wave = made ? Made(fields) : MadeWave{std::string(input), 0, {}};
    const std::string& bytes = wave.bytes;
    fuzz::WriteWhole(path, bytes);
    CAudioFileHeader header;
    const bool read = header.ReadHeader(path, false);
    FUZZ_CHECK(read || !made);
    if (!read)
        return 0;
    const std::int64_t lengthMs = header.m_nLengthMs;
    header.m_strDescription = "Fuzzed cart";
    const bool written = header.WriteHeader(path, false);
    FUZZ_CHECK(platform::ListDirectory(fuzz::ScratchFolder()) == std::vector<std::string>{"cart.wav"});
    FUZZ_CHECK(written || !made);
    if (!written) {
        FUZZ_CHECK(fuzz::ReadWhole(path) == bytes);
        return 0;
    }
    CAudioFileHeader again;
    FUZZ_CHECK(again.ReadHeader(path, false));
    FUZZ_CHECK(again.m_strDescription == "Fuzzed cart");
    FUZZ_CHECK(again.m_nLengthMs == lengthMs);
    if (!made)
        return 0;

    const std::string now = fuzz::ReadWhole(path);
    FUZZ_CHECK(now.size() >= wave.audioEnd && Le32At(now, 4) == now.size() - 8);
    FUZZ_CHECK(now.compare(0, 4, bytes, 0, 4) == 0 && now.compare(8, wave.audioEnd - 8, bytes, 8, wave.audioEnd - 8) == 0);
    std::size_t at = wave.audioEnd;
    for (const std::string& chunk : wave.after) {
        at = now.find(chunk, at);
        FUZZ_CHECK(at != std::string::npos);
        at += chunk.size();
    }
    return 0;
}
