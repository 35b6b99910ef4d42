// volfile_test.cpp --- a volume stored as a file of a volume (VOL_D=outer.dsk@LD1.DSK), on builder volumes
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/packwriter.h"
#include "tests/support/rt11sim.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

using vb::bytes;

runresult volcat(const std::string& binding)
{
    return runprog(VOLCAT_BIN, {}, {{"VOL_D", binding}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}});
}

// The volume that holds the example volume as its file LD1.DSK, after a file
// of text, so that the logical disk does not begin where the volume's files do.
bytes outer_image(const bytes& inner)
{
    vb::volume v = vb::onesegment({vb::file("README.TXT", vb::blocks(3, 'r')), vb::file("LD1.DSK", inner)}, 800);
    v.volid = "OUTER";
    return v.image();
}

}   // namespace

// The file is read as a volume in turn, in every form and at every depth the
// other forms compose to; its name is matched without regard to case.
TEST(VolumeFile, IsReadAsAVolume)
{
    scratch s;
    const bytes inner = example_volume().image();
    const bytes outer = outer_image(inner);
    const std::string rl0 = s.put("rl0.dsk", outer);
    const std::string kit = s.put("kit.zip", pw::archive({{"notes.txt", "x"}, {"rl0.dsk", outer}}, pw::ZIP));
    const std::string gz = s.put("rl0.dsk.gz", pw::compress(outer, pw::GZIP));
    vb::volume twice = vb::onesegment({vb::file("RL0.DSK", outer)}, 1000);
    const std::string deep = s.put("deep.dsk", twice.image());
    const std::vector<std::string> bindings = {
        rl0 + "@LD1.DSK",         rl0 + "@ld1.dsk", rl0 + "@0@LD1.DSK",
        kit + "@rl0.dsk@LD1.DSK", gz + "@LD1.DSK",  deep + "@RL0.DSK@LD1.DSK",
    };
    for (const std::string& b : bindings) {
        runresult cat = volcat(b);
        EXPECT_EQ(cat.out, example_listing()) << b;
        EXPECT_EQ(cat.err, "") << b;
        EXPECT_EQ(cat.status, 0) << b;
    }

    // A copy comes from the logical disk's own blocks, whole.
    const std::string out = s.mkdir("out");
    runresult get = runprog(VOLGET_BIN, {"prog.mac"}, {{"VOL_D", rl0 + "@LD1.DSK"}}, out);
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(readfile(out + "/PROG.MAC") == inner.substr(14 * 512, 12 * 512));

    // A host file of that very name is that file.
    s.put("rl0.dsk@LD1.DSK", outer);
    runresult own = volcat(rl0 + "@LD1.DSK");
    EXPECT_NE(own.out.find("LD1   .DSK"), std::string::npos) << own.out;
}

// A file the volume does not hold, one that holds no volume and a name that is
// neither a partition nor a file are refused, saying which.
TEST(VolumeFile, WhatIsNoVolumeFileIsRefused)
{
    scratch s;
    const bytes outer = outer_image(example_volume().image());
    const std::string rl0 = s.put("rl0.dsk", outer);
    // Cut inside LD1.DSK (blocks 11 to 504): the directory promises more.
    const std::string cut = s.put("cut.dsk", outer.substr(0, 100 * 512));
    const std::string plain = s.put("plain.dsk", std::string(20 * 512, '\0'));
    // Files of no block and of one that begin past the end of a volume of 40.
    const std::string past = s.put(
        "past.dsk", vb::onesegment({vb::file("BIG.DAT", 100), vb::file("E.DSK", 0), vb::file("T.DSK", 1)}, 40).image());
    const struct {
        std::string binding;
        std::string err;
    } cases[] = {
        {rl0 + "@NONE.DSK", "Disk problem: {R} holds no file NONE.DSK\n"},
        {rl0 + "@LD1.DSK@X.DSK", "Disk problem: {R}@LD1.DSK holds no file X.DSK\n"},
        {rl0 + "@LD1",
         "Disk problem: {R} is no archive, so what follows its \"@\" must be a partition number (0, "
         "1, ...) or a file of its volume (NAME.EXT), not \"LD1\"\n"},
        // Of 3 blocks, refused as an image of 3 blocks is.
        {rl0 + "@README.TXT",
         "Disk problem: block 6 is beyond the end of {R}@README.TXT, which holds 3 blocks ("
         "too few for an RT-11 volume, whose directory is blocks 6 and 7: is the image cut short, or no volume?)\n"},
        {cut + "@LD1.DSK",
         "Disk problem: {C}@LD1.DSK: the file runs past the end of {C} (blocks 11 to 504 of "
         "100); the directory is damaged\n"},
        {plain + "@LD1.DSK", "Disk problem: {P} holds no RT-11 directory, so no file LD1.DSK can be found on it\n"},
        {past + "@E.DSK",
         "Disk problem: {X}@E.DSK: the file runs past the end of {X} (no blocks, from block 108 of 40); the "
         "directory is damaged\n"},
        {past + "@T.DSK",
         "Disk problem: {X}@T.DSK: the file runs past the end of {X} (block 108 of 40); the directory is damaged\n"},
    };
    for (const auto& c : cases) {
        runresult cat = volcat(c.binding);
        EXPECT_EQ(cat.out, "") << c.binding;
        EXPECT_EQ(cat.err, fill(c.err, {{"{R}", rl0}, {"{C}", cut}, {"{P}", plain}, {"{X}", past}})) << c.binding;
        EXPECT_EQ(cat.status, 1) << c.binding;
    }
}

// The real system makes a logical disk in a file of DL1:, initialises it and
// copies files onto it; they come back byte for byte through "@LD1.DSK".
TEST(VolumeFile, ALogicalDiskTheSystemMadeReadsBack)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    const bytes a = vb::blocks(2, 'a'), b = vb::blocks(7, 'b');
    const std::string vol = s.put("dl1.dsk",
                                  vb::onesegment({vb::file("A.TXT", a), vb::file("B.DAT", b)}, 2000).image());
    const std::vector<std::string> commands = {
        "CREATE DL1:LD1.DSK/ALLOCATE:200", "MOUNT LD1: DL1:LD1.DSK",   "INITIALIZE/NOQUERY LD1:",
        "COPY DL1:A.TXT LD1:A.TXT",        "COPY DL1:B.DAT LD1:B.DAT", "DIR/COLUMNS:1 LD1:",
    };
    simrun r = rt11sim(vol, commands);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.messages(), "");
    EXPECT_NE(r.output("DIR/COLUMNS:1 LD1:").find(" 2 Files, 9 Blocks"), std::string::npos)
        << r.output("DIR/COLUMNS:1 LD1:");

    runresult cat = volcat(vol + "@ld1.dsk");
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_NE(cat.out.find("A     .TXT      2"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("B     .DAT      7"), std::string::npos) << cat.out;
    runresult got = runprog(VOLGET_BIN, {"*.*"}, {{"VOL_D", vol + "@LD1.DSK"}}, s.mkdir("out"));
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(readfile(s.path("out/A.TXT")) == a);
    EXPECT_TRUE(readfile(s.path("out/B.DAT")) == b);
}

// A volume whose file begins at block 0 and is the whole volume holds itself:
// named inside itself, it reads as it does on its own, to a depth of 64.  A
// deeper one is refused at once, however deep the binding names it (40000
// levels in 120 KB took 8 seconds and 3 GB to open).
TEST(VolumeFile, AVolumeThatHoldsItselfIsReadToADepth)
{
    scratch s;
    vb::volume v;
    v.blocks = 40;
    vb::segment seg;
    seg.strt = 0;
    seg.entries = {vb::file("S.", 40)};
    v.segments = {seg};
    const std::string self = s.put("self.dsk", v.image());
    const runresult alone = volcat(self);
    ASSERT_EQ(alone.status, 0) << alone.err;
    auto nested = [&](unsigned levels) {
        std::string binding = self;
        for (unsigned i = 0; i < levels; i++)
            binding += "@S.";
        return binding;
    };
    for (unsigned levels : {1u, 2u, 64u}) {
        runresult cat = volcat(nested(levels));
        EXPECT_EQ(cat.out, alone.out) << levels;
        EXPECT_EQ(cat.err, "") << levels;
        EXPECT_EQ(cat.status, 0) << levels;
    }
    for (unsigned levels : {65u, 18000u}) {
        runresult cat = volcat(nested(levels));
        EXPECT_EQ(cat.out, "") << levels;
        EXPECT_EQ(cat.err, "Disk problem: " + nested(65) +
                               " lies 65 volumes deep; volumes inside volumes are read to a depth of 64\n")
            << levels;
        EXPECT_EQ(cat.status, 1) << levels;
    }
}
