// rx50.cpp --- RX50 diskettes as the drive lays them out: logical blocks from interleaved, skewed sectors
#include "image/form/rx50.h"

#include <memory>

namespace dos {

void rx50place(unsigned long lbn, unsigned& cylinder, unsigned& sector)
{
    // The sectors of a logical track in the order they are taken: 2:1.
    static const unsigned INTERLEAVE[RX50_SECTORS] = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};
    unsigned track = static_cast<unsigned>(lbn / RX50_SECTORS % RX50_TRACKS);
    unsigned within = static_cast<unsigned>(lbn % RX50_SECTORS);
    cylinder = (track + 1) % RX50_TRACKS;
    sector = (INTERLEAVE[within] + 2 * track) % RX50_SECTORS + 1;
}

unsigned long long rx50offset(unsigned long lbn)
{
    unsigned cylinder, sector;
    rx50place(lbn, cylinder, sector);
    return (static_cast<unsigned long long>(cylinder) * RX50_SECTORS + sector - 1) * SECTOR;
}

std::string rx50tophysical(const std::string& logical)
{
    if (logical.size() != static_cast<std::size_t>(RX50_BYTES))
        return std::string();
    std::string raw(RX50_BYTES, '\0');
    for (unsigned long b = 0; b < RX50_BLOCKS; b++)
        raw.replace(rx50offset(b), SECTOR, logical, b * SECTOR, SECTOR);
    return raw;
}

rx50dev::rx50dev(imagedev& below_, const std::string& name_) : below(below_), name(name_) {}

result rx50dev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off > RX50_BYTES || len > RX50_BYTES - off)
        return failure(name + ": read past the end of the diskette");
    auto piece = [this](unsigned long long b, unsigned within, unsigned n, unsigned char* to) {
        return below.readat(rx50offset(static_cast<unsigned long>(b)) + within, n, to);
    };
    return bysector(off, len, SECTOR, buf, piece);
}

result rx50dev::rebuild(const std::string& bytes, std::string& under) const
{
    if (bytes.size() != RX50_BYTES)
        return failure(form() + " of a volume of another size");
    result r = readwhole(below, under);
    if (!r.ok)
        return r;
    for (unsigned long b = 0; b < RX50_BLOCKS; b++)
        under.replace(rx50offset(b), SECTOR, bytes, b * SECTOR, SECTOR);
    return success();
}

void chooserx50(devstack& stack, const std::string& name, probe p)
{
    // Blocks 0 to 9 lie on one track in either order, but not on the same
    // one: the directory is found in at most one of them.
    imagedev& below = stack.top();
    if (!p || p(below))
        return;
    auto rx = std::make_unique<rx50dev>(below, name);
    if (p(*rx))
        stack.push(std::move(rx));
}

result pushrx50(devstack& stack, const std::string& name, probe p)
{
    if (!stack.top().decoded() && stack.top().size() == RX50_BYTES)
        chooserx50(stack, name, p);
    return success();
}

}   // namespace dos
