// rtcheck.cpp --- reads a volume's whole directory structure and says what is wrong with it
#include "rt11/rtcheck.h"

#include <cstdio>
#include <set>

#include "rt11/decdates.h"
#include "dos/dos.h"
#include "rt11/rtformat.h"

namespace rt11 {

namespace {

// A word as RT-11 people read it: octal, with a leading 0.
std::string octal(unsigned w)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06o", w & 0177777);
    return buf;
}

unsigned long segblock(unsigned n)
{
    return DIRSTART + 2UL * (n - 1);
}

// The walk of one directory: what it has found, and where the areas have got to.
struct walk {
    int drive;
    std::vector<finding> found;
    unsigned tota = 0;            // segments, as segment 1 says
    unsigned extr = 0;            // extra bytes per entry, as segment 1 says
    unsigned long end = 0;        // the block after the last area of the segments walked
    unsigned char raw[SEGSIZE];   // the segment read last, as it lies

    void note(unsigned long block, unsigned segment, int entry, const std::string& what)
    {
        found.push_back({block, segment, entry, what});
    }
    void home();
    bool read(unsigned n, dirblok& d);
    void segment(unsigned n, const dirblok& d);
    void entry(unsigned n, int k, const direntry& e);
    void chain();
};

void walk::home()
{
    unsigned char block[BLOCKSIZE];
    if (dos::absread(drive, 1, HOMEBLOCK, block) != 0)
        return;   // the caller has read it
    unsigned first = word(block + 0724);
    if (first != 0 && first != DIRSTART)
        note(HOMEBLOCK, 0, -1,
             "the home block says the directory begins at block " + std::to_string(first) + ", not 6");
}

bool walk::read(unsigned n, dirblok& d)
{
    if (dos::absread(drive, 2, static_cast<long>(segblock(n)), raw) != 0) {
        note(segblock(n), n, -1, std::string("the segment cannot be read: ") + dos::lasterror());
        return false;
    }
    d.load(raw);
    return true;
}

void walk::entry(unsigned n, int k, const direntry& e)
{
    unsigned long block = segblock(n) + (SEGHEADER + k * (ENTRYSIZE + extr)) / BLOCKSIZE;
    static const char* const which[3] = {"first name word", "second name word", "extension word"};
    for (int i = 0; i < 3; i++)
        if (e.name[i] > 63999)
            note(block, n, k,
                 std::string("the ") + which[i] + " is " + std::to_string(e.name[i]) + ", beyond RAD50's 63999");
    dos::date d;
    if (e.date != 0 && !rtdatetodate(static_cast<unsigned short>(e.date), &d))
        note(block, n, k,
             "the date word " + octal(e.date) + " is no date (day " + std::to_string(d.da_day) + ", month " +
                 std::to_string(d.da_mon) + ", year " + std::to_string(d.da_year) + ")");
}

void walk::segment(unsigned n, const dirblok& d)
{
    unsigned long block = segblock(n);
    if (n == 1) {
        unsigned long dirend = DIRSTART + 2UL * tota;
        if (d.strt < dirend)
            note(block, n, -1,
                 "its first area begins at block " + std::to_string(d.strt) + ", inside the directory (blocks 6 to " +
                     std::to_string(dirend - 1) + ")");
    } else {
        if (d.extr != extr)
            note(block, n, -1,
                 "it gives " + std::to_string(d.extr) + " extra bytes per entry, segment 1 gives " +
                     std::to_string(extr));
        if (d.strt < end)
            note(block, n, -1,
                 "its first area begins at block " + std::to_string(d.strt) +
                     ", inside the areas of the segments before it (up to block " + std::to_string(end - 1) + ")");
    }
    // Entries are laid out as segment 1 says, as the reader takes them.
    const unsigned step = ENTRYSIZE + extr;
    const unsigned room = ENTRYAREA / step;
    unsigned long at = d.strt;
    unsigned k = 0;
    for (; k < room; k++) {
        direntry e;
        e.load(d.dir_entry + k * step);
        if (e.status & E_EOS)
            break;
        entry(n, static_cast<int>(k), e);
        at += e.leng;
    }
    // A segment filled to its last entry keeps its marker in the spare bytes
    // after it, when there are any: an entry size that divides the entry area
    // leaves no room for the marker at all.
    if (k == room) {
        const unsigned after = SEGHEADER + k * step;
        if (after + 2 > SEGSIZE)
            note(block + 1, n, -1,
                 "its entries run past it: none of its " + std::to_string(room) +
                     " entries is the end-of-segment marker, and no word is left after them for one");
        else if (!(word(raw + after) & E_EOS))
            note(block + 1, n, -1,
                 "its entries run past it: none of its " + std::to_string(room) +
                     " entries, nor the word after them, is the end-of-segment marker");
    }
    end = at;
}

void walk::chain()
{
    std::set<unsigned> seen;
    unsigned n = 1;
    dirblok d;
    if (!read(1, d))
        return;
    tota = d.tota;
    extr = d.extr;
    for (;;) {
        seen.insert(n);
        segment(n, d);
        unsigned next = d.next;
        if (next == 0)
            return;
        if (next > tota) {
            note(segblock(n), n, -1,
                 "it links to segment " + std::to_string(next) + ", beyond the directory's " + std::to_string(tota) +
                     " segments");
            return;
        }
        if (seen.count(next)) {
            note(segblock(n), n, -1,
                 "it links back to segment " + std::to_string(next) + ", already in the chain: the chain loops");
            return;
        }
        n = next;
        if (!read(n, d))
            return;
    }
}

}   // namespace

std::string finding::text() const
{
    std::string t = "block " + std::to_string(block);
    if (segment != 0)
        t += ", segment " + std::to_string(segment);
    if (entry >= 0)
        t += ", entry " + std::to_string(entry);
    return t + ": " + what;
}

std::vector<finding> checkdirectory(int drive)
{
    walk w;
    w.drive = drive;
    w.home();
    w.chain();
    return w.found;
}

}   // namespace rt11
