// baseform_test.cpp --- volmake --from writes the copy in BASE's form, every byte of BASE outside the volume kept
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/imdwriter.h"
#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/simhtrailer.h"
#include "tests/support/vhdwriter.h"
#include "tests/support/volbuilder.h"

namespace {

using vb::bytes;

const std::map<std::string, std::string> UTC = {{"TZ", "UTC"}, {"SOURCE_DATE_EPOCH", "0"}};

runresult run(const char* prog, const std::vector<std::string>& args, const scratch& s)
{
    return runprog(prog, args, UTC, s.dir);
}

bytes volume(unsigned blocks)
{
    return vb::onesegment({vb::file("A.TXT", vb::blocks(2, 'a'))}, blocks).image();
}

// Bytes that are not zero, so that a part written as zeros shows.
bytes marked(std::size_t n, char tag)
{
    bytes b(n, tag);
    for (std::size_t i = 0; i < n; i += 7)
        b[i] = static_cast<char>(i / 7);
    return b;
}

// The header line and comment of an ImageDisk capture, and every track
// record's header and maps: all of it but the sectors' bytes and types.
std::string imdlayout(const bytes& f)
{
    std::size_t at = f.find('\x1a') + 1;
    std::string out = f.substr(0, at);
    while (at + 5 <= f.size()) {
        unsigned flags = static_cast<unsigned char>(f[at + 2]), count = static_cast<unsigned char>(f[at + 3]);
        unsigned size = 128u << static_cast<unsigned char>(f[at + 4]);
        std::size_t head = 5 + count * (1 + ((flags & 0x80) != 0) + ((flags & 0x40) != 0));
        out += f.substr(at, head);
        at += head;
        for (unsigned k = 0; k < count && at < f.size(); k++) {
            unsigned type = static_cast<unsigned char>(f[at]);
            at += type == 0 ? 1 : type % 2 == 0 ? 2 : 1 + size;
        }
    }
    return out;
}

// The forms volcat --layers reads image through, outermost first, and the
// volume's blocks.
std::string forms(const scratch& s, const std::string& image)
{
    runresult r = run(VOLCAT_BIN, {"--json", "--layers", "-i", image}, s);
    std::string out;
    for (std::size_t at = r.out.find("\"form\": "); at != std::string::npos; at = r.out.find("\"form\": ", at + 1))
        out += r.out.substr(at + 8, r.out.find(',', at) - at - 8) + " ";
    return out + r.out.substr(r.out.rfind("\"blocks\""));
}

}   // namespace

// The copy of a BASE in physical order, an ImageDisk capture, with a trailer
// or a partition of a big disk is made in that form: the table of layers
// volcat reads it through is BASE's, the new file is on it, and BASE's bytes
// that are no block of the volume (track 0 of an 8-inch diskette, the
// trailer, the other partitions, the bytes past the last whole block, an
// ImageDisk capture's comment, modes, numbering and maps) are kept.
TEST(BaseForm, TheCopyKeepsBasesForm)
{
    scratch s;
    s.put("new.txt", "a new file\r\n");
    bytes rx01 = vb::toraw(volume(494), vb::SINGLE);
    rx01.replace(0, 26 * 128, marked(26 * 128, 't'));   // track 0, which the volume does not use
    bytes rx02 = vb::toraw(volume(988), vb::DOUBLE);
    imdw::capture cap = imdw::fromraw(rx01, {5, true, true});
    cap.comment = "captured 12/03/1987\r\n";
    cap.find(0, 0)->mode = imdw::FM500;
    cap.mark(5, 0, 3, imdw::DELETED);
    const bytes imd = imdw::write(cap);
    const bytes rx50 = vb::torx50(volume(800));
    const bytes trailed = vb::withtrailer(volume(600), "RK05", 512);
    const bytes ragged = volume(600) + marked(100, 'r');
    const bytes big = vb::partitions(vb::bigdisk());
    const std::size_t P = 65536u * 512;
    const struct {
        const char* file;
        bytes base;
        std::string bound;                                       // BASE as --from names it
        std::vector<std::pair<std::size_t, std::size_t>> kept;   // BASE's bytes the copy holds as they are
    } cases[] = {
        {"b.rx01", rx01, "b.rx01", {{0, 26 * 128}}},
        {"b.rx02", rx02, "b.rx02", {{0, 26 * 128}}},
        {"b.imd", imd, "b.imd", {}},
        {"b.rx50", rx50, "b.rx50", {}},
        {"b.dsk", trailed, "b.dsk", {{600 * 512, 512}}},
        {"r.dsk", ragged, "r.dsk", {{600 * 512, 100}}},
        {"big.dsk", big, "big.dsk@1", {{0, P}, {2 * P, big.size() - 2 * P}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        s.put(c.file, c.base);
        std::string out = std::string("new-") + c.file;
        runresult r = run(VOLMAKE_BIN, {"--from=" + c.bound, out, "new.txt"}, s);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("logical image"), std::string::npos) << r.err;
        bytes got = readfile(s.path(out));
        if (std::string(c.file) != "b.imd") {   // a sector written whole where BASE's was one byte
            EXPECT_EQ(got.size(), c.base.size());
        }
        for (const auto& k : c.kept)
            EXPECT_TRUE(got.compare(k.first, k.second, c.base, k.first, k.second) == 0)
                << "bytes " << k.first << " to " << k.first + k.second - 1 << " differ";
        std::string within = c.bound.substr(std::string(c.file).size());
        EXPECT_EQ(forms(s, out + within), forms(s, c.bound));
        runresult cat = run(VOLCAT_BIN, {"-i", out + within, "new.txt"}, s);
        EXPECT_NE(cat.out.find("NEW   .TXT      1"), std::string::npos) << cat.out << cat.err;
    }
    // A capture keeps its comment, modes, numbering and maps; a sector marked
    // deleted stays so.
    bytes got = readfile(s.path("new-b.imd"));
    EXPECT_EQ(imdlayout(got), imdlayout(imd));
}

// A compressed or archived BASE, a VHD disk and a volume inside a volume give
// a logical image, said once on standard error; --logical asks for one of any
// BASE, and --physical or --imd for a diskette's forms.
TEST(BaseForm, OtherFormsGiveALogicalImage)
{
    scratch s;
    s.put("new.txt", "a new file\r\n");
    const bytes rx01 = volume(494);
    s.put("b.dsk.gz", pw::compress(vb::toraw(rx01, vb::SINGLE), pw::GZIP));
    s.put("kit.tar", pw::archive({{"b.rx01", vb::toraw(rx01, vb::SINGLE)}}, pw::TAR));
    s.put("outer.dsk", vb::onesegment({vb::file("LD1.DSK", rx01)}, 800).image());
    s.put("b.rx01", vb::toraw(rx01, vb::SINGLE));
    const struct {
        std::vector<std::string> args;
        std::size_t size;
        const char* said;   // on standard error, once; empty: nothing of the form
    } cases[] = {
        {{"--from=b.dsk.gz"}, 494 * 512, "BASE's form (gzip) is not written"},
        {{"--from=kit.tar@b.rx01"}, 494 * 512, "BASE's form (tar member) is not written"},
        {{"--from=outer.dsk@LD1.DSK"}, 494 * 512, "BASE's form (volume's file) is not written"},
        {{"--from=b.rx01", "--logical"}, 494 * 512, ""},
        {{"--from=b.dsk.gz", "--physical"}, 256256, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::vector<std::string> args = c.args;
        args.push_back("-f");
        args.push_back("out.dsk");
        args.push_back("new.txt");
        runresult r = run(VOLMAKE_BIN, args, s);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readfile(s.path("out.dsk")).size(), c.size);
        std::size_t at = r.err.find("logical image");
        if (*c.said) {
            EXPECT_NE(r.err.find(std::string("out.dsk is a logical image: ") + c.said), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("logical image", at + 1), std::string::npos) << "said once: " << r.err;
        } else {
            EXPECT_EQ(at, std::string::npos) << r.err;
        }
    }
    runresult r = run(VOLMAKE_BIN, {"--from=b.rx01", "--logical", "--imd", "x.dsk"}, s);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--imd and --logical are two forms: give one"), std::string::npos) << r.err;
}

// volmake --replace changes BASE itself, in its form: through a symbolic
// link, which stays one, to a new file of the old one's mode; a partition is
// written back into its disk.
TEST(BaseForm, ReplaceChangesBaseInItsForm)
{
    scratch s;
    s.put("new.txt", "a new file\r\n");
    bytes rx01 = vb::toraw(volume(494), vb::SINGLE);
    rx01.replace(0, 26 * 128, marked(26 * 128, 't'));
    s.put("b.rx01", rx01);
    ASSERT_EQ(chmod(s.path("b.rx01").c_str(), 0640), 0);
    ASSERT_EQ(symlink("b.rx01", s.path("l.rx01").c_str()), 0);
    struct stat before, after, link;
    ASSERT_EQ(stat(s.path("b.rx01").c_str(), &before), 0);
    runresult r = run(VOLMAKE_BIN, {"--replace", "--from=l.rx01", "new.txt"}, s);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(s.path("b.rx01").c_str(), &after), 0);
    ASSERT_EQ(lstat(s.path("l.rx01").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file, renamed over the old one";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    bytes got = readfile(s.path("b.rx01"));
    ASSERT_EQ(got.size(), rx01.size());
    EXPECT_EQ(got.substr(0, 26 * 128), rx01.substr(0, 26 * 128));
    EXPECT_NE(run(VOLCAT_BIN, {"-i", "b.rx01", "new.txt"}, s).out.find("NEW   .TXT      1"), std::string::npos);

    const bytes big = vb::partitions(vb::bigdisk());
    s.put("big.dsk", big);
    r = run(VOLMAKE_BIN, {"--replace", "--from=big.dsk@1", "new.txt"}, s);
    ASSERT_EQ(r.status, 0) << r.err;
    got = readfile(s.path("big.dsk"));
    ASSERT_EQ(got.size(), big.size());
    EXPECT_TRUE(got.compare(0, 65536u * 512, big, 0, 65536u * 512) == 0);
    EXPECT_NE(run(VOLCAT_BIN, {"-i", "big.dsk@1", "new.txt"}, s).out.find("NEW   .TXT      1"), std::string::npos);
    EXPECT_EQ(run(VOLCAT_BIN, {"-i", "big.dsk@0", "new.txt"}, s).out.find("NEW   .TXT"), std::string::npos);
}

// What --replace refuses, saying why, BASE left as it was: a block device, a
// file of other hard links, a file another run holds the lock of, one the
// user may not write, a form that is not written back, a form asked for.
TEST(BaseForm, ReplaceRefusesWhatItCannotReplace)
{
    scratch s;
    s.put("new.txt", "a new file\r\n");
    const bytes rx01 = volume(494);
    s.put("b.dsk", rx01);
    s.put("linked.dsk", rx01);
    ASSERT_EQ(link(s.path("linked.dsk").c_str(), s.path("other.dsk").c_str()), 0);
    s.put("locked.dsk", rx01);
    s.put("ro.dsk", rx01);
    ASSERT_EQ(chmod(s.path("ro.dsk").c_str(), 0444), 0);
    s.put("b.dsk.gz", pw::compress(rx01, pw::GZIP));
    s.put("b.vhd", vhdw::fixed(rx01));
    s.put("outer.dsk", vb::onesegment({vb::file("LD1.DSK", rx01)}, 800).image());
    struct stat st;
    const bool loop = stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode);
    const struct {
        std::vector<std::string> args;
        const char* file;   // BASE's file, unchanged after the refusal
        const char* said;
    } cases[] = {
        {{"--from=linked.dsk"}, "linked.dsk", "has 1 other hard link, which would keep the old volume"},
        {{"--from=locked.dsk"}, "locked.dsk", "is locked by"},
        {{"--from=ro.dsk"}, "ro.dsk", "you may not write it"},
        {{"--from=b.dsk.gz"}, "b.dsk.gz", "BASE's form (gzip) is not written, so it cannot be replaced"},
        {{"--from=b.vhd"}, "b.vhd", "BASE's form (VHD fixed disk) is not written, so it cannot be replaced"},
        {{"--from=outer.dsk@LD1.DSK"}, "outer.dsk", "BASE's form (volume's file) is not written"},
        {{"--from=b.dsk", "--logical"}, "b.dsk", "--replace writes BASE in its own form"},
        {{}, "b.dsk", "--replace changes BASE: give --from=BASE"},
        {{"--from=/dev/loop0"}, "", "/dev/loop0: is a block device, whose volume is never replaced"},
    };
    int held = open(s.path("locked.dsk").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        if (std::string(c.said).find("may not write") != std::string::npos && geteuid() == 0) {
            std::cout << "[  SKIPPED ] a file the user may not write: root may write any\n";
            continue;
        }
        if (!*c.file && !loop) {
            std::cout << "[  SKIPPED ] a block device: /dev/loop0 is none here\n";
            continue;
        }
        const bytes was = *c.file ? readfile(s.path(c.file)) : bytes();
        std::vector<std::string> args = {"--replace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("new.txt");
        runresult r = run(VOLMAKE_BIN, args, s);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (*c.file) {
            EXPECT_TRUE(readfile(s.path(c.file)) == was);
        }
    }
    close(held);
    EXPECT_EQ(listdir(s.dir).size(), 9u) << "no temporary left";
}
