// onewriter_test.cpp --- the one writer of host files: what meets a file while it is written, and what it refuses
//
// The races are made certain, not timed: the tool is stopped (SIGSTOP) once
// its temporary file shows among its descriptors, the race is run, and the
// tool goes on (SIGCONT).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/hostfiles.h"
#include "dos/wholefile.h"
#include "image/base/writeall.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

using vb::blocks;

// The paths the descriptors of process pid lead to.
std::vector<std::string> descriptors(pid_t pid)
{
    std::vector<std::string> v;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    if (!d)
        return v;
    while (dirent* e = readdir(d)) {
        char to[4096];
        ssize_t n = readlink((fds + "/" + e->d_name).c_str(), to, sizeof to);
        if (n > 0)
            v.emplace_back(to, static_cast<std::size_t>(n));
    }
    closedir(d);
    return v;
}

// True when process pid holds a temporary file of dir open: an unnamed one
// ("#inode (deleted)"), or one of a hidden name (a dot first) not in skip.
bool holdstemporary(pid_t pid, const std::string& dir, const std::vector<std::string>& skip)
{
    const std::string deleted = " (deleted)";
    for (const std::string& p : descriptors(pid)) {
        if (p.compare(0, dir.size() + 1, dir + "/") != 0 || p.find('/', dir.size() + 1) != std::string::npos)
            continue;
        std::string name = p.substr(dir.size() + 1);
        bool unnamed = name[0] == '#' && name.size() > deleted.size() &&
                       name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0;
        bool skipped = false;
        for (const std::string& k : skip)
            skipped = skipped || p == k;
        if (unnamed || (name[0] == '.' && !skipped))
            return true;
    }
    return false;
}

char state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = all.rfind(')');
    return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
}

// Starts prog and stops it once it holds a temporary file in dir: true with
// run stopped there; false (the run finished, its result in done) when it
// never showed one.
bool stopattemporary(started& run, const std::string& dir, runresult& done, const std::vector<std::string>& skip = {})
{
    for (;;) {
        if (holdstemporary(run.pid, dir, skip)) {
            kill(run.pid, SIGSTOP);
            while (state(run.pid) != 'T' && state(run.pid) != '?')
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            // Still holding it once stopped: the race comes before its name.
            if (state(run.pid) == 'T' && holdstemporary(run.pid, dir, skip))
                return true;
            kill(run.pid, SIGCONT);
        }
        char s = state(run.pid);
        if (s == 'Z' || s == '?') {
            done = finish(run);
            return false;
        }
    }
}

// Runs prog until a run is stopped at its temporary in dir (a run that ends
// first was too quick for the poll: a busy machine): true with run stopped.
// The run gets the lowest priority, so that on a busy machine it waits for
// the poll, not the poll for it.
bool startstopped(
    started& run, const std::string& prog, const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env, const std::string& cwd, const std::string& dir, runresult& done,
    const std::function<void()>& reset = [] {}, const std::vector<std::string>& skip = {})
{
    for (int tries = 0; tries < 20; tries++) {
        reset();
        run = startprog(prog, args, env, cwd);
        setpriority(PRIO_PROCESS, static_cast<id_t>(run.pid), 19);
        if (stopattemporary(run, dir, done, skip))
            return true;
    }
    return false;
}

// A volume of one big file, BIG.BIN, whose copy takes long enough to be caught.
std::string bigvolume(const scratch& s, std::string& bytes)
{
    bytes = blocks(60000, 'b');
    std::string image = s.path("big.dsk");
    vb::save(image, vb::onesegment({vb::file("BIG.BIN", bytes)}, 60100).image());
    return image;
}

}   // namespace

// volget -n keeps what takes the name while the copy is written: a file the
// user makes, a symbolic link planted there, another -n run's copy.  The run
// says so as for a file that was there, and ends well.
TEST(OneWriter, NoClobberKeepsWhatAppearsMeanwhile)
{
    struct appears {
        const char* what;
        std::function<void(const scratch&, const std::string& target)> make;
        std::function<bool(const scratch&, const std::string& target)> kept;
    };
    const appears cases[] = {
        {"a file the user writes", [](const scratch&, const std::string& t) { writefile(t, "data\n"); },
         [](const scratch&, const std::string& t) { return readfile(t) == "data\n"; }},
        {"a symbolic link",
         [](const scratch& s, const std::string& t) {
             writefile(s.path("elsewhere"), "mine");
             symlink(s.path("elsewhere").c_str(), t.c_str());
         },
         [](const scratch& s, const std::string& t) {
             struct stat st;
             return lstat(t.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && readfile(s.path("elsewhere")) == "mine";
         }},
        {"another -n run's copy",
         [](const scratch& s, const std::string&) {
             vb::save(s.path("small.dsk"), vb::onesegment({vb::file("BIG.BIN", blocks(2, 's'))}).image());
             runresult r = runprog(VOLGET_BIN, {"-n", "big.bin", "cc/"}, {{"VOL_D", s.path("small.dsk")}}, s.dir);
             EXPECT_EQ(r.status, 0) << r.err;
         },
         [](const scratch&, const std::string& t) { return readfile(t) == blocks(2, 's'); }},
    };
    for (const appears& c : cases) {
        scratch s;
        std::string bytes;
        std::string image = bigvolume(s, bytes);
        const std::string cc = s.mkdir("cc"), target = cc + "/BIG.BIN";
        runresult r;
        started run;
        ASSERT_TRUE(startstopped(run, VOLGET_BIN, {"-n", "big.bin", "cc/"}, {{"VOL_D", image}}, s.dir, cc, r))
            << c.what << ": the copy was never seen under way";
        c.make(s, target);
        kill(run.pid, SIGCONT);
        r = finish(run);
        EXPECT_TRUE(c.kept(s, target)) << c.what << ": replaced by the copy\n" << r.err;
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("volget: C:CC/BIG.BIN exists and is kept (--no-clobber)\n"), std::string::npos)
            << c.what << "\n"
            << r.err;
        EXPECT_EQ(listdir(cc), std::vector<std::string>({"BIG.BIN"})) << c.what << ": no temporary is left";
    }
}

// The directory a copy goes to is the one the run opened: replaced by a
// symbolic link while the copy is written, the copy still lands in it, never
// where the link points.
TEST(OneWriter, ADirectorySwappedMidCopyStillGetsTheFile)
{
    scratch s;
    std::string bytes;
    std::string image = bigvolume(s, bytes);
    const std::string cc = s.mkdir("cc"), other = s.mkdir("other");
    runresult r;
    started run;
    ASSERT_TRUE(startstopped(run, VOLGET_BIN, {"big.bin", "cc/"}, {{"VOL_D", image}}, s.dir, cc, r))
        << "the copy was never seen under way\n"
        << r.err;
    ASSERT_EQ(rename(cc.c_str(), s.path("cc.old").c_str()), 0);
    ASSERT_EQ(symlink("other", cc.c_str()), 0);
    kill(run.pid, SIGCONT);
    r = finish(run);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(s.path("cc.old/BIG.BIN")), bytes);
    EXPECT_EQ(listdir(other), std::vector<std::string>()) << "nothing lands where the link points";
}

// volmake ended by SIGTERM, SIGINT or SIGHUP while it writes its image
// removes the temporary, says so, and ends by that signal: no image, no
// temporary.  Over an older image, that image stays as it was.
TEST(OneWriter, VolmakeEndedByASignalLeavesNoTemporary)
{
    scratch s;
    s.put("big.bin", blocks(60000, 'v'));
    // A test run in the background of a shell ignores SIGINT, and so would
    // volmake: it is given the default.
    struct sigaction dfl = {}, was;
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGINT, &dfl, &was);
    for (bool older : {false, true}) {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            const std::string work = s.dir;
            auto reset = [&] {
                ::unlink(s.path("t.dsk").c_str());
                if (older)
                    s.put("t.dsk", "older");
            };
            std::vector<std::string> args = {"--size=65535", "t.dsk", "big.bin"};
            if (older)
                args.insert(args.begin(), "-f");
            runresult r;
            started run;
            std::vector<std::string> skip = {s.path("big.bin"), s.path("t.dsk")};
            ASSERT_TRUE(startstopped(run, VOLMAKE_BIN, args, {}, work, work, r, reset, skip)) << "never seen writing\n"
                                                                                              << r.err;
            kill(run.pid, sig);
            kill(run.pid, SIGCONT);
            r = finish(run);
            std::string what = std::string(strsignal(sig)) + (older ? " over an older image" : "");
            EXPECT_EQ(r.status, 128 + sig) << what << "\n" << r.err;
            std::vector<std::string> names = listdir(work);
            EXPECT_EQ(names,
                      older ? std::vector<std::string>({"big.bin", "t.dsk"}) : std::vector<std::string>({"big.bin"}))
                << what;
            if (older) {
                EXPECT_TRUE(readfile(s.path("t.dsk")) == "older") << what << ": the older image is replaced";
            }
            EXPECT_NE(r.err.find(std::string(" while writing t.dsk: ") +
                                 (older ? "the older file there is kept as it was" : "no file of that name is made")),
                      std::string::npos)
                << what << "\n"
                << r.err;
        }
    }
    sigaction(SIGINT, &was, nullptr);
}

// A host that refuses to link an unnamed file (EPERM here) still gets the
// copy: the temporary is read back into a file of a hidden name.  Where the
// link by descriptor asks a privilege the process lacks (ENOENT), the run
// links through /proc/self/fd from then on, having asked once.
TEST(OneWriter, LinkingRefusedOrNeedingAPrivilege)
{
    std::string strace = onpath("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is not installed: the kernel's refusals cannot be injected";
    scratch s;
    std::vector<vb::entry> files;
    for (const char* n : {"A.DAT", "B.DAT", "C.DAT"})
        files.push_back(vb::file(n, blocks(3, n[0])));
    vb::save(s.path("v.dsk"), vb::onesegment(files).image());
    struct injected {
        const char* inject;
        std::size_t byproc;   // linkat calls through /proc/self/fd
    };
    for (const injected& c : {injected{"linkat:error=EPERM", 0}, injected{"linkat:error=ENOENT:when=1", 3}}) {
        const std::string out = s.mkdir(std::string("out") + (c.byproc ? "2" : "1"));
        const std::string trace = s.path("trace");
        // A leak check cannot stop a process that strace traces already.
        const char* asan = std::getenv("ASAN_OPTIONS");
        runresult r = runprog(
            strace,
            {"-o", trace, "-e", "trace=linkat", "-e", std::string("inject=") + c.inject, VOLGET_BIN, "*.dat", out},
            {{"VOL_D", s.path("v.dsk")}, {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}}, s.dir);
        EXPECT_EQ(r.status, 0) << c.inject << "\n" << r.out << r.err;
        for (const char* n : {"A.DAT", "B.DAT", "C.DAT"})
            EXPECT_EQ(readfile(out + "/" + n), blocks(3, n[0])) << c.inject << ": " << n;
        EXPECT_EQ(listdir(out).size(), 3u) << c.inject << ": no temporary is left";
        std::string t = readfile(trace);
        std::size_t byproc = 0;
        for (std::size_t at = t.find("/proc/self/fd/"); at != std::string::npos; at = t.find("/proc/self/fd/", at + 1))
            byproc++;
        EXPECT_EQ(byproc, c.byproc) << c.inject << "\n" << t;
        if (c.byproc) {
            EXPECT_EQ(t.find("AT_EMPTY_PATH", t.find("AT_EMPTY_PATH") + 1), std::string::npos)
                << "the link by descriptor is asked once a run\n"
                << t;
        }
    }
}

// Both ways of linking an unnamed file give the file its name whole.
TEST(OneWriter, BothWaysOfLinkingNameTheFile)
{
    scratch s;
    for (dos::linkway way : {dos::LINK_BY_DESCRIPTOR, dos::LINK_BY_PROC}) {
        dos::linkunnamedby(way);
        std::string name = way == dos::LINK_BY_PROC ? "proc.bin" : "fd.bin";
        dos::wholefile w;
        int fd = w.begin(s.dir, name, s.path(name), 0);
        ASSERT_GE(fd, 0) << strerror(errno);
        EXPECT_TRUE(w.hidden.empty()) << "an unnamed file";
        ASSERT_TRUE(dos::writeall(fd, "whole", 5));
        EXPECT_FALSE(fileexists(s.path(name)));
        ASSERT_EQ(w.commit(), 0) << strerror(errno);
        EXPECT_EQ(readfile(s.path(name)), "whole");
    }
    dos::linkunnamedby(dos::LINK_UNDECIDED);
    EXPECT_EQ(listdir(s.dir), std::vector<std::string>({"fd.bin", "proc.bin"}));
}

// volmake -f writes only a regular file that is none of its inputs: a
// device, FIFO, socket or directory, a symbolic link, a file it reads (BASE
// too) are refused and stay as they are.  A file it replaces keeps its mode,
// owner and group.
TEST(OneWriter, VolmakeReplacesOnlyAFileOfItsOwn)
{
    struct target {
        const char* what;
        std::function<bool(const scratch&)> make;   // makes t; false when it cannot be made here
        std::vector<std::string> args;
        const char* says;
    };
    auto sock = [](const std::string& path) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0)
            close(fd);
        return ok;
    };
    // A volume a run is changing (volmake --replace, a read-write mount)
    // holds its lock: the image that run will put there is not replaced.
    dos::volumelock held;
    const std::string locked = "t: is locked by unit_tests, pid " + std::to_string(getpid()) +
                               ", which is changing the volume in it: try again when it is done";
    const target cases[] = {
        {"a volume a run is changing",
         [&](const scratch& s) {
             s.put("t", "a volume");
             std::string why;
             return held.take(s.path("t"), why);
         },
         {"-f", "t", "a.txt"},
         locked.c_str()},
        {"a character device",
         [](const scratch& s) { return mknod(s.path("t").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         {"-f", "t", "a.txt"},
         "t: is a device, not a file: write the image to a file, then copy it to the device with dd"},
        {"a FIFO",
         [](const scratch& s) { return mkfifo(s.path("t").c_str(), 0600) == 0; },
         {"-f", "t", "a.txt"},
         "t: is a FIFO, not a file: write the image to a file, then copy it where it goes"},
        {"a socket",
         [&](const scratch& s) { return sock(s.path("t")); },
         {"-f", "t", "a.txt"},
         "t: is a socket, not a file"},
        {"a directory",
         [](const scratch& s) { return ::mkdir(s.path("t").c_str(), 0755) == 0; },
         {"-f", "t", "a.txt"},
         "t: is a directory"},
        {"a symbolic link",
         [](const scratch& s) {
             s.put("x.dsk", "linked");
             return symlink("x.dsk", s.path("t").c_str()) == 0;
         },
         {"-f", "t", "a.txt"},
         "t: is a symbolic link, which is never written through: name the file it points to"},
        {"its input file",
         [](const scratch& s) {
             s.put("t", "text");
             return true;
         },
         {"-f", "t", "t"},
         "t: is one of the files the volume is made from, which are never written"},
        {"an input, with BASE",
         [](const scratch& s) {
             s.put("t", "text");
             return runprog(VOLMAKE_BIN, {"z.dsk", "a.txt"}, {}, s.dir).status == 0;
         },
         {"-f", "--from=z.dsk", "t", "t"},
         "t: is one of the files the volume is made from, which are never written"},
    };
    for (const target& c : cases) {
        scratch s;
        s.put("a.txt", "hello\n");
        if (!c.make(s))
            continue;   // no such node can be made here
        struct stat before;
        ASSERT_EQ(lstat(s.path("t").c_str(), &before), 0);
        std::vector<std::string> names = listdir(s.dir);
        runresult r = runprog(VOLMAKE_BIN, c.args, {}, s.dir);
        EXPECT_EQ(r.status, 1) << c.what;
        const std::string line = std::string("volmake: ") + c.says + "\n";
        EXPECT_TRUE(r.err.size() >= line.size() && r.err.compare(r.err.size() - line.size(), line.size(), line) == 0)
            << c.what << "\n"
            << r.err;
        struct stat after;
        ASSERT_EQ(lstat(s.path("t").c_str(), &after), 0) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(after.st_size, before.st_size) << c.what;
        EXPECT_EQ(listdir(s.dir), names) << c.what << ": no temporary is left";
    }

    scratch s;
    s.put("a.txt", "hello\n");
    s.put("o.dsk", "older");
    ASSERT_EQ(chmod(s.path("o.dsk").c_str(), 0640), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(s.path("o.dsk").c_str(), 1234, 5678), 0);
    }
    runresult r = runprog(VOLMAKE_BIN, {"-f", "o.dsk", "a.txt"}, {}, s.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(s.path("o.dsk").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_size, 494 * 512);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
}

// A hidden temporary that no run holds (a run ended by SIGKILL left it) is
// named by the next run into its directory and left alone; one that a run
// holds is neither named nor touched.
TEST(OneWriter, LeftoversAreNamedAndLeft)
{
    scratch s;
    vb::save(s.path("v.dsk"), vb::onesegment({vb::file("A.DAT", blocks(1, 'a'))}).image());
    const std::string out = s.mkdir("out");
    const std::string left = out + "/.A.DAT.volget-Ab12Cd", held = out + "/.B.DAT.volget-Xy34Zw";
    writefile(left, "part");
    writefile(held, "under way");
    int fd = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    runresult r = runprog(VOLGET_BIN, {"a.dat", "out/"}, {{"VOL_D", s.path("v.dsk")}}, s.dir);
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "volget: " + left +
                         ": a temporary file that a run ended by SIGKILL or a crash left; it is left alone (remove "
                         "it when no run is writing there)\n");
    EXPECT_EQ(readfile(left), "part");
    EXPECT_EQ(readfile(held), "under way");
    EXPECT_EQ(readfile(out + "/A.DAT"), blocks(1, 'a'));
}

// The directories a run writes into are opened once and held; a process
// that forgets them (a test program, the fuzz target between inputs) closes
// them, and holds no more descriptors than before.
TEST(OneWriter, ForgottenDirectoriesAreClosed)
{
    scratch s;
    dos::thehost().dirs.forget();   // what the tests before held, in one run of them all
    const std::size_t before = descriptors(getpid()).size();
    for (int round = 0; round < 3; round++) {
        for (const char* d : {"a", "b"}) {
            std::string dir = s.path(std::string(d) + std::to_string(round));
            ::mkdir(dir.c_str(), 0755);
            std::string why;
            int h = dos::_creat(("C:" + dir + "/F.DAT").c_str(), 0x20, &why);
            ASSERT_GE(h, 0) << why;
            ASSERT_EQ(dos::write(h, "x", 1, &why), 1) << why;
            ASSERT_EQ(dos::close(h, &why), 0) << why;
            EXPECT_EQ(readfile(dir + "/F.DAT"), "x");
        }
        dos::thehost().dirs.forget();
        EXPECT_EQ(descriptors(getpid()).size(), before) << "round " << round;
    }
}
