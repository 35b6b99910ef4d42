// imdwrite.cpp --- writes ImageDisk (.IMD) captures of diskettes from their bytes
#include "image/form/imdwrite.h"

#include <cstdio>

#include "image/form/rxdev.h"

namespace dos {

namespace {

// Returns the power of two by which 128 is multiplied: 128 gives 0, 256 gives 1, 512 gives 2. A
// size between two steps gets the larger one's code.
unsigned sizecode(unsigned size)
{
    unsigned c = 0;
    while ((128u << c) < size)
        c++;
    return c;
}

// Appends one track record and moves at past the bytes it used, sectors * size, so consecutive
// calls walk through disk.
void track(std::string& out, const std::string& disk, std::size_t& at, unsigned cyl, unsigned mode, unsigned sectors,
           unsigned size)
{
    out += static_cast<char>(mode);
    out += static_cast<char>(cyl);
    out += '\0';   // head 0, no maps
    out += static_cast<char>(sectors);
    out += static_cast<char>(sizecode(size));
    for (unsigned s = 1; s <= sectors; s++)
        out += static_cast<char>(s);
    for (unsigned s = 0; s < sectors; s++, at += size) {
        const std::string sec = disk.substr(at, size);
        // No byte differs from the first, so type 2 and that one byte stand for the whole sector;
        // otherwise type 1 precedes all its bytes.
        if (sec.find_first_not_of(sec[0]) == std::string::npos) {
            out += '\2';
            out += sec[0];
        } else {
            out += '\1';
            out += sec;
        }
    }
}

}   // namespace

std::string imdcapture(const std::string& disk, const imdgeometry& g, int date[6], const std::string& comment)
{
    // The date array runs from year to second but is printed day first; the remainders keep each
    // field narrow enough for head.
    char head[64];
    std::snprintf(head, sizeof head, "IMD 1.18: %02d/%02d/%04d %02d:%02d:%02d\r\n", date[2] % 100, date[1] % 100,
                  date[0] % 10000, date[3] % 100, date[4] % 100, date[5] % 100);
    std::string out = head + comment;
    // This byte ends the header text, so the comment must not contain it.
    out += '\x1a';
    std::size_t at = 0;
    for (unsigned c = 0; c < g.cylinders; c++) {
        bool other = c == 0 && g.size0;
        if (other) {
            // The track is as long in the image as the others: its sectors
            // are taken at their own size, the rest of it is not recorded.
            std::size_t next = at + static_cast<std::size_t>(g.sectors) * g.size;
            track(out, disk, at, c, g.mode0, g.sectors, g.size0);
            at = next;
        } else {
            track(out, disk, at, c, g.mode, g.sectors, g.size);
        }
    }
    return out;
}

bool imdshape(unsigned long long size, imdgeometry& g)
{
    // Clearing g first leaves size0 at 0 unless set below, and imdcapture takes a nonzero size0 as
    // the sign of a different track 0.
    g = imdgeometry();
    if (size == RX01_BYTES) {
        g.cylinders = RX_TRACKS;
        g.sectors = RX_SECTORS;
        g.size = 128;
        g.mode = 0;
        return true;
    }
    // Here track 0 records 26 * 128 = 3328 bytes, yet cylinder 1 starts at 26 * 256 = 6656 in the
    // image.
    if (size == RX02_BYTES) {
        g.cylinders = RX_TRACKS;
        g.sectors = RX_SECTORS;
        g.size = 256;
        g.mode = 3;
        g.size0 = 128;
        g.mode0 = 0;
        return true;
    }
    if (size == 800ull * SECTOR) {
        g.cylinders = 80;
        g.sectors = 10;
        g.size = 512;
        g.mode = 5;
        return true;
    }
    return false;
}

}   // namespace dos
