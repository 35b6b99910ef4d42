// packed_test.cpp --- images inside compressed files and archives, through the tools
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "image/base/shellword.h"
#include "tests/support/fill.h"
#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

using vb::bytes;

runresult volcat(const std::string& binding)
{
    return runprog(VOLCAT_BIN, {}, {{"VOL_D", binding}, {"SOURCE_DATE_EPOCH", "0"}});
}

// A second volume, with files of its own.
vb::volume other_volume()
{
    vb::volume v = vb::onesegment({vb::file("OTHER.TXT", vb::blocks(3, 'o'))}, 300);
    v.volid = "OTHER";
    return v;
}

// The listing of an image as a plain file.
std::string plain_listing(const scratch& s, const bytes& image)
{
    runresult r = volcat(s.put("plain.dsk", image));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

}   // namespace

// Every compressed form and every archive form, under a name that says
// nothing of it, lists and copies as the image itself.
TEST(Packed, EveryFormReadsAsTheImage)
{
    scratch s;
    const vb::volume v = example_volume();
    const bytes image = v.image();
    const std::string listing = plain_listing(s, image);
    struct form {
        std::string what;
        bytes file;
    };
    std::vector<form> forms;
    for (pw::filter f : {pw::GZIP, pw::BZIP2, pw::XZ, pw::ZSTD, pw::LZIP})
        forms.push_back({pw::name(f), pw::compress(image, f)});
    for (pw::format fmt : {pw::ZIP, pw::TAR, pw::SEVENZIP})
        forms.push_back({pw::name(fmt), pw::archive({{"disk/work.dsk", image}}, fmt)});
    forms.push_back({"tar.xz", pw::archive({{"work.dsk", image}}, pw::TAR, pw::XZ)});
    forms.push_back({"raw rx01 in gzip", pw::compress(vb::toraw(image, vb::SINGLE), pw::GZIP)});
    // An archive's file compressed on its own.
    forms.push_back({"gzip in tar", pw::archive({{"work.dsk.gz", pw::compress(image, pw::GZIP)}}, pw::TAR)});
    forms.push_back({"xz in zip", pw::archive({{"work.dsk.xz", pw::compress(image, pw::XZ)}}, pw::ZIP)});

    for (const form& f : forms) {
        const std::string path = s.put("volume", f.file);
        runresult cat = volcat(path);
        EXPECT_EQ(cat.out, listing) << f.what;
        EXPECT_EQ(cat.err, "") << f.what;
        EXPECT_EQ(cat.status, 0) << f.what;

        const std::string out = s.mkdir("out-" + f.what);
        runresult get = runprog(VOLGET_BIN, {"prog.*"}, {{"VOL_D", path}}, out);
        EXPECT_EQ(get.status, 0) << f.what << "\n" << get.out << get.err;
        EXPECT_EQ(listdir(out), (std::vector<std::string>{"PROG.MAC", "PROG.OBJ"})) << f.what;
        EXPECT_TRUE(readfile(out + "/PROG.MAC") == image.substr(14 * 512, 12 * 512)) << f.what;
    }
}

// An archive of several files needs the one meant after "@"; a partition of
// it follows after a second "@".  Existing names still win.
TEST(Packed, ArchivesOfSeveralFiles)
{
    scratch s;
    const bytes work = example_volume().image(), other = other_volume().image();
    const std::string two = s.put("two.zip", pw::archive({{"a.dsk", work}, {"b.dsk", other}}, pw::ZIP));
    const std::string big = s.put(
        "big disks.tar.zst",
        pw::archive({{"notes.txt", "not a volume\n"}, {"big.dsk", vb::partitions(vb::bigdisk())}}, pw::TAR, pw::ZSTD));
    const std::string one = s.put("one.zip", pw::archive({{"big.dsk", vb::partitions(vb::bigdisk())}}, pw::ZIP));
    s.put("two.zip@b.dsk", work);
    const std::string esc = s.put("esc.zip", pw::archive({{"a\x1b]2;x\x07.dsk", work}, {"b.dsk", other}}, pw::ZIP));
    const std::string longname(60000, 'n'), shown = longname.substr(0, 1024) + "...";
    const std::string huge = s.put("huge.zip", pw::archive({{longname, work}, {"b.dsk", other}}, pw::ZIP));
    const std::string hugenest = s.put(
        "hugenest.zip", pw::archive({{longname, pw::archive({{"a.dsk", work}}, pw::TAR, pw::GZIP)}}, pw::ZIP));
    const std::string nest = s.put(
        "nest.zip", pw::archive({{"inner.tar.gz", pw::archive({{"a.dsk", work}}, pw::TAR, pw::GZIP)}}, pw::ZIP));

    const struct {
        std::string binding;
        std::string volid;   // listed; empty: refused
        std::string err;     // {Z} two.zip, {B} big disks.tar.zst, {O} one.zip, {E} esc.zip, {N} nest.zip;
                             // {Z@a.dsk} and the like: that binding as the shell takes it
    } cases[] = {
        {two, "", "Disk problem: {Z} holds 2 files: a.dsk, b.dsk; pick one with VOL_D={Z@a.dsk}\n"},
        {two + "@a.dsk", "WORKDISK", ""},
        {two + "@c.dsk", "", "Disk problem: {Z} holds no file c.dsk; it holds a.dsk, b.dsk\n"},
        {two + "@b.dsk", "WORKDISK", ""},   // the file of that name
        {two + "@a.dsk@1", "", "Disk problem: {Z}@a.dsk holds 1 partition (0); there is no partition 1\n"},
        // The commands to type are quoted where the names need it.
        {big, "", "Disk problem: {B} holds 2 files: notes.txt, big.dsk; pick one with VOL_D={B@notes.txt}\n"},
        {big + "@big.dsk", "PART 0", "volcat: {B}@big.dsk holds 3 partitions; list another with VOL_D={B@big.dsk@1}\n"},
        {big + "@big.dsk@2", "PART 2", ""},
        {one, "PART 0", "volcat: {O} holds 3 partitions; list another with VOL_D={O@1}\n"},
        {one + "@1", "PART 1", ""},
        {one + "@big.dsk@1", "PART 1", ""},
        // Names from the archive reach the terminal without their control characters.
        {esc, "", "Disk problem: {E} holds 2 files: a?]2;x?.dsk, b.dsk; pick one with VOL_D={E@a?]2;x?.dsk}\n"},
        // An archive inside an archive is not opened.
        {nest, "",
         "Disk problem: {N}@inner.tar.gz is an archive itself; unpack it by hand and bind the image inside it\n"},
        // A name of 60000 bytes is shown cut, and not offered as the one to pick.
        {huge, "", "Disk problem: {H} holds 2 files: {S}, b.dsk; pick one with VOL_D={H@b.dsk}\n"},
        {hugenest, "", "Disk problem: {HN}@{S} is an archive itself; unpack it by hand and bind the image inside it\n"},
    };
    for (const auto& c : cases) {
        runresult cat = volcat(c.binding);
        EXPECT_EQ(cat.err, fill(c.err, {{"{Z@a.dsk}", dos::shellword(two + "@a.dsk")},
                                        {"{B@notes.txt}", dos::shellword(big + "@notes.txt")},
                                        {"{B@big.dsk@1}", dos::shellword(big + "@big.dsk@1")},
                                        {"{O@1}", dos::shellword(one + "@1")},
                                        {"{E@a?]2;x?.dsk}", dos::shellword(esc + "@a?]2;x?.dsk")},
                                        {"{Z}", two},
                                        {"{B}", big},
                                        {"{O}", one},
                                        {"{E}", esc},
                                        {"{H@b.dsk}", dos::shellword(huge + "@b.dsk")},
                                        {"{N}", nest},
                                        {"{HN}", hugenest},
                                        {"{H}", huge},
                                        {"{S}", shown}}))
            << c.binding;
        if (c.volid.empty()) {
            EXPECT_EQ(cat.out, "") << c.binding;
            EXPECT_EQ(cat.status, 1) << c.binding;
        } else {
            EXPECT_NE(cat.out.find(" Volume ID: " + c.volid + " "), std::string::npos) << c.binding << "\n" << cat.out;
            EXPECT_EQ(cat.status, 0) << c.binding;
        }
    }
}

// A damaged or cut stream is a disk problem with libarchive's reason, and
// nothing of the volume is listed or copied.
TEST(Packed, DamagedStreamsAreDiskProblems)
{
    scratch s;
    const bytes gz = pw::compress(example_volume().image(), pw::GZIP);
    const std::string cut = s.put("cut.dsk.gz", gz.substr(0, gz.size() / 2));
    const std::string want = "Disk problem: " + cut +
                             ": cannot be unpacked: truncated gzip input (is the file damaged or cut short?)\n";
    runresult cat = volcat(cut);
    EXPECT_EQ(cat.out, "");
    EXPECT_EQ(cat.err, want);
    EXPECT_EQ(cat.status, 1);

    const std::string out = s.mkdir("out");
    runresult get = runprog(VOLGET_BIN, {"*.*"}, {{"VOL_D", cut}}, out);
    EXPECT_EQ(get.err, want);
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(listdir(out), std::vector<std::string>());
}

// libarchive is loaded only for a compressed file or an archive: where it
// cannot be loaded, a plain image still lists, and a packed one is a disk
// problem that says why and what to do.
TEST(Packed, WithoutLibarchiveOnlyPackedImagesFail)
{
    scratch s;
    const bytes image = example_volume().image();
    const std::string listing = plain_listing(s, image);
    s.mkdir("lib");
    const std::string bogus = s.put("lib/" VOL_LIBARCHIVE_SONAME, "not a shared object\n");
    const std::string plain = s.put("plain.dsk", image);
    const std::string gz = s.put("work.dsk.gz", pw::compress(image, pw::GZIP));
    const std::string zip = s.put("work.zip", pw::archive({{"work.dsk", image}}, pw::ZIP));
    const struct {
        std::string path;
        std::string what;   // empty: listed
    } cases[] = {
        {plain, ""},
        {gz, "a compressed file"},
        {zip, "an archive"},
    };
    for (const auto& c : cases) {
        runresult cat = runprog(VOLCAT_BIN, {},
                                {{"VOL_D", c.path}, {"SOURCE_DATE_EPOCH", "0"}, {"LD_LIBRARY_PATH", s.path("lib")}});
        if (c.what.empty()) {
            EXPECT_EQ(cat.out, listing);
            EXPECT_EQ(cat.err, "");
            EXPECT_EQ(cat.status, 0);
            continue;
        }
        const std::string head = "Disk problem: " + c.path + ": is " + c.what +
                                 ", and libarchive, which unpacks it, cannot be loaded (" + bogus + ": ";
        const std::string tail = "); install libarchive, or unpack the image by hand and bind the image itself\n";
        EXPECT_EQ(cat.err.substr(0, head.size()), head) << cat.err;
        EXPECT_GE(cat.err.size(), head.size() + tail.size()) << cat.err;
        EXPECT_EQ(cat.err.substr(cat.err.size() - std::min(cat.err.size(), tail.size())), tail) << cat.err;
        EXPECT_EQ(cat.out, "");
        EXPECT_EQ(cat.status, 1);
    }
}
