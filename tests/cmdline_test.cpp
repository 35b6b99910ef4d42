// cmdline_test.cpp --- the tools' options: -i, -t, --charset, -c and "-", -n, --require-match, the hints, --json
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/runprog.h"
#include "tests/support/sharedimages.h"
#include "tests/volfixture.h"

using namespace std::string_literals;

namespace {

const char VOLGET_USAGE[] =
    "Usage: VOLGET srcfile [destfile]\n"
    "   srcfile must be on an RT-11 diskette\n"
    "   destination must be to an MS-DOS disk\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

std::string padded(const std::string& s, std::size_t blocks = 1)
{
    return s + std::string(blocks * 512 - s.size(), '\0');
}

// The text files of the tests' volume, as they lie on it.
const std::string HELLO = padded("HELLO\r\nWORLD\r\n\32");
const std::string MIDZ = padded("ONE\r\n\32TWO\r\n\32");   // a ^Z with text after it
const std::string KOI = padded("\16\xf0\xd2\xc9\xd7\xc5\xd4\17 \xe1\r\n");   // KOI-8 between SO and SI
const std::string PROG = padded("\1\2\3\4 binary \0\5"s);

// HELLO.MAC, MID.TXT, NULS.DAT (a block of NULs), KOI.TXT, PROG.SAV, EMPTY.DAT
// (no block), 12 March 1985.
vb::volume textvolume()
{
    unsigned d = vb::dateword(12, 3, 1985);
    return vb::onesegment({vb::file("HELLO.MAC", HELLO, d), vb::file("MID.TXT", MIDZ, d),
                           vb::file("NULS.DAT", std::string(512, '\0'), d), vb::file("KOI.TXT", KOI, d),
                           vb::file("PROG.SAV", PROG, d), vb::file("EMPTY.DAT", 0, d)});
}

// A scratch directory holding the volume as rt.dsk and a working directory
// work, where the tools run.
struct place {
    scratch s;
    std::string img;
    std::string work;
    place() : img(s.put("rt.dsk", textvolume().image())), work(s.mkdir("work")) {}

    runresult run(const char* tool, const std::vector<std::string>& args, bool bound = true) const
    {
        std::map<std::string, std::string> env = {{"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}};
        if (bound)
            env["VOL_D"] = img;
        return runprog(tool, args, env, work);
    }
    // Text with {W} as the working directory as volget shows it, {w} as the
    // host has it, {I} the image.
    std::string fill(const std::string& text) const
    {
        return ::fill(text, {{"{W}", dospath(work)}, {"{w}", work}, {"{I}", img}});
    }
};

// The console lines of copying the named files one after another into the
// working directory.
std::string console(const std::string& spec, const std::vector<std::string>& names, const std::string& to = "")
{
    std::string dest = to.empty() ? "C:{W}\\*.*" : to;
    std::string text = "VOLGET " + spec + " " + dest + "\nCopying files...\n";
    for (const auto& n : names)
        text += "D:" + n + " to: " + (to.empty() ? "C:{W}\\" + n : to) + "\n";
    return text;
}

}  // namespace

TEST(CommandLine, VolgetOptions)
{
    const std::string koi8utf8 = "\16\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\17 \xd0\x90\n";
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> before;   // host files in the working directory
        std::string out, err;
        int status;
        std::map<std::string, std::string> after;    // what they hold then; "" with absent: none
        std::vector<std::string> absent;
        bool bound = true;                           // VOL_D names the volume
    } cases[] = {
        // -t: text files as Unix text, the others as they are, named.
        {{"-t", "HELLO.MAC"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}), "", 0, {{"HELLO.MAC", "HELLO\nWORLD\n"}}, {}},
        {{"--text", "*.*"}, {},
         console("D:*.*", {"HELLO.MAC", "MID.TXT", "NULS.DAT", "KOI.TXT", "PROG.SAV", "EMPTY.DAT"}),
         "volget: D:PROG.SAV is not text: copied unchanged\n", 0,
         {{"MID.TXT", "ONE\n\32TWO\n"}, {"NULS.DAT", ""}, {"KOI.TXT", "\16\xf0\xd2\xc9\xd7\xc5\xd4\17 \xe1\n"},
          {"PROG.SAV", PROG}, {"EMPTY.DAT", ""}}, {}},
        {{"HELLO.MAC"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}), "", 0, {{"HELLO.MAC", HELLO}}, {}},
        {{"KOI.TXT", "--charset=KOI8-R", "-t"}, {}, console("D:KOI.TXT", {"KOI.TXT"}), "", 0, {{"KOI.TXT", koi8utf8}}, {}},
        {{"-t", "--charset", "ASCII", "KOI.TXT"}, {}, console("D:KOI.TXT", {"KOI.TXT"}),
         "volget: D:KOI.TXT: 7 bytes are no character of ASCII, each written as U+FFFD\n", 0, {}, {}},
        {{"--charset=KOI8-R", "KOI.TXT"}, {}, VOLGET_USAGE, "volget: --charset converts text: give it with -t\n", 1,
         {}, {"KOI.TXT"}},
        {{"-t", "--charset=NO-SUCH", "KOI.TXT"}, {}, "",
         "volget: --charset=NO-SUCH: no character set is named NO-SUCH (iconv -l lists them)\n", 1, {}, {"KOI.TXT"}},
        // -c, "-" and a device: the bytes go there, the console lines to standard error.
        {{"-ct", "*.TXT"}, {}, "ONE\n\32TWO\n\16\xf0\xd2\xc9\xd7\xc5\xd4\17 \xe1\n",
         "VOLGET D:*.TXT -\nCopying files...\nD:MID.TXT to: -\nD:KOI.TXT to: -\n", 0, {}, {"MID.TXT", "KOI.TXT"}},
        {{"HELLO.MAC", "-"}, {}, HELLO, "VOLGET D:HELLO.MAC -\nCopying files...\nD:HELLO.MAC to: -\n", 0, {}, {}},
        {{"--stdout", "PROG.SAV", "-t"}, {}, PROG,
         "VOLGET D:PROG.SAV -\nCopying files...\nD:PROG.SAV to: -\nvolget: D:PROG.SAV is not text: copied unchanged\n",
         0, {}, {}},
        {{"HELLO.MAC", "/dev/null"}, {}, "", "VOLGET D:HELLO.MAC /dev/null\nCopying files...\nD:HELLO.MAC to: /dev/null\n",
         0, {}, {"HELLO.MAC", "NULL.MAC"}},
        {{"-c", "HELLO.MAC", "out"}, {}, VOLGET_USAGE,
         "volget: -c writes the files to standard output: it takes no destfile\n", 1, {}, {}},
        // -i binds the image to the drive of the filespec for this run.
        {{"-i", "{I}", "HELLO.MAC"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}), "", 0, {{"HELLO.MAC", HELLO}}, {},
         false},
        {{"A:PROG.SAV", "--image={I}"}, {}, "VOLGET A:PROG.SAV C:{W}\\*.*\nCopying files...\nA:PROG.SAV to: C:{W}\\PROG.SAV\n",
         "", 0, {{"PROG.SAV", PROG}}, {}, false},
        {{"-i{I}", "HELLO.MAC"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}), "", 0, {}, {}},   // over VOL_D
        {{"-i", "{w}/nosuch.dsk", "HELLO.MAC"}, {}, "VOLGET D:HELLO.MAC C:{W}\\*.*\nCopying files...\n",
         "Disk problem: {w}/nosuch.dsk: No such file or directory\n", 1, {}, {}},
        // -n keeps an existing file, its name in any case; the run goes on.
        {{"-n", "*.MAC"}, {{"hello.mac", "mine"}}, console("D:*.MAC", {"HELLO.MAC"}),
         "volget: C:{W}\\HELLO.MAC exists and is kept (--no-clobber)\n", 0, {{"hello.mac", "mine"}}, {}},
        {{"--no-clobber", "*.SAV", "-t"}, {}, console("D:*.SAV", {"PROG.SAV"}),
         "volget: D:PROG.SAV is not text: copied unchanged\n", 0, {{"PROG.SAV", PROG}}, {}},
        // No match is said; --require-match makes it a failure.
        {{"NOSUCH.*"}, {}, "VOLGET D:NOSUCH.* C:{W}\\*.*\nCopying files...\n",
         "volget: no file on D: matches NOSUCH.*\n", 0, {}, {}},
        {{"nosuch.*", "--require-match"}, {}, "VOLGET D:NOSUCH.* C:{W}\\*.*\nCopying files...\n",
         "volget: no file on D: matches NOSUCH.*\n", 1, {}, {}},
        {{"--require-match", "HELLO.MAC", "-"}, {}, HELLO, "VOLGET D:HELLO.MAC -\nCopying files...\nD:HELLO.MAC to: -\n",
         0, {}, {}},
        // What an unquoted *.MAC, *.TXT or NOTES.* gives: refused where it would
        // destroy a file, a hint where it finds nothing.
        {{"HELLO.MAC", "PROG.MAC"}, {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}}, "",
         "volget: HELLO.MAC and PROG.MAC are both files here, as a pattern the shell expanded gives them: nothing is "
         "copied; quote the pattern (volget '*.MAC'), or write D:HELLO.MAC or ./PROG.MAC to replace PROG.MAC with the "
         "volume's HELLO.MAC\n", 1, {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}}, {}},
        {{"-n", "hello.mac", "prog.sav"}, {{"HELLO.MAC", "a"}, {"PROG.SAV", "b"}}, "",
         "volget: hello.mac and prog.sav are both files here, as a pattern the shell expanded gives them: nothing is "
         "copied; quote the pattern (volget '*.*'), or write D:HELLO.MAC or ./prog.sav to replace prog.sav with the "
         "volume's HELLO.MAC\n", 1, {{"PROG.SAV", "b"}}, {}},
        {{"D:HELLO.MAC", "PROG.MAC"}, {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}}, console("D:HELLO.MAC", {"HELLO.MAC"}, "C:{W}\\PROG.MAC"), "", 0,
         {{"PROG.MAC", HELLO}}, {}},
        {{"HELLO.MAC", "./PROG.MAC"}, {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}},
         console("D:HELLO.MAC", {"HELLO.MAC"}, "C:./PROG.MAC"), "", 0, {{"PROG.MAC", HELLO}}, {}},
        {{"HELLO.MAC", "hello.mac"}, {{"hello.mac", "a"}}, console("D:HELLO.MAC", {"HELLO.MAC"}, "C:{W}\\HELLO.MAC"), "", 0, {{"hello.mac", HELLO}}, {}},   // one name
        {{"MID.TXT", "KOI.TXT", "PROG.SAV"}, {}, VOLGET_USAGE,
         "volget: 3 operands are more than volget takes; if the shell expanded a pattern, quote it: volget '*.*'\n", 1,
         {}, {"MID.TXT"}},
        {{"NOTES.TXT"}, {{"NOTES.TXT", "n"}}, "VOLGET D:NOTES.TXT C:{W}\\*.*\nCopying files...\n",
         "volget: no file on D: matches NOTES.TXT\nvolget: NOTES.TXT is a file here, not on drive D:; if the shell "
         "expanded a pattern, quote it: volget '*.TXT'\n", 0, {{"NOTES.TXT", "n"}}, {}},
        // A destination that begins with "-" is written after "./" or "--".
        {{"HELLO.MAC", "-old"}, {}, VOLGET_USAGE,
         "volget: unknown option '-o'\nvolget: a file whose name begins with \"-\" is written ./-old, or after --\n",
         1, {}, {"-OLD.MAC"}},
        {{"HELLO.MAC", "./-old"}, {}, "VOLGET D:HELLO.MAC C:./-OLD.*\nCopying files...\nD:HELLO.MAC to: C:./-OLD.MAC\n",
         "", 0, {{"-OLD.MAC", HELLO}}, {}},
        {{"--", "HELLO.MAC", "-new.txt"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}, "C:{W}\\-NEW.TXT"), "", 0, {{"-NEW.TXT", HELLO}}, {}},
        {{"--no-such"}, {}, VOLGET_USAGE,
         "volget: unknown option '--no-such'\nvolget: a file whose name begins with \"-\" is written ./--no-such, or "
         "after --\n", 1, {}, {}},
    };
    for (const auto& c : cases) {
        place p;
        std::vector<std::string> args;
        std::string what;
        for (const auto& a : c.args) {
            args.push_back(p.fill(a));
            what += " " + a;
        }
        for (const auto& f : c.before)
            writefile(p.work + "/" + f.first, f.second);
        runresult r = p.run(VOLGET_BIN, args, c.bound);
        EXPECT_EQ(r.out, p.fill(c.out)) << what;
        EXPECT_EQ(r.err, p.fill(c.err)) << what;
        EXPECT_EQ(r.status, c.status) << what;
        for (const auto& f : c.after)
            EXPECT_EQ(readfile(p.work + "/" + f.first), f.second) << what << ": " << f.first;
        for (const auto& f : c.absent)
            EXPECT_FALSE(fileexists(p.work + "/" + f)) << what << ": " << f;
        EXPECT_EQ(readfile(p.img), textvolume().image()) << what << ": the volume is untouched";
    }
}
