// imd.cpp --- ImageDisk (.IMD) captures of diskettes, decoded into an image device
//
// A capture is an ASCII header ended by 0x1A, then one record per track: mode,
// cylinder, head (bit 7: a cylinder map follows, bit 6: a head map follows),
// sector count, sector size code, the sector numbering map, the optional maps,
// and one data record per sector in map order.  Only the record before says
// where the next begins, so the capture is walked front to back; it is walked
// only as far as the reads need.  The open reads the header and the first
// track records, which say what the diskette is (an 8-inch one in physical
// order, or a capture of 512-byte sectors and how many sides it has); a read
// walks on until the records of the tracks it needs have been seen, noting
// where each sector's bytes lie, then reads those bytes.  Listing a capture
// walks its first tracks, which hold the directory, and reads no sector bytes
// but the directory's; reading its last block walks it once.
//
// What the walk finds wrong is met by the reads that need it, as a bad sector
// is: a sector the capture could not read, a track or a sector that is not
// there, twice or of the wrong size fails the reads that touch it.  A capture
// cut short, or a record that cannot be decoded, ends the walk there: the
// sectors whose records were before it read, the others fail, saying where
// and why the capture ends.
#include "image/form/imd.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/base/pagebuf.h"
#include "image/form/rx50.h"
#include "image/form/rxdev.h"

namespace dos {

namespace {

enum {
    IMD_MAXMODE = 5,       // 500/300/250 kbps, FM or MFM
    IMD_MAXSIZECODE = 6,   // 128 << 6 = 8192 bytes
    IMD_MAXTYPE = 8,       // last defined sector record type
    IMD_CYLMAP = 0x80,     // head byte: a cylinder map follows
    IMD_HEADMAP = 0x40,    // head byte: a head map follows
    IMD_HEADMASK = 0x3F,
    IMD_MAXCYL = 256,
    IMD_MAXSECTORS = 65536,                // sector records one capture may hold
    IMD_MAXRECORDS = 2 * IMD_MAXCYL * 2,   // track records: every track of two sides, twice over
    COMMENT_END = 0x1A,
    LOGICAL_SECSIZE = 512,
    SCAN_CHUNK = 4096,
    COMMENT_MAX = 8 * SCAN_CHUNK,   // the header is a line of text; no capture needs more
    NOSLOT = 0xFF
};

enum secstate : unsigned char {
    SEC_GOOD,
    SEC_UNAVAILABLE,   // the capture could not read it
    SEC_DATAERROR,     // read with a data error
    SEC_ABSENT,        // no record of it in its track
    SEC_TWICE          // two records of it in its track
};

enum trackstate : unsigned char {
    TRACK_UNSEEN,   // no record of it yet
    TRACK_FOUND,
    TRACK_ZEROS,   // the single-density track 0 of a double-density diskette: zeros
    TRACK_TWICE,   // two records of it
    TRACK_SIZE     // its sectors are not of the diskette's size
};

// One sector as found in the capture; its bytes stay in the file.
struct imdsector {
    // Offset of its bytes in the file, unless filled.  A capture's sectors lie
    // within its first 600 MB: a comment of at most COMMENT_MAX bytes, at most
    // IMD_MAXRECORDS track records, at most IMD_MAXSECTORS sectors of at most
    // 8192 bytes.
    std::uint32_t where = 0;
    unsigned char state = SEC_ABSENT;
    bool filled = false;   // compressed record (or none): every byte is fill
    unsigned char fill = 0;
};

// One track record as read: its header and its sectors, in map order.
struct imdrecord {
    unsigned long long at = 0;   // where it begins in the file
    unsigned cyl = 0, head = 0, size = 0, count = 0;
    unsigned read = 0;     // sector records read: fewer than count when the walk ended in it
    bool header = false;   // its header and maps were read
    unsigned char nums[256];
    imdsector secs[256];
};

std::string at(unsigned long long off)
{
    return std::to_string(off);
}

std::string trackname(unsigned cyl, unsigned head)
{
    return "cylinder " + std::to_string(cyl) + " head " + std::to_string(head);
}

// The reason a capture is refused; kind names the capture ("ImageDisk capture").
result refusal(const std::string& name, const std::string& what, const std::string& kind)
{
    return failure(name + ": " + what + " (" + kind + ")");
}

// Reads the track records one after another.  Every read is bounded by the
// file size, so a short or damaged file ends the walk with the reason, never
// in a read past its end.
class imdreader {
public:
    imdreader(imagedev& file_) : file(file_), end(file_.size()) {}

    enum outcome { RECORD, END, STOP };
    // Skips the header and comment; false with the reason in why.
    bool comment();
    // The next track record into rec: RECORD, END where the file ends, or
    // STOP where the walk cannot go on (the reason in why, and rec holds the
    // sectors read before it).
    outcome next(imdrecord& rec);

    // Copies the n bytes at from into buf where the chunks the walk read
    // during this read or the one before it hold them all; false where they
    // do not.  A read walks on as far as it reads, so the sector bytes it
    // needs were mostly just read by the walk (its first ones by the walk
    // of the read before, which read on to the end of a chunk) and are not
    // read a second time.  Chunks of the open or of older reads are not
    // used: the file may have changed since (cut short), and a read then
    // fails as the file's does.
    bool recent(unsigned long long from, unsigned n, unsigned char* buf);
    // A read of the diskette has ended; opened, the open has (its chunks
    // are none of the reads').
    void done(bool opened = false) { reads += opened ? 2 : 1; }

    std::string why;    // why the walk stopped
    bool cut = false;   // it stopped because the file ends in a record
    unsigned long long pos = 0;
    unsigned long total = 0;     // sector records read
    unsigned long records = 0;   // track records read

private:
    // n bytes at the current position of the record that began at record.
    // The file is read a chunk at a time: the records are small, and the
    // sector bytes between them are skipped.  Where a chunk cannot be read
    // whole (a bad sector among the sector bytes), each record is read on
    // its own, so that only the sectors that cannot be read fail, when read.
    bool read(unsigned char* buf, unsigned n, unsigned long long record, const char* kind)
    {
        return skip(n, record, kind) && fetch(pos - n, n, buf);
    }
    bool skip(unsigned n, unsigned long long record, const char* kind)
    {
        if (n > end - pos) {
            why = std::string(kind) + " at byte " + at(record) + " is truncated";
            cut = true;
            return false;
        }
        pos += n;
        return true;
    }
    bool fetch(unsigned long long from, unsigned n, unsigned char* buf);
    bool load(unsigned long long from);
    bool sector(imdsector& s, unsigned size);
    outcome stop(const std::string& what)
    {
        why = what;
        return STOP;
    }

    imagedev& file;
    unsigned long long end;

    static const unsigned CHUNK = 64 * 1024;
    static const unsigned PAGE = 4096;
    // The chunks read last, RING of them (2 MB), the next to be loaded at
    // ring[fresh]; chunk is the one read last.
    static const unsigned RING = 32;
    struct piece {
        pagebuf buf;
        unsigned long long off = 0, len = 0;
        unsigned long read = 0;   // the done() it was loaded after
    };
    unsigned long reads = 0;
    piece ring[RING];
    unsigned fresh = 0;
    unsigned hit = 0;   // where recent() found its bytes last
    piece* chunk = &ring[0];
    unsigned long long unreadable = 0;   // the end of the last chunk that could not be read
};

// n bytes at from, taken from the chunk that holds them.
bool imdreader::fetch(unsigned long long from, unsigned n, unsigned char* buf)
{
    if ((from < chunk->off || from + n > chunk->off + chunk->len) && !load(from)) {
        result r = file.readat(from, n, buf);
        if (!r.ok)
            why = r.why;
        return r.ok;
    }
    std::memcpy(buf, chunk->buf.data() + (from - chunk->off), n);
    return true;
}

bool imdreader::recent(unsigned long long from, unsigned n, unsigned char* buf)
{
    while (n > 0) {
        unsigned k = 0;
        for (; k < RING; k++) {
            const piece& p = ring[(hit + k) % RING];
            if (p.read + 1 >= reads && from >= p.off && from < p.off + p.len)
                break;
        }
        if (k == RING)
            return false;
        hit = (hit + k) % RING;
        const piece& p = ring[hit];
        unsigned long long left = p.off + p.len - from;
        unsigned take = left < n ? static_cast<unsigned>(left) : n;
        std::memcpy(buf, p.buf.data() + (from - p.off), take);
        buf += take;
        from += take;
        n -= take;
    }
    return true;
}

// Reads the chunk that holds from and what follows it.  Chunks begin on a
// page of the file, into a buffer that begins on a page, so that the kernel
// copies whole pages to whole pages.
bool imdreader::load(unsigned long long from)
{
    unsigned long long start = from - from % PAGE;
    unsigned long long want = end - start < CHUNK ? end - start : CHUNK;
    if (from < unreadable)
        return false;
    piece& p = ring[fresh];
    p.len = 0;
    if (!p.buf.reserve(CHUNK))
        return false;
    chunk = &p;
    if (!file.readat(start, static_cast<unsigned>(want), p.buf.data()).ok) {
        unreadable = start + want;
        return false;
    }
    p.off = start;
    p.len = want;
    p.read = reads;
    if (reads > 0)   // the open reads its chunks into one buffer: none is kept for the reads
        fresh = (fresh + 1) % RING;
    return true;
}

// Skips the header and comment, up to and past the byte 0x1A.  The scan ends
// after COMMENT_MAX bytes: a file that is no capture may be huge.
bool imdreader::comment()
{
    unsigned char buf[SCAN_CHUNK];
    while (pos < end) {
        if (pos >= COMMENT_MAX) {
            why = "the header comment is not ended by the byte 0x1A within its first " + std::to_string(COMMENT_MAX) +
                  " bytes";
            return false;
        }
        unsigned n = SCAN_CHUNK;
        if (end - pos < n)
            n = static_cast<unsigned>(end - pos);
        result r = file.readat(pos, n, buf);
        if (!r.ok) {
            why = r.why;
            return false;
        }
        const void* mark = std::memchr(buf, COMMENT_END, n);
        if (mark) {
            pos += static_cast<const unsigned char*>(mark) - buf + 1;
            return true;
        }
        pos += n;
    }
    why = "the header comment is not ended by the byte 0x1A";
    return false;
}

// One sector data record.
bool imdreader::sector(imdsector& s, unsigned size)
{
    unsigned long long record = pos;
    unsigned char type;
    if (!read(&type, 1, record, "sector record"))
        return false;
    if (type > IMD_MAXTYPE) {
        why = "sector record at byte " + at(record) + " has type " + std::to_string(type) + " (0 to 8 are defined)";
        return false;
    }
    s.filled = false;
    s.fill = 0;
    s.where = static_cast<std::uint32_t>(pos);
    if (type == 0) {
        s.state = SEC_UNAVAILABLE;
        s.filled = true;
        return true;
    }
    // 1 normal, 3 deleted, 5 data error, 7 deleted with data error; the even
    // types are the same four compressed to one byte.
    s.state = (type - 1) / 2 >= 2 ? SEC_DATAERROR : SEC_GOOD;
    if (type % 2 == 0) {
        s.filled = true;
        return read(&s.fill, 1, record, "sector record");
    }
    return skip(size, record, "sector record");
}

imdreader::outcome imdreader::next(imdrecord& rec)
{
    rec.at = pos;
    rec.count = rec.read = 0;
    rec.header = false;
    if (pos >= end)
        return END;
    unsigned long long record = pos;
    // Records of no sectors are five bytes each: a file of zeros after the
    // header is hundreds of millions of them, which would take minutes to
    // walk and put sectors past where an offset of 32 bits reaches.
    if (++records > IMD_MAXRECORDS)
        return stop("the capture holds more than " + std::to_string(IMD_MAXRECORDS) + " track records");
    unsigned char h[5];
    if (!read(h, 5, record, "track record"))
        return STOP;
    unsigned mode = h[0], head = h[2] & IMD_HEADMASK, count = h[3], code = h[4];
    std::string here = "track record at byte " + at(record);
    if (mode > IMD_MAXMODE)
        return stop(here + " has mode " + std::to_string(mode) + " (0 to 5 are defined)");
    if (head > 1)
        return stop(here + " names head " + std::to_string(head) + " (0 or 1)");
    if (code > IMD_MAXSIZECODE)
        return stop(here + " has sector size code " + std::to_string(code) +
                    " (0 to 6 are defined, 128 to 8192 bytes)");
    if (count > IMD_MAXSECTORS - total)
        return stop("the capture holds more than " + std::to_string(IMD_MAXSECTORS) + " sectors");
    total += count;
    rec.cyl = h[1];
    rec.head = head;
    rec.size = 128u << code;
    rec.count = count;
    if (!read(rec.nums, count, record, "track record"))
        return STOP;
    if ((h[2] & IMD_CYLMAP) && !skip(count, record, "track record"))
        return STOP;
    if ((h[2] & IMD_HEADMAP) && !skip(count, record, "track record"))
        return STOP;
    rec.header = true;
    for (; rec.read < count; rec.read++)
        if (!sector(rec.secs[rec.read], rec.size))
            return STOP;
    return RECORD;
}

// How the open found the diskette.
struct geometry {
    bool logical = false;   // 512-byte sectors, block n the n-th by cylinder, head, number
    unsigned heads = 1;
    unsigned per = 0;                   // sectors to a track
    unsigned secsize = 0;               // their size
    unsigned long tracks = 0;           // tracks the diskette may have
    unsigned char slotof[256];          // the place in its track of the sector of each number, or NOSLOT
    unsigned char numof[256];           // the number of the sector in each place
    unsigned defcyl = 0, defhead = 0;   // the track that gave the sector size
};

// The diskette.  The image is cut into slots of one sector each, per slots
// to a track, the tracks in order; the walk goes on when a read needs a track
// it has not seen, and a slot is then read from the capture below.
class imddev : public imagedev {
public:
    imddev(imagedev& file_, const std::string& name_, const std::string& kind_, const geometry& g_,
           std::unique_ptr<imdreader> reader_)
        : file(file_), name(name_), kind(kind_), g(g_), reader(std::move(reader_)), tracks(g_.tracks)
    {
    }
    unsigned long long size() const override;
    bool holds(unsigned long long n) const override;
    bool decoded() const override { return true; }
    // "ImageDisk", "Teledisk": the capture's kind, without the word.
    std::string form() const override { return kind.substr(0, kind.find(" capture")); }
    // The capture with each sector of the diskette's bytes rewritten, its
    // header, comment, tracks, modes, numbering and maps as they are.
    result rebuild(const std::string& bytes, std::string& under) const override;
    bool written() const override { return true; }
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;

    // Notes where the sectors of a record read lie; partial: the walk ended in it.
    void place(const imdrecord& rec, bool partial);

    // The walk so far, which the open began.
    enum walkstate { WALKING, ENDED, STOPPED };
    mutable walkstate walk = WALKING;

private:
    struct track {
        unsigned char state = TRACK_UNSEEN;
        bool partial = false;      // the walk ended in its record
        unsigned size = 0;         // of its sectors, where they are not the diskette's
        unsigned long first = 0;   // its slot 0 in sectors
    };

    // Reads on until track t is seen (t < 0: to the end), or the walk ends.
    void walkto(long t) const;
    // The same until a track t or after it is seen.
    void walkpast(long t) const;
    void step() const;
    const imdsector* slot(unsigned long long s, bool& bad) const;
    result readin(unsigned long long off, unsigned len, unsigned char* buf);
    std::string reason(unsigned long long s) const;
    unsigned long long bytes(unsigned long ntracks) const
    {
        return static_cast<unsigned long long>(ntracks) * g.per * g.secsize;
    }

    imagedev& file;
    std::string name;
    std::string kind;   // what messages call the capture
    geometry g;
    // The walk is a cache of what the capture holds: reading further changes
    // what is known of it, not what it is.
    std::unique_ptr<imdreader> reader;
    mutable std::vector<track> tracks;
    mutable std::vector<imdsector> sectors;
    mutable long highest = -1;   // the last track seen
    mutable imdrecord rec;
};

void imddev::place(const imdrecord& r, bool partial)
{
    if (!r.header || r.head >= g.heads || r.cyl * g.heads + r.head >= tracks.size())
        return;   // an 8-inch diskette's tracks past its cylinders or on a side it does not have
    unsigned long t = r.cyl * g.heads + r.head;
    track& tr = tracks[t];
    if (tr.state != TRACK_UNSEEN) {
        tr.state = TRACK_TWICE;
        return;
    }
    if (static_cast<long>(t) > highest)
        highest = static_cast<long>(t);
    tr.first = sectors.size();
    tr.partial = partial;
    sectors.resize(sectors.size() + g.per);
    if (r.size != g.secsize) {
        bool zeros = !g.logical && r.cyl == 0 && r.size == 128;
        tr.state = zeros ? TRACK_ZEROS : TRACK_SIZE;
        tr.size = r.size;
        return;
    }
    tr.state = TRACK_FOUND;
    for (unsigned i = 0; i < r.read; i++) {
        unsigned s = g.slotof[r.nums[i]];
        if (s == NOSLOT)
            continue;
        imdsector& sec = sectors[tr.first + s];
        if (sec.state != SEC_ABSENT)
            sec.state = SEC_TWICE;
        else
            sec = r.secs[i];
    }
}

void imddev::step() const
{
    imdreader::outcome o = reader->next(rec);
    if (o == imdreader::END) {
        walk = ENDED;
        return;
    }
    if (o == imdreader::STOP)
        walk = STOPPED;
    if (g.logical && rec.header && rec.head >= g.heads) {
        // The first records showed one side: the blocks would move.
        walk = STOPPED;
        reader->cut = false;
        reader->why = "track record at byte " + at(rec.at) + " is of head 1, but the first tracks are of one side";
        return;
    }
    const_cast<imddev*>(this)->place(rec, o == imdreader::STOP);
}

void imddev::walkto(long t) const
{
    while (walk == WALKING && (t < 0 || tracks[static_cast<unsigned long>(t)].state == TRACK_UNSEEN))
        step();
}

void imddev::walkpast(long t) const
{
    while (walk == WALKING && highest < t)
        step();
}

// A capture walked to its end is as long as its tracks; one whose walk
// stopped early may have held any diskette of its geometry.
unsigned long long imddev::size() const
{
    if (!g.logical)
        return bytes(g.tracks);
    walkto(-1);
    return bytes(walk == ENDED ? static_cast<unsigned long>(highest + 1) : g.tracks);
}

bool imddev::holds(unsigned long long n) const
{
    if (n > bytes(g.tracks))
        return false;
    if (!g.logical || n == 0)
        return true;
    long t = static_cast<long>((n - 1) / bytes(1));
    walkpast(t);
    return highest >= t || walk == STOPPED;
}

// The sector in slot s, walking on to its track; null where the slot is of
// zeros or cannot be read (bad then true).
const imdsector* imddev::slot(unsigned long long s, bool& bad) const
{
    unsigned long t = static_cast<unsigned long>(s / g.per);
    walkto(static_cast<long>(t));
    const track& tr = tracks[t];
    bad = tr.state != TRACK_ZEROS;
    if (tr.state != TRACK_FOUND)
        return nullptr;
    const imdsector* sec = &sectors[tr.first + s % g.per];
    bad = sec->state != SEC_GOOD;
    return bad ? nullptr : sec;
}

// Why slot s cannot be read.
std::string imddev::reason(unsigned long long s) const
{
    unsigned long t = static_cast<unsigned long>(s / g.per);
    unsigned within = static_cast<unsigned>(s % g.per);
    unsigned cyl = static_cast<unsigned>(t / g.heads), head = static_cast<unsigned>(t % g.heads);
    std::string where = name + ": " + trackname(cyl, head);
    std::string sector = where + " sector " + std::to_string(g.numof[within]);
    const track& tr = tracks[t];
    const imdsector* sec = tr.state == TRACK_FOUND ? &sectors[tr.first + within] : nullptr;
    bool lost = tr.state == TRACK_UNSEEN || (tr.partial && sec && sec->state == SEC_ABSENT);
    if (lost && walk == STOPPED)
        return sector + " cannot be read: " +
               (reader->cut ? "the " + kind + " is cut at byte " + at(file.size()) + " (" + reader->why + ")"
                            : reader->why + ", and the " + kind + " cannot be read past it");
    switch (tr.state) {
    case TRACK_UNSEEN: return where + " is not in the " + kind;
    case TRACK_TWICE: return where + " has two track records in the " + kind;
    case TRACK_SIZE:
        return where + " has " + std::to_string(tr.size) + "-byte sectors, " + trackname(g.defcyl, g.defhead) + " " +
               std::to_string(g.secsize) + "-byte ones, in the " + kind;
    default: break;
    }
    switch (sec->state) {
    case SEC_UNAVAILABLE: return sector + " is unavailable in the " + kind;
    case SEC_DATAERROR: return sector + " has a data error in the " + kind;
    case SEC_ABSENT: return sector + " is not in the " + kind;
    default: return sector + " appears twice in its track in the " + kind;
    }
}

result imddev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    result r = readin(off, len, buf);
    reader->done();
    return r;
}

result imddev::readin(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off + len < off || !holds(off + len))
        return failure(name + ": read past the end of the diskette");
    if (len == 0)
        return success();
    unsigned secsize = g.secsize;
    for (unsigned long long s = off / secsize; s <= (off + len - 1) / secsize; s++) {
        bool bad;
        if (!slot(s, bad) && bad)
            return failure(reason(s));
    }
    auto piece = [this](unsigned long long s, unsigned within, unsigned n, unsigned char* to) {
        bool bad;
        const imdsector* sec = slot(s, bad);
        if (sec && !sec->filled)
            return reader->recent(sec->where + within, n, to) ? success() : file.readat(sec->where + within, n, to);
        std::memset(to, sec ? sec->fill : 0, n);
        return success();
    };
    return bysector(off, len, secsize, buf, piece);
}

// The sector numbers of rec, each given a place in its order: the numbers
// every track of the diskette is expected to hold.
void numbering(geometry& g, const imdrecord& rec)
{
    std::memset(g.slotof, NOSLOT, sizeof g.slotof);
    bool has[256] = {};
    for (unsigned i = 0; i < rec.count; i++)
        has[rec.nums[i]] = true;
    unsigned n = 0;
    for (unsigned num = 0; num < 256; num++)
        if (has[num]) {
            g.numof[n] = static_cast<unsigned char>(num);
            g.slotof[num] = static_cast<unsigned char>(n++);
        }
    g.per = n;
}

// The diskette as the first records show it; a failure when they show none
// that can be read.  A capture of 512-byte sectors is a logical image, of one
// side unless a record of head 1 is among them; any other is an 8-inch
// diskette, sectors 1 to 26 of 128 or 256 bytes from cylinder 1 on.
result diskette(const std::string& name, const std::string& kind, const std::vector<imdrecord>& first, geometry& g)
{
    const imdrecord* of512 = nullptr;
    const imdrecord* sized = nullptr;   // the first of a cylinder other than 0, else the first
    for (const imdrecord& r : first) {
        if (r.count > 0 && r.size == LOGICAL_SECSIZE && !of512)
            of512 = &r;
        if (r.head == 1)
            g.heads = 2;
        if (r.count > 0 && (!sized || (sized->cyl == 0 && r.cyl != 0)))
            sized = &r;
    }
    if (!sized)
        return refusal(name, "holds no sectors", kind);
    if (of512) {
        g.logical = true;
        g.secsize = LOGICAL_SECSIZE;
        g.defcyl = of512->cyl;
        g.defhead = of512->head;
        numbering(g, *of512);
        g.tracks = IMD_MAXCYL * g.heads;
        if (g.tracks * g.per > IMD_MAXSECTORS)
            g.tracks = IMD_MAXSECTORS / g.per;
        return success();
    }
    for (const imdrecord& r : first) {
        if (r.head != 0)
            return refusal(
                name, "has a track at " + trackname(r.cyl, r.head) + "; an 8-inch diskette capture has one head", kind);
        if (r.cyl >= RX_TRACKS)
            return refusal(name,
                           "has a track at " + trackname(r.cyl, r.head) + "; an 8-inch diskette has " +
                               std::to_string(RX_TRACKS) + " cylinders",
                           kind);
    }
    g.secsize = sized->size;
    g.defcyl = sized->cyl;
    if (g.secsize != 128 && g.secsize != 256)
        return refusal(name,
                       "the track at " + trackname(sized->cyl, 0) + " has " + std::to_string(g.secsize) +
                           "-byte sectors: neither an 8-inch diskette (128 or 256) nor a "
                           "capture of 512-byte sectors",
                       kind);
    imdrecord natural;
    natural.count = RX_SECTORS;
    for (unsigned i = 0; i < RX_SECTORS; i++)
        natural.nums[i] = static_cast<unsigned char>(i + 1);
    numbering(g, natural);
    g.tracks = RX_TRACKS;
    return success();
}

// True for the shape of an RX50: one side of tracks of 10 sectors of 512
// bytes, numbered 1 to 10.
bool rx50shape(const geometry& g)
{
    if (g.heads != 1 || g.per != RX50_SECTORS || g.secsize != SECTOR)
        return false;
    for (unsigned i = 0; i < g.per; i++)
        if (g.numof[i] != i + 1)
            return false;
    return true;
}

// True once the records read show the geometry.  In a capture whose tracks
// follow each other by cylinder and head, as they are read from a diskette,
// that is once a record of cylinder 2, or of cylinder 1 with one of head 1
// before it or as it, is there: the sides of cylinders 0 and 1 came before
// (a missing one does not hide the second side), and cylinder 1 gives an
// 8-inch diskette's sector size.  The records of a capture in any other
// order are read up to as many as a diskette has tracks.
bool shown(const std::vector<imdrecord>& first)
{
    bool sectors = false, head1 = false;
    for (std::size_t i = 0; i < first.size(); i++) {
        const imdrecord& r = first[i];
        unsigned key = r.cyl * 2 + r.head;
        if (i == 0 ? key != 0 : key <= first[i - 1].cyl * 2 + first[i - 1].head)
            return first.size() >= IMD_MAXCYL * 2;
        sectors = sectors || r.count > 0;
        head1 = head1 || r.head == 1;
        if (sectors && (r.cyl >= 2 || (r.cyl == 1 && head1)))
            return true;
    }
    return false;
}

}   // namespace

bool imdsignature(imagedev& file)
{
    unsigned char sig[4];
    return file.size() >= 4 && file.readat(0, 4, sig).ok && std::memcmp(sig, "IMD ", 4) == 0;
}

result imddev::rebuild(const std::string& bytes, std::string& under) const
{
    if (bytes.size() != size())
        return failure(form() + " capture of a diskette of another size");
    walkto(-1);   // where each sector lies
    std::string capture;
    result r = readwhole(file, capture);
    if (!r.ok)
        return r;
    imdreader rd(file);
    if (!rd.comment())
        return failure(name + ": " + rd.why);
    under.assign(capture, 0, static_cast<std::size_t>(rd.pos));
    imdrecord rc;
    for (;;) {
        unsigned long long start = rd.pos;
        imdreader::outcome o = rd.next(rc);
        if (o != imdreader::RECORD) {
            under.append(capture, static_cast<std::size_t>(start), std::string::npos);   // what follows, as it is
            return success();
        }
        unsigned long long first = rc.count ? rc.secs[0].where - 1 : rd.pos;   // the first sector's type byte
        under.append(capture, static_cast<std::size_t>(start), static_cast<std::size_t>(first - start));
        unsigned long t = rc.cyl * g.heads + rc.head;
        bool mapped = rc.head < g.heads && t < tracks.size() && tracks[t].state == TRACK_FOUND && rc.size == g.secsize;
        for (unsigned k = 0; k < rc.count; k++) {
            const imdsector& sec = rc.secs[k];
            unsigned type = static_cast<unsigned char>(capture[sec.where - 1]);
            std::size_t length = type == 0 ? 1 : sec.filled ? 2 : 1 + rc.size;
            unsigned slot = g.slotof[rc.nums[k]];
            if (!mapped || type == 0 || slot == NOSLOT || sectors[tracks[t].first + slot].where != sec.where) {
                under.append(capture, sec.where - 1, length);   // no byte of the diskette: as it is
                continue;
            }
            std::size_t at = (static_cast<std::size_t>(t) * g.per + slot) * g.secsize;
            bool fill = bytes.find_first_not_of(bytes[at], at) >= at + g.secsize;
            // Deleted and data-error marks are kept; the data is compressed
            // where it is one byte repeated, as ImageDisk writes it.
            under += static_cast<char>(1 + 2 * ((type - 1) / 2) + (fill ? 1 : 0));
            if (fill)
                under += bytes[at];
            else
                under.append(bytes, at, g.secsize);
        }
    }
}

result pushimd(devstack& stack, const std::string& name, probe p)
{
    // A capture decoded already (a Teledisk one) may hold any bytes; the
    // table asks for the signature before this step.
    if (stack.top().decoded())
        return success();
    return pushcapture(stack, name, p, "ImageDisk capture");
}

result pushcapture(devstack& stack, const std::string& name, probe p, const std::string& kind)
{
    imagedev& file = stack.top();
    auto reader = std::make_unique<imdreader>(file);
    if (!reader->comment())
        return refusal(name, reader->why, kind);

    // The first records, as many as show the geometry.
    std::vector<imdrecord> first;
    imdreader::outcome o = imdreader::RECORD;
    while (!shown(first)) {
        first.emplace_back();
        o = reader->next(first.back());
        if (o == imdreader::END)
            first.pop_back();
        if (o != imdreader::RECORD)
            break;
    }
    geometry g;
    result r = diskette(name, kind, first, g);
    if (!r.ok)
        return o == imdreader::STOP ? refusal(name, reader->why, kind) : r;

    unsigned secsize = g.secsize;
    bool logical = g.logical;
    bool rx50 = logical && rx50shape(g);
    reader->done(true);
    auto dev = std::make_unique<imddev>(file, name, kind, g, std::move(reader));
    for (std::size_t i = 0; i < first.size(); i++)
        dev->place(first[i], o == imdreader::STOP && i + 1 == first.size());
    if (o != imdreader::RECORD)
        dev->walk = o == imdreader::END ? imddev::ENDED : imddev::STOPPED;
    stack.push(std::move(dev));
    // An 8-inch capture is in physical order whatever its directory holds:
    // the capture says what the diskette is.
    if (!logical)
        stack.push(std::make_unique<rxdev>(stack.top(), secsize, name));
    // A capture of an RX50's shape may hold the diskette as the drive lays
    // it out, or its blocks in logical order (as a simulator's image is
    // captured): the directory says which.
    if (rx50)
        chooserx50(stack, name, p);
    return success();
}

}   // namespace dos
