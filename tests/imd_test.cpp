// imd_test.cpp --- ImageDisk captures read as the diskettes they were taken from
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/faultdev.h"
#include "image/dev/filedev.h"
#include "image/form/imd.h"
#include "image/form/rxdev.h"
#include "image/volume.h"
#include "rt11/rad50.h"
#include "tests/support/fill.h"
#include "tests/support/imdwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/sharedimages.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

using imdw::bytes;

// Image bytes in which every sector differs from the others; every fifth
// sector is uniform so that it is written compressed.
bytes patterned(std::size_t size, unsigned secsize)
{
    bytes b(size, '\0');
    for (std::size_t s = 0; s < size / secsize; s++)
        for (unsigned j = 0; j < secsize; j++)
            b[s * secsize + j] = static_cast<char>(s % 5 == 0 ? s : s * 7 + j * 3 + (s >> 8));
    return b;
}

// The capture's volume; null when it is refused, the reason in why.
std::string why;
std::unique_ptr<dos::volume> openimd(const bytes& file)
{
    return stackvolume(memorystack(file, "x.imd"), "x.imd", &why);
}

// The raw 8-inch image read in physical order.
std::unique_ptr<dos::volume> rawvolume(const bytes& raw, unsigned secsize)
{
    dos::devstack s = memorystack(raw, "raw");
    s.push(std::make_unique<dos::rxdev>(s.top(), secsize, "raw"));
    return std::make_unique<dos::volume>(std::move(s), "raw");
}

// True when the volume is read in the physical order of an 8-inch diskette.
bool physicalorder(const dos::volume& v)
{
    return dynamic_cast<dos::rxdev*>(&v.top()) != nullptr;
}

// Block n of a volume, or empty when it cannot be read (the reason in why).
bytes block(dos::volume& v, unsigned long n)
{
    unsigned char buf[512];
    dos::result r = v.read(n, 1, buf);
    why = r.why;
    if (!r.ok)
        return bytes();
    return bytes(reinterpret_cast<char*>(buf), sizeof buf);
}

// The physical sector index (track * 26 + sector - 1) holding logical sector
// l of a raw 8-inch image.
unsigned long physical(unsigned long l, unsigned secsize)
{
    return static_cast<unsigned long>(dos::rxoffset(l, secsize) / secsize);
}

TEST(ImdCapture, ReadsTheSameBlocksAsTheRawDiskette)
{
    const struct {
        const char* what;
        unsigned secsize;
        imdw::options opt;
        bool compress;
        bool shuffle;
    } cases[] = {
        {"RX01 in order", 128, {0, true, false}, true, false},
        {"RX01 rotated, with maps, records shuffled", 128, {7, true, true}, true, true},
        {"RX02, single-density track 0", 256, {3, true, false}, true, false},
        {"RX02, double-density track 0, uncompressed", 256, {11, false, true}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes raw = patterned(77 * 26 * c.secsize, c.secsize);
        imdw::capture cap = imdw::fromraw(raw, c.opt);
        if (c.shuffle)
            std::shuffle(cap.tracks.begin(), cap.tracks.end(), std::mt19937(4));
        auto vol = openimd(imdw::write(cap, c.compress));
        ASSERT_TRUE(vol) << why;
        EXPECT_TRUE(physicalorder(*vol));
        auto rawvol = rawvolume(raw, c.secsize);
        ASSERT_EQ(vol->blocks(), rawvol->blocks());
        for (unsigned long n = 0; n < rawvol->blocks(); n++)
            ASSERT_EQ(block(*vol, n), block(*rawvol, n)) << "block " << n;

        // Beyond the blocks: the decoded image is the raw one, except that a
        // single-density track 0 is left zero.
        dos::imagedev& decoded = vol->layers().at(vol->layers().depth() - 2);
        bytes image(decoded.size(), '\0');
        ASSERT_TRUE(decoded.readat(0, image.size(), reinterpret_cast<unsigned char*>(&image[0])).ok);
        bytes want = raw;
        if (c.secsize == 256 && c.opt.single0)
            std::fill(want.begin(), want.begin() + 26 * 256, '\0');
        EXPECT_TRUE(image == want);
    }
}

TEST(ImdCapture, ReadsA512ByteCaptureAsALogicalVolume)
{
    const struct {
        const char* what;
        unsigned blocks, sectors, heads;
        imdw::options opt;
        bool shuffle;
    } cases[] = {
        {"one side, 26 sectors", 494, 26, 1, {0, true, false}, false},
        {"two sides, rotated, maps, shuffled", 500, 10, 2, {3, true, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bytes image = patterned(c.blocks * 512, 512);
        imdw::capture cap = imdw::fromlogical(image, c.sectors, c.heads, c.opt);
        if (c.shuffle)
            std::shuffle(cap.tracks.begin(), cap.tracks.end(), std::mt19937(9));
        auto vol = openimd(imdw::write(cap));
        ASSERT_TRUE(vol) << why;
        EXPECT_FALSE(physicalorder(*vol));
        ASSERT_EQ(vol->blocks(), c.blocks);
        for (unsigned long n = 0; n < c.blocks; n++)
            ASSERT_EQ(block(*vol, n), image.substr(n * 512, 512)) << "block " << n;
        EXPECT_TRUE(block(*vol, c.blocks).empty());
    }
}

TEST(ImdCapture, BadSectorsFailOnlyTheBlocksThatNeedThem)
{
    const struct {
        unsigned type;
        bool uniform;        // written compressed
        const char* fault;   // empty: the sector reads
    } cases[] = {
        {imdw::NORMAL, false, ""},
        {imdw::NORMAL, true, ""},
        {imdw::DELETED, false, ""},
        {imdw::DELETED, true, ""},
        {imdw::UNAVAILABLE, false, "is unavailable"},
        {imdw::DATAERROR, false, "has a data error"},
        {imdw::DATAERROR, true, "has a data error"},
        {imdw::DELETED_DATAERROR, false, "has a data error"},
        {imdw::DELETED_DATAERROR, true, "has a data error"},
    };
    const unsigned cyl = 3, num = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.uniform ? " compressed" : ""));
        bytes raw = patterned(77 * 26 * 128, 128);
        std::size_t at = (cyl * 26 + num - 1) * 128;
        std::fill(raw.begin() + at, raw.begin() + at + 128, c.uniform ? 'u' : '\0');
        if (!c.uniform)
            raw[at + 1] = 'x';
        imdw::capture cap = imdw::fromraw(raw, {5, true, false});
        ASSERT_TRUE(cap.mark(cyl, 0, num, c.type));
        auto vol = openimd(imdw::write(cap));
        ASSERT_TRUE(vol) << why;
        auto rawvol = rawvolume(raw, 128);

        for (unsigned long n = 0; n < vol->blocks(); n++) {
            bool needs = false;
            for (unsigned i = 0; i < 4; i++)
                needs = needs || physical(4 * n + i, 128) == cyl * 26 + num - 1;
            if (!needs || !*c.fault) {
                ASSERT_EQ(block(*vol, n), block(*rawvol, n)) << "block " << n;
                continue;
            }
            EXPECT_EQ(block(*vol, n), "") << "block " << n;
            EXPECT_EQ(why, "x.imd: cylinder 3 head 0 sector 5 " + std::string(c.fault) + " in the ImageDisk capture");
        }
    }
}

TEST(ImdCapture, BadSectorOfA512ByteCaptureFailsItsBlock)
{
    bytes image = patterned(40 * 512, 512);
    imdw::capture cap = imdw::fromlogical(image, 10, 2, {});
    ASSERT_TRUE(cap.mark(1, 0, 4, imdw::UNAVAILABLE));   // block 2 * 10 + 3
    auto vol = openimd(imdw::write(cap));
    ASSERT_TRUE(vol) << why;
    for (unsigned long n = 0; n < 40; n++)
        EXPECT_EQ(block(*vol, n).empty(), n == 23) << "block " << n;
    block(*vol, 23);
    EXPECT_EQ(why, "x.imd: cylinder 1 head 0 sector 4 is unavailable in the ImageDisk capture");
}

// Sector bytes are read from the capture when a block needs them: a part of
// the capture's sector bytes that cannot be read fails only the block that
// needs it, and the capture still opens and lists.
TEST(ImdCapture, ReadsSectorsWhenTheirBlocksAreRead)
{
    bytes image = patterned(60 * 512, 512);
    imdw::capture cap = imdw::fromlogical(image, 10, 2, {});
    // Uncompressed records of sectors numbered in order: the bytes of block n
    // follow its track's header, numbering map and the records before it.
    // The comment is made as long as puts those of block 37 on a 512-byte
    // piece of the file of their own.
    std::vector<std::size_t> trackat;
    auto where = [&](unsigned long n) { return trackat[n / 10] + 5 + 10 + (n % 10) * 513 + 1; };
    imdw::write(cap, false, &trackat);
    cap.comment += bytes((512 - where(37) % 512) % 512, ' ');
    trackat.clear();
    bytes file = imdw::write(cap, false, &trackat);
    ASSERT_EQ(where(37) % 512, 0u);

    dos::devstack s = memorystack(file, "x.imd");
    auto fault = std::make_unique<dos::faultdev>(s.top(), "x.imd");
    fault->fail(where(37) / 512);
    s.push(std::move(fault));
    auto vol = stackvolume(std::move(s), "x.imd", &why);
    ASSERT_TRUE(vol) << why;
    ASSERT_EQ(vol->blocks(), 60u);
    for (unsigned long n = 0; n < 60; n++) {
        bytes got = block(*vol, n);
        if (n == 37)
            EXPECT_EQ(why, "x.imd: block " + std::to_string(where(37) / 512) + ": Input/output error");
        else
            EXPECT_EQ(got, image.substr(n * 512, 512)) << "block " << n;
    }
}

// A damaged capture.  The base is an 8-inch single-density capture in
// natural sector order, or a 512-byte capture of 2 cylinders x 2 heads x 10
// sectors.  edit changes the capture, patch the written file; patch returns
// the byte offset that "#" stands for in the message, "@" is the file's size.
struct damage {
    const char* what;
    bool logical;
    void (*edit)(imdw::capture&);
    std::size_t (*patch)(bytes&, const std::vector<std::size_t>&);
    const char* message;
    unsigned long block;   // the first block that fails, when the capture opens
};

bytes basecapture(const damage& d, bytes& image, std::string& message)
{
    image = d.logical ? patterned(40 * 512, 512) : patterned(77 * 26 * 128, 128);
    imdw::capture cap = d.logical ? imdw::fromlogical(image, 10, 2, {}) : imdw::fromraw(image, {});
    if (d.edit)
        d.edit(cap);
    std::vector<std::size_t> at;
    bytes file = imdw::write(cap, true, &at);
    message = d.message;
    if (d.patch)
        message = fill(message, {{"#", std::to_string(d.patch(file, at))}});
    message = fill(message, {{"@", std::to_string(file.size())}});
    return file;
}

// What the first track records show is checked when the capture is opened.
const damage refusals[] = {
    {"comment not ended", false, nullptr,
     [](bytes& f, const std::vector<std::size_t>&) -> std::size_t {
         f = "IMD 1.18: no end";
         return 0;
     },
     "the header comment is not ended by the byte 0x1A", 0},
    {"no tracks", false, [](imdw::capture& c) { c.tracks.clear(); }, nullptr, "holds no sectors", 0},
    {"first track header cut", false, nullptr,
     [](bytes& f, const std::vector<std::size_t>& at) {
         f.resize(at[0] + 3);
         return at[0];
     },
     "track record at byte # is truncated", 0},
    {"8-inch second head", false,
     [](imdw::capture& c) {
         c.tracks.insert(c.tracks.begin() + 1, c.tracks[0]);
         c.tracks[1].head = 1;
     },
     nullptr, "has a track at cylinder 0 head 1; an 8-inch diskette capture has one head", 0},
    {"1024-byte sectors", false,
     [](imdw::capture& c) {
         for (auto& t : c.tracks) {
             t.sizecode = 3;
             for (auto& s : t.sectors)
                 s.data.resize(1024);
         }
     },
     nullptr,
     "the track at cylinder 1 head 0 has 1024-byte sectors: neither an 8-inch diskette (128 or 256) "
     "nor a capture of 512-byte sectors",
     0},
};

TEST(ImdCapture, RefusesWhatItsFirstTracksCannotShow)
{
    for (const damage& d : refusals) {
        SCOPED_TRACE(d.what);
        bytes image;
        std::string message;
        bytes file = basecapture(d, image, message);
        EXPECT_FALSE(openimd(file));
        EXPECT_EQ(why, "x.imd: " + message + " (ImageDisk capture)");
    }
}

// Damage past the first tracks is met by the reads that need it, as a bad
// sector is: the blocks before it read as they should, the first block that
// needs it fails with the reason.
const damage faults[] = {
    {"track header cut", false, nullptr,
     [](bytes& f, const std::vector<std::size_t>& at) {
         f.resize(at[5] + 3);
         return at[5];
     },
     "cylinder 5 head 0 sector 25 cannot be read: the ImageDisk capture is cut at byte @ "
     "(track record at byte # is truncated)",
     26},
    {"numbering map cut", false, nullptr,
     [](bytes& f, const std::vector<std::size_t>& at) {
         f.resize(at[5] + 5 + 10);
         return at[5];
     },
     "cylinder 5 head 0 sector 25 cannot be read: the ImageDisk capture is cut at byte @ "
     "(track record at byte # is truncated)",
     26},
    {"sector data cut", false, [](imdw::capture& c) { c.tracks.back().sectors.back().data = bytes(127, 'a') + 'b'; },
     [](bytes& f, const std::vector<std::size_t>&) {
         f.resize(f.size() - 1);
         return f.size() - 128;
     },
     "cylinder 76 head 0 sector 26 cannot be read: the ImageDisk capture is cut at byte @ "
     "(sector record at byte # is truncated)",
     492},
    {"compressed sector cut", false, [](imdw::capture& c) { c.tracks.back().sectors.back().data = bytes(128, 'a'); },
     [](bytes& f, const std::vector<std::size_t>&) {
         f.resize(f.size() - 1);
         return f.size() - 1;
     },
     "cylinder 76 head 0 sector 26 cannot be read: the ImageDisk capture is cut at byte @ "
     "(sector record at byte # is truncated)",
     492},
    {"mode 6", false, [](imdw::capture& c) { c.tracks[3].mode = 6; },
     [](bytes&, const std::vector<std::size_t>& at) { return at[3]; },
     "cylinder 3 head 0 sector 13 cannot be read: track record at byte # has mode 6 (0 to 5 are defined), "
     "and the ImageDisk capture cannot be read past it",
     13},
    {"head 2", false, [](imdw::capture& c) { c.tracks[3].head = 2; },
     [](bytes&, const std::vector<std::size_t>& at) { return at[3]; },
     "cylinder 3 head 0 sector 13 cannot be read: track record at byte # names head 2 (0 or 1), "
     "and the ImageDisk capture cannot be read past it",
     13},
    {"size code 7", false, [](imdw::capture& c) { c.tracks[3].sizecode = 7; },
     [](bytes&, const std::vector<std::size_t>& at) { return at[3]; },
     "cylinder 3 head 0 sector 13 cannot be read: track record at byte # has sector size code 7 (0 to 6 are "
     "defined, 128 to 8192 bytes), and the ImageDisk capture cannot be read past it",
     13},
    {"record type 9", false, nullptr,
     [](bytes& f, const std::vector<std::size_t>& at) {
         f[at[4] + 5 + 26] = 9;
         return at[4] + 5 + 26;
     },
     "cylinder 4 head 0 sector 19 cannot be read: sector record at byte # has type 9 (0 to 8 are defined), "
     "and the ImageDisk capture cannot be read past it",
     19},
    {"sector twice", false, [](imdw::capture& c) { c.tracks[4].sectors[1].num = 1; }, nullptr,
     "cylinder 4 head 0 sector 1 appears twice in its track in the ImageDisk capture", 20},
    {"8-inch track missing", false, [](imdw::capture& c) { c.tracks.erase(c.tracks.begin() + 40); }, nullptr,
     "cylinder 40 head 0 is not in the ImageDisk capture", 253},
    {"8-inch diskette short", false, [](imdw::capture& c) { c.tracks.resize(70); }, nullptr,
     "cylinder 70 head 0 is not in the ImageDisk capture", 448},
    {"8-inch track of 25 sectors", false, [](imdw::capture& c) { c.tracks[7].sectors.pop_back(); }, nullptr,
     "cylinder 7 head 0 sector 26 is not in the ImageDisk capture", 44},
    {"8-inch sector 27", false, [](imdw::capture& c) { c.tracks[8].sectors.back().num = 27; }, nullptr,
     "cylinder 8 head 0 sector 26 is not in the ImageDisk capture", 49},
    {"8-inch sizes mixed", false,
     [](imdw::capture& c) {
         c.tracks[9].sizecode = 1;
         for (auto& s : c.tracks[9].sectors)
             s.data.resize(256);
     },
     nullptr, "cylinder 9 head 0 has 256-byte sectors, cylinder 1 head 0 128-byte ones, in the ImageDisk capture", 52},
    {"512 mixed with 256", true,
     [](imdw::capture& c) {
         c.tracks[1].sizecode = 1;
         for (auto& s : c.tracks[1].sectors)
             s.data.resize(256);
     },
     nullptr, "cylinder 0 head 1 has 256-byte sectors, cylinder 0 head 0 512-byte ones, in the ImageDisk capture", 10},
    {"512 track missing", true, [](imdw::capture& c) { c.tracks.erase(c.tracks.begin() + 1); }, nullptr,
     "cylinder 0 head 1 is not in the ImageDisk capture", 10},
    {"512 last side missing", true, [](imdw::capture& c) { c.tracks.pop_back(); }, nullptr,
     "block 30 is beyond the end of x.imd, which holds 30 blocks (is the image cut short?)", 30},
    {"512 track short", true, [](imdw::capture& c) { c.tracks[2].sectors.pop_back(); }, nullptr,
     "cylinder 1 head 0 sector 10 is not in the ImageDisk capture", 29},
    // Its first sector is uniform, so written in two bytes.
    {"512 cut in the last track", true, nullptr,
     [](bytes& f, const std::vector<std::size_t>& at) {
         std::size_t fifth = at[3] + 5 + 10 + 2 + 3 * 513;
         f.resize(fifth + 100);
         return fifth;
     },
     "cylinder 1 head 1 sector 5 cannot be read: the ImageDisk capture is cut at byte @ "
     "(sector record at byte # is truncated)",
     34},
};

TEST(ImdCapture, DamageFailsTheBlocksThatNeedIt)
{
    for (const damage& d : faults) {
        SCOPED_TRACE(d.what);
        bytes image;
        std::string message;
        bytes file = basecapture(d, image, message);
        auto vol = openimd(file);
        ASSERT_TRUE(vol) << why;
        unsigned long blocks = d.logical ? 40 : 494;
        auto good = d.logical ? nullptr : rawvolume(image, 128);
        unsigned long failed = blocks;
        for (unsigned long n = 0; n < blocks && failed == blocks; n++) {
            bytes got = block(*vol, n);
            if (got.empty())
                failed = n;
            else
                ASSERT_EQ(got, good ? block(*good, n) : image.substr(n * 512, 512)) << "block " << n;
        }
        EXPECT_EQ(failed, d.block) << why;
        if (failed == d.block) {
            EXPECT_EQ(why, d.logical && d.block == 30 ? message : "x.imd: " + message);
        }
    }
}

// A capture may hold 65536 sectors; the walk stops at the record that would
// pass them.
TEST(ImdCapture, MoreThan65536SectorsStopTheWalk)
{
    // The first track has 10 sectors, the others 255, of which those
    // numbered 1 to 10 are the diskette's: the 258th record passes 65536.
    imdw::capture c;
    for (unsigned k = 0; k < 260; k++) {
        imdw::track t;
        t.cyl = k / 2;
        t.head = k % 2;
        for (unsigned n = 1; n <= (k == 0 ? 10u : 255u); n++)
            t.sectors.push_back({n, imdw::UNAVAILABLE, ""});
        c.tracks.push_back(t);
    }
    auto vol = openimd(imdw::write(c));
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(block(*vol, 2569), "");
    EXPECT_EQ(why, "x.imd: cylinder 128 head 0 sector 10 is unavailable in the ImageDisk capture");
    EXPECT_EQ(block(*vol, 2570), "");
    EXPECT_EQ(why,
              "x.imd: cylinder 128 head 1 sector 1 cannot be read: the capture holds more than 65536 "
              "sectors, and the ImageDisk capture cannot be read past it");
}

// A capture holds each track once, perhaps twice: the walk stops at the
// 1025th track record.  Records of no sectors are five bytes each, and a file
// of zeros after the header held hundreds of millions of them: a gigabyte took
// 30 s to walk, and past 4 GB the sectors after them were read from where an
// offset of 32 bits put them, the wrong bytes.
TEST(ImdCapture, MoreThan1024TrackRecordsStopTheWalk)
{
    const bytes image = patterned(32 * 512, 512);
    imdw::capture c = imdw::fromlogical(image.substr(0, 24 * 512), 8, 1);
    for (unsigned k = 0; k < 1100; k++) {
        imdw::track empty;
        empty.cyl = 200;
        c.tracks.push_back(empty);
    }
    imdw::capture last = imdw::fromlogical(image, 8, 1);
    c.tracks.push_back(last.tracks[3]);
    auto vol = openimd(imdw::write(c));
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(block(*vol, 23), image.substr(23 * 512, 512)) << why;
    EXPECT_EQ(block(*vol, 24), "");
    EXPECT_EQ(why,
              "x.imd: cylinder 3 head 0 sector 1 cannot be read: the capture holds more than 1024 track "
              "records, and the ImageDisk capture cannot be read past it");
}

TEST(ImdCapture, SignatureDecidesWhateverTheName)
{
    bytes file = imdw::write(imdw::fromlogical(patterned(20 * 512, 512), 10, 1, {}));
    auto vol = stackvolume(memorystack(file, "disk.dsk"), "disk.dsk", &why);
    ASSERT_TRUE(vol) << why;
    EXPECT_EQ(vol->blocks(), 20u);

    // "IMD" without the blank is not a capture: the bytes are a logical image.
    file[3] = 'x';
    vol = openimd(file);
    ASSERT_TRUE(vol);
    EXPECT_EQ(vol->blocks(), file.size() / 512);
}

// --- the tools on captures of the shared diskettes ---

struct shareddisk {
    const char* file;
    imdw::options opt;
};

const shareddisk shareddisks[] = {
    {"dsd060016a.rx01", {5, true, false}},
    {"basic11_v21.rx02", {9, true, true}},
};

// The files in a directory, by name, with their bytes.
std::vector<std::pair<std::string, std::string>> contents(const std::string& dir)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.emplace_back(e.path().filename().string(), readfile(e.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

// Tests of the tools on captures made from the shared diskettes.
class ImdShared : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_SHARED_IMAGES(); }
    std::string raw(const char* file) { return sharedimage(file); }
    // Writes a capture into the temp dir; its path.
    std::string save(const imdw::capture& c, const std::string& name) { return scr.put(name, imdw::write(c)); }
    runresult volcat(const std::string& image)
    {
        return runprog(VOLCAT_BIN, {"A:"}, {{"VOL_A", image}, {"SOURCE_DATE_EPOCH", "0"}});
    }
    // volget A:*.* out, run in a fresh directory under the temp dir.
    runresult volget(const std::string& image, const std::string& cwd)
    {
        std::filesystem::create_directories(cwd + "/out");
        return runprog(VOLGET_BIN, {"A:*.*", "out"}, {{"VOL_A", image}, {"SOURCE_DATE_EPOCH", "0"}}, cwd);
    }

    scratch scr;
    std::string tmp = scr.dir;
};

TEST_F(ImdShared, ListAndCopyACaptureLikeTheRawDiskette)
{
    for (const shareddisk& d : shareddisks) {
        SCOPED_TRACE(d.file);
        std::string imd = save(imdw::fromraw(readfile(raw(d.file)), d.opt), std::string(d.file) + ".imd");

        runresult want = volcat(raw(d.file)), got = volcat(imd);
        EXPECT_EQ(want.status, 0) << want.err;
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.err, want.err);
        EXPECT_EQ(got.out, want.out);

        // Both copies go to the same path, so that the lines naming it match.
        std::string dir = tmp + "/" + d.file;
        want = volget(raw(d.file), dir);
        auto files = contents(dir + "/out");
        rmtree(dir + "/out");
        got = volget(imd, dir);
        EXPECT_EQ(want.status, 0) << want.out << want.err;
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.out, want.out);
        EXPECT_FALSE(files.empty());
        EXPECT_TRUE(contents(dir + "/out") == files);
    }
}

// The first permanent file of length > 0 in segment 1 of a logical image:
// its start block and its name as NAME.EXT.
std::pair<unsigned, std::string> firstfile(const bytes& image)
{
    const std::size_t seg = 6 * 512;
    unsigned extr = vb::getword(image, seg + 6), start = vb::getword(image, seg + 8);
    for (std::size_t e = seg + 10; e + 14 <= seg + 1024; e += 14 + extr) {
        unsigned status = vb::getword(image, e), leng = vb::getword(image, e + 8);
        if (status & vb::EOS)
            break;
        if ((status & vb::PERM) && leng > 0) {
            char text[3][4];
            for (int w = 0; w < 3; w++)
                r50toa(text[w], vb::getword(image, e + 2 + 2 * w));
            std::string name = std::string(text[0]) + text[1], ext = text[2];
            name.erase(name.find_last_not_of(' ') + 1);
            ext.erase(ext.find_last_not_of(' ') + 1);
            return {start, name + "." + ext};
        }
        start += leng;
    }
    return {0, ""};
}

TEST_F(ImdShared, BadSectorsGiveTheToolsReadFailures)
{
    bytes rawbytes = readfile(raw("dsd060016a.rx01"));
    auto [start, name] = firstfile(vb::tological(rawbytes));
    ASSERT_FALSE(name.empty()) << "no file to damage in segment 1";

    // A data error in the file's first sector: the copy stops at that file.
    imdw::capture cap = imdw::fromraw(rawbytes, {5, true, false});
    unsigned long p = physical(4 * start, 128);
    ASSERT_TRUE(cap.mark(p / 26, 0, p % 26 + 1, imdw::DATAERROR));
    runresult r = volget(save(cap, "filebad.imd"), tmp + "/filebad");
    EXPECT_EQ(r.status, 1);
    std::string line = "Read error in RT11 file: A:" + name + "Read error\n";
    ASSERT_GE(r.out.size(), line.size());
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
    EXPECT_NE(r.err.find("has a data error in the ImageDisk capture"), std::string::npos) << r.err;

    // The directory's first sector unavailable: the "Disk problem" report.
    cap = imdw::fromraw(rawbytes, {5, true, false});
    p = physical(4 * 6, 128);
    ASSERT_TRUE(cap.mark(p / 26, 0, p % 26 + 1, imdw::UNAVAILABLE));
    r = volcat(save(cap, "dirbad.imd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Disk problem: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("is unavailable in the ImageDisk capture"), std::string::npos) << r.err;
}

}   // namespace

// A capture cut short by another process while it is open: the walk, and
// the reads of sector bytes, meet a file that ends before the size it had when
// opened, and say so, whether the cut leaves part of a page or whole pages
// past the new end; the blocks before the cut still read.
TEST(ImdCapture, CaptureCutWhileOpenFailsTheBlocksPastTheCut)
{
    bytes image = patterned(4096 * 512, 512);
    bytes file = imdw::write(imdw::fromlogical(image, 64, 2, {}), false);
    scratch s;
    for (std::size_t cut : {file.size() / 2, file.size() / 2 / 4096 * 4096}) {
        SCOPED_TRACE(cut);
        const std::string path = s.put("cut.imd", file);
        dos::devstack st;
        ASSERT_TRUE(dos::pushhostfile(st, path, "VOL_D").ok);
        auto vol = stackvolume(std::move(st), path, &why);
        ASSERT_TRUE(vol) << why;
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
        unsigned long n = 0;
        while (n < 4096 && block(*vol, n) == image.substr(n * 512, 512))
            n++;
        EXPECT_GE(n, cut / 513 - 64);
        EXPECT_LT(n, cut / 513);
        EXPECT_NE(why.find(path + ": the image ended early (was it changed while read?)"), std::string::npos) << why;
    }
}

// A capture is walked only as far as the reads need: opening it and reading
// its directory reads its first tracks; reading its last block walks it once.
TEST(ImdCapture, WalksOnlyAsFarAsTheReadsNeed)
{
    // An RT-11 volume, so that the open takes it for one and asks no more.
    const unsigned long blocks = 8192;
    bytes image = vb::onesegment({vb::file("BIG.DAT", patterned(8000 * 512, 512))}, blocks).image();
    bytes file = imdw::write(imdw::fromlogical(image, 64, 2, {}), false);
    dos::devstack s = memorystack(file, "x.imd");
    auto count = std::make_unique<dos::faultdev>(s.top(), "x.imd");
    dos::faultdev& below = *count;
    s.push(std::move(count));
    auto vol = stackvolume(std::move(s), "x.imd", &why);
    ASSERT_TRUE(vol) << why;
    // The walk reads 64 KB at a time.
    unsigned long walk = file.size() / (64 * 1024) + 1;
    EXPECT_EQ(block(*vol, 6), image.substr(6 * 512, 512));
    EXPECT_LE(below.reads(), 12u) << "the open and a directory block, of " << walk << " chunks";

    unsigned long before = below.reads();
    EXPECT_EQ(block(*vol, blocks - 1), image.substr((blocks - 1) * 512, 512));
    EXPECT_LE(below.reads() - before, walk + 1);
    before = below.reads();
    EXPECT_EQ(vol->blocks(), blocks);
    for (unsigned long n = 0; n < blocks; n += 97)
        ASSERT_EQ(block(*vol, n), image.substr(n * 512, 512)) << "block " << n;
    EXPECT_LE(below.reads() - before, blocks / 97 + 1) << "no walk again";
}

// A read that walks on takes the sectors it needs from the chunks the walk
// has just read: a copy a megabyte at a time reads the capture once, not twice.
TEST(ImdCapture, ReadsTheCaptureOnceAsTheReadsWalkOn)
{
    const unsigned long blocks = 8192, per = 2048;
    bytes image = vb::onesegment({vb::file("BIG.DAT", patterned(8000 * 512, 512))}, blocks).image();
    bytes file = imdw::write(imdw::fromlogical(image, 64, 2, {}), false);
    dos::devstack s = memorystack(file, "x.imd");
    auto count = std::make_unique<dos::faultdev>(s.top(), "x.imd");
    dos::faultdev& below = *count;
    s.push(std::move(count));
    auto vol = stackvolume(std::move(s), "x.imd", &why);
    ASSERT_TRUE(vol) << why;
    // The first read's first sectors are read again: the open walked their
    // tracks, and its chunks are not the reads'.
    unsigned long before = 0;
    bytes got(per * 512, '\0');
    for (unsigned long b = 0; b < blocks; b += per) {
        ASSERT_TRUE(vol->read(b, per, reinterpret_cast<unsigned char*>(&got[0])).ok) << "block " << b;
        ASSERT_EQ(got, image.substr(b * 512, per * 512)) << "block " << b;
        if (b == 0)
            before = below.reads();
    }
    // 64 KB chunks, and some to spare.
    unsigned long walk = file.size() / (64 * 1024) + 1;
    EXPECT_LE(below.reads() - before, walk + 2 * blocks / per);
}

namespace {

// A capture cut short: the directory and the files before the cut list and
// copy; the copy of the first file past it fails, saying where the capture is
// cut.
TEST_F(ImdShared, ACutCaptureGivesWhatItHolds)
{
    bytes rawbytes = readfile(raw("ib11rt.dsk"));
    bytes file = imdw::write(imdw::fromlogical(rawbytes, 10, 1, {}));
    file.resize(file.size() * 81 / 100);
    std::string cut = scr.put("cut.imd", file);

    runresult want = volcat(raw("ib11rt.dsk")), got = volcat(cut);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, "");

    std::string dir = tmp + "/cut";
    want = volget(raw("ib11rt.dsk"), dir);
    auto all = contents(dir + "/out");
    rmtree(dir + "/out");
    got = volget(cut, dir);
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("cannot be read: the ImageDisk capture is cut at byte " + std::to_string(file.size())),
              std::string::npos)
        << got.err;
    auto some = contents(dir + "/out");
    ASSERT_FALSE(some.empty());
    // Each file copied whole is the one from the whole diskette.
    std::size_t same = 0;
    for (const auto& f : some)
        for (const auto& g : all)
            same += f == g;
    EXPECT_GE(same, some.size() - 1) << "all but the one the cut ends";
}

}   // namespace
