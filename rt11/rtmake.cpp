// rtmake.cpp --- writes RT-11 volumes: a home block and a directory as the system's INITIALIZE makes them, files entered into free space
#include "rt11/rtmake.h"

#include <algorithm>
#include <cstring>

#include "rt11/dirmodel.h"
#include "rt11/rad50.h"

namespace rt11 {

namespace {

// The name the system gives an empty area: " EMPTY.FIL".
const unsigned EMPTY_NAME[3] = {0325, 063471, 023364};

// Byte offset of a directory segment in the image: segment 1 is at 3072, segment 2 at 4096.
// Numbers start at 1; 0 would wrap.
std::size_t segoffset(unsigned number)
{
    return (DIRSTART + 2 * static_cast<std::size_t>(number - 1)) * BLOCKSIZE;
}

}   // namespace

unsigned getword(const std::string& b, std::size_t off)
{
    // The casts keep a byte of 0x80 or more from being sign-extended into the high bits.
    return static_cast<unsigned char>(b[off]) | static_cast<unsigned char>(b[off + 1]) << 8;
}

// Stores the low 16 bits of w, low byte first. The string must already reach off + 1; nothing
// grows it here.
void putword(std::string& b, std::size_t off, unsigned w)
{
    b[off] = static_cast<char>(w & 0xff);
    b[off + 1] = static_cast<char>(w >> 8 & 0xff);
}

unsigned defaultsegments(unsigned long blocks)
{
    // Each limit is inclusive: 512 blocks get 1 segment, 513 get 4.
    if (blocks <= 512)
        return 1;
    if (blocks <= 2048)
        return 4;
    if (blocks <= 12288)
        return 16;
    return 31;
}

void rtdirectory::initialize(unsigned segments, unsigned extrabytes, unsigned long blocks, unsigned date)
{
    tota = segments;
    extr = extrabytes;
    chain.assign(1, rtsegment());
    rtsegment& s = chain[0];
    s.strt = DIRSTART + 2 * static_cast<unsigned long>(segments);
    rtentry e;
    std::copy(EMPTY_NAME, EMPTY_NAME + 3, e.name);
    e.leng = blocks > s.strt ? blocks - s.strt : 0;
    e.date = date;
    s.entries.push_back(e);
    made = true;
}

bool rtdirectory::load(const std::string& image, std::string& why)
{
    const dirmodel m = readdirectory(image);
    if (const finding* bad = m.fatal()) {
        why = bad->kind == faultkind::nodirectory ? "block 6 holds no RT-11 directory"
                                                  : "its directory cannot be read whole: " + bad->text();
        return false;
    }
    // The system reads a segment by its own extra-bytes word, but a
    // directory is written back here with one size of entry.
    for (const finding& f : m.findings)
        if (f.kind == faultkind::extrdiffers) {
            why = "its directory cannot be written back as it is: " + f.text();
            return false;
        }
    tota = m.segments[0].tota;
    extr = m.segments[0].extr;
    made = false;
    chain.clear();
    for (const modelsegment& ms : m.segments) {
        rtsegment s;
        s.number = ms.number;
        s.strt = ms.strt;
        s.high = ms.high;
        for (std::size_t j = ms.first; j < ms.first + ms.count; j++) {
            const modelentry& me = m.entries[j];
            rtentry e;
            e.status = me.status;
            std::copy(me.name, me.name + 3, e.name);
            e.leng = me.leng;
            e.chan = static_cast<unsigned char>(me.chan);
            e.jnum = static_cast<unsigned char>(me.jnum);
            e.date = me.date;
            e.extra = me.extra;
            s.entries.push_back(e);
        }
        chain.push_back(s);
    }
    return true;
}

// Writes the segments in chain into the image, each at the place its number gives. Only headers,
// entries and the end marker are written, so other bytes of a segment stay as they were. Each
// segment's entries must fit its entry area.
void rtdirectory::store(std::string& image) const
{
    const unsigned step = ENTRYSIZE + extr;
    for (std::size_t i = 0; i < chain.size(); i++) {
        const rtsegment& s = chain[i];
        const std::size_t off = segoffset(s.number);
        if (image.size() < off + SEGSIZE)
            image.resize(off + SEGSIZE, '\0');
        putword(image, off, tota);
        // Links are derived from the order of chain, not from the segment numbers, which is why
        // split() only has to insert at the right position.
        putword(image, off + 2, i + 1 < chain.size() ? chain[i + 1].number : 0);
        putword(image, off + 4, s.number == 1 ? highest() : s.high);
        putword(image, off + 6, extr);
        putword(image, off + 8, static_cast<unsigned>(s.strt));
        std::size_t at = off + SEGHEADER;
        for (const rtentry& e : s.entries) {
            putword(image, at, e.status);
            for (int w = 0; w < 3; w++)
                putword(image, at + 2 + 2 * w, e.name[w]);
            putword(image, at + 8, static_cast<unsigned>(e.leng));
            image[at + 10] = static_cast<char>(e.chan);
            image[at + 11] = static_cast<char>(e.jnum);
            putword(image, at + 12, e.date);
            std::string x = e.extra.substr(0, extr);
            // Cutting or padding the extra bytes to exactly extr makes the replacement below equal
            // in length, so nothing after it in the image shifts.
            x.resize(extr, '\0');
            image.replace(at + ENTRYSIZE, extr, x);
            at += step;
        }
        // The marker follows the last entry; a segment filled to its last
        // entry keeps it in the spare bytes after that, where there are two.
        // A marker already there is kept as it is.
        if (at + 2 <= off + SEGSIZE && !(getword(image, at) & E_EOS))
            putword(image, at, E_EOS);
    }
}

std::size_t rtdirectory::limit() const
{
    // 1014 / 14 is 72, which gives a limit of 70 without extra bytes. Where two or fewer entries
    // fit, the result is 0 rather than a wrapped difference.
    const std::size_t room = ENTRYAREA / (ENTRYSIZE + extr);
    return room > 2 ? room - 2 : 0;
}

unsigned rtdirectory::highest() const
{
    unsigned h = 0;
    for (const rtsegment& s : chain) {
        h = std::max(h, s.number);
        // Segment 1's own word counts as well, so split() does not take a segment that is marked
        // in use but is not in the chain.
        if (s.number == 1)
            h = std::max(h, s.high);
    }
    return std::min(h, tota);
}

// First block of entry k of chain[i]. k may equal the number of entries, which gives the block
// after the last area.
unsigned long rtdirectory::start(std::size_t i, std::size_t k) const
{
    unsigned long s = chain[i].strt;
    for (std::size_t j = 0; j < k; j++)
        s += chain[i].entries[j].leng;
    return s;
}

unsigned long rtdirectory::freeblocks() const
{
    unsigned long n = 0;
    for (const rtsegment& s : chain)
        for (const rtentry& e : s.entries)
            if (e.empty())
                n += e.leng;
    return n;
}

// Goes by the lengths as stored, without enter()'s checks, so the figure in enter()'s message can
// include an area that enter() passed over.
unsigned long rtdirectory::largest() const
{
    unsigned long n = 0;
    for (const rtsegment& s : chain)
        for (const rtentry& e : s.entries)
            if (e.empty())
                n = std::max(n, e.leng);
    return n;
}

bool rtdirectory::overlaps(unsigned long first, unsigned long end) const
{
    for (const rtsegment& s : chain) {
        unsigned long at = s.strt;
        for (const rtentry& e : s.entries) {
            if (!e.empty() && e.leng > 0 && at < end && first < at + e.leng)
                return true;
            at += e.leng;
        }
    }
    return false;
}

bool rtdirectory::enter(const rtentry& e, rtplace& where, std::string& why)
{
    // A damaged directory can give an empty area blocks that are not free:
    // the directory's own, another entry's, or none a block number reaches.
    // The blocks of the other entries are looked at only for an area that
    // would take the file, so that entering many files into a new volume
    // costs each one a walk of the directory, not a sort of it.
    const unsigned long dirend = DIRSTART + 2ul * tota;
    std::string passed;   // why the first area that held the file could not take it
    // A new volume's only empty area is its last entry, and nothing overlaps.
    for (std::size_t i = made ? chain.size() - 1 : 0; i < chain.size(); i++) {
        std::vector<rtentry>& es = chain[i].entries;
        unsigned long at = chain[i].strt;
        std::size_t k = 0;
        if (made) {
            k = es.size() - 1;
            at = start(i, k);
        }
        for (; k < es.size(); at += es[k++].leng) {
            if (!es[k].empty() || es[k].leng < e.leng)
                continue;
            std::string bad;
            if (at < dirend)
                bad = "begins inside the directory (blocks 0 to " + std::to_string(dirend - 1) + ")";
            else if (at + e.leng > MAXBLOCKS)
                bad = "would end past block " + std::to_string(MAXBLOCKS - 1) + ", the last a volume can have";
            else if (!made && e.leng > 0 && overlaps(at, at + e.leng))
                bad = "overlaps the blocks of another entry";
            if (!bad.empty()) {
                if (passed.empty())
                    passed = "the first, of " + std::to_string(es[k].leng) + " blocks at block " + std::to_string(at) +
                             ", " + bad;
                continue;
            }
            if (es.size() + 1 > limit()) {
                // The system splits the full segment and looks again.
                if (!split(i, why))
                    return false;
                bool ok = enter(e, where, why);
                where.split = true;
                return ok;
            }
            where.segment = chain[i].number;
            where.start = at;
            where.area = es[k].leng;
            where.split = false;
            rtentry f = e;
            f.extra.resize(extr, '\0');
            where.i = i;
            where.k = k;
            es[k].leng -= e.leng;
            if (es[k].leng == 0)
                es[k] = f;
            else
                es.insert(es.begin() + static_cast<long>(k), f);
            return true;
        }
    }
    const std::string most = " (the largest holds " + std::to_string(largest()) + ")";
    if (passed.empty())
        why = "no empty area holds " + std::to_string(e.leng) + " blocks" + most;
    else
        why = "no empty area that holds " + std::to_string(e.leng) + " blocks can take them: " + passed + most;
    return false;
}

// Moves the entries of chain[i] after its first half into the next free
// segment, linked in after it, as the system splits a segment: of 70 entries
// the first 37 stay.
bool rtdirectory::split(std::size_t i, std::string& why)
{
    const unsigned n = highest() + 1;
    if (n > tota) {
        why = "the directory is full: all " + std::to_string(tota) + " of its segments are in use";
        return false;
    }
    // With 2 extra bytes 63 entries fit, so 32 stay.
    const std::size_t keep = ENTRYAREA / (ENTRYSIZE + extr) / 2 + 1;
    // Entries so long that a segment holds only a few: the half kept would
    // leave no room for the entry sought, or nothing would move.
    if (keep + 1 > limit() || keep >= chain[i].entries.size()) {
        why = "its directory entries are " + std::to_string(ENTRYSIZE + extr) + " bytes long (" + std::to_string(extr) +
              " extra bytes): a segment holds " + std::to_string(ENTRYAREA / (ENTRYSIZE + extr)) +
              " of them, too few to split a full one";
        return false;
    }
    rtsegment s;
    s.number = n;
    s.high = chain[i].high;
    s.strt = start(i, keep);
    // The first block goes into a 16-bit header word. This is the last refusal, and nothing has
    // been changed before it, so a failed split leaves the directory intact.
    if (s.strt > 0xffff) {
        why = "segment " + std::to_string(chain[i].number) + " cannot be split: the entries it keeps end at block " +
              std::to_string(s.strt) + ", past what a segment's first block can be";
        return false;
    }
    std::vector<rtentry>& es = chain[i].entries;
    s.entries.assign(es.begin() + static_cast<long>(keep), es.end());
    es.resize(keep);
    // Inserted directly behind its source, the new segment keeps the entries in order: splitting
    // segment 1 of the chain 1, 2 gives 1, 3, 2. This comes last because it can invalidate es.
    chain.insert(chain.begin() + static_cast<long>(i) + 1, s);
    return true;
}

bool rtdirectory::find(const unsigned name[3], std::size_t& i, std::size_t& k) const
{
    for (i = 0; i < chain.size(); i++)
        for (k = 0; k < chain[i].entries.size(); k++) {
            const rtentry& e = chain[i].entries[k];
            // Removed entries keep their names, so the status must be tested too. The first match
            // in chain order wins; i and k mean nothing when the result is false.
            if (e.permanent() && std::equal(name, name + 3, e.name))
                return true;
        }
    return false;
}

void rtdirectory::remove(std::size_t i, std::size_t k)
{
    made = false;
    chain[i].entries[k].status = E_MPTY;
    join(i);
}

// Joins each run of empty areas of chain[i] into its first.
void rtdirectory::join(std::size_t i)
{
    std::vector<rtentry>& es = chain[i].entries;
    for (std::size_t k = 0; k + 1 < es.size();) {
        // k stays put after a merge, so areas of 10, 20 and 30 blocks become 30 and 30, then 60.
        // The cap keeps the sum within the 16-bit length word. Areas in different segments are
        // never joined.
        if (es[k].empty() && es[k + 1].empty() && es[k].leng + es[k + 1].leng <= 0xffff) {
            es[k].leng += es[k + 1].leng;
            es.erase(es.begin() + static_cast<long>(k) + 1);
        } else {
            k++;
        }
    }
}

void puthome(std::string& image, const std::string& volid, const std::string& owner, const std::string& sysid)
{
    const std::size_t h = HOMEBLOCK * BLOCKSIZE;
    // The image must already hold block 1. Clearing it first makes every word not set below count
    // as 0 in the checksum.
    std::memset(&image[h], 0, BLOCKSIZE);
    putword(image, h + 02, 0170000);
    putword(image, h + 04, 0007777);
    putword(image, h + 0700, 0177777);
    putword(image, h + 0722, 1);
    putword(image, h + 0724, DIRSTART);
    unsigned version = 0;
    atorad50("V05", 3, version);
    putword(image, h + 0726, version);
    const std::string* texts[3] = {&volid, &owner, &sysid};
    for (int t = 0; t < 3; t++) {
        // Texts are cut or blank-padded to 12 bytes, which keeps the image's size and puts them
        // where homeblok::load() reads them.
        std::string s = texts[t]->substr(0, 12);
        s.resize(12, ' ');
        image.replace(h + 0730 + 12 * t, 12, s);
    }
    unsigned sum = 0;
    // Adds the 255 words before the checksum's own, so every other field must be in place by now.
    for (std::size_t off = 0; off < 0776; off += 2)
        sum += getword(image, h + off);
    putword(image, h + 0776, sum & 0xffff);
}

void putbadsectors(std::string& image, unsigned long packblocks)
{
    // Fills 40 sectors of 256 bytes, 20 blocks in all, from RL_TRACK blocks before packblocks. The
    // image must already reach that far, and packblocks must be at least RL_TRACK.
    std::size_t off = (packblocks - RL_TRACK) * static_cast<std::size_t>(BLOCKSIZE);
    for (int s = 0; s < 40; s++, off += 256) {
        std::memset(&image[off], 0xff, 256);
        putword(image, off, 012345);
        // Words 1 to 3 are cleared after the fill; the rest of the sector stays all ones.
        for (int w = 1; w < 4; w++)
            putword(image, off + 2 * w, 0);
    }
}

}   // namespace rt11
