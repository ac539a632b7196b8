// The WAV chunk walker on any file: the tags are read, written back and read again. A file whose
// tags could be written reads back.
#include "FuzzSupport.h"

#include "audiotags/AudioFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFolder() + "cart.wav";
    fuzz::WriteWhole(path, std::string_view(reinterpret_cast<const char*>(data), size));
    CAudioFileHeader header;
    if (!header.ReadHeader(path, false))
        return 0;
    header.m_strDescription = "Fuzzed cart";
    if (!header.WriteHeader(path, false))
        return 0;
    CAudioFileHeader again;
    FUZZ_CHECK(again.ReadHeader(path, false));
    FUZZ_CHECK(again.m_strDescription == "Fuzzed cart");
    return 0;
}
