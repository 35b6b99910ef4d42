// toolforms_test.cpp --- images in the forms other programs write, made at test time by Debian's tools
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/base/shellword.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

runresult volcat(const std::string& binding)
{
    return runprog(VOLCAT_BIN, {}, {{"VOL_D", binding}, {"SOURCE_DATE_EPOCH", "0"}});
}

// A second volume, so that an archive holds two and one must be named.
vb::volume other_volume()
{
    vb::volume v = vb::onesegment({vb::file("OTHER.TXT", vb::blocks(3, 'o'))}, 300);
    v.volid = "OTHER";
    return v;
}

// Runs command in dir with sh; true when it exits 0.
bool shell(const std::string& dir, const std::string& command)
{
    std::string line = "cd " + dos::shellword(dir) + " && { " + command + "; } >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

struct toolform {
    const char* what;
    std::vector<std::string> tools;   // the programs that make it, each "name (Debian package)"
    const char* command;    // run in a directory holding disks/rt11.dsk and disks/other.dsk; writes "out"
    const char* member;     // what follows "@" in the binding; empty: none
};

// Each form is made from the same two volumes; "disks" holds them.
const toolform FORMS[] = {
    {"compress", {"compress (ncompress)"}, "compress -c disks/rt11.dsk > out", ""},
    {"tar_Z", {"compress (ncompress)"}, "tar -cf - disks | compress -c > out", "disks/rt11.dsk"},
    {"lz4", {"lz4 (lz4)"}, "lz4 -q -c disks/rt11.dsk > out", ""},
    {"lzma", {"xz (xz-utils)"}, "xz --format=lzma -c disks/rt11.dsk > out", ""},
    {"cpio_newc", {"cpio (cpio)"}, "find disks | cpio -o -H newc > out", "disks/rt11.dsk"},
    {"cpio_odc", {"cpio (cpio)"}, "find disks | cpio -o -H odc > out", "disks/rt11.dsk"},
    {"cpio_binary", {"cpio (cpio)"}, "find disks | cpio -o > out", "disks/rt11.dsk"},
    {"cpio_lz4", {"cpio (cpio)", "lz4 (lz4)"}, "find disks | cpio -o -H newc | lz4 -q > out", "disks/rt11.dsk"},
    {"iso9660", {"xorriso (xorriso)"}, "xorriso -as mkisofs -quiet -graft-points -o out /disks=disks", "disks/rt11.dsk"},
    {"iso9660_gz", {"xorriso (xorriso)"}, "xorriso -as mkisofs -quiet -graft-points -o - /disks=disks | gzip > out", "disks/rt11.dsk"},
};

class ToolForm : public ::testing::TestWithParam<toolform> {};

}  // namespace

// The form lists as the image itself; of an archive, the file named.
TEST_P(ToolForm, ReadsAsTheImage)
{
    const toolform& f = GetParam();
    for (const std::string& tool : f.tools)
        if (onpath(tool.substr(0, tool.find(' '))).empty())
            GTEST_SKIP() << tool << " is not installed";
    scratch s;
    const vb::bytes image = example_volume().image();
    s.mkdir("disks");
    s.put("disks/rt11.dsk", image);
    s.put("disks/other.dsk", other_volume().image());
    runresult plain = volcat(s.path("disks/rt11.dsk"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_TRUE(shell(s.dir, f.command)) << f.command;

    const std::string file = s.path("out");
    std::string binding = file + (*f.member ? std::string("@") + f.member : "");
    runresult cat = volcat(binding);
    EXPECT_EQ(cat.out, plain.out) << f.what;
    EXPECT_EQ(cat.err, "") << f.what;
    EXPECT_EQ(cat.status, 0) << f.what;
    if (*f.member) {
        // Without the name, the archive's two volumes are named.
        runresult two = volcat(file);
        EXPECT_EQ(two.status, 1) << f.what;
        EXPECT_NE(two.err.find(" holds 2 files: "), std::string::npos) << f.what << ": " << two.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ToolForm, ::testing::ValuesIn(FORMS),
                         [](const ::testing::TestParamInfo<toolform>& i) { return std::string(i.param.what); });

// Signatures short or plain enough that an RT-11 volume could hold them (an
// lzma header or a binary cpio header at its start, "CD001" where a CD has
// its first volume descriptor) are taken only where block 6 holds no RT-11
// directory; elsewhere the form is read, and its damage reported.
TEST(WeakSignatures, YieldToAnRT11Directory)
{
    scratch s;
    const std::string lzmahead("\x5d\x00\x00\x80\x00\xff\xff\xff\xff\xff\xff\xff\xff\x00", 14);
    const std::string cpiohead("\xc7\x71", 2);
    const std::string cd("\x01" "CD001\x01", 7);
    vb::volume v = vb::onesegment({vb::file("BIG.DAT", vb::blocks(100, 'b'))});
    const vb::bytes image = v.image();
    const struct {
        const char* what;
        std::size_t at;
        std::string bytes;
    } cases[] = {
        {"lzma", 0, lzmahead},
        {"cpio", 0, cpiohead + std::string(24, '\1')},
        {"iso9660", 16 * 2048, cd},   // in BIG.DAT's data
    };
    for (const auto& c : cases) {
        vb::bytes vol = image;
        vol.replace(c.at, c.bytes.size(), c.bytes);
        runresult cat = volcat(s.put("vol.dsk", vol));
        EXPECT_EQ(cat.status, 0) << c.what << ": " << cat.err;
        EXPECT_NE(cat.out.find("BIG   .DAT    100"), std::string::npos) << c.what << ": " << cat.out;

        // No directory: the form is read, and found damaged.
        vb::bytes junk(image.size(), '\x55');
        junk.replace(c.at, c.bytes.size(), c.bytes);
        const std::string path = s.put("junk.dsk", junk);
        cat = volcat(path);
        EXPECT_EQ(cat.status, 1) << c.what;
        EXPECT_EQ(cat.err.rfind("Disk problem: " + path + ": cannot be unpacked: ", 0), 0u) << c.what << ": " << cat.err;
    }
}

// A RAR archive goes to libarchive's RAR readers; one they cannot read is
// named as a RAR archive, with the tools that read it.
TEST(Rar, AnArchiveThatCannotBeReadIsNamed)
{
    scratch s;
    for (const std::string& magic : {std::string("Rar!\x1a\x07\x00", 7), std::string("Rar!\x1a\x07\x01\x00", 8)}) {
        const std::string path = s.put("disks.rar", magic + std::string(4096, '\0'));
        runresult cat = volcat(path);
        EXPECT_EQ(cat.status, 1);
        EXPECT_EQ(cat.err.rfind("Disk problem: " + path + ": is a RAR archive that cannot be unpacked here: ", 0), 0u)
            << cat.err;
        const std::string tail = "; unpack it with unrar or unar and bind the image itself\n";
        EXPECT_EQ(cat.err.substr(cat.err.size() - std::min(cat.err.size(), tail.size())), tail) << cat.err;
    }
}
