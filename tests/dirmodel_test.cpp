// dirmodel_test.cpp --- the directory model: read once, agreeing with the listing's scan on every entry and every fault
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rt11/dirmodel.h"
#include "tests/support/faultdev.h"
#include "tests/support/modelagree.h"
#include "tests/support/rt11sim.h"
#include "tests/support/sharedimages.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

const std::size_t SEG1 = 6 * vb::BLOCK, SEG2 = 8 * vb::BLOCK, SEG3 = 10 * vb::BLOCK;

// Segments 1 -> 3 -> 2, with files, free space and a deleted file.
vb::volume chained()
{
    vb::volume v;
    v.segments.resize(3);
    v.segments[0].next = 3;
    v.segments[0].entries = {vb::file("ONE.DAT", 10, vb::dateword(1, 2, 1985)), vb::unused(5)};
    v.segments[2].next = 2;
    v.segments[2].strt = 27;
    v.segments[2].entries = {vb::file("THREE.DAT", 7), vb::unused(3)};
    v.segments[2].entries[1].name = vb::rad50name("OLD.DAT");
    v.segments[1].next = 0;
    v.segments[1].strt = 37;
    v.segments[1].entries = {vb::file("TWO.DAT", 3, 0, true), vb::unused(454)};
    return v;
}

vb::bytes patched(const vb::bytes& image, std::size_t at, unsigned w)
{
    vb::bytes b = image;
    vb::putword(b, at, w);
    return b;
}

// A segment of 72 files and no end-of-segment marker anywhere.
vb::bytes nomarker()
{
    std::vector<vb::entry> files;
    for (int i = 0; i < 72; i++)
        files.push_back(vb::file("F" + std::to_string(i) + ".DAT", 1));
    vb::volume v = vb::onesegment(files);
    v.segments[0].entries.resize(72);
    v.segments[0].eos = false;
    return v.image();
}

// Segment 2 laid out with other extra bytes per entry than segment 1.
vb::bytes otherextra()
{
    vb::volume v = chained();
    v.segments[0].extr = 4;
    for (vb::entry& e : v.segments[0].entries)
        e.extra = "\x11\x22\x33\x44";
    return v.image();
}

}   // namespace

// The model and the listing's scan read every volume alike: sound ones,
// damaged ones, and where the scan stops at a fault, the model stops there
// and says it in the same words.  What they keep different on purpose
// (tests/support/modelagree.h says it at length):
// - the model finds faults the listing lists through (bad dates and name
//   words, overlapping segments, no end-of-segment marker, other extra
//   bytes, files past the end of the image, areas past block 65535): the
//   listing shows entries as the system's DIR does, and --check says what is
//   wrong, so only the faults that end the walk are compared;
// - the listing ends with "Disk problem: " and the drive's letter, the model
//   names the block and the segment: the words said of the fault itself are
//   compared.
TEST(DirModel, AgreesWithTheListingsScan)
{
    const vb::bytes sound = chained().image();
    const struct {
        const char* what;
        vb::bytes image;
        const char* fatal;   // the fault the walk ends at; null: none
    } cases[] = {
        {"a chain 1 -> 3 -> 2", sound, nullptr},
        {"an empty directory", vb::onesegment({}).image(), nullptr},
        {"a chain that loops", patched(sound, SEG2 + 2, 1),
         "block 8, segment 2: it links back to segment 1, already in the chain: the chain loops"},
        {"a segment that links to itself", patched(sound, SEG3 + 2, 3),
         "block 10, segment 3: it links back to segment 3, already in the chain: the chain loops"},
        {"a link beyond the segments", patched(sound, SEG3 + 2, 9),
         "block 10, segment 3: it links to segment 9, beyond the directory's 3 segments"},
        {"a segment past the end of the image", sound.substr(0, 10 * vb::BLOCK),
         "block 10, segment 3: the segment cannot be read: block 10 is beyond the end of test.dsk, which holds 10 "
         "blocks (is the image cut short?)"},
        {"block 6 no directory", patched(sound, SEG1, 0),
         "block 6, segment 1: block 6 is no directory segment: it gives 0 directory segments, not 1 to 31"},
        {"segment 2 of other extra bytes", otherextra(), nullptr},
        {"a segment with no marker", nomarker(), nullptr},
        {"a first block past 65535", patched(sound, SEG2 + 8, 0xfff0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boundvolume vol(c.image);
        EXPECT_EQ(modeldisagrees(vol.drive), "");
        const rt11::dirmodel m = rt11::readdirectory(vol.drive);
        const rt11::finding* f = m.fatal();
        EXPECT_EQ(f ? f->text() : std::string("none"), c.fatal ? c.fatal : "none");
    }
}

// A block of the directory that cannot be read ends both where it lies.
TEST(DirModel, AgreesOnASegmentWithABadSector)
{
    for (unsigned long bad : {1ul, 6ul, 11ul}) {
        SCOPED_TRACE(bad);
        dos::devstack s = memorystack(chained().image());
        auto fault = std::make_unique<dos::faultdev>(s.top(), "test.dsk");
        fault->fail(bad);
        s.push(std::move(fault));
        boundvolume vol(std::move(s));
        EXPECT_EQ(modeldisagrees(vol.drive), "");
        const rt11::dirmodel m = rt11::readdirectory(vol.drive);
        ASSERT_NE(m.fatal(), nullptr);
        EXPECT_EQ(m.fatal()->kind, rt11::faultkind::unreadable);
        EXPECT_EQ(m.fatal()->block, bad == 11 ? 10ul : bad);
    }
}

TEST(DirModel, AgreesOnTheSharedImages)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    for (const char* name : {"ib11rt.dsk", "dsd060016a.rx01", "basic11_v21.rx02", "peer_rt11.dsk"}) {
        SCOPED_TRACE(name);
        dos::result r;
        dos::thehost().drives.bindvolume(3, dos::openimage(sharedimage(name), "test", rt11::holdsdirectory, r));
        EXPECT_EQ(modeldisagrees(3), "");
        EXPECT_EQ(rt11::readdirectory(3).findings.size(), 0u);
        dos::thehost().drives.unbind(3);
    }
}

// Each entry as the model holds it: its place, its area and its bytes.
TEST(DirModel, HoldsEachEntryWithItsPlace)
{
    boundvolume vol(otherextra());
    const rt11::dirmodel m = rt11::readdirectory(vol.drive);
    ASSERT_EQ(m.segments.size(), 3u);
    EXPECT_EQ(m.segments[1].number, 3u);
    EXPECT_EQ(m.segments[2].number, 2u);
    EXPECT_EQ(m.segments[0].extr, 4u);
    EXPECT_EQ(m.segments[1].extr, 0u);
    const struct {
        const char* name;
        unsigned segment, index;
        unsigned long start, leng;
        std::string extra;
    } want[] = {
        {"ONE.DAT", 1, 0, 12, 10, "\x11\x22\x33\x44"},
        {".", 1, 1, 22, 5, "\x11\x22\x33\x44"},
        {"THREE.DAT", 3, 0, 27, 7, ""},
        {"OLD.DAT", 3, 1, 34, 3, ""},
        {"TWO.DAT", 2, 0, 37, 3, ""},
        {".", 2, 1, 40, 454, ""},
    };
    ASSERT_EQ(m.entries.size(), std::size(want));
    for (std::size_t i = 0; i < m.entries.size(); i++) {
        const rt11::modelentry& e = m.entries[i];
        EXPECT_EQ(e.rtname(), want[i].name);
        EXPECT_EQ(e.segment, want[i].segment) << want[i].name;
        EXPECT_EQ(e.index, want[i].index) << want[i].name;
        EXPECT_EQ(e.start, want[i].start) << want[i].name;
        EXPECT_EQ(e.leng, want[i].leng) << want[i].name;
        EXPECT_EQ(e.extra, want[i].extra) << want[i].name;
    }
    EXPECT_EQ(m.find("two.dat"), &m.entries[4]);
    EXPECT_EQ(m.find("OLD.DAT"), nullptr) << "a deleted file is no file to find";
    ASSERT_EQ(m.findings.size(), 2u);
    EXPECT_EQ(m.findings[0].text(), "block 10, segment 3: it gives 0 extra bytes per entry, segment 1 gives 4");
    EXPECT_EQ(m.findings[1].text(), "block 8, segment 2: it gives 0 extra bytes per entry, segment 1 gives 4");
}

// The system's DIR steps each segment's entries by that segment's own
// extra-bytes word: a segment 2 of 14-byte entries after a segment 1 of 16,
// and the other way round, are both listed whole.  The model and the
// listing read them so.
TEST(DirModel, EachSegmentIsLaidOutByItsOwnExtraBytesAsTheSystemReadsIt)
{
    SKIP_WITHOUT_RT11SIM();
    for (unsigned first : {0u, 2u}) {
        SCOPED_TRACE(first);
        vb::volume v;
        v.blocks = 1000;
        v.segments.resize(2);
        v.segments[0].extr = first;
        v.segments[0].entries = {vb::file("A.TXT", 5)};
        v.segments[1].extr = 2 - first;
        v.segments[1].entries = {vb::file("B.TXT", 3), vb::file("C.TXT", 4), vb::unused(978)};
        for (vb::segment& s : v.segments)
            for (vb::entry& e : s.entries)
                e.extra = std::string(*s.extr, '\xff');
        scratch s;
        std::string vol = s.put("dl1.dsk", v.image());
        simrun r = rt11sim(vol, {"DIR/COLUMNS:1 DL1:"});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.output("DIR/COLUMNS:1 DL1:"),
                  " 24-Dec-90\nA     .TXT     5           \nB     .TXT     3           \nC     .TXT     4           \n"
                  " 3 Files, 12 Blocks\n 978 Free blocks\n\n");
        boundvolume bound(v.image());
        const rt11::dirmodel m = rt11::readdirectory(bound.drive);
        ASSERT_EQ(m.entries.size(), 4u);
        EXPECT_EQ(m.entries[2].rtname(), "C.TXT");
        EXPECT_EQ(modeldisagrees(bound.drive), "");
    }
}
