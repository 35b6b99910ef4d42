// volbuilder_test.cpp --- the test volume builder puts every byte where RT-11 has it
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sharedimages.h"
#include "tests/support/volbuilder.h"

namespace {

using vb::bytes;
using vb::getword;

// The directory begins at block 6 and a segment takes two blocks, so the second segment begins at
// block 8.
const std::size_t SEG1 = 6 * vb::BLOCK;
const std::size_t SEG2 = 8 * vb::BLOCK;

bytes shared(const std::string& name)
{
    return readfile(sharedimage(name));
}

// Reads n 16-bit words from byte off, which need not be the start of a block; the tests use it for
// the five header words of a segment and for whole entries.
std::vector<unsigned> words(const bytes& img, std::size_t off, int n)
{
    std::vector<unsigned> w;
    for (int k = 0; k < n; ++k)
        w.push_back(getword(img, off + 2 * k));
    return w;
}

// Three characters make one word in base 40: space is 0, A to Z are 1 to 26, $ is 27, the point 28
// and the digits 30 to 39. "ABC" is 1 * 1600 + 2 * 40 + 3 = 1683. Short texts are filled with
// spaces, small letters count as capitals, and a character outside the set, such as "/", becomes
// 29.
TEST(VolBuilderRad50, WordsOfKnownTexts)
{
    struct {
        const char* text;
        unsigned word;
    } cases[] = {
        {"", 0},        {"A", 1600},    {"A B", 1602},  {"ABC", 1683},
        {"SWA", 31321}, {"999", 63999}, {"$./", 44349}, {"a0z", 2826},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vb::rad50(c.text), c.word) << '"' << c.text << '"';
}

// A name is two words for six characters and one word for the extension, split at the first point.
// In "X.A.B" the extension is "A.B", so its word is 1600 + 28 * 40 + 2 = 2722.
TEST(VolBuilderRad50, NamesAndExtensions)
{
    struct {
        const char* text;
        std::array<unsigned, 3> w;
    } cases[] = {
        {"FOO.MAC", {10215, 0, 20843}},
        {"HELLO.SAV", {13012, 19800, 30462}},
        {"A B", {1602, 0, 0}},
        {"NOEXT", {23005, 39200, 0}},
        {"X.A.B", {38400, 0, 2722}},                   // "." after the first stays
        {"TOOLONGNAME.EXTRA", {32615, 19814, 8980}},   // cut to 6 and 3
    };
    for (const auto& c : cases)
        EXPECT_EQ(vb::rad50name(c.text), c.w) << c.text;
    // rad50words does not split at the point: it codes nine characters straight through, so "AB."
    // is 1600 + 80 + 28 = 1708.
    EXPECT_EQ(vb::rad50words("AB.C$/123"), (std::array<unsigned, 3>{1708, 5909, 50913}));
}

// The word holds the month times 1024, the day times 32 and the years since 1972 modulo 32, with
// the number of full 32-year spans in the top two bits. 17 May 1990 is 5120 + 544 + 18 = 5682; 1
// January 2004 starts the second span, 16384 + 1024 + 32 + 0 = 17440. The last case, in 2099,
// fills the year and span bits.
TEST(VolBuilderDate, Words)
{
    struct {
        int day, month, year;
        unsigned word;
    } cases[] = {
        {17, 5, 1990, 5682},   {21, 3, 1991, 3763}, {31, 12, 2003, 13311}, {1, 1, 2004, 17440},   {7, 1, 2025, 17653},
        {31, 12, 2035, 29695}, {1, 1, 1972, 1056},  {15, 6, 2040, 39396},  {31, 12, 2099, 62463},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vb::dateword(c.day, c.month, c.year), c.word) << c.day << "." << c.month << "." << c.year;
}

// Names and dates as real RT-11 systems wrote them.
TEST(VolBuilderShared, NamesAndDatesAgreeWithRealVolumes)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    bytes ib = shared("ib11rt.dsk"), peer = shared("peer_rt11.dsk");
    // Seven words are one entry without extra bytes: status, three words of name, length, channel
    // and job, and date. The first entry follows the 10 bytes of the segment's header.
    std::vector<unsigned> first = words(ib, SEG1 + 10, 7);
    EXPECT_EQ(first[0], vb::PERM);
    EXPECT_EQ((std::array<unsigned, 3>{first[1], first[2], first[3]}), vb::rad50name("SWAP.SYS"));
    EXPECT_EQ(getword(peer, SEG1 + 10 + 12), vb::dateword(7, 1, 2025));
}

TEST(VolBuilderImage, HomeBlockTexts)
{
    vb::volume v;
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    v.volid = bytes("RT1\0A", 5);
    v.owner = "A VERY LONG OWNER NAME";
    bytes img = v.image();
    ASSERT_EQ(img.size(), 494u * 512);
    // The texts have fixed fields of 12 bytes, at octal offsets in block 1. Shorter ones are
    // filled with spaces, longer ones cut, and the zero byte stays as it is.
    EXPECT_EQ(img.substr(512 + 0730, 12), bytes("RT1\0A       ", 12));
    EXPECT_EQ(img.substr(512 + 0744, 12), "A VERY LONG ");
    EXPECT_EQ(img.substr(512 + 0760, 12), "DECRT11A    ");
    EXPECT_EQ(getword(img, 512 + 0724), 6u);   // first directory block
}

// Two segments with two extra bytes per entry: header words, entries at
// 16-byte steps, the extra bytes, the marker, start blocks and file data.
TEST(VolBuilderImage, SegmentsWithExtraBytes)
{
    vb::volume v;
    v.blocks = 100;
    v.segments.resize(2);
    vb::entry a = vb::file("A.B", bytes("hello"), vb::dateword(2, 3, 1984));
    a.chan = 0x12;
    // The job number has one byte in the entry, so 0x1ff is written as 0xff.
    a.jnum = 0x1ff;
    a.extra = "xy";
    vb::entry gap = vb::unused(3);
    gap.extra = "1234";   // cut to 2
    v.segments[0].entries = {a, gap, vb::file("C", bytes(600, 'c'))};
    v.segments[1].entries = {vb::file("D.E", bytes("d"))};
    for (vb::segment& s : v.segments)
        s.extr = 2;
    bytes img = v.image();

    // The first data block follows the directory: 6 + 2 * 2 = 10. The second segment starts where
    // the files of the first end: 10 + 1 + 3 + 2 = 16.
    EXPECT_EQ(words(img, SEG1, 5), (std::vector<unsigned>{2, 2, 2, 2, 10}));
    EXPECT_EQ(words(img, SEG2, 5), (std::vector<unsigned>{2, 0, 2, 2, 16}));
    EXPECT_EQ(words(img, SEG1 + 10, 5), (std::vector<unsigned>{vb::PERM, 1600, 0, 3200, 1}));
    // Bytes 10 to 15 of the entry: channel, job, the date with its low byte first (2 March 1984 is
    // 0x0c4c), then the two extra bytes.
    EXPECT_EQ(img.substr(SEG1 + 20, 6), bytes("\x12\xff") + bytes("\x4c\x0c", 2) + "xy");
    EXPECT_EQ(getword(img, SEG1 + 26), vb::EMPTY);
    EXPECT_EQ(getword(img, SEG1 + 26 + 8), 3u);
    EXPECT_EQ(img.substr(SEG1 + 26 + 14, 2), "12");
    EXPECT_EQ(getword(img, SEG1 + 42 + 8), 2u);   // C: 600 bytes, 2 blocks
    // The marker follows three entries of 14 + 2 bytes: 10 + 3 * 16 = 58.
    EXPECT_EQ(getword(img, SEG1 + 58), vb::EOS);
    EXPECT_EQ(getword(img, SEG2 + 10), vb::PERM);
    EXPECT_EQ(getword(img, SEG2 + 26), vb::EOS);

    // An unused entry takes up its blocks too, so the file after the gap starts at 11 + 3 = 14.
    EXPECT_EQ(v.start(0, 1), 11u);
    EXPECT_EQ(v.start(0, 2), 14u);
    EXPECT_EQ(img.substr(10 * 512, 6), bytes("hello\0", 6));
    EXPECT_EQ(img.substr(14 * 512, 600), bytes(600, 'c'));
    EXPECT_EQ(img[16 * 512], 'd');
}

TEST(VolBuilderImage, HeaderWordsOverridden)
{
    vb::volume v;
    v.segments.resize(2);
    vb::segment& s = v.segments[0];
    // Header words set by hand are written as given, even where they contradict the volume: it has
    // 2 segments, not 31, and no segment 5 or 7.
    s.tota = 31;
    s.next = 5;
    s.high = 7;
    s.strt = 40;
    s.entries = {vb::file("A", 5u), vb::unused(3), vb::file("B", 7u)};
    v.segments[1].extr = 500;   // room for one entry
    v.segments[1].entries = {vb::file("C", 1u), vb::file("D", 1u)};
    bytes img = v.image();
    EXPECT_EQ(words(img, SEG1, 5), (std::vector<unsigned>{31, 5, 7, 0, 40}));
    // The second segment still follows from the overridden start of the first: 40 + 5 + 3 + 7 =
    // 55.
    EXPECT_EQ(words(img, SEG2, 5), (std::vector<unsigned>{2, 0, 2, 500, 55}));
    EXPECT_EQ(v.start(0, 1), 45u);
    EXPECT_EQ(v.start(0, 2), 48u);
    // An entry with 500 extra bytes takes 514 of the 1014 after the header, so a second does not
    // fit.
    EXPECT_EQ(vb::segment::room(500), 1u);
    EXPECT_EQ(getword(img, SEG2 + 10 + 2), vb::rad50("C"));
    // From the end of C's 14 bytes to the end of the segment all is zero: neither D nor a marker
    // is written.
    EXPECT_EQ(img.substr(SEG2 + 10 + 14, 1000), bytes(1000, '\0'));

    vb::volume w;
    w.segments.resize(1);
    w.segments[0].tota = 4;
    // The start is reckoned from the total the header claims, 6 + 2 * 4 = 14, not from the one
    // segment there is.
    EXPECT_EQ(w.strt(0), 14u);   // room left for four segments
}

TEST(VolBuilderImage, EndOfSegmentMarker)
{
    std::vector<vb::entry> many;
    for (unsigned k = 0; k < 80; ++k)
        many.push_back(vb::file("F" + std::to_string(k), 1u));

    // 72 entries of 14 bytes and the header make 1018 of the segment's 1024 bytes; the last 6
    // cannot hold another entry and stay zero.
    vb::volume full;   // 72 entries exactly, no marker
    full.segments.resize(1);
    full.segments[0].entries.assign(many.begin(), many.begin() + 72);
    full.segments[0].eos = false;
    bytes img = full.image();
    EXPECT_EQ(getword(img, SEG1 + 10 + 71 * 14), vb::PERM);
    EXPECT_EQ(getword(img, SEG1 + 10 + 71 * 14 + 2), vb::rad50("F71"));
    EXPECT_EQ(img.substr(SEG1 + 1018, 6), bytes(6, '\0'));

    full.segments[0].entries = many;   // too many: the first 72 only
    // Asking for the marker changes nothing in a full segment: the image must equal the one made
    // without it.
    full.segments[0].eos = true;
    EXPECT_EQ(full.image(), img);

    vb::volume after;
    after.segments.resize(1);
    after.segments[0].entries = {vb::file("A", 2u)};
    // Entries in after are written behind the marker, which takes 14 bytes of the segment but no
    // blocks of the volume. So the marker is at 10 + 14 = 24, GHOST at 38, and GHOST's data at
    // block 8 + 2 = 10.
    after.segments[0].after = {vb::file("GHOST", bytes("boo"))};
    img = after.image();
    EXPECT_EQ(getword(img, SEG1 + 24), vb::EOS);
    EXPECT_EQ(getword(img, SEG1 + 38), vb::PERM);
    EXPECT_EQ(getword(img, SEG1 + 40), vb::rad50("GHO"));
    EXPECT_EQ(after.start(0, 2), 10u);
    EXPECT_EQ(img.substr(10 * 512, 3), "boo");
}

TEST(VolBuilderImage, OneSegmentVolume)
{
    unsigned d = vb::dateword(5, 6, 2010);
    // Two files are given, but four entries are written: onesegment adds an unused one for the
    // remaining 494 - 13 = 481 blocks, and then the marker, whose start is the end of the volume.
    vb::volume v = vb::onesegment({vb::file("A.TXT", bytes(600, 'a'), d), vb::file("B.SAV", 3u, d, true)});
    bytes img = v.image();
    ASSERT_EQ(img.size(), 494u * 512);
    EXPECT_EQ(words(img, SEG1, 5), (std::vector<unsigned>{1, 0, 1, 0, 8}));
    struct {
        unsigned status, leng, date, start;
    } want[] = {
        {vb::PERM, 2, d, 8},
        {vb::PERM | vb::PROT, 3, d, 10},
        {vb::EMPTY, 481, 0, 13},
        {vb::EOS, 0, 0, 494},
    };
    for (unsigned k = 0; k < 4; ++k) {
        std::size_t e = SEG1 + 10 + 14 * k;
        EXPECT_EQ(getword(img, e), want[k].status) << k;
        EXPECT_EQ(getword(img, e + 8), want[k].leng) << k;
        EXPECT_EQ(getword(img, e + 12), want[k].date) << k;
        EXPECT_EQ(v.start(0, k), want[k].start) << k;
    }
    EXPECT_EQ(img.substr(8 * 512, 600), bytes(600, 'a'));
}

TEST(VolBuilderBigDisk, PartitionsLieAtTheirOffsets)
{
    const std::vector<vb::volume> parts = vb::bigdisk();
    const bytes disk = vb::partitions(parts);
    // Two full partitions of 65536 blocks and a last one of 3000.
    ASSERT_EQ(disk.size(), (2 * 65536u + 3000) * 512);
    for (std::size_t p = 0; p < 3; ++p) {
        const std::size_t base = p * 65536 * 512;
        EXPECT_EQ(disk.substr(base + 512 + 0730, 6), "PART " + std::to_string(p)) << p;
        // SAME.DAT is the second entry in each directory, with the same length and place but
        // another letter as its content, so reading the wrong partition shows.
        EXPECT_EQ(getword(disk, base + SEG1 + 10 + 14 + 8), 3u) << p << ": SAME.DAT";
        EXPECT_EQ(disk.substr(base + 10 * 512, 3 * 512), bytes(3 * 512, static_cast<char>('A' + p))) << p;
        EXPECT_EQ(disk.substr(base + 8 * 512, 11), "partition " + std::to_string(p)) << p;
    }
    // The last block of a full partition is outside its 65535-block volume.
    EXPECT_EQ(disk.substr(65535 * 512, 512), bytes(512, '\0'));
}

TEST(VolBuilderRaw, SectorPlaces)
{
    // Sectors are laid two apart on a track, and each track starts 6 further on; track 0 is left
    // out. Sector 12 is at 26 + 24 = 50, sector 13 fills the first gap at 27, and sector 26 opens
    // the next track at 52 + 6 = 58. The density changes the sector's size, not the order.
    struct {
        unsigned l;
        vb::density d;
        std::size_t off;
    } cases[] = {
        {0, vb::SINGLE, 26 * 128},      {1, vb::SINGLE, 28 * 128},  {12, vb::SINGLE, 50 * 128},
        {13, vb::SINGLE, 27 * 128},     {25, vb::SINGLE, 51 * 128}, {26, vb::SINGLE, 58 * 128},
        {1975, vb::SINGLE, 1983 * 128}, {26, vb::DOUBLE, 58 * 256}, {3, vb::DOUBLE, 32 * 256},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vb::rawoffset(c.l, c.d), c.off) << c.l;

    // Every logical sector lands in its own place, and back.
    for (vb::density d : {vb::SINGLE, vb::DOUBLE}) {
        std::size_t size = d == vb::SINGLE ? 128 : 256;
        // 76 tracks of 26 sectors, each stamped with its number plus one, so that no stamp is zero
        // and a sector lost or written twice shows after the round trip. The raw form has the 26
        // sectors of track 0 as well: 2002.
        bytes lg(1976 * size, '\0');
        for (unsigned l = 0; l < 1976; ++l)
            vb::putword(lg, l * size, l + 1);
        bytes raw = vb::toraw(lg, d);
        ASSERT_EQ(raw.size(), 2002 * size);
        EXPECT_EQ(raw.substr(0, 26 * size), bytes(26 * size, '\0'));
        EXPECT_EQ(getword(raw, vb::rawoffset(27, d)), 28u);
        EXPECT_EQ(vb::tological(raw), lg);
    }
    // A size that is no diskette's gives back nothing.
    EXPECT_EQ(vb::tological(bytes(1000, '\0')), bytes());
}

TEST(VolBuilderShared, RawDiskettesConvertBothWays)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    struct {
        const char* file;
        vb::density d;
        unsigned blocks;
    } cases[] = {
        {"dsd060016a.rx01", vb::SINGLE, 494},
        {"basic11_v21.rx02", vb::DOUBLE, 988},
    };
    for (const auto& c : cases) {
        bytes raw = shared(c.file);
        bytes lg = vb::tological(raw);
        ASSERT_EQ(lg.size(), c.blocks * 512u) << c.file;
        // Back to raw: the same bytes, except track 0, which RT-11 leaves
        // alone and the conversion writes as zeros.
        std::size_t track0 = 26 * (c.d == vb::SINGLE ? 128 : 256);
        bytes again = vb::toraw(lg, c.d);
        ASSERT_EQ(again.size(), raw.size());
        EXPECT_TRUE(again.compare(track0, bytes::npos, raw, track0, bytes::npos) == 0) << c.file;

        // A wrong sector order would scatter the directory, so the header is checked for sense: 1
        // to 31 segments, links within that number, an even count of extra bytes, and data right
        // behind the directory.
        std::vector<unsigned> h = words(lg, SEG1, 5);
        EXPECT_TRUE(h[0] >= 1 && h[0] <= 31 && h[1] <= h[0] && h[2] <= h[0]) << c.file;
        EXPECT_EQ(h[3] % 2, 0u) << c.file;
        EXPECT_EQ(h[4], 6 + 2 * h[0]) << c.file;
        EXPECT_NE(getword(lg, SEG1 + 10) & (vb::PERM | vb::EMPTY), 0u) << c.file;
        EXPECT_EQ(lg.substr(512 + 0760, 8), "DECRT11A") << c.file;
    }
}

}   // namespace
