// foreign.cpp --- the signatures of the image forms and file systems people meet that are not read here
#include "image/form/foreign.h"

#include <cstring>

namespace dos {

namespace {

// Block n of the image, whole; false when the image has no such block or it
// cannot be read.
bool block(imagedev& image, unsigned long n, unsigned char* buf)
{
    unsigned long long at = static_cast<unsigned long long>(n) * SECTOR;
    return image.size() >= at + SECTOR && image.readat(at, SECTOR, buf).ok;
}

unsigned word(const unsigned char* p)
{
    return p[0] | static_cast<unsigned>(p[1]) << 8;
}

unsigned long le32(const unsigned char* p)
{
    return word(p) | static_cast<unsigned long>(word(p + 2)) << 16;
}

// The first block of the image, or as much of it as there is, in b0 (the
// rest zero): how many bytes; 0 when none can be read.
unsigned first(imagedev& image, unsigned char* b0)
{
    std::memset(b0, 0, SECTOR);
    unsigned long long size = image.size();
    unsigned n = size < SECTOR ? static_cast<unsigned>(size) : static_cast<unsigned>(SECTOR);
    return n > 0 && image.readat(0, n, b0).ok ? n : 0;
}

bool starts(const unsigned char* b, const char* magic)
{
    return std::memcmp(b, magic, std::strlen(magic)) == 0;
}

// D88 (PC-98 and others): no signature, but a header whose disk size is the
// file's, a known media type and write-protect byte, and a first track that
// begins after the track table.
bool d88(const unsigned char* b0, unsigned long long size)
{
    unsigned media = b0[0x1b], prot = b0[0x1a];
    unsigned long disk = le32(b0 + 0x1c), first = le32(b0 + 0x20);
    return b0[16] == 0 && disk == size &&
           (media == 0 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40) &&
           (prot == 0 || prot == 0x10) && first >= 0x2a0 && first <= 0x2b0;
}

// A DOS (FAT) boot sector: a jump, a BIOS parameter block of sizes that can
// be, and the 55 AA signature.
bool fatboot(const unsigned char* b0)
{
    unsigned bps = word(b0 + 11), spc = b0[13];
    return (b0[0] == 0xeb || b0[0] == 0xe9) && b0[510] == 0x55 && b0[511] == 0xaa &&
           (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) && spc != 0 && (spc & (spc - 1)) == 0 &&
           word(b0 + 14) >= 1 && (b0[16] == 1 || b0[16] == 2) && b0[21] >= 0xf0;
}

// A Files-11 home block (RSX-11, IAS, VMS) names its structure at byte 0760.
bool files11(const unsigned char* b1)
{
    return starts(b1 + 0760, "DECFILE11A") || starts(b1 + 0760, "DECFILE11B");
}

// A Unix V6 or V7 super block at block 1: the inode area ends before the file
// system, which fits the image, the free lists hold what they can, and the
// root directory's inode (V6: inode 1, 32 bytes; V7: inode 2, 64 bytes) in
// block 2 is a directory.
bool unixfs(const unsigned char* b1, const unsigned char* b2, unsigned long blocks)
{
    unsigned isize = word(b1);
    unsigned long v6size = word(b1 + 2);
    // V7 keeps its 32-bit block counts high word first, as the PDP-11 does.
    unsigned long v7size = static_cast<unsigned long>(word(b1 + 2)) << 16 | word(b1 + 4);
    bool v6 = isize >= 1 && isize < v6size && v6size <= blocks && word(b1 + 4) <= 100 && word(b1 + 206) <= 100 &&
              (word(b2) & 0160000) == 0140000;
    bool v7 = isize >= 1 && isize < v7size && v7size <= blocks && word(b1 + 6) <= 50 && word(b1 + 208) <= 100 &&
              (word(b2 + 64) & 0170000) == 040000;
    return v6 || v7;
}

// A DOS-11 or XXDP+ disk: its first master file directory block, block 1,
// links to the second and lists the blocks of the bitmap, the first of which
// the bitmap starts at; the second lists user directories of 9-word entries.
// Which of the two systems wrote it: XXDP+ keeps one user, [1,1].
bool mfd(imagedev& image, const unsigned char* b1, unsigned long blocks, bool& xxdp)
{
    unsigned mfd2 = word(b1), map = word(b1 + 4);
    if (mfd2 < 2 || mfd2 >= blocks || word(b1 + 2) == 0 || word(b1 + 2) > 8 || map < 2 || map >= blocks ||
        word(b1 + 6) != map)
        return false;
    unsigned char b[SECTOR];
    if (!block(image, mfd2, b) || word(b + 6) != 9 || word(b + 2) == 0)
        return false;
    xxdp = word(b + 2) == 0401 && word(b + 10) == 0;
    return true;
}

// A RSTS/E pack label, at block 1 of a disk of 1-block clusters: no link,
// the label's -1, the MFD's cluster, the structure's revision level, a pack
// cluster size that is a power of two up to 64, the status, and the pack's
// name in RAD50.
bool rsts(const unsigned char* b1)
{
    unsigned pcs = word(b1 + 8);
    const unsigned rad50 = 050 * 050 * 050;
    return word(b1) == 0 && word(b1 + 2) == 0177777 && word(b1 + 6) <= 02000 && pcs != 0 && pcs <= 64 &&
           (pcs & (pcs - 1)) == 0 && word(b1 + 12) != 0 && word(b1 + 12) < rad50 && word(b1 + 14) < rad50;
}

// An OS/8 disk as a PDP-8 simulator stores it: 12-bit words in 16 bits, so
// every high nibble of the directory's first block is zero, and the header
// counts 1 to 64 entries (negative), the first file's block, a link to the
// next segment (0 or 2 to 6) and the extra words per entry (negative).
bool os8(const unsigned char* b1)
{
    for (unsigned i = 0; i < SECTOR; i += 2)
        if (word(b1 + i) > 07777)
            return false;
    unsigned entries = word(b1), first = word(b1 + 2), next = word(b1 + 4), extra = word(b1 + 8);
    return entries >= 07700 && first >= 2 && first < 07777 && (next == 0 || (next >= 2 && next <= 6)) && extra >= 07770;
}

}   // namespace

bool iscopyqm(imagedev& image)
{
    unsigned char b0[SECTOR];
    return first(image, b0) > 0 && starts(b0, "CQ\x14");
}

bool ishfe(imagedev& image)
{
    unsigned char b0[SECTOR];
    return first(image, b0) > 0 && (starts(b0, "HXCPICFE") || starts(b0, "HXCHFEV3"));
}

bool isscp(imagedev& image)
{
    unsigned char b0[SECTOR];
    return first(image, b0) >= 16 && starts(b0, "SCP");
}

bool isd88(imagedev& image)
{
    unsigned char b0[SECTOR];
    return first(image, b0) >= 0x24 && d88(b0, image.size());
}

bool isfat(imagedev& image)
{
    unsigned char b0[SECTOR];
    return first(image, b0) == SECTOR && fatboot(b0);
}

bool isfiles11(imagedev& image)
{
    unsigned char b1[SECTOR];
    return block(image, 1, b1) && files11(b1);
}

bool isxxdp(imagedev& image)
{
    unsigned char b1[SECTOR];
    bool xxdp = false;
    return block(image, 1, b1) && mfd(image, b1, image.size() / SECTOR, xxdp) && xxdp;
}

bool isdos11(imagedev& image)
{
    unsigned char b1[SECTOR];
    bool xxdp = false;
    return block(image, 1, b1) && mfd(image, b1, image.size() / SECTOR, xxdp) && !xxdp;
}

bool isrsts(imagedev& image)
{
    unsigned char b1[SECTOR];
    return block(image, 1, b1) && rsts(b1);
}

bool isos8(imagedev& image)
{
    unsigned char b1[SECTOR];
    return block(image, 1, b1) && os8(b1);
}

bool isunixfs(imagedev& image)
{
    unsigned char b1[SECTOR], b2[SECTOR];
    return block(image, 1, b1) && block(image, 2, b2) && unixfs(b1, b2, image.size() / SECTOR);
}

}   // namespace dos
