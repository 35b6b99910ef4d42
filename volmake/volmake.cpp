// volmake.cpp --- writes a new RT-11 volume holding host files, or a copy of a volume with host files added
#include <iostream>
#include <string>
#include <vector>

#include "cli/toolinfo.h"
#include "dos/dos.h"
#include "volmake/makeplan.h"

static const char USAGE[] =
    "Usage: volmake [options] IMAGE FILE...\n"
    "       volmake [options] -C DIR IMAGE\n"
    "       volmake [options] --from=BASE IMAGE [FILE...]\n";

static const cli::option OPTIONS[] = {
    {'C', "directory", "DIR", "take the regular files of DIR, in the byte order of their names"},
    {0, "from", "BASE", "start from a copy of the volume BASE (any form the readers take)"},
    {0, "delete", "PATTERN", "with --from: remove BASE's files that match PATTERN first"},
    {0, "size", "SIZE", "rx01, rx02, rx50, rk05, rl01, rl02 or a number of blocks (default: the smallest that fits)"},
    {0, "segments", "N", "directory segments, 1 to 31 (default: as the system's INITIALIZE chooses)"},
    {0, "extra", "N", "extra bytes in each directory entry (even; default 0)"},
    {0, "volume-id", "TEXT", "the home block's volume identification (default RT11A)"},
    {0, "owner", "TEXT", "the home block's owner name (default blank)"},
    {0, "protect", "PATTERN", "protect the files whose RT-11 names match PATTERN"},
    {0, "rename", nullptr, "map a name that cannot be an RT-11 name, and print the mapping"},
    {'t', "text", nullptr, "store text files with CR LF line ends"},
    {0, "charset", "NAME", "with -t: convert text from UTF-8 to the character set NAME (KOI8-R, ISO-8859-1, ...)"},
    {0, "physical", nullptr, "write an RX01/RX02 image in the drive's physical sector order"},
    {0, "imd", nullptr, "write an ImageDisk capture (rx01, rx02, rx50)"},
    {'f', "force", nullptr, "replace IMAGE when it exists"},
    {0, nullptr, nullptr, nullptr},
};

static const cli::tool TOOL = {
    "volmake",
    USAGE,
    "IMAGE is the new volume's file (it must not exist unless --force); BASE is an image file "
    "in any form VOL_<L> takes (disk.dsk@1, kit.zip@rl0.dsk)",
    OPTIONS,
};

int main(int argc, char** argv)
{
    dos::takeoutput();
    cli::args a;
    cli::start(argc, argv, TOOL, a);
    makeplan plan;
    std::string why;
    if (!plan.configure(a, why)) {
        std::cerr << "volmake: " << why << '\n';
        if (plan.usage)
            std::cout << USAGE;
        dos::exit(1);
    }
    if (!plan.run(why)) {
        std::cerr << "volmake: " << why << '\n';
        dos::exit(1);
    }
    dos::exit(0);
}
