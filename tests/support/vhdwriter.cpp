// vhdwriter.cpp --- VHD disks of test images, fixed and dynamic, written without qemu-img
#include "tests/support/vhdwriter.h"

#include <vector>

namespace vhdw {

namespace {

const unsigned SECTOR = 512;
const unsigned long long NONE = ~0ULL;

void put32(bytes& b, std::size_t at, unsigned long v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

void put64(bytes& b, std::size_t at, unsigned long long v)
{
    put32(b, at, static_cast<unsigned long>(v >> 32));
    put32(b, at + 4, static_cast<unsigned long>(v & 0xffffffffUL));
}

// The ones' complement of the sum of the bytes, the checksum field zero.
void checksum(bytes& b, std::size_t at)
{
    unsigned long sum = 0;
    for (char c : b)
        sum += static_cast<unsigned char>(c);
    put32(b, at, ~sum & 0xffffffffUL);
}

// The footer of a disk of size bytes, of type 2 (fixed) or 3 (dynamic).
bytes footer(unsigned long long size, unsigned long type)
{
    bytes f(SECTOR, '\0');
    f.replace(0, 8, "conectix");
    put32(f, 8, 2);                              // features: reserved
    put32(f, 12, 0x10000);                       // format version
    put64(f, 16, type == 2 ? NONE : SECTOR);     // the dynamic header
    f.replace(28, 4, "test");                    // creator
    f.replace(36, 4, "Wi2k");                    // its host
    put64(f, 40, size);                          // original size
    put64(f, 48, size);                          // current size
    put32(f, 56, 1024UL << 16 | 16 << 8 | 63);   // geometry
    put32(f, 60, type);
    checksum(f, 64);
    return f;
}

}   // namespace

bytes fixed(const bytes& raw)
{
    return raw + footer(raw.size(), 2);
}

bytes dynamic(const bytes& raw, unsigned blocksize, unsigned long long size)
{
    unsigned long long count = (size + blocksize - 1) / blocksize;
    std::size_t table = 3 * SECTOR;
    std::size_t tablebytes = (count * 4 + SECTOR - 1) / SECTOR * SECTOR;
    bytes header(1024, '\0');
    header.replace(0, 8, "cxsparse");
    put64(header, 8, NONE);
    put64(header, 16, table);
    put32(header, 24, 0x10000);
    put32(header, 28, static_cast<unsigned long>(count));
    put32(header, 32, blocksize);
    checksum(header, 36);

    // Each block is its sector bitmap (all present), then its bytes.
    const std::size_t bits = (blocksize / SECTOR + 7) / 8;
    const std::size_t bitmap = (bits + SECTOR - 1) / SECTOR * SECTOR;
    bytes bat(tablebytes, '\xff'), data;
    std::size_t next = table + tablebytes;
    for (unsigned long long k = 0; k * blocksize < raw.size(); k++) {
        bytes block = raw.substr(k * blocksize, blocksize);
        if (block.find_first_not_of('\0') == bytes::npos)
            continue;
        block.resize(blocksize, '\0');
        put32(bat, k * 4, static_cast<unsigned long>((next + data.size()) / SECTOR));
        data += bytes(bits, '\xff') + bytes(bitmap - bits, '\0') + block;
    }
    const bytes f = footer(size, 3);
    return f + header + bat + data + f;
}

}   // namespace vhdw
