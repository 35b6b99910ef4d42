// volbuilder.h --- builds RT-11 volume images for tests from a short description
//
// A volume is described by its home-block texts, its directory segments and
// their entries; image() lays it out block by block.  Every header word can be
// overridden so a test can describe a damaged volume as easily as a good one.
// Bytes are held in std::string (the form readfile/writefile use).
#ifndef TESTS_SUPPORT_VOLBUILDER_H
#define TESTS_SUPPORT_VOLBUILDER_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vb {

using bytes = std::string;

enum : unsigned {
    BLOCK = 512,
    SEGBYTES = 1024,
    RX01BLOCKS = 494,   // 8-inch single density
    RX02BLOCKS = 988    // 8-inch double density
};

// Status words.
enum : unsigned {
    TENT = 0000400,    // tentative file
    EMPTY = 0001000,   // unused area
    PERM = 0002000,    // permanent file
    EOS = 0004000,     // end-of-segment marker
    PROT = 0100000     // protected (with PERM)
};

// RAD50 of up to three characters, the first most significant, blanks after
// a short text.  Letters (either case), digits, blank, "$", "." and "/"; any
// other character is taken as a blank.
unsigned rad50(const std::string& three);

// The three name words of "NAME.EXT": the text before the first "." is the
// name (up to 6), the rest the extension (up to 3; it may itself hold ".").
std::array<unsigned, 3> rad50name(const std::string& text);

// The three name words of exactly nine character positions (name, then
// extension), padded with blanks: any character can go anywhere, "." too.
std::array<unsigned, 3> rad50words(const std::string& nine);

// Date word: year - 1972 in bits 4-0, day in bits 9-5, month in bits 13-10,
// the age (32 years each, 1972 to 2099) in bits 15-14.
unsigned dateword(int day, int month, int year);

// One directory entry.  Words are written as their low 16 bits.
struct entry {
    unsigned status = PERM;
    std::array<unsigned, 3> name = {0, 0, 0};
    unsigned leng = 0;
    unsigned chan = 0;   // low byte written
    unsigned jnum = 0;   // low byte written
    unsigned date = 0;
    bytes extra;   // the segment's extr bytes after the 14 (zero-filled or cut)
    bytes data;    // written at the entry's start block
};

// n blocks of file data that tell blocks and files apart: byte i holds
// tag + i / 512 + 3 * (i % 512), modulo 256.
bytes blocks(unsigned n, char tag);

// A permanent file; with data its length is the data's in whole blocks.
entry file(const std::string& name, unsigned leng, unsigned date = 0, bool prot = false);
entry file(const std::string& name, const bytes& data, unsigned date = 0, bool prot = false);
// An unused area of leng blocks.
entry unused(unsigned leng);

// A directory segment.  Unset header words get defaults when the volume is
// laid out: tota = segments described, next = the following one (0 for the
// last), high = segments described, extr = 0, strt = 6 + 2 * tota for
// segment 1 and the end of the previous segment's last area after that.
struct segment {
    std::optional<unsigned> tota, next, high, extr, strt;
    std::vector<entry> entries;
    bool eos = true;            // write the end-of-segment marker after entries
    std::vector<entry> after;   // written after the marker (only with eos)

    // The entries, the marker and those after it, in the order written.
    std::vector<entry> written() const;
    // Bytes from one entry to the next and how many fit, for a given extr.
    static unsigned step(unsigned extr) { return 14 + extr; }
    static unsigned room(unsigned extr) { return (SEGBYTES - 10) / step(extr); }
};

struct volume {
    unsigned blocks = RX01BLOCKS;
    bytes volid, owner, sysid = "DECRT11A";   // blank-padded or cut to 12 bytes
    std::vector<segment> segments;

    // Header words as they will be written, segment i counted from 0.
    unsigned tota(std::size_t i) const;
    unsigned next(std::size_t i) const;
    unsigned high(std::size_t i) const;
    unsigned extr(std::size_t i) const;
    unsigned strt(std::size_t i) const;
    // Start block of entry k of segment i (strt plus the lengths before it);
    // k counts as written(): the marker and the entries after it too.
    unsigned start(std::size_t i, std::size_t k) const;

    // The logical image: block n at byte 512n, blocks * 512 bytes.  Segment i
    // goes to blocks 6 + 2i and 7 + 2i; entries that do not fit in a segment
    // (after the marker too) are left out, and so are bytes past the end.
    bytes image() const;
};

// A one-segment volume of the given size: the files one after another from
// block 8, then an unused entry for whatever blocks are left.
volume onesegment(const std::vector<entry>& files, unsigned blocks = RX01BLOCKS);

// Disks larger than an RT-11 volume are divided into partitions of 65536
// blocks, partition p beginning at block p * 65536; the last holds the rest.
enum : unsigned { PARTITION = 65536 };

// The disk whose partitions are these volumes, in order: each volume's image
// padded (or cut) to 65536 blocks, but the last, which keeps its own size.
bytes partitions(const std::vector<volume>& parts);

// The volumes of the test's big disk: 65535, 65535 and 3000 blocks.  In
// partition p the volume ID is "PART p" and the files, at the same start
// blocks in each, are Pp.TXT (2 blocks of the text "partition p") and SAME.DAT
// (3 blocks of the byte 'A' + p); the last partition also holds LAST.DAT.
std::vector<volume> bigdisk();

// 8-inch diskettes stored raw, sector by sector in physical order, track 0
// included (left zero).
enum density { SINGLE, DOUBLE };
bytes toraw(const bytes& logical, density d);   // padded or cut to 494 / 988 blocks
bytes tological(const bytes& raw);              // by size: 256256 or 512512; else empty
// Byte offset in the raw image of logical sector l (128 or 256 bytes).
std::size_t rawoffset(unsigned l, density d);

// An RX50 (800 blocks) stored raw as its drive lays it out: cylinder after
// cylinder, each in the order of its sector numbers 1 to 10.  Logical block b
// lies on logical track t = b / 10 at index i = b % 10; the track is physical
// cylinder (t + 1) % 80, the sector (order[i] + skew * t) % 10 + 1, where
// order = 0 2 4 6 8 1 3 5 7 9 (2:1).  The drive's skew is 2; other systems
// used others (3, or none).
bytes torx50(const bytes& logical, unsigned skew = 2);   // padded or cut to 800 blocks

// Little-endian words in a byte string.
unsigned getword(const bytes& b, std::size_t off);
void putword(bytes& b, std::size_t off, unsigned w);

// Writes bytes to a file; false when it cannot.
bool save(const std::string& path, const bytes& b);

}   // namespace vb

#endif
