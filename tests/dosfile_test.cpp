// dosfile_test.cpp --- path splitting, DOS destinations and the host file services
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "tests/support/fill.h"
#include "dos/drives.h"
#include "dos/host.h"
#include "tests/support/runprog.h"
#include "tests/volfixture.h"
#include "volget/dosdisk.h"
#include "volget/dosfile.h"

TEST(Fnsplit, SplitsDriveDirectoryNameAndExtension)
{
    const struct {
        const char* path;
        int flags;
        const char *drive, *dir, *name, *ext;
    } cases[] = {
        {"C:*.*", 0x17, "C:", "", "*", ".*"},
        {"A:", 0x10, "A:", "", "", ""},
        {"OUT", 0x04, "", "", "OUT", ""},
        {"X.TXT", 0x06, "", "", "X", ".TXT"},
        {"\\BACKUP\\", 0x08, "", "\\BACKUP\\", "", ""},
        {"C:\\BACKUP", 0x1C, "C:", "\\", "BACKUP", ""},
        {"D:\\RT\\*.DAT", 0x1F, "D:", "\\RT\\", "*", ".DAT"},
        {"..", 0x08, "", "..", "", ""},
        {".", 0x08, "", ".", "", ""},
        {"...", 0x0A, "", "..", "", "."},
        {"X\\..", 0x08, "", "X\\..", "", ""},
        {"C:..", 0x18, "C:", "..", "", ""},
        {"E:SUB", 0x14, "E:", "", "SUB", ""},
        {"C:\\", 0x18, "C:", "\\", "", ""},
        {"OUT*", 0x05, "", "", "OUT*", ""},
        {"VERYLONGNAME.TEXT", 0x06, "", "", "VERYLONG", ".TEX"},
        {"FOO.", 0x06, "", "", "FOO", "."},
        {".TXT", 0x02, "", "", "", ".TXT"},
        {"A.B.C", 0x06, "", "", "A.B", ".C"},
        {"SUB/*.TXT", 0x0F, "", "SUB/", "*", ".TXT"},
        {"/HOME/ANN\\RT", 0x0C, "", "/HOME/ANN\\", "RT", ""},
        {"*\\X", 0x0C, "", "*\\", "X", ""},    // wildcards in the directory set nothing
        {"   C:X", 0x14, "C:", "", "X", ""},   // leading blanks skipped
        {"AB:C", 0x04, "", "", "AB:C", ""},    // a colon elsewhere is a character
        {"", 0x00, "", "", "", ""},
    };
    for (const auto& c : cases) {
        char drive[dos::MAXDRIVE], dir[dos::MAXDIR], name[dos::MAXFILE], ext[dos::MAXEXT];
        int flags = dos::fnsplit(c.path, drive, dir, name, ext);
        EXPECT_EQ(flags, c.flags) << c.path;
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(Fnsplit, TakesHostLongDirectoriesAndNullBuffers)
{
    // A directory far beyond DOS's 65 characters is kept whole ...
    std::string longdir = "/" + std::string(200, 'D') + "/" + std::string(100, 'E') + "/";
    std::string path = longdir + "NAME.EXT";
    char dir[dos::MAXDIR], name[dos::MAXFILE];
    EXPECT_EQ(dos::fnsplit(path.c_str(), nullptr, dir, name, nullptr), 0x0E);
    EXPECT_EQ(dir, longdir);
    EXPECT_STREQ(name, "NAME");
    // ... and cut only at the size of the directory buffer.
    std::string huge = std::string(dos::MAXDIR + 5, 'H') + "/X";
    EXPECT_EQ(dos::fnsplit(huge.c_str(), nullptr, dir, nullptr, nullptr), 0x0C);
    EXPECT_EQ(std::strlen(dir), static_cast<std::size_t>(dos::MAXDIR - 1));
}

// A host tree of destinations: a working directory WORK with a directory Out,
// a file x.txt, directories Dir.X, Documents and Long.Directory; directories
// BACKUP and home/Ann/rt; and directories bound as drives A, D (with rt) and
// E (with sub).
class DosTree : public ::testing::Test {
protected:
    scratch tree;
    std::string t = tree.dir;
    std::string oldcwd;
    std::string W;   // the working directory as getcurdir gives it, "\" before it
    std::string T;   // the tree's root as a DOS path typed in upper case

    void SetUp() override
    {
        // Each test's tree is new: what an earlier one left remembered is gone.
        dos::thehost().dirs.forget();
        char buf[4096];
        oldcwd = getcwd(buf, sizeof buf) ? buf : "/";
        for (const char* d : {"WORK", "WORK/Out", "WORK/Dir.X", "BACKUP", "a", "d", "d/rt", "e", "e/sub", "home",
                              "home/Ann", "home/Ann/rt", "WORK/Documents", "WORK/Long.Directory"})
            tree.mkdir(d);
        tree.put("WORK/x.txt", "x");
        dos::thehost().drives.binddirectory(0, t + "/a");
        dos::thehost().drives.binddirectory(3, t + "/d");
        dos::thehost().drives.binddirectory(4, t + "/e");
        ASSERT_EQ(chdir((t + "/WORK").c_str()), 0);
        dos::thehost().dirs.forget();   // the working directory, read once a run
        W = dospath(getcwd(buf, sizeof buf));
        T = dospath(t);
        for (auto& c : T)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(oldcwd.c_str()), 0);
        for (int d : {0, 3, 4})
            dos::thehost().drives.unbind(d);
        dos::setdisk(2);
    }
    // Puts {W} for the working directory, {T} for the tree's root as a DOS path
    // and {t} for it as a host path.
    std::string fill(const std::string& text) const { return ::fill(text, {{"{W}", W}, {"{T}", T}, {"{t}", t}}); }
};

TEST_F(DosTree, ResolvesDestinations)
{
    const struct {
        const char* arg;
        const char* printed;
    } cases[] = {
        {"C:*.*", "C:{W}\\*.*"},
        {"", "C:{W}\\*.*"},
        {"a:", "A:\\*.*"},
        {"out", "C:{W}\\OUT\\*.*"},   // found as Out
        {"new", "C:{W}\\NEW.*"},
        {"x.txt", "C:{W}\\X.TXT"},   // an existing file stays a file name
        {"\\backup\\", "C:\\BACKUP\\*.*"},
        {"c:{T}\\backup", "C:{T}\\BACKUP\\*.*"},
        {"d:\\rt\\*.dat", "D:\\RT\\*.DAT"},
        {"..", "C:..\\*.*"},
        {".", "C:.\\*.*"},
        {"x\\..", "C:X\\..\\*.*"},
        {"e:sub", "E:\\SUB\\*.*"},
        {"c:\\", "C:\\*.*"},
        {"out*", "C:{W}\\OUT*.*"},   // the wildcard keeps Out from being entered
        {"verylongname.text", "C:{W}\\VERYLONG.TEX"},
        {"foo.", "C:{W}\\FOO."},
        {"dir.x", "C:{W}\\DIR.X\\*.*"},   // an existing directory with an extension
        {"sub\\*.txt", "C:SUB\\*.TXT"},
        {".txt", "C:{W}\\*.TXT"},
        {"q:", "Q:{W}\\*.*"},   // no drive Q: C's directory stays in use
        {"{T}/home/ann/rt", "C:{T}/HOME/ANN/RT\\*.*"},
        // A directory whose name is longer than a DOS name is entered, not cut.
        {"documents", "C:{W}\\DOCUMENTS\\*.*"},
        {"{T}/work/long.directory", "C:{T}/WORK/LONG.DIRECTORY\\*.*"},
        {"documents.txt", "C:{W}\\DOCUMENT.TXT"},
        // A trailing dot names the directory, short or long, as without it.
        {"out.", "C:{W}\\OUT\\*.*"},
        {"documents.", "C:{W}\\DOCUMENTS\\*.*"},
    };
    for (const auto& c : cases) {
        std::string arg = fill(c.arg);
        std::vector<char> text(arg.begin(), arg.end());
        text.push_back('\0');
        std::string out = captured([&] { DOSfile(text.data()).print(); });
        EXPECT_EQ(out, fill(c.printed)) << c.arg;
        EXPECT_EQ(dos::getdisk(), 2) << c.arg << ": the current drive is C again";
        for (char ch : text)
            EXPECT_FALSE(ch >= 'a' && ch <= 'z') << c.arg << ": upper-cased in place";
    }
    DOSfile empty;
    EXPECT_EQ(captured([&] { empty.print(); }), ":");
}

// Only a name without wildcards is looked for as a directory to copy into:
// "*.*" (every run's destination before its own is set), a name with a
// wildcard and a directory named exactly read no directory's names, so a
// working directory of 50 000 entries costs nothing to a copy elsewhere.
TEST_F(DosTree, ADestinationReadsNoDirectoryItNeedNot)
{
    for (const char* arg : {"C:*.*", "out*", "*.txt", "{t}/home/Ann/rt/", "{t}/WORK/Out/*.*"}) {
        dos::thehost().dirs.forget();
        std::string typed = fill(arg);
        std::vector<char> text(typed.begin(), typed.end());
        text.push_back('\0');
        DOSfile f(text.data());
        EXPECT_TRUE(dos::thehost().dirs.dirs.empty()) << arg << ": read " << dos::thehost().dirs.dirs.begin()->first;
    }
}

TEST_F(DosTree, DrivesAndCurrentDirectories)
{
    char buf[dos::MAXDIR];
    ASSERT_EQ(dos::getcurdir(0, buf), 0);
    EXPECT_EQ("\\" + std::string(buf), W);   // no leading "\"
    dos::setdisk('E' - 'A');
    EXPECT_EQ(dos::getdisk(), 'E' - 'A');
    ASSERT_EQ(dos::getcurdir(0, buf), 0);
    EXPECT_STREQ(buf, "");     // a bound directory's current is its root
    dos::setdisk('Q' - 'A');   // no DOS drive: nothing changes
    EXPECT_EQ(dos::getdisk(), 'E' - 'A');
    EXPECT_EQ(dos::getcurdir('Q' - 'A' + 1, buf), -1);

    dos::stat_t st;
    EXPECT_EQ(dos::stat("\\SUB", &st), 0);   // relative to E's root
    EXPECT_EQ(st.st_mode & dos::S_DIR, dos::S_DIR);
    EXPECT_EQ(dos::stat("C:X.TXT", &st), 0);   // C's current directory, any case
    EXPECT_EQ(st.st_mode & dos::S_DIR, 0u);
    EXPECT_EQ(st.st_size, 1u);
    EXPECT_EQ(dos::stat("C:X.TXT.", &st), 0);   // a trailing dot names the same file
    EXPECT_NE(dos::stat("C:*.TXT", &st), 0);
    EXPECT_NE(dos::stat("E:\\..\\..\\WORK", &st), 0) << "stays inside the drive";
    EXPECT_EQ(dos::stat("E:\\..\\..\\SUB", &st), 0);
}

TEST_F(DosTree, CreatesAndWritesFiles)
{
    const struct {
        const char* dospath;
        const char* hostfile;   // relative to the tree; empty when creation must fail
    } cases[] = {
        {"C:X.TXT", "WORK/x.txt"},                // an existing file of any case is replaced
        {"C:OUT\\NEW.DAT", "WORK/Out/NEW.DAT"},   // a new file gets the name as composed
        {"C:README.", "WORK/README"},             // a trailing dot means no extension
        {"D:\\RT\\A.B", "d/rt/A.B"},
        {"C:{T}/backup\\Z", "BACKUP/Z"},
        {"C:OUT*.MAC", ""},   // wildcards name no file
        {"C:A?.MAC", ""},
        {"C:NODIR\\X.MAC", ""},
        {"C:OUT", ""},   // a directory
        {"C:OUT\\..", ""},
        {"Q:X", ""},
    };
    for (const auto& c : cases) {
        std::string path = fill(c.dospath);
        int h = dos::_creat(path.c_str(), 0x20);
        if (!*c.hostfile) {
            EXPECT_LT(h, 0) << c.dospath;
            continue;
        }
        ASSERT_GE(h, 0) << c.dospath;
        EXPECT_EQ(dos::write(h, "abc", 3), 3);
        EXPECT_EQ(dos::close(h), 0);
        EXPECT_EQ(readfile(t + "/" + c.hostfile), "abc") << c.dospath;
    }
    EXPECT_FALSE(fileexists(t + "/WORK/X.TXT"));
    struct stat st;
    ASSERT_EQ(::stat((t + "/WORK/README").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    EXPECT_EQ(dos::write(12345, "x", 1), -1);
    EXPECT_EQ(dos::close(12345), -1);
}

TEST_F(DosTree, GatheredWritesReportEveryFailure)
{
    // Small writes are gathered and stored at close: a full device fails there.
    int h = dos::_creat("C:\\DEV\\FULL.", 0x20);
    ASSERT_GE(h, 0);
    char block[512] = {};
    EXPECT_EQ(dos::write(h, block, 512), 512);
    EXPECT_EQ(dos::close(h), -1);

    // Enough of them to fill the gathering buffer fail in write itself.
    h = dos::_creat("C:\\DEV\\FULL.", 0x20);
    ASSERT_GE(h, 0);
    int failed_at = -1;
    for (int i = 0; i < 2000 && failed_at < 0; i++)
        if (dos::write(h, block, 512) != 512)
            failed_at = i;
    EXPECT_GT(failed_at, 0);
    EXPECT_EQ(dos::write(h, block, 512), -1) << "a failed file stays failed";
    EXPECT_EQ(dos::close(h), -1);

    // Many blocks across several flushes arrive whole and in order.
    h = dos::_creat("C:BIG.DAT", 0x20);
    ASSERT_GE(h, 0);
    std::string expect;
    for (int i = 0; i < 1500; i++) {
        std::string b(512, static_cast<char>(i * 7));
        expect += b;
        ASSERT_EQ(dos::write(h, b.data(), 512), 512);
    }
    EXPECT_EQ(dos::close(h), 0);
    EXPECT_EQ(readfile(t + "/WORK/BIG.DAT"), expect);
}

TEST_F(DosTree, NeverOpensABoundImageForWriting)
{
    writefile(t + "/WORK/rt.dsk", "image");
    ASSERT_EQ(link((t + "/WORK/rt.dsk").c_str(), (t + "/BACKUP/hard.dsk").c_str()), 0);
    ASSERT_EQ(symlink((t + "/WORK/rt.dsk").c_str(), (t + "/BACKUP/soft.dsk").c_str()), 0);
    dos::bindimage(5, "rt.dsk");   // relative to the working directory
    // A file opened for writing and closed again shows as IN_CLOSE_WRITE.
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (t + "/WORK/rt.dsk").c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
    const struct {
        const char* path;
        const char* why;
    } cases[] = {
        {"C:RT.DSK", "{t}/WORK/rt.dsk: is the image bound to drive F:, which is only read, never written"},
        {"C:{T}\\BACKUP\\HARD.DSK",
         "{t}/BACKUP/hard.dsk: is the image bound to drive F:, which is only read, never written"},
        {"C:{T}\\BACKUP\\SOFT.DSK", "{t}/BACKUP/soft.dsk: is a symbolic link, which is never written through"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_LT(dos::_creat(fill(c.path).c_str(), 0x20, &why), 0) << c.path;
        EXPECT_EQ(why, fill(c.why));
    }
    dos::thehost().drives.unbind(5);
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the image was opened for writing";
    close(watch);
    EXPECT_EQ(readfile(t + "/WORK/rt.dsk"), "image");
}

// Makes count directories of the given name one in another under dir (as
// deep as the host allows, beyond the longest path it takes whole).
static void deeptree(const std::string& dir, const std::string& name, int count)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < count && fd >= 0; i++) {
        mkdirat(fd, name.c_str(), 0777);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) {
        EXPECT_EQ(fchdir(fd), 0);
        close(fd);
    }
    dos::thehost().dirs.forget();   // a run reads its working directory once
}

// Removes the entry name of dirfd and all under it, whatever its depth.
static void removeat(int dirfd, const char* name)
{
    int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (sub >= 0) {
        if (DIR* d = fdopendir(sub)) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    removeat(sub, e->d_name);
            closedir(d);
        }
        unlinkat(dirfd, name, AT_REMOVEDIR);
    } else {
        unlinkat(dirfd, name, 0);
    }
}

// Files under dir whatever its depth, by name.
static int countnamed(int dirfd, const char* name)
{
    int n = 0;
    DIR* d = fdopendir(dirfd);
    if (!d)
        return 0;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        n += std::strcmp(e->d_name, name) == 0;
        if (e->d_type == DT_DIR) {
            int sub = openat(dirfd, e->d_name, O_RDONLY | O_DIRECTORY);
            if (sub >= 0)
                n += countnamed(sub, name);
        }
    }
    closedir(d);
    return n;
}

TEST_F(DosTree, PathsLongerThanTheHostTakesAreRefused)
{
    // 21 levels of 200 characters: 4221 characters and more, past the 4096 of a path.
    const std::string level(200, 'd');
    deeptree(t + "/WORK", level, 21);
    ASSERT_EQ(chdir((t + "/WORK").c_str()), 0);
    dos::thehost().dirs.forget();
    std::string typed = t + "/WORK";
    for (int i = 0; i < 21; i++)
        typed += "/" + level;

    // Typed: the destination is not cut to what fits, so nothing lands higher up.
    std::vector<char> text(typed.begin(), typed.end());
    text.push_back('\0');
    DOSdisk d;
    d.setdest(text.data());
    EXPECT_TRUE(d.destfile.too_long);
    RTfile rt;
    std::strcpy(rt.name, "GOOD");
    std::strcpy(rt.ext, "DAT");
    char cur[DOSdisk::PATHSIZE], host[DOSdisk::PATHSIZE];
    d.compose(rt, cur, host);
    std::string why;
    EXPECT_LT(d.create(rt, cur, host, why), 0);
    EXPECT_EQ(why, "the destination is longer than the longest host path (4095 characters)");

    // The working directory: its files cannot go anywhere else.
    deeptree(t + "/WORK", level, 21);
    DOSdisk here;
    EXPECT_EQ(captured([&] { here.destfile.print(); }), "C:.\\*.*");
    here.compose(rt, cur, host);
    EXPECT_LT(here.create(rt, cur, host, why), 0);
    EXPECT_EQ(why, "the working directory cannot be found: File name too long");

    ASSERT_EQ(chdir(t.c_str()), 0);
    EXPECT_EQ(countnamed(open(t.c_str(), O_RDONLY | O_DIRECTORY), "GOOD.DAT"), 0);
    int work = open((t + "/WORK").c_str(), O_RDONLY | O_DIRECTORY);
    removeat(work, level.c_str());
    close(work);
}

TEST_F(DosTree, ARemovedWorkingDirectoryIsNoRoot)
{
    std::string gone = t + "/gone";
    mkdir(gone.c_str(), 0777);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    rmdir(gone.c_str());
    dos::thehost().dirs.forget();
    char buf[dos::MAXDIR];
    EXPECT_EQ(dos::getcurdir(0, buf), -1);
    char text[] = "";
    EXPECT_EQ(captured([&] { DOSfile(text).print(); }), "C:.\\*.*");
    EXPECT_LT(dos::_creat("C:.\\X.MAC", 0x20), 0);
    EXPECT_LT(dos::_creat("C:X.MAC", 0x20), 0);
}
