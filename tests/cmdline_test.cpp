// cmdline_test.cpp --- the tools' options: -i, -t, --charset, -c and "-", -n, --require-match, the hints, --json
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/fill.h"
#include "tests/support/runprog.h"
#include "tests/support/sharedimages.h"
#include "tests/volfixture.h"

using namespace std::string_literals;

namespace {

// Expected on standard output, compared in full, when the command line itself is wrong. The reason
// for the refusal goes to standard error, so a usage row in the table below has both an out and an
// err text and status 1.
const char VOLGET_USAGE[] =
    "Usage: VOLGET srcfile [destfile]\n"
    "   srcfile must be on an RT-11 diskette\n"
    "   destination must be to an MS-DOS disk\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

// Fills a text with NULs up to whole 512-byte blocks, as a file lies on the volume, whose lengths
// are counted in blocks. HELLO has 7 + 7 + 1 = 15 bytes, so 497 NULs follow its ^Z.
std::string padded(const std::string& s, std::size_t blocks = 1)
{
    // s may have at most blocks * 512 bytes: the subtraction is unsigned, and a longer text would
    // wrap it to a huge count that std::string refuses by throwing.
    return s + std::string(blocks * 512 - s.size(), '\0');
}

// The text files of the tests' volume, as they lie on it.
const std::string HELLO = padded("HELLO\r\nWORLD\r\n\32");
// With -t the rows expect "ONE\n\32TWO\n": the ^Z in the middle and the text after it stay, and
// the last ^Z goes with the NULs that follow it.
const std::string MIDZ = padded("ONE\r\n\32TWO\r\n\32");                     // a ^Z with text after it
// Seven bytes are above 0x7f, six between SO and SI and one after the blank. That is the count the
// ASCII row expects in its message of characters written as U+FFFD.
const std::string KOI = padded("\16\xf0\xd2\xc9\xd7\xc5\xd4\17 \xe1\r\n");   // KOI-8 between SO and SI
// The s suffix makes a std::string that knows its length. A plain literal would be read up to its
// NUL, and the \0 and \5 at the end would be lost. These control bytes make it the volume's one
// file that -t copies unchanged.
const std::string PROG = padded("\1\2\3\4 binary \0\5"s);

// HELLO.MAC, MID.TXT, NULS.DAT (a block of NULs), KOI.TXT, PROG.SAV, EMPTY.DAT
// (no block), 12 March 1985.
vb::volume textvolume()
{
    // An RT-11 date word holds the month from bit 10, the day from bit 5 and the years since 1972
    // below: 3 * 1024 + 12 * 32 + 13 = 3469, the date_word the JSON of VolcatOptions expects.
    unsigned d = vb::dateword(12, 3, 1985);
    // The order here is the order in which the wildcard rows list the files. Five files of one
    // block and an empty one from block 8 on leave 481 free blocks of 494, so a file added or
    // lengthened here changes the totals, and perhaps the start, expected of volcat.
    return vb::onesegment({vb::file("HELLO.MAC", HELLO, d), vb::file("MID.TXT", MIDZ, d),
                           vb::file("NULS.DAT", std::string(512, '\0'), d), vb::file("KOI.TXT", KOI, d),
                           vb::file("PROG.SAV", PROG, d), vb::file("EMPTY.DAT", 0, d)});
}

// A scratch directory holding the volume as rt.dsk and a working directory
// work, where the tools run.
struct place {
    // Must stay the first member: members are built in the order they are declared, and img and
    // work are both made by calls on s.
    scratch s;
    std::string img;
    std::string work;
    // The image lies beside work, not in it, so a tool running in work never finds the volume
    // among the host files. The rows reach it as {I} or as {w}/../rt.dsk.
    place() : img(s.put("rt.dsk", textvolume().image())), work(s.mkdir("work")) {}

    // With bound false, VOL_D is not put in the environment given to the tool, and the image has
    // to come from -i. SOURCE_DATE_EPOCH fixes the date at the head of volcat's listing, which
    // would otherwise be that of the day the test runs.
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
        // The leading :: is needed: within the struct, fill alone means this member, which hides
        // the function of three placeholders' pairs and takes a single argument.
        return ::fill(text, {{"{W}", dospath(work)}, {"{w}", work}, {"{I}", img}});
    }
};

// The console lines of copying the named files one after another into the
// working directory.
std::string console(const std::string& spec, const std::vector<std::string>& names, const std::string& to = "")
{
    // With no destination, each file keeps its own name in the working directory. With one given,
    // it stands unchanged in the heading and in the line of each file: console("D:HELLO.MAC",
    // {"HELLO.MAC"}, "C:./PROG.MAC") ends in "D:HELLO.MAC to: C:./PROG.MAC".
    std::string dest = to.empty() ? "C:{W}\\*.*" : to;
    std::string text = "VOLGET " + spec + " " + dest + "\nCopying files...\n";
    for (const auto& n : names)
        text += "D:" + n + " to: " + (to.empty() ? "C:{W}\\" + n : to) + "\n";
    // The text still holds {W}, so it has to pass through place::fill before it is compared. The
    // drive of the files is fixed as D:, which is why the row for drive A: writes its lines out.
    return text;
}

}   // namespace

// One row is one run of volget in a place of its own. Standard output, standard error and the
// status are compared whole, so any change of wording has to be made here too. A wrong command
// line gives the usage on standard output, while an unknown character set or a pattern the shell
// seems to have expanded gives the reason alone.
TEST(CommandLine, VolgetOptions)
{
    // The six KOI8-R letters between SO and SI and the one after the blank become two bytes of
    // UTF-8 each. SO, SI and the blank are kept as they are, and CR LF becomes LF.
    const std::string koi8utf8 = "\16\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\17 \xd0\x90\n";
    const struct {
        // May hold {W}, {w} and {I}, as out and err may: the paths are not known until the row's
        // place exists.
        std::vector<std::string> args;
        std::map<std::string, std::string> before;   // host files in the working directory
        std::string out, err;
        int status;
        // Files not named here or in absent are not checked, so a row about messages may leave
        // both empty.
        std::map<std::string, std::string> after;   // what they hold then; "" with absent: none
        std::vector<std::string> absent;
        // Left true by the row of nosuch.dsk on purpose: the run fails although VOL_D names a good
        // volume, which shows that -i is taken instead of it.
        bool bound = true;   // VOL_D names the volume
    } cases[] = {
        // -t: text files as Unix text, the others as they are, named.
        {{"-t", "HELLO.MAC"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}), "", 0, {{"HELLO.MAC", "HELLO\nWORLD\n"}}, {}},
        {{"--text", "*.*"},
         {},
         console("D:*.*", {"HELLO.MAC", "MID.TXT", "NULS.DAT", "KOI.TXT", "PROG.SAV", "EMPTY.DAT"}),
         "volget: D:PROG.SAV is not text: copied unchanged\n",
         0,
         {{"MID.TXT", "ONE\n\32TWO\n"},
          {"NULS.DAT", ""},
          {"KOI.TXT", "\16\xf0\xd2\xc9\xd7\xc5\xd4\17 \xe1\n"},
          {"PROG.SAV", PROG},
          {"EMPTY.DAT", ""}},
         {}},
        {{"HELLO.MAC"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}), "", 0, {{"HELLO.MAC", HELLO}}, {}},
        {{"KOI.TXT", "--charset=KOI8-R", "-t"},
         {},
         console("D:KOI.TXT", {"KOI.TXT"}),
         "",
         0,
         {{"KOI.TXT", koi8utf8}},
         {}},
        {{"-t", "--charset", "ASCII", "KOI.TXT"},
         {},
         console("D:KOI.TXT", {"KOI.TXT"}),
         "volget: D:KOI.TXT: 7 bytes are no character of ASCII, each written as U+FFFD\n",
         0,
         {},
         {}},
        {{"--charset=KOI8-R", "KOI.TXT"},
         {},
         VOLGET_USAGE,
         "volget: --charset converts text: give it with -t\n",
         1,
         {},
         {"KOI.TXT"}},
        {{"-t", "--charset=NO-SUCH", "KOI.TXT"},
         {},
         "",
         "volget: --charset=NO-SUCH: no character set is named NO-SUCH (iconv -l lists them)\n",
         1,
         {},
         {"KOI.TXT"}},
        // -c, "-" and a device: the bytes go there, the console lines to standard error.
        {{"-ct", "*.TXT"},
         {},
         "ONE\n\32TWO\n\16\xf0\xd2\xc9\xd7\xc5\xd4\17 \xe1\n",
         "VOLGET D:*.TXT -\nCopying files...\nD:MID.TXT to: -\nD:KOI.TXT to: -\n",
         0,
         {},
         {"MID.TXT", "KOI.TXT"}},
        {{"HELLO.MAC", "-"}, {}, HELLO, "VOLGET D:HELLO.MAC -\nCopying files...\nD:HELLO.MAC to: -\n", 0, {}, {}},
        {{"--stdout", "PROG.SAV", "-t"},
         {},
         PROG,
         "VOLGET D:PROG.SAV -\nCopying files...\nD:PROG.SAV to: -\nvolget: D:PROG.SAV is not text: copied unchanged\n",
         0,
         {},
         {}},
        {{"HELLO.MAC", "/dev/null"},
         {},
         "",
         "VOLGET D:HELLO.MAC /dev/null\nCopying files...\nD:HELLO.MAC to: /dev/null\n",
         0,
         {},
         {"HELLO.MAC", "NULL.MAC"}},
        {{"-c", "HELLO.MAC", "out"},
         {},
         VOLGET_USAGE,
         "volget: -c writes the files to standard output: it takes no destfile\n",
         1,
         {},
         {}},
        // -i binds the image to the drive of the filespec for this run.
        {{"-i", "{I}", "HELLO.MAC"},
         {},
         console("D:HELLO.MAC", {"HELLO.MAC"}),
         "",
         0,
         {{"HELLO.MAC", HELLO}},
         {},
         false},
        {{"A:PROG.SAV", "--image={I}"},
         {},
         "VOLGET A:PROG.SAV C:{W}\\*.*\nCopying files...\nA:PROG.SAV to: C:{W}\\PROG.SAV\n",
         "",
         0,
         {{"PROG.SAV", PROG}},
         {},
         false},
        {{"-i{I}", "HELLO.MAC"}, {}, console("D:HELLO.MAC", {"HELLO.MAC"}), "", 0, {}, {}},   // over VOL_D
        {{"-i", "{w}/nosuch.dsk", "HELLO.MAC"},
         {},
         "VOLGET D:HELLO.MAC C:{W}\\*.*\nCopying files...\n",
         "Disk problem: {w}/nosuch.dsk: No such file or directory\n",
         1,
         {},
         {}},
        // -n keeps an existing file, its name in any case; the run goes on.
        {{"-n", "*.MAC"},
         {{"hello.mac", "mine"}},
         console("D:*.MAC", {"HELLO.MAC"}),
         "volget: C:{W}\\HELLO.MAC exists and is kept (--no-clobber)\n",
         0,
         {{"hello.mac", "mine"}},
         {}},
        {{"--no-clobber", "*.SAV", "-t"},
         {},
         console("D:*.SAV", {"PROG.SAV"}),
         "volget: D:PROG.SAV is not text: copied unchanged\n",
         0,
         {{"PROG.SAV", PROG}},
         {}},
        // No match is said; --require-match makes it a failure.
        {{"NOSUCH.*"},
         {},
         "VOLGET D:NOSUCH.* C:{W}\\*.*\nCopying files...\n",
         "volget: no file on D: matches NOSUCH.*\n",
         0,
         {},
         {}},
        {{"nosuch.*", "--require-match"},
         {},
         "VOLGET D:NOSUCH.* C:{W}\\*.*\nCopying files...\n",
         "volget: no file on D: matches NOSUCH.*\n",
         1,
         {},
         {}},
        {{"--require-match", "HELLO.MAC", "-"},
         {},
         HELLO,
         "VOLGET D:HELLO.MAC -\nCopying files...\nD:HELLO.MAC to: -\n",
         0,
         {},
         {}},
        // What an unquoted *.MAC, *.TXT or NOTES.* gives: refused where it would
        // destroy a file, a hint where it finds nothing.
        {{"HELLO.MAC", "PROG.MAC"},
         {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}},
         "",
         "volget: HELLO.MAC and PROG.MAC are both files here, as a pattern the shell expanded gives them: nothing is "
         "copied; quote the pattern (volget '*.MAC'), or write D:HELLO.MAC or ./PROG.MAC to replace PROG.MAC with the "
         "volume's HELLO.MAC\n",
         1,
         {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}},
         {}},
        {{"-n", "hello.mac", "prog.sav"},
         {{"HELLO.MAC", "a"}, {"PROG.SAV", "b"}},
         "",
         "volget: hello.mac and prog.sav are both files here, as a pattern the shell expanded gives them: nothing is "
         "copied; quote the pattern (volget '*.*'), or write D:HELLO.MAC or ./prog.sav to replace prog.sav with the "
         "volume's HELLO.MAC\n",
         1,
         {{"PROG.SAV", "b"}},
         {}},
        {{"D:HELLO.MAC", "PROG.MAC"},
         {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}},
         console("D:HELLO.MAC", {"HELLO.MAC"}, "C:{W}\\PROG.MAC"),
         "",
         0,
         {{"PROG.MAC", HELLO}},
         {}},
        {{"HELLO.MAC", "./PROG.MAC"},
         {{"HELLO.MAC", "a"}, {"PROG.MAC", "b"}},
         console("D:HELLO.MAC", {"HELLO.MAC"}, "C:./PROG.MAC"),
         "",
         0,
         {{"PROG.MAC", HELLO}},
         {}},
        {{"HELLO.MAC", "hello.mac"},
         {{"hello.mac", "a"}},
         console("D:HELLO.MAC", {"HELLO.MAC"}, "C:{W}\\HELLO.MAC"),
         "",
         0,
         {{"hello.mac", HELLO}},
         {}},   // one name
        {{"MID.TXT", "KOI.TXT", "PROG.SAV"},
         {},
         VOLGET_USAGE,
         "volget: 3 operands are more than volget takes; if the shell expanded a pattern, quote it: volget '*.*'\n",
         1,
         {},
         {"MID.TXT"}},
        {{"NOTES.TXT"},
         {{"NOTES.TXT", "n"}},
         "VOLGET D:NOTES.TXT C:{W}\\*.*\nCopying files...\n",
         "volget: no file on D: matches NOTES.TXT\nvolget: NOTES.TXT is a file here, not on drive D:; if the shell "
         "expanded a pattern, quote it: volget '*.TXT'\n",
         0,
         {{"NOTES.TXT", "n"}},
         {}},
        // A destination that begins with "-" is written after "./" or "--";
        // the hint says "--", which is right for either operand.
        {{"HELLO.MAC", "-old"},
         {},
         VOLGET_USAGE,
         "volget: unknown option '-o'\nvolget: a name that begins with \"-\" is given after --: volget HELLO.MAC -- "
         "-old\n",
         1,
         {},
         {"-OLD.MAC"}},
        {{"-x.mac", "out"},
         {},
         VOLGET_USAGE,
         "volget: unknown option '-x'\nvolget: a name that begins with \"-\" is given after --: volget -- -x.mac out\n",
         1,
         {},
         {}},
        // A word that can only be an option: no hint.
        {{"-q"}, {}, VOLGET_USAGE, "volget: unknown option '-q'\n", 1, {}, {}},
        {{"HELLO.MAC", "./-old"},
         {},
         "VOLGET D:HELLO.MAC C:./-OLD.*\nCopying files...\nD:HELLO.MAC to: C:./-OLD.MAC\n",
         "",
         0,
         {{"-OLD.MAC", HELLO}},
         {}},
        {{"--", "*.sav"}, {}, console("D:*.SAV", {"PROG.SAV"}), "", 0, {{"PROG.SAV", PROG}}, {}},
        {{"-nt", "MID.TXT"},
         {{"MID.TXT", "mine"}},
         console("D:MID.TXT", {"MID.TXT"}),
         "volget: C:{W}\\MID.TXT exists and is kept (--no-clobber)\n",
         0,
         {{"MID.TXT", "mine"}},
         {}},
        {{"--", "HELLO.MAC", "-new.txt"},
         {},
         console("D:HELLO.MAC", {"HELLO.MAC"}, "C:{W}\\-NEW.TXT"),
         "",
         0,
         {{"-NEW.TXT", HELLO}},
         {}},
        {{"--no-such"}, {}, VOLGET_USAGE, "volget: unknown option '--no-such'\n", 1, {}, {}},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so that a file copied by one row is not there for the next,
        // where it would change what -n or the hints find.
        place p;
        std::vector<std::string> args;
        std::string what;
        for (const auto& a : c.args) {
            args.push_back(p.fill(a));
            // The message of a failure shows the argument with its placeholder, as it stands in
            // the table, so that the row can be searched for.
            what += " " + a;
        }
        // Written before the run: these are the files that -n keeps, that a copy replaces, or that
        // make the operands look like a pattern the shell expanded.
        for (const auto& f : c.before)
            writefile(p.work + "/" + f.first, f.second);
        runresult r = p.run(VOLGET_BIN, args, c.bound);
        EXPECT_EQ(r.out, p.fill(c.out)) << what;
        EXPECT_EQ(r.err, p.fill(c.err)) << what;
        EXPECT_EQ(r.status, c.status) << what;
        // Read under the name given in the row, in its case. In the row that copies HELLO.MAC onto
        // hello.mac, the new bytes are expected under the old lower-case name.
        for (const auto& f : c.after)
            EXPECT_EQ(readfile(p.work + "/" + f.first), f.second) << what << ": " << f.first;
        // Shows that a refused command line wrote nothing before it failed, and that -c, "-" and a
        // device leave no file behind.
        for (const auto& f : c.absent)
            EXPECT_FALSE(fileexists(p.work + "/" + f)) << what << ": " << f;
        // textvolume() builds the same bytes at each call, so a fresh image serves as the
        // reference, whatever the run did.
        EXPECT_EQ(readfile(p.img), textvolume().image()) << what << ": the volume is untouched";
    }
}

// A directory given where a volume or a file of it belongs: the hint says
// what was meant.
TEST(CommandLine, ADirectoryGivenInTheWrongPlace)
{
    place p;
    const std::string out = p.work + "/out";
    // The tools run in p.work, so the bare operand "out" names this directory.
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
    // The destination alone, as if it were the files.
    runresult r = p.run(VOLGET_BIN, {"-i", p.img, "out"}, false);
    // The operand is first taken as files of the volume, a name without a type as OUT.*, and the
    // hint follows when nothing matches. The command it proposes repeats the -i that was given, so
    // that it can be run as it stands.
    EXPECT_EQ(r.err,
              "volget: no file on D: matches OUT.*\nvolget: out is a directory here: the destination comes "
              "second, after the files: volget -i " +
                  p.img + " '*.*' out/\n");
    // Finding no file is no failure without --require-match, even when the hint is given.
    EXPECT_EQ(r.status, 0);
    // The same mistake with the image named by VOL_D: the command proposed then has no -i.
    r = p.run(VOLGET_BIN, {"out"});
    EXPECT_EQ(r.err,
              "volget: no file on D: matches OUT.*\nvolget: out is a directory here: the destination comes "
              "second, after the files: volget '*.*' out/\n");
    // A directory for -i: -i is what to change, not VOL_D.
    r = p.run(VOLCAT_BIN, {"-i", "out"}, false);
    // The advice in parentheses depends on where the name came from, here from -i, so it speaks of
    // --image.
    EXPECT_EQ(r.err, "Disk problem: drive D: is the directory out, not an RT-11 volume (give --image an image file)\n");
    EXPECT_EQ(r.status, 1);
}

// The scripts are run by bash, for the pipe and for the status of its first command. In the two
// with a pipe volget's status is written to standard error, and in the two with exec volget takes
// the place of bash, so the status of the run is its own.
TEST(CommandLine, StandardOutputThatFails)
{
    // A closed pipe ends the run as it ends cat: killed by SIGPIPE, with
    // nothing said; a full device is a write error.  2 MB to write, far more
    // than a pipe holds, so the reader is gone before the end.
    scratch s;
    // 4000 blocks of 512 bytes are 2,048,000 bytes. The volume has 4100 blocks, which leaves room
    // for the directory ahead of the file.
    const std::string img = s.put("big.dsk",
                                  vb::onesegment({vb::file("BIG.DAT", vb::blocks(4000, 'b'))}, 4100).image());
    // PIPESTATUS belongs to bash; a plain sh need not have it and would give the status of head,
    // the last command of the pipe.
    const std::string bash = onpath("bash");
    ASSERT_FALSE(bash.empty()) << "bash is not on PATH";
    const struct {
        std::string script;
        std::string err;
        // The status of the whole script. It is 0 in the rows with a pipe, since echo comes last
        // there, and volget's end shows as 141 in err: 128 + 13, SIGPIPE.
        int status;
    } cases[] = {
        {"\"$0\" -c BIG.DAT 2>/dev/null | head -c 1 >/dev/null; echo ${PIPESTATUS[0]} >&2", "141\n", 0},
        {"\"$0\" BIG.DAT - | head -c 1 >/dev/null; echo ${PIPESTATUS[0]} >&2",
         "VOLGET D:BIG.DAT -\nCopying files...\nD:BIG.DAT to: -\n141\n", 0},
        {"exec \"$0\" -c BIG.DAT >/dev/full",
         "VOLGET D:BIG.DAT -\nCopying files...\nD:BIG.DAT to: -\nWrite error on destination disk (disk full?).\n"
         "volget: standard output: No space left on device\n",
         1},
        {"exec \"$0\" BIG.DAT /dev/full",
         "VOLGET D:BIG.DAT /dev/full\nCopying files...\nD:BIG.DAT to: /dev/full\nWrite error on destination disk "
         "(disk full?).\nvolget: /dev/full: No space left on device\n",
         1},
    };
    for (const auto& c : cases) {
        // The first argument after the script of bash -c becomes $0, so the scripts call volget as
        // "$0" and need no path written into them.
        runresult r = runprog(bash, {"-c", c.script, VOLGET_BIN}, {{"VOL_D", img}}, s.dir);
        // The bytes of the file go to /dev/null or /dev/full, so anything here would be a console
        // line on the wrong stream.
        EXPECT_EQ(r.out, "") << c.script;
        EXPECT_EQ(r.err, c.err) << c.script;
        EXPECT_EQ(r.status, c.status) << c.script;
    }
    // Catches "-" or /dev/full being taken for the name of a file to make in the working
    // directory.
    EXPECT_EQ(listdir(s.dir), std::vector<std::string>{"big.dsk"}) << "nothing else is written";
}

// Runs volcat on the same volume with the image bound by -i or by VOL_D, as a listing and as JSON.
// A run that fails must leave standard output empty, except that a wrong command line prints the
// usage there.
TEST(CommandLine, VolcatOptions)
{
    place p;
    // The date is that of SOURCE_DATE_EPOCH as place::run sets it. The listing shows the empty
    // volume ID and owner as blanks of full width, where the document below gives empty strings.
    const std::string listing =
        "\nDirectory of RT-11 diskette\n\n 21-Dec-90\n Volume ID:             \n Owner    :             \n"
        " System ID: DECRT11A    \n";
    // Shared by three rows, for the order of the options and the case of the pattern must not
    // change the document. The row for drive B: replaces "D:*" in it, which occurs once, in the
    // filespec. The totals count the one file that matches, but the free blocks of the whole
    // volume.
    const std::string json =
        "{\n"
        "  \"filespec\": \"D:*.MAC\",\n"
        "  \"volume\": {\"id\": \"\", \"owner\": \"\", \"system_id\": \"DECRT11A\"},\n"
        "  \"entries\": [\n"
        "    {\"name\": \"HELLO\", \"type\": \"MAC\", \"status\": \"permanent\", \"protected\": false, \"length\": 1, "
        "\"date\": \"1985-03-12\", \"date_word\": 3469, \"start\": 8}\n"
        "  ],\n"
        "  \"totals\": {\"files\": 1, \"blocks_used\": 1, \"blocks_free\": 481}\n"
        "}\n";
    const struct {
        std::vector<std::string> args;
        // False in the rows whose image comes from -i alone.
        bool bound;
        std::string out, err;
        int status;
    } cases[] = {
        {{"-i", "{I}", "*.MAC"},
         false,
         listing + "HELLO .MAC      1  12-Mar-85     8\n  1 Files, 1 Blocks\n 481 Free blocks\n",
         "",
         0},
        {{"--json", "*.MAC"}, true, json, "", 0},
        {{"*.mac", "--image={I}", "--json"}, false, json, "", 0},
        {{"--json", "B:*.MAC", "-i", "{I}"}, false, fill(json, {{"D:*", "B:*"}}), "", 0},
        {{"--json", "NOSUCH.*"},
         true,
         "{\n  \"filespec\": \"D:NOSUCH.*\",\n  \"volume\": {\"id\": \"\", \"owner\": \"\", \"system_id\": "
         "\"DECRT11A\"},\n  \"entries\": [],\n  \"totals\": {\"files\": 0, \"blocks_used\": 0, \"blocks_free\": "
         "481}\n}\n",
         "",
         0},
        // A volume that cannot be read gives no part of a document.
        {{"--json", "-i", "{w}"},
         false,
         "",
         "Disk problem: drive D: is the directory {w}, not an RT-11 volume (give --image an image file)\n",
         1},
        {{"--json", "-i", "{w}/../rt.dsk@2"},
         false,
         "",
         "Disk problem: {w}/../rt.dsk holds 1 partition (0); there is no partition 2\n",
         1},
        {{"-l"},
         true,
         "Usage: VOLCAT [filespec]\n   'filespec' must be on an RT-11 diskette\n   MS-DOS style "
         "wildcards may be specified using '*' and '?'\n",
         "volcat: unknown option '-l'\n",
         1},
        {{"--check", "--json"},
         true,
         "Usage: VOLCAT [filespec]\n   'filespec' must be on an RT-11 diskette\n   MS-DOS style "
         "wildcards may be specified using '*' and '?'\n",
         "volcat: --check writes its findings to standard error, not a document: it takes no --json\n",
         1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        std::string what;
        for (const auto& a : c.args) {
            args.push_back(p.fill(a));
            what += " " + a;
        }
        runresult r = p.run(VOLCAT_BIN, args, c.bound);
        // Compared byte for byte, so the order of the JSON's members and its spacing are part of
        // what is tested.
        EXPECT_EQ(r.out, p.fill(c.out)) << what;
        EXPECT_EQ(r.err, p.fill(c.err)) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

// Puts into the volume's strings what JSON must escape and what a terminal would obey, then has
// Python read the document back. Python is a reader independent of volcat, so an error in the
// escaping cannot cancel itself out.
TEST(CommandLine, JsonStringsAreJsonWhateverTheVolumeHolds)
{
    const std::string python = onpath("python3");
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed (./setup installs it)";
    scratch s;
    // The date word 0x7fff has 15 in its month bits, which is no month. The document must then
    // give a null date, keep the word as 32767, and show the file as protected.
    vb::volume v = vb::onesegment({vb::file("A.B", 1, 0x7fff, true)});
    // A quote and a backslash, which JSON escapes, then a control character, DEL and a byte above
    // 0x7f.
    v.volid = "\"q\\\x01\x7f\x9b";
    // Bytes above 0x7f are no valid UTF-8 as they stand. Each is expected back as the character of
    // the same number, 0xe9 as U+00E9.
    v.owner = "caf\xe9 \xff";
    // ESC [2J clears the screen of many terminals, so it must not reach standard output as it is.
    v.sysid = "\t\x1b[2J";
    const std::string img = s.put("odd.dsk", v.image());
    runresult r = runprog(VOLCAT_BIN, {"--json", "-i", img});
    ASSERT_EQ(r.status, 0) << r.err;
    // The unsigned type matters: where char is signed, a byte from 0x80 up would be negative and
    // fail the comparison with 0x20, although UTF-8 may use it.
    for (unsigned char c : r.out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << "byte " << int(c) << " reaches the terminal";
    s.put("doc.json", r.out);
    // ascii() prints characters outside ASCII as escapes, so the result does not depend on the
    // locale Python runs in.
    runresult py = runprog(python, {"-c",
                                    "import json,sys\n"
                                    "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                    "v=d['volume']; e=d['entries'][0]\n"
                                    "print(ascii([v['id'],v['owner'],v['system_id'],e['date'],e['date_word'],"
                                    "e['protected']]))\n",
                                    s.path("doc.json")});
    EXPECT_EQ(py.err, "");
    // Python's spelling of the values: None for the null date and True for the protection. The
    // backslashes are doubled once more for C++.
    EXPECT_EQ(py.out, "['\"q\\\\\\x01\\x7f\\x9b', 'caf\\xe9 \\xff', '\\t\\x1b[2J', None, 32767, True]\n");
}

// Checks the JSON against the plain listing of the same image: a script writes the listing again
// from the documents alone, and the two texts must be equal. A field missing from the document, or
// rounded or shifted in it, shows as a line that differs.
TEST(CommandLine, JsonOfEveryRealImageAgreesWithItsListing)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    const std::string python = onpath("python3");
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed (./setup installs it)";
    // The listing's lines as each document gives them, written as the listing
    // writes them, but for trailing blanks; one python for all the images.
    const char* render =
        "import json,sys\n"
        "M='Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec'.split()\n"
        "for f in sys.argv[1:]:\n"
        " d=json.load(open(f))\n"
        " v=d['volume']\n"
        " for k,n in (('Volume ID','id'),('Owner    ','owner'),('System ID','system_id')):\n"
        "  print((' %s: %s' % (k, v[n])).rstrip())\n"
        " for e in d['entries']:\n"
        "  h='%-6s.%-3s ' % (e['name'], e['type']) if e['status']=='permanent' else '<Unused>   '\n"
        "  assert e['status'] in ('permanent','unused')\n"
        "  t=e['date']\n"
        "  dt='%s-%s-%s' % (t[8:10], M[int(t[5:7])-1], t[2:4]) if t else ' '*9\n"
        "  print((h+'%6d' % e['length']+('P ' if e['protected'] else '  ')+dt+'%6d' % e['start']).rstrip())\n"
        " t=d['totals']\n"
        " print('%3d Files, %d Blocks' % (t['files'], t['blocks_used'])); print(' %d Free blocks' % t['blocks_free'])\n"
        " print('--')\n";
    scratch s;
    // After -c and the script, the names added in the loop arrive as sys.argv[1:], so the order of
    // the images is the same in the documents and in expect.
    std::vector<std::string> docs = {"-c", render};
    std::string expect;
    for (const char* image : {"ib11rt.dsk", "dsd060016a.rx01", "basic11_v21.rx02", "peer_rt11.dsk"}) {
        runresult json = runprog(VOLCAT_BIN, {"--json", "-i", sharedimage(image)});
        runresult text = runprog(VOLCAT_BIN, {"-i", sharedimage(image)});
        ASSERT_EQ(json.status, 0) << image << ": " << json.err;
        docs.push_back(s.put(std::string(image) + ".json", json.out));
        // The listing but its first four lines (the header and its date),
        // trailing blanks dropped.
        std::size_t at = 0;
        for (int line = 0; at < text.out.size(); line++) {
            std::size_t nl = text.out.find('\n', at);
            std::string l = text.out.substr(at, nl - at);
            // For a line of blanks alone, find_last_not_of gives npos, and npos + 1 is 0: the
            // whole line is erased. The script's rstrip() does the same on its side.
            l.erase(l.find_last_not_of(' ') + 1);
            if (line >= 4)
                expect += l + "\n";
            at = nl + 1;
        }
        // Matches the "--" the script prints after a document, so that lines of one image cannot
        // be taken for those of the next.
        expect += "--\n";
    }
    runresult py = runprog(python, docs);
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, expect);
}

// Compares -ct with a conversion written here, made from the bytes that -c gives unchanged. The
// files were chosen for characters a careless conversion would drop.
TEST(CommandLine, TextOfTheRealImages)
{
    SKIP_WITHOUT_SHARED_IMAGES();
    // Their lines end in CR LF, the text in NULs, no ^Z: the Unix text is the
    // bytes up to the NULs, each CR LF an LF.
    auto plain = [](std::string b) {
        // Drops the NULs that fill the last block. For a file of NULs alone, npos + 1 is 0 and the
        // result is empty.
        b.erase(b.find_last_not_of('\0') + 1);
        // A CR goes only if an LF comes right after it: "A\r\nB\rC" becomes "A\nB\rC". The lone CR
        // has to stay for the row of POSITI.LST.
        std::string out;
        for (std::size_t i = 0; i < b.size(); i++)
            if (!(b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n'))
                out += b[i];
        return out;
    };
    const struct {
        const char* image;
        const char* file;
        // The length after conversion, not that of the blocks on the volume.
        std::size_t size;
        const char* what;   // held in the text, which must keep it
    } cases[] = {
        {"dsd060016a.rx01", "PAT1.TXT", 1095, "\n\n"},    // a lone LF
        {"dsd060016a.rx01", "BOT440.MAC", 14125, "\b"},   // overstrike
        {"dsd060016a.rx01", "DYV4DS.DOC", 2116, "\3"},    // RUNOFF's ^C
        {"basic11_v21.rx02", "POSITI.LST", 3124, "\r"},   // a lone CR
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env = {{"VOL_D", sharedimage(c.image)}};
        // Without -t the file comes as whole blocks, with its CRs and trailing NULs, which is what
        // plain expects.
        runresult raw = runprog(VOLGET_BIN, {"-c", c.file}, env);
        runresult text = runprog(VOLGET_BIN, {"-ct", c.file}, env);
        ASSERT_EQ(text.status, 0) << c.file << ": " << text.err;
        EXPECT_EQ(text.out, plain(raw.out)) << c.file;
        // Both runs read the volume through the same tool, so a file cut short would be short in
        // both and still compare equal. The fixed size catches that.
        EXPECT_EQ(text.out.size(), c.size) << c.file;
        EXPECT_NE(text.out.find(c.what), std::string::npos) << c.file;
        EXPECT_EQ(text.out.find('\0'), std::string::npos) << c.file;
        EXPECT_EQ(text.out.back(), '\n') << c.file;
    }
    // The peer's volume holds Unix texts it wrote with CR LF: converted, each
    // is the original again.
    scratch s;
    // No shell is between the test and volget, so *.TXT reaches it unexpanded and is matched
    // against the volume.
    runresult r = runprog(VOLGET_BIN, {"-t", "-i", sharedimage("peer_rt11.dsk"), "*.TXT"}, {}, s.dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = listdir(sharedimage("peer_rt11_files"));
    // The names must agree before the contents are compared: a file too many would otherwise go
    // unnoticed in the loop, which goes by the originals.
    EXPECT_EQ(listdir(s.dir), names);
    for (const auto& n : names)
        EXPECT_EQ(readfile(s.path(n)), readfile(sharedimage("peer_rt11_files/" + n))) << n;
    // Of every file of the images, the binaries are copied unchanged and said.
    runresult mixed = runprog(VOLGET_BIN, {"-ct", "-i", sharedimage("dsd060016a.rx01"), "*.SAV"});
    EXPECT_EQ(mixed.status, 0);
    // Searched for, not compared whole, since with -c the console lines of all the files copied
    // are on standard error too.
    EXPECT_NE(mixed.err.find("volget: D:DUMP.SAV is not text: copied unchanged\n"), std::string::npos) << mixed.err;
}

// Takes the names of the long options from each tool's own --help, so that a new option fails this
// test until the manual page and README.md name it as well.
TEST(CommandLine, EveryOptionIsInTheHelpThePageAndTheReadme)
{
    // The top of the source tree is what stands before the last "/tests/" in the path this file
    // was compiled under. The last one is taken so that a directory named tests higher up does not
    // cut the path short.
    const std::string top = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
    const std::string readme = readfile(top + "/README.md");
    const struct {
        const char* tool;
        const char* page;
    } tools[] = {{VOLCAT_BIN, "volcat.1"}, {VOLGET_BIN, "volget.1"}};
    for (const auto& t : tools) {
        runresult r = runprog(t.tool, {"--help"});
        ASSERT_EQ(r.status, 0);
        std::string page = readfile(top + "/man/" + t.page);
        // The table of options lies between these two headings; both must be there, since their
        // places bound the loop below.
        std::size_t options = r.out.find("\nOptions:\n");
        std::size_t examples = r.out.find("\nExamples:\n");
        ASSERT_NE(options, std::string::npos) << t.tool;
        ASSERT_NE(examples, std::string::npos) << t.tool;
        // Each line of the table names a long option: "  -i, --image=IMAGE  ...".
        std::size_t at = options + 10;
        int seen = 0;
        // The start, options + 10, skips the ten characters of "\nOptions:\n" and lands on the
        // table's first row.
        while (at < examples) {
            std::size_t dash = r.out.find("--", at);
            // The name ends at "=" if the option takes a value, otherwise at a blank:
            // "--image=IMAGE" gives image.
            std::size_t end = r.out.find_first_of("= ", dash);
            std::string name = r.out.substr(dash + 2, end - dash - 2);
            // Moves to the next row before the continue below; placed after it, the row of --help
            // would be read for ever.
            at = r.out.find('\n', at) + 1;
            if (name == "help" || name == "version")
                continue;
            seen++;
            std::string roff;
            // A manual page writes the hyphen of an option as \-, so no-clobber is looked for as
            // \-\-no\-clobber.
            for (char c : name)
                roff += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find("\\-\\-" + roff), std::string::npos) << t.page << " says nothing of --" << name;
            EXPECT_NE(readme.find("--" + name), std::string::npos) << "README.md says nothing of --" << name;
        }
        // If the layout of the help changed so that no row was read, the loop would check nothing
        // and pass. This makes that a failure.
        EXPECT_GE(seen, 2) << t.tool;
    }
}

// Four damaged directories, each read as a listing and as JSON. The document must be empty however
// far the reading came, since half of one could be taken for the whole.
TEST(CommandLine, JsonIsWrittenOnlyForAWholeDirectory)
{
    // The listing shows the files before the report, the document nothing;
    // both say the same fault, whichever it is.
    scratch s;
    // Two segments of two blocks each, from block 6, where an RT-11 directory begins: the first is
    // in blocks 6 and 7, the second in 8 and 9.
    vb::volume v;
    vb::segment one, two;
    one.entries = {vb::file("A.TXT", 1)};
    two.entries = {vb::file("B.TXT", 1), vb::unused(400)};
    v.segments = {one, two};
    // Builds the image anew for each call and changes one word of it, so the damage of one row is
    // not in another. At 8 * BLOCK + 2 is the second word of segment 2, its link to the next
    // segment. At 6 * BLOCK is the count of segments, where 40 is more than the 31 RT-11 allows.
    auto patched = [&](std::size_t at, unsigned w) {
        vb::bytes b = v.image();
        vb::putword(b, at, w);
        return b;
    };
    const struct {
        const char* what;
        vb::bytes image;
    } cases[] = {
        {"segment 2 links back to segment 1", patched(8 * vb::BLOCK + 2, 1)},
        {"segment 2 links beyond the directory", patched(8 * vb::BLOCK + 2, 5)},
        {"segment 2 past the end of the image", v.image().substr(0, 8 * vb::BLOCK)},
        {"block 6 no directory", patched(6 * vb::BLOCK, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name for each row, and both runs read the same file, so a path in the messages
        // cannot make them differ.
        const std::string img = s.put("chain.dsk", c.image);
        runresult text = runprog(VOLCAT_BIN, {"-i", img});
        runresult json = runprog(VOLCAT_BIN, {"--json", "-i", img});
        // True for the two rows with a bad link. The cut image is exactly 8 * BLOCK long and the
        // last one has 40 in its first directory word, so neither is asked to list A.TXT.
        if (c.image.size() > 8 * vb::BLOCK && vb::getword(c.image, 6 * vb::BLOCK) != 40) {
            EXPECT_NE(text.out.find("A     .TXT"), std::string::npos) << text.out;
        }
        EXPECT_EQ(json.out, "");
        EXPECT_EQ(json.err, text.err);
        // The 14 characters of "Disk problem: " must be there; without this, two runs that both
        // said nothing would pass the comparison above.
        EXPECT_EQ(json.err.compare(0, 14, "Disk problem: "), 0) << json.err;
        EXPECT_EQ(json.status, 1);
    }
}
