// fuzz_volume.cpp --- libFuzzer target: any bytes as the RT-11 volume image in drive D, unpacked when packed
#include <cstddef>
#include <cstdint>

#include "fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    exercise_volume(data, size, "fuzz.dsk");
    return 0;
}
