// rt11sim_test.cpp --- the harness that runs the real RT-11 system: a builder volume as DL1: is read and written by it
#include <gtest/gtest.h>

#include <string>

#include "tests/support/rt11sim.h"
#include "tests/support/runprog.h"
#include "tests/support/volbuilder.h"

TEST(Rt11sim, SystemReadsAndWritesABuilderVolume)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    vb::bytes text = vb::blocks(2, 'a');
    std::string vol = s.put(
        "dl1.dsk", vb::onesegment({vb::file("A.TXT", text, vb::dateword(1, 2, 1989)), vb::file("B.DAT", 3)}).image());
    simrun r = rt11sim(vol, {"DIR/COLUMNS:1 DL1:", "COPY DL1:A.TXT DL1:C.TXT", "DIR DL1:C.TXT", "TYPE DL1:NONE.XYZ"});
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.outputs.size(), 4u);
    EXPECT_EQ(r.outputs[0].first, "DIR/COLUMNS:1 DL1:");
    EXPECT_EQ(r.output("DIR/COLUMNS:1 DL1:"),
              " 24-Dec-90\nA     .TXT     2  01-Feb-89\nB     .DAT     3           \n 2 Files, 5 Blocks\n 481 Free "
              "blocks\n\n");
    EXPECT_EQ(r.output("COPY DL1:A.TXT DL1:C.TXT"), "\n");
    EXPECT_EQ(r.output("DIR DL1:C.TXT"),
              " 24-Dec-90\nC     .TXT     2  01-Feb-89      \n 1 Files, 2 Blocks\n 479 Free blocks\n\n");
    EXPECT_EQ(r.messages(), "?PIP-F-File not found DL1:NONE.XYZ\n");

    // What the system wrote, read back by the tools.
    runresult got = runprog(VOLGET_BIN, {"c.txt"}, {{"VOL_D", vol}}, s.dir);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(readfile(s.path("C.TXT")), text);
}
