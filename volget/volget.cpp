// volget.cpp --- VOLGET: copies RT-11 files from a volume into the host file system
#include <strings.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/toolinfo.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "image/base/shellword.h"
#include "rt11/rtdisk.h"
#include "rt11/text.h"
#include "volget/dosdisk.h"
#include "volget/settings.h"

static const char USAGE[] =
    "Usage: VOLGET srcfile [destfile]\n"
    "   srcfile must be on an RT-11 diskette\n"
    "   destination must be to an MS-DOS disk\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

static const cli::tool TOOL = {
    "volget",
    USAGE,
    "Drive L: is the RT-11 volume (image file or device) or host directory that VOL_<L> names (srcfile is on D: "
    "unless it names another; C: is the host)",
    GETOPTIONS,
    true,
    true,
    "  volget -i rt11.dsk '*.mac' src          the sources into the directory src\n"
    "  volget -t -i rt11.dsk '*.*'             text as Unix text, the rest as it is\n"
    "  volget -t --charset=KOI8-R '*.txt'      KOI-8 texts as UTF-8\n"
    "  volget -ct hello.mac | less             read a file without copying it\n"
    "  volget -n '*.*'                         copy what is not here yet\n"
    "  volget --require-match config.sys       status 1 if there is no CONFIG.SYS\n"
    "  volget hello.mac ./-notes.txt           a destination that begins with \"-\"\n"
    "  volget --deleted '*.*' rescued          deleted and tentative files too\n"
    "  volget --unused=areas                   each unused area as a file\n",
};

// One line on standard error, after what standard output has so far.
static void say(const std::string& text)
{
    std::cout.flush();
    std::cerr << "volget: " << text << '\n';
}

[[noreturn]] static void usage(const std::string& why)
{
    if (!why.empty())
        say(why);
    std::cout << USAGE;
    dos::exit(1);
}

// A name with no drive and no directory: a name the shell may have found in
// the current directory.
static bool plainname(const std::string& op)
{
    return !op.empty() && op.find_first_of(":/\\") == std::string::npos;
}

// True when op names a regular file of the current directory, its name
// found without regard to case.
static bool fileishere(const std::string& op)
{
    dos::stat_t st;
    return plainname(op) && op.find_first_of("*?") == std::string::npos && dos::stat(op.c_str(), &st) == 0 &&
           (st.st_mode & dos::S_REG);
}

// "volget *.MAC" in a directory holding IBIC.MAC and IBUDP.MAC is
// "volget IBIC.MAC IBUDP.MAC": it would copy the volume's IBIC.MAC over the
// user's IBUDP.MAC.  Two plain operands that name two different files here
// are refused, before anything is printed or copied.
static void refuseexpansion(const std::vector<std::string>& ops)
{
    // The destination first: one that is a path (as an absolute one is)
    // ends this before the source's name is looked for here, which reads
    // the whole working directory when it is not there in that case.
    if (ops.size() != 2 || !fileishere(ops[1]) || !fileishere(ops[0]) ||
        strcasecmp(ops[0].c_str(), ops[1].c_str()) == 0)
        return;
    std::string src = ops[0], dst = ops[1];
    for (char& c : src)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    say(ops[0] + " and " + ops[1] +
        " are both files here, as a pattern the shell expanded gives them: nothing is "
        "copied; quote the pattern (volget " +
        patternof(ops) + "), or write D:" + src + " or ./" + dst + " to replace " + dst + " with the volume's " + src);
    dos::exit(1);
}

// After a run that copied nothing: says so, and when the operand names a
// file here (a name the shell put in place of a pattern), to quote it.
static void nomatch(const RTdisk& src, const std::vector<std::string>& ops, const getsettings& set)
{
    const RTfile& f = src.srcfile;
    const std::string& op = ops[0];
    say(std::string("no file on ") + f.drive + ": matches " + f.name + "." + f.ext);
    if (specdrive(op.c_str()) >= 0 && fileishere(op))
        say(op + " is a file here, not on drive " + f.drive + ":; if the shell expanded a pattern, quote it: volget " +
            patternof({op}));
    // "volget -i img out": the one operand, a directory here, was meant as
    // the destination, which comes second.
    dos::stat_t st;
    if (ops.size() == 1 && plainname(op) && dos::stat(op.c_str(), &st) == 0 && (st.st_mode & dos::S_DIR))
        say(op + " is a directory here: the destination comes second, after the files: volget " +
            (set.image ? "-i " + dos::shellword(*set.image) + " " : std::string()) + "'*.*' " +
            dos::shellword(op + "/"));
}

// volget --unused=DIR [srcfile]: the unused areas of the entries srcfile
// matches (every one by default) go into the directory DIR; ends the run.
[[noreturn]] static void unusedareas(DOSdisk& dest, RTdisk& src, std::string dir, std::vector<std::string>& ops)
{
    std::string typed = dir;
    dest.setdest(&dir[0]);
    if (dest.destfile.file[0] != '*' || dest.destfile.ext[1] != '*') {
        say("--unused=" + typed + ": no such directory (the areas go into a directory that exists)");
        dos::exit(1);
    }
    if (!ops.empty()) {
        hintbinding(ops[0].c_str(), "volget", "");
        src.setsrc(ops[0].data());
    }
    ercode berk = dest.copyunused(src);
    if (berk.is_err())
        berk.print();
    dos::exit(dest.finish());
}

// Standard output (-c, or "-" as destfile) or a character device named as
// destfile takes the bytes of every file: true when one does.
static bool takestream(DOSdisk& dest, const std::vector<std::string>& ops, bool tostdout)
{
    dos::stat_t st;
    const bool out = tostdout || (ops.size() == 2 && ops[1] == "-");
    if (!out && !(ops.size() == 2 && dos::stat(ops[1].c_str(), &st) == 0 && (st.st_mode & dos::S_CHR)))
        return false;
    std::string why;
    dest.stream = dos::openstream(out ? nullptr : ops[1].c_str(), &why);
    if (dest.stream < 0) {
        std::cout << "Could not create destination file.\n";
        say(why);
        dos::exit(1);
    }
    dest.streamname = out ? "-" : ops[1];
    return true;
}

int main(int argc, char** argv)
{
    // The console lines must reach no file the run writes; when their reader
    // goes, or they cannot be written, the copies go on and the run says why.
    dos::holdstandardstreams();
    dos::outlivereader();
    dos::takeoutput();
    // A file size limit is a full disk, not the end of the program.
    dos::failwritespastlimit();
    // A copy cut off by a signal leaves no part of it behind.
    dos::guard();
    getsettings set;
    std::vector<std::string> ops = cli::start(argc, argv, TOOL, set);
    const bool tostdout = set.tostdout;
    const std::optional<std::string>& unused = set.unused;
    if (ops.empty() && !unused)
        usage("");
    if (unused && ops.size() > 1)
        usage("--unused takes no destfile: DIR is where the areas go");
    if (unused && (tostdout || set.text))
        usage(std::string("--unused writes each area as it lies into DIR: it takes no ") + (tostdout ? "-c" : "-t"));
    if (ops.size() > 2)
        hintexpanded(ops, "volget");
    if (ops.size() > 2 || (tostdout && ops.size() == 2))
        usage(ops.size() == 2 ? "-c writes the files to standard output: it takes no destfile" : "");
    if (set.charset && !set.text)
        usage("--charset converts text: give it with -t");

    RTdisk src;
    if (set.image) {
        // The drive the filespec names, D: by default, is the image's.
        std::string spec = ops.empty() ? "D:" : ops[0];
        RTfile f(&spec[0]);
        dos::bindimage(f.drive[0] - 'A', *set.image, "--image");
    }
    DOSdisk dest(set);
    if (unused)
        unusedareas(dest, src, *unused, ops);
    rt11::charset charset;
    if (set.charset) {
        std::string why;
        if (!charset.open(*set.charset, why)) {
            say("--charset=" + *set.charset + ": " + why);
            dos::exit(1);
        }
        dest.charset = &charset;
    }
    refuseexpansion(ops);
    hintbinding(ops[0].c_str(), "volget", " '*.*'");

    if (!takestream(dest, ops, tostdout) && ops.size() == 2)
        dest.setdest(ops[1].data());
    const std::vector<std::string> typed = ops;   // setsrc upper-cases its operand
    src.setsrc(ops[0].data());
    ercode berk = dest.copy(src);
    if (berk.is_err())
        berk.print();
    if (dest.matched == 0) {
        nomatch(src, typed, set);
        if (set.requirematch)
            dos::exit(1);
    }
    dos::exit(dest.finish());
}
