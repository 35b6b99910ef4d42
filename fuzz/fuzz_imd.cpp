// fuzz_imd.cpp --- libFuzzer target: ImageDisk captures decoded, read whole, then listed
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every input is taken as a capture: without the signature the decoder
    // would never see it, so the signature is put in front.
    static const char SIGNATURE[] = "IMD ";
    static std::vector<unsigned char> capture;
    const unsigned char* bytes = data;
    if (size < 4 || std::memcmp(data, SIGNATURE, 4) != 0) {
        capture.assign(SIGNATURE, SIGNATURE + 4);
        capture.insert(capture.end(), data, data + size);
        bytes = capture.data();
        size = capture.size();
    }
    discard_output();
    read_every_block(bytes, size, "fuzz.imd");
    exercise_volume(bytes, size, "fuzz.imd");
    return 0;
}
