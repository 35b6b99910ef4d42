// volget.cpp --- VOLGET: copies RT-11 files from a volume into the host file system
#include <iostream>

#include "rt11/dos/dos.h"
#include "rt11/rtdisk.h"
#include "volget/dosdisk.h"

static void usage()
{
    std::cout << "Usage: VOLGET srcfile [destfile]\n"
                 "   srcfile must be on an RT-11 diskette\n"
                 "   destination must be to an MS-DOS disk\n"
                 "   MS-DOS style wildcards may be specified using '*' and '?'\n";
    dos::exit(1);
}

int main(int argc, char** argv)
{
    DOSdisk dest;
    if (argc < 2 || argc > 3)
        usage();
    if (argc == 3)
        dest.setdest(argv[2]);
    RTdisk src;
    src.setsrc(argv[1]);
    ercode berk = dest.copy(src);
    if (berk.is_err())
        berk.print();
    dos::exit(0);
}
