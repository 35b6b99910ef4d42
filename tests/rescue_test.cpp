// rescue_test.cpp --- deleted and tentative files listed and copied, unused areas written out, the directory checked
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include <sstream>
#include <string>
#include <vector>

#include "rt11/rescue.h"
#include "tests/support/rt11sim.h"
#include "tests/support/runprog.h"
#include "tests/support/sharedimages.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

// Runs volcat as a separate program with the image bound to drive D through VOL_D. The fixed
// SOURCE_DATE_EPOCH keeps the date in the listing's heading the same from run to run; the tests
// that compare the heading as literal text depend on it.
runresult volcat(const std::vector<std::string>& args, const std::string& image)
{
    return runprog(VOLCAT_BIN, args, {{"VOL_D", image}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}});
}

// The working directory matters: with no destination on the command line the copies land there, so
// a test passes an empty directory as cwd and then looks in it for what was written.
runresult volget(const std::vector<std::string>& args, const std::string& image, const std::string& cwd)
{
    return runprog(VOLGET_BIN, args, {{"VOL_D", image}}, cwd);
}

// Builds an entry that has a name, contents and date like a file but the status the caller gives.
// The length is the data size divided by the block size and rounded down, so data must be whole
// blocks: blocks(3, 'o') gives a length of 3, while a partial last block would not be counted.
vb::entry gone(const std::string& name, unsigned status, const vb::bytes& data, unsigned date = 0)
{
    vb::entry e;
    e.status = status;
    e.name = vb::rad50name(name);
    e.leng = static_cast<unsigned>(data.size() / vb::BLOCK);
    e.data = data;
    e.date = date;
    return e;
}

// The nine characters are the name field as it stands, six of name and three of extension with the
// blanks in place, so " EMPTYFIL" and "EMPTY FIL" give different words. The entry starts as a
// nameless unused one, and the name is the one thing changed.
vb::entry freearea(const std::string& nine, unsigned leng)
{
    vb::entry e = vb::unused(leng);
    e.name = vb::rad50words(nine);
    return e;
}

// What RT-11 leaves behind, from block 8: a deleted file (its name, date,
// length and start kept); an empty entry that a DELETE merged with the one
// after it (the first one's name, the lengths summed); a deleted file named
// as a permanent one; a tentative file; the free area under both names
// INITIALIZE and SQUEEZE give it and with no name; and a deleted file whose
// first blocks a new file has reused, its entry now holding what is left.
vb::volume leftovers()
{
    // The entries hold lengths but no start blocks; a start is the sum of what comes before: 8 + 2
    // = 10, 10 + 3 = 13, and so on up to 39. A changed length therefore moves every later entry,
    // and the block numbers in the tests below must move with it. The 455 free blocks at the end
    // are not in the list, because onesegment adds their entry, and they bring the volume to 39 +
    // 455 = 494 blocks.
    return vb::onesegment({
        vb::file("A.TXT", vb::blocks(2, 'a')),                                      // 8
        gone("OLD.DAT", vb::EMPTY, vb::blocks(3, 'o'), vb::dateword(5, 6, 1986)),   // 10
        vb::file("B.TXT", vb::blocks(1, 'b'), 0, true),                             // 13
        gone("MERGED.MAC", vb::EMPTY, vb::blocks(5, 'm')),                          // 14
        gone("A.TXT", vb::EMPTY, vb::blocks(2, 'x')),                               // 19
        gone("NEW.DAT", vb::TENT, vb::blocks(4, 'n')),                              // 21
        freearea(" EMPTYFIL", 6),                                                   // 25
        freearea("EMPTY FIL", 1),                                                   // 31
        vb::unused(2),                                                              // 32
        vb::file("NEW.SAV", vb::blocks(2, 'r')),                                    // 34
        gone("OLD2.DAT", vb::EMPTY, vb::blocks(3, 'q')),                            // 36
    });                                                                             // 39: 455 free
}

const char LEFTOVERS_HEAD[] =
    "\nDirectory of RT-11 diskette\n\n 21-Dec-90\n Volume ID:             \n Owner    :             \n"
    " System ID: DECRT11A    \n";

TEST(Rescue, AllShowsDeletedAndTentativeEntriesByName)
{
    scratch s;
    std::string img = s.put("v.dsk", leftovers().image());
    // Used blocks are the three permanent files, 2 + 1 + 2 = 5. Free blocks count the deleted and
    // tentative entries too: 3 + 5 + 2 + 4 + 6 + 1 + 2 + 3 + 455 = 481. The same totals serve both
    // listings, since -a changes how an entry is shown and not what it counts as.
    const std::string totals = "  3 Files, 5 Blocks\n 481 Free blocks\n";
    // Without the option a deleted or tentative entry looks like any other free area, yet its date
    // is still printed, as for the 3 blocks at 10.
    runresult plain = volcat({}, img);
    EXPECT_EQ(plain.out, std::string(LEFTOVERS_HEAD) +
                             "A     .TXT      2                8\n"
                             "<Unused>        3  05-Jun-86    10\n"
                             "B     .TXT      1P              13\n"
                             "<Unused>        5               14\n"
                             "<Unused>        2               19\n"
                             "<Unused>        4               21\n"
                             "<Unused>        6               25\n"
                             "<Unused>        1               31\n"
                             "<Unused>        2               32\n"
                             "NEW   .SAV      2               34\n"
                             "<Unused>        3               36\n"
                             "<Unused>      455               39\n" +
                             totals);
    // The areas at 25, 31 and 32 stay <Unused> although two of them carry a name: the names
    // INITIALIZE and SQUEEZE give are recognised as free space and not taken for deleted files.
    // The deleted A.TXT at 19 is shown beside the permanent one at 8, since a name may occur
    // twice.
    const std::string all = std::string(LEFTOVERS_HEAD) +
                            "A     .TXT      2                8\n"
                            "OLD   .DAT      3  05-Jun-86    10 deleted\n"
                            "B     .TXT      1P              13\n"
                            "MERGED.MAC      5               14 deleted\n"
                            "A     .TXT      2               19 deleted\n"
                            "NEW   .DAT      4               21 tentative\n"
                            "<Unused>        6               25\n"
                            "<Unused>        1               31\n"
                            "<Unused>        2               32\n"
                            "NEW   .SAV      2               34\n"
                            "OLD2  .DAT      3               36 deleted\n"
                            "<Unused>      455               39\n" +
                            totals;
    for (const char* opt : {"-a", "--all"}) {
        runresult r = volcat({opt}, img);
        EXPECT_EQ(r.out, all) << opt;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    // The file specification picks among them as among files.
    EXPECT_EQ(volcat({"-a", "old*.*"}, img).out, std::string(LEFTOVERS_HEAD) +
                                                     "OLD   .DAT      3  05-Jun-86    10 deleted\n"
                                                     "OLD2  .DAT      3               36 deleted\n"
                                                     "  0 Files, 0 Blocks\n 481 Free blocks\n");
}

TEST(Rescue, JsonWithAllGivesTheirStatus)
{
    scratch s;
    std::string img = s.put("v.dsk", leftovers().image());
    // The same two entries are looked up with and without -a, so the pair of rows shows that the
    // option alone changes the status word.
    const struct {
        std::vector<std::string> args;
        const char* old;    // OLD.DAT's status
        const char* made;   // NEW.DAT's
    } cases[] = {
        {{"--json"}, "unused", "unused"},
        {{"--json", "-a"}, "deleted", "tentative"},
    };
    for (const auto& c : cases) {
        runresult r = volcat(c.args, img);
        EXPECT_EQ(r.status, 0);
        // The text searched for runs from the name through the status in one piece, so a status
        // that belongs to some other entry cannot satisfy it.
        EXPECT_NE(r.out.find(std::string("{\"name\": \"OLD\", \"type\": \"DAT\", \"status\": \"") + c.old + "\""),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(std::string("{\"name\": \"NEW\", \"type\": \"DAT\", \"status\": \"") + c.made + "\""),
                  std::string::npos)
            << r.out;
        // The free area keeps its status, and the totals stay.
        EXPECT_NE(r.out.find("{\"name\": \"\", \"type\": \"FIL\", \"status\": \"unused\""), std::string::npos);
        // These are the totals of the text listing, and they hold for both rows: an entry reported
        // as deleted still has its blocks counted as free.
        EXPECT_NE(r.out.find("\"totals\": {\"files\": 3, \"blocks_used\": 5, \"blocks_free\": 481}"),
                  std::string::npos);
    }
}

TEST(Rescue, DeletedFilesAreCopiedAsTheyLieUnderNamesOfTheirOwn)
{
    scratch s;
    vb::bytes image = leftovers().image();
    std::string img = s.put("v.dsk", image);
    std::string out = s.mkdir("out");
    // The wildcard takes the permanent files as well, so permanent and deleted files of the same
    // name meet in one output directory.
    runresult r = volget({"--deleted", "*.*"}, img, out);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string why = " its blocks may since have been reused or merged with free space\n";
    // Comparing the whole of stderr fixes the order of the warnings, which is that of the
    // directory, and shows that the permanent files draw none. The status is still 0: a warning is
    // no failure.
    EXPECT_EQ(r.err, "volget: D:OLD.DAT was deleted:" + why + "volget: D:MERGED.MAC was deleted:" + why +
                         "volget: D:A.TXT was deleted:" + why +
                         "volget: D:NEW.DAT is tentative (it was being written when the system stopped):" + why +
                         "volget: D:OLD2.DAT was deleted:" + why);
    // The permanent A.TXT at block 8 comes first and keeps its name, so the deleted one at block
    // 19 is the second of that name and becomes A~2.TXT.
    EXPECT_NE(r.out.find("D:A.TXT to: C:" + dospath(out) + "\\A~2.TXT\n"), std::string::npos) << r.out;
    // Start and length of each expected copy in blocks, as worked out in leftovers(). They are
    // written out here instead of being taken from the listing, so the copies are checked against
    // the image itself.
    const struct {
        const char* name;
        unsigned start, leng;
    } files[] = {
        {"A.TXT", 8, 2},    {"OLD.DAT", 10, 3}, {"B.TXT", 13, 1},   {"MERGED.MAC", 14, 5},
        {"A~2.TXT", 19, 2}, {"NEW.DAT", 21, 4}, {"NEW.SAV", 34, 2}, {"OLD2.DAT", 36, 3},
    };
    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.name);
        // The bytes are cut straight from the image: OLD.DAT is the 3 blocks from block 10. A .TXT
        // file is compared in the same way, so the copy must be the blocks as they lie, with
        // nothing converted.
        EXPECT_EQ(readfile(out + "/" + f.name), image.substr(f.start * vb::BLOCK, f.leng * vb::BLOCK)) << f.name;
    }
    // The table is in directory order, so the names are sorted to line up with what listdir
    // returns. Comparing the complete list also catches a file that should not have been written.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listdir(out), names);

    // Without the option the same run copies the permanent files only, and
    // says nothing more.
    std::string plain = s.mkdir("plain");
    runresult p = volget({"*.*"}, img, plain);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(listdir(plain), (std::vector<std::string>{"A.TXT", "B.TXT", "NEW.SAV"}));
}

// Empty entries whose name words are filler are free space, not deleted
// files: all three words 0, the system's own " EMPTY.FIL" and "EMPTY.FIL", a
// blank name with the extension FIL, and three words of ASCII blanks (0x2020,
// "EEXEEX.EEX" in RAD50), which four real volumes hold.  -a, --json -a and
// --deleted pass over them; a deleted file beside them is still one.
TEST(Rescue, FillerNamesAreFreeSpace)
{
    const struct {
        const char* what;
        std::array<unsigned, 3> words;
    } fillers[] = {
        {"no name", {0, 0, 0}},
        {" EMPTY.FIL", vb::rad50words(" EMPTYFIL")},
        {"EMPTY.FIL", vb::rad50words("EMPTY FIL")},
        {"a blank name with .FIL", vb::rad50words("      FIL")},
        {"ASCII blanks", {0x2020, 0x2020, 0x2020}},
    };
    for (const auto& f : fillers) {
        SCOPED_TRACE(f.what);
        vb::entry filler = vb::unused(464);
        filler.name = f.words;
        vb::volume v = vb::onesegment(
            {vb::file("A.TXT", vb::blocks(2, 'a')), gone("OLD.DAT", vb::EMPTY, vb::blocks(3, 'o')), filler});
        v.segments[0].entries.pop_back();   // the builder's free area: the filler is the last
        scratch s;
        std::string img = s.put("v.dsk", v.image());
        runresult all = volcat({"-a"}, img);
        EXPECT_NE(all.out.find("\nOLD   .DAT      3               10 deleted\n<Unused>      464               13\n"),
                  std::string::npos)
            << all.out;
        runresult json = volcat({"--json", "-a"}, img);
        EXPECT_NE(json.out.find("\"status\": \"unused\", \"protected\": false, \"length\": 464,"), std::string::npos)
            << json.out;
        std::string out = s.mkdir("out");
        runresult get = volget({"--deleted", "*.*"}, img, out);
        EXPECT_EQ(get.status, 0) << get.err;
        EXPECT_EQ(listdir(out), (std::vector<std::string>{"A.TXT", "OLD.DAT"}));
    }
}

// volcat --check finds a file that lies wholly or partly past the end of an
// image cut short (its blocks are missing) and any area past block 65535;
// free space and deleted files past the end of an image cut short are no
// finding.
TEST(RescueCheck, FilesPastTheEndOfTheImageAndAreasPastBlock65535)
{
    vb::volume twofiles = vb::onesegment({vb::file("A.DAT", 4), vb::unused(6), vb::file("B.DAT", 5)}, 100);
    vb::volume big = vb::onesegment({vb::file("BIG.DAT", 65000)}, 65535);
    big.segments[0].strt = 68;
    big.segments[0].tota = 31;
    big.segments[0].entries.back().leng = 65535 - 68;   // the free area keeps its length, as if BIG.DAT had grown
    vb::volume full = vb::onesegment({}, 65535);
    full.segments[0].entries.back().leng = 65535;   // from block 8: 65543 blocks
    const struct {
        const char* what;
        vb::bytes image;
        std::vector<std::string> findings;
    } cases[] = {
        {"a file partly past the end",
         twofiles.image().substr(0, 20 * vb::BLOCK),
         {"block 6, segment 1, entry 3 (B.DAT): the file B.DAT, blocks 18 to 22, lies partly past the end of the "
          "image, which holds 20 blocks: 3 of its 5 blocks are missing"}},
        {"a file of one block missing",
         twofiles.image().substr(0, 22 * vb::BLOCK),
         {"block 6, segment 1, entry 3 (B.DAT): the file B.DAT, blocks 18 to 22, lies partly past the end of the "
          "image, which holds 22 blocks: 1 of its 5 blocks is missing"}},
        {"files wholly and partly past the end",
         twofiles.image().substr(0, 10 * vb::BLOCK),
         {"block 6, segment 1, entry 1 (A.DAT): the file A.DAT, blocks 8 to 11, lies partly past the end of the "
          "image, which holds 10 blocks: 2 of its 4 blocks are missing",
          "block 6, segment 1, entry 3 (B.DAT): the file B.DAT, blocks 18 to 22, lies past the end of the image, which "
          "holds 10 blocks: all its 5 blocks are missing"}},
        {"only free space past the end", twofiles.image().substr(0, 12 * vb::BLOCK).append(11 * vb::BLOCK, '\0'), {}},
        {"a free area past block 65535",
         full.image().substr(0, 20 * vb::BLOCK),
         {"block 6, segment 1, entry 1: its area, blocks 8 to 65542, runs past block 65535, the last a block "
          "number names"}},
        {"a file that pushes the free area past block 65535",
         big.image(),
         {"block 6, segment 1, entry 2: its area, blocks 65068 to 130534, runs past block 65535, the last a block "
          "number names"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        std::string img = s.put("c.dsk", c.image);
        runresult r = volcat({"--check"}, img);
        std::string want;
        for (const std::string& f : c.findings)
            want += "volcat: " + img + ": " + f + "\n";
        EXPECT_EQ(r.err, want);
        EXPECT_EQ(r.status, c.findings.empty() ? 0 : 1);
    }
}

TEST(Rescue, DeletedBlocksPastTheImageEndAreCopiedAsFarAsItGoes)
{
    scratch s;
    // The image ends after block 36, the first of OLD2.DAT's three.
    std::string img = s.put("cut.dsk", leftovers().image().substr(0, 37 * vb::BLOCK));
    // Cutting the image to 37 blocks leaves blocks 0 to 36. OLD2.DAT covers 36 to 38, so one block
    // can be read and two cannot; the directory in blocks 6 and 7 is untouched.
    std::string out = s.mkdir("out");
    runresult r = volget({"--deleted", "old2.dat"}, img, out);
    // The missing blocks are reported and the part that exists is kept, with status 0, because a
    // partial rescue is better than none.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "volget: D:OLD2.DAT was deleted: its blocks may since have been reused or merged with free "
              "space\nvolget: D:OLD2.DAT: blocks 37 to 38 lie beyond the end of " +
                  img + " (37 blocks); the copy holds the 1 before them\n");
    EXPECT_EQ(readfile(out + "/OLD2.DAT"), vb::blocks(3, 'q').substr(0, vb::BLOCK));
}

TEST(Rescue, UnusedAreasAreWrittenOneFileEach)
{
    scratch s;
    vb::volume v = leftovers();
    // An entry of length 0 moves none of the starts after it, so the table of areas below still
    // holds. It would show up as an extra name in the directory listing if a file were written for
    // it.
    v.segments[0].entries.insert(v.segments[0].entries.begin() + 1, vb::unused(0));   // holds nothing: no file
    vb::bytes image = v.image();
    std::string img = s.put("v.dsk", image);
    std::string dir = s.mkdir("areas");
    runresult r = volget({"--unused=" + dir}, img, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Start and length of each area. Deleted and tentative entries count as unused areas here,
    // next to the nameless ones and the free space at the end; neighbours such as 31 and 32 stay
    // separate, one file for each entry.
    const unsigned areas[][2] = {{10, 3}, {14, 5}, {19, 2}, {21, 4}, {25, 6}, {31, 1}, {32, 2}, {36, 3}, {39, 455}};
    std::vector<std::string> names;
    for (const auto& a : areas) {
        char name[32];
        // The start is padded to five digits, so names in sorted order are also in block order:
        // unused-00010-3.bin comes before unused-00014-5.bin. That is why names can be compared
        // with listdir below without being sorted.
        std::snprintf(name, sizeof name, "unused-%05u-%u.bin", a[0], a[1]);
        names.push_back(name);
        EXPECT_EQ(readfile(dir + "/" + name), image.substr(a[0] * vb::BLOCK, a[1] * vb::BLOCK)) << name;
    }
    EXPECT_EQ(listdir(dir), names);
    // A length of one must read "1 block", not "1 blocks".
    EXPECT_NE(r.out.find("Unused area at block 31, 1 block, to: "), std::string::npos) << r.out;

    // A specification picks the areas by the names their entries carry.
    std::string some = s.mkdir("some");
    // The directory is a separate argument here, where the run above joined it with an equals
    // sign; both forms must work. The pattern after it picks OLD.DAT and OLD2.DAT, and so the
    // areas at 10 and 36.
    volget({"--unused", some, "old*.*"}, img, s.dir);
    EXPECT_EQ(listdir(some), (std::vector<std::string>{"unused-00010-3.bin", "unused-00036-3.bin"}));

    // -n keeps an area's file that is there already, as it keeps a file's.
    std::ofstream(some + "/unused-00010-3.bin") << "older";
    // The stream that wrote "older" was a temporary, closed at the end of its statement, so the
    // text is on disk before volget starts. Its contents differ from the area's, which makes an
    // overwrite visible.
    runresult kept = volget({"-n", "--unused", some, "old*.*"}, img, s.dir);
    EXPECT_EQ(readfile(some + "/unused-00010-3.bin"), "older");
    EXPECT_EQ(readfile(some + "/unused-00036-3.bin"), image.substr(36 * vb::BLOCK, 3 * vb::BLOCK));
    EXPECT_NE(kept.err.find("unused-00010-3.bin exists and is kept (--no-clobber)\n"), std::string::npos) << kept.err;
    // Keeping an existing file is what -n asked for, so it is reported but does not turn the run
    // into a failure.
    EXPECT_EQ(kept.status, 0);

    // Where the areas go must be a directory, and it is the only destination.
    const struct {
        std::vector<std::string> args;
        const char* err;
    } refused[] = {
        {{"--unused=" + s.path("none")},
         "volget: --unused="
         "%s: no such directory (the areas go into a directory that exists)\n"},
        {{"--unused=" + dir, "-c"}, "volget: --unused writes each area as it lies into DIR: it takes no -c\n"},
        {{"--unused=" + dir, "*.*", "x"}, "volget: --unused takes no destfile: DIR is where the areas go\n"},
    };
    for (const auto& c : refused) {
        runresult f = volget(c.args, img, s.dir);
        std::string err = c.err;
        std::size_t at = err.find("%s");
        if (at != std::string::npos)
            err.replace(at, 2, s.path("none"));
        EXPECT_EQ(f.err, err);
        EXPECT_EQ(f.status, 1);
    }
}

TEST(Rescue, NamesOfTheNthCopy)
{
    // The number goes before the extension, so the copy keeps its type: TEST.DAT becomes
    // TEST~2.DAT. A name without a dot gets it at the end, and a leading dot does not count as the
    // start of an extension, so .X becomes .X~2 and not ~2.X. The first copy, n = 1, is left
    // unchanged.
    const struct {
        const char* name;
        unsigned n;
        const char* want;
    } cases[] = {
        {"TEST.DAT", 1, "TEST.DAT"},
        {"TEST.DAT", 2, "TEST~2.DAT"},
        {"TEST.DAT", 3, "TEST~3.DAT"},
        {"NOTES", 2, "NOTES~2"},
        {"_", 2, "_~2"},
        {".X", 2, ".X~2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt11::nthname(c.name, c.n), c.want) << c.name << " " << c.n;
}

// --- volcat --check ---

// A sound volume of three segments in the order 1 -> 3 -> 2, its areas in
// that order too.
vb::volume threesegments()
{
    // segments[0] is segment 1, while next holds the number counted from 1, with 0 ending the
    // chain. Three segments of two blocks fill blocks 6 to 11, so the first area begins at 12.
    // Each strt must be where the segment before it in the chain ends: 12 + 10 + 5 = 27, then 27 +
    // 7 = 34, and 34 + 3 + 457 = 494 is the end of the volume. The tests below break one of these
    // rules at a time.
    vb::volume v;
    v.segments.resize(3);
    v.segments[0].next = 3;
    v.segments[0].strt = 12;
    v.segments[0].entries = {vb::file("ONE.DAT", 10, vb::dateword(1, 2, 1985)), vb::unused(5)};
    v.segments[2].next = 2;
    v.segments[2].strt = 27;
    v.segments[2].entries = {vb::file("THREE.DAT", 7)};
    v.segments[1].next = 0;
    v.segments[1].strt = 34;
    v.segments[1].entries = {vb::file("TWO.DAT", 3), vb::unused(457)};
    return v;
}

// Segment 1 filled to its last entry: 72 entries, the marker in the spare
// bytes after them when marked.
// Thirteen entries of 78 bytes (64 extra) fill the whole entry area: no word
// is left after them for a marker.
vb::bytes exactlyfull()
{
    // A segment is 1024 bytes with a header of 10, which leaves 1014 for entries. An entry is 14
    // bytes plus the 64 extra, so 13 * 78 = 1014 uses them up.
    std::vector<vb::entry> files;
    for (int i = 0; i < 13; i++)
        files.push_back(vb::file("F" + std::to_string(i) + ".DAT", 1));
    vb::volume v = vb::onesegment(files);
    v.segments[0].extr = 64;
    // onesegment adds an entry for the free space after the files; cutting back to 13 removes it.
    // With eos false no marker is written either, since it would not fit.
    v.segments[0].entries.resize(13);
    v.segments[0].eos = false;
    return v.image();
}

vb::bytes fullsegment(bool marked)
{
    std::vector<vb::entry> files;
    for (int i = 0; i < 72; i++)
        files.push_back(vb::file("F" + std::to_string(i) + ".DAT", 1));
    // 10 + 72 * 14 = 1018 bytes are taken, so 6 of the segment's 1024 are left: too few for
    // another entry, but enough for the marker word.
    vb::volume v = vb::onesegment(files);
    v.segments[0].entries.resize(72);   // no room for the free area's entry
    v.segments[0].eos = false;
    vb::bytes img = v.image();
    // The marker is put in by hand just after the last entry, at offset 1018 of the segment that
    // begins at block 6. That single word is the difference between a sound volume and a damaged
    // one.
    if (marked)
        vb::putword(img, 6 * vb::BLOCK + 10 + 72 * 14, vb::EOS);
    return img;
}

// Suits images whose result does not depend on where they lie: the path stays inside this
// function, so a test that expects it in a message has to make its own scratch directory.
runresult check(const vb::bytes& image)
{
    scratch s;
    return volcat({"--check"}, s.put("c.dsk", image));
}

TEST(RescueCheck, EachDamageIsOneFinding)
{
    const std::size_t HOME = vb::BLOCK, SEG1 = 6 * vb::BLOCK, SEG2 = 8 * vb::BLOCK, SEG3 = 10 * vb::BLOCK;
    auto patched = [](vb::volume v, std::size_t at, unsigned w) {
        vb::bytes img = v.image();
        vb::putword(img, at, w);
        return img;
    };
    vb::volume baddate = vb::onesegment({vb::file("A.DAT", 1), vb::file("B.DAT", 1)});
    baddate.segments[0].entries[1].date = (13 << 10) | (1 << 5) | 13;   // month 13
    vb::volume badname = vb::onesegment({vb::file("A.DAT", 1)});
    badname.segments[0].entries[0].name[2] = 64000;
    vb::volume cutdir = threesegments();
    vb::volume otherextra = threesegments();   // segment 2's entries laid out by its own word
    otherextra.segments[1].extr = 2;
    const struct {
        const char* damage;
        vb::bytes image;
        const char* finding;
    } cases[] = {
        {"a chain that loops", patched(threesegments(), SEG2 + 2, 1),
         "block 8, segment 2: it links back to segment 1, already in the chain: the chain loops"},
        {"a link beyond the segments", patched(threesegments(), SEG3 + 2, 4),
         "block 10, segment 3: it links to segment 4, beyond the directory's 3 segments"},
        {"entries that run past the segment", fullsegment(false),
         "block 7, segment 1: its entries run past it: none of its 72 entries, nor the word after them, is the "
         "end-of-segment marker"},
        {"entries that fill the segment to its last byte", exactlyfull(),
         "block 7, segment 1: its entries run past it: none of its 13 entries is the end-of-segment marker, and no "
         "word is left after them for one"},
        {"a segment inside the areas before it", patched(threesegments(), SEG3 + 8, 20),
         "block 10, segment 3: its first area begins at block 20, inside the areas of the segments before it (up "
         "to block 26)"},
        {"a segment whose first block is the last of the areas before it", patched(threesegments(), SEG3 + 8, 26),
         "block 10, segment 3: its first area begins at block 26, inside the areas of the segments before it (up "
         "to block 26)"},
        {"a first area inside the directory", patched(threesegments(), SEG1 + 8, 11),
         "block 6, segment 1: its first area begins at block 11, inside the directory (blocks 6 to 11)"},
        {"extra bytes that differ", otherextra.image(),
         "block 8, segment 2: it gives 2 extra bytes per entry, segment 1 gives 0"},
        {"a date that is no date", baddate.image(),
         "note: block 6, segment 1, entry 2 (B.DAT): the date word 032055 is no date (day 1, month 13, year 1985)"},
        {"a name word beyond RAD50", badname.image(),
         "block 6, segment 1, entry 1 (A.): the extension word is 64000, beyond RAD50's 63999"},
        {"the directory said to begin elsewhere", patched(threesegments(), HOME + 0724, 10),
         "block 1: the home block says the directory begins at block 10, not 6"},
        {"a segment the image does not hold", threesegments().image().substr(0, 10 * vb::BLOCK),
         "block 6, segment 1, entry 1 (ONE.DAT): the file ONE.DAT, blocks 12 to 21, lies past the end of the image, "
         "which "
         "holds 10 blocks: all its 10 blocks are missing\nvolcat: %s: block 10, segment 3: the segment cannot be read: "
         "block 10 is beyond the end of %s, which holds 10 "
         "blocks (is the image cut short?)"},
    };
    for (const auto& c : cases) {
        scratch s;
        std::string img = s.put("c.dsk", c.image);
        runresult r = volcat({"--check"}, img);
        std::string finding = c.finding;
        for (std::size_t at; (at = finding.find("%s")) != std::string::npos;)
            finding.replace(at, 2, img);
        EXPECT_EQ(r.err, "volcat: " + img + ": " + finding + "\n") << c.damage;
        EXPECT_EQ(r.out, "") << c.damage;
        // A date that is no date is a note: RT-11's DIR shows -BAD- and reads the file.
        EXPECT_EQ(r.status, finding.compare(0, 6, "note: ") == 0 ? 0 : 1) << c.damage;
    }
}

TEST(RescueCheck, WhatWritersLeaveIsNoFinding)
{
    const std::size_t HOME = vb::BLOCK;
    auto home = [](vb::bytes img, std::size_t off, const vb::bytes& bytes) {
        img.replace(HOME + off, bytes.size(), bytes);
        return img;
    };
    vb::volume later_high = threesegments();
    later_high.segments[1].high = 0;
    later_high.segments[2].high = 9;
    vb::volume short_of_end = vb::onesegment({vb::file("A.DAT", 3)});
    short_of_end.segments[0].entries.pop_back();   // no entry for the blocks after A.DAT
    const struct {
        const char* what;
        vb::bytes image;
    } cases[] = {
        {"a chain 1 -> 3 -> 2", threesegments().image()},
        {"free space after the last area", short_of_end.image()},
        {"empty areas beyond the end of an image cut short", leftovers().image().substr(0, 36 * vb::BLOCK)},
        {"the highest-segment words of later segments", later_high.image()},
        {"a segment filled to its last entry, its marker in the spare bytes", fullsegment(true)},
        {"a home block checksum that does not match", home(threesegments().image(), 0776, "\x01\x02")},
        {"a cluster size of 0", home(threesegments().image(), 0722, vb::bytes(2, '\0'))},
        {"NUL volume texts", home(threesegments().image(), 0730, vb::bytes(36, '\0'))},
        {"deleted and tentative files", leftovers().image()},
    };
    for (const auto& c : cases) {
        runresult r = check(c.image);
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
    }
}

TEST(RescueCheckShared, EveryRealVolumeIsSound)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    for (const char* name : {"ib11rt.dsk", "dsd060016a.rx01", "basic11_v21.rx02", "peer_rt11.dsk"}) {
        runresult r = volcat({"--check"}, sharedimage(name));
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.status, 0) << name;
    }
    // No RT-11 directory at all is refused as the listing refuses it.
    runresult r = volcat({"--check"}, sharedimage("not_rt11_dos11_rk05.dsk"));
    // The 14 characters compared are the length of the prefix; the rest of the message is left
    // open.
    EXPECT_EQ(r.err.compare(0, 14, "Disk problem: "), 0) << r.err;
    EXPECT_EQ(r.status, 1);
}

TEST(RescueCheckShared, TheSystemPackIsSound)
{
    std::string pack = std::string(VOL_SHARED_SYSTEMS) + "/rt11v55.rl02.gz";
    if (!fileexists(pack))
        GTEST_SKIP() << "the RT-11 system pack is not in " << VOL_SHARED_SYSTEMS;
    // A compressed image is read as it is.
    runresult r = volcat({"--check"}, pack);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(RescueShared, TheDeletedAndTentativeFilesOfARealVolume)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    scratch s;
    runresult r = volget({"--deleted", "*.*"}, sharedimage("basic11_v21.rx02"), s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The deleted TEST.DAT comes first and keeps its name; the tentative one
    // after it, and the deleted BSCLI.OBJ beside the permanent one, are numbered.
    const struct {
        const char* name;
        std::size_t bytes;
    } files[] = {{"TEST.DAT", 512}, {"TEST~2.DAT", 4 * 512}, {"BSCLI.OBJ", 2 * 512}, {"BSCLI~2.OBJ", 55 * 512}};
    for (const auto& f : files)
        EXPECT_EQ(readfile(s.path(f.name)).size(), f.bytes) << f.name;
    // The message uses the name on the volume, D:TEST.DAT, even though the tentative file's copy
    // is called TEST~2.DAT.
    EXPECT_NE(r.err.find("volget: D:TEST.DAT is tentative"), std::string::npos) << r.err;
    // The directory holds nothing but the copies, so the count of 129 would come out lower if one
    // copy had overwritten another of the same name.
    EXPECT_EQ(listdir(s.dir).size(), 121u + 8u);
}

}   // namespace

// --- against the real system ---

namespace {

// The volume's listing with -a, from its first entry line on.
std::string entrylines(const std::string& vol)
{
    std::string out = volcat({"-a"}, vol).out;
    std::size_t at = out.find(" System ID: ");
    return at == std::string::npos ? out : out.substr(out.find('\n', at) + 1);
}

}   // namespace

TEST(RescueReal, WhatTheSystemDeletesComesBackUntilItSqueezes)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    // A blank RL02 the system initialises, five files copied from its own
    // pack, the second and the fourth deleted: each has files on both sides.
    std::string vol = s.path("dl1.rl02");
    // DUP.SAV and IND.SAV are deleted with PIP, DIR and EDIT left around them. With no free space
    // next to them they are not merged, so their names and lengths come through intact.
    std::vector<std::string> commands = {"INITIALIZE/NOQUERY DL1:"};
    for (const char* f : {"PIP.SAV", "DUP.SAV", "DIR.SAV", "IND.SAV", "EDIT.SAV"})
        commands.push_back(std::string("COPY DL0:") + f + " DL1:");
    commands.push_back("DELETE/NOQUERY DL1:DUP.SAV");
    commands.push_back("DELETE/NOQUERY DL1:IND.SAV");
    simrun r = rt11sim(vol, commands);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.messages(), "");

    // The free blocks are the two deleted files and the rest of the volume: 52 + 58 + 20204 =
    // 20314. The starts run on without a gap, 68 + 30 = 98, 98 + 52 = 150, and so on.
    EXPECT_EQ(entrylines(vol),
              "PIP   .SAV     30  31-Oct-89    68\n"
              "DUP   .SAV     52  31-Oct-89    98 deleted\n"
              "DIR   .SAV     19  31-Oct-89   150\n"
              "IND   .SAV     58  31-Oct-89   169 deleted\n"
              "EDIT  .SAV     19  31-Oct-89   227\n"
              "<Unused>    20204  24-Dec-90   246\n"
              "  3 Files, 68 Blocks\n"
              " 20314 Free blocks\n");
    runresult sound = volcat({"--check"}, vol);
    EXPECT_EQ(sound.err, "");
    EXPECT_EQ(sound.status, 0);

    // Back byte for byte as they are on the pack they were copied from.
    std::string back = s.mkdir("back"), orig = s.mkdir("orig");
    runresult got = volget({"--deleted", "*.SAV"}, vol, back);
    EXPECT_EQ(got.status, 0) << got.err;
    volget({"*.SAV"}, rt11sim_pack(), orig);
    for (const char* f : {"DUP.SAV", "IND.SAV", "PIP.SAV", "DIR.SAV", "EDIT.SAV"}) {
        // Without this check two empty results would compare equal below and the test would pass
        // with nothing copied.
        EXPECT_FALSE(readfile(orig + "/" + f).empty()) << f;
        EXPECT_EQ(readfile(back + "/" + f), readfile(orig + "/" + f)) << f;
    }

    // SQUEEZE moves the files together: what was deleted is gone.
    simrun q = rt11sim(vol, {"SQUEEZE/NOQUERY DL1:"});
    ASSERT_TRUE(q.ok()) << q.error;
    EXPECT_EQ(q.messages(), "");
    // DIR.SAV has moved from 150 to 98, right after PIP.SAV, and the free space is one area of 52
    // + 58 + 20204 = 20314 blocks. The same -a listing has no deleted names left to show.
    EXPECT_EQ(entrylines(vol),
              "PIP   .SAV     30  31-Oct-89    68\n"
              "DIR   .SAV     19  31-Oct-89    98\n"
              "EDIT  .SAV     19  31-Oct-89   117\n"
              "<Unused>    20314  31-Dec-99   136\n"   // the date SQUEEZE gives it
              "  3 Files, 68 Blocks\n"
              " 20314 Free blocks\n");
    sound = volcat({"--check"}, vol);
    EXPECT_EQ(sound.err, "");
    EXPECT_EQ(sound.status, 0);
}

namespace {

// An entry line of a listing, read back by its columns.
struct listed {
    std::string name;   // NAME.EXT
    long leng = 0, start = 0;
    std::string mark;   // "deleted", "tentative" or empty
};

std::vector<listed> entries_of(const std::string& listing)
{
    std::vector<listed> all;
    std::istringstream lines(listing);
    std::string line;
    // For a field of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the result
    // is an empty string.
    auto trim = [](std::string t) { return t.substr(0, t.find_last_not_of(' ') + 1); };
    while (std::getline(lines, line)) {
        // An entry has its dot in column 6 and is at least 34 characters long, up to the end of
        // the start block. Heading, totals and unused areas fail one of these tests and are passed
        // over, before stol could throw on them.
        if (line.size() < 34 || line[6] != '.' || line.compare(0, 8, "<Unused>") == 0)
            continue;
        listed e;
        e.name = trim(line.substr(0, 6)) + "." + trim(line.substr(7, 3));
        // The length ends in column 16 and the start block in column 33. The P of a protected
        // file, in column 17, lies outside the field, and stol skips the leading blanks.
        e.leng = std::stol(line.substr(11, 6));
        e.start = std::stol(line.substr(28, 6));
        if (line.size() > 35)
            e.mark = line.substr(35);
        all.push_back(e);
    }
    return all;
}

}   // namespace

TEST(RescueReal, AVolumeOfSeveralSegmentsStaysSoundThroughDeleteAndSqueeze)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    // Every file of the pack onto a volume of 8 segments (4 of them used),
    // then every .SAV deleted, adjacent ones merged, and a new file written
    // where one of them was.
    std::string vol = s.path("dl1.rl02");
    simrun copied = rt11sim(vol, {"INITIALIZE/NOQUERY/SEGMENTS:8 DL1:", "COPY DL0:*.* DL1:"});
    ASSERT_TRUE(copied.ok()) << copied.error;
    runresult sound = volcat({"--check"}, vol);
    EXPECT_EQ(sound.err, "");
    EXPECT_EQ(sound.status, 0);
    // Taken before anything is deleted: these names and starts are later used to tell which
    // deleted entries still begin where their file did.
    std::vector<listed> before = entries_of(volcat({}, vol).out);
    ASSERT_GT(before.size(), 100u);

    simrun deleted = rt11sim(vol, {"DELETE/NOQUERY DL1:*.SAV", "COPY DL0:SWAP.SYS DL1:NEW.SYS"});
    ASSERT_TRUE(deleted.ok()) << deleted.error;
    EXPECT_EQ(deleted.messages(), "");
    sound = volcat({"--check"}, vol);
    EXPECT_EQ(sound.err, "");
    EXPECT_EQ(sound.status, 0);

    // Each deleted entry that still starts where its file started holds that
    // file's bytes first, as the pack has them; merged ones hold more after.
    std::string back = s.mkdir("back"), orig = s.mkdir("orig");
    runresult got = volget({"--deleted", "*.SAV"}, vol, back);
    EXPECT_EQ(got.status, 0) << got.err;
    volget({"*.SAV"}, rt11sim_pack(), orig);
    // Read from the -a listing in directory order, which must match the order of the copies below,
    // since the two lists are paired by index.
    std::vector<listed> gone;
    for (const listed& e : entries_of(volcat({"-a", "*.SAV"}, vol).out))
        if (e.mark == "deleted")
            gone.push_back(e);
    std::vector<std::string> copies;   // the host name of each, in directory order
    std::istringstream lines(got.out);
    // The host name is what follows the last backslash of a "D:... to: ..." line. It has to come
    // from volget's output because the copy may carry a ~n that the directory name lacks.
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 2, "D:") == 0 && line.find(" to: ") != std::string::npos)
            copies.push_back(line.substr(line.rfind('\\') + 1));
    // An assertion and not an expectation, because the loop below indexes copies with positions
    // from gone.
    ASSERT_EQ(copies.size(), gone.size()) << got.out;
    int compared = 0;
    for (std::size_t i = 0; i < gone.size(); i++) {
        // An entry whose first blocks were reused keeps its name but starts further on, so it
        // matches no earlier entry in both name and start. Its contents no longer begin with the
        // file's and cannot be compared.
        bool unmoved = false;
        for (const listed& b : before)
            unmoved = unmoved || (b.name == gone[i].name && b.start == gone[i].start);
        if (!unmoved)
            continue;
        std::string file = readfile(orig + "/" + gone[i].name), copy = readfile(back + "/" + copies[i]);
        // The copy is as long as the entry, which after a merge is more than the file, so only its
        // first file.size() bytes are compared with the original.
        EXPECT_EQ(copy.size(), gone[i].leng * 512u) << copies[i];
        EXPECT_EQ(copy.substr(0, file.size()), file) << copies[i];
        compared++;
    }
    // All 11 but the one whose first blocks NEW.SYS took.
    EXPECT_EQ(compared, 10) << got.out;

    simrun squeezed = rt11sim(vol, {"SQUEEZE/NOQUERY DL1:"});
    ASSERT_TRUE(squeezed.ok()) << squeezed.error;
    sound = volcat({"--check"}, vol);
    EXPECT_EQ(sound.err, "");
    EXPECT_EQ(sound.status, 0);
    // With the deleted names gone, -a has nothing to add, so both listings must be identical.
    runresult all = volcat({"-a"}, vol);
    EXPECT_EQ(all.out, volcat({}, vol).out) << "nothing is left to show by name";
}
