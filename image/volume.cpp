// volume.cpp --- an RT-11 volume as the host layer sees it: the top of a device stack, in blocks
#include "image/volume.h"

#include "image/dev/cachedev.h"
#include "image/dev/filedev.h"
#include "image/form/partition.h"
#include "image/form/foreign.h"
#include "image/form/volfile.h"

namespace dos {

volume::volume(devstack stack_, const std::string& name_) : name(name_), stack(std::move(stack_)) {}

result volume::read(unsigned long blk, unsigned n, unsigned char* buf)
{
    unsigned long long at = static_cast<unsigned long long>(blk) * SECTOR;
    if (n > 0 && !top().holds(at + static_cast<unsigned long long>(n) * SECTOR)) {
        unsigned long blocks = this->blocks();
        unsigned long beyond = blk > blocks ? blk : blocks;   // the first block the top does not hold
        const unsigned long leastvolume = 8;                  // the boot and home blocks and the first segment
        std::string why = partition + 1 < partitions ? "the end of partition " + std::to_string(partition) + " of " +
                                                           std::to_string(partitions)
                          : blocks < leastvolume
                              ? "too few for an RT-11 volume, whose directory is blocks 6 and 7: is the "
                                "image cut short, or no volume?"
                          : top().whole() ? "the end of the diskette: the directory is damaged"
                                          : "is the image cut short?";
        return failure("block " + std::to_string(beyond) + " is beyond the end of " + name + ", which holds " +
                       std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + " (" + why + ")");
    }
    result r = top().readat(at, n * SECTOR, buf);
    if (r.ok || n == 1)
        return r;
    for (unsigned i = 0; i < n; i++) {
        r = top().readat(at + i * SECTOR, SECTOR, buf + i * SECTOR);
        if (!r.ok)
            return r;
    }
    return success();
}

unsigned long volume::hostspan(unsigned long blk, unsigned long n, int& fd, unsigned long long& off) const
{
    unsigned long long at = static_cast<unsigned long long>(blk) * SECTOR;
    if (n == 0 || !top().holds(at + SECTOR))
        return 0;
    if (!top().holds(at + static_cast<unsigned long long>(n) * SECTOR))
        n = blocks() - blk;
    return static_cast<unsigned long>(top().hostspan(at, static_cast<unsigned long long>(n) * SECTOR, fd, off) /
                                      SECTOR);
}

std::unique_ptr<volume> openvolume(devstack stack, const std::string& name, probe p, result& r)
{
    imagepath ip;
    ip.path = name;
    return openvolume(std::move(stack), ip, "VOL_D", p, r);
}

// What the refusal of a form not read calls the image: the drive its binding
// var (VOL_D) names, else the image's name.
static std::string who(const std::string& var, const std::string& name)
{
    return var.size() == 5 && var.compare(0, 4, "VOL_") == 0 ? "drive " + var.substr(4) + ":" : name;
}

std::unique_ptr<volume> openvolume(devstack stack, const imagepath& ip, const std::string& var, probe p, result& r,
                                   unsigned long long limit)
{
    imagepath at = ip;    // the image on top of the stack, and what follows its "@"
    unsigned depth = 0;   // volumes it lies in
    for (;;) {
        imagechoice c;
        r = chooseimage(stack, at, var, limit, p, c);   // compressed files and archives, unpacked
        if (r.ok)
            r = chooselayout(stack, c.name, p);   // trailer, ImageDisk, 8-inch order
        unsigned long count = r.ok ? partitions(stack.top()) : 0;
        if (r.ok)
            r = pushpartition(stack, c.base, c.part, c.typed);   // one partition of a big disk
        if (r.ok && !c.file.empty())
            r = pushvolfile(stack, c.name, c.file, ++depth);   // a file of the volume, a volume itself
        else if (r.ok)
            r = refuseforeign(stack, who(var, c.name), p);   // a form not read, named
        if (!r.ok)
            return nullptr;
        if (!c.file.empty()) {
            at.path = c.name + "@" + c.file;
            at.at = c.more;
            at.rest = c.after;
            continue;
        }
        auto vol = std::make_unique<volume>(std::move(stack), c.name);
        vol->partitions = count;
        vol->partition = c.part;
        vol->partnamed = c.partnamed;
        vol->warning = c.warning;
        return vol;
    }
}

std::unique_ptr<volume> openimage(const std::string& value, const std::string& var, probe p, result& r)
{
    imagepath ip = splitimage(value);
    devstack stack;
    r = pushhostfile(stack, ip.path, var);   // the file or block device
    if (!r.ok)
        return nullptr;
    stack.push(std::make_unique<cachedev>(stack.top()));   // read a window at a time
    return openvolume(std::move(stack), ip, var, p, r);    // unpacked, its layout, its partition
}

}   // namespace dos
