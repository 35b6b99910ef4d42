// rwmount_test.cpp --- a volume mounted read-write: what is done through the mount lands in IMAGE at the commit, whole, or IMAGE stays as it was
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "rt11/rad50.h"
#include "rt11/rtmake.h"
#include "tests/support/imdwriter.h"
#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/simhtrailer.h"
#include "tests/volfixture.h"

namespace {

std::string cannotmount()
{
    if (std::string(VOLMOUNT_BIN).empty())
        return "volmount is not built (libfuse3-dev is not installed)";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "/dev/fuse cannot be opened";
    if (onpath("fusermount3").empty())
        return "fusermount3 is not installed (Debian: fuse3)";
    return "";
}

#define SKIP_WITHOUT_FUSE()                               \
    do {                                                  \
        std::string why = cannotmount();                  \
        if (!why.empty())                                 \
            GTEST_SKIP() << "cannot mount here: " << why; \
    } while (0)

// A volume mounted read-write until unmount() or the end of the object
// (a test stopped at an assertion detaches it).
struct rwmounted {
    std::string image, dir;
    runresult run;
    bool ok = false;

    rwmounted(const scratch& s, const std::string& img, const std::string& name = "mnt")
        : image(img), dir(s.mkdir(name))
    {
        run = runprog(VOLMOUNT_BIN, {"-o", "rw", image, dir});
        ok = run.status == 0;
    }
    ~rwmounted()
    {
        if (ok && runprog(onpath("fusermount3"), {"-u", dir}).status != 0)
            runprog(onpath("fusermount3"), {"-uz", dir});
    }
    // volmount -u: what it printed and its status.
    runresult unmount()
    {
        ok = false;
        return runprog(VOLMOUNT_BIN, {"-u", dir}, {}, "", 60);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The daemon's process.
    pid_t pid() const
    {
        char buf[32];
        ssize_t n = ::getxattr(dir.c_str(), "user.rt11.pid", buf, sizeof buf - 1);
        return n > 0 ? static_cast<pid_t>(std::atol(std::string(buf, static_cast<std::size_t>(n)).c_str())) : -1;
    }
};

// A permanent file of a volume as its directory holds it.
struct held {
    unsigned long start = 0, leng = 0;
    unsigned date = 0;
    bool prot = false;
    std::string bytes;
    bool operator==(const held& o) const
    {
        return leng == o.leng && date == o.date && prot == o.prot && bytes == o.bytes;
    }
};

std::string nameof(const unsigned w[3])
{
    char t[10];
    r50toa(t, w[0]);
    r50toa(t + 3, w[1]);
    r50toa(t + 6, w[2]);
    std::string name(t, 6), ext(t + 6, 3);
    name = name.substr(0, name.find(' '));
    ext = ext.substr(0, ext.find(' '));
    return ext.empty() ? name : name + "." + ext;
}

// The permanent files of the volume image holds, by name.
std::map<std::string, held> filesof(const std::string& image)
{
    std::string bytes = readfile(image);
    rt11::rtdirectory d;
    std::string why;
    std::map<std::string, held> out;
    EXPECT_TRUE(d.load(bytes, why)) << why;
    for (std::size_t i = 0; i < d.chain.size(); i++)
        for (std::size_t k = 0; k < d.chain[i].entries.size(); k++) {
            const rt11::rtentry& e = d.chain[i].entries[k];
            if (!e.permanent())
                continue;
            held h;
            h.start = d.start(i, k);
            h.leng = e.leng;
            h.date = e.date;
            h.prot = (e.status & rt11::E_PROT) != 0;
            h.bytes = bytes.substr(h.start * 512, h.leng * 512);
            out[nameof(e.name)] = h;
        }
    return out;
}

std::string padded(std::string s)
{
    s.resize((s.size() + 511) / 512 * 512, '\0');
    return s;
}

held file(const std::string& bytes, unsigned date, bool prot = false)
{
    held h;
    h.bytes = padded(bytes);
    h.leng = static_cast<unsigned long>(h.bytes.size() / 512);
    h.date = date;
    h.prot = prot;
    return h;
}

int sh(const std::string& dir, const std::string& script)
{
    runresult r = runprog("/bin/sh", {"-c", script}, {}, dir);
    EXPECT_EQ(r.status, 0) << script << "\n" << r.out << r.err;
    return r.status;
}

unsigned today()
{
    std::time_t t = std::time(nullptr);
    struct tm lt;
    ::localtime_r(&t, &lt);
    return vb::dateword(lt.tm_mday, lt.tm_mon + 1, lt.tm_year + 1900);
}

const unsigned OLDDATE = vb::dateword(12, 3, 1985);

vb::volume small()
{
    return vb::onesegment(
        {vb::file("PROG.MAC", vb::blocks(2, 'm'), OLDDATE, true), vb::file("PROG.OBJ", vb::blocks(3, 'o'), OLDDATE),
         vb::file("NOTES", vb::blocks(1, 'n'), OLDDATE), vb::file("OLD.TXT", vb::blocks(1, 't'), OLDDATE)});
}

}   // namespace

// What a user does with files, through the mount, is what IMAGE holds after
// volmount -u: and nothing else of it changes.
TEST(RwMount, WhatIsDoneLandsAtTheCommit)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    std::map<std::string, held> before = filesof(image);
    std::string host = s.put("new.txt", "a new file\n");
    rwmounted m(s, image);
    ASSERT_TRUE(m.ok) << m.run.err;
    sh(m.dir, "cp " + host + " . && cmp new.txt " + host +
                  " && rm PROG.OBJ && mv NOTES NOTES.TXT && truncate -s 100 OLD.TXT"
                  " && chmod a-w NOTES.TXT && chmod u+w PROG.MAC && touch -d 1999-12-31 NEW.TXT"
                  " && printf 'alpha\\nbeta\\n' > ed.txt && sed -i 's/beta/gamma/' ed.txt"
                  // An editor's save: the new text in a temporary, renamed over the file.
                  " && printf 'v1\\n' > doc.txt && printf 'v2\\n' > .doc.txt.tmp && mv .doc.txt.tmp doc.txt");
    // While mounted: RT-11's names, looked up in any case; sizes as written.
    EXPECT_EQ(listdir(m.dir),
              (std::vector<std::string>{"DOC.TXT", "ED.TXT", "NEW.TXT", "NOTES.TXT", "OLD.TXT", "PROG.MAC"}));
    EXPECT_EQ(readfile(m.path("ed.txt")), "alpha\ngamma\n");
    struct stat st;
    ASSERT_EQ(::stat(m.path("Old.Txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100);
    ASSERT_EQ(::stat(m.path("NOTES.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);

    runresult u = m.unmount();
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    for (const char* said : {"added NEW.TXT", "removed PROG.OBJ", "renamed NOTES to NOTES.TXT", "replaced OLD.TXT"})
        EXPECT_NE(u.out.find(said), std::string::npos) << said << " in:\n" << u.out;
    std::map<std::string, held> want = {
        {"PROG.MAC", file(before["PROG.MAC"].bytes, OLDDATE)},
        {"NOTES.TXT", file(before["NOTES"].bytes, OLDDATE, true)},
        {"OLD.TXT", file(before["OLD.TXT"].bytes.substr(0, 100), today())},
        {"NEW.TXT", file("a new file\n", vb::dateword(31, 12, 1999))},
        {"ED.TXT", file("alpha\ngamma\n", today())},
        {"DOC.TXT", file("v2\n", today())},
    };
    std::map<std::string, held> after = filesof(image);
    EXPECT_EQ(after, want);
    // A file renamed stays where it lay.
    EXPECT_EQ(after["NOTES.TXT"].start, before["NOTES"].start);
    EXPECT_FALSE(fileexists(s.path(".v.dsk.volmount"))) << "the journal goes once committed";
    runresult check = runprog(VOLCAT_BIN, {"--check"}, {{"VOL_D", image}});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// What RT-11 cannot have is refused at once, with the error a Unix program
// knows.
TEST(RwMount, RefusesWhatTheVolumeCannotHold)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    rwmounted m(s, image);
    ASSERT_TRUE(m.ok) << m.run.err;
    struct {
        const char* what;
        std::function<int()> op;
        int err;
    } cases[] = {
        {"rm of a protected file", [&] { return ::unlink(m.path("PROG.MAC").c_str()); }, EACCES},
        {"a rename over a protected file",
         [&] { return ::rename(m.path("NOTES").c_str(), m.path("prog.mac").c_str()); }, EACCES},
        {"writing a protected file", [&] { return ::open(m.path("PROG.MAC").c_str(), O_WRONLY); }, EACCES},
        {"mkdir", [&] { return ::mkdir(m.path("SUB").c_str(), 0755); }, EPERM},
        {"a name shown for a second file of a name",
         [&] { return ::open(m.path("PROG~2.MAC").c_str(), O_WRONLY | O_CREAT, 0644); }, EPERM},
        {"a hard link", [&] { return ::link(m.path("NOTES").c_str(), m.path("N2").c_str()); }, EPERM},
        {"a symbolic link", [&] { return ::symlink("NOTES", m.path("N3").c_str()); }, EPERM},
    };
    for (auto& c : cases) {
        errno = 0;
        int r = c.op();
        EXPECT_EQ(r, -1) << c.what;
        EXPECT_EQ(errno, c.err) << c.what << ": " << std::strerror(errno);
        if (r >= 0)
            ::close(r);
    }
    std::map<std::string, held> before = filesof(image);
    runresult u = m.unmount();
    EXPECT_EQ(u.status, 0) << u.err;
    EXPECT_NE(u.out.find("no change"), std::string::npos) << u.out;
    EXPECT_EQ(filesof(image), before);
}

// ENOSPC comes at the byte past the last block that fits, as volmake would
// place the files, and when the directory has no room for another entry;
// what the mount took then commits.
TEST(RwMount, NoSpaceWhereTheWriterWouldFindNone)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    // 494 blocks: the directory's, then a 1-block file, 100 free, a 2-block
    // file, and the rest free.
    vb::volume v = vb::onesegment(
        {vb::file("A.TXT", vb::blocks(1, 'a')), vb::unused(100), vb::file("B.TXT", vb::blocks(2, 'b'))});
    std::string image = s.put("v.dsk", v.image());
    rwmounted m(s, image);
    ASSERT_TRUE(m.ok) << m.run.err;
    struct statvfs sv;
    ASSERT_EQ(::statvfs(m.dir.c_str(), &sv), 0);
    const unsigned long largest = 494 - 8 - 1 - 100 - 2;
    EXPECT_EQ(sv.f_bfree, largest + 100);
    int fd = ::open(m.path("big.dat").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    std::string chunk(65536, 'x');
    long long written = 0;
    ssize_t n;
    while ((n = ::write(fd, chunk.data(), chunk.size())) > 0)
        written += n;
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    EXPECT_EQ(written, static_cast<long long>(largest) * 512) << "the largest empty area, whole";
    ASSERT_EQ(::unlink(m.path("big.dat").c_str()), 0);
    // Files of one block until the one segment is full.
    int made = 0;
    for (;; made++) {
        std::string p = m.path("F" + std::to_string(made) + ".DAT");
        fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            break;
        EXPECT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_GT(made, 50);
    runresult u = m.unmount();
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    EXPECT_EQ(filesof(image).size(), static_cast<std::size_t>(made) + 2);
}

// A name RT-11 cannot hold may be used while mounted; a file that still has
// one at the commit is not entered, is named, and its bytes are kept.
TEST(RwMount, NameRefusedAtTheCommit)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    rwmounted m(s, image);
    ASSERT_TRUE(m.ok) << m.run.err;
    writefile(m.path("toolongname.txt"), "kept\n");
    writefile(m.path("ok.txt"), "fine\n");
    runresult u = m.unmount();
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.err.find("not committed: TOOLONGNAME.TXT"), std::string::npos) << u.err;
    EXPECT_NE(u.out.find("added OK.TXT"), std::string::npos) << u.out;
    std::map<std::string, held> after = filesof(image);
    EXPECT_EQ(after.count("OK.TXT"), 1u);
    EXPECT_EQ(readfile(image + ".uncommitted/TOOLONGNAME.TXT"), "kept\n");
}

// IMAGE is replaced only when it is what was mounted: a process that has it
// open keeps the mount from starting, and one that opens it meanwhile keeps
// the commit from replacing it.
TEST(RwMount, AnotherProcessOnTheImage)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    const std::string bytes = readfile(image);
    {
        started holder = startprog("/bin/sh", {"-c", "exec sleep 30 < " + image});
        // The shell has the image open once it is sleep.
        for (int i = 0; i < 200 && readfile("/proc/" + std::to_string(holder.pid) + "/comm") != "sleep\n"; i++)
            ::usleep(10000);
        runresult r = runprog(VOLMOUNT_BIN, {"-o", "rw", image, s.mkdir("refused")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("is open in process " + std::to_string(holder.pid) + " (sleep)"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fileexists(s.path(".v.dsk.volmount")));
        ::kill(holder.pid, SIGKILL);
        finish(holder);
    }
    rwmounted m(s, image);
    ASSERT_TRUE(m.ok) << m.run.err;
    writefile(m.path("x.txt"), "x\n");
    EXPECT_EQ(readfile(image), bytes);   // an open of IMAGE breaks the lease
    runresult u = m.unmount();
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.err.find("was opened or changed by another process"), std::string::npos) << u.err;
    EXPECT_EQ(readfile(image), bytes);
    EXPECT_TRUE(fileexists(s.path(".v.dsk.volmount/ops")));
    EXPECT_TRUE(fileexists(s.path(".v.dsk.volmount/v.dsk"))) << "the new image is kept";
    // The journal was made to this very image: --apply makes it.
    runresult a = runprog(VOLMOUNT_BIN, {"--apply", image});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(filesof(image).count("X.TXT"), 1u);
    EXPECT_FALSE(fileexists(s.path(".v.dsk.volmount")));
}

// Another process opening the image while the mount starts breaks the lease
// as it does later: the mount is refused or goes on (and will not replace
// the image), never ended by the lease's signal before its handler is there.
TEST(RwMount, OpenedWhileTheMountStarts)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    const std::string bytes = readfile(image);
    started opener = startprog("/bin/sh", {"-c", "while :; do : < " + image + "; done"});
    for (int round = 0; round < 8; round++) {
        const std::string dir = s.mkdir("m" + std::to_string(round));
        runresult r = runprog(VOLMOUNT_BIN, {"-o", "rw", image, dir});
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "round " << round << ": status " << r.status << " " << r.err;
        EXPECT_TRUE(r.status == 0 || !r.err.empty()) << "round " << round;
        if (runprog(onpath("fusermount3"), {"-u", dir}).status != 0)
            runprog(onpath("fusermount3"), {"-uz", dir});
        for (int i = 0; i < 200 && fileexists(s.path(".v.dsk.volmount")); i++)
            ::usleep(10000);
    }
    ::kill(opener.pid, SIGKILL);
    finish(opener);
    EXPECT_EQ(readfile(image), bytes);
}

// The daemon killed: IMAGE as it was, the journal kept and named by the next
// mount, which refuses, and --apply makes the changes.  A file that was
// still being written (open for writing, its writer cut off by the kill) is
// not entered under its name half-written: its bytes are kept beside IMAGE.
TEST(RwMount, KilledDaemonLeavesTheJournal)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    const std::string bytes = readfile(image);
    {
        rwmounted m(s, image);
        ASSERT_TRUE(m.ok) << m.run.err;
        writefile(m.path("killed.txt"), "written before the kill\n");
        ASSERT_EQ(::unlink(m.path("PROG.OBJ").c_str()), 0);
        int half = ::open(m.path("half.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(half, 0) << std::strerror(errno);
        EXPECT_EQ(::write(half, "the first half", 14), 14);
        int notes = ::open(m.path("NOTES").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(notes, 0) << std::strerror(errno);
        EXPECT_EQ(::write(notes, "more", 4), 4);
        pid_t pid = m.pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        for (int i = 0; i < 500 && ::kill(pid, 0) == 0; i++)
            ::usleep(10000);
        ::close(half);
        ::close(notes);
        // volmount -u of the mount left says that nothing was committed.
        runresult u = m.unmount();
        EXPECT_EQ(u.status, 1);
        EXPECT_NE(u.err.find("ended without a commit"), std::string::npos) << u.err;
        EXPECT_NE(u.err.find("volmount --apply " + image), std::string::npos) << u.err;
    }
    EXPECT_EQ(readfile(image), bytes);
    runresult again = runprog(VOLMOUNT_BIN, {"-o", "rw", image, s.mkdir("again")});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(".v.dsk.volmount holds changes to"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("volmount --apply"), std::string::npos) << again.err;
    runresult a = runprog(VOLMOUNT_BIN, {"--apply", image});
    EXPECT_EQ(a.status, 1) << a.err;
    EXPECT_NE(a.err.find("not committed: HALF.TXT was still being written"), std::string::npos) << a.err;
    std::map<std::string, held> after = filesof(image);
    EXPECT_EQ(after.count("PROG.OBJ"), 0u);
    ASSERT_EQ(after.count("KILLED.TXT"), 1u);
    EXPECT_EQ(after["KILLED.TXT"].bytes, padded("written before the kill\n"));
    EXPECT_EQ(after.count("HALF.TXT"), 0u);
    EXPECT_EQ(readfile(s.path("v.dsk.uncommitted/HALF.TXT")), "the first half");
    // The volume's file that was being written stays as the volume had it.
    ASSERT_EQ(after.count("NOTES"), 1u);
    EXPECT_TRUE(after["NOTES"].bytes == vb::blocks(1, 'n'));
    EXPECT_TRUE(readfile(s.path("v.dsk.uncommitted/NOTES")) == vb::blocks(1, 'n') + "more");
}

// A second read-write mount of a mounted image is refused without opening
// it, so the first still commits; a mount with no change writes nothing.
TEST(RwMount, OneMountAtATimeAndNoChangeWritesNothing)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    struct stat before;
    ASSERT_EQ(::stat(image.c_str(), &before), 0);
    {
        rwmounted m(s, image);
        ASSERT_TRUE(m.ok) << m.run.err;
        runresult second = runprog(VOLMOUNT_BIN, {"-o", "rw", image, s.mkdir("second")});
        EXPECT_EQ(second.status, 1);
        EXPECT_EQ(readfile(m.path("notes")), vb::blocks(1, 'n'));
        runresult u = m.unmount();
        EXPECT_EQ(u.status, 0) << u.err;
    }
    struct stat after;
    ASSERT_EQ(::stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// What the writer can write back keeps its form, every byte outside the
// volume's blocks as it was; what it cannot is refused for -o rw, with a
// reason, and leaves no journal.
TEST(RwMount, FormsKeptOrRefused)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::bytes image = small().image();
    vb::volume other = small();
    other.volid = "OTHER";
    struct {
        std::string what, path, within;
    } kept[] = {
        {"ImageDisk", s.put("v.imd", imdw::write(imdw::fromlogical(image, 10, 2))), ""},
        {"physical RX01", s.put("v.rx01", vb::toraw(image, vb::SINGLE)), ""},
        {"SIMH trailer", s.put("v.tdsk", vb::withtrailer(image, "RX01", 512)), ""},
        {"a partition", s.put("big.dsk", vb::partitions({other, small()})), "@1"},
    };
    for (const auto& c : kept) {
        const std::string bound = c.path + c.within;
        runresult layers = runprog(VOLCAT_BIN, {"--layers", "-i", bound});
        ASSERT_EQ(layers.status, 0) << c.what << layers.err;
        const std::string before = readfile(c.path);
        {
            rwmounted m(s, bound, "m-" + c.what);
            ASSERT_TRUE(m.ok) << c.what << ": " << m.run.err;
            writefile(m.path("new.txt"), c.what + "\n");
            runresult u = m.unmount();
            EXPECT_EQ(u.status, 0) << c.what << ": " << u.err;
        }
        // The forms below the file as they were (an ImageDisk capture's
        // size follows what its sectors hold).
        runresult again = runprog(VOLCAT_BIN, {"--layers", "-i", bound});
        EXPECT_EQ(again.out.substr(again.out.find('\n')), layers.out.substr(layers.out.find('\n'))) << c.what;
        runresult got = runprog(VOLGET_BIN, {"-c", "NEW.TXT"}, {{"VOL_D", bound}});
        EXPECT_EQ(got.out, padded(c.what + "\n")) << c.what << got.err;
        if (c.what != "ImageDisk") {
            EXPECT_EQ(readfile(c.path).size(), before.size()) << c.what;
        }
        if (c.what == "SIMH trailer") {
            EXPECT_EQ(readfile(c.path).substr(before.size() - 512), before.substr(before.size() - 512));
        }
    }
    // The other partition is as it was.
    EXPECT_EQ(runprog(VOLCAT_BIN, {"-i", s.path("big.dsk") + "@0"}).out,
              runprog(VOLCAT_BIN, {"-i", s.put("other.dsk", other.image())}).out);

    // An image cut short inside a file: no commit could keep that file's
    // blocks, so changes to it are refused before they are made.
    const unsigned long oldtxt = filesof(s.put("whole.dsk", image))["OLD.TXT"].start;
    struct {
        std::string what, path, says;
    } refused[] = {
        {"gzip", s.put("v.dsk.gz", pw::compress(image, pw::GZIP)), "is not written back, so its volume is only read"},
        {"a zip member", s.put("kit.zip", pw::archive({{"rk0.dsk", image}}, pw::ZIP)) + "@rk0.dsk",
         "is not written back, so its volume is only read"},
        {"cut short", s.put("cut.dsk", image.substr(0, oldtxt * 512)),
         "OLD.TXT cannot be read from its block 0 (block " + std::to_string(oldtxt) + " of BASE) on"},
    };
    for (const auto& c : refused) {
        runresult r = runprog(VOLMOUNT_BIN, {"-o", "rw", c.path, s.mkdir("m-" + c.what)});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        if (r.status == 0)
            runprog(onpath("fusermount3"), {"-u", s.path("m-" + c.what)});
    }
    for (const std::string& n : listdir(s.dir))
        EXPECT_EQ(n.find(".volmount"), std::string::npos) << n;
}

// SIGTERM to the daemon ends the mount and commits, as an unmount does.
TEST(RwMount, SigtermCommits)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    rwmounted m(s, image);
    ASSERT_TRUE(m.ok) << m.run.err;
    writefile(m.path("term.txt"), "before SIGTERM\n");
    pid_t pid = m.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    for (int i = 0; i < 1000 && ::kill(pid, 0) == 0; i++)
        ::usleep(10000);
    m.ok = false;
    EXPECT_EQ(filesof(image)["TERM.TXT"].bytes, padded("before SIGTERM\n"));
    EXPECT_FALSE(fileexists(s.path(".v.dsk.volmount")));
}

// A commit that fails on the host, for want of room for the new image or
// with an I/O error as it is stored, leaves IMAGE as it was and keeps the
// journal; --apply makes it once the host can.
TEST(RwMount, HostFaultsAtTheCommitKeepTheJournal)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    const std::string bytes = small().image();
    // A disk with room for the image and the journal, not for a new image.
    std::string disk = s.mkdir("disk");
    if (::geteuid() != 0 || runprog("/bin/mount", {"-t", "tmpfs", "-o", "size=600k", "tmpfs", disk}).status != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (it takes root): the full disk is not tried";
    struct unmount {
        std::string d;
        ~unmount() { runprog("/bin/umount", {"-l", d}); }
    } later{disk};
    std::string image = s.put("disk/v.dsk", bytes);
    {
        rwmounted m(s, image);
        ASSERT_TRUE(m.ok) << m.run.err;
        writefile(m.path("fill.dat"), std::string(150000, 'f'));
        runresult u = m.unmount();
        EXPECT_EQ(u.status, 1);
        EXPECT_NE(u.err.find("bytes free"), std::string::npos) << u.err;
        EXPECT_NE(u.err.find("the changes are kept in"), std::string::npos) << u.err;
    }
    EXPECT_EQ(readfile(image), bytes);
    EXPECT_TRUE(fileexists(s.path("disk/.v.dsk.volmount/ops")));
    ASSERT_EQ(runprog("/bin/mount", {"-o", "remount,size=2m", disk}).status, 0);

    // An I/O error as the new image is stored on the disk (its fsync, the first
    // --apply makes).
    if (!onpath("strace").empty()) {
        // A leak check cannot stop a process that strace traces already.
        const char* asan = std::getenv("ASAN_OPTIONS");
        runresult failed = runprog(
            onpath("strace"),
            {"-o", "/dev/null", "-e", "inject=fsync,fdatasync:error=EIO:when=1", VOLMOUNT_BIN, "--apply", image},
            {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}});
        EXPECT_EQ(failed.status, 1) << failed.err;
        EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
        EXPECT_EQ(readfile(image), bytes);
        EXPECT_TRUE(fileexists(s.path("disk/.v.dsk.volmount/ops")));
    }
    runresult a = runprog(VOLMOUNT_BIN, {"--apply", image});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(filesof(image)["FILL.DAT"].bytes, padded(std::string(150000, 'f')));
    EXPECT_EQ(listdir(disk), std::vector<std::string>{"v.dsk"});
}

// -o commit=sync: sync of the mount point commits and the mount goes on over
// the new image; a file still open for writing waits for a later commit.
TEST(RwMount, CommitOnSync)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    std::string mnt = s.mkdir("mnt");
    runresult r = runprog(VOLMOUNT_BIN, {"-o", "rw,commit=sync", image, mnt});
    ASSERT_EQ(r.status, 0) << r.err;
    struct unmount {
        std::string d;
        bool ok = true;
        ~unmount()
        {
            if (ok && runprog(onpath("fusermount3"), {"-u", d}).status != 0)
                runprog(onpath("fusermount3"), {"-uz", d});
        }
    } later{mnt};
    writefile(mnt + "/first.txt", "first\n");
    int open = ::open((mnt + "/open.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(open, 0);
    ASSERT_EQ(::write(open, "open\n", 5), 5);
    ASSERT_EQ(::unlink((mnt + "/PROG.OBJ").c_str()), 0);
    sh(mnt, "sync .");
    // The image is the new one, and the mount shows the same files.
    struct stat st;
    ASSERT_EQ(::stat(s.path(".v.dsk.volmount/ops").c_str(), &st), 0) << "the journal goes on";
    EXPECT_EQ(listdir(mnt), (std::vector<std::string>{"FIRST.TXT", "NOTES", "OLD.TXT", "OPEN.TXT", "PROG.MAC"}));
    EXPECT_EQ(readfile(mnt + "/first.txt"), padded("first\n"));
    writefile(mnt + "/second.txt", "second\n");
    ::close(open);
    later.ok = false;
    runresult u = runprog(VOLMOUNT_BIN, {"-u", mnt}, {}, "", 60);
    EXPECT_EQ(u.status, 0) << u.out << u.err;
    std::map<std::string, held> after = filesof(image);
    EXPECT_EQ(after.count("PROG.OBJ"), 0u);
    EXPECT_EQ(after["FIRST.TXT"].bytes, padded("first\n"));
    EXPECT_EQ(after["OPEN.TXT"].bytes, padded("open\n"));
    EXPECT_EQ(after["SECOND.TXT"].bytes, padded("second\n"));
    EXPECT_FALSE(fileexists(s.path(".v.dsk.volmount")));
}

// A later file of a name (NAME~2.EXT) is removed through the mount as the one
// it is, and volmake --replace of a mounted image is refused by the lock the
// mount holds (its open of the image keeps the commit from replacing it too).
TEST(RwMount, SecondOfANameAndVolmakeReplace)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::volume v = vb::onesegment({vb::file("FOO.MAC", vb::blocks(1, 'a'), OLDDATE),
                                   vb::file("FOO.MAC", vb::blocks(2, 'b'), OLDDATE),
                                   vb::file("BAR", vb::blocks(1, 'c'))});
    std::string image = s.put("dup.dsk", v.image());
    {
        rwmounted m(s, image);
        ASSERT_TRUE(m.ok) << m.run.err;
        EXPECT_EQ(listdir(m.dir), (std::vector<std::string>{"BAR", "FOO.MAC", "FOO~2.MAC"}));
        ASSERT_EQ(::unlink(m.path("foo~2.mac").c_str()), 0);
        runresult u = m.unmount();
        EXPECT_EQ(u.status, 0) << u.err;
    }
    std::map<std::string, held> after = filesof(image);
    ASSERT_EQ(after.count("FOO.MAC"), 1u);
    EXPECT_EQ(after["FOO.MAC"].bytes, vb::blocks(1, 'a'));

    const std::string bytes = readfile(image);
    rwmounted m(s, image, "mnt2");
    ASSERT_TRUE(m.ok) << m.run.err;
    writefile(m.path("mine.txt"), "mine\n");
    std::string host = s.put("other.txt", "other\n");
    runresult r = runprog(VOLMAKE_BIN, {"--replace", "--from=" + image, host});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is locked by"), std::string::npos) << r.err;
    runresult u = m.unmount();
    EXPECT_EQ(u.status, 1) << u.err;
    EXPECT_EQ(readfile(image), bytes);
}

// -o rw,text: text files are shown and taken as Unix text, and stored as
// volmake -t stores them (CR LF, NUL-padded: a ^Z read away is not written
// back); a file that is not text is stored as written.
TEST(RwMount, TextRoundTrip)
{
    SKIP_WITHOUT_FUSE();
    scratch s;
    vb::bytes text = "LINE 1\r\nLINE 2\r\n\x1a";
    text.resize(512, '\0');
    vb::volume v = vb::onesegment({vb::file("A.TXT", text, OLDDATE)});
    std::string image = s.put("t.dsk", v.image());
    std::string mnt = s.mkdir("mnt");
    runresult r = runprog(VOLMOUNT_BIN, {"-o", "rw,text", image, mnt});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile(mnt + "/A.TXT"), "LINE 1\nLINE 2\n");
    sh(mnt, "sed -i 's/2/TWO/' a.txt && printf 'new\\nfile\\n' > new.txt && printf 'b\\001\\n' > bin.dat");
    runresult u = runprog(VOLMOUNT_BIN, {"-u", mnt}, {}, "", 60);
    ASSERT_EQ(u.status, 0) << u.err;
    std::map<std::string, held> after = filesof(image);
    EXPECT_EQ(after["A.TXT"].bytes, padded("LINE 1\r\nLINE TWO\r\n"));
    EXPECT_EQ(after["NEW.TXT"].bytes, padded("new\r\nfile\r\n"));
    EXPECT_EQ(after["BIN.DAT"].bytes, padded("b\001\n"));
}

// A second SIGTERM while the commit runs stops it: the image as it was, the
// journal kept.  strace holds the commit in its first step (the new image's
// extended attributes copied) long enough for the second signal to come.
TEST(RwMount, SecondSignalStopsTheCommit)
{
    SKIP_WITHOUT_FUSE();
    if (onpath("strace").empty())
        GTEST_SKIP() << "strace is not installed: the commit cannot be held";
    scratch s;
    std::string image = s.put("v.dsk", small().image());
    const std::string bytes = readfile(image);
    std::string mnt = s.mkdir("mnt");
    started run = startprog(onpath("strace"), {"-f", "-o", "/dev/null", "-e", "inject=flistxattr:delay_enter=1500000",
                                               VOLMOUNT_BIN, "-o", "rw", image, mnt});
    pid_t pid = -1;
    for (int i = 0; i < 1000 && pid < 0; i++) {
        char buf[32];
        ssize_t n = ::getxattr(mnt.c_str(), "user.rt11.pid", buf, sizeof buf - 1);
        if (n > 0)
            pid = static_cast<pid_t>(std::atol(std::string(buf, static_cast<std::size_t>(n)).c_str()));
        else
            ::usleep(10000);
    }
    ASSERT_GT(pid, 0) << "not mounted";
    writefile(mnt + "/x.txt", "x\n");
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ::usleep(700000);
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 2000 && ::kill(pid, 0) == 0; i++)
        ::usleep(10000);
    finish(run, 30);
    EXPECT_EQ(readfile(image), bytes);
    EXPECT_TRUE(fileexists(s.path(".v.dsk.volmount/ops")));
    runresult a = runprog(VOLMOUNT_BIN, {"--apply", image});
    EXPECT_EQ(a.status, 0) << a.out << a.err;
    EXPECT_EQ(filesof(image).count("X.TXT"), 1u) << a.out << a.err;
}
