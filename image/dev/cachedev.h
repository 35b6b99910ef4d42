// cachedev.h --- a read window over a slow device: one large read serves many small ones
#ifndef IMAGE_DEV_CACHEDEV_H
#define IMAGE_DEV_CACHEDEV_H

#include "image/dev/imagedev.h"
#include "image/base/pagebuf.h"

namespace dos {

// Reads the device below a window at a time, so that a file read block by
// block costs one read of the host per window.  When a window cannot be read
// (a bad sector somewhere in it), what was asked for is read on its own, so
// one bad sector fails only the reads that touch it.  A read of a window or
// more goes to the device below as it is.
class cachedev : public imagedev {
public:
    explicit cachedev(imagedev& below);
    unsigned long long size() const override { return below.size(); }
    std::string form() const override { return "cache"; }
    bool describe(devlayer&) const override { return false; }   // the same bytes, read sooner
    result rebuild(const std::string& bytes, std::string& under) const override
    {
        under = bytes;
        return success();
    }
    bool written() const override { return true; }
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;
    unsigned long long hostspan(unsigned long long off, unsigned long long len, int& fd,
                                unsigned long long& hostoff) const override
    {
        return below.hostspan(off, len, fd, hostoff);
    }

    static constexpr unsigned WINDOW = 64 * 1024;

private:
    bool load(unsigned long long off);

    imagedev& below;
    pagebuf window;              // page-aligned: the kernel copies whole pages into it
    unsigned long long start;    // where the window lies in the device below
    unsigned long long length;   // bytes held; 0 when none
    unsigned long long failed;   // start of the last window that could not be read, plus 1; 0 when none
};

}   // namespace dos

#endif
