// rx50_test.cpp --- RX50 diskettes as the drive lays them out, raw and captured, read and written
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/imdwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/tdwriter.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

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
        bool same;    // the copy is the file
        bool drive;   // read in the drive's layout, as volcat --layers names it
    } forms[] = {
        {"raw, the drive's layout", vb::torx50(image), true, true},
        {"ImageDisk, the drive's layout", imd(vb::torx50(image)), true, true},
        {"ImageDisk, logical order", imd(image), true, false},
        {"raw, skew 3", vb::torx50(image, 3), false, true},
        {"ImageDisk, skew 3", imd(vb::torx50(image, 3)), false, true},
    };
    int n = 0;
    for (const auto& f : forms) {
        SCOPED_TRACE(f.what);
        const std::string path = s.put("form" + std::to_string(++n), f.file);
        runresult got = volcat(path);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.out, want.out);
        runresult layers = runprog(VOLCAT_BIN, {"--layers", "-i", path});
        EXPECT_EQ(layers.status, 0) << layers.err;
        EXPECT_EQ(layers.out.find("RX50 drive order  409 600 bytes\n") != std::string::npos, f.drive) << layers.out;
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
    // A copy with --from keeps the drive's layout, raw or captured.
    s.put("new.txt", "a new file\r\n");
    for (const char* image : {"v--physical.img", "v--imd.img"}) {
        const std::string copy = std::string("copy-") + image;
        runresult r = runprog(VOLMAKE_BIN, {"--from=" + std::string(image), copy, "new.txt"}, utc, s.dir);
        ASSERT_EQ(r.status, 0) << image << ": " << r.err;
        EXPECT_EQ(r.err.find("logical image"), std::string::npos) << r.err;
        runresult layers = runprog(VOLCAT_BIN, {"--layers", "-i", copy}, {}, s.dir);
        EXPECT_NE(layers.out.find("RX50 drive order  409 600 bytes\n"), std::string::npos) << layers.out;
        EXPECT_NE(volcat(s.path(copy)).out.find("NEW   .TXT      1"), std::string::npos) << copy;
        EXPECT_TRUE(copied(s, s.path(copy), "out-" + copy) == longtext().substr(0, 700 * vb::BLOCK)) << copy;
    }
}

namespace {

// libdsk's formats of the three diskettes, for dsktrans to write them: one
// side, sectors numbered from 1, every track alike.
const char* const LIBDSKRC =
    "[rx01]\ndescription = DEC RX01\nsides = alt\ncylinders = 77\nheads = 1\n"
    "secsize = 128\nsectors = 26\nsecbase = 1\ndatarate = HD\nrecmode = FM\n\n"
    "[rx02]\ndescription = DEC RX02\nsides = alt\ncylinders = 77\nheads = 1\n"
    "secsize = 256\nsectors = 26\nsecbase = 1\ndatarate = HD\nrecmode = MFM\n\n"
    "[rx50]\ndescription = DEC RX50\nsides = alt\ncylinders = 80\nheads = 1\n"
    "secsize = 512\nsectors = 10\nsecbase = 1\ndatarate = SD\nrecmode = MFM\n";

bool libdskloads()
{
    return dlopen("libdsk.so.4", RTLD_NOW | RTLD_LOCAL) != nullptr;
}

// The Teledisk capture libdsk's dsktrans writes of a raw diskette image in
// the format named (LIBDSKRC, read from the scratch directory as $HOME).
bytes teledisk(const scratch& s, const bytes& raw, const std::string& format)
{
    s.put(".libdskrc", LIBDSKRC);
    const std::string in = s.put("raw.img", raw), out = s.path("disk.td0");
    rmtree(out);
    runresult r = runprog(onpath("dsktrans"), {"-itype", "raw", "-otype", "tele", "-format", format, in, out},
                          {{"HOME", s.dir}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return readfile(out);
}

// The capture with one sector's flags set (0x02 a data error, 0x20 no data,
// its data then dropped): the records of an uncompressed capture walked as
// dsktrans writes them.  Unchanged when it has no such sector.
bytes marked(bytes td, unsigned cyl, unsigned sector, unsigned flags)
{
    std::size_t p = 12;
    if (static_cast<unsigned char>(td[7]) & 0x80)
        p += 10 + vb::getword(td, p + 2);   // the comment
    while (p + 4 <= td.size()) {
        unsigned count = static_cast<unsigned char>(td[p]), c = static_cast<unsigned char>(td[p + 1]);
        p += 4;
        if (count == 255)
            break;
        for (unsigned i = 0; i < count && p + 6 <= td.size(); i++) {
            std::size_t header = p, data = p + 6;
            unsigned had = static_cast<unsigned char>(td[header + 4]);
            p = data + ((had & 0x30) ? 0 : 2 + vb::getword(td, data));
            if (c == cyl && static_cast<unsigned char>(td[header + 2]) == sector) {
                td[header + 4] = static_cast<char>(flags);
                if ((flags & 0x30) && !(had & 0x30)) {
                    td.erase(data, p - data);
                    p = data;
                }
            }
        }
    }
    return td;
}

}   // namespace

// A Teledisk capture that libdsk writes of an RX01, an RX02 or an RX50 (in
// its drive's layout) lists and copies as the diskette's ImageDisk capture
// and its logical image do; a sector the capture marks bad fails the file
// that holds it, named as the capture's.  libdsk cannot write all a
// diskette holds: dsktrans writes every track alike (an RX02's track 0, of
// single density on the diskette, is written as the others), writes no
// sector as bad (the test marks them in the file), and writes no "advanced
// compression" (the test support compresses its capture).
TEST(Teledisk, CapturesReadAsTheDisketteTheyHold)
{
    scratch s;
    // A volume whose boot block begins as a capture does is read as it is.
    bytes volume = longvolume();
    volume.replace(0, 6, bytes("TD\0\0\x15\0", 6));
    runresult plain = volcat(s.put("td.dsk", volume));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("LONG  .TXT"), std::string::npos) << plain.out;
    if (!libdskloads()) {
        // The refusal names what to install; a capture needs no dsktrans for it.
        runresult r = volcat(s.put("x.td0", bytes("TD\0\0\x15\0", 6) + bytes(500, '\0')));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("install libdsk4"), std::string::npos) << r.err;
        GTEST_SKIP() << "libdsk (Debian: libdsk4) is not installed";
    }
    if (onpath("dsktrans").empty())
        GTEST_SKIP() << "dsktrans (Debian: libdsk-utils) is not installed";
    const bytes rx50 = longvolume(), text01 = numberedlines(480), text02 = numberedlines(970);
    const bytes rx01 = vb::onesegment({vb::file("LONG.TXT", text01, vb::dateword(6, 5, 1984))}, 494).image();
    const bytes rx02 = vb::onesegment({vb::file("LONG.TXT", text02, vb::dateword(6, 5, 1984))}, 988).image();
    const struct {
        const char* format;
        bytes logical, raw, text;
        unsigned cyl, sector;   // a sector of LONG.TXT
    } disks[] = {
        {"rx50", rx50, vb::torx50(rx50), longtext(), 40, 5},
        {"rx01", rx01, vb::toraw(rx01, vb::SINGLE), text01, 40, 5},
        {"rx02", rx02, vb::toraw(rx02, vb::DOUBLE), text02, 40, 5},
    };
    for (const auto& d : disks) {
        SCOPED_TRACE(d.format);
        const runresult want = volcat(s.put("logical.dsk", d.logical));
        ASSERT_EQ(want.status, 0) << want.err;
        const bytes td = teledisk(s, d.raw, d.format);
        ASSERT_EQ(td.compare(0, 2, "TD"), 0);
        // As dsktrans wrote it, and in the advanced compression.
        for (const bytes& capture : {td, tdw::advanced(td)}) {
            const std::string path = s.put(std::string(d.format) + "-" + capture.substr(0, 2) + ".td0", capture);
            runresult got = volcat(path);
            EXPECT_EQ(got.status, 0) << path << ": " << got.err;
            EXPECT_EQ(got.err, "");
            EXPECT_EQ(got.out, want.out) << path;
            EXPECT_TRUE(copied(s, path, "out-" + path.substr(path.rfind('/') + 1)) == d.text) << path;
            runresult layers = runprog(VOLCAT_BIN, {"--layers", "-i", path});
            EXPECT_NE(layers.out.find("Teledisk  "), std::string::npos) << layers.out;
        }

        const struct {
            unsigned flags;
            const char* says;
        } bad[] = {{0x02, "has a data error in the Teledisk capture"},
                   {0x20, "is unavailable in the Teledisk capture"}};
        for (const auto& b : bad) {
            const std::string damaged = s.put("bad.td0", marked(td, d.cyl, d.sector, b.flags));
            EXPECT_EQ(volcat(damaged).out, want.out) << "the directory reads";
            s.mkdir("bad");
            runresult r = runprog(VOLGET_BIN, {"LONG.TXT", "bad"}, {{"VOL_D", damaged}}, s.dir);
            rmtree(s.path("bad"));
            EXPECT_EQ(r.status, 1);
            const std::string where = "cylinder " + std::to_string(d.cyl) + " head 0 sector " +
                                      std::to_string(d.sector);
            EXPECT_NE(r.err.find(where + " " + b.says), std::string::npos) << r.err;
        }
    }
}

// Without libdsk a capture is refused, saying what to install: libdsk is
// hidden from a volcat run in a mount namespace of its own, an empty file
// bound over it (which needs root, as CI has).
TEST(Teledisk, WithoutLibdskTheRefusalNamesThePackage)
{
    void* lib = dlopen("libdsk.so.4", RTLD_NOW | RTLD_LOCAL);
    Dl_info where;
    if (!lib || !dladdr(dlsym(lib, "dsk_open"), &where) || !where.dli_fname)
        GTEST_SKIP() << "libdsk (Debian: libdsk4) is not installed";
    char* real = realpath(where.dli_fname, nullptr);
    ASSERT_NE(real, nullptr) << where.dli_fname;
    const std::string path = real;
    std::free(real);
    if (onpath("unshare").empty() || geteuid() != 0)
        GTEST_SKIP() << "hiding libdsk needs root and unshare (util-linux)";
    scratch s;
    imdw::capture cap = imdw::fromlogical(vb::torx50(longvolume()), 10, 1);
    const std::string td = s.put("x.td0", tdw::write(cap));
    runresult r = runprog(
        onpath("unshare"),
        {"--mount", "sh", "-c", "mount --bind /dev/null \"$1\" && exec \"$2\"", "sh", path, VOLCAT_BIN},
        {{"VOL_D", td}});
    if (r.err.find("unshare: ") == 0 || r.err.find("mount: ") == 0)
        GTEST_SKIP() << "no mount namespace here: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(
                  "Disk problem: " + td + ": is a Teledisk capture, and libdsk, which reads it, cannot be loaded (", 0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find("); install libdsk4, or convert it to ImageDisk"), std::string::npos) << r.err;
    EXPECT_EQ(volcat(td).status, 0) << "with libdsk it reads";
}

// A capture on which libdsk's reader writes past its buffers (the volume
// fuzz target found it; under the sanitizer the overflow is reported in
// tele_open) is refused, and the process that opened it goes on: libdsk runs
// in a child of its own.
TEST(Teledisk, ACaptureThatBreaksLibdskIsRefused)
{
    if (!libdskloads())
        GTEST_SKIP() << "libdsk (Debian: libdsk4) is not installed";
    static const char BREAKS[] =
        "\x54\x44\x00\xc6\x15\x00\x03\x00\x00\x01\x56\x45\x0a\x00\x00\x88"
        "\x00\x00\x01\x02\x00\x00\x05\x00\x01\x00\x01\x00\x00\x00\x00\x02"
        "\x02\x00\x9d\x39\x00\x02\x00\x06\x00\x00\x00\x00\x02\x00\x06\x00"
        "\x00\x00\xf0\xff\x0f\x01\xdd\x00\x00\x00\x02\xff\xff\x01\xf0\x01"
        "\x56\x45\x0a\x00\x00\x88\x00\x00\x01\x02\x00\x00\x05\x00\x01\x00"
        "\x01\x00\x00\x00\x00\x02\x02\x00\x9d\x39\x00\x02\x00\x06\x00\x00"
        "\x00\x00\x02\x00\x06\x00\x00\x00\xf0\xff\x0f\x01\xdd\x00\x00\x00"
        "\x02\xff\x00\x00\x03\x02\x00\x00";
    const bytes capture(BREAKS, sizeof BREAKS - 1);
    std::string why;
    EXPECT_FALSE(stackvolume(memorystack(capture, "x.td0"), "x.td0", &why));
    EXPECT_EQ(why.rfind("x.td0: is a Teledisk capture that cannot be read: libdsk ", 0), 0u) << why;
    scratch s;
    runresult r = volcat(s.put("x.td0", capture));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // What libdsk does with the capture depends on the heap it overruns: it
    // refuses it, or its child is brought down.  Either way one line, nothing
    // of what the C library says of the child's heap.
    const std::string head = "Disk problem: " + s.path("x.td0") +
                             ": is a Teledisk capture that cannot be read: libdsk ";
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// What libdsk's writer cannot write reads too: an RX02 capture whose track 0
// is of single density, with sectors marked bad, written by the test's own
// writer, reads as its ImageDisk capture does, the capture named as the
// Teledisk one.
TEST(Teledisk, ReadsAsItsImageDiskCapture)
{
    if (!libdskloads())
        GTEST_SKIP() << "libdsk (Debian: libdsk4) is not installed";
    scratch s;
    const bytes text = numberedlines(970);
    const bytes image = vb::onesegment({vb::file("LONG.TXT", text, vb::dateword(6, 5, 1984))}, 988).image();
    imdw::capture cap = imdw::fromraw(vb::toraw(image, vb::DOUBLE));
    ASSERT_EQ(cap.tracks[0].sizecode, 0u) << "track 0 of single density";
    ASSERT_TRUE(cap.mark(30, 0, 7, imdw::DATAERROR));
    ASSERT_TRUE(cap.mark(50, 0, 9, imdw::UNAVAILABLE));
    const std::string imd = s.put("x.imd", imdw::write(cap)), td = s.put("x.td0", tdw::write(cap));
    const runresult want = volcat(imd), got = volcat(td);
    EXPECT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    for (const std::string& image : {imd, td}) {
        const std::string out = s.mkdir(image == imd ? "imd" : "td");
        runresult r = runprog(VOLGET_BIN, {"--salvage", "LONG.TXT", out}, {{"VOL_D", image}}, s.dir);
        EXPECT_EQ(r.status, 1) << image << ": " << r.err;
        const std::string kind = image == imd ? "ImageDisk" : "Teledisk";
        for (const char* sector : {"cylinder 30 head 0 sector 7 has a data error in the ",
                                   "cylinder 50 head 0 sector 9 is unavailable in the "})
            EXPECT_NE(r.err.find(sector + kind + " capture"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(readfile(s.path("imd/LONG.TXT")) == readfile(s.path("td/LONG.TXT")));
}
