// The WAV chunk walker on any file: the tags are read, written back and read again. A file whose
// tags could be written reads back with its audio where it was; a write that fails leaves the
// file as it was, and no write leaves a temporary file behind.
#include "FuzzSupport.h"

#include "audiotags/AudioFileHeader.h"
#include "platform/FileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFolder() + "cart.wav";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::WriteWhole(path, bytes);
    CAudioFileHeader header;
    if (!header.ReadHeader(path, false))
        return 0;
    const std::int64_t lengthMs = header.m_nLengthMs;
    header.m_strDescription = "Fuzzed cart";
    const bool written = header.WriteHeader(path, false);
    FUZZ_CHECK(platform::ListDirectory(fuzz::ScratchFolder()) == std::vector<std::string>{"cart.wav"});
    if (!written) {
        FUZZ_CHECK(fuzz::ReadWhole(path) == bytes);
        return 0;
    }
    CAudioFileHeader again;
    FUZZ_CHECK(again.ReadHeader(path, false));
    FUZZ_CHECK(again.m_strDescription == "Fuzzed cart");
    FUZZ_CHECK(again.m_nLengthMs == lengthMs);
    return 0;
}
