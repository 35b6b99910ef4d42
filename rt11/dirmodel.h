// dirmodel.h --- the directory of a volume read once: its segments and entries, and every fault met reading them
//
// The one model of an RT-11 directory that the volume library keeps: the
// home block's texts, the chain of segments as their headers say, and every
// entry with its place (segment, index) and its first block.  Each kind of
// fault is found here and nowhere else, and said in one way; the listing's
// own scan (RTdisk, which reads a segment at a time and keeps no list) asks
// the same functions below where it must decide, so that the two stop at the
// same fault and say it alike.
//
// The rules, as RT-11 V5.5 reads a directory (its DIR was run on volumes
// built to tell the readings apart):
// - The chain starts at segment 1 (blocks 6 and 7) and follows each
//   segment's next word until one is 0; segment n is blocks 6 + 2(n-1) and
//   7 + 2(n-1).  A link past segment 1's count of segments, or back to a
//   segment already in the chain, ends the walk.
// - Each segment's entries are 14 bytes plus that segment's own extra-bytes
//   word long: a later segment whose word differs from segment 1's is read
//   by its own (the system's DIR lists it so), and found as a fault.
// - A segment's entries end at the first end-of-segment marker, or when the
//   next entry would not fit in the segment.
// - Entry k's area begins at its segment's first block plus the lengths of
//   the entries before it in that segment.
#ifndef RT11_DIRMODEL_H
#define RT11_DIRMODEL_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "rt11/rescue.h"
#include "rt11/rtformat.h"

namespace rt11 {

// The kinds of fault a directory can have.  The first four end the walk: the
// entries before them are all that is read.
enum class faultkind {
    unreadable,    // the home block or a segment cannot be read
    nodirectory,   // block 6 is no first segment: no RT-11 directory at all
    linkbeyond,    // a segment links beyond the directory's segments
    linkloop,      // a segment links back to one already in the chain
    homestart,     // the home block says the directory begins elsewhere than block 6
    strtindir,     // segment 1's first area begins inside the directory
    strtoverlap,   // a later segment's first area begins inside the areas before it
    extrdiffers,   // a later segment gives other extra bytes per entry than segment 1
    nomarker,      // a segment's entries run past it: no end-of-segment marker
    nameword,      // a name word above RAD50's 63999
    nodate,        // a date word that is no date
    pastimage,     // a permanent file lies wholly or partly beyond the end of the image
    pastvolume,    // an area runs past block 65535, which no block number reaches
};

// One fault, where it is.
struct finding {
    faultkind kind = faultkind::unreadable;
    unsigned long block = 0;   // the block that holds what is wrong
    unsigned segment = 0;      // its directory segment; 0 for the home block
    int entry = -1;            // the entry in the segment, from 0; -1 for the segment's header
    std::string what;
    // What the fault itself is, without its place or its subject: the
    // reason a read failed, why block 6 is no first segment, or the link
    // ("links back to segment 1, already in the chain: the chain loops").
    // The listing says these words of the same fault.
    std::string words;
    std::string name;   // the entry's NAME.EXT, when it has a name

    // True for the faults that end the walk.
    bool fatal() const;
    // True for what is no damage but worth saying: a date word that is no
    // date (RT-11's DIR shows it as -BAD- and reads the file as ever).
    bool note() const;
    // "block 7, segment 1, entry 41 (HELLO.MAC): what", entries counted from
    // 1 as segments are; a note begins "note: ".
    std::string text() const;
};

// One entry as stored, with its place and its area.
struct modelentry {
    unsigned status = 0;
    unsigned name[3] = {0, 0, 0};   // RAD50
    unsigned leng = 0;
    int chan = 0;
    int jnum = 0;
    unsigned date = 0;
    std::string extra;         // its segment's extra bytes per entry, as stored
    unsigned long start = 0;   // the first block of its area
    unsigned segment = 0;      // the number of its segment
    unsigned index = 0;        // its place in the segment, from 0

    bool permanent() const { return (status & E_PERM) != 0; }
    // A file, a deleted or tentative one, or free space (rescue.h).
    areakind kind() const;
    // The name and extension decoded, blanks dropped: "SWAP", "SYS".
    std::string filename() const;
    std::string extension() const;
    // NAME.EXT as above: "SWAP.SYS", "." for an entry of no name.
    std::string rtname() const;
};

// One segment of the chain, as its header says.
struct modelsegment {
    unsigned number = 0;
    unsigned tota = 0, next = 0, high = 0, extr = 0, strt = 0;
    std::size_t first = 0;   // its entries are entries[first] to entries[first + count - 1]
    std::size_t count = 0;
    bool marked = false;   // its entries end at an end-of-segment marker
};

// Reads count blocks from block first into buf (512 bytes each): false with
// the reason in why.
using blockreader = std::function<bool(unsigned long first, unsigned count, unsigned char* buf, std::string& why)>;

struct dirmodel {
    std::string volid, owner, sysid;      // the home block's texts: at most 12 characters, up to a NUL
    unsigned long imageblocks = 0;        // blocks the image holds; 0 when not known
    std::vector<modelsegment> segments;   // in chain order, segment 1 first
    std::vector<modelentry> entries;      // every entry of every segment, in chain order
    std::vector<finding> findings;        // every fault, in the order met

    // The fault that ended the walk; null when the whole chain was read.
    const finding* fatal() const;
    // The first permanent file named name (NAME.EXT, without regard to
    // case); null when none.
    const modelentry* find(const std::string& name) const;
};

// Reads the home block and the whole directory through read.  imageblocks
// is the size of the image, for the files that lie past its end (0: not
// known, none found so).
dirmodel readdirectory(const blockreader& read, unsigned long imageblocks);
// The directory of the volume on a drive (0 = A), read with absread; the
// image's size is its volume's.
dirmodel readdirectory(int drive);
// The directory of a volume image held in memory, block n at byte 512 n.
dirmodel readdirectory(const std::string& image);

// The faults the listing's scan meets as it goes, said as the model says
// them:
// Why the header of segment 1 cannot be that of a first segment; empty when
// it can.
std::string firstsegmentfault(const dirblok& d);
// Why segment n (its segment count tota, the segments read so far in seen,
// bit n for segment n) cannot link to next: "links back to segment 1,
// already in the chain: the chain loops"; empty when it can (next 0 too).
std::string linkfault(unsigned next, unsigned tota, unsigned long seen);

}   // namespace rt11

#endif
