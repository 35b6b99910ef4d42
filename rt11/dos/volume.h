// volume.h --- RT-11 volumes behind the drive letters: image backends and block layouts
//
// A volume is an image device (a host file or block device, bytes in memory, a
// decoded ImageDisk capture) read through a layout that maps 512-byte logical
// blocks to byte ranges of the image.
#ifndef RT11_DOS_VOLUME_H
#define RT11_DOS_VOLUME_H

#include <memory>
#include <string>
#include <vector>

namespace dos {

// A byte-addressed, read-only image.
class imagedev {
public:
    virtual ~imagedev() {}
    virtual unsigned long long size() const = 0;
    // Reads len bytes at off into buf: 0, or -1 with the message set (seterror).
    virtual int readat(unsigned long long off, unsigned len, unsigned char* buf) = 0;
};

// A host image file or block device, opened read-only, read through a cache.
class filedev : public imagedev {
public:
    filedev(int fd, unsigned long long size, const std::string& name);
    ~filedev() override;
    unsigned long long size() const override { return bytes; }
    int readat(unsigned long long off, unsigned len, unsigned char* buf) override;

    int fd;
    unsigned long long bytes;
    std::string name;
    std::vector<unsigned char> cache;   // one window of the image
    unsigned long long cache_off;
    unsigned long long cache_len;
};

// Bytes in memory: owned (data) or borrowed (ext).
class memdev : public imagedev {
public:
    explicit memdev(std::vector<unsigned char> bytes);
    memdev(const unsigned char* ext, std::size_t len);
    unsigned long long size() const override { return len; }
    int readat(unsigned long long off, unsigned n, unsigned char* buf) override;

    std::vector<unsigned char> data;
    const unsigned char* ext;
    std::size_t len;
};

// How logical blocks lie in the image.
enum layout_t {
    LOGICAL = 0,  // block n at byte 512 * n
    RX01 = 1,     // raw 8-inch single density: 128-byte sectors, physical order
    RX02 = 2      // raw 8-inch double density: 256-byte sectors, physical order
};

// Sizes of raw 8-inch diskette images and their RT-11 volumes.
enum {
    RX_TRACKS = 77,
    RX_SECTORS = 26,
    RX01_BYTES = RX_TRACKS * RX_SECTORS * 128,  // 256256
    RX02_BYTES = RX_TRACKS * RX_SECTORS * 256,  // 512512
    RX01_BLOCKS = 494,
    RX02_BLOCKS = 988
};

// Byte offset in a raw 8-inch image of logical sector lsect (counted in the
// diskette's sector size secsize, from 0): track 0 skipped, 2:1 interleave,
// skew 6 from track to track.
unsigned long long rx_offset(unsigned long lsect, unsigned secsize);

// Number of 512-byte blocks a layout gives an image of the given size.
unsigned long layout_blocks(int layout, unsigned long long size);

struct volume {
    std::string name;                // what messages call it (the path)
    std::unique_ptr<imagedev> dev;
    int layout;
    unsigned long blocks;

    // Reads block blk: 0, or -1 with the message set.
    int readblock(unsigned long blk, unsigned char* buf);
};

// Recognises the image held by dev (ImageDisk by its signature) and picks its
// layout.  Null with the message set when it cannot be read as a volume.
std::unique_ptr<volume> openvolume(std::unique_ptr<imagedev> dev, const std::string& name);

// The volume bound to a drive, opened on first use; null with the message set.
volume* drivevolume(int drive);

}  // namespace dos

#endif
