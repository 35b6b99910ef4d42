// fatal_test.cpp --- the messages that end a run: bad volumes and bad drive bindings, end to end
//
// Each case runs the built tools on a scratch tree and checks the message, the
// stream it goes to, the exit status, and that the tree afterwards holds exactly
// what it held before plus the files the run may have copied.  The copy
// tool's own failures (a file it cannot create, read or write in full) are in
// volget_test.cpp.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/imdwriter.h"
#include "tests/support/runprog.h"
#include "tests/volfixture.h"

namespace {

// Every file under a directory, by path relative to it, with its bytes;
// directories map to "<dir>".
using snapshot = std::map<std::string, std::string>;

void walk(const std::string& root, const std::string& rel, snapshot& s)
{
    DIR* d = opendir((root + rel).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = rel + "/" + name;
        struct stat st;
        if (lstat((root + path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            s[path] = "<dir>";
            walk(root, path, s);
        } else {
            s[path] = readfile(root + path);
        }
    }
    closedir(d);
}

snapshot take(const std::string& root)
{
    snapshot s;
    walk(root, "", s);
    return s;
}

// A scratch tree: the volumes in its top, an empty directory "out" where the
// tools run.
struct tree {
    scratch s;
    std::string top = s.dir;
    std::string out = s.mkdir("out");
    std::string dosout = "C:" + dospath(out);   // out as the copy tool shows it
    std::string put(const std::string& name, const vb::bytes& bytes) const { return s.put(name, bytes); }
    std::string mkdir(const std::string& name) const { return s.mkdir(name); }
    // Puts {T} for the tree's top and {O} for out as the copy tool shows it.
    std::string fill(const std::string& text) const { return ::fill(text, {{"{T}", top}, {"{O}", dosout}}); }
};

using vb::blocks;

// Two segments whose chain breaks after the second: the files before the
// break are listed and copied, then the run ends.
vb::bytes broken_chain()
{
    vb::volume v;
    v.blocks = 60;
    v.segments.resize(3);
    v.segments[0].entries = {vb::file("ONE.DAT", blocks(1, 'a'))};
    v.segments[1].entries = {vb::file("TWO.DAT", blocks(2, 'b'))};
    v.segments[1].next = 9;
    v.segments[2].entries = {vb::file("THREE.DAT", 1)};
    return v.image();
}

// An ImageDisk capture of a good volume whose header comment never ends.
vb::bytes unended_capture()
{
    vb::bytes imd = imdw::write(imdw::fromraw(vb::toraw(example_volume().image(), vb::SINGLE)));
    return imd.substr(0, imd.find('\x1a'));
}

}   // namespace

// A volume or a source drive that cannot be read ends both tools with
// "Disk problem" on standard error and status 1; the copy tool has printed its
// banner, copied what came before a break in the chain, and made nothing else.
TEST(Fatal, SourceVolumesThatCannotBeRead)
{
    tree s;
    const std::string chain = s.put("chain.dsk", broken_chain());
    const std::string foreign = s.put("zero.dsk", vb::bytes(494 * 512, '\0'));
    const std::string tiny = s.put("tiny.dsk", example_volume().image().substr(0, 7 * 512));
    const std::string imd = s.put("cut.imd", unended_capture());
    s.mkdir("dir");

    const struct {
        const char* what;
        std::string binding;                         // VOL_D; empty: unset
        const char* message;                         // standard error of both tools
        const char* listed;                          // entry lines volcat writes before the message
        std::map<std::string, std::string> copied;   // files the copy makes in out
    } cases[] = {
        {"no binding", "", "Disk problem: drive D: is not assigned to a volume (set VOL_D to an image file)\n", "", {}},
        {"missing image", s.top + "/none.dsk", "Disk problem: {T}/none.dsk: No such file or directory\n", "", {}},
        {"a directory",
         s.top + "/dir",
         "Disk problem: drive D: is the directory {T}/dir, not an RT-11 volume (set VOL_D to an "
         "image file)\n",
         "",
         {}},
        {"a character device",
         "/dev/null",
         "Disk problem: /dev/null: not an image file or block device (VOL_D must name one)\n",
         "",
         {}},
        {"no RT-11 directory",
         foreign,
         "Disk problem: drive D: holds no RT-11 directory (block 6 is no directory segment: it gives "
         "0 directory segments, not 1 to 31); check that VOL_D names an RT-11 volume\n",
         "",
         {}},
        {"image ends inside the directory",
         tiny,
         "Disk problem: block 7 is beyond the end of {T}/tiny.dsk, which holds 7 blocks ("
         "too few for an RT-11 volume, whose directory is blocks 6 and 7: is the image cut short, or no volume?)\n",
         "",
         {}},
        {"refused ImageDisk capture",
         imd,
         "Disk problem: {T}/cut.imd: the header comment is not ended by the byte 0x1A (ImageDisk "
         "capture)\n",
         "",
         {}},
        {"broken chain",
         chain,
         "Disk problem: drive D: the directory is damaged: segment 2 links to segment 9, beyond the "
         "directory's 3 segments; the entries before it are all that can be read\n",
         "ONE   .DAT      1               12\nTWO   .DAT      2               13\n",
         {{"/ONE.DAT", blocks(1, 'a')}, {"/TWO.DAT", blocks(2, 'b')}}},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env = {{"VOL_D", c.binding}, {"SOURCE_DATE_EPOCH", "0"}};
        const snapshot before = take(s.top);

        runresult cat = runprog(VOLCAT_BIN, {}, env, s.out);
        EXPECT_EQ(cat.err, s.fill(c.message)) << c.what;
        EXPECT_EQ(cat.status, 1) << c.what;
        if (*c.listed) {
            EXPECT_NE(cat.out.find(std::string(" System ID: DECRT11A    \n") + c.listed), std::string::npos)
                << c.what << "\n"
                << cat.out;
            EXPECT_EQ(cat.out.find("Files,"), std::string::npos) << c.what << ": no totals";
        } else {
            EXPECT_EQ(cat.out, "") << c.what;
        }
        EXPECT_EQ(take(s.top), before) << c.what << ": volcat wrote nothing";

        runresult get = runprog(VOLGET_BIN, {"*.*"}, env, s.out);
        std::string banner = s.fill("VOLGET D:*.* {O}\\*.*\nCopying files...\n");
        for (const auto& f : c.copied)
            banner += "D:" + f.first.substr(1) + " to: " + s.fill("{O}\\") + f.first.substr(1) + "\n";
        EXPECT_EQ(get.out, banner) << c.what;
        EXPECT_EQ(get.err, s.fill(c.message)) << c.what;
        EXPECT_EQ(get.status, 1) << c.what;
        snapshot expected = before;
        for (const auto& f : c.copied)
            expected["/out" + f.first] = f.second;
        EXPECT_EQ(take(s.top), expected) << c.what << ": only the files before the break are made";
        for (const auto& f : c.copied)
            std::remove((s.out + f.first).c_str());
    }
}

// Destinations on drives that are no DOS drive: unbound, bound to a missing
// directory, or bound to an RT-11 volume (which is never written).  The copy
// stops at its first file with the creation message and status 1, and nothing
// appears anywhere, the working directory included.  Such a drive has no
// current directory of its own, so the working directory's path ({P}) stands
// in for it when none is typed.
TEST(Fatal, DestinationDrivesThatTakeNoFiles)
{
    tree s;
    const vb::bytes image =
        vb::onesegment({vb::file("FIRST.DAT", blocks(2, 'f')), vb::file("NEXT.DAT", 1)}, 40).image();
    const std::string rt = s.put("rt.dsk", image);
    const std::string other = s.put("other.dsk", image);
    const std::string P = s.dosout.substr(2);

    const struct {
        const char* what;
        std::map<std::string, std::string> env;
        const char* dest;
        const char* target;   // the destination as the banner shows it, and FIRST.DAT's path
        std::string why;      // the reason on standard error
    } cases[] = {
        {"an unbound drive",
         {},
         "b:",
         "B:{P}\\*.*|B:{P}\\FIRST.DAT",
         "drive B: is not bound to a directory (VOL_B is not set)"},
        {"a drive bound to a missing directory",
         {{"VOL_B", s.top + "/none"}},
         "b:\\x\\",
         "B:\\X\\*.*|B:\\X\\FIRST.DAT",
         "drive B: VOL_B names " + s.top + "/none: No such file or directory"},
        {"the source volume itself",
         {},
         "d:",
         "D:{P}\\*.*|D:{P}\\FIRST.DAT",
         "drive D: is bound to the image " + rt + ", which is only read, never written"},
        {"another RT-11 volume",
         {{"VOL_E", other}},
         "e:new.dat",
         "E:{P}\\NEW.DAT|E:{P}\\NEW.DAT",
         "drive E: is bound to the image " + other + ", which is only read, never written"},
        {"no drive letter",
         {},
         "1:new.dat",
         "1:{P}\\NEW.DAT|1:{P}\\NEW.DAT",
         "drive 1: is no drive (drive letters are A to Z)"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env = c.env;
        env["VOL_D"] = rt;
        const std::string target = fill(c.target, {{"{P}", P}});
        const std::size_t bar = target.find('|');
        const snapshot before = take(s.top);
        runresult r = runprog(VOLGET_BIN, {"*.dat", c.dest}, env, s.out);
        EXPECT_EQ(r.out, "VOLGET D:*.DAT " + target.substr(0, bar) + "\nCopying files...\nD:FIRST.DAT to: " +
                             target.substr(bar + 1) + "\nCould not create destination file.\n")
            << c.what;
        EXPECT_EQ(r.err, "volget: " + c.why + "\n") << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(take(s.top), before) << c.what << ": nothing was written";
    }
    EXPECT_EQ(readfile(rt), image);
    EXPECT_EQ(readfile(other), image);
}
