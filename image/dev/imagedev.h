// imagedev.h --- image devices: byte-addressed read-only images, and the stack they are built into
//
// A backend (a host file or block device, bytes in memory, a decoded ImageDisk
// capture) lies at the bottom of a stack; filters are pushed on it, each one
// reading the device below it and showing other bytes or fewer of them (a read
// window, a trailer cut off, the physical order of an 8-inch diskette).  The
// volume reads the device at the top.
#ifndef IMAGE_DEV_IMAGEDEV_H
#define IMAGE_DEV_IMAGEDEV_H

#include <memory>
#include <vector>

#include "image/base/result.h"

namespace dos {

// The size of a sector of a drive and of a block of a volume.
enum { SECTOR = 512 };

class imagedev {
public:
    imagedev() = default;
    imagedev(const imagedev&) = delete;
    imagedev& operator=(const imagedev&) = delete;
    virtual ~imagedev() = default;

    virtual unsigned long long size() const = 0;
    // Reads len bytes at off into buf; a read that does not lie within size()
    // fails.
    virtual result readat(unsigned long long off, unsigned len, unsigned char* buf) = 0;

    // True when the device holds at least n bytes (size() >= n).  A device
    // that learns its size by reading (a capture walked only as far as the
    // reads need) reads no further than that needs.
    virtual bool holds(unsigned long long n) const { return size() >= n; }

    // True for a diskette decoded from a capture, whose sectors are in the
    // order the capture gives: no filter above puts them in another.
    virtual bool decoded() const { return false; }

    // True when size() is that of the whole medium, whatever the file held
    // (a raw diskette in physical order): such an image cannot be cut short.
    virtual bool whole() const { return false; }

    // Where the bytes from off on lie in a host file as they are, one after
    // another: its descriptor and the offset of byte off in it; how many of the
    // len bytes from off do.  0 for bytes that are no host file's as they
    // stand (in memory, decoded, in another order).  A copy of them may then
    // go from file to file inside the host's kernel.
    virtual unsigned long long hostspan(unsigned long long off, unsigned long long len, int& fd,
                                        unsigned long long& hostoff) const
    {
        (void)off;
        (void)len;
        (void)fd;
        (void)hostoff;
        return 0;
    }
};

// Reads len bytes at off into buf piece by piece, each piece within one
// sector of secsize bytes: piece(sector number, offset within it, bytes,
// where they go) reads it.  The first failure ends the read.
template <typename F>
result bysector(unsigned long long off, unsigned len, unsigned secsize, unsigned char* buf, F piece)
{
    while (len > 0) {
        unsigned within = static_cast<unsigned>(off % secsize);
        unsigned n = secsize - within < len ? secsize - within : len;
        result r = piece(off / secsize, within, n, buf);
        if (!r.ok)
            return r;
        buf += n;
        off += n;
        len -= n;
    }
    return success();
}

// The devices of one image, bottom first; each one reads the one below it, so
// they are destroyed top first.
class devstack {
public:
    devstack() = default;
    devstack(devstack&&) = default;
    ~devstack()
    {
        while (!layers.empty())
            pop();
    }

    // Puts dev on top; a filter is made with top() as the device it reads.
    void push(std::unique_ptr<imagedev> dev) { layers.push_back(std::move(dev)); }
    void pop() { layers.pop_back(); }
    bool empty() const { return layers.empty(); }
    imagedev& top() const { return *layers.back(); }
    std::size_t depth() const { return layers.size(); }
    // Layer i, counted from the bottom (0 is the backend).
    imagedev& at(std::size_t i) const { return *layers.at(i); }

private:
    std::vector<std::unique_ptr<imagedev>> layers;
};

}   // namespace dos

#endif
