// rtdisk_test.cpp --- the directory scan, the listing and file reading on builder volumes
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rt11/rtdisk.h"
#include "tests/volfixture.h"

// One directory entry as the reader reported it, copied out after each successful find so that the
// values outlast the next find on the same reader.
struct found {
    std::string name;   // NAME.EXT as printed
    unsigned status;
    long leng;
    long start;
};

// Every entry a full scan with spec reports, in order.
static std::vector<found> scan(RTdisk& d, const char* spec = "*.*")
{
    // setsrc is given a writable array, so the constant spec is copied first. The copy has no
    // length check, so a spec may have at most 31 characters plus its terminator.
    char buf[32];
    std::strcpy(buf, spec);
    d.setsrc(buf);
    std::vector<found> all;
    // Any error ends the loop, not just the end of the directory, so a failed read shows up as a
    // list that is too short. Callers therefore compare the size or the full list of names.
    for (ercode e = d.RTFindFirst(); !e.is_err(); e = d.RTFindNext()) {
        // strnlen stops at the field widths, 6 and 3, so a name that fills its field needs no
        // terminator. An unused entry has both parts empty here and is reported as ".".
        std::string n = std::string(d.curfile.name, strnlen(d.curfile.name, 6)) + "." +
                        std::string(d.curfile.ext, strnlen(d.curfile.ext, 3));
        all.push_back({n, d.status, d.leng, d.start_blok});
    }
    return all;
}

TEST(Listing, ExampleVolumeListsExactly)
{
    // RTdisk is constructed without a path, so the volume is set up before the reader. Locals are
    // destroyed in reverse order, so it also outlives the reader.
    boundvolume vol(example_volume().image());
    setenv("SOURCE_DATE_EPOCH", EXAMPLE_EPOCH, 1);
    RTdisk d;
    EXPECT_EQ(captured([&] { d.print_directory(); }), example_listing());
    // A second listing on the same reader starts its counters afresh.
    EXPECT_EQ(captured([&] { d.print_directory(); }), example_listing());

    // A narrower spec changes the file and block totals but not the free count: one file of 12
    // blocks is listed, and the 459 free blocks are still those of the whole volume.
    char mac[] = "*.MAC";
    d.setsrc(mac);
    std::string only = captured([&] { d.print_directory(); });
    EXPECT_NE(only.find("System ID: PDP11 SYS   \nPROG  .MAC     12P 12-Mar-85    14\n"
                        "  1 Files, 12 Blocks\n 459 Free blocks\n"),
              std::string::npos)
        << only;
    // A spec that matches nothing is not an error for the listing, which still prints the heading
    // and a summary with zero files.
    char none[] = "NOSUCH.*";
    d.setsrc(none);
    std::string empty = captured([&] { d.print_directory(); });
    EXPECT_NE(empty.find("System ID: PDP11 SYS   \n  0 Files, 0 Blocks\n 459 Free blocks\n"), std::string::npos)
        << empty;
    unsetenv("SOURCE_DATE_EPOCH");
}

// Each entry starts where the one before it ends, whatever its status: 8+7=15, +5=20, +2=22,
// +1=23, +3=26. The two files of length 0 add nothing, so both show 26. The four unused entries
// give 5+2+1+3=11 free blocks.
TEST(Listing, EntryLineColumns)
{
    vb::volume v;
    vb::segment s;
    vb::entry tent = vb::unused(5);
    tent.status = vb::TENT;
    vb::entry zero = vb::unused(2);
    zero.status = 0;
    vb::entry protfree = vb::unused(1);
    protfree.status = vb::EMPTY | vb::PROT;
    protfree.date = vb::dateword(1, 2, 1980);
    // A free entry that still carries a name must be listed as <Unused>, without OLD.MAC.
    vb::entry deleted = vb::unused(3);
    deleted.name = vb::rad50name("OLD.MAC");
    // Blanks inside the name field: the listing shows only what comes before the first one, so "A
    // B" prints as "A".
    vb::entry blank = vb::file("X", 0);
    blank.name = vb::rad50words("A B   MA ");
    s.entries = {vb::file("ABCDEF.MAC", 7, vb::dateword(22, 12, 2026)),
                 tent,
                 zero,
                 protfree,
                 deleted,
                 blank,
                 vb::file("EMPTY.DAT", 0)};
    v.segments = {s};
    boundvolume vol(v.image());
    RTdisk d;
    std::string out = captured([&] { d.print_directory(); });
    const char* lines =
        "ABCDEF.MAC      7  22-Dec-26     8\n"
        "<Unused>        5               15\n"
        "<Unused>        2               20\n"
        "<Unused>        1P 01-Feb-80    22\n"
        "<Unused>        3               23\n"
        "A     .MA       0               26\n"
        "EMPTY .DAT      0               26\n"
        "  3 Files, 7 Blocks\n"
        " 11 Free blocks\n";
    EXPECT_NE(out.find(lines), std::string::npos) << out;
}

TEST(Scan, StartBlocksFollowEachSegmentsOwnStart)
{
    // Starts are summed within a segment and begin again from the strt of the next: 14, 14+6=20,
    // 20+2=22, 22+9=31, then 100 and 100+4=104. The empty third segment must be passed over, so
    // its 300 appears nowhere and the scan goes on to 200.
    vb::volume v;
    vb::segment s1, s2, s3;
    s1.strt = 14;
    s1.entries = {vb::file("A.X", 6), vb::unused(2), vb::file("B.X", 9), vb::file("C.X", 1)};
    s2.strt = 100;   // not where segment 1 ended
    s2.entries = {vb::file("D.X", 4), vb::file("E.X", 5)};
    s3.eos = true;   // a segment with no entry at all
    s3.strt = 300;
    v.segments = {s1, s2, s3, {}};
    v.segments[3].entries = {vb::file("F.X", 2)};
    v.segments[3].strt = 200;
    boundvolume vol(v.image());
    RTdisk d;
    std::vector<found> all = scan(d);
    std::vector<std::string> names;
    std::vector<long> starts;
    for (auto& f : all) {
        names.push_back(f.name);
        starts.push_back(f.start);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A.X", ".", "B.X", "C.X", "D.X", "E.X", "F.X"}));
    EXPECT_EQ(starts, (std::vector<long>{14, 20, 22, 31, 100, 104, 200}));
    EXPECT_EQ(d.bloks_free, 2);

    // After the end every further find reads nothing and reports the end.
    EXPECT_EQ(d.RTFindNext().errnum, 1);
    EXPECT_EQ(d.RTFindNext().errnum, 1);
    // A new first find starts again at the first entry; the free tally carries on.
    EXPECT_EQ(d.RTFindFirst().errnum, 0);
    // A.X comes before the unused entry, so this find adds nothing to bloks_free. The scan for
    // NOSUCH then passes every entry without a match and adds the 2 blocks once more, giving 4.
    EXPECT_STREQ(d.curfile.name, "A");
    EXPECT_EQ(scan(d, "NOSUCH").size(), 0u);
    EXPECT_EQ(d.bloks_free, 4) << "2 from each full scan, none before the first match";
}

TEST(Scan, EntriesEndAtMarkerOrWhenSegmentIsFull)
{
    // extr bytes per entry change the step and how many entries fit.
    const struct {
        // The counts follow from a 1024-byte segment with a 10-byte header and entries of 14+extr
        // bytes: 1014/14 gives 72, 1014/16 gives 63, 1014/30 gives 33 and 1014/1014 gives 1.
        unsigned extr;
        bool marker;
        size_t expected;
    } cases[] = {
        {0, false, 72}, {0, true, 10}, {2, false, 63}, {16, false, 33}, {1000, false, 1},
    };
    for (const auto& c : cases) {
        vb::volume v;
        vb::segment s;
        s.extr = c.extr;
        s.eos = c.marker;
        // Without a marker the segment is filled with as many entries as fit, so the scan has to
        // stop because of the segment's size.
        size_t n = c.marker ? 10 : vb::segment::room(c.extr);
        for (size_t i = 0; i < n; i++) {
            vb::entry e = vb::file("F" + std::to_string(i) + ".DAT", 1);
            e.extra = std::string(c.extr, '\x55');
            s.entries.push_back(e);
        }
        // GHOST.DAT lies behind the marker. If the scan ran past it, 11 entries would be found
        // instead of 10.
        if (c.marker)
            s.after = {vb::file("GHOST.DAT", 1)};
        v.segments = {s};
        v.blocks = 600;
        boundvolume vol(v.image());
        RTdisk d;
        std::vector<found> all = scan(d);
        // This has to be an ASSERT, because back() on an empty vector below would be undefined.
        ASSERT_EQ(all.size(), c.expected) << "extr " << c.extr;
        EXPECT_EQ(all.back().name, "F" + std::to_string(c.expected - 1) + ".DAT");
        // Every file is one block long and the first starts at 8, so with 72 entries the last is
        // F71.DAT at block 79.
        EXPECT_EQ(all.back().start, static_cast<long>(8 + c.expected - 1));
    }
}

TEST(Scan, ExtraBytesStepEveryEntryOfEverySegment)
{
    // Two linked segments whose entries carry extr bytes that are not zero, so
    // a wrong step in either segment reads them as entries.  Each segment's
    // own header gives its step, as the system's DIR reads it: segment 2 laid
    // out with no extra bytes after a segment 1 of 2 is listed whole.
    const struct {
        unsigned extr;
        bool disagree;   // segment 2's header says 0, and its entries are 14 bytes
    } variants[] = {{2, false}, {16, false}, {2, true}};
    for (const auto& variant : variants) {
        const unsigned extr = variant.extr;
        const bool disagree = variant.disagree;
        vb::volume v;
        v.blocks = 100;
        v.segments.resize(2);
        v.segments[0].entries = {vb::file("A.X", 1), vb::unused(2), vb::file("B.X", 3)};
        v.segments[1].entries = {vb::file("C.X", 4), vb::file("D.X", 5), vb::unused(6), vb::file("E.X", 7)};
        for (vb::segment& seg : v.segments) {
            seg.extr = extr;
            for (vb::entry& e : seg.entries)
                e.extra = std::string(extr, '\xff');
        }
        // The loop above gave both segments the same extr, so this override has to come after it.
        if (disagree)
            v.segments[1].extr = 0;
        boundvolume vol(v.image());
        const struct {
            const char* spec;
            std::vector<std::string> names;
            std::vector<long> starts;
        } cases[] = {
            {"*.*", {"A.X", ".", "B.X", "C.X", "D.X", ".", "E.X"}, {10, 11, 13, 16, 20, 25, 31}},
            // The first match is in the second segment: the first find crosses the link.
            {"D*.*", {"D.X"}, {20}},
        };
        // A new reader for each spec keeps the position and tallies of one scan out of the next.
        // Even when only D.X matches, its start must be 20, which counts the entries skipped
        // before it: 10+1+2+3+4.
        for (const auto& c : cases) {
            RTdisk d;
            std::vector<std::string> names;
            std::vector<long> starts;
            for (const found& f : scan(d, c.spec)) {
                names.push_back(f.name);
                starts.push_back(f.start);
            }
            EXPECT_EQ(names, c.names) << "extr " << extr << (disagree ? " (segment 2 says 0)" : "") << ", " << c.spec;
            EXPECT_EQ(starts, c.starts) << "extr " << extr << (disagree ? " (segment 2 says 0)" : "") << ", " << c.spec;
        }
    }
}

// A name or extension shorter than its field is matched and shown without the
// blanks that fill the field.
TEST(Scan, ShortNamesMatchWithoutTheirBlanks)
{
    // Both directions matter: "*.MA" must match although the stored extension is padded to three
    // characters, and "*.M" must not match MA as a mere prefix.
    vb::volume v = vb::onesegment({vb::file("FOO.MA", 1), vb::file("AB.C", 1), vb::file("X.X", 1)});
    boundvolume vol(v.image());
    const struct {
        const char* spec;
        std::vector<std::string> names;
    } cases[] = {
        {"*.MA", {"FOO.MA"}}, {"FOO.MA", {"FOO.MA"}}, {"*.C", {"AB.C"}},
        {"AB.*", {"AB.C"}},   {"*.X", {"X.X"}},       {"*.M", {}},
    };
    for (const auto& c : cases) {
        RTdisk d;
        std::vector<std::string> names;
        for (const found& f : scan(d, c.spec))
            names.push_back(f.name);
        EXPECT_EQ(names, c.names) << c.spec;
    }
}

TEST(Scan, VolumesBeyond32767BlocksKeepTheirNumbers)
{
    vb::volume v;
    vb::segment s;
    // 40000 does not fit in a signed 16-bit number and would turn into -25536. The unused entry
    // takes the rest of the volume, 65535-8-40003=25524 blocks.
    s.entries = {vb::file("BIG.DAT", 40000), vb::file("HIGH.DAT", 3), vb::unused(65535 - 8 - 40003)};
    v.segments = {s};
    v.blocks = 65535;
    boundvolume vol(v.image());
    RTdisk d;
    std::vector<found> all = scan(d);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].leng, 40000);
    EXPECT_EQ(all[1].start, 40008);
    // The scan above already tallied the free space on this reader, yet the listing must report
    // 25524 once, not doubled.
    std::string out = captured([&] { d.print_directory(); });
    EXPECT_NE(out.find("BIG   .DAT  40000                8\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  2 Files, 40003 Blocks\n 25524 Free blocks\n"), std::string::npos) << out;
}

TEST(Scan, HomeBlockTexts)
{
    vb::volume v = example_volume();
    // The explicit length 8 keeps the NUL and the XYZ behind it in the field. The text read back
    // ends at that NUL, while the owner's 12 blanks are kept and the 15-character system ID comes
    // back as its first 12.
    v.volid = std::string("ABCD\0XYZ", 8);
    v.owner = std::string(12, ' ');
    v.sysid = "123456789012345";
    boundvolume vol(v.image());
    RTdisk d;
    d.RTFindFirst();
    EXPECT_STREQ(d.volid, "ABCD");
    EXPECT_STREQ(d.volown, "            ");
    EXPECT_STREQ(d.volsysid, "123456789012");
}

TEST(FileReading, BlocksInOrderThenEndOfFile)
{
    std::string data;
    // Each block holds a different letter, so blocks returned out of order or twice are caught.
    for (int b = 0; b < 3; b++)
        data += std::string(512, static_cast<char>('a' + b));
    vb::volume v;
    vb::segment s;
    s.strt = 20;
    s.entries = {vb::file("ABC.DAT", data), vb::file("NIL.DAT", 0), vb::unused(5)};
    v.segments = {s};
    boundvolume vol(v.image());

    RTdisk d;
    ASSERT_EQ(d.RTFindFirst().errnum, 0);
    char* buf = nullptr;
    EXPECT_EQ(d.RTreads(&buf).errnum, 3) << "nothing open";
    // Only 1 is accepted as the argument here; 0 and 2 give error 4 and must leave the reader
    // closed.
    EXPECT_EQ(d.RTopen(0).errnum, 4);
    EXPECT_EQ(d.RTopen(2).errnum, 4);
    EXPECT_EQ(d.open_stat, 0);
    ASSERT_EQ(d.RTopen(1).errnum, 0);
    char* first = d.blok_buffer;
    ASSERT_EQ(d.RTopen(1).errnum, 0) << "opening again restarts with the same buffer";
    EXPECT_EQ(d.blok_buffer, first);
    // Two reads move cur_blok to 22, so the reopening that follows can show that it really goes
    // back to 20.
    ASSERT_EQ(d.RTreads(&buf).errnum, 0);
    ASSERT_EQ(d.RTreads(&buf).errnum, 0);
    ASSERT_EQ(d.RTopen(1).errnum, 0) << "opening after two blocks were read";
    EXPECT_EQ(d.cur_blok, 20) << "starts again at the first block";
    for (int b = 0; b < 3; b++) {
        ASSERT_EQ(d.RTeof(), 0);
        ASSERT_EQ(d.RTreads(&buf).errnum, 0);
        EXPECT_EQ(std::string(buf, 512), data.substr(512 * b, 512));
        // cur_blok names the next block to read, so it is 21 after block 20 has been returned and
        // 23 after the last one.
        EXPECT_EQ(d.cur_blok, 21 + b);
    }
    EXPECT_EQ(d.RTeof(), 1);
    // Reading past the end gives the same error 3 as reading with nothing open, so RTeof is what
    // tells the two apart.
    EXPECT_EQ(d.RTreads(&buf).errnum, 3);
    d.RTclose();
    d.RTclose();
    EXPECT_EQ(d.blok_buffer, nullptr);

    // The directory position survives opening, reading and closing a file: the next finds reach
    // NIL.DAT and then the unused entry.
    ASSERT_EQ(d.RTFindNext().errnum, 0);
    ASSERT_EQ(d.RTopen(1).errnum, 0);
    EXPECT_EQ(d.RTeof(), 1) << "a file of length 0 has no block";
    d.RTclose();
    ASSERT_EQ(d.RTFindNext().errnum, 0);
    EXPECT_EQ(d.RTopen(1).errnum, 1) << "unused space is no file";
    EXPECT_EQ(d.blok_buffer, nullptr);
}

TEST(FileReading, FailedReadStaysOnTheBlock)
{
    vb::volume v;
    vb::segment s;
    // The file covers blocks 8 to 17, but the image ends after block 11, so four reads succeed and
    // the fifth fails.
    s.entries = {vb::file("PAST.END", 10)};
    v.segments = {s};
    v.blocks = 12;   // the file runs past the end of the image
    boundvolume vol(v.image());
    RTdisk d;
    ASSERT_EQ(d.RTFindFirst().errnum, 0);
    ASSERT_EQ(d.RTopen(1).errnum, 0);
    char* buf;
    for (int b = 8; b < 12; b++)
        ASSERT_EQ(d.RTreads(&buf).errnum, 0) << b;
    EXPECT_EQ(d.RTreads(&buf).errnum, 2);
    EXPECT_EQ(d.cur_blok, 12);
    // A failed read must not advance, so a second try meets block 12 again instead of skipping it
    // and returning later data in its place.
    EXPECT_EQ(d.RTreads(&buf).errnum, 2);
    EXPECT_EQ(d.cur_blok, 12);
    d.RTclose();
}
