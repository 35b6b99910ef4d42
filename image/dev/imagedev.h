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
#include <string>
#include <vector>

#include "image/base/result.h"

namespace dos {

// The size of a sector of a drive and of a block of a volume.
enum { SECTOR = 512 };

// What a device shows of the one below it, as a listing of the layers an
// image was read through gives it (volcat --layers): its form and its bytes,
// and where they begin in the device below when they are a part of it.
struct devlayer {
    std::string form;              // "ImageDisk", "SIMH trailer", "partition", ...
    unsigned long long size = 0;   // bytes
    bool placed = false;           // the bytes lie at offset in the device below
    unsigned long long offset = 0;
};

class imagedev {
public:
    imagedev() = default;
    imagedev(const imagedev&) = delete;
    imagedev& operator=(const imagedev&) = delete;
    virtual ~imagedev() = default;

    virtual unsigned long long size() const = 0;
    // What the device is, in a word or two: "file", "gzip", "ImageDisk",
    // "RX01 physical order".  Every device says it.
    virtual std::string form() const = 0;
    // Its line in the listing of an image's layers: its form and size by
    // default.  False for a device that is no form of the image (a cache).
    // Asked only for that listing: a capture walked on demand is walked to
    // its end to give its size.
    virtual bool describe(devlayer& l) const
    {
        l.form = form();
        l.size = size();
        return true;
    }
    // Writes the device's new bytes back into the form of the one below
    // (a copy of a volume made in the form it was read from):
    // the whole of the device below as it would read were this device to
    // read bytes (its size() of them, or more where the form can grow), every
    // byte of it these do not replace kept as it is.  A failure, whose reason
    // is the form, for a device whose form is not written back (an unpacked
    // image, a VHD disk, a file of a volume).
    virtual result rebuild(const std::string& bytes, std::string& under) const
    {
        (void)bytes;
        (void)under;
        return failure(form() + " is not written back");
    }
    // True when rebuild() writes the device's bytes back.
    virtual bool written() const { return false; }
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

// All the bytes of dev into out.
inline result readwhole(imagedev& dev, std::string& out)
{
    const unsigned long long size = dev.size();
    const unsigned long long chunk = 1 << 20;
    out.assign(static_cast<std::size_t>(size), '\0');
    for (unsigned long long at = 0; at < size; at += chunk) {
        unsigned n = static_cast<unsigned>(size - at < chunk ? size - at : chunk);
        result r = dev.readat(at, n, reinterpret_cast<unsigned char*>(&out[static_cast<std::size_t>(at)]));
        if (!r.ok)
            return r;
    }
    return success();
}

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
// they are destroyed top first.  Each layer may carry the name of the image
// it begins (the file, an archive's member, a partition, a volume's file), as
// the listing of the layers shows it.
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
    void push(std::unique_ptr<imagedev> dev)
    {
        layers.push_back(std::move(dev));
        images.emplace_back();
    }
    void pop()
    {
        layers.pop_back();
        images.pop_back();
    }
    bool empty() const { return layers.empty(); }
    imagedev& top() const { return *layers.back(); }
    std::size_t depth() const { return layers.size(); }
    // Layer i, counted from the bottom (0 is the backend).
    imagedev& at(std::size_t i) const { return *layers.at(i); }
    // The name of the image layer i begins; empty: it reads the image below.
    const std::string& image(std::size_t i) const { return images.at(i); }
    void nameimage(std::size_t i, const std::string& name) { images.at(i) = name; }

private:
    std::vector<std::unique_ptr<imagedev>> layers;
    std::vector<std::string> images;
};

}   // namespace dos

#endif
