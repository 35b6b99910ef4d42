// volbuilder.cpp --- builds RT-11 volume images for tests from a short description
#include "tests/support/volbuilder.h"

#include <algorithm>
#include <cstdio>

namespace vb {

namespace {

// Any character with no code of its own gives 0, the same as a space, so a bad character in a name
// is stored as a blank rather than refused.
unsigned r50code(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned>(c - 'A' + 1);
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0' + 30);
    switch (c) {
    case '$': return 27;
    case '.': return 28;
    case '/': return 29;
    default: return 0;
    }
}

// Exactly n bytes of b: a longer string is cut, a shorter one filled with pad. Fixed-width fields
// depend on this, since what follows them sits at a set offset.
bytes fit(const bytes& b, std::size_t n, char pad)
{
    bytes r = b.substr(0, n);
    r.resize(n, pad);
    return r;
}

// Copies b into img at off, as far as the image goes.
void place(bytes& img, std::size_t off, const bytes& b)
{
    if (off >= img.size())
        return;
    img.replace(off, std::min(b.size(), img.size() - off), b, 0, std::string::npos);
}

// The words and bytes up to off + 14 are written without a bounds check, so the caller must have
// checked that the entry lies inside img. The extra bytes are cut or zero-filled to extr, which
// keeps every entry of a segment the same size.
void putentry(bytes& img, std::size_t off, const entry& e, unsigned extr)
{
    putword(img, off, e.status);
    for (int w = 0; w < 3; ++w)
        putword(img, off + 2 + 2 * w, e.name[w]);
    putword(img, off + 8, e.leng);
    img[off + 10] = static_cast<char>(e.chan & 0xff);
    img[off + 11] = static_cast<char>(e.jnum & 0xff);
    putword(img, off + 12, e.date);
    place(img, off + 14, fit(e.extra, extr, '\0'));
}

// Home block: pack cluster size, first directory block, system version,
// the three texts and the checksum of the words before it.
void puthome(bytes& img, const volume& v)
{
    const std::size_t h = BLOCK;
    putword(img, h + 0722, 1);
    putword(img, h + 0724, 6);
    putword(img, h + 0726, rad50("V3A"));
    place(img, h + 0730, fit(v.volid, 12, ' '));
    place(img, h + 0744, fit(v.owner, 12, ' '));
    place(img, h + 0760, fit(v.sysid, 12, ' '));
    // The sum covers the 255 words at offsets 0 to 0774, so it must come after every other field
    // is in place. putword keeps its low 16 bits.
    unsigned sum = 0;
    for (std::size_t off = 0; off < 0776; off += 2)
        sum += getword(img, h + off);
    putword(img, h + 0776, sum);
}

}   // namespace

// Three base-40 digits, the first the most significant: "V3A" is (22 * 40 + 33) * 40 + 1 = 36521.
// Missing characters count as spaces, and the largest result, 63999, fits a word.
unsigned rad50(const std::string& three)
{
    unsigned w = 0;
    for (std::size_t k = 0; k < 3; ++k)
        w = w * 40 + (k < three.size() ? r50code(three[k]) : 0);
    return w;
}

std::array<unsigned, 3> rad50words(const std::string& nine)
{
    bytes t = fit(nine, 9, ' ');
    return {rad50(t.substr(0, 3)), rad50(t.substr(3, 3)), rad50(t.substr(6, 3))};
}

// Splits at the first dot and pads each side separately, so "SAME.DAT" is coded as "SAME  DAT".
// Without a dot the extension is blank; overlong parts are cut to 6 and 3 characters.
std::array<unsigned, 3> rad50name(const std::string& text)
{
    std::size_t dot = text.find('.');
    bytes name = text.substr(0, dot);
    bytes ext = dot == std::string::npos ? bytes() : text.substr(dot + 1);
    return rad50words(fit(name, 6, ' ') + fit(ext, 3, ' '));
}

// The year counts from 1972 in seven bits: the low five at the bottom of the word, the upper two
// in bits 14 and 15. 1 February 1990 gives 2 << 10 | 1 << 5 | 18 = 2098. Years outside 1972 to
// 2099 wrap.
unsigned dateword(int day, int month, int year)
{
    unsigned y = static_cast<unsigned>(year - 1972);
    return ((y >> 5 & 3) << 14) | (static_cast<unsigned>(month) & 15) << 10 | (static_cast<unsigned>(day) & 31) << 5 |
           (y & 31);
}

bytes blocks(unsigned n, char tag)
{
    bytes b(static_cast<std::size_t>(n) * BLOCK, '\0');
    // Block k begins with tag + k, so neighbouring blocks differ at every offset; values wrap at
    // 256, so blocks 256 apart are alike.
    for (std::size_t i = 0; i < b.size(); i++)
        b[i] = static_cast<char>(static_cast<unsigned char>(tag) + i / BLOCK + (i % BLOCK) * 3);
    return b;
}

entry file(const std::string& name, unsigned leng, unsigned date, bool prot)
{
    entry e;
    e.status = prot ? PERM | PROT : PERM;
    e.name = rad50name(name);
    e.leng = leng;
    e.date = date;
    return e;
}

entry file(const std::string& name, const bytes& data, unsigned date, bool prot)
{
    // The length is rounded up to whole blocks, and empty data gives a length of 0.
    entry e = file(name, static_cast<unsigned>((data.size() + BLOCK - 1) / BLOCK), date, prot);
    e.data = data;
    return e;
}

entry unused(unsigned leng)
{
    entry e;
    e.status = EMPTY;
    e.leng = leng;
    return e;
}

std::vector<entry> segment::written() const
{
    std::vector<entry> all = entries;
    // The entries in after reach the directory only behind an end marker; with eos false they are
    // left out.
    if (eos) {
        entry m;
        m.status = EOS;
        all.push_back(m);
        all.insert(all.end(), after.begin(), after.end());
    }
    return all;
}

unsigned volume::tota(std::size_t i) const
{
    return segments[i].tota.value_or(static_cast<unsigned>(segments.size()));
}

unsigned volume::next(std::size_t i) const
{
    // Links count segments from 1, so the successor of index i is i + 2, and 0 ends the chain.
    return segments[i].next.value_or(i + 1 < segments.size() ? static_cast<unsigned>(i + 2) : 0);
}

unsigned volume::high(std::size_t i) const
{
    return segments[i].high.value_or(static_cast<unsigned>(segments.size()));
}

unsigned volume::extr(std::size_t i) const
{
    return segments[i].extr.value_or(0);
}

unsigned volume::strt(std::size_t i) const
{
    if (segments[i].strt)
        return *segments[i].strt;
    // The directory starts at block 6 with two blocks a segment, so one segment puts the first
    // file at block 8. An overridden tota moves the data as well.
    if (i == 0)
        return 6 + 2 * tota(0);
    // Carries on where the previous segment's own entries end, leaving out its end marker and
    // whatever follows that. The recursion through start() stops at segment 0 or at an overridden
    // strt.
    return start(i - 1, segments[i - 1].entries.size());
}

unsigned volume::start(std::size_t i, std::size_t k) const
{
    unsigned s = strt(i);
    std::vector<entry> es = segments[i].written();
    for (std::size_t j = 0; j < k && j < es.size(); ++j)
        s += es[j].leng;
    return s;
}

bytes volume::image() const
{
    bytes img(static_cast<std::size_t>(blocks) * BLOCK, '\0');
    if (img.size() >= 2 * BLOCK)
        puthome(img, *this);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const segment& sg = segments[i];
        std::size_t base = (6 + 2 * i) * BLOCK;
        // Later segments lie further on still, so none of them can fit either. Their files' data
        // is not written.
        if (base + SEGBYTES > img.size())
            break;
        const unsigned x = extr(i);
        const unsigned w[5] = {tota(i), next(i), high(i), x, strt(i)};
        for (int k = 0; k < 5; ++k)
            putword(img, base + 2 * k, w[k]);
        std::vector<entry> all = sg.written();
        unsigned s = strt(i);
        for (std::size_t k = 0; k < all.size(); ++k) {
            // Entries beyond the segment's room get no directory slot, yet their data is still
            // placed and their length still moves s on.
            if (k < segment::room(x))
                putentry(img, base + 10 + k * segment::step(x), all[k], x);
            // Data is clipped only at the end of the image, not at the entry's leng, so a test may
            // give a length that disagrees with the data.
            if (!all[k].data.empty())
                place(img, static_cast<std::size_t>(s) * BLOCK, all[k].data);
            s += all[k].leng;
        }
    }
    return img;
}

volume onesegment(const std::vector<entry>& files, unsigned blocks)
{
    volume v;
    v.blocks = blocks;
    v.segments.resize(1);
    v.segments[0].entries = files;
    // Measured before the free entry is added. Files that reach or pass the end of the volume get
    // no free entry.
    unsigned end = v.start(0, files.size());
    if (end < blocks)
        v.segments[0].entries.push_back(unused(blocks - end));
    return v;
}

bytes partitions(const std::vector<volume>& parts)
{
    bytes disk;
    // Each partition but the last is cut or padded to full size so that the next begins at a
    // multiple of PARTITION; the last keeps its own length.
    for (std::size_t p = 0; p < parts.size(); ++p)
        disk += p + 1 < parts.size() ? fit(parts[p].image(), std::size_t(PARTITION) * BLOCK, '\0') : parts[p].image();
    return disk;
}

std::vector<volume> bigdisk()
{
    const unsigned sizes[] = {65535, 65535, 3000};
    std::vector<volume> parts;
    for (unsigned p = 0; p < 3; ++p) {
        const std::string n = std::to_string(p);
        bytes text;
        while (text.size() < 2 * BLOCK)
            text += "partition " + n + "\r\n";
        // SAME.DAT exists in every partition with a different letter, so reading the wrong
        // partition shows in the contents.
        std::vector<entry> files = {file("P" + n + ".TXT", fit(text, 2 * BLOCK, ' '), dateword(1, 2, 1990)),
                                    file("SAME.DAT", bytes(3 * BLOCK, static_cast<char>('A' + p)))};
        if (p == 2)
            files.push_back(file("LAST.DAT", bytes(BLOCK, 'z')));
        volume v = onesegment(files, sizes[p]);
        v.volid = "PART " + n;
        v.owner = "BIG DISK";
        parts.push_back(v);
    }
    return parts;
}

std::size_t rawoffset(unsigned l, density d)
{
    const std::size_t size = d == SINGLE ? 128 : 256;
    // Logical sectors begin on track 1; track 0 holds none of them.
    const unsigned track = l / 26 + 1;
    const unsigned i = l % 26;
    // Every second sector is taken, and the second half of the track fills the gaps. Each further
    // track is shifted by 6: l = 27 is track 2, i = 1, sector 2 + 6 = 8, counted from 0.
    unsigned sector = (2 * i) % 26 + (i >= 13 ? 1 : 0);
    sector = (sector + 6 * (track - 1)) % 26;
    return (static_cast<std::size_t>(track) * 26 + sector) * size;
}

bytes toraw(const bytes& logical, density d)
{
    const std::size_t size = d == SINGLE ? 128 : 256;
    const unsigned sectors = 76 * 26;
    bytes lg = fit(logical, sectors * size, '\0');
    bytes raw(77 * 26 * size, '\0');
    for (unsigned l = 0; l < sectors; ++l)
        raw.replace(rawoffset(l, d), size, lg, l * size, size);
    return raw;
}

bytes torx50(const bytes& logical, unsigned skew)
{
    static const unsigned order[10] = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};
    const bytes lg = fit(logical, 800 * BLOCK, '\0');
    bytes raw(800 * BLOCK, '\0');
    for (unsigned b = 0; b < 800; ++b) {
        // Track t goes to cylinder t + 1, and the last wraps to cylinder 0. With skew 2, block 11
        // is t = 1, cylinder 2, sector (2 + 2) % 10 + 1 = 5, which is raw block 24.
        unsigned t = b / 10, cyl = (t + 1) % 80, sector = (order[b % 10] + skew * t) % 10 + 1;
        raw.replace((cyl * 10 + sector - 1) * BLOCK, BLOCK, lg, b * BLOCK, BLOCK);
    }
    return raw;
}

// Undoes toraw through the same rawoffset, dropping track 0. The density is told from the exact
// size alone, and any other size gives an empty string.
bytes tological(const bytes& raw)
{
    density d;
    if (raw.size() == 77 * 26 * 128)
        d = SINGLE;
    else if (raw.size() == 77 * 26 * 256)
        d = DOUBLE;
    else
        return bytes();
    const std::size_t size = d == SINGLE ? 128 : 256;
    const unsigned sectors = 76 * 26;
    bytes lg(sectors * size, '\0');
    for (unsigned l = 0; l < sectors; ++l)
        lg.replace(l * size, size, raw, rawoffset(l, d), size);
    return lg;
}

unsigned getword(const bytes& b, std::size_t off)
{
    // The casts keep bytes of 0x80 and above from being sign-extended into the other half of the
    // word.
    return static_cast<unsigned char>(b[off]) | static_cast<unsigned char>(b[off + 1]) << 8;
}

void putword(bytes& b, std::size_t off, unsigned w)
{
    b[off] = static_cast<char>(w & 0xff);
    b[off + 1] = static_cast<char>(w >> 8 & 0xff);
}

bool save(const std::string& path, const bytes& b)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}

}   // namespace vb
