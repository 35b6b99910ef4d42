// imdwrite.h --- writes ImageDisk (.IMD) captures of diskettes from their bytes
#ifndef IMAGE_FORM_IMDWRITE_H
#define IMAGE_FORM_IMDWRITE_H

#include <string>

namespace dos {

// How a diskette's bytes lie on its tracks: cylinders of one head, each of
// sectors numbered from 1, in the ImageDisk mode (data rate and recording)
// given; track 0 may be recorded otherwise (an RX02's single-density track 0).
struct imdgeometry {
    unsigned cylinders = 0;
    unsigned sectors = 0;
    unsigned size = 0;    // bytes per sector: 128, 256 or 512
    unsigned mode = 0;    // 0 FM 500 kbps, 3 MFM 500 kbps, 5 MFM 250 kbps
    unsigned size0 = 0;   // track 0's sector size and mode, when other
    unsigned mode0 = 0;
};

// The capture of a diskette whose bytes are disk, track after track, each
// track's sectors in the order of their numbers (a raw 8-inch image, or a
// 5.25-inch diskette's blocks).  Track 0's bytes are taken from disk at its
// own sector size.  A sector whose bytes are all one byte is written
// compressed.  The header line carries the date given (UTC) as ImageDisk
// writes it, then comment; disk must hold the whole diskette.
std::string imdcapture(const std::string& disk, const imdgeometry& g, int date[6], const std::string& comment);

// The geometry of the diskette whose image, in the form imdcapture takes,
// has size bytes: an RX01 or RX02 raw image (77 cylinders of 26 sectors), or
// an RX50's 800 blocks (80 cylinders of 10 sectors of 512 bytes).  False for
// other sizes.
bool imdshape(unsigned long long size, imdgeometry& g);

}   // namespace dos

#endif
