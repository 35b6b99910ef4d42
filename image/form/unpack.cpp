// unpack.cpp --- volume images held in compressed files and archives, unpacked into memory
#include "image/form/unpack.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/dev/memdev.h"
#include "image/form/archivelib.h"

namespace dos {

namespace {

// Bytes handed to libarchive, and taken from it, at a time.
const unsigned CHUNK = 64 * 1024;

// What the first bytes of a stream begin.
enum kind_t { PLAIN, COMPRESSED, ZIP, TAR, SEVENZIP, CPIO, ISO9660, RAR };

// The volume descriptors of a CD image begin at its sector 16 (2048 bytes a
// sector): a type byte, "CD001" and the version, 1.
const unsigned long long ISO_DESCRIPTOR = 16 * 2048;
const char ISO_MAGIC[] = "CD001\x01";
const unsigned ISO_MAGIC_LEN = 6;

bool starts(const unsigned char* head, std::size_t n, std::size_t at, const char* magic, std::size_t len)
{
    return n >= at + len && std::memcmp(head + at, magic, len) == 0;
}

bool gzipped(const unsigned char* head, std::size_t n)
{
    return starts(head, n, 0, "\x1f\x8b\x08", 3);   // deflated
}

unsigned long le32(const unsigned char* p)
{
    return p[0] | static_cast<unsigned long>(p[1]) << 8 | static_cast<unsigned long>(p[2]) << 16 |
           static_cast<unsigned long>(p[3]) << 24;
}

// A .Z file of compress: the magic, then the flags byte (9 to 16 bits a
// code, no bits of its own beyond the block mode).
bool compressedz(const unsigned char* head, std::size_t n)
{
    return starts(head, n, 0, "\x1f\x9d", 2) && n >= 3 && (head[2] & 0x1f) >= 9 && (head[2] & 0x1f) <= 16 &&
           (head[2] & 0x60) == 0;
}

// The header of an lzma file (the form before xz): the properties lzma and xz
// write (0x5d), a dictionary of 2^n or 2^n + 2^(n-1) bytes, an unpacked size
// that is unknown (all ones) or below a terabyte, and the range coder's first
// byte, always 0.  Its signature is that weak, so it is weighed as one.
bool lzma(const unsigned char* head, std::size_t n)
{
    if (n < 14 || head[0] != 0x5d || head[13] != 0)
        return false;
    unsigned long dict = le32(head + 1);
    bool sized = false;
    for (unsigned b = 12; b <= 30 && !sized; b++)
        sized = dict == 1UL << b || dict == (1UL << b) + (1UL << (b - 1));
    bool unknown = true;
    for (int i = 5; i < 13; i++)
        unknown = unknown && head[i] == 0xff;
    bool small = head[10] == 0 && head[11] == 0 && head[12] == 0;
    return sized && (unknown || small);
}

// The kind of stream head begins; weak, when given, tells whether the
// signature is so short or plain that an image could begin with it too.  A
// CD image is told only when head reaches its first volume descriptor.
int kind(const unsigned char* head, std::size_t n, bool* weak = nullptr)
{
    static const unsigned char bzblock[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static const unsigned char bzend[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    if (weak)
        *weak = false;
    bool w = false;
    int k = PLAIN;
    if (lzma(head, n)) {
        k = COMPRESSED;
        w = true;
    } else if ((starts(head, n, 0, "\xc7\x71", 2) || starts(head, n, 0, "\x71\xc7", 2)) && n >= 26) {
        k = CPIO;   // the old binary header, of either byte order
        w = true;
    } else if (starts(head, n, ISO_DESCRIPTOR + 1, ISO_MAGIC, ISO_MAGIC_LEN)) {
        k = ISO9660;
        w = true;
    }
    if (k != PLAIN) {
        if (weak)
            *weak = w;
        return k;
    }
    if (gzipped(head, n) || compressedz(head, n))
        return COMPRESSED;
    if (starts(head, n, 0, "\x04\x22\x4d\x18", 4) || starts(head, n, 0, "\x02\x21\x4c\x18", 4))
        return COMPRESSED;   // lz4 frame, or its legacy form
    if (starts(head, n, 0, "070707", 6) || starts(head, n, 0, "070701", 6) || starts(head, n, 0, "070702", 6))
        return CPIO;   // portable, new or new with CRC
    if (starts(head, n, 0, "Rar!\x1a\x07\x00", 7) || starts(head, n, 0, "Rar!\x1a\x07\x01\x00", 8))
        return RAR;   // RAR 4 or RAR 5
    if (starts(head, n, 0, "BZh", 3) && n >= 10 && head[3] >= '1' && head[3] <= '9' &&
        (std::memcmp(head + 4, bzblock, 6) == 0 || std::memcmp(head + 4, bzend, 6) == 0))
        return COMPRESSED;   // bzip2
    if (starts(head, n, 0,
               "\xfd"
               "7zXZ\0",
               6))   // xz
        return COMPRESSED;
    if (starts(head, n, 0, "\x28\xb5\x2f\xfd", 4))   // zstd frame
        return COMPRESSED;
    if (starts(head, n, 0, "LZIP\x01", 5))   // lzip, version 1
        return COMPRESSED;
    if (starts(head, n, 0, "PK\x03\x04", 4) || starts(head, n, 0, "PK\x05\x06", 4))
        return ZIP;
    if (starts(head, n, 0, "7z\xbc\xaf\x27\x1c", 6))
        return SEVENZIP;
    if (starts(head, n, 257, "ustar", 5))   // POSIX or GNU
        return TAR;
    return PLAIN;
}

// The compression of a COMPRESSED stream whose first n bytes are head.
const char* compression(const unsigned char* head, std::size_t n)
{
    if (lzma(head, n))
        return "lzma";
    if (gzipped(head, n))
        return "gzip";
    if (compressedz(head, n))
        return "compress";
    if (starts(head, n, 0, "BZh", 3))
        return "bzip2";
    if (starts(head, n, 0,
               "\xfd"
               "7zXZ",
               5))
        return "xz";
    if (starts(head, n, 0, "\x28\xb5\x2f\xfd", 4))
        return "zstd";
    if (starts(head, n, 0, "LZIP", 4))
        return "lzip";
    return "lz4";
}

// What an archive of the kind k is called.
const char* archivename(int k)
{
    switch (k) {
    case ZIP: return "zip";
    case TAR: return "tar";
    case SEVENZIP: return "7z";
    case CPIO: return "cpio";
    case ISO9660: return "CD image";
    default: return "RAR";
    }
}

// Reads the first bytes of dev, up to PACKED_HEAD: how many, 0 when none can
// be read (the reason in why).
unsigned readhead(imagedev& dev, unsigned char* head, std::string& why)
{
    unsigned long long size = dev.size();
    unsigned n = size < PACKED_HEAD ? static_cast<unsigned>(size) : PACKED_HEAD;
    if (n == 0) {
        why = "the file is empty";
        return 0;
    }
    result r = dev.readat(0, n, head);
    why = r.why;
    return r.ok ? n : 0;
}

// The kind of dev, whose first n bytes are head.  A CD image is told by the
// bytes of its first volume descriptor, read from dev on their own.  A weak
// signature is not taken where p finds the volume's own structure: an image
// may begin like an lzma or cpio stream, or hold "CD001" in a file's data.
int devkind(imagedev& dev, const unsigned char* head, unsigned n, probe p)
{
    bool weak = false;
    int k = kind(head, n, &weak);
    unsigned char iso[ISO_MAGIC_LEN];
    if (k == PLAIN && dev.size() >= ISO_DESCRIPTOR + 1 + ISO_MAGIC_LEN &&
        dev.readat(ISO_DESCRIPTOR + 1, ISO_MAGIC_LEN, iso).ok && std::memcmp(iso, ISO_MAGIC, ISO_MAGIC_LEN) == 0) {
        k = ISO9660;
        weak = true;
    }
    return weak && p && p(dev) ? PLAIN : k;
}

// The device below, read in order by libarchive (and sought in, for the
// archives whose index is at the end).
struct source {
    const archivelib* lib;
    imagedev* dev;
    unsigned long long pos = 0;
    std::vector<unsigned char> buf;
};

la_ssize_t readsource(struct archive* a, void* data, const void** out)
{
    source* s = static_cast<source*>(data);
    unsigned long long size = s->dev->size();
    if (s->pos >= size)
        return 0;
    unsigned n = size - s->pos < CHUNK ? static_cast<unsigned>(size - s->pos) : CHUNK;
    s->buf.resize(CHUNK);
    result r = s->dev->readat(s->pos, n, s->buf.data());
    if (!r.ok) {
        s->lib->set_error(a, EIO, "%s", r.why.c_str());
        return -1;
    }
    s->pos += n;
    *out = s->buf.data();
    return static_cast<la_ssize_t>(n);
}

la_int64_t seeksource(struct archive*, void* data, la_int64_t off, int whence)
{
    source* s = static_cast<source*>(data);
    long long size = static_cast<long long>(s->dev->size());
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long long>(s->pos) : size;
    long long to = base + off;
    if (to < 0 || to > size)
        return ARCHIVE_FATAL;
    s->pos = static_cast<unsigned long long>(to);
    return to;
}

la_int64_t skipsource(struct archive*, void* data, la_int64_t request)
{
    source* s = static_cast<source*>(data);
    unsigned long long size = s->dev->size();
    unsigned long long left = s->pos < size ? size - s->pos : 0;
    unsigned long long n = request < 0 ? 0 : static_cast<unsigned long long>(request);
    if (n > left)
        n = left;
    s->pos += n;
    return static_cast<la_int64_t>(n);
}

// A libarchive reader over the device, taking the compressions read here and
// the one form of contents expected: a single stream (PLAIN) or an archive.
class reader {
public:
    reader(const archivelib& lib_, imagedev& dev, int contents) : lib(lib_), a(lib_.read_new())
    {
        src.lib = &lib;
        src.dev = &dev;
        if (!a)
            return;
        lib.support_gzip(a);
        lib.support_bzip2(a);
        lib.support_xz(a);
        lib.support_zstd(a);
        lib.support_lzip(a);
        lib.support_compress(a);
        lib.support_lzma(a);
        lib.support_lz4(a);
        switch (contents) {
        case ZIP: lib.support_zip(a); break;
        case TAR: lib.support_tar(a); break;
        case SEVENZIP: lib.support_7zip(a); break;
        case CPIO: lib.support_cpio(a); break;
        case ISO9660: lib.support_iso9660(a); break;
        case RAR:
            lib.support_rar(a);
            lib.support_rar5(a);
            break;
        default:
            // A stream that unpacks to no bytes is read as one, so that it
            // can be told from one that cannot be read.
            lib.support_raw(a);
            lib.support_empty(a);
            break;
        }
        lib.set_callback_data(a, &src);
        lib.set_read_callback(a, readsource);
        lib.set_seek_callback(a, seeksource);
        lib.set_skip_callback(a, skipsource);
        opened = lib.open1(a) == ARCHIVE_OK;
    }
    ~reader()
    {
        if (a)
            lib.read_free(a);
    }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    // libarchive's reason for the last failure.
    std::string why() const
    {
        const char* s = a ? lib.error_string(a) : nullptr;
        return s && *s ? s : a ? "the data ends early or is damaged" : "no memory to unpack it";
    }

    const archivelib& lib;
    struct archive* a;
    bool opened = false;

private:
    source src;
};

std::string sizetext(unsigned long long n)
{
    if (n >= (1ULL << 30) && n % (1ULL << 30) == 0)
        return std::to_string(n >> 30) + " GiB";
    if (n >= (1ULL << 20) && n % (1ULL << 20) == 0)
        return std::to_string(n >> 20) + " MiB";
    if (n >= (1ULL << 10) && n % (1ULL << 10) == 0)
        return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string damaged(const std::string& what, const std::string& why)
{
    return what + ": cannot be unpacked: " + why + " (is the file damaged or cut short?)";
}

// Why an archive of the form cannot be read.  Of RAR archives, libarchive
// reads most that RAR 4 and RAR 5 write, but not every method (nor an
// encrypted one): such an archive is named, and the tools that do read it.
std::string unreadable(int form, const std::string& what, const std::string& why)
{
    if (form == RAR)
        return what + ": is a RAR archive that cannot be unpacked here: " + why +
               "; unpack it with unrar or unar and bind the image itself";
    return damaged(what, why);
}

// What an archive's member list looks like in a message: "A, B, C" with "..."
// after the last when there are more.
std::string listing(const unpacked& r)
{
    std::string s;
    for (const std::string& m : r.members)
        s += (s.empty() ? "" : ", ") + m;
    return r.more ? s + ", ..." : s;
}

// The kind of contents a compressed stream holds, from its first bytes.  Each
// stream is then read with the one form its signature shows: offered every
// form, libarchive would take an image whose first block is zero for an empty
// tar archive.
int contents(const archivelib& lib, imagedev& dev, probe p, std::string& why)
{
    reader rd(lib, dev, PLAIN);
    struct archive_entry* e = nullptr;
    int first = rd.opened ? rd.lib.next_header(rd.a, &e) : ARCHIVE_FATAL;
    if (first == ARCHIVE_EOF)
        return PLAIN;   // no bytes at all, which reading it as a stream says
    if (first != ARCHIVE_OK) {
        why = rd.why();
        return -1;
    }
    // Enough for a CD image's first volume descriptor.
    std::vector<unsigned char> head(ISO_DESCRIPTOR + 1 + ISO_MAGIC_LEN);
    std::size_t n = 0;
    while (n < head.size()) {
        la_ssize_t got = rd.lib.read_data(rd.a, head.data() + n, head.size() - n);
        if (got < 0) {
            why = rd.why();
            return -1;
        }
        if (got == 0)
            break;
        n += static_cast<std::size_t>(got);
    }
    memdev start(head.data(), n, "");
    int k = devkind(start, head.data(), static_cast<unsigned>(n), p);
    return k == COMPRESSED ? PLAIN : k;
}

// Reads the data of the current entry into r.bytes, within limit less the
// bytes held already.
bool readentry(reader& rd, struct archive_entry* e, const std::string& what, unsigned long long limit,
               unsigned long long held, unpacked& r)
{
    std::string toobig = what + ": unpacks to more than " + sizetext(limit) +
                         (held ? " together with the file it is unpacked from" : "") +
                         ", more than the bound set for it; unpack it by hand and bind the image itself";
    limit = held < limit ? limit - held : 0;
    std::string nomemory = what +
                           ": there is not the memory to unpack it; unpack it by hand and bind the image "
                           "itself";
    if (rd.lib.entry_size_is_set(e)) {
        la_int64_t size = rd.lib.entry_size(e);
        if (size > 0 && static_cast<unsigned long long>(size) > limit) {
            r.reason = toobig;
            return false;
        }
        if (size > 0 && !r.bytes.reserve(static_cast<std::size_t>(size) + CHUNK)) {
            r.reason = nomemory;
            return false;
        }
    }
    for (;;) {
        unsigned char* to = r.bytes.room(CHUNK);
        if (!to) {
            const std::string& why = r.bytes.why();
            r.reason = why.rfind("there is not the memory", 0) == 0 ? nomemory : what + ": " + why;
            return false;
        }
        la_ssize_t n = rd.lib.read_data(rd.a, to, CHUNK);
        if (n < 0) {
            r.reason = damaged(what, rd.why());
            return false;
        }
        if (!r.bytes.fill(static_cast<std::size_t>(n))) {
            r.reason = what + ": " + r.bytes.why();
            return false;
        }
        if (r.bytes.size() > limit) {
            r.reason = toobig;
            return false;
        }
        if (n == 0)
            return true;
    }
}

// The one stream of a compressed file.
void readstream(const archivelib& lib, imagedev& dev, const std::string& name, unsigned long long limit,
                unsigned long long held, unpacked& r)
{
    reader rd(lib, dev, PLAIN);
    struct archive_entry* e = nullptr;
    int first = rd.opened ? rd.lib.next_header(rd.a, &e) : ARCHIVE_FATAL;
    if (first == ARCHIVE_EOF) {
        r.reason = name + ": unpacks to no bytes at all, so it holds no image";
        return;
    }
    if (first != ARCHIVE_OK) {
        r.reason = damaged(name, rd.why());
        return;
    }
    if (!readentry(rd, e, name, limit, held, r))
        return;
    int h = rd.lib.next_header(rd.a, &e);
    if (h != ARCHIVE_EOF) {
        r.reason = damaged(name, rd.why());
        return;
    }
    r.result = unpacked::OK;
}

// The file member of an archive, or its only file when member is empty.
void readmember(const archivelib& lib, imagedev& dev, int form, const std::string& name, const std::string& member,
                unsigned long long limit, unsigned long long held, unpacked& r)
{
    r.archive = true;
    reader rd(lib, dev, form);
    if (!rd.opened) {
        r.reason = unreadable(form, name, rd.why());
        return;
    }
    bool found = false;
    unsigned long files = 0;
    for (;;) {
        struct archive_entry* e = nullptr;
        int h = rd.lib.next_header(rd.a, &e);
        if (h == ARCHIVE_EOF)
            break;
        if (h != ARCHIVE_OK && h != ARCHIVE_WARN) {
            r.reason = unreadable(form, name, rd.why());
            return;
        }
        if (rd.lib.entry_filetype(e) != AE_IFREG)
            continue;
        const char* p = rd.lib.entry_pathname(e);
        std::string path = p ? p : "";
        if (++files <= LISTED_MEMBERS)
            r.members.push_back(shownname(path));
        else
            r.more = true;
        if (found) {
            // A second file: without a name, none of them is the one meant.
            r.bytes.clear();
            if (files > LISTED_MEMBERS)
                break;
            continue;
        }
        if (member.empty() || path == member) {
            r.member = path;
            if (!readentry(rd, e, name + ", file " + shownname(path), limit, held, r))
                return;
            found = true;
            if (!member.empty())
                break;
        }
    }
    if (files == 0) {
        r.reason = name + ": the archive holds no file";
    } else if (!member.empty() && !found) {
        r.result = unpacked::NOMEMBER;
        r.reason = name + " holds no file " + member + "; it holds " + listing(r);
    } else if (member.empty() && files > 1) {
        r.result = unpacked::SEVERAL;
        r.reason = name + " holds " + (r.more ? "more than " + std::to_string(LISTED_MEMBERS) : std::to_string(files)) +
                   " files: " + listing(r);
    } else {
        r.result = unpacked::OK;
    }
}

// libarchive does not check a gzip member's CRC-32 and length; zlib does.
// Every member of the file is inflated again and checked, the data thrown
// away.  Returns the empty text, or what is wrong.  An archive's stream may
// go on far beyond the file taken from it: past limit bytes the rest is left
// unchecked, as libarchive leaves it.  Bytes after the last member that are
// no member are read past, as gzip reads past them, and said in trailing.
std::string gzipcheck(imagedev& dev, unsigned long long limit, std::string& trailing)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return "no memory to check it";
    std::vector<unsigned char> in(CHUNK), out(CHUNK);
    unsigned long long size = dev.size(), pos = 0;
    std::string why;
    bool ended = false;             // at the end of a member
    unsigned long long total = 0;   // bytes inflated
    while (why.empty()) {
        if (z.avail_in < 3 && pos < size) {
            // Refill, keeping what is left over: a member's signature may
            // straddle two reads.
            if (z.avail_in > 0)
                std::memmove(in.data(), z.next_in, z.avail_in);
            unsigned room = CHUNK - z.avail_in;
            unsigned n = size - pos < room ? static_cast<unsigned>(size - pos) : room;
            result r = dev.readat(pos, n, in.data() + z.avail_in);
            if (!r.ok) {
                why = r.why;
                break;
            }
            pos += n;
            z.next_in = in.data();
            z.avail_in += n;
        }
        if (ended) {
            // What follows a member is another member, or is left alone as
            // libarchive leaves it.
            if (!gzipped(z.next_in, z.avail_in)) {
                unsigned long long left = z.avail_in + (size - pos);
                if (left > 0)
                    trailing = "decompression OK, trailing garbage ignored (" + std::to_string(left) +
                               (left == 1 ? " byte follows" : " bytes follow") + " the gzip data)";
                break;
            }
            inflateReset(&z);
            ended = false;
        }
        if (z.avail_in == 0) {
            why = "the gzip data ends early";
            break;
        }
        if (total > limit)
            break;
        z.next_out = out.data();
        z.avail_out = CHUNK;
        int st = inflate(&z, Z_NO_FLUSH);
        total += CHUNK - z.avail_out;
        if (st == Z_STREAM_END)
            ended = true;
        else if (st != Z_OK && st != Z_BUF_ERROR)
            why = std::string("gzip: ") + (z.msg ? z.msg : "damaged data");
    }
    inflateEnd(&z);
    return why;
}

// libarchive ends the program itself, with a line of its own and status 1,
// when it cannot have the memory for its own records (the index of an
// archive of a million files): the file it was reading is named after it.
char reading[1100];

void readingended()
{
    if (!reading[0])
        return;
    const char* parts[] = {program_invocation_short_name, ": ", reading,
                           ": there is not the memory to read it (libarchive ended the run)\n"};
    for (const char* s : parts)
        if (::write(2, s, std::strlen(s)) < 0)
            return;
}

struct readingfile {
    explicit readingfile(const std::string& name)
    {
        static const bool registered = std::atexit(readingended) == 0;
        (void)registered;
        std::string shown = shownname(name);
        std::size_t n = shown.size() < sizeof reading - 1 ? shown.size() : sizeof reading - 1;
        std::memcpy(reading, shown.data(), n);
        reading[n] = '\0';
    }
    ~readingfile() { reading[0] = '\0'; }
    readingfile(const readingfile&) = delete;
    readingfile& operator=(const readingfile&) = delete;
};

}   // namespace

std::string shownname(const std::string& name)
{
    return name.size() <= SHOWN_NAME ? name : name.substr(0, SHOWN_NAME) + "...";
}

bool packed(const unsigned char* head, std::size_t n)
{
    return kind(head, n) != PLAIN;
}

bool packed(imagedev& dev, probe p)
{
    unsigned char head[PACKED_HEAD];
    std::string why;
    unsigned n = readhead(dev, head, why);
    return n > 0 && devkind(dev, head, n, p) != PLAIN;
}

unpacked unpack(imagedev& src, const std::string& name, const std::string& member, unsigned long long limit,
                unsigned long long held, probe p)
{
    unpacked r;
    unsigned char head[PACKED_HEAD];
    std::string why;
    unsigned n = readhead(src, head, why);
    if (n == 0) {
        r.reason = name + ": " + why;
        return r;
    }
    int form = devkind(src, head, n, p);
    if (form == PLAIN) {
        r.reason = name + ": is neither a compressed file nor an archive";
        return r;
    }
    const archivelib* lib = loadarchivelib(why);
    if (!lib) {
        r.reason = name + ": is " + (form == COMPRESSED ? "a compressed file" : "an archive") +
                   ", and libarchive, which unpacks it, cannot be loaded (" + why +
                   "); install libarchive, or unpack the image by hand and bind the image itself";
        return r;
    }
    readingfile note(name);
    std::string packing = form == COMPRESSED ? compression(head, n) : "";
    if (form == COMPRESSED) {
        std::string why;
        form = contents(*lib, src, p, why);
        if (form < 0) {
            r.reason = damaged(name, why);
            return r;
        }
    }
    if (form == PLAIN)
        r.form = packing;
    else
        r.form = (packing.empty() ? "" : packing + ", ") + archivename(form) + " member";
    if (form == PLAIN)
        readstream(*lib, src, name, limit, held, r);
    else
        readmember(*lib, src, form, name, member, limit, held, r);
    if (r.result == unpacked::OK && gzipped(head, n)) {
        std::string trailing;
        std::string why = gzipcheck(src, limit, trailing);
        if (!trailing.empty())
            r.warning = name + ": " + trailing;
        if (!why.empty()) {
            r.result = unpacked::FAILED;
            r.reason = damaged(name, why);
        }
    }
    // Bytes that went to a file are read through its map.
    if (r.result == unpacked::OK && !r.bytes.seal()) {
        r.result = unpacked::FAILED;
        r.reason = name + ": " + r.bytes.why();
    }
    if (r.result != unpacked::OK)
        r.bytes.clear();
    return r;
}

}   // namespace dos
