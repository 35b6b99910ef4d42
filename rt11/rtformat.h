// rtformat.h --- the RT-11 volume format: home block, directory segments, entries
//
// Every word on the volume is 16 bits, low byte first.  Words are read as
// unsigned values; block numbers and lengths are held in 32 bits.
#ifndef RT11_RTFORMAT_H
#define RT11_RTFORMAT_H

namespace rt11 {

enum {
    BLOCKSIZE = 512,
    HOMEBLOCK = 1,
    DIRSTART = 6,   // segment n is blocks 6 + 2(n-1) and 7 + 2(n-1)
    SEGSIZE = 1024,
    SEGHEADER = 10,   // five header words
    ENTRYAREA = SEGSIZE - SEGHEADER,
    ENTRYSIZE = 14,   // entry without extra bytes
    MAXSEGMENTS = 31
};

// Status bits.
enum {
    E_TENT = 0000400,   // tentative file
    E_MPTY = 0001000,   // empty area
    E_PERM = 0002000,   // permanent file
    E_EOS = 0004000,    // end-of-segment marker
    E_PROT = 0100000    // protected file
};

inline unsigned word(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

// Home block (block 1): the three identification texts, 12 bytes each.
struct homeblok {
    unsigned char rtvol_id[12];       // at byte 0730
    unsigned char rtvol_owner[12];    // at byte 0744
    unsigned char rtvol_sys_id[12];   // at byte 0760

    void load(const unsigned char* block);
};

// One directory entry as stored.
struct direntry {
    unsigned status;
    unsigned name[3];   // RAD50: name characters 1-3, 4-6, extension
    unsigned leng;
    int chan;
    int jnum;
    unsigned date;

    void load(const unsigned char* p);
};

// A directory segment as read: the header words and the entry area.
struct dirblok {
    unsigned tota;   // segments on the volume
    unsigned next;   // next segment in the chain, 0 for the last
    unsigned high;   // highest segment in use
    unsigned extr;   // extra bytes per entry
    unsigned strt;   // first block of this segment's first area
    unsigned char dir_entry[ENTRYAREA];

    void load(const unsigned char* seg);
    // Bytes from one entry to the next, and how many entries fit (72 with no extra bytes).
    unsigned entrysize() const { return ENTRYSIZE + extr; }
    unsigned maxentries() const { return ENTRYAREA / entrysize(); }
    direntry entry(unsigned k) const;
    // True when the header can be that of a first segment: 1-31 segments, next
    // and highest in use within them (0 too for the highest, which no reader
    // uses), extra bytes even and leaving room for an entry.
    bool plausiblefirst() const;
};

// plausiblefirst() of the segment stored in seg (1024 bytes).
bool plausiblefirstsegment(const unsigned char* seg);

}   // namespace rt11

#endif
