// volget_test.cpp --- the copy tool: name composition, console lines, and real copies
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/runprog.h"
#include "tests/support/sharedimages.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"
#include "volget/dosdisk.h"

namespace {

using vb::blocks;

RTfile rtname(const char* name, const char* ext)
{
    RTfile f;
    std::strncpy(f.name, name, 6);
    std::strncpy(f.ext, ext, 3);
    return f;
}

// A temporary tree with a working directory WORK (holding a directory Out and
// a file x.txt) and a directory bound as drive A.
struct tree {
    scratch s;
    std::string t = s.dir;
    std::string work = s.mkdir("WORK");
    std::string W = dospath(work);   // WORK as the tool shows it: "\" between components
    tree()
    {
        s.mkdir("WORK/Out");
        s.mkdir("a");
        s.put("WORK/x.txt", "old");
    }
    // Puts {W} for WORK as the tool shows it, {w} for its host path.
    std::string fill(const std::string& text) const { return ::fill(text, {{"{W}", W}, {"{w}", work}}); }
    // Saves a volume as WORK/name and runs volget in WORK with it as drive D.
    runresult run(const vb::bytes& image, const std::vector<std::string>& args)
    {
        save(image);
        return exec(args);
    }
    void save(const vb::bytes& image) { vb::save(work + "/rt.dsk", image); }
    runresult exec(const std::vector<std::string>& args)
    {
        return runprog(VOLGET_BIN, args, {{"VOL_D", "rt.dsk"}, {"VOL_A", t + "/a"}}, work);
    }
};

// A volume of every kind of entry the copy meets: FOO.MAC (2 blocks), 5
// unused blocks, an unused area that still has the name OLD.MAC, a protected
// BAR.MAC (1 block), a tentative TMP.MAC, EMPTY.MAC of no block and README
// with no extension (1 block).
vb::bytes console_volume()
{
    vb::entry old = vb::unused(3);
    old.name = vb::rad50name("OLD.MAC");
    vb::entry tent = vb::file("TMP.MAC", 2);
    tent.status = vb::TENT;
    return vb::onesegment({
                              vb::file("FOO.MAC", blocks(2, 'f')),
                              vb::unused(5),
                              old,
                              vb::file("BAR.MAC", blocks(1, 'b'), 0, true),
                              tent,
                              vb::file("EMPTY.MAC", 0),
                              vb::file("README", blocks(1, 'r')),
                          })
        .image();
}

}   // namespace

TEST(VolgetNames, ComposesDestinationPaths)
{
    const struct {
        const char *file, *ext;       // of the destination
        const char *rtname, *rtext;   // the RT-11 file
        const char* path;
    } cases[] = {
        {"*", ".*", "FOO", "MAC", "C:\\WORK\\FOO.MAC"},
        {"*", ".*", "README", "", "C:\\WORK\\README."},
        {"*", ".TXT", "FOO", "MAC", "C:\\WORK\\FOO.TXT"},
        {"*", ".TXT", "README", "", "C:\\WORK\\README.TXT"},
        {"NEW", ".*", "FOO", "MAC", "C:\\WORK\\NEW.MAC"},
        {"NEW", ".*", "README", "", "C:\\WORK\\NEW."},
        {"X", ".TXT", "FOO", "MAC", "C:\\WORK\\X.TXT"},
        {"FOO", ".", "README", "", "C:\\WORK\\FOO."},
        {"OUT*", ".*", "FOO", "MAC", "C:\\WORK\\OUT*.MAC"},
        {"*", ".X*", "FOO", "MAC", "C:\\WORK\\FOO.X*"},
        // Separators from a volume's names never lead out of the directory.
        {"*", ".*", "../../", "A/B", "C:\\WORK\\.._.._.A_B"},
        {"*", ".*", "A\\B", "/", "C:\\WORK\\A_B._"},
        {"NEW", ".*", "X", "../", "C:\\WORK\\NEW..._"},
    };
    for (const auto& c : cases) {
        DOSdisk d;
        std::strcpy(d.destfile.drive, "C");
        std::strcpy(d.destfile.dir, "\\WORK\\");
        std::strcpy(d.destfile.file, c.file);
        std::strcpy(d.destfile.ext, c.ext);
        char path[DOSdisk::PATHSIZE];
        d.compose(rtname(c.rtname, c.rtext), path);
        EXPECT_STREQ(path, c.path) << c.file << c.ext << " for " << c.rtname << "." << c.rtext;
    }
}

TEST(VolgetNames, ListingIsUnimplemented)
{
    DOSdisk d;
    char text[] = "*.*";
    EXPECT_EQ(captured([&] { d.print_directory(); }), "Unimplemented feature, sorry.\n");
    EXPECT_EQ(captured([&] { d.print_directory(text); }), "Unimplemented feature, sorry.\n");
}

TEST(Volget, PrintsUsage)
{
    const std::string usage =
        "Usage: VOLGET srcfile [destfile]\n"
        "   srcfile must be on an RT-11 diskette\n"
        "   destination must be to an MS-DOS disk\n"
        "   MS-DOS style wildcards may be specified using '*' and '?'\n";
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{}, ""},
        {{"*.*", "out", "more"},
         "volget: 3 operands are more than volget takes; if the shell expanded a pattern, "
         "quote it: volget '*.*'\n"},
    };
    for (const auto& c : cases) {
        runresult r = runprog(VOLGET_BIN, c.args);
        EXPECT_EQ(r.out, usage) << c.args.size() << " arguments";
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

TEST(Volget, CopiesWithItsConsoleLines)
{
    const std::string foo = blocks(2, 'f'), bar = blocks(1, 'b'), readme = blocks(1, 'r');
    const struct {
        std::vector<std::string> args;
        const char* out;
        std::map<std::string, std::string> files;   // under the tree, what they hold
    } cases[] = {
        {{"D:*.MAC"},
         "VOLGET D:*.MAC C:{W}\\*.*\n"
         "Copying files...\n"
         "D:FOO.MAC to: C:{W}\\FOO.MAC\n"
         "D:BAR.MAC to: C:{W}\\BAR.MAC\n"
         "D:EMPTY.MAC to: C:{W}\\EMPTY.MAC\n",
         {{"WORK/FOO.MAC", foo}, {"WORK/BAR.MAC", bar}, {"WORK/EMPTY.MAC", ""}}},
        {{"*.*", "out"},
         "VOLGET D:*.* C:{W}\\OUT\\*.*\n"
         "Copying files...\n"
         "D:FOO.MAC to: C:{W}\\OUT\\FOO.MAC\n"
         "D:BAR.MAC to: C:{W}\\OUT\\BAR.MAC\n"
         "D:EMPTY.MAC to: C:{W}\\OUT\\EMPTY.MAC\n"
         "D:README. to: C:{W}\\OUT\\README.\n",
         {{"WORK/Out/FOO.MAC", foo},
          {"WORK/Out/BAR.MAC", bar},
          {"WORK/Out/EMPTY.MAC", ""},
          {"WORK/Out/README", readme}}},
        // One fixed name (x.txt is found as X.TXT), the file replaced.
        {{"foo.mac", "x.txt"},
         "VOLGET D:FOO.MAC C:{W}\\X.TXT\n"
         "Copying files...\n"
         "D:FOO.MAC to: C:{W}\\X.TXT\n",
         {{"WORK/x.txt", foo}}},
        // A link among the directories typed is the user's own and is followed.
        {{"bar.mac", "link"},
         "VOLGET D:BAR.MAC C:{W}\\LINK\\*.*\n"
         "Copying files...\n"
         "D:BAR.MAC to: C:{W}\\LINK\\BAR.MAC\n",
         {{"a/BAR.MAC", bar}}},
        {{"readme", "new"},
         "VOLGET D:README.* C:{W}\\NEW.*\n"
         "Copying files...\n"
         "D:README. to: C:{W}\\NEW.\n",
         {{"WORK/NEW", readme}}},
        {{"d:b*", "a:"},
         "VOLGET D:B*.* A:\\*.*\n"
         "Copying files...\n"
         "D:BAR.MAC to: A:\\BAR.MAC\n",
         {{"a/BAR.MAC", bar}}},
    };
    for (const auto& c : cases) {
        tree tr;
        symlink("../a", (tr.work + "/link").c_str());
        runresult r = tr.run(console_volume(), c.args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.out, tr.fill(c.out)) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, 0) << what;
        for (const auto& f : c.files) {
            EXPECT_TRUE(fileexists(tr.t + "/" + f.first)) << what << ": " << f.first;
            EXPECT_EQ(readfile(tr.t + "/" + f.first), f.second) << what << ": " << f.first;
        }
        std::size_t made = listdir(tr.work).size() + listdir(tr.work + "/Out").size() + listdir(tr.t + "/a").size();
        std::size_t before = 4;   // rt.dsk, Out, x.txt, link
        std::size_t fresh = 0;
        for (const auto& f : c.files)
            fresh += f.first != "WORK/x.txt";
        EXPECT_EQ(made, before + fresh) << what << ": no other file is made";
    }
}

// Sets a file size limit for the programs started while it lives; the signal
// that the limit raises is ignored, so writes past it fail instead.
// A file size limit for the runs started meanwhile, as "ulimit -f" in a
// user's shell sets it: SIGXFSZ keeps its default, so a run that does not
// see to it itself is ended by the signal.  This process writes no file
// meanwhile.
struct sizelimit {
    rlimit old;
    explicit sizelimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~sizelimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

TEST(Volget, FailuresEndTheRunAndKeepWhatWasCopied)
{
    const std::string good = blocks(4, 'g');
    // GOOD.DAT, then BAD.DAT running 100 blocks from block 12 on a volume of 40.
    vb::volume pastend = vb::onesegment({vb::file("GOOD.DAT", good), vb::file("BAD.DAT", 100)}, 40);
    vb::bytes pastend_img = pastend.image();
    // The same on a whole raw diskette, which cannot have been cut short.
    const vb::bytes pastdisk = vb::toraw(vb::onesegment({vb::file("GOOD.DAT", good), vb::file("BAD.DAT", 600)}).image(),
                                         vb::SINGLE);
    const vb::bytes big = vb::onesegment({vb::file("GOOD.DAT", good), vb::file("BIG.DAT", 1000)}, 1100).image();
    const vb::bytes mid = vb::onesegment({vb::file("GOOD.DAT", good), vb::file("MID.DAT", 100)}, 200).image();
    const vb::bytes self = vb::onesegment({vb::file("GOOD.DAT", good), vb::file("RT.DSK", 3)}).image();
    // A damaged directory whose first file starts at block 0, the bootstrap.
    vb::volume zero;
    zero.segments.resize(1);
    zero.segments[0].strt = 0;
    zero.segments[0].entries = {vb::file("ZERO.DAT", 2), vb::unused(100)};

    struct failure {
        const char* what;
        vb::bytes image;
        std::vector<std::string> args;
        rlim_t limit;           // file size limit, 0 for none
        const char* out_tail;   // the output from the line of the failing file
        std::string keep;       // what WORK/GOOD.DAT must hold, empty when not made
        std::string err;        // the line on standard error, after "volget: "
    };
    std::vector<failure> cases = {
        {"read error",
         pastend_img,
         {"*.dat"},
         0,
         "D:BAD.DAT to: C:{W}\\BAD.DAT\nRead error in RT11 file: D:BAD.DATRead error\n",
         good,
         "D:BAD.DAT: block 40 is beyond the end of rt.dsk, which holds 40 blocks (is the image cut short?)"},
        {"read error on a raw diskette",
         pastdisk,
         {"*.dat"},
         0,
         "D:BAD.DAT to: C:{W}\\BAD.DAT\nRead error in RT11 file: D:BAD.DATRead error\n",
         good,
         "D:BAD.DAT: block 494 is beyond the end of rt.dsk, which holds 494 blocks (the end of the diskette: the "
         "directory is damaged)"},
        {"a file at block 0",
         zero.image(),
         {"*.dat"},
         0,
         "D:ZERO.DAT to: C:{W}\\ZERO.DAT\nRead error in RT11 file: D:ZERO.DATRead error\n",
         "",
         "D:ZERO.DAT: the directory says it starts at block 0, where no file can be: the directory is damaged"},
        {"no such directory",
         pastend_img,
         {"*.dat", "nodir\\x.txt"},
         0,
         "D:GOOD.DAT to: C:NODIR\\X.TXT\nCould not create destination file.\n",
         "",
         "{w}/nodir/X.TXT: No such file or directory"},
        {"wildcard name",
         pastend_img,
         {"*.dat", "out*"},
         0,
         "D:GOOD.DAT to: C:{W}\\OUT*.DAT\nCould not create destination file.\n",
         "",
         "{w}/OUT*.DAT: holds \"*\" or \"?\", which are wildcards, not name characters"},
        {"the image itself",
         self,
         {"*.*"},
         0,
         "D:RT.DSK to: C:{W}\\RT.DSK\nCould not create destination file.\n",
         good,
         "{w}/rt.dsk: is the image bound to drive D:, which is only read, never written"},
        {"full disk in a write",
         big,
         {"*.dat"},
         20000,
         "D:BIG.DAT to: C:{W}\\BIG.DAT\nWrite error on destination disk (disk full?).\n",
         good,
         "{w}/BIG.DAT: File too large"},
        {"full disk at close",
         mid,
         {"*.dat"},
         20000,
         "D:MID.DAT to: C:{W}\\MID.DAT\nWrite error on destination disk (disk full?).\n",
         good,
         "{w}/MID.DAT: File too large"},
    };
    // A directory that takes no new file, even from root: sysfs, whose refusal
    // the tool must pass on as the host gives it.
    int probe = open("/sys/volget-probe", O_WRONLY | O_CREAT | O_EXCL, 0666);
    const std::string refused = std::strerror(errno);
    if (probe < 0 && fileexists("/sys/kernel"))
        cases.push_back({"a directory that takes no file",
                         mid,
                         {"*.dat", "/sys/"},
                         0,
                         "D:GOOD.DAT to: C:/SYS/GOOD.DAT\nCould not create destination file.\n",
                         "",
                         "/sys/GOOD.DAT: " + refused});
    if (probe >= 0) {
        close(probe);
        unlink("/sys/volget-probe");
    }
    for (const auto& c : cases) {
        tree tr;
        tr.save(c.image);
        runresult r;
        if (c.limit) {
            sizelimit lim(c.limit);
            r = tr.exec(c.args);
        } else {
            r = tr.exec(c.args);
        }
        std::string tail = tr.fill(c.out_tail);
        ASSERT_GE(r.out.size(), tail.size()) << c.what << ": " << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.what;
        EXPECT_EQ(r.err, "volget: " + tr.fill(c.err) + "\n") << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        if (c.keep.empty())
            EXPECT_FALSE(fileexists(tr.work + "/GOOD.DAT")) << c.what;
        else
            EXPECT_EQ(readfile(tr.work + "/GOOD.DAT"), c.keep) << c.what;
        EXPECT_EQ(readfile(tr.work + "/rt.dsk"), c.image) << c.what << ": the volume is untouched";
    }
    // Nothing is left of the file that could not be read whole, though
    // blocks 12 to 39 were read.
    tree tr;
    tr.run(pastend_img, {"bad.dat"});
    EXPECT_FALSE(fileexists(tr.work + "/BAD.DAT"));
    EXPECT_EQ(listdir(tr.work), (std::vector<std::string>{"Out", "rt.dsk", "x.txt"}));
}

// How often the directory dir itself was opened (read), from the events a
// watch on it collected.
static int directoryopens(int watch)
{
    alignas(inotify_event) char buf[64 * 1024];
    int opens = 0;
    for (;;) {
        ssize_t n = read(watch, buf, sizeof buf);
        if (n <= 0)
            return opens;
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if ((e->mask & IN_OPEN) && (e->mask & IN_ISDIR) && e->len == 0)
                opens++;
            p += sizeof(inotify_event) + e->len;
        }
    }
}

TEST(Volget, ReadsADestinationOnceAndFindsItsNamesWithoutCase)
{
    tree tr;
    const std::string out = tr.work + "/Out";
    for (int i = 0; i < 300; i++)
        tr.s.put("WORK/Out/other" + std::to_string(i), "");
    // Names already there: one in other case, two of one name in two cases
    // (the first in byte order is taken), and an exact one beside another case.
    for (const char* name : {"f0003.dat", "F0005.dat", "f0005.DAT", "F0007.DAT", "f0007.dat"})
        tr.s.put(std::string("WORK/Out/") + name, "old");
    std::vector<vb::entry> files;
    for (int i = 0; i < 10; i++)
        files.push_back(vb::file("F000" + std::to_string(i) + ".DAT", blocks(1, static_cast<char>('a' + i))));
    tr.save(vb::onesegment(files).image());

    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, out.c_str(), IN_OPEN), 0);
    runresult r = tr.exec({"*.*", "out"});
    int opens = directoryopens(watch);
    close(watch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(opens, 1) << "the destination is read once, not once for every file";

    const std::map<std::string, std::string> want = {
        {"F0000.DAT", "a"}, {"F0001.DAT", "b"}, {"F0002.DAT", "c"}, {"f0003.dat", "d"},
        {"F0004.DAT", "e"}, {"F0005.dat", "f"}, {"f0005.DAT", ""},  {"F0006.DAT", "g"},
        {"F0007.DAT", "h"}, {"f0007.dat", ""},  {"F0008.DAT", "i"}, {"F0009.DAT", "j"},
    };
    for (const auto& w : want)
        EXPECT_EQ(readfile(out + "/" + w.first), w.second.empty() ? "old" : blocks(1, w.second[0])) << w.first;
    EXPECT_EQ(listdir(out).size(), 300 + want.size()) << "no file is made beside one of another case";
}

TEST(Volget, CopiesFilesPastSixteenBits)
{
    // A file longer than 32767 blocks, and one that starts past block 32767.
    std::string tail = blocks(3, 't');
    vb::volume v = vb::onesegment({vb::file("LONG.DAT", 32800), vb::file("TAIL.DAT", tail)}, 32900);
    vb::bytes img = v.image();
    for (std::size_t b = 8; b < 8 + 32800; b += 1000)
        img[b * 512 + 7] = static_cast<char>(b / 1000 + 1);   // marks along the long file
    tree tr;
    runresult r = tr.run(img, {"*.dat"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readfile(tr.work + "/LONG.DAT"), img.substr(8 * 512, 32800 * 512));
    EXPECT_EQ(readfile(tr.work + "/TAIL.DAT"), tail);
}

// What the shared images' FILES.sha256 gives, made by a reader independent
// of this one: image -> host name of each permanent file -> SHA-256 in hex.
static std::map<std::string, std::map<std::string, std::string>> independent_digests()
{
    std::map<std::string, std::map<std::string, std::string>> all;
    std::istringstream lines(readfile(sharedimage("FILES.sha256")));
    std::string digest, where;
    while (lines >> digest >> where) {
        std::size_t colon = where.find(':');
        std::string name = where.substr(colon + 1);
        if (!name.empty() && name.back() == '.')
            name.pop_back();   // no extension: the copy's host name has no dot
        all[where.substr(0, colon)][name] = digest;
    }
    return all;
}

// The SHA-256 of every file in a directory, by sha256sum: name -> digest.
static std::map<std::string, std::string> digests(const std::string& dir)
{
    std::vector<std::string> names = listdir(dir);
    runresult r = runprog(onpath("sha256sum"), names, {}, dir);
    std::map<std::string, std::string> all;
    std::istringstream lines(r.out);
    std::string digest, name;
    while (lines >> digest >> name)
        all[name] = digest;
    return all;
}

TEST(VolgetShared, CopiesEveryFileAsAnIndependentReaderDoes)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    ASSERT_FALSE(onpath("sha256sum").empty()) << "sha256sum (coreutils) is not on PATH";
    auto want = independent_digests();
    // The file counts of the images' description.
    const struct {
        const char* image;
        std::size_t files;
    } cases[] = {
        {"ib11rt.dsk", 16},
        {"dsd060016a.rx01", 24},
        {"basic11_v21.rx02", 121},
        {"peer_rt11.dsk", 11},
    };
    EXPECT_EQ(want.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        tree tr;
        std::string out = tr.s.mkdir("out");
        runresult r = runprog(VOLGET_BIN, {"*.*", out}, {{"VOL_D", sharedimage(c.image)}}, tr.work);
        EXPECT_EQ(r.status, 0) << r.err;
        std::size_t lines = 0;
        for (std::size_t i = 0; (i = r.out.find(" to: ", i)) != std::string::npos; i++)
            lines++;
        EXPECT_EQ(lines, c.files);

        const std::map<std::string, std::string>& expected = want[c.image];
        EXPECT_EQ(expected.size(), c.files);
        std::map<std::string, std::string> got = digests(out);
        EXPECT_EQ(got.size(), expected.size());
        for (const auto& f : expected) {
            auto g = got.find(f.first);
            if (g == got.end())
                ADD_FAILURE() << f.first << " was not copied";
            else
                EXPECT_EQ(g->second, f.second) << f.first << " has other bytes";
        }
        // peer_rt11.dsk was written from files kept beside it: each copy is the
        // original, zero-filled to the end of its last block.
        if (std::string(c.image) == "peer_rt11.dsk") {
            for (const auto& f : expected) {
                std::string orig = readfile(sharedimage("peer_rt11_files/" + f.first));
                ASSERT_FALSE(orig.empty()) << f.first;
                EXPECT_TRUE(readfile(out + "/" + f.first) == orig + std::string((512 - orig.size() % 512) % 512, '\0'))
                    << f.first;
            }
        }
    }
}
