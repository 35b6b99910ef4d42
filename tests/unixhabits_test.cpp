// unixhabits_test.cpp --- both tools as Unix commands: --help, --version, binding hints, output, dates, terminals
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/base/shellword.h"
#include "tests/support/fill.h"
#include "tests/support/runprog.h"
#include "tests/volfixture.h"

namespace {

// Both usage texts are compared byte for byte with the beginning of what --help prints, so a
// change of wording, blanks or line ends in a tool must be made here too.
const char VOLCAT_USAGE[] =
    "Usage: VOLCAT [filespec]\n"
    "   'filespec' must be on an RT-11 diskette\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";
const char VOLGET_USAGE[] =
    "Usage: VOLGET srcfile [destfile]\n"
    "   srcfile must be on an RT-11 diskette\n"
    "   destination must be to an MS-DOS disk\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

// Runs tool with standard output sent to path (a device) instead of a file.
runresult runto(const std::string& path, const std::string& tool, std::vector<std::string> args,
                const std::map<std::string, std::string>& env, const std::string& cwd = "")
{
    // The shell gets tool as $0 and the arguments as "$@", so their blanks and wildcards reach the
    // tool unchanged. Path alone is pasted into the script unquoted: that lets "&5" become ">&5",
    // a descriptor instead of a file, but a path with blanks or shell characters would be misread.
    // With exec the tool replaces the shell, and the status is the tool's own.
    args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" >" + path, tool});
    return runprog("/bin/sh", args, env, cwd);
}

// A volume of 200 files of one block, F0.DAT to F199.DAT, in four segments:
// lines enough, listed or copied, to be written out while the run goes on.
vb::volume manyfiles()
{
    vb::volume v;
    // Four segments occupy blocks 6 to 13, so the files begin at block 14 and end at 213.
    v.blocks = 400;
    for (int seg = 0; seg < 4; seg++) {
        vb::segment s;
        // With no extra bytes an entry takes 14 and a segment has room for (1024 - 10) / 14 = 72,
        // so 50 files and the marker fit. Going past that would lose entries silently, since
        // image() leaves out what does not fit. The 512 bytes of data make each file one block
        // long.
        for (int k = 0; k < 50; k++)
            s.entries.push_back(vb::file("F" + std::to_string(seg * 50 + k) + ".DAT",
                                         std::string(512, static_cast<char>('a' + k % 26))));
        // The header words stay unset: each segment then starts where the one before ended,
        // F50.DAT at block 14 + 50 = 64.
        v.segments.push_back(s);
    }
    // 400 - 14 - 200 = 186 blocks are left. The entry goes into the last segment because its area
    // follows F199.DAT; in an earlier one it would shift the start of every later file.
    v.segments.back().entries.push_back(vb::unused(v.blocks - 14 - 200));
    return v;
}

}   // namespace

TEST(UnixHabits, HelpAndVersion)
{
    // Broken to fit 80 columns.
    const std::string catline =
        "Drive L: is the RT-11 volume (image file or device) that VOL_<L> names (D:\n"
        "unless filespec names another); see man volcat.\n";
    const std::string getline =
        "Drive L: is the RT-11 volume (image file or device) or host directory that\n"
        "VOL_<L> names (srcfile is on D: unless it names another; C: is the host); see\n"
        "man volget.\n";
    const struct {
        const char* tool;
        const char* arg;
        std::string out;
    } cases[] = {
        {VOLCAT_BIN, "--help", VOLCAT_USAGE + catline}, {VOLCAT_BIN, "-h", VOLCAT_USAGE + catline},
        {VOLCAT_BIN, "--version", "volcat 1.1.0\n"},    {VOLGET_BIN, "--help", VOLGET_USAGE + getline},
        {VOLGET_BIN, "-h", VOLGET_USAGE + getline},     {VOLGET_BIN, "--version", "volget 1.1.0\n"},
    };
    for (const auto& c : cases) {
        runresult r = runprog(c.tool, {c.arg});
        // --help goes on with the options, one line each.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.tool << " " << c.arg;
        // Output longer than the expected text is accepted only if it is help with its options. A
        // --version that printed anything more would therefore fail here, for want of "Options:".
        if (c.out.size() < r.out.size()) {
            EXPECT_NE(r.out.find("\nOptions:\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\n  -h, --help "), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.err, "") << c.tool << " " << c.arg;
        EXPECT_EQ(r.status, 0) << c.tool << " " << c.arg;
    }
    // Every line of every tool's --help fits 80 columns.
    for (const char* tool : {VOLCAT_BIN, VOLGET_BIN, VOLMAKE_BIN, VOLMOUNT_BIN}) {
        // An empty path stands for a tool that this run has no program for.
        if (!*tool)
            continue;
        runresult h = runprog(tool, {"--help"});
        std::size_t from = 0;
        // The length is nl - from, without the newline, and is counted in bytes. Text after the
        // last newline is not measured.
        for (std::size_t nl; (nl = h.out.find('\n', from)) != std::string::npos; from = nl + 1)
            EXPECT_LE(nl - from, 80u) << tool << ": " << h.out.substr(from, nl - from);
    }
    // Options come before or after the operands, as GNU tools take them.
    runresult r = runprog(VOLCAT_BIN, {"x", "--help"});
    EXPECT_EQ(r.out.substr(0, std::string(VOLCAT_USAGE).size()), VOLCAT_USAGE);
    EXPECT_EQ(r.status, 0);
}

// A hint is expected when the argument, or the part of it before "@", is a file of the host and
// the bound volume is not to answer for it. A missing file and a directory get none. The hint is
// advice only: the run fails with the status it would have had anyway.
TEST(UnixHabits, AnImageGivenAsTheSpecificationGetsAHint)
{
    scratch s;
    // The full path serves for bindings and absolute arguments; the bare "rt11.dsk" is found
    // because each run has the scratch directory as its current one.
    const std::string img = s.put("rt11.dsk", example_volume().image());
    s.mkdir("images");
    const struct {
        const char* tool;
        std::string arg;
        std::map<std::string, std::string> env;
        std::string hint;   // empty: none
        int status;         // as without the hint: no volume in D, or nothing of that name on it
    } cases[] = {
        {VOLCAT_BIN,
         "rt11.dsk",
         {},
         "volcat: rt11.dsk is a file of this host, not of an RT-11 volume; read it with "
         "-i: volcat -i rt11.dsk",
         1},
        {VOLCAT_BIN,
         img,
         {{"VOL_D", img}},
         "volcat: " + img + " is a file of this host, not of an RT-11 volume; read it with -i: volcat -i " +
             dos::shellword(img),
         1},   // the usage text: a "/" first
        {VOLGET_BIN,
         "rt11.dsk",
         {},
         "volget: rt11.dsk is a file of this host, not of an RT-11 volume; read it with "
         "-i: volget -i rt11.dsk '*.*'",
         1},
        // A partition or member of a host file, as a binding names it.
        {VOLCAT_BIN,
         "rt11.dsk@1",
         {},
         "volcat: rt11.dsk@1 names part of rt11.dsk, a file of this host, not a file "
         "of an RT-11 volume; read it with -i: volcat -i rt11.dsk@1",
         1},
        {VOLCAT_BIN,
         img + "@disk.dsk",
         {},
         "volcat: " + img + "@disk.dsk names part of " + img +
             ", a file of this host, not a file of an RT-11 "
             "volume; read it with -i: volcat -i " +
             dos::shellword(img + "@disk.dsk"),
         1},
        // A name the bound volume can answer is taken as the user means it.
        {VOLCAT_BIN, "rt11.dsk", {{"VOL_D", img}}, "", 0},
        {VOLCAT_BIN, "nosuch.dsk", {}, "", 1},
        {VOLCAT_BIN, "nosuch.dsk@1", {}, "", 1},
        {VOLCAT_BIN, "images", {}, "", 1},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env = c.env;
        env["SOURCE_DATE_EPOCH"] = EXAMPLE_EPOCH;
        runresult r = runprog(c.tool, {c.arg}, env, s.dir);
        std::string what = std::string(c.tool) + " " + c.arg;
        EXPECT_EQ(r.status, c.status) << what;
        // Without a hint, other messages may still be on standard error, so just the hint's
        // wording is looked for. With one, it must be the whole first line: size() + 1 takes in
        // its newline, and what follows is not compared.
        if (c.hint.empty())
            EXPECT_EQ(r.err.find("read it with -i"), std::string::npos) << what << ": " << r.err;
        else
            EXPECT_EQ(r.err.substr(0, c.hint.size() + 1), c.hint + "\n") << what;
    }
}

TEST(UnixHabits, FailedStandardOutputIsAnError)
{
    scratch s;
    const std::string img = s.put("rt.dsk", example_volume().image());
    // Long enough for the output to fail in the middle of the run, not only
    // at its end: the reason must still be the one the host gave.
    const std::string many = s.put("many.dsk", manyfiles().image());
    s.mkdir("out");
    const struct {
        const char* tool;
        std::string image;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {VOLCAT_BIN, img, {}, "volcat: cannot write standard output: No space left on device\n"},
        {VOLGET_BIN, img, {"*.*"}, "volget: cannot write standard output: No space left on device\n"},
        {VOLCAT_BIN, many, {}, "volcat: cannot write standard output: No space left on device\n"},
        {VOLGET_BIN, many, {"*.*", "out"}, "volget: cannot write standard output: No space left on device\n"},
    };
    for (const auto& c : cases) {
        // /dev/full can be opened but refuses every write with ENOSPC, the source of "No space
        // left on device". Standard error is not redirected by the script, so the message can
        // still be compared in full.
        runresult r = runto("/dev/full", c.tool, c.args, {{"VOL_D", c.image}}, s.dir);
        EXPECT_EQ(r.err, c.err) << c.tool << " " << c.image;
        EXPECT_EQ(r.status, 1) << c.tool << " " << c.image;
    }
}

// Losing standard output must cost the run its success but not its work: the error is reported,
// the status is 1, and all 200 files are still in the directory.
TEST(UnixHabits, AReaderOfTheCopyLinesThatGoesAwayStopsNoCopy)
{
    scratch s;
    const std::string img = s.put("rt.dsk", manyfiles().image());
    const std::string out = s.mkdir("out");
    // Standard output is a pipe whose reading end is closed before the run.
    int p[2];
    // pipe() leaves its descriptors open across exec, which the shell needs to find the writing
    // end under the same number.
    ASSERT_EQ(pipe(p), 0);
    // With no reader left, the first write fails with EPIPE, or kills a process that leaves
    // SIGPIPE at its default; the message and status expected below rule out the second.
    close(p[0]);
    ASSERT_LE(p[1], 9) << "the shell names a descriptor by one digit";
    runresult r = runto("&" + std::to_string(p[1]), VOLGET_BIN, {"*.*", "out"}, {{"VOL_D", img}}, s.dir);
    close(p[1]);
    EXPECT_EQ(r.err, "volget: cannot write standard output: Broken pipe\n");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> names;
    for (int k = 0; k < 200; k++)
        names.push_back("F" + std::to_string(k) + ".DAT");
    // The comparison depends on order, and byte order is not the order of the numbers: F1.DAT,
    // F10.DAT, F100.DAT and so on up to F199.DAT, then F2.DAT.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listdir(out), names);
}

TEST(UnixHabits, SourceDateEpochMustBeADate)
{
    scratch s;
    const std::string img = s.put("rt.dsk", example_volume().image());
    const struct {
        const char* epoch;
        // A leading blank marks a date, anything else a refusal. The limits are tried from both
        // sides: 253402300799 is the last second of 9999 and one more is refused. The value of
        // twenty digits is too large for 64 bits, yet must be called out of range, not malformed.
        const char* today;   // the header's date, or the reason it is refused
    } cases[] = {
        {"0", " 01-Jan-70"},
        {"-1", " 31-Dec-69"},
        {"253402300799", " 31-Dec-99"},
        {"abc", "is not a decimal number of seconds since 1970-01-01 00:00 UTC"},
        {"12x", "is not a decimal number of seconds since 1970-01-01 00:00 UTC"},
        {" 12", "is not a decimal number of seconds since 1970-01-01 00:00 UTC"},
        {"+12", "is not a decimal number of seconds since 1970-01-01 00:00 UTC"},
        {"1.5", "is not a decimal number of seconds since 1970-01-01 00:00 UTC"},
        {"-", "is not a decimal number of seconds since 1970-01-01 00:00 UTC"},
        {"253402300800", "is out of range: it must give a year from 0 to 9999"},
        {"-62167219201", "is out of range: it must give a year from 0 to 9999"},
        {"99999999999999999999", "is out of range: it must give a year from 0 to 9999"},
    };
    for (const auto& c : cases) {
        runresult r = runprog(VOLCAT_BIN, {}, {{"VOL_D", img}, {"SOURCE_DATE_EPOCH", c.epoch}});
        if (c.today[0] == ' ') {
            // The header before the date is a newline, 27 characters of title and two newlines, 30
            // bytes in all; the date with its blank and newline takes the next 11.
            EXPECT_EQ(r.out.substr(30, 11), std::string(c.today) + "\n") << c.epoch;
            EXPECT_EQ(r.status, 0) << c.epoch;
            continue;
        }
        // A refused value must stop the run before any of the listing is printed.
        EXPECT_EQ(r.out, "") << c.epoch;
        EXPECT_EQ(r.err,
                  std::string("volcat: SOURCE_DATE_EPOCH=") + c.epoch + " " + c.today + "; unset it for today's date\n")
            << c.epoch;
        EXPECT_EQ(r.status, 1) << c.epoch;
    }
}

TEST(UnixHabits, ControlCharactersOfTheVolumeNeverReachATerminal)
{
    vb::volume v = example_volume();
    v.volid = "\x1b[2J\x1b]0;X";
    // The literal is split because a hex escape takes every hex digit that follows: "\x9b1" would
    // be read as one number.
    v.owner =
        "A\aB\x7f\x9b"
        "1m";
    v.sysid = "\xc3\xa9t\xe9";
    scratch s;
    const std::string img = s.put("rt.dsk", v.image());
    const std::map<std::string, std::string> env = {{"VOL_D", img}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}};
    const std::string header =
        "\nDirectory of RT-11 diskette\n\n 21-Dec-90\n Volume ID: {id}\n Owner    : {own}\n System ID: {sys}\n";

    // Through a file, the bytes stay as they are.
    runresult file = runprog(VOLCAT_BIN, {}, env);
    // Where the first entry begins, the header ends. The same offset serves for the terminal's
    // output below, since one "?" replaces one byte and the lengths agree.
    const std::size_t entries = file.out.find("PROG  .MAC");
    EXPECT_EQ(file.out.substr(0, entries), fill(header, {{"{id}", "\x1b[2J\x1b]0;X   "},
                                                         {"{own}",
                                                          "A\aB\x7f\x9b"
                                                          "1m     "},
                                                         {"{sys}", "\xc3\xa9t\xe9        "}}));

    // On a terminal, as "?".
    // A chroot or container without /dev/pts has no pseudo-terminal to give.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) {
        // Saved at once, because close() may change errno before the reason is printed.
        const int error = errno;
        if (master >= 0)
            close(master);
        GTEST_SKIP() << "no pseudo-terminal can be opened here (is /dev/pts mounted?): " << std::strerror(error);
    }
    std::string slave = ptsname(master);
    // O_NOCTTY keeps the terminal from becoming this process's controlling one. The descriptor
    // stays open until the output has been read, so the settings made through it still hold when
    // the shell opens the terminal by name.
    int s_fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (s_fd < 0) {
        const int error = errno;
        close(master);
        GTEST_SKIP() << "the pseudo-terminal " << slave
                     << " cannot be opened (is /dev/pts mounted?): " << std::strerror(error);
    }
    termios raw;
    ASSERT_EQ(tcgetattr(s_fd, &raw), 0);
    // Raw mode turns off output processing. Otherwise the terminal would send each newline as CR
    // LF, and neither the offset nor the text would match the run through a file.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(s_fd, TCSANOW, &raw), 0);
    // Nothing reads the master side until the run is over, so the listing has to be short enough
    // for the terminal's buffer; a longer one would block the tool and hang the test.
    runresult tty = runto(slave, VOLCAT_BIN, {}, env);
    EXPECT_EQ(tty.status, 0) << tty.err;
    std::string shown;
    // As s_fd is still open, a read of the drained master would wait for more. Non-blocking, it
    // returns -1 and ends the loop.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        shown.append(buf, n);
    close(s_fd);
    close(master);
    EXPECT_EQ(shown.substr(0, entries),
              fill(header, {{"{id}", "?[2J?]0;X   "}, {"{own}", "A?B??1m     "}, {"{sys}", "??t?        "}}));
    EXPECT_EQ(shown.substr(entries), file.out.substr(entries)) << "the entries and totals are the same";
}
