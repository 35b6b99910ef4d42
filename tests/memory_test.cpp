// memory_test.cpp --- no run ends in an abort for lack of memory, whichever way memory runs short
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

// A gzip member holding data, as "gzip -1" writes it: quick to unpack.
std::string gzipmember(const std::string& data)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    std::string out(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return "";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int st = deflate(&z, Z_FINISH);
    out.resize(st == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

// Runs tool with args, its address space bounded to kb KiB as "ulimit -v"
// bounds it in a user's shell.
runresult limited(long kb, const std::string& tool, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& cwd)
{
    std::vector<std::string> a = {"-c", "ulimit -v " + std::to_string(kb) + " && exec \"$0\" \"$@\"", tool};
    a.insert(a.end(), args.begin(), args.end());
    return runprog("/bin/sh", a, env, cwd);
}

// The least bound, in steps of 2 MiB, under which the tool starts at all.
long startbound(const std::string& tool)
{
    for (long kb = 4096; kb < 256 * 1024; kb += 2048)
        if (limited(kb, tool, {"--version"}, {}, "").status == 0)
            return kb;
    return 1 << 20;
}

}   // namespace

// Each way memory is taken in quantity: the index of an archive of many
// files (libarchive's own records), a compressed image unpacked, a text file
// read whole for -t, a destination directory of many names.  Under bounds
// from the least the tool starts with to well past what the run needs, a run
// ends with status 0, or with status 1 and a line that says why, never in an
// abort (std::bad_alloc, status 134) or another signal.
TEST(Memory, NoRunAbortsForLackOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any bound here leaves";
#endif
    scratch s;
    std::vector<pw::member> many;
    for (int i = 0; i < 100000; i++)
        many.push_back({"f" + std::to_string(i), ""});
    many.push_back({"rt.dsk", vb::onesegment({vb::file("A.DAT", 3)}).image()});
    s.put("many.zip", pw::archive(many, pw::ZIP));
    many.clear();
    s.put("big.dsk.gz", pw::compress(vb::onesegment({vb::file("BIG.DAT", 60000)}, 65000).image(), pw::GZIP));
    std::string text;
    for (int i = 0; i < 40000; i++)
        text += "line " + std::to_string(i) + " of a long text file, as an editor wrote it\r\n";
    text.resize((text.size() + 511) / 512 * 512, '\0');
    s.put("text.dsk", vb::onesegment({vb::file("LONG.TXT", text)}, 6000).image());
    s.mkdir("out");
    for (int i = 0; i < 5000; i++)
        s.put("out/other" + std::to_string(i) + ".dat", "");
    s.put("out/long.txt", "older");   // found by case: the directory is read

    const struct {
        const char* what;
        const char* tool;
        std::vector<std::string> args;
        std::string image;
    } cases[] = {
        {"an archive of 100 000 files", VOLCAT_BIN, {}, "many.zip@rt.dsk"},
        {"a compressed image", VOLCAT_BIN, {}, "big.dsk.gz"},
        {"a text file read whole, into a directory of many names", VOLGET_BIN, {"-t", "long.txt", "out"}, "text.dsk"},
    };
    const long base = startbound(VOLGET_BIN);
    if (base >= 1 << 20)
        GTEST_SKIP() << "volget --version does not start under any bound up to 1 GiB here";
    for (const auto& c : cases) {
        bool short_of_memory = false, ran = false;
        for (long kb = base; kb <= base + 96 * 1024; kb += 8 * 1024) {
            runresult r = limited(kb, c.tool, c.args, {{"VOL_D", s.path(c.image)}}, s.dir);
            std::string what = std::string(c.what) + " under " + std::to_string(kb) + " KiB";
            EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": status " << r.status << "\n" << r.err;
            EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << what << "\n" << r.err;
            if (r.status == 1) {
                EXPECT_NE(r.err, "") << what << ": a failure says why";
                short_of_memory = short_of_memory || r.err.find("memory") != std::string::npos;
            }
            if (r.status == 0) {
                ran = true;
                break;
            }
        }
        EXPECT_TRUE(short_of_memory) << c.what << ": no bound was short of memory";
        EXPECT_TRUE(ran) << c.what << ": no bound let it run";
    }
}

// volmake holds neither a file it stores as it is nor the image: a file of
// 65000 blocks goes into a volume of 65535 within 16 MiB more than volmake
// takes to start (it held 160 MB), and reads back as it was.  A file too big
// for the volume asked is refused by its size, before it is read.
TEST(Memory, VolmakeHoldsNoFileItStoresAsItIs)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any bound here leaves";
#endif
    const long base = startbound(VOLMAKE_BIN);
    if (base >= 1 << 20)
        GTEST_SKIP() << "volmake --version does not start under any bound up to 1 GiB here";
    scratch s;
    std::string data(65000 * 512, '\0');
    for (std::size_t i = 0; i < data.size(); i += 509)
        data[i] = static_cast<char>(i / 509);
    s.put("big.dat", data);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--size=65535", "big.dsk", "big.dat"}, 0, ""},
        {{"--size=rx01", "small.dsk", "big.dat"}, 1, "volmake: does not fit: 65000 blocks needed, 486 free\n"},
    };
    for (const auto& c : cases) {
        runresult r = limited(base + 16 * 1024, VOLMAKE_BIN, c.args, {}, s.dir);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    s.mkdir("out");
    runresult get = runprog(VOLGET_BIN, {"BIG.DAT", "out"}, {{"VOL_D", s.path("big.dsk")}}, s.dir);
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(readfile(s.path("out/BIG.DAT")) == data);
}

// A compressed image larger than the memory budget is unpacked into an
// unnamed temporary file in $TMPDIR and read from there: a disk of 33
// partitions and a little more (1 GiB and more, refused before), made of
// gzip members, lists its last partition, and nothing is left in $TMPDIR.
// The message names the place when the file cannot be made there.
TEST(Memory, ACompressedImageOfAnySizeIsReadThroughATemporaryFile)
{
    scratch s;
    const std::string tmp = s.mkdir("tmp");
    const vb::bytes first = vb::onesegment({vb::file("FIRST.DAT", 2)}).image();
    const vb::volume last = vb::onesegment({vb::file("LAST.DAT", vb::blocks(3, 'l'))}, 600);
    const vb::bytes zeros(vb::PARTITION * vb::BLOCK, '\0');
    std::string gz = gzipmember(first + vb::bytes(zeros.size() - first.size(), '\0'));
    const std::string empty = gzipmember(zeros);
    for (int p = 1; p < 33; p++)
        gz += empty;
    gz += gzipmember(last.image());
    const std::string image = s.put("big.dsk.gz", gz);

    // Unpacking a gigabyte twice (the gzip check reads it again) takes a
    // while on a busy machine.
    runresult r = runprog(VOLGET_BIN, {"last.dat"}, {{"VOL_D", image + "@33"}, {"TMPDIR", tmp}}, s.dir, 100);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readfile(s.path("LAST.DAT")) == vb::blocks(3, 'l'));
    EXPECT_EQ(listdir(tmp), std::vector<std::string>()) << "the temporary file goes with the run";

    r = runprog(VOLCAT_BIN, {}, {{"VOL_D", image}, {"TMPDIR", s.path("nodir")}}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Disk problem: " + image +
                         ": it unpacks to more than 256 MiB, and a temporary file to hold it "
                         "cannot be made in " +
                         s.path("nodir") + ": No such file or directory\n");
}

// A gzip stream followed by bytes that are no gzip member is read, with a
// warning on standard error as gzip -t gives one.
TEST(Memory, TrailingGarbageAfterAGzipStreamIsReadWithAWarning)
{
    scratch s;
    const std::string image = s.put(
        "rt.dsk.gz", pw::compress(vb::onesegment({vb::file("A.DAT", 2)}).image(), pw::GZIP) + "garbage!");
    runresult r = runprog(VOLCAT_BIN, {}, {{"VOL_D", image}}, s.dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("A     .DAT      2"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "volcat: " + image + ": decompression OK, trailing garbage ignored (8 bytes follow the gzip data)\n");
}
