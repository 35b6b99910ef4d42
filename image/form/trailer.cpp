// trailer.cpp --- the metadata trailer simulators append to disk images, cut off
#include "image/form/trailer.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "image/dev/windowdev.h"

namespace dos {

bool istrailer(const unsigned char* t)
{
    if (std::memcmp(t, "simh", 4) != 0)
        return false;
    unsigned long want = static_cast<unsigned long>(t[TRAILER_CRC]) << 24 | t[TRAILER_CRC + 1] << 16 |
                         t[TRAILER_CRC + 2] << 8 | t[TRAILER_CRC + 3];
    return crc32(crc32(0L, Z_NULL, 0), t, TRAILER_CRC) == want;
}

result pushtrailer(devstack& stack, const std::string& name, probe)
{
    unsigned long long size = stack.top().size();
    unsigned char t[TRAILER_BYTES];
    // An unreadable end is no trailer; the volume's own reads will say why.
    if (size < TRAILER_BYTES || !stack.top().readat(size - TRAILER_BYTES, TRAILER_BYTES, t).ok || !istrailer(t))
        return success();
    stack.push(std::make_unique<windowdev>(stack.top(), 0, size - TRAILER_BYTES, name));
    return success();
}

}   // namespace dos
