// destination_test.cpp --- where the copy tool writes: links, non-files, names that meet, case, dates
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/volbuilder.h"

namespace {

// A single repeated letter fills exactly one 512-byte volume block, so a copy compares equal
// without padding. Giving the entries of a volume different letters lets a test tell from a host
// file's contents which entry was copied into it.
std::string block(char tag)
{
    return std::string(512, tag);
}

// A scratch tree: its top holds the file "victim" and the working directory
// WORK, which holds the volume rt.dsk.
struct desttree {
    // The members are initialized in the order they are declared: the scratch directory must exist
    // before WORK can be made in it, and W is derived from work. Reordering them would use a
    // member before it has a value.
    scratch s;
    std::string top = s.dir;
    std::string work = s.mkdir("WORK");
    std::string W = dospath(work);   // WORK as the tool shows it
    desttree() { s.put("victim", "victim"); }
    // Puts {W} for WORK as the tool shows it and {w} for its host path.
    std::string fill(const std::string& text) const { return ::fill(text, {{"{W}", W}, {"{w}", work}}); }
    // The image is saved anew on each run, and VOL_D is set last, so it replaces any VOL_D the
    // caller passed. Its value is relative, which works because the tool is started with WORK as
    // its current directory.
    runresult run(const vb::volume& v, const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {})
    {
        vb::save(work + "/rt.dsk", v.image());
        env["VOL_D"] = "rt.dsk";
        return runprog(VOLGET_BIN, args, env, work);
    }
};

// The last lines of out, as many as tail has.
std::string ending(const std::string& out, const std::string& tail)
{
    // The size test keeps the unsigned subtraction from wrapping round. Output shorter than the
    // tail is returned whole, so the comparison fails and the failure message shows all there was.
    return out.size() < tail.size() ? out : out.substr(out.size() - tail.size());
}

}   // namespace

// Each case puts an obstacle where GOOD.DAT would be written, then checks the console lines, the
// error, the exit status, and that nothing reached the far side of the obstacle. The console line
// shows the composed name in upper case, while the error names the host path as it is spelled on
// disk.
TEST(Destination, NeverWritesThroughALinkOrIntoWhatIsNoFile)
{
    const vb::volume v = vb::onesegment({vb::file("GOOD.DAT", block('g'))});
    int reader = -1;   // a FIFO's reading end, so that a writer would not wait
    const struct {
        const char* what;
        std::function<void(const desttree&)> setup;
        std::vector<std::string> args;
        const char* line;   // the file's console line
        const char* err;
    } cases[] = {
        {"a link by its exact name",
         [](const desttree& s) { symlink("../victim", (s.work + "/GOOD.DAT").c_str()); },
         {"good.dat"},
         "D:GOOD.DAT to: C:{W}\\GOOD.DAT",
         "{w}/GOOD.DAT: is a symbolic link, which is never written through"},
        {"a link found without regard to case",
         [](const desttree& s) {
             // Both the directory and the link differ in case from what the tool composes,
             // OUT\GOOD.DAT, so the link is met only if each part is looked up without regard to
             // case. From WORK/Out the target ../../victim is the victim file at the top.
             mkdir((s.work + "/Out").c_str(), 0777);
             symlink("../../victim", (s.work + "/Out/good.dat").c_str());
         },
         {"good.dat", "out"},
         "D:GOOD.DAT to: C:{W}\\OUT\\GOOD.DAT",
         "{w}/Out/good.dat: is a symbolic link, which is never written through"},
        {"a dangling link",
         [](const desttree& s) { symlink("../new", (s.work + "/GOOD.DAT").c_str()); },
         {"good.dat"},
         "D:GOOD.DAT to: C:{W}\\GOOD.DAT",
         "{w}/GOOD.DAT: is a symbolic link, which is never written through"},
        {"a FIFO",
         [&reader](const desttree& s) {
             mkfifo((s.work + "/GOOD.DAT").c_str(), 0666);
             // A nonblocking open for reading succeeds at once although no writer exists. The
             // descriptor outlives the lambda through the captured reference, and the loop below
             // reads it and closes it.
             reader = open((s.work + "/GOOD.DAT").c_str(), O_RDONLY | O_NONBLOCK);
         },
         {"good.dat"},
         "D:GOOD.DAT to: C:{W}\\GOOD.DAT",
         "{w}/GOOD.DAT: is a FIFO, not a file"},
        {"a socket",
         [](const desttree& s) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a = {};
             a.sun_family = AF_UNIX;
             std::string path = s.work + "/GOOD.DAT";
             std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
             // Binding is what creates the socket's node in the directory. The node stays after
             // the descriptor is closed, so the tool finds a socket that nobody listens on.
             bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
             close(fd);
         },
         {"good.dat"},
         "D:GOOD.DAT to: C:{W}\\GOOD.DAT",
         "{w}/GOOD.DAT: is a socket, not a file"},
        {"a directory",
         [](const desttree& s) { mkdir((s.work + "/GOOD.DAT").c_str(), 0777); },
         {"good.dat"},
         "D:GOOD.DAT to: C:{W}\\GOOD.DAT",
         "{w}/GOOD.DAT: is a directory"},
    };
    for (const auto& c : cases) {
        desttree s;
        c.setup(s);
        runresult r = s.run(v, c.args);
        std::string tail = s.fill(c.line) + "\nCould not create destination file.\n";
        EXPECT_EQ(ending(r.out, tail), tail) << c.what;
        EXPECT_EQ(r.err, "volget: " + s.fill(c.err) + "\n") << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(readfile(s.top + "/victim"), "victim") << c.what;
        // The dangling link points to ../new, which is this path seen from WORK. Opening the link
        // with permission to create would make the file here, even though the victim stayed
        // untouched.
        EXPECT_FALSE(fileexists(s.top + "/new")) << c.what;
        if (reader >= 0) {
            char buf[16];
            // With no writer left, an empty FIFO gives 0, and with one still holding it open a
            // nonblocking read gives -1. A result of 1 or more means that bytes were written into
            // it.
            EXPECT_LT(read(reader, buf, sizeof buf), 1) << c.what << ": nothing went into the FIFO";
            close(reader);
            // Back to -1, so that the cases after the FIFO skip this check instead of reading a
            // closed descriptor.
            reader = -1;
        }
    }
}

TEST(Destination, NeverWritesWhereItsOwnLinesGo)
{
    // GOOD.DAT, then BAD.DAT running past the end of a volume of 40 blocks:
    // the read errors make the run write its lines while the file is open,
    // and salvaging it writes the file with zeros for the blocks past the end.
    const vb::volume v = vb::onesegment({vb::file("GOOD.DAT", block('g')), vb::file("BAD.DAT", 100)}, 40);
    const vb::bytes img = v.image();
    // Everything from BAD.DAT's first block to the end of the image. The file starts at block 9 of
    // 40, so 31 blocks can be read, and the other 69 of its 100 are the zeros appended below. That
    // matches the expected message: file blocks 31-99 are volume blocks 40-108.
    const std::string readable = img.substr(v.start(0, 1) * 512);
    const std::string salvaged = readable + std::string(100 * 512 - readable.size(), '\0');
    const struct {
        const char* what;
        vb::bytes image;       // saved as WORK/rt.dsk
        const char* streams;   // the redirections the run starts with
        const char* arg;
        const char* file;   // under WORK, and what it holds afterwards
        std::string holds;
        const char* err;   // the first line on standard error, when it is not closed or in the file
    } cases[] = {
        {"standard output into the file, found by case", img, ">good.dat", "good.dat", "good.dat",
         "VOLGET D:GOOD.DAT C:{W}\\*.*\nCopying files...\nD:GOOD.DAT to: C:{W}\\GOOD.DAT\n"
         "Could not create destination file.\n",
         "volget: {w}/good.dat: is the file standard output goes to: the copy and the console lines would "
         "overwrite each other\n"},
        {"standard error into the file", img, "2>GOOD.DAT", "good.dat", "GOOD.DAT",
         "volget: {w}/GOOD.DAT: is the file standard error goes to: the copy and the console lines would "
         "overwrite each other\n",
         nullptr},
        {"standard output and error closed", img, ">&- 2>&-", "--salvage bad.dat", "BAD.DAT", salvaged, nullptr},
        {"standard output closed, the image unpacked into memory", pw::compress(img, pw::GZIP), ">&-",
         "--salvage bad.dat", "BAD.DAT", salvaged,
         "volget: D:BAD.DAT: blocks 31-99 of the file (volume blocks 40-108) cannot be read, written as zeros: "
         "block 40 is beyond the end of rt.dsk, which holds 40 blocks (is the image cut short?)\n"},
    };
    // With standard output closed, descriptor 1 is free, and open returns the lowest free number.
    // A file the tool opens could thus become descriptor 1 and receive the console lines amid the
    // copied data. Comparing the whole file with the salvaged bytes would show a single stray
    // line.
    for (const auto& c : cases) {
        desttree s;
        vb::save(s.work + "/rt.dsk", c.image);
        // A shell is needed to redirect or close the streams before the tool starts. The tool's
        // path is passed as $0, and exec replaces the shell with it, so the status is the tool's
        // own. The argument text is unquoted on purpose: "--salvage bad.dat" must split into two
        // words.
        runresult r = runprog("/bin/sh", {"-c", std::string("exec \"$0\" ") + c.arg + " " + c.streams, VOLGET_BIN},
                              {{"VOL_D", "rt.dsk"}}, s.work);
        EXPECT_EQ(r.status, 1) << c.what;
        const std::string held = readfile(s.work + "/" + c.file);
        const std::string want = s.fill(c.holds);
        // Shown whole only when short: a copy is blocks of bytes.
        if (want.size() < 512)
            EXPECT_EQ(held, want) << c.what;
        else
            EXPECT_TRUE(held == want) << c.what << ": " << held.size() << " bytes, not the " << want.size() << " read";
        if (c.err) {
            // Compares up to and including the first newline. If there is none, npos + 1 wraps to
            // 0 and the empty string is compared, which fails the check.
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), s.fill(c.err)) << c.what;
        }
    }
}

TEST(Destination, TwoFilesOfOneRunNeverMeetAtOneName)
{
    const vb::volume three = vb::onesegment(
        {vb::file("HELLO.MAC", block('h')), vb::file("README.TXT", block('r')), vb::file("LETTER.TXT", block('l'))});
    const vb::volume twice = vb::onesegment({vb::file("README.TXT", block('1')), vb::file("README.TXT", block('2'))});
    const struct {
        const char* what;
        vb::volume v;
        std::vector<std::string> args;
        const char* tail;                           // from the line of the file that stops the run
        std::map<std::string, std::string> files;   // under WORK, what they hold afterwards
        const char* err;
    } cases[] = {
        {"a directory not made first",
         three,
         {"*.*", "newdir"},
         "D:LETTER.TXT to: C:{W}\\NEWDIR.TXT\nCould not create destination file.\n",
         {{"NEWDIR.MAC", block('h')}, {"NEWDIR.TXT", block('r')}},
         "D:README.TXT and D:LETTER.TXT both compose C:{W}\\NEWDIR.TXT: make the directory first, or name one file"},
        {"one file name for several files, found by case",
         three,
         {"*.txt", "x.txt"},
         "D:LETTER.TXT to: C:{W}\\X.TXT\nCould not create destination file.\n",
         {{"x.txt", block('r')}},
         "D:README.TXT and D:LETTER.TXT both compose C:{W}\\X.TXT: make the directory first, or name one file"},
        {"two entries of one name, to one extension given",
         twice,
         {"*.*", "x.txt"},
         "D:README.TXT to: C:{W}\\X.TXT\nCould not create destination file.\n",
         {{"x.txt", block('1')}},
         "the volume holds two files named D:README.TXT, which both compose C:{W}\\X.TXT; the first was "
         "copied"},
    };
    for (const auto& c : cases) {
        desttree s;
        writefile(s.work + "/x.txt", "old");
        runresult r = s.run(c.v, c.args);
        std::string tail = s.fill(c.tail);
        EXPECT_EQ(ending(r.out, tail), tail) << c.what;
        EXPECT_EQ(r.err, "volget: " + s.fill(c.err) + "\n") << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        for (const auto& f : c.files)
            EXPECT_EQ(readfile(s.work + "/" + f.first), f.second) << c.what << ": " << f.first;
    }
}

// Files that keep their own names and still meet on the host (two entries of
// one name; ".", ".." and the blank name all "_"; ".C." and ".C" once the host
// drops the trailing dot) are all copied: the later ones under the names the
// mount shows, numbered over the whole volume, each said on standard error.
TEST(Destination, NamesThatMeetOnTheHostAreNumberedAsTheMountShowsThem)
{
    std::vector<vb::entry> files;
    for (const char* nine : {"         ", ".        ", "FOO   MAC", "FOO   MAC", ".C       ", "      C  ", "A.       ",
                             "A     .  ", "LAST  DAT"}) {
        files.push_back(vb::file("X", block(static_cast<char>('a' + files.size()))));
        files.back().name = vb::rad50words(nine);
    }
    const vb::volume v = vb::onesegment(files);
    const std::string copied = ", the name volmount shows\n";
    const struct {
        std::vector<std::string> args;
        const char* out;                            // the console lines of the files
        std::string err;                            // after "volget: "
        std::map<std::string, std::string> files;   // under WORK, what they hold
    } cases[] = {
        {{"*.*"},
         "D:. to: C:{W}\\_.\nD:.. to: C:{W}\\_~2\nD:FOO.MAC to: C:{W}\\FOO.MAC\nD:FOO.MAC to: C:{W}\\FOO~2.MAC\n"
         "D:.C. to: C:{W}\\.C.\nD:.C to: C:{W}\\.C~2\nD:A.. to: C:{W}\\A..\nD:A.. to: C:{W}\\A~2..\n"
         "D:LAST.DAT to: C:{W}\\LAST.DAT\n",
         "volget: D:.. composes C:{W}\\_. as D:. does: copied as C:{W}\\_~2" + copied +
             "volget: D:FOO.MAC is file 2 of that name on the volume: copied as C:{W}\\FOO~2.MAC" + copied +
             "volget: D:.C composes C:{W}\\.C as D:.C. does: copied as C:{W}\\.C~2" + copied +
             "volget: D:A.. is file 2 of that name on the volume: copied as C:{W}\\A~2.." + copied,
         {{"_", block('a')},
          {"_~2", block('b')},
          {"FOO.MAC", block('c')},
          {"FOO~2.MAC", block('d')},
          {".C", block('e')},
          {".C~2", block('f')},
          {"A.", block('g')},
          {"A~2.", block('h')},
          {"LAST.DAT", block('i')}}},
        // Numbered over the volume, not over the files matched; into a
        // directory as into the working one.
        {{"foo.mac", "out/"},
         "D:FOO.MAC to: C:OUT/FOO.MAC\nD:FOO.MAC to: C:OUT/FOO~2.MAC\n",
         "volget: D:FOO.MAC is file 2 of that name on the volume: copied as C:OUT/FOO~2.MAC" + copied,
         {{"out/FOO.MAC", block('c')}, {"out/FOO~2.MAC", block('d')}}},
        {{"*.c", "out/"},
         "D:.C to: C:OUT/.C~2\n",
         "volget: D:.C composes C:OUT/.C as D:.C. does: copied as C:OUT/.C~2" + copied,
         {{"out/.C~2", block('f')}}},
    };
    for (const auto& c : cases) {
        const std::string what = c.args[0];
        desttree s;
        s.s.mkdir("WORK/out");
        runresult r = s.run(v, c.args);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        EXPECT_EQ(ending(r.out, s.fill(c.out)), s.fill(c.out)) << what;
        EXPECT_EQ(r.err, s.fill(c.err)) << what;
        for (const auto& f : c.files)
            EXPECT_EQ(readfile(s.work + "/" + f.first), f.second) << what << ": " << f.first;
        std::vector<std::string> names = listdir(s.work + (c.args.size() > 1 ? "/out" : ""));
        EXPECT_EQ(names.size(), c.files.size() + (c.args.size() > 1 ? 0 : 2)) << what;   // rt.dsk, out
    }
}

// The host name loses the dot that ends a name without an extension, so the console shows "_."
// where the file is "_". A name such as "." or ".." left as it is would mean a directory to the
// host.
TEST(Destination, VolumeNamesThatNameNoHostFileAreWrittenWithUnderscores)
{
    const struct {
        const char* what;
        // Two words of name and one of extension, three characters in each. The highest RAD50
        // value is 39*1600 + 39*40 + 39 = 63999, so 64000 is the first word that stands for no
        // characters, and the expected line shows it treated as blank.
        std::array<unsigned, 3> words;
        std::vector<std::string> args;
        const char* line;
        const char* file;   // under WORK
    } cases[] = {
        {"blank name words", {0, 0, 0}, {"*.*"}, "D:. to: C:{W}\\_.", "_"},
        {"words past the last RAD50 value", {64000, 64000, 64000}, {"*.*"}, "D:. to: C:{W}\\_.", "_"},
        {"a name \".\"", vb::rad50words(".        "), {"*.*"}, "D:.. to: C:{W}\\_.", "_"},
        {"a name \"..\"", vb::rad50words("..       "), {"*.*"}, "D:... to: C:{W}\\__.", "__"},
        {"an extension \".\" alone", vb::rad50words("      .  "), {"*.*"}, "D:.. to: C:{W}\\_.", "_"},
        {"into a directory", vb::rad50words("..       "), {"*.*", "out"}, "D:... to: C:{W}\\OUT\\__.", "out/__"},
    };
    for (const auto& c : cases) {
        desttree s;
        mkdir((s.work + "/out").c_str(), 0777);
        vb::entry e = vb::file("X", block('n'));
        // The name is replaced after the entry is built, because these words cannot be given as an
        // ordinary file name.
        e.name = c.words;
        runresult r = s.run(vb::onesegment({e}), c.args);
        std::string tail = s.fill(c.line) + "\n";
        EXPECT_EQ(ending(r.out, tail), tail) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(readfile(s.work + "/" + c.file), block('n')) << c.what;
    }
}

// The host file system must tell case apart, since out and OUT have to exist side by side.
TEST(Destination, TheDirectoryTypedIsLookedUpInItsOwnCaseFirst)
{
    const vb::volume v = vb::onesegment({vb::file("GOOD.DAT", block('g'))});
    const struct {
        const char* typed;
        const char* into;   // the directory that gets the file
    } cases[] = {
        {"out", "out"},         {"OUT", "OUT"},          {"Out", "OUT"},   // neither: the first in byte order
        {"out/sub", "out/sub"}, {"OUT\\SUB", "OUT/SUB"},
    };
    for (const auto& c : cases) {
        desttree s;
        // Parents come before their subdirectories in this list, as mkdir makes one level at a
        // time.
        for (const char* d : {"out", "OUT", "out/sub", "OUT/SUB"})
            mkdir((s.work + "/" + d).c_str(), 0777);
        runresult r = s.run(v, {"good.dat", c.typed});
        EXPECT_EQ(r.status, 0) << c.typed << r.err;
        // All four directories are checked, not just the expected one, so a copy that lands in the
        // wrong place or in two places fails as well.
        for (const char* d : {"out", "OUT", "out/sub", "OUT/SUB"})
            EXPECT_EQ(fileexists(s.work + "/" + d + "/GOOD.DAT"), std::string(d) == c.into) << c.typed << ": " << d;
    }
}

// The working directory is a host path as it is: a "\\" in its name is a
// character, never a separator, whether the destination names no directory,
// only the drive, or a directory in it.  What is typed is split on both.
TEST(Destination, AWorkingDirectoryWithABackslashIsUsedAsItIs)
{
    const vb::volume v = vb::onesegment({vb::file("GOOD.DAT", block('g'))});
    const struct {
        std::vector<std::string> args;
        const char* into;   // the directory that gets the file, below the top
    } cases[] = {
        {{"good.dat"}, "we\\ird"},
        {{"good.dat", "c:"}, "we\\ird"},
        {{"good.dat", "sub"}, "we\\ird/sub"},
        {{"good.dat", "sub\\"}, "we\\ird/sub"},
        {{"good.dat", "..\\we\\ird"}, "we/ird"},   // typed: split on "\\"
    };
    for (const auto& c : cases) {
        // A plain scratch directory is used because desttree fixes the working directory's name as
        // WORK. The image lies outside the working directory here, hence the absolute path in
        // VOL_D.
        scratch s;
        s.mkdir("we\\ird");
        s.mkdir("we\\ird/sub");
        s.mkdir("we");
        // The directory we/ird is where a copy would land if the backslash in the working
        // directory's name were taken for a separator. In the last case it is the right place: the
        // typed path goes up to the top, then down through we and ird.
        s.mkdir("we/ird");
        const std::string work = s.dir + "/we\\ird";
        vb::save(s.dir + "/rt.dsk", v.image());
        runresult r = runprog(VOLGET_BIN, c.args, {{"VOL_D", s.dir + "/rt.dsk"}}, work);
        std::string what = c.args.back();
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        for (const char* d : {"we\\ird", "we\\ird/sub", "we/ird"})
            EXPECT_EQ(fileexists(s.dir + "/" + d + "/GOOD.DAT"), std::string(d) == c.into) << what << ": " << d;
    }
}

TEST(Destination, CopiesKeepTheDayTheirFilesWereMade)
{
    // Eastern Standard Time all year: local midnight is 05:00 UTC.
    const std::map<std::string, std::string> env = {{"TZ", "EST5"}};
    const struct {
        const char* name;
        unsigned date;
        long long utc;   // the expected modification time, 0 for the time of the copy
    } cases[] = {
        {"OLD.MAC", vb::dateword(14, 3, 1985), 479624400LL},
        {"LEAP.DAT", vb::dateword(29, 2, 1988), 573109200LL},
        {"AGE.DAT", vb::dateword(1, 7, 2004), 1088658000LL},
        {"AGE2.DAT", vb::dateword(15, 6, 2040), 2223349200LL},
        {"AGE3.DAT", vb::dateword(31, 12, 2099), 4102376400LL},
        {"NODATE.DAT", 0, 0},
        {"FEB30.DAT", vb::dateword(30, 2, 1990), 0},
        {"NOLEAP.DAT", vb::dateword(29, 2, 1989), 0},
        {"MONTH0.DAT", vb::dateword(1, 1, 1990) & ~(017u << 10), 0},
        {"DAY0.DAT", vb::dateword(1, 1, 1990) & ~(037u << 5), 0},
    };
    std::vector<vb::entry> files;
    for (const auto& c : cases)
        files.push_back(vb::file(c.name, block('d'), c.date));
    desttree s;
    std::time_t before = std::time(nullptr);
    runresult r = s.run(vb::onesegment(files), {"*.*"}, env);
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& c : cases) {
        struct stat st;
        ASSERT_EQ(stat((s.work + "/" + c.name).c_str(), &st), 0) << c.name;
        if (c.utc) {
            EXPECT_EQ(st.st_mtime, c.utc) << c.name;
        } else {
            EXPECT_GE(st.st_mtime, before) << c.name;
            EXPECT_LE(st.st_mtime, after) << c.name;
        }
    }
}

TEST(Destination, ADeviceWrittenToKeepsItsOwnTimes)
{
    // A node of the null device in the scratch tree, so that the host's own
    // /dev/null is never touched.
    desttree s;
    const std::string node = s.work + "/NULL";
    // Character device 1,3 is the null device on Linux. Making a node usually needs privilege, so
    // a refusal skips the test instead of failing it.
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    // Creating the node may succeed where opening it does not, for instance on a file system
    // mounted without device support, so this is tried before the tool runs.
    int fd = open(node.c_str(), O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "device nodes cannot be opened here: " << std::strerror(errno);
    close(fd);
    struct stat before;
    ASSERT_EQ(stat(node.c_str(), &before), 0);
    // The final dot in "null." gives an empty extension, so the destination is the node NULL and
    // not NULL.MAC. The entry's 1985 date makes a change visible: had it been applied to the node,
    // the modification time would differ from the one taken before.
    runresult r = s.run(vb::onesegment({vb::file("OLD.MAC", block('o'), vb::dateword(14, 3, 1985))}),
                        {"old.mac", "null."});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct stat after;
    ASSERT_EQ(stat(node.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}
