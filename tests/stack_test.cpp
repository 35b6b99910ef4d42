// stack_test.cpp --- image forms and bad blocks, read through the device stack as the tools read them
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "image/dev/cachedev.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "tests/support/faultdev.h"
#include "tests/support/runprog.h"
#include "tests/support/simhtrailer.h"
#include "tests/volfixture.h"

namespace {

runresult volcat(const std::string& image)
{
    return runprog(VOLCAT_BIN, {}, {{"VOL_D", image}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}});
}

// The files volget *.* makes of an image, by name.
std::map<std::string, std::string> volget(const std::string& image, const std::string& dir)
{
    mkdir(dir.c_str(), 0777);
    runresult r = runprog(VOLGET_BIN, {"*.*", "."}, {{"VOL_D", image}}, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> files;
    for (const char* name : {"PROG.MAC", "PROG.OBJ", "NOTES"})
        files[name] = readfile(dir + "/" + name);
    return files;
}

// Blocks of a volume file: its bytes, or empty when it cannot be opened.
unsigned long blocksof(const std::string& path)
{
    dos::result r;
    auto vol = dos::openimage(path, "VOL_D", rt11::holdsdirectory, r);
    return vol ? vol->blocks() : 0;
}

// The listing example's volume with a file of marked blocks, so that a copy
// read from the wrong place shows.
vb::volume marked_example(unsigned blocks)
{
    vb::volume v = example_volume();
    v.blocks = blocks;
    std::string data;
    for (int i = 0; i < 12 * 512; i++)
        data += static_cast<char>(i * 7 + i / 512);
    v.segments[0].entries[0] = vb::file("PROG.MAC", data, vb::dateword(12, 3, 1985), true);
    return v;
}

}   // namespace

// Images a simulator wrote end with its metadata trailer: it is cut off, the
// layout is chosen from what is left, and the tools list and copy the volume as
// they do the same image without it.  A trailer whose CRC does not match is
// no trailer: the file is read whole.
TEST(Trailer, CutOffBeforeTheLayoutIsChosen)
{
    const vb::bytes rx01 = vb::toraw(marked_example(494).image(), vb::SINGLE);
    const vb::bytes rx02 = vb::toraw(marked_example(988).image(), vb::DOUBLE);
    const vb::bytes rk = marked_example(600).image();
    const struct {
        const char* what;
        vb::bytes plain;
        const char* drivetype;
        unsigned secsize;
        bool goodcrc;
        unsigned long blocks;   // of the volume with the trailer
        const char* refused;    // standard error of volcat when it cannot list it; empty: lists as plain
    } cases[] = {
        {"raw RX01", rx01, "RX01", 128, true, 494, ""},
        {"raw RX02", rx02, "RX02", 256, true, 988, ""},
        {"logical", rk, "RK05", 512, true, 600, ""},
        {"logical, CRC off", rk, "RK05", 512, false, 601, ""},
        {"raw RX01, CRC off", rx01, "RX01", 128, false, 501,
         "Disk problem: drive D: holds no RT-11 directory (block 6 is no directory segment: it gives 0 "
         "directory segments, not 1 to 31); check that VOL_D names an RT-11 volume\n"},
    };
    scratch tmp;
    const std::string t = tmp.dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string plain = t + "/plain.dsk", trailed = t + "/trailed.dsk";
        writefile(plain, c.plain);
        writefile(trailed, vb::withtrailer(c.plain, c.drivetype, c.secsize, c.goodcrc));
        EXPECT_EQ(blocksof(trailed), c.blocks);

        runresult want = volcat(plain), got = volcat(trailed);
        ASSERT_EQ(want.status, 0) << want.err;
        if (*c.refused) {
            EXPECT_EQ(got.err, c.refused);
            EXPECT_EQ(got.status, 1);
            continue;
        }
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(volget(trailed, t + "/" + c.what), volget(plain, t + "/plain " + c.what));
    }
}

// A bad block (failed by a filter under the read window) fails the reads that
// need it and nothing else: the window falls back to reading what was asked.
TEST(BadBlocks, FailOnlyTheReadsThatNeedThem)
{
    // PROG.MAC at 14-25, PROG.OBJ 26-28, NOTES 69-74, on 200 blocks: all in
    // the first read window.
    const vb::volume v = marked_example(200);
    const vb::bytes image = v.image();
    const std::string listing = [&] {
        boundvolume vol(image);
        RTdisk d;
        return captured([&] { d.print_directory(); });
    }();

    const struct {
        const char* what;
        unsigned long bad;
        bool listed;           // the listing is whole
        const char* failing;   // the file whose read stops at the bad block; empty: none
    } cases[] = {
        {"next to the home block", 2, true, ""},
        {"inside a file", 20, true, "PROG.MAC"},
        {"in a file 50 blocks after another one", 72, true, "NOTES."},
        {"inside a directory segment", 7, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dos::devstack s = memorystack(image);
        auto fault = std::make_unique<dos::faultdev>(s.top(), "test.dsk");
        fault->fail(c.bad);
        s.push(std::move(fault));
        s.push(std::make_unique<dos::cachedev>(s.top()));
        boundvolume vol(std::move(s));
        const std::string reason = "test.dsk: block " + std::to_string(c.bad) + ": Input/output error";

        // Block by block, exactly the bad one fails, with its reason.
        unsigned char buf[1024];
        for (unsigned long b = 0; b < v.blocks; b++) {
            bool ok = dos::absread(3, 1, static_cast<long>(b), buf) == 0;
            EXPECT_EQ(ok, b != c.bad) << "block " << b;
            if (!ok)
                EXPECT_EQ(std::string(dos::lasterror()), reason);
            else
                EXPECT_EQ(0, std::memcmp(buf, image.data() + b * 512, 512)) << "block " << b;
        }
        EXPECT_EQ(dos::absread(3, 2, c.bad - c.bad % 2, buf), -1);

        if (!c.listed) {
            EXPECT_EXIT(
                {
                    RTdisk d;
                    d.print_directory();
                    dos::exit(0);
                },
                testing::ExitedWithCode(1), "^Disk problem: " + reason + "\n$");
            continue;
        }
        RTdisk d;
        EXPECT_EQ(captured([&] { d.print_directory(); }), listing);

        // Each file read as the copy tool reads it: whole, or up to the bad block.
        RTdisk scan;
        for (ercode e = scan.RTFindFirst(); !e.is_err(); e = scan.RTFindNext()) {
            if (!(scan.status & rt11::E_PERM))
                continue;
            std::string name = std::string(scan.curfile.name) + "." + scan.curfile.ext;
            RTdisk file = scan;
            ASSERT_FALSE(file.RTopen(1).is_err());
            std::string got;
            char* block = nullptr;
            while (!file.RTeof() && !file.RTreads(&block).is_err())
                got.append(block, 512);
            file.RTclose();
            long start = scan.start_blok;
            bool failing = name == c.failing;
            long upto = failing ? static_cast<long>(c.bad) : start + scan.leng;
            EXPECT_TRUE(got == image.substr(start * 512, (upto - start) * 512)) << name;
        }
    }
}

// The window keeps a volume listed and read block by block to a few reads of
// the device below.
TEST(BadBlocks, TheWindowReadsLargePieces)
{
    const vb::volume v = marked_example(600);
    dos::devstack s = memorystack(v.image());
    auto counter = std::make_unique<dos::faultdev>(s.top(), "test.dsk");
    dos::faultdev* reads = counter.get();
    s.push(std::move(counter));
    s.push(std::make_unique<dos::cachedev>(s.top()));
    boundvolume vol(std::move(s));
    unsigned char buf[512];
    for (long b = 0; b < 600; b++)
        ASSERT_EQ(dos::absread(3, 1, b, buf), 0);
    EXPECT_LE(reads->reads(), 600 * 512 / dos::cachedev::WINDOW + 4);
}

// Opening an image never waits: a FIFO is refused at once, a socket (which
// cannot be opened at all) as the same kind of file, and a file that begins
// like an ImageDisk capture but never ends its header is refused after a short
// scan, however large it is.
TEST(HostFiles, RefusedAtOnce)
{
    scratch tmp;
    const std::string fifo = tmp.path("fifo"), sock = tmp.path("sock"), huge = tmp.path("huge.imd");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    int sd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sd, 0);
    ASSERT_EQ(bind(sd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    writefile(huge, "IMD 1.18: 21/12/2026 10:00:00\r\n" + std::string(8192, 'c'));
    ASSERT_EQ(truncate(huge.c_str(), 1LL << 40), 0) << "a sparse file of 1 TiB";

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, fifo + ": not an image file or block device (VOL_D must name one)"},
        {sock, sock + ": not an image file or block device (VOL_D must name one)"},
        {huge, huge + ": the header comment is not ended by the byte 0x1A within its first 32768 bytes "
                      "(ImageDisk capture)"},
    };
    for (const auto& c : cases) {
        auto begin = std::chrono::steady_clock::now();
        runresult r = volcat(c.path);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(r.err, "Disk problem: " + c.message + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_LT(seconds, 1.0) << c.path;
    }
    close(sd);
}
