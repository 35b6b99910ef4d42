// toolforms_test.cpp --- images in the forms other programs write, made at test time by Debian's tools
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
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
    const char* command;              // run in a directory holding disks/rt11.dsk and disks/other.dsk; writes "out"
    const char* member;               // what follows "@" in the binding; empty: none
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
    {"iso9660",
     {"xorriso (xorriso)"},
     "xorriso -as mkisofs -quiet -graft-points -o out /disks=disks",
     "disks/rt11.dsk"},
    {"iso9660_gz",
     {"xorriso (xorriso)"},
     "xorriso -as mkisofs -quiet -graft-points -o - /disks=disks | gzip > out",
     "disks/rt11.dsk"},
};

// The parameter, as GoogleTest prints it (and ctest names the test): its
// name, not the bytes of the struct.
void PrintTo(const toolform& f, std::ostream* os)
{
    *os << f.what;
}

class ToolForm : public ::testing::TestWithParam<toolform> {};

}   // namespace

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
    const std::string cd = std::string(1, '\x01') + "CD001" + std::string(1, '\x01');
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
        EXPECT_EQ(cat.err.rfind("Disk problem: " + path + ": cannot be unpacked: ", 0), 0u)
            << c.what << ": " << cat.err;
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

// RAR archives written here by hand, each to its published layout, with the
// image stored (no RAR program is free to make them): the marker, the
// archive's header, one file's header and its data, the end.
namespace rar {

using vb::bytes;

unsigned long crc32of(const bytes& b)
{
    unsigned long c = 0xffffffffUL;
    for (unsigned char ch : b) {
        c ^= ch;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? (c >> 1) ^ 0xedb88320UL : c >> 1;
    }
    return ~c & 0xffffffffUL;
}

bytes le(unsigned long v, int n)
{
    bytes b;
    for (int i = 0; i < n; i++)
        b += static_cast<char>(v >> (8 * i) & 0xff);
    return b;
}

// RAR 4: each block is its CRC (the low 16 bits of the CRC-32 of the rest),
// its type, flags and size, then what its type holds.
bytes block4(unsigned type, unsigned flags, const bytes& rest)
{
    bytes body = le(type, 1) + le(flags, 2) + le(7 + rest.size(), 2) + rest;
    return le(crc32of(body) & 0xffff, 2) + body;
}

bytes four(const std::string& name, const bytes& data)
{
    bytes file = le(data.size(), 4) + le(data.size(), 4) + le(3, 1) + le(crc32of(data), 4) + le(0x5a8e0000UL, 4) +
                 le(20, 1) + le(0x30, 1) + le(name.size(), 2) + le(0100644, 4) + name;
    return bytes("Rar!\x1a\x07\x00", 7) + block4(0x73, 0, le(0, 6)) + block4(0x74, 0x8000, file) + data +
           block4(0x7b, 0x4000, "");
}

// RAR 5: numbers are variable-length, seven bits a byte, lowest first; each
// header is the CRC-32 of what follows it, its size, then the header.
bytes vint(unsigned long long v)
{
    bytes b;
    do {
        unsigned char c = v & 0x7f;
        v >>= 7;
        b += static_cast<char>(v ? c | 0x80 : c);
    } while (v);
    return b;
}

bytes header5(const bytes& h)
{
    bytes sized = vint(h.size()) + h;
    return le(crc32of(sized), 4) + sized;
}

bytes five(const std::string& name, const bytes& data)
{
    // File: type 2, with a data area; its flags say a CRC-32 is there; stored
    // (method 0), written on Unix.
    bytes file = vint(2) + vint(0x0002) + vint(data.size()) + vint(0x0004) + vint(data.size()) + vint(0100644) +
                 le(crc32of(data), 4) + vint(0) + vint(1) + vint(name.size()) + name;
    return bytes("Rar!\x1a\x07\x01\x00", 8) + header5(vint(1) + vint(0) + vint(0)) + header5(file) + data +
           header5(vint(5) + vint(0) + vint(0));
}

}   // namespace rar

// libarchive's RAR 4 and RAR 5 readers give the image stored in an archive
// of either version.
TEST(Rar, StoredImagesAreRead)
{
    scratch s;
    const vb::bytes image = example_volume().image();
    const std::string listing = volcat(s.put("plain.dsk", image)).out;
    const struct {
        const char* what;
        vb::bytes (*make)(const std::string&, const vb::bytes&);
    } versions[] = {{"RAR 4", rar::four}, {"RAR 5", rar::five}};
    for (const auto& v : versions) {
        runresult one = volcat(s.put("one.rar", v.make("rt11.dsk", image)));
        EXPECT_EQ(one.out, listing) << v.what;
        EXPECT_EQ(one.err, "") << v.what;
        EXPECT_EQ(one.status, 0) << v.what;
    }
}
