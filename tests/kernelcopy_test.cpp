// kernelcopy_test.cpp --- files copied from an image to a DOS file inside the host's kernel
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/host.h"
#include "tests/support/faultdev.h"
#include "image/dev/filedev.h"
#include "dos/hostcopy.h"
#include "tests/support/capture.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"
#include "volget/dosdisk.h"

namespace {

std::string varied(std::size_t n, unsigned seed)
{
    std::string b(n, '\0');
    for (std::size_t i = 0; i < n; i++)
        b[i] = static_cast<char>((i * 131 + i / 512 * 7 + seed) & 0xff);
    return b;
}

}   // namespace

// Each way copies the bytes asked for, from where they are asked for, to where
// the file being written stands, and says how many there were.
TEST(HostCopy, EveryWayCopiesTheRangeAskedFor)
{
    scratch s;
    const std::string data = varied(700 * 1024, 1);   // more than one buffer of the last way
    s.put("in", data);
    const struct {
        const char* what;
        dos::copyway way;
        unsigned long long off, len;
        unsigned long long copied;   // what there is to copy
    } cases[] = {
        {"copy_file_range", dos::COPY_RANGE, 4096, 300 * 1024, 300 * 1024},
        {"sendfile", dos::SEND_FILE, 512, 600 * 1024, 600 * 1024},
        {"read and write", dos::READ_WRITE, 1000, 650 * 1024, 650 * 1024},
        {"past the end of the file", dos::READ_WRITE, 600 * 1024, 200 * 1024, 100 * 1024},
        {"past the end, in the kernel", dos::COPY_RANGE, 600 * 1024, 200 * 1024, 100 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.put("out", "head");
        int in = open(s.path("in").c_str(), O_RDONLY);
        int out = open(s.path("out").c_str(), O_WRONLY);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        ASSERT_EQ(lseek(out, 4, SEEK_SET), 4);
        dos::copyway way = c.way;
        EXPECT_EQ(dos::hostcopy(in, c.off, out, c.len, way), c.copied);
        EXPECT_GE(way, c.way);
        EXPECT_EQ(lseek(out, 0, SEEK_CUR), static_cast<off_t>(4 + c.copied));
        close(in);
        close(out);
        EXPECT_TRUE(readfile(s.path("out")) == "head" + data.substr(c.off, c.copied));
    }
}

// The kernel's copy is kept for offsets at the same place within a page; a
// file whose data begins elsewhere in a page than where it goes is read and
// written.
TEST(HostCopy, OffsetsInDifferentPlacesOfAPageAreReadAndWritten)
{
    const struct {
        unsigned long long in, out;
        dos::copyway works, chosen;
    } cases[] = {
        {36864, 0, dos::COPY_RANGE, dos::COPY_RANGE},  {35840, 0, dos::COPY_RANGE, dos::READ_WRITE},
        {35840, 3072, dos::SEND_FILE, dos::SEND_FILE}, {512, 4096 + 512, dos::COPY_RANGE, dos::COPY_RANGE},
        {512, 1024, dos::SEND_FILE, dos::READ_WRITE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dos::waybetween(c.in, c.out, c.works), c.chosen) << c.in << " to " << c.out;
}

// The copy tool copies a large file of an image inside the kernel, and a block
// that cannot be read still ends the kernel's copy there: salvaging, the DOS
// file holds exactly the blocks before it, zeros for it, and the blocks after.
TEST(KernelCopy, CopiesTheFileAndStopsAtABlockThatCannotBeRead)
{
    scratch s;
    s.mkdir("out");
    const std::string big = varied(500 * 512, 2);
    const vb::volume v = vb::onesegment({vb::file("SMALL.DAT", varied(3 * 512, 3)), vb::file("BIG.DAT", big)}, 600);
    const std::string image = s.put("rt.dsk", v.image());
    const long start = 8 + 3;   // BIG.DAT follows SMALL.DAT

    const struct {
        const char* what;
        long bad;   // a block that fails, or 0
    } cases[] = {
        {"whole", 0},
        {"a bad block inside it", start + 300},
        {"a bad first block", start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dos::thehost().dirs.forget();
        rmtree(s.path("out/BIG.DAT"));
        dos::devstack stack;
        ASSERT_TRUE(dos::pushhostfile(stack, image, "VOL_D").ok);
        auto fault = std::make_unique<dos::faultdev>(stack.top(), "rt.dsk");
        dos::faultdev* reads = fault.get();
        if (c.bad)
            fault->fail(static_cast<unsigned long long>(c.bad));
        stack.push(std::move(fault));
        dos::thehost().drives.bindvolume(3, stackvolume(std::move(stack), image));
        dos::thehost().drives.binddirectory(4, s.path("out"));

        auto copy = [] {
            DOSdisk d;
            d.opts.salvage = d.opts.keepgoing = true;
            char dest[] = "E:";
            d.setdest(dest);
            RTdisk src;
            char spec[] = "D:BIG.DAT";
            src.setsrc(spec);
            d.copy(src);
        };
        if (!c.bad) {
            std::string out = captured(copy);
            EXPECT_EQ(out, "VOLGET D:BIG.DAT E:\\*.*\nCopying files...\nD:BIG.DAT to: E:\\BIG.DAT\n");
            EXPECT_TRUE(readfile(s.path("out/BIG.DAT")) == big);
            // Read block by block, the file would be 500 reads of the device.
            EXPECT_LT(reads->reads(), 20u);
        } else {
            testing::internal::CaptureStderr();
            captured(copy);
            std::string err = testing::internal::GetCapturedStderr();
            std::string rel = std::to_string(c.bad - start);
            EXPECT_EQ(err, "unit_tests: D:BIG.DAT: block " + rel + " of the file (volume block " +
                               std::to_string(c.bad) + ") cannot be read, written as zeros: rt.dsk: block " +
                               std::to_string(c.bad) + ": Input/output error\n");
            std::string want = big;
            want.replace(static_cast<std::size_t>(c.bad - start) * 512, 512, std::string(512, '\0'));
            EXPECT_TRUE(readfile(s.path("out/BIG.DAT")) == want);
            // Past the block, the rest goes inside the kernel again.
            EXPECT_LT(reads->reads(), 30u);
        }
        dos::thehost().drives.unbind(3);
        dos::thehost().drives.unbind(4);
    }
}
