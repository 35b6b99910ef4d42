// partition_test.cpp --- the partitions of disks larger than an RT-11 volume, through the tools
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "image/base/shellword.h"
#include "tests/support/fill.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/simhtrailer.h"
#include "tests/support/volbuilder.h"

namespace {

using vb::bytes;

runresult volcat(const std::string& binding, const std::string& cwd = "", const std::vector<std::string>& args = {})
{
    return runprog(VOLCAT_BIN, args, {{"VOL_D", binding}, {"SOURCE_DATE_EPOCH", "0"}}, cwd);
}

runresult volget(const std::string& binding, const std::string& cwd)
{
    return runprog(VOLGET_BIN, {"*.*"}, {{"VOL_D", binding}}, cwd);
}

// The builder's big disk, written once for all the tests here, and each of
// its volumes alone in an image of its own.
class Partitions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new scratch;
        parts = new std::vector<vb::volume>(vb::bigdisk());
        disk = dir->put("big.dsk", vb::partitions(*parts));
        for (std::size_t p = 0; p < parts->size(); p++)
            dir->put("alone" + std::to_string(p) + ".dsk", (*parts)[p].image());
    }
    static void TearDownTestSuite()
    {
        delete parts;
        delete dir;
    }
    static scratch* dir;
    static std::vector<vb::volume>* parts;
    static std::string disk;
};

scratch* Partitions::dir;
std::vector<vb::volume>* Partitions::parts;
std::string Partitions::disk;

}   // namespace

// Each partition lists exactly as its volume does alone and copies its own
// files; without a partition number the binding is partition 0, and volcat
// says on standard error, after the listing, that there are others.
TEST_F(Partitions, EachListsAndCopiesOnItsOwn)
{
    const struct {
        std::string suffix;
        unsigned part;
        std::string err;   // of volcat; {P} is the disk's path, {P@1} its partition 1 as the shell takes it
    } cases[] = {
        {"", 0, "volcat: {P} holds 3 partitions; list another with VOL_D={P@1}\n"},
        {"@0", 0, ""},
        {"@1", 1, ""},
        {"@2", 2, ""},
    };
    for (const auto& c : cases) {
        const std::string what = "big.dsk" + c.suffix;
        runresult alone = volcat(dir->path("alone" + std::to_string(c.part) + ".dsk"));
        ASSERT_EQ(alone.status, 0) << alone.err;
        ASSERT_NE(alone.out.find(" Volume ID: PART " + std::to_string(c.part)), std::string::npos) << alone.out;

        runresult cat = volcat(disk + c.suffix);
        EXPECT_EQ(cat.out, alone.out) << what;
        EXPECT_EQ(cat.err, fill(c.err, {{"{P@1}", dos::shellword(disk + "@1")}, {"{P}", disk}})) << what;
        EXPECT_EQ(cat.status, 0) << what;

        const std::string out = dir->mkdir("out" + c.suffix);
        runresult get = volget(disk + c.suffix, out);
        EXPECT_EQ(get.err, "") << what;
        EXPECT_EQ(get.status, 0) << what << "\n" << get.out;
        const std::vector<vb::entry>& e = (*parts)[c.part].segments[0].entries;
        std::map<std::string, bytes> want = {{"P" + std::to_string(c.part) + ".TXT", e[0].data},
                                             {"SAME.DAT", e[1].data}};
        if (c.part == 2)
            want["LAST.DAT"] = e[2].data;
        std::vector<std::string> names;
        for (const auto& f : want) {
            names.push_back(f.first);
            EXPECT_TRUE(readfile(out + "/" + f.first) == f.second) << what << ": " << f.first;
        }
        EXPECT_EQ(listdir(out), names) << what;
    }
}

// The line on the other partitions follows a listing of the whole directory
// only: a listing of chosen files says nothing more.
TEST_F(Partitions, OthersNamedOnlyAfterAWholeListing)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "volcat: {P} holds 3 partitions; list another with VOL_D={P@1}\n"},
        {{"*.*"}, ""},
        {{"D:P0.TXT"}, ""},
    };
    for (const auto& c : cases) {
        runresult cat = volcat(disk, "", c.args);
        EXPECT_EQ(cat.status, 0) << cat.err;
        EXPECT_EQ(cat.err, fill(c.err, {{"{P@1}", dos::shellword(disk + "@1")}, {"{P}", disk}}))
            << (c.args.empty() ? "" : c.args[0]);
    }
}

// A partition number the disk does not have, or text after "@" that is no
// number, is a disk problem that says what the image holds.
TEST_F(Partitions, NumbersTheImageDoesNotHave)
{
    const std::string small = dir->path("alone2.dsk");
    const std::string NOTHERE =
        "{P} is no archive, so what follows its \"@\" must be a partition number (0, 1, ...) "
        "or a file of its volume (NAME.EXT), not ";
    const struct {
        std::string binding;
        std::string message;
    } cases[] = {
        {disk + "@3", "{P} holds 3 partitions (0 to 2); there is no partition 3"},
        {disk + "@99999999999999999999", "{P} holds 3 partitions (0 to 2); there is no partition 99999999999999999999"},
        {small + "@1", "{S} holds 1 partition (0); there is no partition 1"},
        {disk + "@x", NOTHERE + "\"x\""},
        {disk + "@", NOTHERE + "\"\""},
        {disk + "@-1", NOTHERE + "\"-1\""},
    };
    for (const auto& c : cases) {
        const std::string want = "Disk problem: " + fill(c.message, {{"{P}", disk}, {"{S}", small}}) + "\n";
        runresult cat = volcat(c.binding);
        EXPECT_EQ(cat.out, "") << c.binding;
        EXPECT_EQ(cat.err, want) << c.binding;
        EXPECT_EQ(cat.status, 1) << c.binding;
        runresult get = volget(c.binding, dir->dir);
        EXPECT_EQ(get.err, want) << c.binding;
        EXPECT_EQ(get.status, 1) << c.binding;
    }
}

// A partition that holds no directory is refused on its own, and the report
// says which of the disk's partitions it is: the others may hold one.
TEST_F(Partitions, OneWithoutADirectorySaysWhichItIs)
{
    std::vector<vb::volume> damaged = *parts;
    for (int p : {0, 2}) {
        damaged[p].segments[0].tota = 0;
        damaged[p].segments[0].strt = 8;   // where the files are, as before
    }
    const std::string bad = dir->put("nodir.dsk", vb::partitions(damaged));
    const char* why =
        "Disk problem: drive D: holds no RT-11 directory (block 6 is no directory segment: it gives 0 "
        "directory segments, not 1 to 31); check that VOL_D names an RT-11 volume";
    const struct {
        std::string binding;
        std::string err;   // empty: listed
    } cases[] = {
        {bad, std::string(why) + " (it names partition 0 of 3)\n"},
        {bad + "@1", ""},
        {bad + "@2", std::string(why) + " (it names partition 2 of 3)\n"},
        {dir->put("nodir2.dsk", damaged[2].image()), std::string(why) + "\n"},
    };
    for (const auto& c : cases) {
        runresult cat = volcat(c.binding);
        EXPECT_EQ(cat.err, c.err) << c.binding;
        EXPECT_EQ(cat.status, c.err.empty() ? 0 : 1) << c.binding;
    }
}

// A file whose area runs past the end of its partition is read up to that
// end and then fails, as at the end of an image: nothing comes from the
// partition after it (salvaged, the blocks past the end are zeros).
TEST(PartitionBounds, NoReadRunsIntoTheNextPartition)
{
    scratch s;
    for (unsigned part : {0u, 1u}) {
        std::vector<vb::volume> parts(3);
        for (unsigned p = 0; p < 3; p++)
            parts[p] = vb::onesegment({vb::file("FILL.DAT", bytes(512, 'f'))}, p == 2 ? 100 : 65535);
        parts[part] = vb::onesegment(
            {vb::file("FILL.DAT", 1), vb::unused(65536 - 9 - 6), vb::file("EDGE.DAT", bytes(10 * 512, 'e'))}, 65536);
        const std::string what = "partition " + std::to_string(part);
        const std::string disk = s.put("edge" + std::to_string(part) + ".dsk", vb::partitions(parts));
        const std::string out = s.mkdir("out" + std::to_string(part));

        runresult get = runprog(VOLGET_BIN, {"--salvage", "edge.dat"}, {{"VOL_D", disk + "@" + std::to_string(part)}},
                                out);
        EXPECT_EQ(get.status, 1) << what;
        EXPECT_TRUE(readfile(out + "/EDGE.DAT") == bytes(6 * 512, 'e') + bytes(4 * 512, '\0'))
            << what << ": only the blocks inside";
        EXPECT_NE(get.err.find("block 65536 is beyond the end of " + disk + "@" + std::to_string(part) +
                               ", which holds 65536 blocks (the end of partition " + std::to_string(part) + " of 3)"),
                  std::string::npos)
            << what << ": " << get.err;
    }
}

// A simulator's trailer after the last partition is cut off before the disk
// is divided: a disk of two whole partitions stays two.
TEST(PartitionTrailer, IsNoPartOfTheDisk)
{
    scratch s;
    std::vector<vb::volume> parts = vb::bigdisk();
    parts.pop_back();
    parts[1].blocks = 65536;
    const std::string disk = s.put("rd.dsk", vb::withtrailer(vb::partitions(parts), "RD54", 512));
    const struct {
        std::string suffix;
        const char* out;   // found in the listing
        std::string err;
    } cases[] = {
        {"", " Volume ID: PART 0 ", "volcat: {P} holds 2 partitions; list another with VOL_D={P@1}\n"},
        {"@1", " Volume ID: PART 1 ", ""},
        {"@2", "", "Disk problem: {P} holds 2 partitions (0 to 1); there is no partition 2\n"},
    };
    for (const auto& c : cases) {
        runresult cat = volcat(disk + c.suffix);
        EXPECT_NE(cat.out.find(c.out), std::string::npos) << c.suffix << "\n" << cat.out;
        EXPECT_EQ(cat.err, fill(c.err, {{"{P@1}", dos::shellword(disk + "@1")}, {"{P}", disk}})) << c.suffix;
    }
}

// A file whose whole name holds "@" is that file; "@" in a directory's name
// is no partition either.
TEST(PartitionNames, ExistingNamesWin)
{
    scratch s;
    auto volume = [](const char* id) {
        vb::volume v = vb::onesegment({vb::file("A.TXT", bytes(512, 'a'))}, 60);
        v.volid = id;
        return v.image();
    };
    s.put("disk.dsk", volume("PLAIN"));
    s.put("disk.dsk@1", volume("AT NAME"));
    s.mkdir("a@1");
    s.put("a@1/x.dsk", volume("IN AT DIR"));
    const struct {
        std::string binding;
        const char* volid;
    } cases[] = {
        {"disk.dsk@1", "AT NAME"},  {"disk.dsk@0", "PLAIN"},      {"disk.dsk", "PLAIN"},
        {"a@1/x.dsk", "IN AT DIR"}, {"a@1/x.dsk@0", "IN AT DIR"}, {s.path("disk.dsk@1"), "AT NAME"},
    };
    for (const auto& c : cases) {
        runresult cat = volcat(c.binding, s.dir);
        EXPECT_NE(cat.out.find(std::string(" Volume ID: ") + c.volid + " "), std::string::npos) << c.binding << "\n"
                                                                                                << cat.out << cat.err;
        EXPECT_EQ(cat.err, "") << c.binding;
    }
}
