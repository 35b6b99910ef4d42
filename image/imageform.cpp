// imageform.cpp --- the forms a new image is written in, by the writers beside the readers of image/form/
#include "image/imageform.h"

#include "image/dev/imagedev.h"
#include "image/form/imdwrite.h"
#include "image/form/rx50.h"
#include "image/form/rxdev.h"

namespace dos {

namespace {

// Turns a volume's blocks, in logical order, into the bytes of the image file to write: as they
// are, in a diskette's physical order, or as a capture made from that physical order. The volume's
// size alone tells which diskette it is, and a size that fits none is refused for the last two
// forms.
std::string blocks(unsigned long long bytes)
{
    unsigned long long n = bytes / SECTOR;
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

}   // namespace

result formimage(const std::string& logical, writeform f, const int date[6], std::string& out)
{
    if (f == writeform::logical) {
        out = logical;
        return success();
    }
    const bool eightinch = logical.size() == static_cast<std::size_t>(RX01_BLOCKS) * SECTOR ||
                           logical.size() == static_cast<std::size_t>(RX02_BLOCKS) * SECTOR;
    const bool rx50 = logical.size() == static_cast<std::size_t>(RX50_BYTES);
    if (f == writeform::physical && !eightinch && !rx50)
        return failure(
            "--physical is the sector order of RX01, RX02 and RX50 diskettes (494, 988 and 800 blocks), not of a "
            "volume of " +
            blocks(logical.size()));
    // Both remaining forms start from this order. A size that is no diskette's gets here only for
    // a capture, unchanged, and is left to imdshape to judge.
    std::string disk = eightinch || rx50 ? rxtophysical(logical) : logical;
    if (f == writeform::physical) {
        out = disk;
        return success();
    }
    imdgeometry g;
    if (!imdshape(disk.size(), g))
        return failure("--imd writes diskettes: rx01, rx02 or rx50 (494, 988 or 800 blocks), not a volume of " +
                       blocks(logical.size()));
    int d[6];
    for (int i = 0; i < 6; i++)
        d[i] = date[i];
    out = imdcapture(disk, g, d, "written by volmake\r\n");
    return success();
}

}   // namespace dos
