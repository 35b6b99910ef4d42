// rx50_test.cpp --- RX50 diskettes as the drive lays them out, raw and captured, read and written
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/imdwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

using vb::bytes;

// Lines of text, each with its number, to n blocks: a copy that takes a
// block from the wrong sector shows it in the lines it holds.
bytes numberedlines(unsigned n)
{
    bytes text;
    char line[64];
    for (unsigned i = 1; text.size() < n * vb::BLOCK; i++) {
        std::snprintf(line, sizeof line, "%06u THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\r\n", i);
        text += line;
    }
    text.resize(n * vb::BLOCK);
    return text;
}

// An RX50 volume whose LONG.TXT runs from block 8 to the last, 799: it spans
// every track, the last of which lies on cylinder 0.
const bytes& longtext()
{
    static const bytes text = numberedlines(792);
    return text;
}
bytes longvolume()
{
    return vb::onesegment({vb::file("LONG.TXT", longtext(), vb::dateword(6, 5, 1984))}, 800).image();
}

// A capture of a raw RX50 image, cylinder after cylinder, sectors 1 to 10.
bytes imd(const bytes& raw)
{
    return imdw::write(imdw::fromlogical(raw, 10, 1));
}

runresult volcat(const std::string& image, const std::vector<std::string>& args = {})
{
    return runprog(VOLCAT_BIN, args, {{"VOL_D", image}, {"SOURCE_DATE_EPOCH", "0"}});
}

// LONG.TXT copied out of the image; empty when the copy fails.
bytes copied(const scratch& s, const std::string& image, const std::string& dir)
{
    s.mkdir(dir);
    runresult r = runprog(VOLGET_BIN, {"LONG.TXT", dir}, {{"VOL_D", image}}, s.dir);
    EXPECT_EQ(r.status, 0) << image << ": " << r.err;
    return r.status == 0 ? readfile(s.path(dir + "/LONG.TXT")) : bytes();
}

}   // namespace

// In the drive's layout, raw or captured, the volume lists and copies as its
// logical image does; a capture of the logical image keeps reading as one.
// A layout of another skew puts track 0 in the same place, so its directory
// lists, but the long file's later tracks come back from the wrong sectors.
TEST(Rx50, TheDrivesLayoutReadsAsTheLogicalImage)
{
    scratch s;
    const bytes image = longvolume();
    const runresult want = volcat(s.put("logical.dsk", image));
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_NE(want.out.find("LONG  .TXT    792  06-May-84     8"), std::string::npos) << want.out;
    const struct {
        const char* what;
        bytes file;
        bool same;   // the copy is the file
    } forms[] = {
        {"raw, the drive's layout", vb::torx50(image), true},
        {"ImageDisk, the drive's layout", imd(vb::torx50(image)), true},
        {"ImageDisk, logical order", imd(image), true},
        {"raw, skew 3", vb::torx50(image, 3), false},
        {"ImageDisk, skew 3", imd(vb::torx50(image, 3)), false},
    };
    int n = 0;
    for (const auto& f : forms) {
        SCOPED_TRACE(f.what);
        const std::string path = s.put("form" + std::to_string(++n), f.file);
        runresult got = volcat(path);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, want.out);
        const bytes copy = copied(s, path, "out" + std::to_string(n));
        if (f.same) {
            EXPECT_TRUE(copy == longtext());
        } else {
            ASSERT_EQ(copy.size(), longtext().size());
            EXPECT_TRUE(copy.substr(0, 2 * vb::BLOCK) == longtext().substr(0, 2 * vb::BLOCK))
                << "blocks 8 and 9 lie on track 0, where every skew puts them";
            EXPECT_FALSE(copy == longtext());
        }
    }
    // Under no layout a directory: refused as before.
    runresult none = volcat(s.put("zeros.dsk", bytes(800 * vb::BLOCK, '\0')));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.rfind("Disk problem: ", 0), 0u) << none.err;
}

// volmake --size=rx50 --physical and --imd lay the blocks out as the drive
// does: block 1, the home block, at cylinder 1 sector 3; the tools read them
// back as the logical image.
TEST(Rx50, VolmakeWritesTheDrivesLayout)
{
    scratch s;
    s.put("long.txt", longtext().substr(0, 700 * vb::BLOCK));
    const std::map<std::string, std::string> utc = {{"TZ", "UTC"}, {"SOURCE_DATE_EPOCH", "0"}};
    for (const char* form : {"", "--physical", "--imd"}) {
        std::vector<std::string> args = {"--size=rx50", "v" + std::string(form) + ".img", "long.txt"};
        if (*form)
            args.insert(args.begin(), form);
        runresult r = runprog(VOLMAKE_BIN, args, utc, s.dir);
        ASSERT_EQ(r.status, 0) << form << ": " << r.err;
    }
    const bytes logical = readfile(s.path("v.img")), raw = readfile(s.path("v--physical.img"));
    ASSERT_EQ(logical.size(), 800u * vb::BLOCK);
    EXPECT_TRUE(raw == vb::torx50(logical));
    EXPECT_TRUE(raw.substr((1 * 10 + 3 - 1) * vb::BLOCK, vb::BLOCK) == logical.substr(vb::BLOCK, vb::BLOCK))
        << "the home block at cylinder 1 sector 3";
    // The capture's tracks are those of the raw image, whatever its header says.
    const bytes capture = readfile(s.path("v--imd.img")), want = imd(raw);
    ASSERT_NE(capture.find('\x1a'), bytes::npos);
    EXPECT_TRUE(capture.substr(capture.find('\x1a')) == want.substr(want.find('\x1a')));
    const runresult list = volcat(s.path("v.img"));
    for (const char* image : {"v--physical.img", "v--imd.img"}) {
        runresult got = volcat(s.path(image));
        EXPECT_EQ(got.status, 0) << image << ": " << got.err;
        EXPECT_EQ(got.out, list.out) << image;
        EXPECT_TRUE(copied(s, s.path(image), std::string("out-") + image) == longtext().substr(0, 700 * vb::BLOCK))
            << image;
    }
}
