// volume.cpp --- an RT-11 volume as the host layer sees it: the top of a device stack, in blocks
#include "image/volume.h"

#include "image/dev/cachedev.h"
#include "image/dev/filedev.h"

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
    // Bytes that lie in no host file (a capture decoded as it is walked) are
    // told by their first block, before the check of the last walks to it.
    if (top().hostspan(at, SECTOR, fd, off) == 0)
        return 0;
    if (!top().holds(at + static_cast<unsigned long long>(n) * SECTOR))
        n = blocks() - blk;
    return static_cast<unsigned long>(top().hostspan(at, static_cast<unsigned long long>(n) * SECTOR, fd, off) /
                                      SECTOR);
}

std::vector<imagelayer> volume::layerlist() const
{
    std::vector<imagelayer> lines;
    std::string named;   // the image the next line begins
    for (std::size_t i = 0; i < stack.depth(); i++) {
        if (!stack.image(i).empty())
            named = stack.image(i);
        imagelayer l;
        if (!stack.at(i).describe(l.layer))
            continue;   // a cache: the same bytes
        l.image = named;
        named.clear();
        lines.push_back(l);
    }
    return lines;
}

std::string volume::unwritten() const
{
    for (std::size_t i = 1; i < stack.depth(); i++)
        if (!stack.at(i).written())
            return stack.at(i).form();
    return "";
}

result volume::rebuild(const std::string& logical, std::string& out) const
{
    std::string bytes = logical;
    unsigned long long size = top().size();
    if (bytes.size() < size) {
        // The bytes past the volume's last whole block.
        std::string tail(static_cast<std::size_t>(size - bytes.size()), '\0');
        result r = top().readat(bytes.size(), static_cast<unsigned>(tail.size()),
                                reinterpret_cast<unsigned char*>(&tail[0]));
        if (!r.ok)
            return r;
        bytes += tail;
    }
    for (std::size_t i = stack.depth() - 1; i >= 1; i--) {
        std::string under;
        result r = stack.at(i).rebuild(bytes, under);
        if (!r.ok)
            return r;
        bytes.swap(under);
    }
    out.swap(bytes);
    return success();
}

std::unique_ptr<volume> openvolume(devstack stack, const std::string& name, probe p, result& r)
{
    imagepath ip;
    ip.path = name;
    return openvolume(std::move(stack), ip, "VOL_D", p, r);
}

std::unique_ptr<volume> openvolume(devstack stack, const imagepath& ip, const std::string& var, probe p, result& r,
                                   unsigned long long limit)
{
    if (!stack.empty() && stack.image(0).empty())
        stack.nameimage(0, ip.path);
    opening o(stack, ip, var, p, limit);
    do {
        o.inner = false;
        o.partitions = 1;
        r = runforms(o);
        if (!r.ok)
            return nullptr;
    } while (o.inner);
    auto vol = std::make_unique<volume>(std::move(stack), o.c.name);
    vol->partitions = o.partitions;
    vol->partition = o.c.part;
    vol->partnamed = o.c.partnamed;
    vol->warning = o.c.warning;
    return vol;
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
