// dirmodel.cpp --- the directory of a volume read once: its segments and entries, and every fault met reading them
#include "rt11/dirmodel.h"

#include <cstdio>

#include "dos/dos.h"
#include "dos/drives.h"
#include "rt11/decdates.h"
#include "rt11/rad50.h"

namespace rt11 {

namespace {

// The most blocks block numbers reach: 0 to 65535.
const unsigned long REACH = 65536;

// A word as RT-11 people read it: octal, with a leading 0.
std::string octal(unsigned w)
{
    char buf[16];
    // The mask keeps 16 bits, at most 177777, so the text is six digits and fits buf with its NUL.
    std::snprintf(buf, sizeof buf, "%06o", w & 0177777);
    return buf;
}

// Segments count from 1 and take two blocks each: segment 1 lies at block 6, segment 3 at block
// 10. An n of 0 would wrap.
unsigned long segblock(unsigned n)
{
    return DIRSTART + 2UL * (n - 1);
}

std::string blockcount(unsigned long n)
{
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

// Up to 12 characters of a home block text, ending at a NUL.
std::string hometext(const unsigned char* t)
{
    std::string s;
    for (int i = 0; i < 12 && t[i]; i++)
        s += static_cast<char>(t[i]);
    return s;
}

// The walk of one directory.
struct walk {
    // Both are references: the reader and the model must outlive the walk.
    const blockreader& read;
    dirmodel& m;
    unsigned tota = 0;            // segments, as segment 1 says
    unsigned extr = 0;            // extra bytes per entry, as segment 1 says
    unsigned long end = 0;        // the block after the last area of the segment walked last
    unsigned char raw[SEGSIZE];   // the segment read last, as it lies

    walk(const blockreader& r, dirmodel& model) : read(r), m(model) {}
    void note(faultkind kind, unsigned long block, unsigned segment, int entry, const std::string& what,
              const std::string& words = std::string())
    {
        m.findings.push_back({kind, block, segment, entry, what, words, ""});
    }
    // A fault of the entry e, named by its name.
    void note(faultkind kind, unsigned long block, const modelentry& e, const std::string& what)
    {
        std::string name = e.rtname();
        m.findings.push_back(
            {kind, block, e.segment, static_cast<int>(e.index), what, std::string(), name == "." ? "" : name});
    }
    // home() comes first, and chain() only when it succeeds; chain() calls segment() for each
    // segment it reaches, which calls entry() for each entry before the marker.
    bool home();
    bool segment(unsigned n);
    void entry(const modelentry& e, unsigned long block);
    void chain();
};

// Takes the home block's texts into the model. Only an unreadable block gives false, which ends
// the walk before any segment; a wrong directory start is noted, and the walk still begins at
// block 6.
bool walk::home()
{
    unsigned char block[BLOCKSIZE];
    std::string why;
    if (!read(HOMEBLOCK, 1, block, why)) {
        note(faultkind::unreadable, HOMEBLOCK, 0, -1, "the home block cannot be read: " + why, why);
        return false;
    }
    homeblok h;
    h.load(block);
    m.volid = hometext(h.rtvol_id);
    m.owner = hometext(h.rtvol_owner);
    m.sysid = hometext(h.rtvol_sys_id);
    unsigned first = word(block + 0724);
    // A word of 0 passes as well as 6.
    if (first != 0 && first != DIRSTART)
        note(faultkind::homestart, HOMEBLOCK, 0, -1,
             "the home block says the directory begins at block " + std::to_string(first) + ", not 6");
    return true;
}

// Notes the faults of one entry and changes nothing in it: the entry joins the model whatever is
// found. block is the directory block the entry lies in, not a block of its area.
void walk::entry(const modelentry& e, unsigned long block)
{
    static const char* const which[3] = {"first name word", "second name word", "extension word"};
    // A RAD50 word packs three characters of 40 values each, so the largest is 40 * 40 * 40 - 1 =
    // 63999.
    for (int i = 0; i < 3; i++)
        if (e.name[i] > 63999)
            note(faultkind::nameword, block, e,
                 std::string("the ") + which[i] + " is " + std::to_string(e.name[i]) + ", beyond RAD50's 63999");
    dos::date d;
    // A word of 0 means undated and is no fault. rtdatetodate fills d before it judges it, so the
    // message can show the parts of a bad word: 005755 is day 31, month 2, year 1985.
    if (e.date != 0 && !rtdatetodate(static_cast<unsigned short>(e.date), &d))
        note(faultkind::nodate, block, e,
             "the date word " + octal(e.date) + " is no date (day " + std::to_string(d.da_day) + ", month " +
                 std::to_string(d.da_mon) + ", year " + std::to_string(d.da_year) + ")");
    // An empty area has no last block: start - 1 would name the block before it, or wrap when
    // start is 0.
    if (e.leng == 0)
        return;
    const unsigned long last = e.start + e.leng - 1;
    const std::string area = "blocks " + std::to_string(e.start) + " to " + std::to_string(last);
    // This test and the next stand apart, so one entry can be noted for both.
    if (last >= REACH)
        note(faultkind::pastvolume, block, e,
             "its area, " + area + ", runs past block " + std::to_string(REACH - 1) +
                 ", the last a block number names");
    // Free space past the end of an image cut short is no fault: many images
    // are saved without their free tail.  A file's bytes there are missing.
    if (e.permanent() && m.imageblocks > 0 && last >= m.imageblocks) {
        // An imageblocks of 0 means the size is not known, and skips this check. In an image of
        // 800 blocks, a file of blocks 790 to 809 is partly past the end: 809 + 1 - 800 gives 10
        // of its 20 blocks missing.
        const std::string file = "the file " + e.rtname() + ", " + area + ", lies ";
        if (e.start >= m.imageblocks)
            note(faultkind::pastimage, block, e,
                 file + "past the end of the image, which holds " + blockcount(m.imageblocks) + ": " +
                     (e.leng == 1 ? "its one block is" : "all its " + blockcount(e.leng) + " are") + " missing");
        else
            note(faultkind::pastimage, block, e,
                 file + "partly past the end of the image, which holds " + blockcount(m.imageblocks) + ": " +
                     std::to_string(last + 1 - m.imageblocks) + " of its " + blockcount(e.leng) +
                     (last + 1 - m.imageblocks == 1 ? " is" : " are") + " missing");
    }
}

// Reads segment n and its entries; false when it cannot be read or, for
// segment 1, holds no directory.
bool walk::segment(unsigned n)
{
    const unsigned long block = segblock(n);
    std::string why;
    if (!read(block, 2, raw, why)) {
        note(faultkind::unreadable, block, n, -1, "the segment cannot be read: " + why, why);
        return false;
    }
    dirblok d;
    d.load(raw);
    if (n == 1) {
        // Judged before tota and extr are kept, since later segments and links are measured
        // against those two.
        std::string bad = firstsegmentfault(d);
        if (!bad.empty()) {
            note(faultkind::nodirectory, block, n, -1, "block 6 is no directory segment: " + bad, bad);
            return false;
        }
        tota = d.tota;
        extr = d.extr;
        // The first block after the whole directory, segments not in use included: 4 segments end
        // at 6 + 2 * 4 = 14, so an area may begin at 14 but not at 13.
        const unsigned long dirend = DIRSTART + 2UL * tota;
        if (d.strt < dirend)
            note(faultkind::strtindir, block, n, -1,
                 "its first area begins at block " + std::to_string(d.strt) + ", inside the directory (blocks 6 to " +
                     std::to_string(dirend - 1) + ")");
    } else {
        if (d.extr != extr)
            note(faultkind::extrdiffers, block, n, -1,
                 "it gives " + std::to_string(d.extr) + " extra bytes per entry, segment 1 gives " +
                     std::to_string(extr));
        // end was left by the segment walked before this one. A start beyond it leaves a gap,
        // which is not noted.
        if (d.strt < end)
            note(faultkind::strtoverlap, block, n, -1,
                 "its first area begins at block " + std::to_string(d.strt) +
                     ", inside the areas of the segments before it (up to block " + std::to_string(end - 1) + ")");
    }
    modelsegment s;
    s.number = n;
    s.tota = d.tota;
    s.next = d.next;
    s.high = d.high;
    s.extr = d.extr;
    s.strt = d.strt;
    // The model keeps the entries of all segments in one list; a segment is its first index and
    // its count there.
    s.first = m.entries.size();
    // The segment's own extra bytes give the step, as the system reads it.
    const unsigned long step = ENTRYSIZE + static_cast<unsigned long>(d.extr);
    // The division drops a part entry, so each entry read below lies whole within the area. Extra
    // bytes too many for even one entry give 0, and the segment then adds no entries.
    const unsigned room = static_cast<unsigned>(ENTRYAREA / step);
    // An entry holds only its length, so its start is the sum of what came before: from block 14,
    // lengths 20 and 5 put the areas at 14 and 34 and leave at at 39.
    unsigned long at = d.strt;
    unsigned k = 0;
    for (; k < room; k++) {
        const unsigned char* p = d.dir_entry + k * step;
        direntry de;
        de.load(p);
        // Tested before anything is taken from the entry, so the marker never joins the model or
        // moves at.
        if (de.status & E_EOS) {
            s.marked = true;
            break;
        }
        modelentry e;
        e.status = de.status;
        for (int i = 0; i < 3; i++)
            e.name[i] = de.name[i];
        e.leng = de.leng;
        e.chan = de.chan;
        e.jnum = de.jnum;
        e.date = de.date;
        // Copied out of raw, which the next segment read overwrites.
        e.extra.assign(reinterpret_cast<const char*>(p) + ENTRYSIZE, d.extr);
        e.start = at;
        e.segment = n;
        e.index = k;
        // The quotient is 0 for an entry that begins in the segment's first block and 1 for one in
        // its second; an entry across both is reported at the block it begins in.
        entry(e, block + (SEGHEADER + k * step) / BLOCKSIZE);
        // Free areas move the next start just as files do, so no entry before the marker may be
        // skipped.
        at += e.leng;
        m.entries.push_back(e);
    }
    // A segment filled to its last entry keeps its marker in the spare bytes
    // after it, when there are any: an entry size that divides the entry area
    // leaves no room for the marker at all.
    if (k == room && room > 0) {
        // The offset just past the last entry. Whether a word still fits there is tested first, as
        // reading one without room would run off the end of raw.
        const unsigned long after = SEGHEADER + k * step;
        if (after + 2 > SEGSIZE)
            note(faultkind::nomarker, block + 1, n, -1,
                 "its entries run past it: none of its " + std::to_string(room) +
                     " entries is the end-of-segment marker, and no word is left after them for one");
        else if (!(word(raw + after) & E_EOS))
            note(faultkind::nomarker, block + 1, n, -1,
                 "its entries run past it: none of its " + std::to_string(room) +
                     " entries, nor the word after them, is the end-of-segment marker");
    }
    s.count = m.entries.size() - s.first;
    m.segments.push_back(s);
    // Kept for the next segment of the chain, whose first area must not begin before it.
    end = at;
    return true;
}

// Follows the links from segment 1, in the chain's order and not by number, until a link of 0 or a
// fault that stops it. Segments walked before such a fault stay in the model.
void walk::chain()
{
    unsigned long seen = 0;
    for (unsigned n = 1;;) {
        if (!segment(n))
            return;
        // Bit n stands for segment n. It is set before the link is judged, so that a segment
        // linking to itself counts as a loop.
        seen |= 1UL << n;
        const unsigned next = m.segments.back().next;
        std::string bad = linkfault(next, tota, seen);
        if (!bad.empty()) {
            // linkfault words both faults; the test it makes first is repeated here to tell their
            // kinds apart.
            note(next > tota ? faultkind::linkbeyond : faultkind::linkloop, segblock(n), n, -1, "it " + bad, bad);
            return;
        }
        if (next == 0)
            return;
        n = next;
    }
}

}   // namespace

// The kinds at which the walk stops; after any other it reads on. A new kind that ends the walk
// belongs here too, or dirmodel::fatal() misses it.
bool finding::fatal() const
{
    return kind == faultkind::unreadable || kind == faultkind::nodirectory || kind == faultkind::linkbeyond ||
           kind == faultkind::linkloop;
}

bool finding::note() const
{
    return kind == faultkind::nodate;
}

// Leaves out what does not apply: segment 0 is a fault of the home block, entry -1 one of no
// single entry. Entries count from 0 but are shown from 1, so entry 2 of segment 1 reads "block 6,
// segment 1, entry 3".
std::string finding::text() const
{
    std::string t = std::string(note() ? "note: " : "") + "block " + std::to_string(block);
    if (segment != 0)
        t += ", segment " + std::to_string(segment);
    if (entry >= 0)
        t += ", entry " + std::to_string(entry + 1);
    if (!name.empty())
        t += " (" + name + ")";
    return t + ": " + what;
}

// Puts the stored words back into a direntry so that kindof alone decides. A further field that
// kindof came to read would have to be copied here as well.
areakind modelentry::kind() const
{
    direntry e;
    e.status = status;
    for (int i = 0; i < 3; i++)
        e.name[i] = name[i];
    e.leng = leng;
    e.chan = chan;
    e.jnum = jnum;
    e.date = date;
    return kindof(e);
}

// Three RAD50 words decoded, up to the first blank.
static std::string decoded(const unsigned* words, int n)
{
    // Room for two words of three characters and one byte more, so n may be at most 2.
    char text[7];
    for (int i = 0; i < n; i++)
        r50toa(text + 3 * i, words[i]);
    std::string s(text, static_cast<std::size_t>(3 * n));
    // "SWAP  " gives "SWAP". With no blank, find gives npos and substr keeps the whole text.
    return s.substr(0, s.find(' '));
}

std::string modelentry::filename() const
{
    return decoded(name, 2);
}

std::string modelentry::extension() const
{
    return decoded(name + 2, 1);
}

// The dot is there even when both parts are blank; the walk's note() looks for a bare "." to leave
// such a name out.
std::string modelentry::rtname() const
{
    return filename() + "." + extension();
}

// Looking at the last finding is enough, because the walk notes nothing after a fatal one.
const finding* dirmodel::fatal() const
{
    return !findings.empty() && findings.back().fatal() ? &findings.back() : nullptr;
}

static std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Gives the first match in chain order, files only. The dot must be in name even without an
// extension, as rtname() puts it there: "swap.sys" finds SWAP.SYS, "swap" finds nothing. The
// pointer leads into entries and lasts no longer than they do.
const modelentry* dirmodel::find(const std::string& name) const
{
    const std::string want = upper(name);
    for (const modelentry& e : entries)
        if (e.permanent() && e.rtname() == want)
            return &e;
    return nullptr;
}

// plausiblefirst() alone decides; the tests after it only pick the words for a refusal. The last
// text takes whatever the others leave, so a new rule there needs its own words here.
std::string firstsegmentfault(const dirblok& d)
{
    if (d.plausiblefirst())
        return std::string();
    if (d.tota < 1 || d.tota > MAXSEGMENTS)
        return "it gives " + std::to_string(d.tota) + " directory segments, not 1 to 31";
    if (d.next > d.tota)
        return "its next segment " + std::to_string(d.next) + " is beyond its " + std::to_string(d.tota) + " segments";
    // The reader never uses the highest segment in use: 0 is taken too.
    if (d.high > d.tota)
        return "its highest segment in use, " + std::to_string(d.high) + ", is not 0 to " + std::to_string(d.tota);
    return "its " + std::to_string(d.extr) + " extra bytes per entry are impossible";
}

// Empty when the link is good, and also for 0, the chain's end, so the caller must tell these two
// apart.
std::string linkfault(unsigned next, unsigned tota, unsigned long seen)
{
    if (next == 0)
        return std::string();
    if (next > tota)
        return "links to segment " + std::to_string(next) + ", beyond the directory's " + std::to_string(tota) +
               " segments";
    // The shift is done before the &. With segments 1 and 2 walked, seen is 6: a link to 1 gives 6
    // >> 1 = 3, whose low bit is set, a loop; a link to 3 gives 0.
    if (seen >> next & 1)
        return "links back to segment " + std::to_string(next) + ", already in the chain: the chain loops";
    return std::string();
}

// The other two forms end here, each with its own reader. The model comes back even when the walk
// was cut short, so callers ask fatal() before taking it as complete.
dirmodel readdirectory(const blockreader& read, unsigned long imageblocks)
{
    dirmodel m;
    m.imageblocks = imageblocks;
    walk w(read, m);
    if (w.home())
        w.chain();
    return m;
}

dirmodel readdirectory(int drive)
{
    dos::result r;
    const dos::volume* vol = dos::drivevolume(drive, r);
    blockreader read = [drive](unsigned long first, unsigned count, unsigned char* buf, std::string& why) {
        if (dos::absread(drive, static_cast<int>(count), static_cast<long>(first), buf) == 0)
            return true;
        why = dos::lasterror();
        return false;
    };
    // Without a volume the size goes in as 0, which turns off the check for files past the image's
    // end.
    return readdirectory(read, vol ? vol->blocks() : 0);
}

dirmodel readdirectory(const std::string& image)
{
    // A part block at the end is not counted, and so cannot be read.
    const unsigned long blocks = image.size() / BLOCKSIZE;
    blockreader read = [&image, blocks](unsigned long first, unsigned count, unsigned char* buf, std::string& why) {
        // Refused whole when any block is missing: in an image of 7 blocks, segment 1 needs 6 and
        // 7, and the reason names block 7, the first not held.
        if (first + count > blocks) {
            why = "block " + std::to_string(first < blocks ? blocks : first) +
                  " is beyond the end of the image, which holds " + blockcount(blocks);
            return false;
        }
        // copy would quietly give fewer bytes at the end of the string; the test above makes sure
        // that all are there.
        image.copy(reinterpret_cast<char*>(buf), std::size_t{count} * BLOCKSIZE, first * BLOCKSIZE);
        return true;
    };
    return readdirectory(read, blocks);
}

}   // namespace rt11
