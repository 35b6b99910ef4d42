// imd.cpp --- ImageDisk (.IMD) captures of diskettes, decoded into an image device
//
// A capture is an ASCII header ended by 0x1A, then one record per track: mode,
// cylinder, head (bit 7: a cylinder map follows, bit 6: a head map follows),
// sector count, sector size code, the sector numbering map, the optional maps,
// and one data record per sector in map order.  The structure of the whole
// capture is checked when the drive is first read, and where each sector's
// bytes lie in it noted; the device then reads a sector from the capture when a
// read needs it, and fails reads that touch a sector the capture could not
// read.  Listing a capture reads the sector bytes of its directory, no others.
//
// The walk needs a few bytes of every sector record, so it reads the whole
// capture.  Where the capture is a host file as it stands, it is mapped a
// window at a time, and only the bytes the walk needs are touched; elsewhere,
// or once a window cannot be mapped or read, it is read a chunk at a time.
#include "image/form/imd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/base/filemap.h"
#include "image/base/pagebuf.h"
#include "image/form/rxdev.h"

namespace dos {

namespace {

enum {
    IMD_MAXMODE = 5,            // 500/300/250 kbps, FM or MFM
    IMD_MAXSIZECODE = 6,        // 128 << 6 = 8192 bytes
    IMD_MAXTYPE = 8,            // last defined sector record type
    IMD_CYLMAP = 0x80,          // head byte: a cylinder map follows
    IMD_HEADMAP = 0x40,         // head byte: a head map follows
    IMD_HEADMASK = 0x3F,
    IMD_MAXCYL = 256,
    IMD_MAXSECTORS = 65536,     // sector records one capture may hold
    COMMENT_END = 0x1A,
    LOGICAL_SECSIZE = 512,
    SCAN_CHUNK = 4096,
    COMMENT_MAX = 8 * SCAN_CHUNK   // the header is a line of text; no capture needs more
};

enum secstate { SEC_GOOD, SEC_UNAVAILABLE, SEC_DATAERROR };

// One sector as found in the capture; its bytes stay in the file.
struct imdsector {
    // Offset of its bytes in the file, unless filled.  A capture's sectors lie
    // within its first 600 MB: a comment of at most COMMENT_MAX bytes, each
    // track once, at most IMD_MAXSECTORS sectors of at most 8192 bytes.
    std::uint32_t where;
    unsigned char num;          // its own number, from the numbering map
    unsigned char state;
    bool filled;                // compressed record (or none): every byte is fill
    unsigned char fill;
};

// One track record.
struct imdtrack {
    unsigned cyl;
    unsigned head;
    unsigned size;                   // sector size in bytes
    std::vector<imdsector> sectors;  // by sector number once read
};

std::string at(unsigned long long off)
{
    return std::to_string(off);
}

std::string trackname(const imdtrack& t)
{
    return "cylinder " + std::to_string(t.cyl) + " head " + std::to_string(t.head);
}

// The reason a capture is refused.
std::nullptr_t refuse(result& r, const std::string& name, const std::string& what)
{
    r = failure(name + ": " + what + " (ImageDisk capture)");
    return nullptr;
}

// The diskette.  The image is cut into slots of one sector each, per slots
// to a track, the tracks in order; a slot is read from the capture below when
// a read needs it.  A track of sectors of another size than the slots (the
// single-density track 0 of a double-density diskette) reads as zeros.  A read
// that touches a sector the capture could not read fails.
class imddev : public imagedev {
public:
    imddev(imagedev& file_, const std::string& name_, std::vector<imdtrack> tracks_, unsigned per_,
           unsigned slotsize_)
        : file(file_), name(name_), tracks(std::move(tracks_)), per(per_), slotsize(slotsize_)
    {
    }
    unsigned long long size() const override
    {
        return static_cast<unsigned long long>(tracks.size()) * per * slotsize;
    }
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;

private:
    // The sector in slot s, or null for a slot of zeros.
    const imdsector* sectorat(unsigned long long s) const
    {
        const imdtrack& t = tracks[s / per];
        return t.size == slotsize ? &t.sectors[s % per] : nullptr;
    }

    imagedev& file;
    std::string name;
    std::vector<imdtrack> tracks;
    unsigned per;
    unsigned slotsize;
};

result imddev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off > size() || len > size() - off)
        return failure(name + ": read past the end of the diskette");
    if (len == 0)
        return success();
    for (unsigned long long s = off / slotsize; s <= (off + len - 1) / slotsize; s++) {
        const imdsector* sec = sectorat(s);
        if (!sec || sec->state == SEC_GOOD)
            continue;
        const imdtrack& t = tracks[s / per];
        std::string what = sec->state == SEC_UNAVAILABLE ? "is unavailable" : "has a data error";
        return failure(name + ": cylinder " + std::to_string(t.cyl) + " head " + std::to_string(t.head) +
                       " sector " + std::to_string(sec->num) + " " + what + " in the ImageDisk capture");
    }
    auto piece = [this](unsigned long long s, unsigned within, unsigned n, unsigned char* to) {
        const imdsector* sec = sectorat(s);
        if (sec && !sec->filled)
            return file.readat(sec->where + within, n, to);
        std::memset(to, sec ? sec->fill : 0, n);
        return success();
    };
    return bysector(off, len, slotsize, buf, piece);
}

// Reads the capture front to back.  Every read is bounded by the file size, so
// a short or damaged file ends in a message, never in a read past its end.
class imdreader {
public:
    // map: the capture may be mapped where it is a host file as it stands.
    imdreader(imagedev& file_, const std::string& name_, result& r_, bool map)
        : file(file_), name(name_), r(r_), pos(0), end(file_.size())
    {
        int fd = -1;
        if (map && end > CHUNK && file.hostspan(0, end, fd, hostoff) == end)
            mapping = std::make_unique<filemap>(fd);
    }

    // n bytes at the current position of the record that began at record.
    // The file is mapped or read a chunk at a time: the records are small,
    // and the sector bytes between them are skipped.  Where a chunk cannot be
    // read whole (a bad sector among the sector bytes), each record is read on
    // its own, so that only the sectors that cannot be read fail, when read.
    bool read(unsigned char* buf, unsigned n, unsigned long long record, const char* kind)
    {
        return skip(n, record, kind) && fetch(pos - n, n, buf);
    }
    bool fetch(unsigned long long from, unsigned n, unsigned char* buf);
    bool skip(unsigned n, unsigned long long record, const char* kind)
    {
        if (n > end - pos)
            return truncated(record, kind);
        pos += n;
        return true;
    }
    bool load(unsigned long long from);
    bool truncated(unsigned long long record, const char* kind);
    bool comment();
    bool track(imdtrack& t, unsigned long& total);
    bool sector(imdsector& s, unsigned size);

    imagedev& file;
    const std::string& name;
    result& r;
    unsigned long long pos;
    unsigned long long end;

    static const unsigned CHUNK = 64 * 1024;
    static const unsigned WINDOW = 2 * 1024 * 1024;
    static const unsigned PAGE = 4096;
    pagebuf chunkbuf;
    const unsigned char* chunk = nullptr;   // in chunkbuf, or in the mapped window
    unsigned long long chunk_off = 0;
    unsigned long long chunk_len = 0;
    unsigned long long unreadable = 0;   // the end of the last chunk that could not be read
    std::unique_ptr<filemap> mapping;    // the host file the capture is, while it is mapped
    unsigned long long hostoff = 0;      // where the capture begins in it
};

// n bytes at from, taken from the chunk that holds them.
bool imdreader::fetch(unsigned long long from, unsigned n, unsigned char* buf)
{
    if ((from < chunk_off || from + n > chunk_off + chunk_len) && !load(from)) {
        r = file.readat(from, n, buf);
        return r.ok;
    }
    std::memcpy(buf, chunk + (from - chunk_off), n);
    return true;
}

// Maps the window, or else reads the chunk, that holds from and what follows
// it.  Chunks begin on a page of the file, into a buffer that begins on a
// page, so that the kernel copies whole pages to whole pages.
bool imdreader::load(unsigned long long from)
{
    unsigned long long at = from - from % PAGE;
    chunk_len = 0;
    if (mapping) {
        unsigned long long want = end - at < WINDOW ? end - at : WINDOW;
        chunk = mapping->map(hostoff + at, static_cast<std::size_t>(want));
        if (chunk) {
            chunk_off = at;
            chunk_len = want;
            return true;
        }
    }
    unsigned long long want = end - at < CHUNK ? end - at : CHUNK;
    if (from < unreadable || !chunkbuf.reserve(CHUNK))
        return false;
    if (!file.readat(at, static_cast<unsigned>(want), chunkbuf.data()).ok) {
        unreadable = at + want;
        return false;
    }
    chunk = chunkbuf.data();
    chunk_off = at;
    chunk_len = want;
    return true;
}

bool imdreader::truncated(unsigned long long record, const char* kind)
{
    refuse(r, name, std::string(kind) + " at byte " + at(record) + " is truncated");
    return false;
}

// Skips the header and comment, up to and past the byte 0x1A.  The scan ends
// after COMMENT_MAX bytes: a file that is no capture may be huge.
bool imdreader::comment()
{
    unsigned char chunk[SCAN_CHUNK];
    while (pos < end) {
        if (pos >= COMMENT_MAX) {
            refuse(r, name, "the header comment is not ended by the byte 0x1A within its first " +
                                std::to_string(COMMENT_MAX) + " bytes");
            return false;
        }
        unsigned n = SCAN_CHUNK;
        if (end - pos < n)
            n = static_cast<unsigned>(end - pos);
        r = file.readat(pos, n, chunk);
        if (!r.ok)
            return false;
        const void* mark = std::memchr(chunk, COMMENT_END, n);
        if (mark) {
            pos += static_cast<const unsigned char*>(mark) - chunk + 1;
            return true;
        }
        pos += n;
    }
    refuse(r, name, "the header comment is not ended by the byte 0x1A");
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
        refuse(r, name, "sector record at byte " + at(record) + " has type " + std::to_string(type) +
                         " (0 to 8 are defined)");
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

// One track record: header, maps and sector records.
bool imdreader::track(imdtrack& t, unsigned long& total)
{
    unsigned long long record = pos;
    unsigned char h[5];
    if (!read(h, 5, record, "track record"))
        return false;
    unsigned mode = h[0], head = h[2] & IMD_HEADMASK, count = h[3], code = h[4];
    std::string here = "track record at byte " + at(record);
    if (mode > IMD_MAXMODE) {
        refuse(r, name, here + " has mode " + std::to_string(mode) + " (0 to 5 are defined)");
        return false;
    }
    if (head > 1) {
        refuse(r, name, here + " names head " + std::to_string(head) + " (0 or 1)");
        return false;
    }
    if (code > IMD_MAXSIZECODE) {
        refuse(r, name, here + " has sector size code " + std::to_string(code) +
                         " (0 to 6 are defined, 128 to 8192 bytes)");
        return false;
    }
    if (count > IMD_MAXSECTORS - total) {
        refuse(r, name, "holds more than " + std::to_string(IMD_MAXSECTORS) + " sectors");
        return false;
    }
    total += count;
    t.cyl = h[1];
    t.head = head;
    t.size = 128u << code;

    unsigned char numbers[256];
    if (!read(numbers, count, record, "track record"))
        return false;
    if ((h[2] & IMD_CYLMAP) && !skip(count, record, "track record"))
        return false;
    if ((h[2] & IMD_HEADMAP) && !skip(count, record, "track record"))
        return false;

    bool seen[256] = {};
    for (unsigned i = 0; i < count; i++) {
        if (seen[numbers[i]]) {
            refuse(r, name, "sector " + std::to_string(numbers[i]) + " appears twice in the track at " +
                             trackname(t));
            return false;
        }
        seen[numbers[i]] = true;
    }
    t.sectors.resize(count);
    for (unsigned i = 0; i < count; i++) {
        t.sectors[i].num = numbers[i];
        if (!sector(t.sectors[i], t.size))
            return false;
    }
    auto bynumber = [](const imdsector& a, const imdsector& b) { return a.num < b.num; };
    if (!std::is_sorted(t.sectors.begin(), t.sectors.end(), bynumber))
        std::sort(t.sectors.begin(), t.sectors.end(), bynumber);
    return true;
}

// Reads every track record; they come back ordered by cylinder and head.
bool walk(imdreader& r, const std::string& name, std::vector<imdtrack>& tracks, result& res)
{
    if (!r.comment())
        return false;
    std::vector<bool> seen(IMD_MAXCYL * 2, false);
    unsigned long total = 0;
    while (r.pos < r.end) {
        imdtrack t;
        if (!r.track(t, total))
            return false;
        if (seen[t.cyl * 2 + t.head]) {
            refuse(res, name, "holds two records of the track at " + trackname(t));
            return false;
        }
        seen[t.cyl * 2 + t.head] = true;
        tracks.push_back(std::move(t));
    }
    std::sort(tracks.begin(), tracks.end(), [](const imdtrack& a, const imdtrack& b) {
        return a.cyl != b.cyl ? a.cyl < b.cyl : a.head < b.head;
    });
    return true;
}

// The walk, through windows mapped where the capture allows it.
bool readtracks(imagedev& file, const std::string& name, std::vector<imdtrack>& tracks, result& res)
{
    {
        imdreader r(file, name, res, true);
        bool ok = walk(r, name, tracks, res);
        if (!r.mapping || r.mapping->intact(r.hostoff + r.end))
            return ok;
    }
    // A mapped page could not be read, or the file is shorter now than when
    // it was opened: the walk may have seen zeros.  It is walked again, read,
    // and that walk says what is wrong.
    tracks.clear();
    res = success();
    imdreader r(file, name, res, false);
    return walk(r, name, tracks, res);
}

// Tracks cylinder 0 to n-1, heads 0 to heads-1, each present once: the name of
// the first one missing, or empty.
std::string missingtrack(const std::vector<imdtrack>& tracks, unsigned heads)
{
    for (unsigned long i = 0;; i++) {
        unsigned cyl = i / heads, head = i % heads;
        if (i < tracks.size() && tracks[i].cyl == cyl && tracks[i].head == head)
            continue;
        if (i == tracks.size() && (i == 0 || tracks[i - 1].head == heads - 1))
            return "";
        return "cylinder " + std::to_string(cyl) + " head " + std::to_string(head) + " is missing";
    }
}

// A capture of 512-byte sectors: block n is the n-th sector by cylinder, head
// and sector number.  Every track must be there with the same number of
// sectors, or blocks would silently move.
std::unique_ptr<imddev> logical(imagedev& file, const std::string& name, std::vector<imdtrack>& tracks,
                                result& r)
{
    unsigned heads = 1;
    for (const imdtrack& t : tracks) {
        if (!t.sectors.empty() && t.size != LOGICAL_SECSIZE)
            return refuse(r, name, "the track at " + trackname(t) + " has " + std::to_string(t.size) +
                                       "-byte sectors among tracks of 512-byte sectors");
        if (t.head == 1)
            heads = 2;
    }
    std::string missing = missingtrack(tracks, heads);
    if (!missing.empty())
        return refuse(r, name, missing);
    unsigned per = tracks[0].sectors.size();
    for (const imdtrack& t : tracks)
        if (t.sectors.size() != per)
            return refuse(r, name, "the track at " + trackname(t) + " has " +
                                       std::to_string(t.sectors.size()) + " sectors, the track at " +
                                       trackname(tracks[0]) + " " + std::to_string(per));

    return std::make_unique<imddev>(file, name, std::move(tracks), per, LOGICAL_SECSIZE);
}

// A capture of an 8-inch diskette: 77 cylinders, one head, sectors 1 to 26 of
// 128 or 256 bytes from cylinder 1 on.  It becomes the raw image in physical
// order, of secsize-byte sectors; a single-density track 0 of a double-density
// diskette stays zero.
std::unique_ptr<imddev> eightinch(imagedev& file, const std::string& name, std::vector<imdtrack>& tracks,
                                  unsigned& secsize, result& r)
{
    for (const imdtrack& t : tracks) {
        if (t.head != 0)
            return refuse(r, name, "has a track at " + trackname(t) +
                                       "; an 8-inch diskette capture has one head");
        if (t.cyl >= RX_TRACKS)
            return refuse(r, name, "has a track at " + trackname(t) + "; an 8-inch diskette has " +
                                       std::to_string(RX_TRACKS) + " cylinders");
    }
    std::string missing = missingtrack(tracks, 1);
    if (!missing.empty())
        return refuse(r, name, missing);
    if (tracks.size() != RX_TRACKS)
        return refuse(r, name, "ends at cylinder " + std::to_string(tracks.size() - 1) +
                                   "; an 8-inch diskette has " + std::to_string(RX_TRACKS) + " cylinders");

    secsize = tracks[1].size;
    if (secsize != 128 && secsize != 256)
        return refuse(r, name, "the track at " + trackname(tracks[1]) + " has " + std::to_string(secsize) +
                                   "-byte sectors: neither an 8-inch diskette (128 or 256) nor a "
                                   "capture of 512-byte sectors");
    for (const imdtrack& t : tracks) {
        std::string here = "the track at " + trackname(t);
        if (t.size != secsize && !(t.cyl == 0 && t.size == 128))
            return refuse(r, name, here + " has " + std::to_string(t.size) + "-byte sectors, the track at " +
                                       trackname(tracks[1]) + " " + std::to_string(secsize) + "-byte ones");
        if (t.sectors.size() != RX_SECTORS)
            return refuse(r, name, here + " has " + std::to_string(t.sectors.size()) +
                                       " sectors; an 8-inch diskette track has " +
                                       std::to_string(RX_SECTORS));
        unsigned first = t.sectors.front().num, last = t.sectors.back().num;
        if (first != 1 || last != RX_SECTORS)
            return refuse(r, name, here + " has a sector numbered " +
                                       std::to_string(first != 1 ? first : last) +
                                       "; an 8-inch diskette numbers its sectors 1 to 26");
    }

    return std::make_unique<imddev>(file, name, std::move(tracks), RX_SECTORS, secsize);
}

}  // namespace

bool imd_signature(imagedev& file)
{
    unsigned char sig[4];
    return file.size() >= 4 && file.readat(0, 4, sig).ok && std::memcmp(sig, "IMD ", 4) == 0;
}

result push_imd(devstack& stack, const std::string& name, probe)
{
    imagedev& file = stack.top();
    if (!imd_signature(file))
        return success();
    result r;
    std::vector<imdtrack> tracks;
    if (!readtracks(file, name, tracks, r))
        return r;
    bool any = false, of512 = false;
    for (const imdtrack& t : tracks) {
        any = any || !t.sectors.empty();
        of512 = of512 || (!t.sectors.empty() && t.size == LOGICAL_SECSIZE);
    }
    if (!any) {
        refuse(r, name, "holds no sectors");
        return r;
    }
    if (of512) {
        std::unique_ptr<imddev> dev = logical(file, name, tracks, r);
        if (dev)
            stack.push(std::move(dev));
        return r;
    }
    // An 8-inch capture is in physical order whatever its directory holds:
    // the capture says what the diskette is.
    unsigned secsize = 0;
    std::unique_ptr<imddev> dev = eightinch(file, name, tracks, secsize, r);
    if (!dev)
        return r;
    stack.push(std::move(dev));
    stack.push(std::make_unique<rxdev>(stack.top(), secsize, name));
    return r;
}

}  // namespace dos
