// rx50.h --- RX50 diskettes as the drive lays them out: logical blocks from interleaved, skewed sectors
//
// The RX50 (5.25 inches, one side, 80 tracks of 10 sectors of 512 bytes) is
// read by DEC's drivers and controllers in an order of their own, which a raw
// image or a capture of the diskette keeps: logical track 0 is physical
// track 1 (and track 79 wraps round to physical track 0), the sectors of a
// track are taken every other one (2:1), and each track begins 2 sectors on
// from the one before.  An image in logical order (a simulator's, an MSCP
// controller's view) holds block n at byte 512 n instead.
#ifndef IMAGE_FORM_RX50_H
#define IMAGE_FORM_RX50_H

#include <string>

#include "image/form/form.h"

namespace dos {

enum {
    RX50_TRACKS = 80,
    RX50_SECTORS = 10,
    RX50_BLOCKS = RX50_TRACKS * RX50_SECTORS,   // 800
    RX50_BYTES = RX50_BLOCKS * SECTOR           // 409600
};

// Where logical block lbn lies: its cylinder, and the number (1 to 10) of
// its sector there.
void rx50place(unsigned long lbn, unsigned& cylinder, unsigned& sector);

// Byte offset of block lbn in a raw image of the diskette in physical order
// (cylinder after cylinder, each in the order of its sector numbers).
unsigned long long rx50offset(unsigned long lbn);

// The raw image in physical order of an 800-block volume given block by
// block; empty for a volume of another size.
std::string rx50tophysical(const std::string& logical);

// The volume on a diskette in physical order, read from below (a raw image,
// or a decoded capture, of 409 600 bytes): block n where rx50offset puts it.
class rx50dev : public imagedev {
public:
    rx50dev(imagedev& below, const std::string& name);
    unsigned long long size() const override { return RX50_BYTES; }
    std::string form() const override { return "RX50 drive order"; }
    result rebuild(const std::string& bytes, std::string& under) const override;
    bool written() const override { return true; }
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;
    bool whole() const override { return true; }

private:
    imagedev& below;
    std::string name;
};

// Pushes an rx50dev on top of stack when p finds the directory only when the
// top is read in the drive's order; a top that holds it as it is stays
// logical.  For a top of 409 600 bytes (or a decoded capture of that shape).
void chooserx50(devstack& stack, const std::string& name, probe p);

// The step: a raw image of exactly 409 600 bytes whose directory is found
// only in the drive's order is read in it.  A decoded capture is looked at by
// its own step (imd.h), which knows its shape.
result pushrx50(devstack& stack, const std::string& name, probe p);

}   // namespace dos

#endif
