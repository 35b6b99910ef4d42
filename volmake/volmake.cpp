// volmake.cpp --- writes a new RT-11 volume holding host files, or a copy of a volume with host files added
#include <iostream>
#include <string>
#include <vector>

#include "cli/toolinfo.h"
#include "dos/dos.h"
#include "volmake/makeplan.h"
#include "volmake/settings.h"

static const char USAGE[] =
    "Usage: volmake [options] IMAGE FILE...\n"
    "       volmake [options] -C DIR IMAGE\n"
    "       volmake [options] --from=BASE IMAGE [FILE...]\n"
    "       volmake [options] --replace --from=BASE [FILE...]\n";

static const cli::tool TOOL = {
    "volmake",
    USAGE,
    "IMAGE is the new volume's file (it must not exist unless --force); BASE is an image file "
    "in any form VOL_<L> takes (disk.dsk@1, kit.zip@rl0.dsk)",
    MAKEOPTIONS,
    true,
};

int main(int argc, char** argv)
{
    dos::takeoutput();
    // A volume cut off by a signal leaves no temporary behind.
    dos::guard();
    makesettings set;
    std::vector<std::string> operands = cli::start(argc, argv, TOOL, set);
    makeplan plan;
    std::string why;
    if (!plan.configure(set, operands, why)) {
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
