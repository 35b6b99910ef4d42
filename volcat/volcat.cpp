// volcat.cpp --- lists the directory of an RT-11 volume
#include <iostream>

#include "rt11/dos/dos.h"
#include "rt11/rtdisk.h"

int main(int argc, char** argv)
{
    RTdisk src;
    if (argc > 2 || (argc == 2 && argv[1][0] == '/')) {
        std::cout << "Usage: VOLCAT [filespec]\n"
                     "   'filespec' must be on an RT-11 diskette\n"
                     "   MS-DOS style wildcards may be specified using '*' and '?'\n";
        dos::exit(1);
    }
    if (argc == 2)
        src.setsrc(argv[1]);
    src.print_directory();
    dos::exit(0);
}
