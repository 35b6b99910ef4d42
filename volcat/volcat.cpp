// volcat.cpp --- lists the directory of an RT-11 volume
#include <iostream>

#include "rt11/dos/dos.h"
#include "rt11/dos/drives.h"
#include "image/base/shellword.h"
#include "rt11/rtdisk.h"
#include "cli/toolinfo.h"

static const char USAGE[] =
    "Usage: VOLCAT [filespec]\n"
    "   'filespec' must be on an RT-11 diskette\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

// After a whole listing of partition 0 of a disk of several, taken because
// the binding named no partition: says on standard error that there are more.
static void hint_partitions(int drive)
{
    dos::result r;
    const dos::volume* vol = dos::drivevolume(drive, r);
    if (!vol || vol->partitions < 2 || vol->partnamed)
        return;
    std::cout.flush();
    std::cerr << "volcat: " << vol->name << " holds " << vol->partitions << " partitions; list another with VOL_"
              << static_cast<char>('A' + drive) << "=" << dos::shellword(vol->name + "@1") << "\n";
}

int main(int argc, char** argv)
{
    dos::takeoutput();
    RTdisk src;
    answer_options(argc, argv, "volcat", USAGE,
                   "Drive L: is the RT-11 volume (image file or device) that VOL_<L> names "
                   "(D: unless filespec names another)");
    if (argc == 2)
        hint_binding(argv[1], "volcat", "");
    if (argc > 2 || (argc == 2 && argv[1][0] == '/')) {
        std::cout << USAGE;
        dos::exit(1);
    }
    if (argc == 2)
        src.setsrc(argv[1]);
    src.print_directory();
    if (argc == 1)
        hint_partitions(src.srcdriv());
    dos::exit(0);
}
