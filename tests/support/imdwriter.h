// imdwriter.h --- writes ImageDisk (.IMD) captures of diskette images for tests
//
// A capture is built as a list of track records that a test may change (mark
// a sector bad, reorder or drop tracks, alter a header byte) before write()
// lays it out.  Bytes are held in std::string, like volbuilder's.
#ifndef TESTS_SUPPORT_IMDWRITER_H
#define TESTS_SUPPORT_IMDWRITER_H

#include <cstddef>
#include <string>
#include <vector>

namespace imdw {

using bytes = std::string;

// Sector record types as written uncompressed; write() adds 1 for a
// compressed record.  UNAVAILABLE has no data.
enum : unsigned { UNAVAILABLE = 0, NORMAL = 1, DELETED = 3, DATAERROR = 5, DELETED_DATAERROR = 7 };

// Track modes (data rate and recording).
enum : unsigned { FM500 = 0, MFM500 = 3, MFM250 = 5 };

struct sector {
    unsigned num = 1;   // the number the sector carries
    unsigned type = NORMAL;
    bytes data;   // written as is: a test may make it short
};

struct track {
    unsigned mode = MFM250;
    unsigned cyl = 0;
    unsigned head = 0;
    unsigned sizecode = 2;         // 128 << sizecode bytes per sector
    bool cylmap = false;           // write a cylinder map (the track's cylinder)
    bool headmap = false;          // write a head map (the track's head)
    std::vector<sector> sectors;   // in the order they follow on the track
};

struct capture {
    bytes comment = "written by the test suite\r\n";
    std::vector<track> tracks;   // in file order

    track* find(unsigned cyl, unsigned head);
    // Sets the record type of one sector (dropping its data for UNAVAILABLE);
    // false when the capture has no such sector.
    bool mark(unsigned cyl, unsigned head, unsigned num, unsigned type);
};

struct options {
    unsigned rotate = 0;   // track k's sectors start at index (rotate * k) mod count
    bool single0 = true;   // RX02: track 0 as 26 single-density 128-byte sectors
    bool maps = false;     // write cylinder and head maps on every track
};

// A capture of a raw 8-inch image (256256 bytes: single density, 512512:
// double), sectors numbered 1 to 26 as on the diskette; empty for other sizes.
capture fromraw(const bytes& raw, const options& o = {});

// A capture of a logical image as 512-byte sectors, numbered from 1: block n
// on cylinder n / (sectors * heads), head (n / sectors) % heads.  A last
// partial track is padded with zero sectors.
capture fromlogical(const bytes& image, unsigned sectors, unsigned heads, const options& o = {});

// The file.  With compress, a sector whose bytes are all the same is written
// as one byte.  trackat, when given, receives the offset of each track record.
bytes write(const capture& c, bool compress = true, std::vector<std::size_t>* trackat = nullptr);

}   // namespace imdw

#endif
