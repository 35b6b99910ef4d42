// volmake_system_test.cpp --- the real RT-11 system (V5.5 under simh) reads, writes and boots what volmake writes
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/rt11sim.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"

namespace {

const std::map<std::string, std::string> UTC = {{"TZ", "UTC"}};

void touch(const std::string& path, long long t)
{
    struct timeval tv[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0) << path;
}

// Noon UTC on a day of 1989: the system takes no later date than 1999.
long long day1989(int yday)
{
    return 599616000LL + (yday - 1) * 86400LL + 12 * 3600;
}

bool isdate(const std::string& w)
{
    return w.size() == 9 && w[2] == '-' && w[6] == '-';
}

// The entries of a directory listing, the system's DIR/FULL/COLUMNS:1/BLOCKS
// or volcat's, one line each as "NAME.EXT LENGTH[P] DATE START" (an undated
// file without the date) or "UNUSED LENGTH START": the two list the same
// entries in their own columns.
std::vector<std::string> entries(const std::string& listing)
{
    std::vector<std::string> all;
    std::stringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 12)
            continue;
        std::string name = line.substr(0, 10);
        bool unused = name == "< UNUSED >" || name.compare(0, 8, "<Unused>") == 0;
        if (!unused && (name[6] != '.' || name[0] == ' '))
            continue;
        std::stringstream rest(line.substr(10));
        std::vector<std::string> w;
        for (std::string t; rest >> t;)
            w.push_back(t);
        if (w.size() < 2)
            continue;
        std::string e;
        if (unused) {
            e = "UNUSED " + w.front() + " " + w.back();
        } else {
            std::string n = name.substr(0, 6), x = name.substr(7, 3);
            e = n.substr(0, n.find(' ')) + "." + x.substr(0, x.find(' ')) + " " + w[0];
            if (w.size() > 2 && w[1] == "P")
                e += "P";
            for (const std::string& t : w)
                if (isdate(t))
                    e += " " + t;
            e += " " + w.back();
        }
        all.push_back(e);
    }
    return all;
}

std::string padded(std::string b)
{
    b.resize((b.size() + 511) / 512 * 512, '\0');
    return b;
}

struct hostfile {
    std::string name;
    std::string bytes;
};

// Files of several lengths (none, one block, parts of blocks), dated 1989.
std::vector<hostfile> makefiles(const scratch& s, unsigned n, unsigned maxbytes, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<hostfile> files;
    for (unsigned i = 0; i < n; i++) {
        hostfile f;
        f.name = "F" + std::to_string(i) + ".DAT";
        f.bytes.resize(i == 0 ? 0 : i == 1 ? 512 : rng() % maxbytes);
        for (char& c : f.bytes)
            c = static_cast<char>(rng());
        touch(s.put(f.name, f.bytes), day1989(1 + static_cast<int>(i * 7 % 360)));
        files.push_back(f);
    }
    return files;
}

std::vector<std::string> args(const std::vector<std::string>& opts, const std::vector<hostfile>& files)
{
    std::vector<std::string> a = opts;
    for (const hostfile& f : files)
        a.push_back(f.name);
    return a;
}

}   // namespace

// The system lists volmake's volumes of several sizes (one with extra bytes
// in its entries) as volcat does and as they were written, and COPYs their
// files to a volume it initialised itself, which volget reads back byte for
// byte.
TEST(VolmakeSystem, ListsAndCopiesWhatVolmakeWrote)
{
    SKIP_WITHOUT_RT11SIM();
    struct sizecase {
        const char* size;
        unsigned files;
        unsigned maxbytes;
        const char* extra;   // extra bytes per entry
    };
    const sizecase cases[] = {{"rx01", 8, 20000, "0"}, {"rk05", 20, 40000, "4"}, {"rl02", 12, 60000, "0"}};
    for (const sizecase& c : cases) {
        SCOPED_TRACE(c.size);
        scratch s;
        std::vector<hostfile> files = makefiles(s, c.files, c.maxbytes, c.files);
        runresult made = runprog(
            VOLMAKE_BIN,
            args({"--size=" + std::string(c.size), "--extra=" + std::string(c.extra), "--protect=F1.*", "vol.dsk"},
                 files),
            UTC, s.dir);
        ASSERT_EQ(made.status, 0) << made.err;
        runresult cat = runprog(VOLCAT_BIN, {}, {{"VOL_D", "vol.dsk"}, {"TZ", "UTC"}}, s.dir);
        ASSERT_EQ(cat.status, 0) << cat.err;
        std::vector<std::string> written = entries(cat.out);
        ASSERT_EQ(written.size(), c.files + 1) << cat.out;
        EXPECT_EQ(written[1].substr(0, 8), "F1.DAT 1") << "protected: " << written[1];

        const std::string dir = "DIR/FULL/COLUMNS:1/BLOCKS DL1:";
        std::vector<std::string> cmds = {dir,
                                         "CREATE DL1:COPY.DSK/ALLOCATE:1200",
                                         "MOUNT LD1: DL1:COPY.DSK",
                                         "INITIALIZE/NOQUERY LD1:",
                                         "COPY DL1:F*.DAT LD1:",
                                         "DISMOUNT LD1:"};
        if (std::string(c.size) == "rx01")
            cmds.resize(1);   // no room for a second volume
        simrun r = rt11sim(s.path("vol.dsk"), cmds);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(entries(r.output(dir)), written) << r.output(dir);
        EXPECT_EQ(r.messages(), "");
        if (cmds.size() == 1)
            continue;

        // The system's own volume, in a file of volmake's.
        s.mkdir("out");
        runresult got = runprog(VOLGET_BIN, {"*.*", "out"}, {{"VOL_D", "vol.dsk@COPY.DSK"}}, s.dir);
        ASSERT_EQ(got.status, 0) << got.out << got.err;
        for (const hostfile& f : files)
            EXPECT_TRUE(readfile(s.path("out/" + f.name)) == padded(f.bytes)) << f.name;
    }
}

// The system COPYs, DELETEs and SQUEEZEs on a volmake volume of several
// segments, and volcat lists the result as the system's DIR does.
TEST(VolmakeSystem, WritesOntoAVolmakeVolume)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    std::vector<hostfile> files = makefiles(s, 90, 3000, 90);
    runresult made = runprog(VOLMAKE_BIN, args({"--size=rx02", "vol.dsk"}, files), UTC, s.dir);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string dir = "DIR/FULL/COLUMNS:1/BLOCKS DL1:";
    simrun r = rt11sim(s.path("vol.dsk"),
                       {"COPY DL1:F5.DAT DL1:NEW.DAT", "DELETE/NOQUERY DL1:F3.DAT", "DELETE/NOQUERY DL1:F40.DAT",
                        "COPY DL1:F7.DAT DL1:LAST.DAT", "SQUEEZE/NOQUERY DL1:", dir});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.messages(), "");
    runresult cat = runprog(VOLCAT_BIN, {}, {{"VOL_D", "vol.dsk"}, {"TZ", "UTC"}}, s.dir);
    ASSERT_EQ(cat.status, 0) << cat.err;
    std::vector<std::string> listed = entries(cat.out);
    EXPECT_EQ(listed, entries(r.output(dir))) << r.output(dir);
    EXPECT_EQ(listed.size(), 91u) << cat.out;   // 90 files - 2 + 2, and the empty area
    s.mkdir("out");
    runresult got = runprog(VOLGET_BIN, {"*.*", "out"}, {{"VOL_D", "vol.dsk"}}, s.dir);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(readfile(s.path("out/NEW.DAT")) == padded(files[5].bytes));
    EXPECT_TRUE(readfile(s.path("out/F89.DAT")) == padded(files[89].bytes));
    EXPECT_FALSE(fileexists(s.path("out/F3.DAT")));
}

// A copy of the system pack with a program added boots, and RUN runs the
// program: it prints its line.
TEST(VolmakeSystem, BootsACopyOfThePackWithAnAddedProgram)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    // HELLO.SAV: block 0 the communication area (start and stack 1000, the
    // highest address 1100, blocks 0 and 1 in the load map), block 1 at
    // address 1000: MOV #MSG,R0; .PRINT; CLR R0; .EXIT; MSG: .ASCIZ.
    std::string sav(1024, '\0');
    auto put = [&sav](std::size_t at, unsigned w) {
        sav[at] = static_cast<char>(w & 0xff);
        sav[at + 1] = static_cast<char>(w >> 8);
    };
    put(040, 01000);
    put(042, 01000);
    put(050, 01100);
    sav[0360] = static_cast<char>(0300);
    const unsigned code[] = {012700, 01012, 0104351, 0005000, 0104350};
    for (std::size_t i = 0; i < 5; i++)
        put(512 + 2 * i, code[i]);
    const std::string msg = "HELLO FROM VOLMAKE";
    sav.replace(512 + 012, msg.size(), msg);
    touch(s.put("hello.sav", sav), day1989(100));

    runresult made = runprog(VOLMAKE_BIN, {"--from=" + rt11sim_pack(), "sys.rl02", "hello.sav"}, UTC, s.dir);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("volmake: hello.sav: HELLO.SAV, 2 blocks at block "), std::string::npos) << made.err;
    simrun r = rt11sim_run(VOL_RT11SIM, s.path("sys.rl02"), "", {"RUN HELLO"}, "24-DEC-90", 60);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.output("RUN HELLO"), msg + "\n\n");
}

// volmake --from puts files where the system's own COPY puts them: each in
// the first empty area that holds it (measured: a 2-block file in the first
// of two holes of 3 and 10 blocks, a 5-block one in the second).
TEST(VolmakeSystem, PlacesFilesWhereTheSystemsCopyDoes)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    const std::pair<const char*, std::size_t> layout[] = {{"A.DAT", 5}, {"H1.DAT", 3}, {"B.DAT", 5}, {"H2.DAT", 10},
                                                          {"C.DAT", 5}, {"N.TMP", 2},  {"M.TMP", 5}};
    std::vector<std::string> base = {"--size=rx02", "base.dsk"};
    for (std::size_t i = 0; i < 7; i++) {
        std::string name = layout[i].first;
        touch(s.put(name, std::string(layout[i].second * 512, static_cast<char>('a' + i))),
              day1989(10 + static_cast<int>(i)));
        base.push_back(name);
    }
    s.put("n.dat", readfile(s.path("N.TMP")));
    s.put("m.dat", readfile(s.path("M.TMP")));
    touch(s.path("n.dat"), day1989(15));
    touch(s.path("m.dat"), day1989(16));
    ASSERT_EQ(runprog(VOLMAKE_BIN, base, UTC, s.dir).status, 0);
    runresult ours = runprog(VOLMAKE_BIN, {"--from=base.dsk", "--delete=H*.*", "ours.dsk", "n.dat", "m.dat"}, UTC,
                             s.dir);
    ASSERT_EQ(ours.status, 0) << ours.err;

    const std::string dir = "DIR/FULL/COLUMNS:1/BLOCKS DL1:";
    simrun r = rt11sim(s.put("sys.dsk", readfile(s.path("base.dsk"))),
                       {"DELETE/NOQUERY DL1:H*.*", "COPY DL1:N.TMP DL1:N.DAT", "COPY DL1:M.TMP DL1:M.DAT", dir});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.messages(), "");
    runresult cat = runprog(VOLCAT_BIN, {}, {{"VOL_D", "ours.dsk"}, {"TZ", "UTC"}}, s.dir);
    std::vector<std::string> listed = entries(cat.out);
    EXPECT_EQ(listed, entries(r.output(dir))) << cat.out << r.output(dir);
    EXPECT_EQ(listed.size(), 10u) << cat.out;
    EXPECT_EQ(listed[1].substr(0, 8), "N.DAT 2 ") << cat.out;
}

// What volmount -o rw commits, volmake's writer writes: the system boots a copy
// of its pack with a program copied in through the mount and runs it, and
// lists and COPYs the files of a data volume that was changed through one.
TEST(VolmakeSystem, ReadsWhatAReadWriteMountChanged)
{
    SKIP_WITHOUT_RT11SIM();
    if (std::string(VOLMOUNT_BIN).empty() || ::access("/dev/fuse", R_OK | W_OK) != 0 || onpath("fusermount3").empty())
        GTEST_SKIP() << "cannot mount here: volmount, /dev/fuse or fusermount3 is missing";
    scratch s;
    auto throughmount = [&](const std::string& image, const std::string& script) {
        std::string mnt = s.mkdir("mnt-" + image);
        runresult m = runprog(VOLMOUNT_BIN, {"-o", "rw", image, mnt}, UTC, s.dir);
        ASSERT_EQ(m.status, 0) << m.err;
        runresult r = runprog("/bin/sh", {"-c", script}, UTC, mnt);
        EXPECT_EQ(r.status, 0) << script << r.err;
        runresult u = runprog(VOLMOUNT_BIN, {"-u", mnt}, UTC, s.dir, 60);
        ASSERT_EQ(u.status, 0) << u.out << u.err;
    };

    // HELLO.SAV as the boot test above makes it.
    std::string sav(1024, '\0');
    auto put = [&sav](std::size_t at, unsigned w) {
        sav[at] = static_cast<char>(w & 0xff);
        sav[at + 1] = static_cast<char>(w >> 8);
    };
    put(040, 01000);
    put(042, 01000);
    put(050, 01100);
    sav[0360] = static_cast<char>(0300);
    const unsigned code[] = {012700, 01012, 0104351, 0005000, 0104350};
    for (std::size_t i = 0; i < 5; i++)
        put(512 + 2 * i, code[i]);
    const std::string msg = "HELLO THROUGH A MOUNT";
    sav.replace(512 + 012, msg.size(), msg);
    s.put("hello.sav", sav);
    runresult pack = runprog("/bin/sh", {"-c", "gzip -dc \"$0\" > sys.rl02", rt11sim_pack()}, {}, s.dir, 60);
    ASSERT_EQ(pack.status, 0) << pack.err;
    throughmount("sys.rl02", "cp ../hello.sav . && touch -d 1989-04-10 hello.sav");
    simrun boot = rt11sim_run(VOL_RT11SIM, s.path("sys.rl02"), "", {"RUN HELLO"}, "24-DEC-90", 60);
    ASSERT_TRUE(boot.ok()) << boot.error;
    EXPECT_EQ(boot.output("RUN HELLO"), msg + "\n\n");

    std::vector<hostfile> files = makefiles(s, 12, 30000, 7);
    ASSERT_EQ(runprog(VOLMAKE_BIN,
                      args({"--size=rl02", "vol.dsk"}, std::vector<hostfile>(files.begin(), files.begin() + 6)), UTC,
                      s.dir)
                  .status,
              0);
    std::string script = "rm F2.DAT && mv F3.DAT G3.DAT && chmod a-w G3.DAT";
    for (std::size_t i = 6; i < files.size(); i++)
        script += " && cp ../" + files[i].name + " . && touch -d 1989-06-0" + std::to_string(i - 5) + " " +
                  files[i].name;
    throughmount("vol.dsk", script);
    runresult cat = runprog(VOLCAT_BIN, {}, {{"VOL_D", "vol.dsk"}, {"TZ", "UTC"}}, s.dir);
    ASSERT_EQ(cat.status, 0) << cat.err;
    const std::string dir = "DIR/FULL/COLUMNS:1/BLOCKS DL1:";
    simrun r = rt11sim(s.path("vol.dsk"), {dir, "CREATE DL1:COPY.DSK/ALLOCATE:1200", "MOUNT LD1: DL1:COPY.DSK",
                                           "INITIALIZE/NOQUERY LD1:", "COPY DL1:*.DAT LD1:", "DISMOUNT LD1:"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.messages(), "");
    std::vector<std::string> listed = entries(cat.out);
    EXPECT_EQ(entries(r.output(dir)), listed) << r.output(dir);
    EXPECT_EQ(listed.size(), 13u) << cat.out;   // 6 - 1 + 6 files, the hole F2.DAT left and the empty area
    s.mkdir("out");
    runresult got = runprog(VOLGET_BIN, {"*.*", "out"}, {{"VOL_D", "vol.dsk@COPY.DSK"}}, s.dir);
    ASSERT_EQ(got.status, 0) << got.out << got.err;
    for (std::size_t i = 0; i < files.size(); i++) {
        std::string name = i == 3 ? "G3.DAT" : files[i].name;
        if (i == 2)
            EXPECT_FALSE(fileexists(s.path("out/" + name)));
        else
            EXPECT_TRUE(readfile(s.path("out/" + name)) == padded(files[i].bytes)) << name;
    }
}

// volmake --from of a diskette in physical order writes the copy in that
// order, which the system reads from its drive (DX0:, DY0:) as it reads the
// base: the same entries as volcat lists, the file's bytes.  The logical
// image --logical writes, which was the only form before, is no diskette to
// it: "?DIR-F-Invalid directory".
TEST(VolmakeSystem, ReadsTheCopyOfADisketteInItsForm)
{
    SKIP_WITHOUT_RT11SIM();
    scratch s;
    s.put("a.txt", "first file\r\n");
    s.put("b.txt", "added to the copy\r\n");
    touch(s.path("a.txt"), day1989(40));   // the system takes no date past 1999
    touch(s.path("b.txt"), day1989(41));
    for (const char* size : {"rx01", "rx02"}) {
        SCOPED_TRACE(size);
        const std::string dev = std::string(size) == "rx01" ? "DX0:" : "DY0:";
        const std::string base = std::string("base.") + size, copy = std::string("copy.") + size;
        runresult made = runprog(VOLMAKE_BIN, {"-f", "--physical", "--size=" + std::string(size), base, "a.txt"}, UTC,
                                 s.dir);
        ASSERT_EQ(made.status, 0) << made.err;
        made = runprog(VOLMAKE_BIN, {"-f", "--from=" + base, copy, "b.txt"}, UTC, s.dir);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string dir = "DIR/FULL/COLUMNS:1/BLOCKS " + dev;
        simrun r = rt11sim_diskette(s.path(copy), {dir, "TYPE " + dev + "B.TXT"});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.messages(), "");
        runresult cat = runprog(VOLCAT_BIN, {"-i", copy}, UTC, s.dir);
        EXPECT_EQ(entries(cat.out), entries(r.output(dir))) << r.output(dir);
        EXPECT_NE(r.output("TYPE " + dev + "B.TXT").find("added to the copy"), std::string::npos);

        made = runprog(VOLMAKE_BIN, {"-f", "--logical", "--from=" + base, "logical.dsk", "b.txt"}, UTC, s.dir);
        ASSERT_EQ(made.status, 0) << made.err;
        std::string padded = readfile(s.path("logical.dsk"));
        padded.resize(readfile(s.path(copy)).size(), '\0');   // a diskette's size, as the drive takes it
        s.put("logical." + std::string(size), padded);
        r = rt11sim_diskette(s.path("logical." + std::string(size)), {"DIR " + dev});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_NE(r.messages().find("?DIR-F-Invalid directory"), std::string::npos) << r.messages();
    }
}
