// copyunused.cpp --- volget --unused: each area that holds no permanent file,
// as it lies, into a file of the destination directory named by its blocks
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "rt11/rescue.h"
#include "volget/copyengine.h"
#include "volget/dosdisk.h"

using copyengine::cuttoimage;
using copyengine::say;
using copyengine::writefailed;

ercode DOSdisk::copyunused(RTdisk src)
{
    std::cout << "VOLGET ";
    src.srcfile.print();
    std::cout << ' ';
    destfile.print();
    std::cout << '\n';
    std::cout << "Copying unused areas...\n";

    // Two entries of a damaged directory may give one area: the second takes
    // a name of its own.
    rt11::namecount names;
    for (ercode e = src.RTFindFirst(); !e.is_err(); e = src.RTFindNext()) {
        if ((src.status & rt11::E_PERM) || src.leng == 0)
            continue;
        char base[48];
        std::snprintf(base, sizeof base, "unused-%05ld-%ld.bin", src.start_blok, src.leng);
        std::string name = rt11::nthname(base, names.take(base));
        std::string curdest = std::string(destfile.drive) + ":" + destfile.dir + name;
        std::string hostdest = std::string(destfile.drive) + ":" + destfile.typed_dir + name;
        std::cout << "Unused area at block " << src.start_blok << ", " << src.leng
                  << (src.leng == 1 ? " block" : " blocks") << ", to: " << curdest << '\n';
        dos::stat_t st;
        if (opts.noclobber && dos::stat(hostdest.c_str(), &st) == 0) {
            say(curdest + " exists and is kept (--no-clobber)");
            continue;
        }
        RTdisk area = src;
        area.RTopenarea();
        cuttoimage(area, "the area at block " + std::to_string(area.start_blok));
        std::string why;
        // -n: a file that appears meanwhile is kept just as one that was there.
        int handle = opts.noclobber ? dos::creatnew(hostdest.c_str(), 0x20, &why)
                                    : dos::_creat(hostdest.c_str(), 0x20, &why);
        if (handle < 0 && opts.noclobber && errno == EEXIST) {
            say(curdest + " exists and is kept (--no-clobber)");
            area.RTclose();
            continue;
        }
        if (handle < 0) {
            std::cout << "Could not create destination file.\n";
            say(why);
            dos::exit(1);
        }
        bool whole = copyblocks(area, handle);
        area.RTclose();
        if (whole && dos::close(handle, &why) != 0) {
            if (opts.noclobber && errno == EEXIST)
                say(curdest + " exists and is kept (--no-clobber)");
            else
                writefailed(why);
        }
    }
    return ercode(0);
}
