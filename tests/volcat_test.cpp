// volcat_test.cpp --- the built volcat run as a user runs it, on builder volumes and real images
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/runprog.h"
#include "tests/support/sharedimages.h"
#include "tests/volfixture.h"

// Runs the built volcat program on volume images and compares its standard output, standard error
// and exit status with exact text. The helper here binds an image to a drive through the variable
// VOL_ plus the drive letter, and pins the day with SOURCE_DATE_EPOCH, without which the date in
// the heading would not match example_listing(). Most images come from the volume builder: a test
// edits the volume in memory, saves its bytes in a scratch directory and passes the path on. The
// shared tests read real images instead and depend on those being present. Cases that need other
// variables call runprog directly.
static runresult volcat(const std::vector<std::string>& args, const std::string& image, const std::string& drive = "D")
{
    return runprog(VOLCAT_BIN, args, {{"VOL_" + drive, image}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}});
}

TEST(Volcat, ExampleVolumeWithThreeSpecifications)
{
    scratch s;
    std::string img = s.put("work.dsk", example_volume().image());
    runresult all = volcat({}, img);
    EXPECT_EQ(all.out, example_listing());
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(all.status, 0);

    // The heading is everything before the first file line, from the blank first line through the
    // system ID. It is cut from the full listing so that the filtered runs below are held to the
    // same heading.
    std::string head(example_listing(), std::string(example_listing()).find("PROG  .MAC"));
    runresult mac = volcat({"*.mac"}, img);
    // A pattern narrows the file lines and the files and blocks totals, but not the free count:
    // 459 is still 40 + 419, though neither unused area is listed.
    EXPECT_EQ(mac.out, head + "PROG  .MAC     12P 12-Mar-85    14\n  1 Files, 12 Blocks\n 459 Free blocks\n");
    runresult none = volcat({"nosuch.*"}, img);
    EXPECT_EQ(none.out, head + "  0 Files, 0 Blocks\n 459 Free blocks\n");
    EXPECT_EQ(none.status, 0);

    // The drive letter typed picks the binding.
    runresult b = runprog(VOLCAT_BIN, {"b:"}, {{"VOL_B", img}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}});
    // The letter is typed in lower case, yet the variable that must be found is VOL_B.
    EXPECT_EQ(b.out, example_listing());
}

TEST(VolcatShared, ImagesListInFull)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    // The totals the images' own description gives, then the whole listing.
    const struct {
        const char* name;
        const char* totals;
    } cases[] = {
        {"ib11rt.dsk", " 16 Files, 408 Blocks\n 78 Free blocks\n"},
        {"dsd060016a.rx01", " 24 Files, 212 Blocks\n 274 Free blocks\n"},
        {"basic11_v21.rx02", "121 Files, 686 Blocks\n 250 Free blocks\n"},
        {"peer_rt11.dsk", " 11 Files, 339 Blocks\n 153 Free blocks\n"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        runresult r = volcat({}, sharedimage(name));
        std::string totals = c.totals;
        // Stops the test on output shorter than the totals; the unsigned subtraction on the next
        // line would otherwise wrap to a huge offset and substr would throw.
        ASSERT_GE(r.out.size(), totals.size()) << name;
        EXPECT_EQ(r.out.substr(r.out.size() - totals.size()), totals) << name;
        EXPECT_EQ(r.out, readfile(std::string(GOLDEN_DIR) + "/" + name + ".lst")) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, 0) << name;
    }
}

TEST(VolcatShared, RawDiskettesListLikeTheirLogicalImages)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    scratch s;
    for (std::string name : {"dsd060016a.rx01", "basic11_v21.rx02"}) {
        std::string logical = s.put(name + ".dsk", vb::tological(readfile(sharedimage(name))));
        // The two files have different names and sizes, but a listing does not name its image, so
        // the outputs can be compared whole.
        EXPECT_EQ(volcat({}, logical).out, volcat({}, sharedimage(name)).out) << name;
    }
}

TEST(Volcat, LogicalImageOfARawDisketteSizeStaysLogical)
{
    scratch s;
    vb::volume v = example_volume();
    // These are the sizes of whole raw diskettes, 77 tracks of 26 sectors of 128 or 256 bytes, so
    // size alone cannot tell the layout.
    for (unsigned bytes : {256256u, 512512u}) {
        v.blocks = bytes / 512;
        // 256256 bytes are 500 blocks and a half, so v.blocks rounds down to 500 and the zeros
        // supply the last 256 bytes; 512512 is exactly 1001 blocks, and there the padding is cut
        // off again. The listing does not change with the size, because its free count comes from
        // the directory entries.
        std::string odd = s.put("odd.dsk", (v.image() + vb::bytes(512, '\0')).substr(0, bytes));
        EXPECT_EQ(volcat({}, odd).out, example_listing()) << bytes;
    }
}

// Where the bytes of a raw diskette's logical block 6 (in its unused track 0)
// also begin like a directory segment, the diskette's own order wins.
TEST(Volcat, RawDisketteWhoseFileAlsoLooksLogicalIsReadInPhysicalOrder)
{
    scratch s;
    vb::volume v = example_volume();
    for (vb::density d : {vb::SINGLE, vb::DOUBLE}) {
        v.blocks = d == vb::SINGLE ? vb::RX01BLOCKS : vb::RX02BLOCKS;
        vb::bytes raw = vb::toraw(v.image(), d);
        const unsigned char header[] = {1, 0, 0, 0, 1, 0, 0, 0, 8, 0};   // 1 segment, next 0, high 1, strt 8
        // Replaces as many bytes as it writes, so the file keeps the size of a raw diskette.
        // Offset 3072 lies inside track 0 even at single density, where that track is 26 * 128 =
        // 3328 bytes.
        raw.replace(6 * 512, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
        EXPECT_EQ(volcat({}, s.put("both.dsk", raw)).out, example_listing()) << (d == vb::SINGLE ? "RX01" : "RX02");
    }
}

TEST(Volcat, UsageErrors)
{
    // More than one operand is what a shell makes of an unquoted pattern.
    const struct {
        std::vector<std::string> args;
        // The pattern suggested follows the operands: three names ending in .mac give '*.mac',
        // while A: and B: share no extension and give '*.*'.
        const char* err;
    } cases[] = {
        {{"/?"}, ""},
        {{"/X"}, ""},
        {{"A:", "B:"},
         "volcat: 2 operands are more than volcat takes; if the shell expanded a pattern, quote it: "
         "volcat '*.*'\n"},
        {{"/x", "y"},
         "volcat: 2 operands are more than volcat takes; if the shell expanded a pattern, quote it: "
         "volcat '*.*'\n"},
        {{"a.mac", "b.mac", "c.mac"},
         "volcat: 3 operands are more than volcat takes; if the shell expanded a "
         "pattern, quote it: volcat '*.mac'\n"},
    };
    for (const auto& c : cases) {
        // D: is bound to a path that does not exist, so the usage text has to appear without any
        // volume being read.
        runresult r = runprog(VOLCAT_BIN, c.args, {{"VOL_D", "/nonexistent"}});
        EXPECT_EQ(r.out,
                  "Usage: VOLCAT [filespec]\n"
                  "   'filespec' must be on an RT-11 diskette\n"
                  "   MS-DOS style wildcards may be specified using '*' and '?'\n");
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Volcat, DrivesThatHoldNoVolume)
{
    // Must come before the table, whose rows use its path and write tiny.dsk while the table is
    // being built.
    scratch s;
    const struct {
        std::string binding;   // value of VOL_D (or of VOL_C, for drive "c:"); empty: unset
        // In the last row, 700 bytes make one whole block and 188 bytes over. The partial block
        // does not count, so block 1 is already beyond the end.
        std::string message;
        // Rows that leave this out use D. The same directory is bound to both drives, and the
        // message differs: on C it is the host file system, on D merely no volume.
        const char* drive = "D";
    } cases[] = {
        {"", "Disk problem: drive D: is not assigned to a volume (set VOL_D to an image file)\n"},
        {s.dir,
         "Disk problem: drive C: is the host file system, not an RT-11 volume (VOL_C names the directory " + s.dir +
             "; set it to an image file)\n",
         "C"},
        {s.dir + "/missing.dsk", "Disk problem: " + s.dir + "/missing.dsk: No such file or directory\n"},
        {s.dir,
         "Disk problem: drive D: is the directory " + s.dir + ", not an RT-11 volume (set VOL_D to an image file)\n"},
        {s.put("tiny.dsk", std::string(700, '\0')), "Disk problem: block 1 is beyond the end of " + s.dir +
                                                        "/tiny.dsk, which holds 1 block ("
                                                        "too few for an RT-11 volume, whose directory is blocks 6 and "
                                                        "7: is the image cut short, or no volume?)\n"},
    };
    for (const auto& c : cases) {
        runresult r = volcat({std::string(c.drive) + ":"}, c.binding, c.drive);
        EXPECT_EQ(r.out, "") << c.binding;
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Volcat, ForeignOrDamagedFirstSegmentIsRefused)
{
    scratch s;
    const struct {
        const char* what;
        // Header words of the first segment. The limit on extr comes from the segment's 1024
        // bytes: less a 10-byte header and a 14-byte entry, 1000 remain, so 1002 leaves no room
        // for even one entry. An odd count is impossible because entries are made of 16-bit words.
        unsigned tota, next, high, extr;
        const char* why;
    } cases[] = {
        {"no segments", 0, 0, 1, 0, "it gives 0 directory segments, not 1 to 31"},
        {"too many segments", 32, 0, 1, 0, "it gives 32 directory segments, not 1 to 31"},
        {"next beyond total", 4, 5, 1, 0, "its next segment 5 is beyond its 4 segments"},
        {"high beyond total", 4, 0, 5, 0, "its highest segment in use, 5, is not 0 to 4"},
        {"odd extra bytes", 4, 0, 1, 3, "its 3 extra bytes per entry are impossible"},
        {"no room for an entry", 4, 0, 1, 1002, "its 1002 extra bytes per entry are impossible"},
    };
    for (const auto& c : cases) {
        vb::volume v = example_volume();
        // Only header words change; the entries stay those of the example volume, so the refusal
        // can come from the header alone.
        v.segments[0].tota = c.tota;
        v.segments[0].next = c.next;
        v.segments[0].high = c.high;
        v.segments[0].extr = c.extr;
        // The same damage on raw diskettes: the reason is the one their own
        // block 6 gives, in physical order, not what the file's bytes there hold.
        v.blocks = vb::RX02BLOCKS;
        const struct {
            const char* layout;
            vb::bytes image;
        } layouts[] = {
            {"logical", v.image()},
            {"raw RX01", vb::toraw(v.image(), vb::SINGLE)},
            {"raw RX02", vb::toraw(v.image(), vb::DOUBLE)},
        };
        for (const auto& l : layouts) {
            runresult r = volcat({}, s.put("bad.dsk", l.image));
            EXPECT_EQ(r.out, "") << c.what << ", " << l.layout;
            EXPECT_EQ(r.err, std::string("Disk problem: drive D: holds no RT-11 directory (block 6 is no "
                                         "directory segment: ") +
                                 c.why + "); check that VOL_D names an RT-11 volume\n")
                << c.what << ", " << l.layout;
            EXPECT_EQ(r.status, 1) << c.what << ", " << l.layout;
        }
    }
}

// The highest segment in use is a word no reader uses: 0 there, as some
// writers leave it, is a directory like any other.
TEST(Volcat, HighestSegmentOfZeroIsADirectory)
{
    scratch s;
    vb::volume v = example_volume();
    const std::string listing = volcat({}, s.put("sound.dsk", v.image())).out;
    // The sound listing has to be taken before this line, since the volume is edited in place.
    v.segments[0].high = 0;
    runresult r = volcat({}, s.put("high0.dsk", v.image()));
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(VolcatShared, AnotherSystemsVolumeIsRefused)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    runresult dos11 = volcat({}, sharedimage("not_rt11_dos11_rk05.dsk"));
    EXPECT_EQ(dos11.out, "");
    // A DOS-11 disk is named as such, rather than getting the general message that the drive holds
    // no RT-11 directory.
    EXPECT_EQ(dos11.err, "Disk problem: drive D: holds a DOS-11 disk, which is not read; only RT-11 volumes are\n");
    EXPECT_EQ(dos11.status, 1);
}

TEST(Volcat, DamagedChainStopsAfterWhatWasListed)
{
    scratch s;
    const struct {
        const char* what;
        // With 10 blocks the image ends after segment 2: segment 1 is blocks 6 and 7, segment 2 is
        // 8 and 9, and segment 3 would begin at block 10, the one the message names.
        unsigned blocks;   // image size
        unsigned next2;    // segment 2's next word
        const char* message;
    } cases[] = {
        {"link beyond the total", 494, 7,
         "drive D: the directory is damaged: segment 2 links to segment 7, beyond the directory's 3 "
         "segments; the entries before it are all that can be read"},
        {"link back to segment 1", 494, 1,
         "drive D: the directory is damaged: segment 2 links back to segment 1, already in the chain: the "
         "chain loops; the entries before it are all that can be read"},
        {"link to itself", 494, 2,
         "drive D: the directory is damaged: segment 2 links back to segment 2, already in the chain: the "
         "chain loops; the entries before it are all that can be read"},
        {"segment past the end of the image", 10, 3,
         "block 10 is beyond the end of {IMG}, which holds 10 blocks (is the image cut short?)"},
    };
    for (const auto& c : cases) {
        vb::volume v;
        v.blocks = c.blocks;
        v.segments.resize(3);
        v.segments[0].entries = {vb::file("ONE.MAC", 2)};
        v.segments[1].entries = {vb::file("TWO.MAC", 3)};
        // Only segment 2's link is set here, so segment 1 is read soundly and TWO.MAC is still
        // listed before the chain breaks.
        v.segments[1].next = c.next2;
        v.segments[2].entries = {vb::file("THREE.MAC", 4)};
        std::string img = s.put("chain.dsk", v.image());
        runresult r = volcat({}, img);
        // The image's path is known only at run time, so the table holds {IMG} in its place.
        EXPECT_EQ(r.err, "Disk problem: " + fill(c.message, {{"{IMG}", img}}) + "\n") << c.what;
        // Three segments of two blocks fill blocks 6 to 11, so ONE.MAC starts at 12 and TWO.MAC,
        // after its 2 blocks, at 14.
        EXPECT_NE(r.out.find("ONE   .MAC      2               12\nTWO   .MAC      3               14\n"),
                  std::string::npos)
            << c.what << "\n"
            << r.out;
        EXPECT_EQ(r.out.find("Files,"), std::string::npos) << "no totals after a damaged chain";
        EXPECT_EQ(r.status, 1) << c.what;
    }
}
