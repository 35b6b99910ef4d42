// volmake_test.cpp --- volmake writes new volumes that the tools read back as written
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

// 12:00 UTC on a day, in seconds since 1970.
long long noon(int year, int month, int day)
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    long long days = (year - 1970) * 365LL + before[month - 1] + day - 1;
    for (int y = 1970; y < year; y++)
        days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 1 : 0;
    if (month > 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        days++;
    return days * 86400 + 12 * 3600;
}

void touch(const std::string& path, long long t)
{
    struct timeval tv[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

// The tools run in UTC, so that a file's day is the same wherever the tests run.
const std::map<std::string, std::string> UTC = {{"TZ", "UTC"}};

runresult volmake(const std::vector<std::string>& args, const std::string& cwd,
                  std::map<std::string, std::string> env = UTC)
{
    env.insert(UTC.begin(), UTC.end());
    return runprog(VOLMAKE_BIN, args, env, cwd);
}

runresult volcat(const std::string& image, const std::string& cwd, const std::vector<std::string>& args = {})
{
    return runprog(VOLCAT_BIN, args, {{"VOL_D", image}, {"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}}, cwd);
}

// Copies every file of image into dir (made here) and returns what volget said.
runresult volgetall(const std::string& image, const scratch& s, const std::string& dir)
{
    s.mkdir(dir);
    return runprog(VOLGET_BIN, {"*.*", dir}, {{"VOL_D", image}, {"TZ", "UTC"}}, s.dir);
}

std::string padded(std::string b)
{
    b.resize((b.size() + 511) / 512 * 512, '\0');
    return b;
}

unsigned word(const std::string& b, std::size_t off)
{
    return vb::getword(b, off);
}

}   // namespace

// Random sets of files, of every size the tool names and one given in
// blocks, read back by volget: each copy is the host file and NULs to a
// whole block, and volcat lists them in the order given.
TEST(Volmake, RoundTripsRandomFilesOverEverySize)
{
    struct sizecase {
        const char* size;
        unsigned long imagebytes;
        unsigned firstblock;   // after the segments INITIALIZE gives it
        unsigned files;
        unsigned maxbytes;
    };
    const sizecase cases[] = {
        {"rx01", 494 * 512, 8, 12, 9000},     {"rx50", 800 * 512, 14, 20, 9000},
        {"rx02", 988 * 512, 14, 30, 12000},   {"rk05", 4800 * 512, 38, 60, 30000},
        {"rl01", 10240 * 512, 38, 40, 90000}, {"rl02", 20480 * 512, 68, 40, 200000},
        {"300", 300 * 512, 8, 5, 20000},
    };
    std::mt19937 rng(25);
    for (const sizecase& c : cases) {
        SCOPED_TRACE(c.size);
        scratch s;
        s.mkdir("in");
        std::vector<std::string> args = {"--size=" + std::string(c.size), "vol.dsk"};
        std::vector<std::string> names, data;
        for (unsigned i = 0; i < c.files; i++) {
            std::string b(i == 0 ? 0 : i == 1 ? 512 : rng() % c.maxbytes, '\0');
            for (char& ch : b)
                ch = static_cast<char>(rng());
            names.push_back("F" + std::to_string(i) + ".DAT");
            data.push_back(b);
            std::string path = s.put("in/" + names.back(), b);
            touch(path, noon(1980 + static_cast<int>(i % 20), 1 + i % 12, 1 + i % 28));
            args.push_back("in/" + names.back());
        }
        runresult r = volmake(args, s.dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readfile(s.path("vol.dsk")).size(), c.imagebytes);
        runresult cat = volcat("vol.dsk", s.dir);
        EXPECT_EQ(cat.status, 0) << cat.err;
        // The first file starts right after the directory.
        char first[64];
        std::snprintf(first, sizeof first, "F0    .DAT      0  01-Jan-80 %5u\n", c.firstblock);
        EXPECT_NE(cat.out.find(first), std::string::npos) << cat.out;
        EXPECT_NE(cat.out.find(" " + std::to_string(c.files) + " Files"), std::string::npos) << cat.out;
        runresult got = volgetall("vol.dsk", s, "out");
        ASSERT_EQ(got.status, 0) << got.out << got.err;
        for (std::size_t i = 0; i < names.size(); i++)
            EXPECT_EQ(readfile(s.path("out/" + names[i])), padded(data[i])) << names[i];
    }
}

// The same files, mtimes and options make the same bytes, the ImageDisk
// header's date too (SOURCE_DATE_EPOCH, else the newest file's time).
TEST(Volmake, IsReproducible)
{
    scratch s;
    touch(s.put("a.txt", "one\n"), noon(1990, 5, 17));
    touch(s.put("b.txt", std::string(1500, 'b')), noon(1991, 2, 3));
    for (const std::vector<std::string>& opts :
         std::vector<std::vector<std::string>>{{}, {"--imd", "--size=rx02"}, {"--physical", "--size=rx01"}}) {
        std::vector<std::string> a = opts, b = opts;
        a.insert(a.end(), {"one.img", "a.txt", "b.txt"});
        b.insert(b.end(), {"two.img", "a.txt", "b.txt"});
        ASSERT_EQ(volmake(a, s.dir).status, 0);
        ASSERT_EQ(volmake(b, s.dir).status, 0);
        EXPECT_EQ(readfile(s.path("one.img")), readfile(s.path("two.img")));
        rmtree(s.path("one.img"));
        rmtree(s.path("two.img"));
    }
    ASSERT_EQ(volmake({"--imd", "x.imd", "a.txt", "b.txt"}, s.dir).status, 0);
    EXPECT_EQ(readfile(s.path("x.imd")).substr(0, 31), "IMD 1.18: 03/02/1991 12:00:00\r\n");
    ASSERT_EQ(volmake({"--imd", "y.imd", "a.txt"}, s.dir, {{"SOURCE_DATE_EPOCH", "86400"}}).status, 0);
    EXPECT_EQ(readfile(s.path("y.imd")).substr(0, 31), "IMD 1.18: 02/01/1970 00:00:00\r\n");
    runresult r = volmake({"z.dsk", "a.txt"}, s.dir, {{"SOURCE_DATE_EPOCH", "soon"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("SOURCE_DATE_EPOCH=soon is not a decimal number"), std::string::npos) << r.err;
}

// The home block and directory as the real system's INITIALIZE writes them
// (measured on RT-11 V5.5: INITIALIZE/NOQUERY of an RL02), and the bad-sector
// file an RL02 pack keeps on its last track.
TEST(Volmake, WritesHomeBlockDirectoryAndBadSectorFileAsTheSystem)
{
    scratch s;
    ASSERT_EQ(volmake({"--size=rl02", "--owner=ANN", "rl.dsk"}, s.dir, {{"SOURCE_DATE_EPOCH", "661996800"}}).status, 0);
    std::string b = readfile(s.path("rl.dsk"));
    ASSERT_EQ(b.size(), 20480u * 512);
    const std::size_t h = 512;
    EXPECT_EQ(word(b, h + 2), 0170000u);
    EXPECT_EQ(word(b, h + 4), 0007777u);
    EXPECT_EQ(word(b, h + 0700), 0177777u);
    EXPECT_EQ(word(b, h + 0722), 1u);
    EXPECT_EQ(word(b, h + 0724), 6u);
    EXPECT_EQ(word(b, h + 0726), 0107123u);   // V05
    EXPECT_EQ(b.substr(h + 0730, 36), "RT11A       ANN         DECRT11A    ");
    unsigned sum = 0;
    for (std::size_t off = 0; off < 0776; off += 2)
        sum += word(b, h + off);
    EXPECT_EQ(word(b, h + 0776), sum & 0xffff);
    // Segment 1 of 31, one empty area " EMPTY.FIL" from block 68 to the
    // volume's end (20450 blocks), dated the day it was made (24-Dec-90).
    const std::size_t d = 6 * 512;
    const unsigned seg[12] = {31, 0, 1, 0, 68, 01000, 0325, 063471, 023364, 20382, 0, 031422};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(word(b, d + 2 * i), seg[i]) << "word " << i;
    EXPECT_EQ(word(b, d + 24), 04000u);
    EXPECT_EQ(b.substr(0, 512), std::string(512, '\0')) << "the boot block is left empty";
    for (int sec = 0; sec < 40; sec++) {
        std::size_t off = 10475520 + 256 * sec;
        EXPECT_EQ(b.substr(off, 8), std::string("\xe5\x14\0\0\0\0\0\0", 8)) << sec;
        EXPECT_EQ(b.substr(off + 8, 248), std::string(248, '\xff')) << sec;
    }
}

// Host names map to RT-11 names, upper case, or are refused with the reason;
// --rename maps them and says how; two files of one name are refused.
TEST(Volmake, NamesMapOrAreRefused)
{
    struct namecase {
        const char* host;
        const char* stored;    // null: refused without --rename
        const char* reason;    // in the refusal
        const char* renamed;   // what --rename makes of it
    };
    const namecase cases[] = {
        {"abcdef.mac", "ABCDEF.MAC", nullptr, nullptr},
        {"A", "A", nullptr, nullptr},
        {"x$1.z", "X$1.Z", nullptr, nullptr},
        {"abcdefg.mac", nullptr, "at most 6 characters", "ABCDEF.MAC"},
        {"abc.text", nullptr, "at most 3 characters", "ABC.TEX"},
        {"foo-bar.c", nullptr, "not '-'", "FOOBAR.C"},
        {"my file", nullptr, "not a blank", "MYFILE"},
        {"a.tar.gz", nullptr, "not '.'", "ATAR.GZ"},
        {".profile", nullptr, "cannot be empty", "FILE.PRO"},
    };
    for (const namecase& c : cases) {
        SCOPED_TRACE(c.host);
        scratch s;
        s.put(c.host, "x");
        runresult r = volmake({"v.dsk", c.host}, s.dir);
        if (c.stored) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(volcat("v.dsk", s.dir).out.find(std::string(c.stored).substr(0, std::string(c.stored).find('.'))),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--rename"), std::string::npos) << r.err;
        EXPECT_FALSE(fileexists(s.path("v.dsk")));
        r = volmake({"--rename", "v.dsk", c.host}, s.dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, std::string("volmake: ") + c.host + ": stored as " + c.renamed + "\n");
    }
    scratch s;
    s.put("readme.txt", "a");
    s.put("README.TXT", "b");
    runresult r = volmake({"v.dsk", "readme.txt", "README.TXT"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "volmake: readme.txt and README.TXT both are README.TXT on the volume\n");
}

// Dates from the files' mtimes: the age bits for 2004 to 2099, no date and a
// warning outside 1972 to 2099.  The listing, the document and the copy read
// the day back.
TEST(Volmake, DatesComeFromModificationTimes)
{
    struct datecase {
        int year, month, day;
        unsigned word;
    };
    const datecase cases[] = {
        {1972, 1, 1, 1 << 10 | 1 << 5 | 0},
        {1999, 12, 31, 12 << 10 | 31 << 5 | 27},
        {2004, 2, 29, 040000 | 2 << 10 | 29 << 5 | 0},
        {2026, 12, 25, 040000 | 12 << 10 | 25 << 5 | 22},
        {2050, 6, 1, 0100000 | 6 << 10 | 1 << 5 | 14},
        {2099, 12, 31, 0140000 | 12 << 10 | 31 << 5 | 31},
        {1971, 12, 31, 0},
        {2100, 1, 1, 0},
    };
    for (const datecase& c : cases) {
        SCOPED_TRACE(c.year);
        scratch s;
        touch(s.put("f.dat", "x"), noon(c.year, c.month, c.day));
        runresult r = volmake({"v.dsk", "f.dat"}, s.dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string b = readfile(s.path("v.dsk"));
        EXPECT_EQ(word(b, 6 * 512 + 10 + 12), c.word);
        std::string warning = c.word
                                  ? ""
                                  : "volmake: f.dat: modified in " + std::to_string(c.year) +
                                        ", outside the years 1972 to 2099 an RT-11 date holds; its entry has no date\n";
        EXPECT_EQ(r.err, warning);
        if (!c.word)
            continue;
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        char listed[16], iso[16];
        std::snprintf(listed, sizeof listed, "%02d-%s-%02d", c.day, months[c.month - 1], c.year % 100);
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", c.year, c.month, c.day);
        EXPECT_NE(volcat("v.dsk", s.dir).out.find(listed), std::string::npos) << listed;
        EXPECT_NE(volcat("v.dsk", s.dir, {"--json"}).out.find(std::string("\"date\": \"") + iso), std::string::npos)
            << iso;
        ASSERT_EQ(volgetall("v.dsk", s, "out").status, 0);
        struct stat st;
        ASSERT_EQ(stat(s.path("out/F.DAT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, noon(c.year, c.month, c.day) - 12 * 3600);
    }
}

// -t stores LF as CR LF and names a file that is not text, stored as it is.
TEST(Volmake, TextModeEndsLinesWithCrLf)
{
    scratch s;
    s.put("a.txt", "one\ntwo\r\nthree");
    s.put("b.bin", std::string("\x01\x02\n", 3));
    runresult r = volmake({"-t", "v.dsk", "a.txt", "b.bin"}, s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "volmake: b.bin: is not text; stored unchanged\n");
    ASSERT_EQ(volgetall("v.dsk", s, "out").status, 0);
    EXPECT_EQ(readfile(s.path("out/A.TXT")), padded("one\r\ntwo\r\nthree"));
    EXPECT_EQ(readfile(s.path("out/B.BIN")), padded(std::string("\x01\x02\n", 3)));
}

// --charset converts text from UTF-8 into a national set first; a character
// the set lacks becomes '?', counted on stderr.
TEST(Volmake, TextModeConvertsTheCharacterSet)
{
    scratch s;
    s.put("ru.txt", "\xd0\x9f\xd1\x80\xd0\xb8 \xe2\x82\xac\n");   // При €
    runresult r = volmake({"-t", "--charset=KOI8-R", "v.dsk", "ru.txt"}, s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "volmake: ru.txt: 1 character that KOI8-R lacks stored as '?'\n");
    ASSERT_EQ(volgetall("v.dsk", s, "out").status, 0);
    EXPECT_EQ(readfile(s.path("out/RU.TXT")), padded("\xf0\xd2\xc9 ?\r\n"));
    r = volmake({"-t", "--charset=NO-SUCH-SET", "w.dsk", "ru.txt"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "volmake: no character set is named NO-SUCH-SET (iconv -l lists them)\n");
    r = volmake({"--charset=KOI8-R", "w.dsk", "ru.txt"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "volmake: --charset converts text files: give -t too\n");
}

// A directory of many files takes several segments, split as the system
// splits them: of 70 entries the first 37 stay.
TEST(Volmake, ManyFilesTakeSeveralSegments)
{
    scratch s;
    s.mkdir("d");
    for (int i = 0; i < 150; i++)
        s.put("d/F" + std::to_string(1000 + i), std::string(static_cast<std::size_t>(i), 'a' + i % 26));
    runresult r = volmake({"--size=rx02", "-C", "d", "v.dsk"}, s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string b = readfile(s.path("v.dsk"));
    // Segments 1 -> 2 -> 3 -> 4 of the 4 INITIALIZE gives an RX02.
    for (unsigned seg = 1; seg <= 4; seg++)
        EXPECT_EQ(word(b, (6 + 2 * (seg - 1)) * 512 + 2), seg < 4 ? seg + 1 : 0) << seg;
    EXPECT_EQ(word(b, 6 * 512 + 4), 4u);
    runresult cat = volcat("v.dsk", s.dir);
    EXPECT_NE(cat.out.find("150 Files"), std::string::npos) << cat.out;
    ASSERT_EQ(volgetall("v.dsk", s, "out").status, 0);
    for (int i = 0; i < 150; i += 37)
        EXPECT_TRUE(readfile(s.path("out/F" + std::to_string(1000 + i))) ==
                    padded(std::string(static_cast<std::size_t>(i), 'a' + i % 26)))
            << i;
    // Segments 1 to 3 keep the 37 entries each split left them; the last
    // holds the rest and the empty area.
    for (unsigned seg = 1; seg <= 4; seg++) {
        std::size_t at = (6 + 2 * (seg - 1)) * 512 + 10, k = 0;
        while (!(word(b, at + 14 * k) & 04000))
            k++;
        EXPECT_EQ(k, seg < 4 ? 37u : 40u) << seg;
    }
    // One segment holds 70 entries: 71 files need a second, which --segments=1 refuses.
    r = volmake({"--size=rx02", "--segments=1", "-C", "d", "w.dsk"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the directory is full: all 1 of its segments are in use; 69 of the 150 files fit"),
              std::string::npos)
        << r.err;
}

// More files than the segments INITIALIZE gives can hold take the fewest
// segments that hold them, as trying each number in turn finds; the search
// stops at the first number that leaves the files too few blocks.
TEST(Volmake, TakesTheFewestSegmentsThatHoldTheFiles)
{
    const struct {
        unsigned files;   // of one block each
        const char* size;
        unsigned segments;   // 0: refused
        const char* err;
    } cases[] = {
        {107, "119", 3, ""},      // to the volume's last block
        {1179, "2048", 31, ""},   // as many as 31 segments hold, entered in order
        {1180, "2048", 0, "the directory is full: all 31 of its segments are in use; 1179 of the 1180 files fit"},
        {200, "212", 0, "does not fit: 200 blocks needed, 198 free"},   // 3 segments are too few, 4 leave no room
    };
    for (const auto& c : cases) {
        scratch s;
        s.mkdir("d");
        for (unsigned i = 0; i < c.files; i++)
            s.put("d/F" + std::to_string(i), "x");
        runresult r = volmake({"--size=" + std::string(c.size), "-C", "d", "v.dsk"}, s.dir);
        if (c.segments == 0) {
            EXPECT_EQ(r.status, 1) << c.files;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.files << ": " << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << c.files << ": " << r.err;
        std::string b = readfile(s.path("v.dsk"));
        EXPECT_EQ(word(b, 6 * 512), c.segments) << c.files;       // segments on the volume
        EXPECT_EQ(word(b, 6 * 512 + 4), c.segments) << c.files;   // all of them in use
        runresult cat = volcat("v.dsk", s.dir);
        EXPECT_NE(cat.out.find(std::to_string(c.files) + " Files"), std::string::npos) << cat.out;
    }
}

// --physical and --imd write the forms the readers take.
TEST(Volmake, PhysicalAndImageDiskFormsReadBack)
{
    scratch s;
    std::string data = vb::blocks(7, 'q');
    touch(s.put("q.dat", data), noon(1988, 8, 8));
    struct formcase {
        std::vector<std::string> opts;
        std::size_t bytes;   // 0: not checked
    };
    const formcase cases[] = {
        {{"--physical", "--size=rx01"}, 256256}, {{"--physical", "--size=rx02"}, 512512},
        {{"--physical", "--size=rx50"}, 409600}, {{"--imd", "--size=rx01"}, 0},
        {{"--imd", "--size=rx02"}, 0},           {{"--imd", "--size=rx50"}, 0},
    };
    for (const formcase& c : cases) {
        SCOPED_TRACE(c.opts[0] + " " + c.opts[1]);
        std::vector<std::string> args = c.opts;
        args.insert(args.end(), {"v.img", "q.dat"});
        runresult r = volmake(args, s.dir);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.bytes) {
            EXPECT_EQ(readfile(s.path("v.img")).size(), c.bytes);
        }
        runresult cat = volcat("v.img", s.dir);
        EXPECT_NE(cat.out.find("Q     .DAT      7  08-Aug-88"), std::string::npos) << cat.out;
        rmtree(s.path("out"));
        ASSERT_EQ(volgetall("v.img", s, "out").status, 0);
        EXPECT_EQ(readfile(s.path("out/Q.DAT")), data);
        rmtree(s.path("v.img"));
    }
    runresult r = volmake({"--physical", "--size=rk05", "v.img", "q.dat"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--physical is the sector order of RX01, RX02 and RX50"), std::string::npos) << r.err;
    r = volmake({"--imd", "--size=rl01", "v.img", "q.dat"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--imd writes diskettes"), std::string::npos) << r.err;
    EXPECT_EQ(listdir(s.dir), (std::vector<std::string>{"out", "q.dat"})) << "nothing is left behind";
}

// The image is new: an existing one stays unless --force, which replaces it
// whole; a volume the files do not fit is refused before anything is written.
TEST(Volmake, WritesOnlyNewImagesWhole)
{
    scratch s;
    s.put("a.dat", std::string(600, 'a'));
    s.put("v.dsk", "old");
    runresult r = volmake({"v.dsk", "a.dat"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "volmake: v.dsk: exists (--force replaces it)\n");
    EXPECT_EQ(readfile(s.path("v.dsk")), "old");
    r = volmake({"--force", "v.dsk", "a.dat"}, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(s.path("v.dsk")).size(), 494u * 512);

    s.put("big.dat", std::string(487 * 512, 'b'));
    r = volmake({"--size=rx01", "w.dsk", "a.dat", "big.dat"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "volmake: does not fit: 489 blocks needed, 486 free\n");
    r = volmake({"--size=rx01", "--force", "v.dsk", "big.dat"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readfile(s.path("v.dsk")).size(), 494u * 512) << "the old image stays whole";
    r = volmake({"w.dsk", "a.dat", "big.dat"}, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(s.path("w.dsk")).size(), 800u * 512) << "the smallest size that fits: an RX50";
    r = volmake({"x.dsk", "nosuch.dat"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "volmake: nosuch.dat: No such file or directory\n");
    EXPECT_EQ(listdir(s.dir), (std::vector<std::string>{"a.dat", "big.dat", "v.dsk", "w.dsk"}));
}

namespace {

// A base volume: three files, a boot block and blocks 2-5 that belong to no
// file, all of which a copy keeps.
vb::volume basevolume()
{
    vb::volume v = vb::onesegment({vb::file("A.TXT", vb::blocks(2, 'a'), vb::dateword(1, 2, 1989)),
                                   vb::file("B.DAT", vb::blocks(3, 'b'), vb::dateword(2, 3, 1989)),
                                   vb::file("C.SAV", vb::blocks(1, 'c'), vb::dateword(3, 4, 1989))});
    v.volid = "BASE";
    return v;
}

vb::bytes baseimage()
{
    vb::bytes img = basevolume().image();
    img.replace(0, 512, vb::blocks(1, 'B'));   // a boot block
    img.replace(2 * 512, 4 * 512, vb::blocks(4, 'x'));
    return img;
}

}   // namespace

// --from keeps every block of BASE, puts the files into its free space (the
// first empty area that holds each, a line saying which), replaces a file of
// the same name as COPY does, and deletes first with --delete.
TEST(VolmakeFrom, AddsReplacesAndDeletesKeepingEveryOtherBlock)
{
    scratch s;
    const vb::bytes base = baseimage();
    s.put("base.dsk", base);
    touch(s.put("new.dat", vb::blocks(2, 'n')), noon(1990, 1, 2));
    touch(s.put("b.dat", vb::blocks(1, 'B')), noon(1990, 1, 3));
    touch(s.put("d.sav", vb::blocks(1, 'd')), noon(1990, 1, 4));
    runresult r = volmake({"--from=base.dsk", "--delete=*.SAV", "v.dsk", "new.dat", "b.dat", "d.sav"}, s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err,
        "volmake: --delete=*.SAV: C.SAV (1 block at block 13) removed\n"
        "volmake: new.dat: NEW.DAT, 2 blocks at block 13 in segment 1: the first empty area that holds it (481 "
        "blocks)\n"
        "volmake: B.DAT replaces BASE's B.DAT; its 3 blocks at block 10 are now empty\n"
        "volmake: b.dat: B.DAT, 1 block at block 15 in segment 1: the first empty area that holds it (479 blocks)\n"
        "volmake: d.sav: D.SAV, 1 block at block 10 in segment 1: the first empty area that holds it (3 blocks)\n");
    EXPECT_EQ(readfile(s.path("base.dsk")), base) << "BASE is never changed";
    vb::bytes img = readfile(s.path("v.dsk"));
    ASSERT_EQ(img.size(), base.size());
    EXPECT_TRUE(img.substr(0, 6 * 512) == base.substr(0, 6 * 512)) << "boot block, home block, blocks 2-5";
    EXPECT_TRUE(img.substr(8 * 512, 2 * 512) == base.substr(8 * 512, 2 * 512)) << "A.TXT where it lies";
    runresult cat = volcat("v.dsk", s.dir);
    // The deleted C.SAV joined the empty area after it; the old B.DAT's
    // blocks became empty after the new one was entered, and D.SAV took them.
    EXPECT_NE(cat.out.find("A     .TXT      2  01-Feb-89     8\n"
                           "D     .SAV      1  04-Jan-90    10\n"
                           "<Unused>        2  02-Mar-89    11\n"
                           "NEW   .DAT      2  02-Jan-90    13\n"
                           "B     .DAT      1  03-Jan-90    15\n"
                           "<Unused>      478  03-Apr-89    16\n"),
              std::string::npos)
        << cat.out;
    ASSERT_EQ(volgetall("v.dsk", s, "out").status, 0);
    EXPECT_TRUE(readfile(s.path("out/NEW.DAT")) == vb::blocks(2, 'n'));
    EXPECT_TRUE(readfile(s.path("out/B.DAT")) == vb::blocks(1, 'B'));
    EXPECT_TRUE(readfile(s.path("out/D.SAV")) == vb::blocks(1, 'd'));
    EXPECT_TRUE(readfile(s.path("out/A.TXT")) == vb::blocks(2, 'a'));

    r = volmake({"--from=base.dsk", "--force", "base.dsk", "new.dat"}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "volmake: base.dsk: is BASE itself, which is never written (not even with --force)\n");
    EXPECT_EQ(readfile(s.path("base.dsk")), base);
}

// The copy is as long as BASE, longer only as far as the blocks written; with
// no files it converts between forms, and back to the same bytes.
// A BASE cut short: a file whose blocks are not all in it is refused, naming
// the file and the first block missing, as a bad sector is; free space past
// its end is fine (many images are saved without their free tail), and the
// new volume takes BASE's length.
TEST(VolmakeFrom, RefusesABaseCutShortInsideAFile)
{
    const vb::bytes base =
        vb::onesegment({vb::file("A.DAT", vb::blocks(4, 'a')), vb::file("B.DAT", vb::blocks(5, 'b'))}, 200).image();
    const struct {
        const char* what;
        unsigned long blocks;   // BASE cut to
        const char* err;        // null: made
    } cases[] = {
        {"inside B.DAT", 14,
         "volmake: base.dsk: B.DAT cannot be read from its block 2 (block 14 of BASE) on: block 14 is beyond the "
         "end of base.dsk, which holds 14 blocks (is the image cut short?); every block of BASE's files is kept, so "
         "each must be read\n"},
        {"before B.DAT", 12,
         "volmake: base.dsk: B.DAT cannot be read from its block 0 (block 12 of BASE) on: block 12 is beyond the "
         "end of base.dsk, which holds 12 blocks (is the image cut short?); every block of BASE's files is kept, so "
         "each must be read\n"},
        {"after the last file", 17, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        s.put("base.dsk", base.substr(0, c.blocks * vb::BLOCK));
        s.put("x.txt", "x\n");
        runresult r = volmake({"--from=base.dsk", "v.dsk", "x.txt"}, s.dir);
        if (c.err) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_FALSE(fileexists(s.path("v.dsk")));
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readfile(s.path("v.dsk")).substr(8 * vb::BLOCK, 9 * vb::BLOCK),
                  base.substr(8 * vb::BLOCK, 9 * vb::BLOCK));
    }
}

TEST(VolmakeFrom, KeepsBasesLengthAndConvertsForms)
{
    scratch s;
    const vb::bytes base = baseimage();
    s.put("short.dsk", base.substr(0, 40 * 512));
    s.put("one.dat", vb::blocks(1, '1'));
    s.put("big.dat", vb::blocks(30, '3'));
    ASSERT_EQ(volmake({"--from=short.dsk", "a.dsk", "one.dat"}, s.dir).status, 0);
    EXPECT_EQ(readfile(s.path("a.dsk")).size(), 40u * 512);
    ASSERT_EQ(volmake({"--from=short.dsk", "b.dsk", "one.dat", "big.dat"}, s.dir).status, 0);
    EXPECT_EQ(readfile(s.path("b.dsk")).size(), (14u + 1 + 30) * 512);

    s.put("base.dsk", base);
    ASSERT_EQ(volmake({"--from=base.dsk", "--imd", "c.imd"}, s.dir).status, 0);
    ASSERT_EQ(volmake({"--from=base.dsk", "--physical", "c.rx01"}, s.dir).status, 0);
    EXPECT_EQ(readfile(s.path("c.rx01")).size(), 256256u);
    for (const char* form : {"c.imd", "c.rx01"}) {
        std::string back = std::string(form) + ".dsk";
        ASSERT_EQ(volmake({"--logical", "--from=" + std::string(form), back}, s.dir).status, 0) << form;
        EXPECT_TRUE(readfile(s.path(back)) == base) << form;
    }
}

// A full segment of BASE is split into a free one as the system splits it;
// with none left the run is refused, saying how many files fit.
TEST(VolmakeFrom, SplitsAFullSegmentOrSaysHowManyFit)
{
    for (unsigned tota : {1u, 2u}) {
        SCOPED_TRACE(tota);
        scratch s;
        std::vector<vb::entry> files;
        for (int i = 0; i < 68; i++)
            files.push_back(vb::file("F" + std::to_string(i) + ".DAT", 1));
        vb::volume v = vb::onesegment(files, 988);
        v.segments[0].tota = tota;
        v.segments[0].high = 1;
        v.segments[0].strt = 6 + 2 * tota;
        v.segments[0].entries.back().leng = 988 - (6 + 2 * tota) - 68;
        s.put("base.dsk", v.image());
        s.put("x.dat", "x");
        s.put("y.dat", "y");
        runresult r = volmake({"--from=base.dsk", "v.dsk", "x.dat", "y.dat"}, s.dir);
        if (tota == 1) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("the directory is full: all 1 of its segments are in use; 1 of the 2 files fit"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fileexists(s.path("v.dsk")));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("y.dat: Y.DAT, 1 block at block 79 in segment 2: the first empty area that holds it "
                             "(909 blocks), after its full segment was split"),
                  std::string::npos)
            << r.err;
        vb::bytes img = readfile(s.path("v.dsk"));
        EXPECT_EQ(word(img, 6 * 512 + 2), 2u);   // segment 1 goes on to 2
        EXPECT_EQ(word(img, 6 * 512 + 4), 2u);   // two in use
        EXPECT_EQ(word(img, 8 * 512 + 2), 0u);
        EXPECT_EQ(word(img, 8 * 512 + 8), 10u + 37);   // segment 2 begins after the 37 entries kept
        runresult cat = volcat("v.dsk", s.dir);
        EXPECT_NE(cat.out.find(" 70 Files"), std::string::npos) << cat.out;
    }
}

// Long entries (many extra bytes) leave few to a segment: a full one is split
// while the halves leave room, and refused, saying why, when they would not.
TEST(VolmakeFrom, SplitsSegmentsOfLongEntriesOnlyWhereTheyFit)
{
    const struct {
        unsigned extr, room;
        bool splits;
    } cases[] = {{130, 7, true}, {132, 6, false}, {400, 2, false}, {1000, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extr);
        scratch s;
        // As many entries as the segment takes before it must be split.
        const unsigned limit = c.room > 2 ? c.room - 2 : 0;
        std::vector<vb::entry> files;
        for (unsigned i = 0; i + 1 < std::max(limit, 1u); i++)
            files.push_back(vb::file("F" + std::to_string(i) + ".DAT", 1));
        vb::volume v = vb::onesegment(files);
        v.segments[0].tota = 2;
        v.segments[0].high = 1;
        v.segments[0].extr = c.extr;
        v.segments[0].strt = 10;
        v.segments[0].entries.back().leng = vb::RX01BLOCKS - 10 - (std::max(limit, 1u) - 1);
        s.put("base.dsk", v.image());
        s.put("x.dat", "x");
        runresult r = volmake({"--from=base.dsk", "v.dsk", "x.dat"}, s.dir);
        if (!c.splits) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("bytes long (" + std::to_string(c.extr) + " extra bytes): a segment holds " +
                                 std::to_string(c.room) + " of them, too few to split a full one"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fileexists(s.path("v.dsk")));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        runresult check = volcat("v.dsk", s.dir, {"--check"});
        EXPECT_EQ(check.status, 0) << check.err;
        runresult cat = volcat("v.dsk", s.dir);
        EXPECT_NE(cat.out.find("X     .DAT"), std::string::npos) << cat.out;
        EXPECT_NE(cat.out.find(" " + std::to_string(limit) + " Files"), std::string::npos) << cat.out;
    }
}

namespace {

// Segment 1 of two on an RX01: entries (with no empty area), then segment 2
// holding the rest of the volume as one empty area.
vb::volume twosegments(const std::vector<vb::entry>& first)
{
    vb::volume v;
    v.segments.resize(2);
    v.segments[0].entries = first;
    v.segments[1].entries = {vb::unused(vb::RX01BLOCKS - v.start(0, first.size()))};
    return v;
}

// A first segment filled to its last entry, its marker in the spare word after it.
vb::bytes fullsegment()
{
    std::vector<vb::entry> files;
    for (int i = 0; i < 72; i++)
        files.push_back(vb::file("F" + std::to_string(i) + ".DAT", 1));
    vb::bytes img = twosegments(files).image();
    vb::putword(img, 6 * 512 + 10 + 72 * 14, vb::EOS);
    return img;
}

// Entries of an older directory left after the marker.
vb::bytes leftovers()
{
    vb::volume v = twosegments({vb::file("A.DAT", 2)});
    v.segments[0].after = {vb::file("OLD.DAT", 3), vb::unused(7)};
    return v.image();
}

// A file whose status word also has the empty area's bit: the reader lists it as a file.
vb::bytes permanentandempty()
{
    vb::volume v = vb::onesegment({vb::file("A.DAT", vb::blocks(5, 'a'))});
    v.segments[0].entries[0].status |= vb::EMPTY;
    return v.image();
}

// One segment of the given entries from block strt, with tota segments.
// A tentative file of leng blocks: its blocks are not free, and they are no
// file BASE must hold.
vb::entry tentative(unsigned leng)
{
    vb::entry e = vb::file("BIG.TMP", leng);
    e.status = vb::TENT;
    return e;
}

vb::bytes laidout(std::vector<vb::entry> entries, unsigned strt, unsigned tota = 1)
{
    vb::volume v;
    v.segments.resize(1);
    v.segments[0].entries = std::move(entries);
    v.segments[0].strt = strt;
    v.segments[0].tota = tota;
    v.segments[0].high = 1;
    return v.image();
}

// A segment whose 70 entries leave room for no more: of the 37 it would
// keep when split, one is a tentative file of 65535 blocks, and an empty area
// of one block comes before it.  The entries after it are tentative too: no
// file lies past the end of the image.
vb::bytes widesplit()
{
    std::vector<vb::entry> es = {vb::file("F0.DAT", 1), vb::unused(1), tentative(65535)};
    for (int i = 2; i < 69; i++)
        es.push_back(tentative(1));
    return laidout(es, 10, 2);
}

// Segment 2 begins inside the file of segment 1.
vb::bytes overlapping()
{
    vb::volume v;
    v.segments.resize(2);
    v.segments[0].entries = {vb::file("A.DAT", vb::blocks(20, 'a'))};
    v.segments[1].strt = 12;
    v.segments[1].entries = {vb::unused(400)};
    return v.image();
}

// 31 segments of 69 entries, each entry a file of 65535 blocks from block
// 88 on, on an image of 100 blocks; segment 1 begins with an empty area of 20
// blocks before them.
vb::bytes claims()
{
    vb::volume v;
    v.blocks = 100;
    v.segments.resize(31);
    for (vb::segment& g : v.segments) {
        g.strt = &g == &v.segments[0] ? 68 : 88;
        for (int i = 0; i < 69; i++)
            g.entries.push_back(vb::file("F" + std::to_string(i) + ".DAT", 65535));
    }
    v.segments[0].entries.insert(v.segments[0].entries.begin(), vb::unused(20));
    v.segments[0].entries.pop_back();
    return v.image();
}

// What volcat --check finds on the volume, the lines without the image's name.
std::string findings(const std::string& image, const std::string& cwd)
{
    std::string err = volcat(image, cwd, {"--check"}).err, prefix = "volcat: " + image + ": ";
    for (std::size_t at; (at = err.find(prefix)) != std::string::npos;)
        err.erase(at, prefix.size());
    return err;
}

}   // namespace

// Bases whose directories are odd are written so that volcat --check finds
// nothing it did not find on BASE, keeping the blocks of BASE the run did not
// change; those that cannot be written safely are refused, saying why.
TEST(VolmakeFrom, OddBasesAreWrittenSoundOrRefused)
{
    struct oddbase {
        const char* what;
        vb::bytes base;
        std::vector<std::string> args;   // after --from=base.dsk v.dsk: x.dat (1 block), big.dat (10), z.dat (empty)
        const char* err;                 // on stderr: the placement, or the reason of the refusal
        const char* listed;              // in the listing of the copy; null: refused
        std::vector<std::pair<unsigned, unsigned>> kept;   // runs of blocks of BASE (first, count) kept as they were
    };
    const oddbase cases[] = {
        {"full segment",
         fullsegment(),
         {"x.dat"},
         "X.DAT, 1 block at block 82 in segment 2",
         "X     .DAT      1",
         {{0, 8}}},
        {"entries after the marker",
         leftovers(),
         {"x.dat"},
         "X.DAT, 1 block at block 12 in segment 2",
         "X     .DAT      1",
         {{0, 8}}},
        {"files claiming blocks far past the image",
         claims(),
         {"x.dat"},
         "base.dsk: F0.DAT cannot be read from its block 12 (block 100 of BASE) on: block 100 is beyond the end of "
         "base.dsk, which holds 100 blocks (is the image cut short?); every block of BASE's files is kept, so each "
         "must be read",
         nullptr,
         {}},
        {"an entry both permanent and empty",
         permanentandempty(),
         {"x.dat"},
         "X.DAT, 1 block at block 13 in segment 1",
         "A     .DAT      5",
         {{0, 6}, {8, 5}}},
        {"an empty area inside the directory",
         laidout({vb::unused(6), vb::file("A.DAT", vb::blocks(2, 'a')), vb::unused(484)}, 2),
         {"x.dat"},
         "X.DAT, 1 block at block 10 in segment 1",
         "X     .DAT      1",
         {{0, 6}, {8, 2}}},
        {"an empty area inside a file of the segment before",
         overlapping(),
         {"x.dat"},
         "no empty area that holds 1 blocks can take them: the first, of 400 blocks at block 12, overlaps the "
         "blocks of another entry (the largest holds 400)",
         nullptr,
         {}},
        {"an empty area past block 65535",
         laidout({tentative(65530), vb::unused(100)}, 8),
         {"x.dat"},
         "the first, of 100 blocks at block 65538, would end past block 65534, the last a volume can have",
         nullptr,
         {}},
        {"empty areas joined past 65535 blocks",
         laidout({vb::unused(40000), vb::file("MID.DAT", 1), vb::unused(40000)}, 8),
         {"--delete=MID.DAT"},
         "MID.DAT (1 block at block 40008) removed",
         "<Unused>    40001",
         {{0, 6}}},
        {"a file of no blocks replaced where an empty area of none lies before it",
         laidout({vb::unused(0), vb::file("Z.DAT", 0, vb::dateword(1, 1, 1980)), vb::unused(486)}, 8),
         {"z.dat"},
         "Z.DAT replaces BASE's Z.DAT",
         "Z     .DAT      0  01-Jan-20",
         {{0, 6}}},
        {"a split whose kept entries end past 65535",
         widesplit(),
         {"x.dat"},
         "segment 1 cannot be split: the entries it keeps end at block 65581, past what a segment's first block can "
         "be",
         nullptr,
         {}},
    };
    scratch s;
    s.put("x.dat", vb::blocks(1, 'x'));
    s.put("big.dat", vb::blocks(10, 'b'));
    touch(s.put("z.dat", ""), noon(2020, 1, 1));
    for (const oddbase& c : cases) {
        SCOPED_TRACE(c.what);
        s.put("base.dsk", c.base);
        if (fileexists(s.path("v.dsk")))
            rmtree(s.path("v.dsk"));
        std::vector<std::string> args = {"--from=base.dsk", "v.dsk"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        runresult r = volmake(args, s.dir);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (!c.listed) {
            EXPECT_EQ(r.status, 1);
            EXPECT_FALSE(fileexists(s.path("v.dsk")));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        // The copy is as sound as BASE: what each finding on it says is said
        // on BASE (entries move as they are joined and a file --delete
        // removes takes its own finding away).
        const std::string before = findings("base.dsk", s.dir), after = findings("v.dsk", s.dir);
        for (std::size_t at = 0, nl; (nl = after.find('\n', at)) != std::string::npos; at = nl + 1) {
            const std::string line = after.substr(at, nl - at);
            const std::string what = line.substr(line.find(": ") + 2) + "\n";
            EXPECT_NE(before.find(what), std::string::npos) << "the copy is as sound as BASE: " << line;
        }
        runresult cat = volcat("v.dsk", s.dir);
        EXPECT_NE(cat.out.find(c.listed), std::string::npos) << cat.out;
        const vb::bytes copy = readfile(s.path("v.dsk"));
        for (const auto& run : c.kept)
            EXPECT_TRUE(copy.substr(run.first * 512, run.second * 512) ==
                        c.base.substr(run.first * 512, run.second * 512))
                << run.second << " blocks from block " << run.first;
    }
}
