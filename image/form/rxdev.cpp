// rxdev.cpp --- raw 8-inch diskettes in physical order: logical blocks from interleaved sectors
#include "image/form/rxdev.h"

#include <memory>

#include "image/form/rx50.h"

namespace dos {

unsigned long long rxoffset(unsigned long lsect, unsigned secsize)
{
    unsigned long track = lsect / RX_SECTORS + 1;
    unsigned long i = lsect % RX_SECTORS;
    unsigned long sector = (2 * i) % RX_SECTORS + (i >= 13 ? 1 : 0);
    sector = (sector + 6 * (track - 1)) % RX_SECTORS;
    return (static_cast<unsigned long long>(track) * RX_SECTORS + sector) * secsize;
}

std::string rxtophysical(const std::string& logical)
{
    unsigned secsize;
    if (logical.size() == static_cast<std::size_t>(RX01_BLOCKS) * SECTOR)
        secsize = 128;
    else if (logical.size() == static_cast<std::size_t>(RX02_BLOCKS) * SECTOR)
        secsize = 256;
    else
        return rx50tophysical(logical);
    std::string raw(secsize == 128 ? RX01_BYTES : RX02_BYTES, '\0');
    for (unsigned long l = 0; l < logical.size() / secsize; l++)
        raw.replace(rxoffset(l, secsize), secsize, logical, l * secsize, secsize);
    return raw;
}

rxdev::rxdev(imagedev& below_, unsigned secsize_, const std::string& name_)
    : below(below_), secsize(secsize_), name(name_)
{
}

unsigned long long rxdev::size() const
{
    unsigned long long blocks = secsize == 128 ? RX01_BLOCKS : RX02_BLOCKS;
    return blocks * SECTOR;
}

result rxdev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off > size() || len > size() - off)
        return failure(name + ": read past the end of the diskette");
    auto piece = [this](unsigned long long s, unsigned within, unsigned n, unsigned char* to) {
        return below.readat(rxoffset(static_cast<unsigned long>(s), secsize) + within, n, to);
    };
    return bysector(off, len, secsize, buf, piece);
}

result rxdev::rebuild(const std::string& bytes, std::string& under) const
{
    if (bytes.size() != size())
        return failure(form() + " of a volume of another size");
    result r = readwhole(below, under);
    if (!r.ok)
        return r;
    for (unsigned long l = 0; l < bytes.size() / secsize; l++)
        under.replace(rxoffset(l, secsize), secsize, bytes, l * secsize, secsize);
    return success();
}

result pushrx(devstack& stack, const std::string& name, probe p)
{
    if (!p || stack.top().decoded())
        return success();   // a decoded capture's order is its own
    unsigned long long size = stack.top().size();
    if (size != RX01_BYTES && size != RX02_BYTES)
        return success();
    // The physical order is kept unless only the logical one holds a
    // directory: a raw diskette whose directory is damaged stays a diskette,
    // so that what is reported of its block 6 is the diskette's own.
    imagedev& below = stack.top();
    auto rx = std::make_unique<rxdev>(below, size == RX01_BYTES ? 128 : 256, name);
    if (p(*rx) || !p(below))
        stack.push(std::move(rx));
    return success();
}

}   // namespace dos
