// rxdev.h --- raw 8-inch diskettes in physical order: logical blocks from interleaved sectors
#ifndef IMAGE_FORM_RXDEV_H
#define IMAGE_FORM_RXDEV_H

#include <string>

#include "image/form/form.h"

namespace dos {

// Sizes of raw 8-inch diskette images and their RT-11 volumes.
enum {
    RX_TRACKS = 77,
    RX_SECTORS = 26,
    RX01_BYTES = RX_TRACKS * RX_SECTORS * 128,   // 256256
    RX02_BYTES = RX_TRACKS * RX_SECTORS * 256,   // 512512
    RX01_BLOCKS = 494,
    RX02_BLOCKS = 988
};

// Byte offset in a raw 8-inch image of logical sector lsect (counted in the
// diskette's sector size secsize, from 0): track 0 skipped, 2:1 interleave,
// skew 6 from track to track.
unsigned long long rxoffset(unsigned long lsect, unsigned secsize);

// The raw image, in the drive's physical order, of an RX01 (494 blocks) or
// RX02 (988 blocks) volume given block by block, track 0 left zero, or of an
// RX50 (800 blocks) volume (rx50.h).  Empty for a volume of another size.
std::string rxtophysical(const std::string& logical);

// The volume on a raw diskette image of 128-byte (single density) or 256-byte
// (double density) sectors: byte n of block b is read where rxoffset puts it.
class rxdev : public imagedev {
public:
    rxdev(imagedev& below, unsigned secsize, const std::string& name);
    unsigned long long size() const override;
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;
    bool whole() const override { return true; }
    std::string form() const override { return secsize == 128 ? "RX01 physical order" : "RX02 physical order"; }
    result rebuild(const std::string& bytes, std::string& under) const override;
    bool written() const override { return true; }

private:
    imagedev& below;
    unsigned secsize;
    std::string name;
};

// The step: an image of exactly a raw diskette's size is read in physical
// order, unless p finds the directory only when it is read as it is (a
// logical image of that size).
result pushrx(devstack& stack, const std::string& name, probe p);

}   // namespace dos

#endif
