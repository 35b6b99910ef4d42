// volume.cpp --- RT-11 volumes behind the drive letters: image backends and block layouts
#include "rt11/dos/volume.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rt11/dos/dos.h"
#include "rt11/dos/imd.h"
#include "rt11/rtformat.h"

namespace dos {

// --- host files and devices ---

// The window read from the image at a time: a file copied block by block costs
// one system call per window, not one per block.
static const unsigned long long WINDOW = 64 * 1024;

filedev::filedev(int fd_, unsigned long long size_, const std::string& name_)
    : fd(fd_), bytes(size_), name(name_), cache_off(0), cache_len(0)
{
}

filedev::~filedev()
{
    ::close(fd);
}

int filedev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    while (len > 0) {
        if (off < cache_off || off >= cache_off + cache_len) {
            if (off >= bytes) {
                seterror((name + ": read past the end of the image").c_str());
                return -1;
            }
            unsigned long long start = off - off % WINDOW;
            unsigned long long want = bytes - start < WINDOW ? bytes - start : WINDOW;
            cache.resize(WINDOW);
            unsigned long long got = 0;
            while (got < want) {
                ssize_t n = ::pread(fd, cache.data() + got, want - got, start + got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    cache_len = 0;
                    seterror((name + ": " + std::strerror(errno)).c_str());
                    return -1;
                }
                if (n == 0)
                    break;
                got += static_cast<unsigned long long>(n);
            }
            cache_off = start;
            cache_len = got;
            if (off >= cache_off + cache_len) {
                seterror((name + ": the image ended early (was it changed while read?)").c_str());
                return -1;
            }
        }
        unsigned long long avail = cache_off + cache_len - off;
        unsigned n = avail < len ? static_cast<unsigned>(avail) : len;
        std::memcpy(buf, cache.data() + (off - cache_off), n);
        buf += n;
        off += n;
        len -= n;
    }
    return 0;
}

// --- bytes in memory ---

memdev::memdev(std::vector<unsigned char> bytes) : data(std::move(bytes)), ext(nullptr), len(data.size())
{
}

memdev::memdev(const unsigned char* ext_, std::size_t len_) : ext(ext_), len(len_)
{
}

int memdev::readat(unsigned long long off, unsigned n, unsigned char* buf)
{
    if (off > len || n > len - off) {
        seterror("read past the end of the image");
        return -1;
    }
    const unsigned char* base = ext ? ext : data.data();
    std::memcpy(buf, base + off, n);
    return 0;
}

// --- layouts ---

unsigned long long rx_offset(unsigned long lsect, unsigned secsize)
{
    unsigned long track = lsect / RX_SECTORS + 1;
    unsigned long i = lsect % RX_SECTORS;
    unsigned long sector = (2 * i) % RX_SECTORS + (i >= 13 ? 1 : 0);
    sector = (sector + 6 * (track - 1)) % RX_SECTORS;
    return (static_cast<unsigned long long>(track) * RX_SECTORS + sector) * secsize;
}

unsigned long layout_blocks(int layout, unsigned long long size)
{
    switch (layout) {
    case RX01:
        return size >= RX01_BYTES ? RX01_BLOCKS : 0;
    case RX02:
        return size >= RX02_BYTES ? RX02_BLOCKS : 0;
    default:
        return static_cast<unsigned long>(size / rt11::BLOCKSIZE);
    }
}

int volume::readblock(unsigned long blk, unsigned char* buf)
{
    if (blk >= blocks) {
        seterror(("block " + std::to_string(blk) + " is beyond the end of " + name + ", which holds " +
                  std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") +
                  " (is the image cut short?)")
                     .c_str());
        return -1;
    }
    if (layout == LOGICAL)
        return dev->readat(static_cast<unsigned long long>(blk) * rt11::BLOCKSIZE, rt11::BLOCKSIZE, buf);
    unsigned secsize = layout == RX01 ? 128 : 256;
    unsigned per = rt11::BLOCKSIZE / secsize;
    for (unsigned i = 0; i < per; i++)
        if (dev->readat(rx_offset(blk * per + i, secsize), secsize, buf + i * secsize) != 0)
            return -1;
    return 0;
}

// True when block 6 of the image, read with this layout, holds a first
// directory segment that can be RT-11's.
static bool holds_directory(volume& vol)
{
    unsigned char seg[rt11::SEGSIZE];
    if (vol.readblock(rt11::DIRSTART, seg) != 0 ||
        vol.readblock(rt11::DIRSTART + 1, seg + rt11::BLOCKSIZE) != 0)
        return false;
    return rt11::plausible_first_segment(seg);
}

std::unique_ptr<volume> openvolume(std::unique_ptr<imagedev> dev, const std::string& name)
{
    auto vol = std::make_unique<volume>();
    vol->name = name;
    if (imd_signature(*dev)) {
        int layout = LOGICAL;
        std::unique_ptr<imagedev> disk = imd_open(*dev, name, layout);
        if (!disk)
            return nullptr;
        vol->dev = std::move(disk);
        vol->layout = layout;
        vol->blocks = layout_blocks(layout, vol->dev->size());
        return vol;
    }

    // Raw 8-inch diskettes have exact sizes; an image of such a size may still
    // be a logical one, so the physical order is tried first and kept only when
    // the directory is found there.
    unsigned long long size = dev->size();
    vol->dev = std::move(dev);
    int physical = size == RX01_BYTES ? RX01 : size == RX02_BYTES ? RX02 : LOGICAL;
    if (physical != LOGICAL) {
        vol->layout = physical;
        vol->blocks = layout_blocks(physical, size);
        if (holds_directory(*vol))
            return vol;
    }
    vol->layout = LOGICAL;
    vol->blocks = layout_blocks(LOGICAL, size);
    return vol;
}

}  // namespace dos
