// copysalvage.cpp --- volget's reads that fail: a file dropped (-k), blocks
// written as zeros (--salvage), and files that are no permanent one (--deleted)
#include <iostream>

#include "dos/drives.h"
#include "rt11/rescue.h"
#include "volget/copyengine.h"
#include "volget/dosdisk.h"

using copyengine::rtname;
using copyengine::say;

namespace copyengine {

std::string blockwhy(long blk, const std::string& why)
{
    std::string at = "block " + std::to_string(blk);
    return why.compare(0, at.size() + 1, at + " ") == 0 ? why : at + ": " + why;
}

void cuttoimage(RTdisk& src, const std::string& what)
{
    dos::result r;
    const dos::volume* vol = dos::drivevolume(src.srcdriv(), r);
    if (!vol || vol->top().holds(static_cast<unsigned long long>(src.start_blok + src.leng) * dos::SECTOR))
        return;
    long blocks = static_cast<long>(vol->blocks());
    long held = src.start_blok < blocks ? blocks - src.start_blok : 0;
    say(what + ": blocks " + std::to_string(src.start_blok + held) + " to " +
        std::to_string(src.start_blok + src.leng - 1) + " lie beyond the end of " + vol->name + " (" +
        std::to_string(blocks) + " blocks); the copy holds the " + std::to_string(held) + " before them");
    src.leng = held;
}

void rescuing(RTdisk& src)
{
    std::string name = rtname(src.curfile);
    if (src.kind() == rt11::areakind::tentative)
        say(name +
            " is tentative (it was being written when the system stopped): its blocks may since have "
            "been reused or merged with free space");
    else
        say(name + " was deleted: its blocks may since have been reused or merged with free space");
    cuttoimage(src, name);
}

}   // namespace copyengine

// A file that cannot be read whole is not written: the run ends there, or,
// going on, drops it and copies the others.
void DOSdisk::readfailed(const RTdisk& src, int handle, const std::string& why)
{
    std::cout << "Read error in RT11 file: ";
    src.curfile.print();
    ercode(2).print();
    say(rtname(src.curfile) + ": " + why);
    if (!goingon())
        dos::exit(1);
    if (handle != stream)
        dos::discard(handle);
    notcopied++;
}

// Says which blocks of the file, from first on, could not be read and were
// written as zeros; the reason is the first block's.
static void salvaged(const RTdisk& src, long first, long count, const std::string& why)
{
    long rel = first - src.start_blok;
    std::string which = count == 1 ? "block " + std::to_string(rel) + " of the file (volume block " +
                                         std::to_string(first) + ")"
                                   : "blocks " + std::to_string(rel) + "-" + std::to_string(rel + count - 1) +
                                         " of the file (volume blocks " + std::to_string(first) + "-" +
                                         std::to_string(first + count - 1) + ")";
    say(rtname(src.curfile) + ": " + which + " cannot be read, written as zeros: " + why);
}

bool DOSdisk::readblock(RTdisk& src, char*& a_buff, damage& bad)
{
    if (!src.RTreads(&a_buff).is_err())
        return true;
    if (!opts.salvage)
        return false;
    // Salvaging, a block that cannot be read is written as zeros, and each
    // run of them is named once.
    static const char zeros[rt11::BLOCKSIZE] = {};
    if (bad.count == 0 || src.cur_blok != bad.first + bad.count) {
        if (bad.count)
            salvaged(src, bad.first, bad.count, bad.why);
        bad.first = src.cur_blok;
        bad.count = 0;
        bad.why = dos::lasterror();
    }
    bad.count++;
    src.cur_blok++;
    a_buff = const_cast<char*>(zeros);
    return true;
}

void DOSdisk::salvagedone(const RTdisk& src, const damage& bad)
{
    if (bad.count == 0)
        return;
    salvaged(src, bad.first, bad.count, bad.why);
    damaged++;
}
