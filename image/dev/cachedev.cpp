// cachedev.cpp --- a read window over a slow device: one large read serves many small ones
#include "image/dev/cachedev.h"

#include <cstring>

namespace dos {

cachedev::cachedev(imagedev& below_) : below(below_), start(0), length(0), failed(0) {}

// Fills the window that holds off; false when it cannot be read whole.  A
// window that failed is not tried again for every read inside it.
bool cachedev::load(unsigned long long off)
{
    unsigned long long at = off - off % WINDOW;
    if (failed == at + 1)
        return false;
    unsigned long long total = below.size();
    unsigned n = total - at < WINDOW ? static_cast<unsigned>(total - at) : WINDOW;
    length = 0;
    if (!window.reserve(WINDOW))
        return false;
    if (!below.readat(at, n, window.data()).ok) {
        failed = at + 1;
        return false;
    }
    start = at;
    length = n;
    return true;
}

result cachedev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off > below.size() || len > below.size() - off)
        return below.readat(off, len, buf);   // the device below says how it ends
    if (len >= WINDOW)
        return below.readat(off, len, buf);   // a window or more: no use copying it twice
    while (len > 0) {
        if ((off < start || off >= start + length) && !load(off))
            return below.readat(off, len, buf);
        unsigned long long avail = start + length - off;
        unsigned n = avail < len ? static_cast<unsigned>(avail) : len;
        std::memcpy(buf, window.data() + (off - start), n);
        buf += n;
        off += n;
        len -= n;
    }
    return success();
}

}   // namespace dos
