// volmake_limits_test.cpp --- volmake at its bounds: a volume filled to its last block, the directory
// sizes INITIALIZE chooses, repeated options, runs of deleted files and options out of range
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

const std::map<std::string, std::string> UTC = {{"TZ", "UTC"}};

runresult volmake(const std::vector<std::string>& args, const std::string& cwd)
{
    return runprog(VOLMAKE_BIN, args, UTC, cwd);
}

runresult volcat(const std::string& image, const std::string& cwd, const std::vector<std::string>& args = {})
{
    return runprog(VOLCAT_BIN, args, {{"VOL_D", image}, {"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}}, cwd);
}

// Bytes that differ from block to block, so that a block lost, doubled or
// moved does not read back the same.
std::string numbered(std::size_t blocks, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string b(blocks * 512, '\0');
    for (char& c : b)
        c = static_cast<char>(rng());
    return b;
}

}   // namespace

// A file that takes every free block is entered with no empty area of 0
// blocks after it (the system's CREATE/ALLOCATE leaves none either), and a
// block more does not fit: on the largest volume and on an RL02.
TEST(VolmakeLimits, AFileFillsTheVolumeToItsLastBlock)
{
    const struct {
        const char* size;
        std::size_t free;   // blocks free on the empty volume of that size
    } cases[] = {{"65535", 65467}, {"rl02", 20382}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        scratch s;
        s.put("full.dat", std::string(c.free * 512, 'f'));
        s.put("over.dat", std::string((c.free + 1) * 512, 'o'));
        runresult r = volmake({"--size=" + std::string(c.size), "v.dsk", "full.dat"}, s.dir);
        ASSERT_EQ(r.status, 0) << r.err;
        vb::bytes img = readfile(s.path("v.dsk"));
        // Segment 1's first entry is the file, the second the end of the segment.
        EXPECT_EQ(vb::getword(img, 6 * 512 + 10), 02000u) << "a permanent file";
        EXPECT_EQ(vb::getword(img, 6 * 512 + 10 + 8), c.free);
        EXPECT_EQ(vb::getword(img, 6 * 512 + 10 + 14), 04000u) << "no empty area after it";
        runresult cat = volcat("v.dsk", s.dir, {"-a"});
        EXPECT_EQ(cat.out.find("<Unused>"), std::string::npos) << cat.out;
        EXPECT_NE(cat.out.find(" 0 Free blocks"), std::string::npos) << cat.out;

        r = volmake({"--size=" + std::string(c.size), "w.dsk", "over.dat"}, s.dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "volmake: does not fit: " + std::to_string(c.free + 1) + " blocks needed, " +
                             std::to_string(c.free) + " free\n");
        EXPECT_FALSE(fileexists(s.path("w.dsk")));
    }
}

// The number of directory segments a size gets, at and beside each bound
// where it changes, as RT-11 V5.5's INITIALIZE makes them.
TEST(VolmakeLimits, SegmentsAsInitializeChoosesThem)
{
    const struct {
        unsigned blocks, segments;
    } cases[] = {{511, 1}, {512, 1}, {513, 4}, {2047, 4}, {2048, 4}, {2049, 16}, {12287, 16}, {12288, 16}, {12289, 31}};
    scratch s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        std::string name = std::to_string(c.blocks) + ".dsk";
        runresult r = volmake({"--size=" + std::to_string(c.blocks), name}, s.dir);
        ASSERT_EQ(r.status, 0) << r.err;
        vb::bytes img = readfile(s.path(name));
        ASSERT_EQ(img.size(), c.blocks * 512u);
        EXPECT_EQ(vb::getword(img, 6 * 512), c.segments);
    }
}

// --physical and --imd write the diskette's last logical sector: a file that
// takes every free block of an RX01 and an RX02 reads back whole.
TEST(VolmakeLimits, DisketteFormsHoldTheirLastBlock)
{
    const struct {
        const char* size;
        std::size_t free;
    } disks[] = {{"rx01", 486}, {"rx02", 974}};
    for (const auto& d : disks) {
        for (const char* form : {"--physical", "--imd"}) {
            SCOPED_TRACE(std::string(d.size) + " " + form);
            scratch s;
            std::string data = numbered(d.free, static_cast<unsigned>(d.free));
            s.put("full.dat", data);
            runresult r = volmake({"--size=" + std::string(d.size), form, "v.img", "full.dat"}, s.dir);
            ASSERT_EQ(r.status, 0) << r.err;
            s.mkdir("out");
            r = runprog(VOLGET_BIN, {"FULL.DAT", "out/"}, {{"VOL_D", "v.img"}, {"TZ", "UTC"}}, s.dir);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(readfile(s.path("out/FULL.DAT")) == data) << "the last block too";
        }
    }
}

// Options given twice both take effect; an odd or negative --extra is
// refused with the bounds, and nothing is written.
TEST(VolmakeLimits, OptionsRepeatedOrOutOfRange)
{
    scratch s;
    s.put("a.txt", "a\n");
    s.put("b.dat", "b\n");
    s.put("c.dat", "c\n");
    runresult r = volmake({"--protect=A.TXT", "--protect=B.DAT", "p.dsk", "a.txt", "b.dat", "c.dat"}, s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    runresult cat = volcat("p.dsk", s.dir);
    EXPECT_NE(cat.out.find("A     .TXT      1P"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("B     .DAT      1P"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("C     .DAT      1 "), std::string::npos) << cat.out;

    for (const char* extra : {"3", "1", "-2", "323"}) {
        SCOPED_TRACE(extra);
        r = volmake({"--extra=" + std::string(extra), "x.dsk", "a.txt"}, s.dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("volmake: --extra=" + std::string(extra) + ": give an even number of bytes, 0 to 322\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fileexists(s.path("x.dsk")));
    }
}

// --delete with a pattern that matches a run of adjacent files removes every
// one of them: each becomes an empty area joined with the one before as it
// goes, and the next file of the run must not be passed over.
TEST(VolmakeLimits, DeleteTakesEveryFileOfARun)
{
    scratch s;
    vb::volume v = vb::onesegment({vb::file("A.TXT", vb::blocks(2, 'a')), vb::file("X1.DAT", vb::blocks(1, '1')),
                                   vb::file("X2.DAT", vb::blocks(2, '2')), vb::file("X3.DAT", vb::blocks(3, '3')),
                                   vb::file("X4.DAT", vb::blocks(4, '4')), vb::file("Z.SAV", vb::blocks(1, 'z'))});
    s.put("base.dsk", v.image());
    runresult r = volmake({"--from=base.dsk", "--delete=X*.DAT", "v.dsk"}, s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"X1.DAT", "X2.DAT", "X3.DAT", "X4.DAT"})
        EXPECT_NE(r.err.find(std::string("--delete=X*.DAT: ") + name), std::string::npos) << name << "\n" << r.err;
    runresult cat = volcat("v.dsk", s.dir);
    EXPECT_EQ(cat.out.find("X1"), std::string::npos) << cat.out;
    EXPECT_EQ(cat.out.find("X4"), std::string::npos) << cat.out;
    // The four are one empty area of their 10 blocks between A.TXT and Z.SAV.
    std::size_t a = cat.out.find("A     .TXT"), u = cat.out.find("<Unused>       10"), z = cat.out.find("Z     .SAV");
    ASSERT_NE(u, std::string::npos) << cat.out;
    EXPECT_TRUE(a < u && u < z) << cat.out;
    EXPECT_NE(cat.out.find("  2 Files, 3 Blocks"), std::string::npos) << cat.out;
}
