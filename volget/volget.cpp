// volget.cpp --- VOLGET: copies RT-11 files from a volume into the host file system
#include <iostream>

#include "cli/toolinfo.h"
#include "rt11/dos/dos.h"
#include "rt11/rtdisk.h"
#include "volget/dosdisk.h"

static const char USAGE[] =
    "Usage: VOLGET srcfile [destfile]\n"
    "   srcfile must be on an RT-11 diskette\n"
    "   destination must be to an MS-DOS disk\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

// The options volget takes besides --help and --version, one row each.
static const cli::option OPTIONS[] = {
    {0, nullptr, nullptr, nullptr},
};

static const cli::tool TOOL = {
    "volget", USAGE,
    "Drive L: is the RT-11 volume (image file or device) or host directory that VOL_<L> names (srcfile is on D: "
    "unless it names another; C: is the host)",
    OPTIONS,
};

int main(int argc, char** argv)
{
    // The console lines must reach no file the run writes; when their reader
    // goes, or they cannot be written, the copies go on and the run says why.
    dos::holdstandardstreams();
    dos::outlivereader();
    dos::takeoutput();
    // A file size limit is a full disk, not the end of the program.
    dos::failwritespastlimit();
    DOSdisk dest;
    cli::args args;
    cli::start(argc, argv, TOOL, args);
    std::vector<std::string>& ops = args.operands;
    if (ops.empty() || ops.size() > 2) {
        std::cout << USAGE;
        dos::exit(1);
    }
    hint_binding(ops[0].c_str(), "volget", " '*.*'");
    if (ops.size() == 2)
        dest.setdest(ops[1].data());
    RTdisk src;
    src.setsrc(ops[0].data());
    ercode berk = dest.copy(src);
    if (berk.is_err())
        berk.print();
    dos::exit(0);
}
