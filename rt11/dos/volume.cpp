// volume.cpp --- an RT-11 volume as the host layer sees it: the top of a device stack, in blocks
#include "rt11/dos/volume.h"

namespace dos {

// Presents a device stack as numbered blocks of SECTOR bytes: openvolume has a layout chosen on
// the stack, then moves it into a volume, whose reads go to the stack's top; a trailing partial
// block is not counted.
volume::volume(devstack stack_, const std::string& name_)
    : name(name_), blocks(static_cast<unsigned long>(stack_.top().size() / SECTOR)), stack(std::move(stack_))
{
}

result volume::read(unsigned long blk, unsigned n, unsigned char* buf)
{
    for (unsigned i = 0; i < n; i++) {
        if (blk + i >= blocks)
            return failure("block " + std::to_string(blk + i) + " is beyond the end of " + name + ", which holds " +
                           std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") +
                           " (is the image cut short?)");
    }
    unsigned long long at = static_cast<unsigned long long>(blk) * SECTOR;
    result r = top().readat(at, n * SECTOR, buf);
    if (r.ok || n == 1)
        return r;
    // A failed read of several blocks is repeated singly, so the blocks before the first bad one
    // still reach buf and the failure returned is that block's own.
    for (unsigned i = 0; i < n; i++) {
        r = top().readat(at + i * SECTOR, SECTOR, buf + i * SECTOR);
        if (!r.ok)
            return r;
    }
    return success();
}

std::unique_ptr<volume> openvolume(devstack stack, const std::string& name, probe p, result& r)
{
    r = chooselayout(stack, name, p);
    if (!r.ok)
        return nullptr;
    return std::make_unique<volume>(std::move(stack), name);
}

}  // namespace dos
