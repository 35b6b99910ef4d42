// volget.cpp --- VOLGET: copies RT-11 files from a volume into the host file system
#include <iostream>

#include "rt11/dos/dos.h"
#include "rt11/rtdisk.h"
#include "cli/toolinfo.h"
#include "volget/dosdisk.h"

static const char USAGE[] =
    "Usage: VOLGET srcfile [destfile]\n"
    "   srcfile must be on an RT-11 diskette\n"
    "   destination must be to an MS-DOS disk\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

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
    answer_options(argc, argv, "volget", USAGE,
                   "Drive L: is the RT-11 volume (image file or device) or host directory that VOL_<L> "
                   "names (srcfile is on D: unless it names another; C: is the host)");
    if (argc < 2 || argc > 3) {
        std::cout << USAGE;
        dos::exit(1);
    }
    hint_binding(argv[1], "volget", " '*.*'");
    if (argc == 3)
        dest.setdest(argv[2]);
    RTdisk src;
    src.setsrc(argv[1]);
    ercode berk = dest.copy(src);
    if (berk.is_err())
        berk.print();
    dos::exit(0);
}
