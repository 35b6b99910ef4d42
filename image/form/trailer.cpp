// trailer.cpp --- the metadata trailer simulators append to disk images, cut off
#include "image/form/trailer.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "image/dev/windowdev.h"

namespace dos {

namespace {

// The image before the trailer; its line in the listing of layers is the
// trailer it cuts off.
class trailercut : public windowdev {
public:
    trailercut(imagedev& below, unsigned long long length, const std::string& name)
        : windowdev(below, 0, length, name, "SIMH trailer", true)
    {
    }
    bool describe(devlayer& l) const override
    {
        l.form = form();
        l.size = TRAILER_BYTES;
        l.placed = true;
        l.offset = size();
        return true;
    }
};

}   // namespace

bool istrailer(const unsigned char* t)
{
    if (std::memcmp(t, "simh", 4) != 0)
        return false;
    unsigned long want = static_cast<unsigned long>(t[TRAILER_CRC]) << 24 | t[TRAILER_CRC + 1] << 16 |
                         t[TRAILER_CRC + 2] << 8 | t[TRAILER_CRC + 3];
    return crc32(crc32(0L, Z_NULL, 0), t, TRAILER_CRC) == want;
}

bool hastrailer(imagedev& image)
{
    unsigned long long size = image.size();
    unsigned char t[TRAILER_BYTES];
    return size >= TRAILER_BYTES && image.readat(size - TRAILER_BYTES, TRAILER_BYTES, t).ok && istrailer(t);
}

result pushtrailer(devstack& stack, const std::string& name, probe)
{
    unsigned long long size = stack.top().size();
    stack.push(std::make_unique<trailercut>(stack.top(), size - TRAILER_BYTES, name));
    return success();
}

}   // namespace dos
