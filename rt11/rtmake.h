// rtmake.h --- writes RT-11 volumes: a home block and a directory as the system's INITIALIZE makes them, files entered into free space
//
// A volume is built in memory, block n at byte 512 * n, and its directory held
// as a chain of segments that can be read from such bytes, changed and written
// back.  Entering a file works as the system's file services do: the first
// empty area that holds the file gives it its blocks from its start, and a
// segment with no room for another entry is split into a free segment.  What
// the system was seen to write (RT-11 V5.5 under simh) is noted where it is
// followed.
#ifndef RT11_RTMAKE_H
#define RT11_RTMAKE_H

#include <cstddef>
#include <string>
#include <vector>

#include "rt11/rtformat.h"

namespace rt11 {

// RL01 and RL02 packs: the drive keeps the pack's bad-sector file on its last
// track (20 blocks), and the system leaves the 10 blocks before it for
// replacing bad blocks: its volume is 30 blocks shorter than the pack.
enum { RL01_PACK = 10240, RL02_PACK = 20480, RL_TRACK = 20, RL_UNUSED = 30 };

// Block numbers and lengths are words: a volume has at most 65535 blocks.
enum { MAXBLOCKS = 65535 };

// The segments INITIALIZE gives a volume of this many blocks unless told:
// 1 up to 512 blocks, 4 up to 2048, 16 up to 12288, 31 above.
unsigned defaultsegments(unsigned long blocks);

// One directory entry as it is written.
struct rtentry {
    unsigned status = E_MPTY;
    unsigned name[3] = {0, 0, 0};   // RAD50
    unsigned long leng = 0;
    unsigned char chan = 0;
    unsigned char jnum = 0;
    unsigned date = 0;
    std::string extra;   // the segment's extra bytes per entry, as read

    bool permanent() const { return (status & E_PERM) != 0; }
    // An empty area and nothing else: a status that also says permanent or
    // tentative holds a file (the reader lists the first as one).
    bool empty() const { return (status & E_MPTY) && !(status & (E_PERM | E_TENT)); }
};

// One directory segment: its number (its place on the volume), the block
// its first area begins at, the header's highest-in-use word as it stands,
// and its entries in order.
struct rtsegment {
    unsigned number = 1;
    unsigned long strt = 0;
    unsigned high = 1;
    std::vector<rtentry> entries;
};

// Where an entered file went.
struct rtplace {
    unsigned segment = 0;       // the segment's number
    unsigned long start = 0;    // its first block
    unsigned long area = 0;     // blocks of the empty area it was taken from
    bool split = false;         // a segment was split to make room for it
    std::size_t i = 0, k = 0;   // its entry, chain[i].entries[k], until the directory changes
};

class rtdirectory {
public:
    unsigned tota = 1;              // segments on the volume
    unsigned extr = 0;              // extra bytes per entry
    std::vector<rtsegment> chain;   // in chain order, segment 1 first

    // A new volume's directory: segments, and one empty area dated date from
    // the first block after them to block blocks - 1, named as the system
    // names it.
    void initialize(unsigned segments, unsigned extrabytes, unsigned long blocks, unsigned date);
    // Reads the directory of a volume image; false with the reason when it
    // holds no directory that can be changed safely.
    bool load(const std::string& image, std::string& why);
    // Writes every segment of the chain into the image, each with its
    // end-of-segment marker, over the bytes the image has there: what lies
    // after the marker is left as it was.  An image too short for a segment
    // is made long enough.
    void store(std::string& image) const;

    // Entries a segment holds at most, empty areas included: the system keeps
    // room for two more (an area split and the end marker) beyond them.
    std::size_t limit() const;
    // The highest segment number in use.
    unsigned highest() const;
    // The first block of entry k of chain[i].
    unsigned long start(std::size_t i, std::size_t k) const;
    // Blocks in empty areas.
    unsigned long freeblocks() const;
    // The largest empty area.
    unsigned long largest() const;

    // Enters the permanent file e (e.leng blocks) into the first empty area
    // that holds it, passing over one that begins inside the directory,
    // overlaps another entry's blocks or would put the file past the last
    // block of a volume.  False with the reason when none does, or when its
    // segment is full and no segment is left to split it into.  Into a
    // directory that initialize made and only enter changed since, whose one
    // empty area is its last entry, a file goes there at once: a new volume
    // of thousands of files is made in time linear in them.  (Code that
    // changes chain itself does so only on a directory it loaded.)
    bool enter(const rtentry& e, rtplace& where, std::string& why);
    // Finds the permanent file named name: false when there is none.
    bool find(const unsigned name[3], std::size_t& i, std::size_t& k) const;
    // Makes entry k of chain[i] an empty area, as DELETE does, and joins it
    // to the empty areas beside it in its segment, while the length of the
    // area joined fits in a word.
    void remove(std::size_t i, std::size_t k);

private:
    bool made = false;   // initialize made it, and only enter changed it since
    // True when an entry that is no empty area has blocks in [first, end).
    bool overlaps(unsigned long first, unsigned long end) const;
    bool split(std::size_t i, std::string& why);
    void join(std::size_t i);
};

// Writes the home block as INITIALIZE writes it: the bad block table's
// first words, the pack cluster size, the first directory block, the system
// version V3A, the three texts (blank-padded to 12 bytes) and the checksum.
void puthome(std::string& image, const std::string& volid, const std::string& owner,
             const std::string& sysid = "DECRT11A");

// Writes an RL01/RL02 pack's bad-sector file on its last track: 40 sectors
// of 256 bytes, each the words 012345, 0, 0, 0 (a pack with no bad sector)
// and 0xFF bytes after them.  packblocks is the whole pack's size.
void putbadsectors(std::string& image, unsigned long packblocks);

// Little-endian words in image bytes.
unsigned getword(const std::string& b, std::size_t off);
void putword(std::string& b, std::size_t off, unsigned w);

}   // namespace rt11

#endif
