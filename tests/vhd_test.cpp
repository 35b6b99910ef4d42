// vhd_test.cpp --- VHD disks, fixed and dynamic, made at test time by qemu-img
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/base/shellword.h"
#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/vhdwriter.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

using vb::bytes;

// The program gets no arguments: the disk reaches it as the value of VOL_D, so binding may be a
// plain path or a path with @ and a member's name.
runresult volcat(const std::string& binding, const std::map<std::string, std::string>& more = {})
{
    std::map<std::string, std::string> env = {{"VOL_D", binding}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}};
    // insert leaves a key that is already there as it is, so more can add a variable such as
    // LD_LIBRARY_PATH but cannot replace VOL_D or SOURCE_DATE_EPOCH.
    env.insert(more.begin(), more.end());
    return runprog(VOLCAT_BIN, {}, env);
}

// The VHD qemu-img makes of the raw image at path: fixed or dynamic, its
// virtual disk of the image's own size (rounded up to a sector), not padded
// to a disk geometry.
bytes vhd(const scratch& s, const bytes& raw, bool fixed)
{
    // The two names are the same on each call, so a second call in one scratch directory writes
    // over the first disk; callers work from the bytes returned.
    const std::string in = s.put("raw.img", raw), out = s.path("disk.vhd");
    std::string cmd = "qemu-img convert -q -f raw -O vpc -o force_size=on" +
                      std::string(fixed ? ",subformat=fixed" : "") + " " + dos::shellword(in) + " " +
                      dos::shellword(out) + " 2>&1";
    // An EXPECT, since gtest's ASSERT macros return without a value and do not compile in a
    // function that returns bytes.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readfile(out);
}

// RTLD_NOW resolves all of the library's symbols at once, so one that is found but cannot be
// linked counts as not loading. Tests ask this before they expect a dynamic disk to be read.
bool libvhdi_loads()
{
    void* h = dlopen("libvhdi.so.1", RTLD_NOW | RTLD_LOCAL);
    return h != nullptr;
}

// Rewrites the type of a VHD's footers (4: differencing), with their checksums.
bytes retyped(bytes disk, unsigned type)
{
    // A dynamic disk has a copy of its footer at byte 0 as well as the footer in its last 512
    // bytes; a fixed disk begins with data, so there the first place lacks the "conectix" mark and
    // is passed over. The disk must be at least 512 bytes long, or the subtraction wraps.
    for (std::size_t at : {std::size_t(0), disk.size() - 512}) {
        if (disk.compare(at, 8, "conectix") != 0)
            continue;
        // The type is a big-endian number in bytes 60 to 63, so the last byte alone is enough for
        // a small type such as 4.
        disk[at + 63] = static_cast<char>(type);
        // The checksum in bytes 64 to 67 is not part of its own sum, so it is cleared before the
        // bytes are added up.
        for (int i = 64; i < 68; i++)
            disk[at + i] = 0;
        unsigned long sum = 0;
        for (int i = 0; i < 512; i++)
            sum += static_cast<unsigned char>(disk[at + i]);
        // The checksum is the one's complement of the sum, kept to 32 bits because unsigned long
        // may be wider. A sum of 0x1946 gives 0xffffe6b9, stored high byte first as ff ff e6 b9.
        sum = ~sum & 0xffffffffUL;
        for (int i = 0; i < 4; i++)
            disk[at + 64 + i] = static_cast<char>(sum >> (24 - 8 * i) & 0xff);
    }
    return disk;
}

}   // namespace

// The volume is the VHD's virtual disk, in every layout and every form the
// other forms compose with: a raw 8-inch diskette inside one reads as that
// diskette, the VHD's padding to a whole sector no part of it.
TEST(Vhd, FixedAndDynamicDisksReadAsTheirImage)
{
    if (onpath("qemu-img").empty())
        GTEST_SKIP() << "qemu-img (Debian: qemu-utils) is not installed";
    if (!libvhdi_loads())
        GTEST_SKIP() << "libvhdi (Debian: libvhdi1) is not installed";
    scratch s;
    const bytes image = example_volume().image();
    const std::string listing = volcat(s.put("plain.dsk", image)).out;
    // The listing of the bare image is what each VHD is compared with; were it empty, a program
    // that printed nothing would pass every comparison below.
    ASSERT_NE(listing, "");
    const struct {
        const char* what;
        bytes raw;
    } images[] = {
        {"logical", image},
        {"raw RX01", vb::toraw(image, vb::SINGLE)},
        {"raw RX02", vb::toraw(image, vb::DOUBLE)},
    };
    for (const auto& im : images) {
        for (bool fixed : {true, false}) {
            const std::string what = std::string(im.what) + (fixed ? ", fixed" : ", dynamic");
            const bytes disk = vhd(s, im.raw, fixed);
            // A file in a volume fills whole blocks, so the disk is padded with zeros to a
            // multiple of 512: 1000 bytes would get 24, and a multiple gets none because of the
            // outer remainder. The 20 spare blocks leave room for the 8 before the first file and
            // for the rounding up.
            vb::volume outer = vb::onesegment(
                {vb::file("DISK.VHD", disk + bytes((512 - disk.size() % 512) % 512, '\0'))},
                static_cast<unsigned>(disk.size() / 512 + 20));
            // Building this list also writes the files. The zip and the outer volume name the
            // member after the @, while the gzipped disk has no member to name.
            const std::vector<std::pair<std::string, std::string>> bindings = {
                {"as it is", s.put("disk.vhd", disk)},
                {"in a zip", s.put("disk.zip", pw::archive({{"disk.vhd", disk}}, pw::ZIP)) + "@disk.vhd"},
                {"gzipped", s.put("disk.vhd.gz", pw::compress(disk, pw::GZIP))},
                {"a file of a volume", s.put("outer.dsk", outer.image()) + "@DISK.VHD"},
            };
            for (const auto& b : bindings) {
                runresult cat = volcat(b.second);
                EXPECT_EQ(cat.out, listing) << what << ", " << b.first;
                EXPECT_EQ(cat.err, "") << what << ", " << b.first;
                EXPECT_EQ(cat.status, 0) << what << ", " << b.first;
            }
            // Each case has a directory of its own, so a PROG.MAC left by an earlier case cannot
            // pass for this one's.
            const std::string out = s.mkdir("out-" + std::string(im.what) + (fixed ? "-f" : "-d"));
            runresult get = runprog(VOLGET_BIN, {"prog.mac"}, {{"VOL_D", s.path("disk.vhd")}}, out);
            EXPECT_EQ(get.status, 0) << what << ": " << get.err;
            // PROG.MAC is 12 blocks from block 14 of the example volume. The comparison is with
            // the logical image even where the VHD holds a raw diskette, so it also proves that
            // the sectors were put back in order.
            EXPECT_TRUE(readfile(out + "/PROG.MAC") == image.substr(14 * 512, 12 * 512)) << what;
        }
    }
}

// A differencing disk needs its parent, and a dynamic one libvhdi: each is
// refused saying so, while a fixed disk needs no library.
TEST(Vhd, WhatCannotBeReadIsRefused)
{
    // libvhdi is not asked for, because each outcome below must be the same whether it is
    // installed or not.
    if (onpath("qemu-img").empty())
        GTEST_SKIP() << "qemu-img (Debian: qemu-utils) is not installed";
    scratch s;
    const bytes image = example_volume().image();
    const std::string dynamic = s.put("dynamic.vhd", vhd(s, image, false));
    const std::string fixed = s.put("fixed.vhd", vhd(s, image, true));
    // Nothing but the type and the checksums differs from the good dynamic disk, so the refusal
    // must come from the type itself.
    const std::string diff = s.put("diff.vhd", retyped(readfile(dynamic), 4));
    runresult d = volcat(diff);
    EXPECT_EQ(d.err, "Disk problem: " + diff +
                         ": is a differencing VHD disk, which holds only what changed from its "
                         "parent disk; merge the two into one (qemu-img convert -O raw) and bind that\n");
    EXPECT_EQ(d.status, 1);

    s.mkdir("lib");
    // A text file under the library's name, in a directory the loader searches before the system's
    // own, makes loading fail even where the real libvhdi is installed.
    const std::string bogus = s.put("lib/libvhdi.so.1", "not a shared object\n");
    const std::map<std::string, std::string> nolib = {{"LD_LIBRARY_PATH", s.path("lib")}};
    runresult dyn = volcat(dynamic, nolib);
    // The expected text stops where the loader's own words begin, since those differ between
    // systems; the advice that follows them is looked for separately.
    const std::string head = "Disk problem: " + dynamic +
                             ": is a dynamic VHD disk, and libvhdi, which reads it, cannot "
                             "be loaded (" +
                             bogus + ": ";
    EXPECT_EQ(dyn.err.substr(0, head.size()), head) << dyn.err;
    EXPECT_NE(
        dyn.err.find("); install libvhdi1, or convert it to a raw image (qemu-img convert -O raw) and bind that\n"),
        std::string::npos)
        << dyn.err;
    EXPECT_EQ(dyn.status, 1);
    runresult fix = volcat(fixed, nolib);
    EXPECT_EQ(fix.status, 0) << fix.err;
    EXPECT_NE(fix.out.find("PROG  .MAC"), std::string::npos);
}

// A dynamic disk whose block table or header is damaged reads wrong bytes or
// fails at the first read of a block: it is refused before, naming the fault.
// The disk: the footer's copy (bytes 0-511), the header (512-1535), the table
// (1536-2047), then blocks 0 to 10 of 4608 bytes (a sector's bitmap and 4096
// of data) from byte 2048, and the footer at 52736.
TEST(Vhd, ADamagedDynamicDiskIsRefusedNamingTheFault)
{
    scratch s;
    // The files fill blocks 8 to 87, so the volume's used part ends at 88 * 512 = 45056 bytes,
    // which is exactly 11 VHD blocks of 4096: blocks 0 to 10.
    const bytes image =
        vb::onesegment({vb::file("A.DAT", vb::blocks(40, 'a')), vb::file("B.DAT", vb::blocks(40, 'b'))}).image();
    const bytes sound = vhdw::dynamic(image, 4096, image.size());
    // The cases below use fixed offsets, so the size is pinned first: 2048 + 11 * 4608 = 52736,
    // and 512 more for the footer.
    ASSERT_EQ(sound.size(), 53248u);
    const std::string listing = volcat(s.put("plain.dsk", image)).out;
    // Table entries are big-endian sector numbers, 4 bytes each. Entry 2 lies at byte 1544, and
    // the value 13 puts its block at 13 * 512 = 6656, where block 1 already is.
    auto entry = [](bytes& d, unsigned k, unsigned long sector) {
        for (int i = 0; i < 4; i++)
            d[1536 + 4 * k + i] = static_cast<char>(sector >> (24 - 8 * i));
    };
    const bytes fixed = vhdw::fixed(image);
    // Each case does one kind of damage and gives the fault in full, offsets included. Block 11 is
    // used for the footer case because it has no data of its own in the sound disk. Setting byte
    // 100 of a header or footer leaves its checksum field alone, so the stored sum no longer
    // agrees. The fixed disk's footer follows the 494 blocks of data, at byte 252928.
    const struct {
        const char* what;
        std::function<void(bytes&)> damage;
        std::string fault;
    } cases[] = {
        {"two blocks at one place", [&](bytes& d) { entry(d, 2, 13); },
         "dynamic VHD disk: its block table puts blocks 1 and 2 both at byte 6656"},
        {"a block over another", [&](bytes& d) { entry(d, 2, 14); },
         "dynamic VHD disk: its block table puts block 2 at byte 7168, over block 1 (bytes 6656 to 11263)"},
        {"a block over the table", [&](bytes& d) { entry(d, 2, 3); },
         "dynamic VHD disk: its block table puts block 2 at byte 1536, over the block table (bytes 1536 to 2047)"},
        {"a block over the header", [&](bytes& d) { entry(d, 2, 1); },
         "dynamic VHD disk: its block table puts block 2 at byte 512, over the header (bytes 512 to 1535)"},
        {"a block over the footer's copy", [&](bytes& d) { entry(d, 2, 0); },
         "dynamic VHD disk: its block table puts block 2 at byte 0, over the footer (bytes 0 to 511)"},
        {"a block over the footer", [&](bytes& d) { entry(d, 11, 52736 / 512); },
         "dynamic VHD disk: its block table puts block 11 at byte 52736, over the footer (bytes 52736 to 53247)"},
        {"a block past the end", [&](bytes& d) { entry(d, 2, 0x1000); },
         "dynamic VHD disk: its block table puts block 2 at byte 2097152, past the end of the disk file (53248 "
         "bytes)"},
        {"the header's checksum", [&](bytes& d) { d[512 + 100] = 1; },
         "dynamic VHD disk: its header (at byte 512) fails its checksum"},
        {"the footer's checksum", [&](bytes& d) { d[52736 + 100] = 1; },
         "VHD disk: its footer (at byte 52736) fails its checksum"},
        {"the footer copy's checksum", [&](bytes& d) { d[100] = 1; },
         "VHD disk: its footer (at byte 0) fails its checksum"},
        {"a fixed disk's footer", [&](bytes& d) { d = fixed, d[image.size() + 100] = 1; },
         "VHD disk: its footer (at byte 252928) fails its checksum"},
    };
    // Each case damages a fresh copy, so faults do not add up. No libvhdi is needed here: the
    // refusal has to come before the library is used.
    for (const auto& c : cases) {
        bytes disk = sound;
        c.damage(disk);
        const std::string path = s.put("damaged.vhd", disk);
        runresult cat = volcat(path);
        EXPECT_EQ(cat.out, "") << c.what;
        EXPECT_EQ(cat.err, "Disk problem: " + path + ": is a damaged " + c.fault + "; bind a sound copy of the disk\n")
            << c.what;
        EXPECT_EQ(cat.status, 1) << c.what;
    }
    EXPECT_EQ(volcat(s.put("fixed.vhd", fixed)).out, listing);
    // Reading the sound dynamic disk is the one step that needs the library, so it alone is left
    // out where libvhdi is not there.
    if (libvhdi_loads()) {
        EXPECT_EQ(volcat(s.put("sound.vhd", sound)).out, listing);
    }
}
