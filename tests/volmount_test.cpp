// volmount_test.cpp --- a volume mounted read-only: the same bytes and dates as volget's, faults kept local
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "rt11/text.h"
#include "tests/support/imdwriter.h"
#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/sharedimages.h"
#include "tests/volfixture.h"

namespace {

// Why this machine cannot mount, or empty when it can.
std::string cannotmount()
{
    // The checks run from the program itself to the device to the unmount helper, and the first
    // that fails gives the reason. All three are needed: without fusermount3 the tests could not
    // take a mount down again.
    if (std::string(VOLMOUNT_BIN).empty())
        return "volmount is not built (libfuse3-dev is not installed)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse cannot be opened";
    if (onpath("fusermount3").empty())
        return "fusermount3 is not installed (Debian: fuse3)";
    return "";
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro: inside a helper
// function it would leave only the helper and the test would run on. Each test here calls it
// before making any scratch files.
#define SKIP_WITHOUT_FUSE()                               \
    do {                                                  \
        std::string why = cannotmount();                  \
        if (!why.empty())                                 \
            GTEST_SKIP() << "cannot mount here: " << why; \
    } while (0)

// A volume mounted for the life of the object.
struct mounted {
    std::string dir;
    runresult run;   // what volmount printed
    bool ok = false;

    mounted(const scratch& s, const std::string& image, std::vector<std::string> opts = {},
            const std::string& name = "mnt", const std::map<std::string, std::string>& env = {})
        : dir(s.mkdir(name))
    {
        opts.push_back(image);
        opts.push_back(dir);
        run = runprog(VOLMOUNT_BIN, opts, env);
        ok = run.status == 0;
    }
    // Unmounted, or detached where a file is still open (a test that
    // stopped at an assertion): the daemon then ends with the test.
    ~mounted()
    {
        if (ok && runprog(onpath("fusermount3"), {"-u", dir}).status != 0)
            runprog(onpath("fusermount3"), {"-uz", dir});
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

// How many mounts there are on dir.
int mountsat(const std::string& dir)
{
    std::istringstream table(readfile("/proc/self/mountinfo"));
    std::string line;
    int n = 0;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string w, point;
        words >> w >> w >> w >> w >> point;
        n += point == dir;
    }
    return n;
}

// True once no volmount serves dir (within 5 s).
bool daemongone(const std::string& dir)
{
    for (int i = 0; i < 100; i++) {
        if (runprog(onpath("pgrep"), {"-f", "volmount .*" + dir}).status != 0)
            return true;
        ::usleep(50000);
    }
    return false;
}

// A mount whose daemon was killed: every access to dir fails with ENOTCONN
// until it is unmounted, which the object does at its end.
struct stalemount {
    std::string dir;
    bool ok = false;

    stalemount(const scratch& s, const std::string& image, const std::string& name) : dir(s.mkdir(name))
    {
        started run = startprog(VOLMOUNT_BIN, {"-f", image, dir});
        for (int i = 0; i < 100 && mountsat(dir) == 0; i++)
            ::usleep(50000);
        ::kill(run.pid, SIGKILL);
        finish(run);
        struct stat st;
        ok = ::stat(dir.c_str(), &st) != 0 && errno == ENOTCONN;
    }
    ~stalemount() { runprog(onpath("fusermount3"), {"-uz", dir}); }
};

// What volget copies of every file into a new directory of s.
std::string volgetall(const scratch& s, const std::string& image, const std::string& name,
                      std::vector<std::string> opts = {})
{
    std::string out = s.mkdir(name);
    opts.insert(opts.end(), {"*.*", out + "/"});
    runresult r = runprog(VOLGET_BIN, opts, {{"VOL_D", image}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return out;
}

// Gives -1 when the file cannot be examined. In sameasvolget that counts as an old date, so it is
// compared with the mounted file's date and shows up as a mismatch instead of being passed over.
time_t mtime(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// The mount shows the files volget copies, byte for byte; dated ones (volget
// dates an undated copy with the time of the copy) with the same date.
void sameasvolget(const scratch& s, const std::string& image, const std::string& what)
{
    // The label names both directories, so each call within one scratch needs a different one. The
    // mount is taken down when this function returns.
    mounted m(s, image, {}, "mnt-" + what);
    // A failed ASSERT leaves only this function: the calling test goes on with its next image,
    // which is why every message carries the label.
    ASSERT_TRUE(m.ok) << what << ": " << m.run.out << m.run.err;
    std::string ref = volgetall(s, image, "ref-" + what);
    std::vector<std::string> names = listdir(m.dir);
    // The listings must agree before the loop starts, since it opens every name in both
    // directories.
    ASSERT_EQ(names, listdir(ref)) << what;
    for (const std::string& n : names) {
        EXPECT_EQ(readfile(m.path(n)), readfile(ref + "/" + n)) << what << ": " << n;
        struct stat st;
        ASSERT_EQ(::stat(m.path(n).c_str(), &st), 0);
        // The mask takes in the set-id and sticky bits too, so exactly read permission for
        // everyone is accepted.
        EXPECT_EQ(st.st_mode & 07777, 0444u) << n;
        // A copy of an undated file was stamped moments ago and falls inside the hour, so its date
        // is not compared. A dated one carries the volume's old date and is.
        if (mtime(ref + "/" + n) < std::time(nullptr) - 3600) {
            EXPECT_EQ(st.st_mtime, mtime(ref + "/" + n)) << what << ": " << n;
        }
    }
}

}   // namespace

TEST(Volmount, ShowsWhatVolgetCopies)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::bytes image = example_volume().image();
    std::string dsk = s.put("example.dsk", image);
    sameasvolget(s, dsk, "logical");
    sameasvolget(s, s.put("example.imd", imdw::write(imdw::fromlogical(image, 10, 2))), "imd");
    sameasvolget(s, s.put("kit.zip", pw::archive({{"disks/rk0.dsk", image}}, pw::ZIP)) + "@disks/rk0.dsk", "zip");
    sameasvolget(s, s.put("example.dsk.gz", pw::compress(image, pw::GZIP)), "gzip");
    vb::volume other = example_volume();
    other.volid = "SECOND";
    std::string disk = s.put("big.dsk", vb::partitions({example_volume(), other}));
    sameasvolget(s, disk + "@1", "partition");
    // Names whose dots would make "." or "..": once one was listed as "..".
    std::vector<vb::entry> odd;
    for (const char* nine : {"      .  ", ".     .  ", "..    .  ", "A.       ", " A    MAC", "A/B   C/D"}) {
        odd.push_back(vb::file("X", vb::blocks(1, nine[0])));
        odd.back().name = vb::rad50words(nine);
    }
    sameasvolget(s, s.put("names.dsk", vb::onesegment(odd).image()), "names");
    // Names that meet on the host: volget numbers the later ones as the mount does.
    std::vector<vb::entry> meet;
    for (const char* nine : {"         ", ".        ", "      .  ", "FOO   MAC", "FOO   MAC", ".C       ", "      C  ",
                             "A.       ", "A     .  ", "A.B   C  ", "A     B.C"}) {
        meet.push_back(vb::file("X", vb::blocks(1, static_cast<char>('a' + meet.size()))));
        meet.back().name = vb::rad50words(nine);
    }
    sameasvolget(s, s.put("meet.dsk", vb::onesegment(meet).image()), "meet");
    if (haveshared())
        for (const char* img : {"ib11rt.dsk", "dsd060016a.rx01", "basic11_v21.rx02", "peer_rt11.dsk"})
            sameasvolget(s, sharedimage(img), img);
}

// A mount whose every file lies whole in the image file as it is answers
// the kernel's first open "not supported", so that no later open or release
// comes to the daemon and the kernel keeps each file's cached pages; one of
// any other form (here an ImageDisk capture, and -o text) is asked to open
// each file, to decide how it is read.
TEST(Volmount, OpensComeOnlyWhereAFileIsReadTheLongWay)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::bytes text = "LINE 1\r\nLINE 2\r\n";
    text.resize(1024, '\0');
    vb::volume v = vb::onesegment(
        {vb::file("A.TXT", text), vb::file("B.DAT", vb::blocks(3, 'b')), vb::file("C.DAT", vb::blocks(9, 'c'))});
    const struct {
        std::string what;
        std::string image;
        std::vector<std::string> opts;      // volmount's
        std::vector<std::string> getopts;   // volget's, for the same bytes
        bool eachopen;                      // every open comes to the daemon
    } cases[] = {
        {"logical", s.put("text.dsk", v.image()), {}, {}, false},
        {"imd", s.put("text.imd", imdw::write(imdw::fromlogical(v.image(), 10, 2))), {}, {}, true},
        {"text", s.path("text.dsk"), {"-o", "text"}, {"-t"}, true},
    };
    for (const auto& c : cases) {
        std::string dir = s.mkdir("mnt-" + c.what);
        std::vector<std::string> args = c.opts;
        args.insert(args.end(), {"-d", c.image, dir});
        started run = startprog(VOLMOUNT_BIN, args);
        struct statfs st;
        for (int i = 0; i < 400 && !(::statfs(dir.c_str(), &st) == 0 && st.f_type == 0x65735546); i++)
            ::usleep(10000);
        std::string ref = volgetall(s, c.image, "ref-" + c.what, c.getopts);
        std::vector<std::string> names = listdir(ref);
        EXPECT_EQ(listdir(dir), names) << c.what;
        for (int round = 0; round < 2; round++)
            for (const std::string& n : names)
                EXPECT_EQ(readfile(dir + "/" + n), readfile(ref + "/" + n)) << c.what << ": " << n;
        runprog(onpath("fusermount3"), {"-u", dir});
        runresult r = finish(run);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err.substr(0, 2000);
        std::size_t opens = 0;
        for (std::size_t at = 0; (at = r.err.find("opcode: OPEN (", at)) != std::string::npos; at++)
            opens++;
        EXPECT_EQ(opens, c.eachopen ? 2 * names.size() : 1) << c.what;
    }
}

TEST(Volmount, TwoFilesOfOneNameAreBothShown)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    // The three files of one name differ in content or length, so each name in the listing can be
    // traced to its own directory entry.
    vb::volume v = vb::onesegment({vb::file("FOO.MAC", vb::blocks(1, 'a'), vb::dateword(1, 2, 1990)),
                                   vb::file("FOO.MAC", vb::blocks(2, 'b'), vb::dateword(1, 2, 1990)),
                                   vb::file("FOO.MAC", vb::blocks(1, 'c')), vb::file("BAR", vb::blocks(1, 'd'))});
    mounted m(s, s.put("dup.dsk", v.image()));
    ASSERT_TRUE(m.ok) << m.run.err;
    // The second and third get their number before the extension, counted in directory order, so
    // the kind of file can still be told from the name.
    EXPECT_EQ(listdir(m.dir), (std::vector<std::string>{"BAR", "FOO.MAC", "FOO~2.MAC", "FOO~3.MAC"}));
    // NAME.EXT holds the bytes volget gives under that name: the first's.
    EXPECT_EQ(readfile(m.path("FOO.MAC")), vb::blocks(1, 'a'));
    EXPECT_EQ(readfile(m.path("FOO~2.MAC")), vb::blocks(2, 'b'));
    EXPECT_EQ(readfile(m.path("FOO~3.MAC")), vb::blocks(1, 'c'));

    // The file system's longest name is as long as the longest it shows.
    std::vector<vb::entry> twelve(12, vb::file("ABCDEF.MAC", vb::blocks(1, 'x')));
    // Twelve files of one name carry the number into two digits, on a name that already fills all
    // six characters.
    mounted many(s, s.put("many.dsk", vb::onesegment(twelve).image()), {}, "many");
    ASSERT_TRUE(many.ok) << many.run.err;
    ASSERT_EQ(listdir(many.dir).size(), 12u);
    EXPECT_EQ(readfile(many.path("ABCDEF~12.MAC")), vb::blocks(1, 'x'));
    struct statvfs sv;
    ASSERT_EQ(::statvfs(many.dir.c_str(), &sv), 0);
    // ABCDEF~12.MAC is 6 + 3 + 1 + 3 = 13 characters.
    EXPECT_EQ(sv.f_namemax, 13u);
    ASSERT_EQ(::statvfs(m.dir.c_str(), &sv), 0);
    // The longest name shown here, FOO~2.MAC, has only 9 characters. The expected 10 is that of a
    // full plain name: six, the dot and three.
    EXPECT_EQ(sv.f_namemax, 10u);
}

TEST(Volmount, AttributesInodesAndSpace)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    mounted m(s, s.put("example.dsk", example_volume().image()));
    ASSERT_TRUE(m.ok) << m.run.err;
    auto attr = [](const std::string& path, const char* name) {
        char buf[64];
        ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
        return n < 0 ? std::string("<") + std::strerror(errno) + ">" : std::string(buf, static_cast<std::size_t>(n));
    };
    EXPECT_EQ(attr(m.dir, "user.rt11.volume_id"), "WORKDISK    ");
    EXPECT_EQ(attr(m.dir, "user.rt11.owner"), "LAB 4       ");
    EXPECT_EQ(attr(m.dir, "user.rt11.system_id"), "PDP11 SYS   ");
    EXPECT_EQ(attr(m.path("PROG.MAC"), "user.rt11.protected"), "yes");
    EXPECT_EQ(attr(m.path("PROG.OBJ"), "user.rt11.protected"), "no");
    EXPECT_EQ(attr(m.path("PROG.OBJ"), "user.rt11.start"), "26");
    EXPECT_EQ(attr(m.path("PROG.OBJ"), "user.rt11.length"), "3");
    // A buffer of exactly the value's size takes it; one byte less is too small.
    char exact[12];
    EXPECT_EQ(::getxattr(m.dir.c_str(), "user.rt11.volume_id", exact, sizeof exact), 12);
    EXPECT_EQ(std::string(exact, sizeof exact), "WORKDISK    ");
    EXPECT_EQ(::getxattr(m.dir.c_str(), "user.rt11.volume_id", exact, sizeof exact - 1), -1);
    EXPECT_EQ(errno, ERANGE);
    char list[256];
    ssize_t n = ::listxattr(m.path("NOTES").c_str(), list, sizeof list);
    EXPECT_EQ(std::string(list, n > 0 ? static_cast<std::size_t>(n) : 0),
              std::string("user.rt11.name\0user.rt11.protected\0user.rt11.start\0user.rt11.length\0", 68));

    struct stat a, b;
    ASSERT_EQ(::stat(m.path("PROG.OBJ").c_str(), &a), 0);
    ASSERT_EQ(::stat(m.path("PROG.OBJ").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_size, 3 * 512);
    EXPECT_EQ(a.st_uid, ::getuid());
    struct statvfs sv;
    ASSERT_EQ(::statvfs(m.dir.c_str(), &sv), 0);
    EXPECT_EQ(sv.f_frsize, 512u);
    EXPECT_EQ(sv.f_bfree, 459u);
    EXPECT_EQ(sv.f_blocks, 480u);
}

TEST(Volmount, NothingChangesTheVolume)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::bytes image = example_volume().image();
    std::string dsk = s.put("example.dsk", image);
    mounted m(s, dsk);
    ASSERT_TRUE(m.ok) << m.run.err;
    const std::string f = m.path("PROG.OBJ");
    const std::string g = m.path("NEW.TXT");
    // errno means something only after a failure, so a call that succeeds gives 0 and not what an
    // earlier one left behind.
    auto err = [](int r) { return r == -1 ? errno : 0; };
    // The calls are set up so that no other error gets in the way: g does not exist, so creating
    // it or renaming to it cannot end in EEXIST, and removexattr names an attribute the file has.
    // The lambdas hold references to f, g and m and run while those are alive.
    const struct {
        const char* what;
        std::function<int()> call;   // errno of the call, 0 when it succeeded
    } cases[] = {
        {"open for writing", [&] { return err(::open(f.c_str(), O_WRONLY)); }},
        {"open to truncate", [&] { return err(::open(f.c_str(), O_RDONLY | O_TRUNC)); }},
        {"create", [&] { return err(::open(g.c_str(), O_CREAT | O_WRONLY, 0644)); }},
        {"unlink", [&] { return err(::unlink(f.c_str())); }},
        {"rename", [&] { return err(::rename(f.c_str(), g.c_str())); }},
        {"link", [&] { return err(::link(f.c_str(), g.c_str())); }},
        {"symlink", [&] { return err(::symlink("PROG.OBJ", g.c_str())); }},
        {"chmod", [&] { return err(::chmod(f.c_str(), 0644)); }},
        {"chown", [&] { return err(::chown(f.c_str(), 0, 0)); }},
        {"truncate", [&] { return err(::truncate(f.c_str(), 0)); }},
        {"mkdir", [&] { return err(::mkdir(m.path("SUB").c_str(), 0755)); }},
        {"setxattr", [&] { return err(::setxattr(f.c_str(), "user.x", "1", 1, 0)); }},
        {"removexattr", [&] { return err(::removexattr(f.c_str(), "user.rt11.start")); }},
        {"utimes", [&] { return err(::utimes(f.c_str(), nullptr)); }},
    };
    // The files are mode 0444, yet the answer has to be EROFS and not EACCES: the file system
    // refuses, not the permissions.
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), EROFS) << c.what;
    EXPECT_EQ(readfile(dsk), image);
}

TEST(Volmount, ConcurrentReadersGetTheRightBytes)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string data;
    // Within a block the bytes step by 7, and each block is shifted by one from the block before:
    // block 0 starts with 0, block 1 with 1. Data taken from a neighbouring block therefore shows
    // up as wrong.
    for (int i = 0; i < 300 * 512; i++)
        data += static_cast<char>((i * 7 + i / 512) & 0xff);
    vb::volume v = vb::onesegment({vb::file("BIG.DAT", data), vb::file("SMALL.DAT", vb::blocks(3, 's'))});
    mounted m(s, s.put("big.dsk", v.image()));
    ASSERT_TRUE(m.ok) << m.run.err;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; t++) {
        threads.emplace_back([&, t] {
            int fd = ::open(m.path("BIG.DAT").c_str(), O_RDONLY);
            if (fd < 0) {
                wrong++;
                return;
            }
            // Seeded with the thread's number, so each thread reads at different places but a
            // failing run can be repeated.
            std::mt19937 rng(static_cast<unsigned>(t));
            char buf[70000];
            for (int k = 0; k < 200; k++) {
                std::size_t off = rng() % data.size();
                std::size_t n = 1 + rng() % sizeof buf;
                // pread carries its own offset, so a read does not depend on where the one before
                // ended.
                ssize_t got = ::pread(fd, buf, n, static_cast<off_t>(off));
                // A read past the end is cut short: at offset 153000 a request for 5000 bytes gets
                // the last 600 of 153600. The offset is always below the size, so at least one
                // byte is due.
                std::size_t want = std::min(n, data.size() - off);
                // The bytes are compared only when the count is right, so the part of buf that was
                // not filled is never looked at.
                if (got != static_cast<ssize_t>(want) || data.compare(off, want, buf, want) != 0)
                    wrong++;
            }
            ::close(fd);
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A file that lies whole in the image file goes through the page cache, so
// that it can be mapped however big it is: one of over 4 MB was read only as
// each reader asked, and a shared mapping (as most readers map) failed with
// ENODEV.
TEST(Volmount, ABigFileInTheImageCanBeMapped)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    // 10000 blocks are 5,120,000 bytes, past the 4 MB mark.
    const vb::bytes data = vb::blocks(10000, 'm');
    mounted m(s, s.put("big.dsk", vb::onesegment({vb::file("BIG.DAT", data)}, 10100).image()));
    ASSERT_TRUE(m.ok) << m.run.err;
    int fd = ::open(m.path("BIG.DAT").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* p = ::mmap(nullptr, data.size(), PROT_READ, MAP_SHARED, fd, 0);
    // Kept here because close may change errno before the message below is made.
    int err = errno;
    ::close(fd);   // the mapping holds the file; an open one would keep the mount busy
    ASSERT_NE(p, MAP_FAILED) << std::strerror(err);
    // Compared as a truth value, so a mismatch does not print five megabytes.
    EXPECT_TRUE(data.compare(0, data.size(), static_cast<const char*>(p), data.size()) == 0);
    ::munmap(p, data.size());
}

TEST(Volmount, ABadSectorFailsOnlyTheReadsThatTouchIt)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::volume v = vb::onesegment({vb::file("GOOD.DAT", vb::blocks(4, 'g')), vb::file("BAD.DAT", vb::blocks(4, 'b'))});
    // Blocks 8-11 GOOD.DAT, 12-15 BAD.DAT; 10 sectors a track: block 13 is
    // sector 4 of track 1.
    imdw::capture cap = imdw::fromlogical(v.image(), 10, 1);
    // Sectors count from 1, so block 13 = 1 * 10 + 3 is sector 4. It is the second block of
    // BAD.DAT, bytes 512 to 1023.
    ASSERT_TRUE(cap.mark(1, 0, 4, imdw::DATAERROR));
    mounted m(s, s.put("bad.imd", imdw::write(cap)));
    ASSERT_TRUE(m.ok) << m.run.err;
    EXPECT_EQ(readfile(m.path("GOOD.DAT")), vb::blocks(4, 'g'));
    int fd = ::open(m.path("BAD.DAT").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[512];
    // The bad block follows directly on these bytes: reading ahead into it must not make this read
    // fail.
    EXPECT_EQ(::pread(fd, buf, 512, 0), 512);
    EXPECT_EQ(std::string(buf, 512), vb::blocks(1, 'b'));
    errno = 0;
    EXPECT_EQ(::pread(fd, buf, 512, 512), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(::pread(fd, buf, 512, 1024), 512);
    ::close(fd);
    // The daemon is still there.
    EXPECT_EQ(readfile(m.path("GOOD.DAT")), vb::blocks(4, 'g'));
}

TEST(Volmount, AnImageCutUnderTheMountGivesErrors)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::volume v = vb::onesegment({vb::file("A.DAT", vb::blocks(4, 'a')), vb::file("B.DAT", vb::blocks(4000, 'b'))},
                                  8000);
    std::string dsk = s.put("cut.dsk", v.image());
    mounted m(s, dsk);
    ASSERT_TRUE(m.ok) << m.run.err;
    // Twenty blocks keep the directory and A.DAT in blocks 8 to 11, and cut B.DAT off soon after
    // its start.
    ASSERT_EQ(::truncate(dsk.c_str(), 20 * 512), 0);
    EXPECT_EQ(readfile(m.path("A.DAT")), vb::blocks(4, 'a'));
    int fd = ::open(m.path("B.DAT").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[4096];
    errno = 0;
    // The offset lies within the size B.DAT had when it was mounted, so the loss must come as an
    // error: a count of 0 would look like the end of the file.
    EXPECT_EQ(::pread(fd, buf, sizeof buf, 3000 * 512), -1);
    EXPECT_EQ(errno, EIO);
    ::close(fd);
    EXPECT_EQ(readfile(m.path("A.DAT")), vb::blocks(4, 'a'));
}

TEST(Volmount, UnmountWithAReaderStillThere)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    mounted m(s, s.put("example.dsk", example_volume().image()));
    ASSERT_TRUE(m.ok) << m.run.err;
    int fd = ::open(m.path("NOTES").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    runresult busy = runprog(onpath("fusermount3"), {"-u", m.dir});
    EXPECT_NE(busy.status, 0);
    EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
    runresult lazy = runprog(onpath("fusermount3"), {"-uz", m.dir});
    EXPECT_EQ(lazy.status, 0) << lazy.err;
    m.ok = false;
    // Detached: the name is gone, the open file still reads.
    char buf[512];
    EXPECT_EQ(::pread(fd, buf, 512, 0), 512);
    ::close(fd);
    // The daemon ends once the last reader has gone.
    EXPECT_TRUE(daemongone(m.dir));
}

// A mount point that cannot take the volume is refused before anything is
// mounted: a file (the mount would fail every access), a mount point (a
// second mount would hide the first), one whose daemon has ended (how to
// clear it). libfuse's own messages follow the tool's name.
TEST(Volmount, AMountPointThatCannotTakeTheVolumeIsRefused)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    const std::string image = s.put("ex.dsk", example_volume().image());
    const std::string file = s.put("afile", "x"), none = s.path("none"), empty = s.mkdir("empty");
    mounted live(s, image, {}, "live");
    ASSERT_TRUE(live.ok) << live.run.err;
    stalemount stale(s, image, "stale");
    ASSERT_TRUE(stale.ok);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{image, file}, "volmount: cannot mount on " + file + ": it is not a directory\n"},
        {{image, live.dir},
         "volmount: cannot mount on " + live.dir + ": it is already a mount point (fuse.rt11 " + image +
             "); unmount that first (fusermount3 -u " + live.dir + ") or choose another directory\n"},
        {{image, stale.dir},
         "volmount: " + stale.dir +
             ": Transport endpoint is not connected: the program that served the mount there has ended; clear it "
             "with fusermount3 -uz " +
             stale.dir + ", then mount again\n"},
        {{image, none}, "volmount: cannot mount on " + none + ": No such file or directory\n"},
        {{"-o", "bogus", image, empty}, "volmount: fuse: unknown option(s): `-o bogus'\n"},
    };
    for (const auto& c : cases) {
        const std::string& dir = c.args.back();
        runresult r = runprog(VOLMOUNT_BIN, c.args);
        if (r.status == 0)   // mounted all the same: not left behind
            runprog(onpath("fusermount3"), {"-u", dir});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(mountsat(dir), dir == file || dir == none || dir == empty ? 0 : 1) << c.err;
    }
    EXPECT_EQ(readfile(live.path("NOTES")).size(), 6u * 512);
}

// A test that stops with a file of its mount open (at an assertion) leaves
// no mount behind, and the daemon ends once the file is closed.
TEST(Volmount, ATestThatStopsWithAFileOpenLeavesNoMount)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string dir;
    int fd = -1;
    {
        mounted m(s, s.put("ex.dsk", example_volume().image()));
        ASSERT_TRUE(m.ok) << m.run.err;
        dir = m.dir;
        fd = ::open(m.path("NOTES").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
    }
    EXPECT_EQ(mountsat(dir), 0);
    ::close(fd);
    EXPECT_TRUE(daemongone(dir));
}

TEST(Volmount, AVolumeThatCannotBeReadIsRefusedBeforeMounting)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string mnt = s.mkdir("mnt");
    const std::string zero = s.put("zero.dsk", std::string(494 * 512, '\0'));
    // A directory whose second segment links past the last, and one whose
    // second block has a bad sector: the mount reads the whole directory
    // first, so it is never mounted to fail under its user later.
    vb::volume chained;
    chained.segments.resize(3);
    chained.segments[0].entries = {vb::file("ONE.DAT", vb::blocks(1, 'a'))};
    chained.segments[1].entries = {vb::file("TWO.DAT", vb::blocks(1, 'b'))};
    chained.segments[1].next = 9;
    const std::string chain = s.put("chain.dsk", chained.image());
    imdw::capture cap = imdw::fromlogical(example_volume().image(), 10, 1);
    ASSERT_TRUE(cap.mark(0, 0, 8, imdw::DATAERROR));   // block 7
    const std::string bad = s.put("bad.imd", imdw::write(cap));
    const struct {
        std::vector<std::string> args;
        std::string err;   // the start of standard error
    } cases[] = {
        {{chain, mnt},
         "Disk problem: drive D: the directory is damaged: segment 2 links to segment 9, beyond the directory's 3 "
         "segments"},
        {{bad, mnt}, "Disk problem: " + bad + ": cylinder 0 head 0 sector 8 has a data error"},
        // The image is named as it was given: volmount binds no VOL_D.
        {{zero, mnt},
         "Disk problem: drive D: holds no RT-11 directory (block 6 is no directory segment: it gives 0 directory "
         "segments, not 1 to 31); check that " +
             zero + " names an RT-11 volume\n"},
        {{s.path("none.dsk"), mnt}, "Disk problem: "},
        {{"only-one"}, "volmount: an image and a mount point are needed"},
        {{"--bogus", "a", "b"}, "volmount: unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        runresult r = runprog(VOLMOUNT_BIN, c.args);
        if (r.status == 0)   // mounted all the same: not left behind
            runprog(onpath("fusermount3"), {"-u", mnt});
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << r.err;
        EXPECT_TRUE(listdir(mnt).empty());
    }
}

TEST(Volmount, TextShownAsUnixText)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::bytes text = "LINE 1\r\nLINE 2\r\n\x1a";
    text.resize(512, '\0');
    vb::bytes koi = "\xf0\xd2\xc9\xd7\xc5\xd4\r\n";   // "Привет" in KOI8-R
    koi.resize(512, '\0');
    vb::bytes binary = vb::blocks(1, 'x');
    binary[3] = '\x01';
    vb::volume v = vb::onesegment({vb::file("A.TXT", text), vb::file("B.SAV", binary), vb::file("C.TXT", koi)});
    std::string dsk = s.put("text.dsk", v.image());
    {
        mounted m(s, dsk, {"-o", "text"});
        ASSERT_TRUE(m.ok) << m.run.err;
        EXPECT_EQ(readfile(m.path("A.TXT")), "LINE 1\nLINE 2\n");
        struct stat st;
        ASSERT_EQ(::stat(m.path("A.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 14);
        EXPECT_EQ(st.st_blocks, 1) << "what du counts: the size in 512-byte blocks, rounded up";
        EXPECT_EQ(readfile(m.path("B.SAV")), binary);   // not text: as it lies
        EXPECT_EQ(readfile(m.path("C.TXT")), "\xf0\xd2\xc9\xd7\xc5\xd4\n");
    }
    {
        mounted m(s, dsk, {"-o", "text,charset=KOI8-R"}, "mnt-koi");
        ASSERT_TRUE(m.ok) << m.run.err;
        EXPECT_EQ(readfile(m.path("C.TXT")), "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n");
    }
    // The text files of a real volume, as the text mode converts them.
    if (!haveshared())
        return;
    std::string img = sharedimage("dsd060016a.rx01");
    mounted raw(s, img, {}, "mnt-raw");
    mounted m(s, img, {"-o", "text"}, "mnt-text");
    ASSERT_TRUE(m.ok && raw.ok) << m.run.err << raw.run.err;
    std::string pat = readfile(raw.path("PAT1.TXT"));
    ASSERT_TRUE(rt11::istext(reinterpret_cast<const unsigned char*>(pat.data()), pat.size()));
    EXPECT_EQ(readfile(m.path("PAT1.TXT")), rt11::tounix(pat));
    EXPECT_EQ(readfile(m.path("PAT1.TXT")).find('\r'), std::string::npos);
}

// A file's time is local midnight of its RT-11 date, as volget dates its copy,
// in a zone with daylight saving in summer and in one whose change to it
// comes at midnight, so that the day's midnight does not exist.
TEST(Volmount, DatesAreLocalMidnightInEveryZone)
{
    SKIP_WITHOUT_FUSE();
    const struct {
        const char* zone;
        int day, month, year;
        time_t midnight;   // that day's first second in the zone
    } cases[] = {
        {"UTC", 15, 7, 1989, 616464000},
        {"Europe/Berlin", 15, 7, 1989, 616456800},     // 00:00 CEST, 22:00 UTC the day before
        {"America/Havana", 10, 3, 2019, 1552194000},   // 00:00 CST is 01:00 CDT
        {"America/Havana", 11, 3, 2019, 1552276800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year));
        if (std::string(c.zone) != "UTC" && ::access((std::string("/usr/share/zoneinfo/") + c.zone).c_str(), R_OK) != 0)
            GTEST_SKIP() << "no time zone file for " << c.zone << " (Debian: tzdata)";
        scratch s;
        vb::volume v = vb::onesegment({vb::file("A.TXT", vb::blocks(1, 'a'), vb::dateword(c.day, c.month, c.year))});
        std::string dsk = s.put("z.dsk", v.image());
        const std::map<std::string, std::string> zone = {{"TZ", c.zone}};
        mounted m(s, dsk, {}, "mnt", zone);
        ASSERT_TRUE(m.ok) << m.run.err;
        std::string out = s.mkdir("out");
        runresult r = runprog(VOLGET_BIN, {"A.TXT", out + "/"}, {{"VOL_D", dsk}, {"TZ", c.zone}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mtime(m.path("A.TXT")), c.midnight);
        EXPECT_EQ(mtime(out + "/A.TXT"), c.midnight);
    }
}
