// imdwriter.cpp --- writes ImageDisk (.IMD) captures of diskette images for tests
#include "tests/support/imdwriter.h"

namespace imdw {

namespace {

// Builds track records from a flat image, then serialises them to bytes. fromraw() and
// fromlogical() cut the image by sector number while order() decides the sequence on the track, so
// rotation changes the file layout and not which data a number carries. Between building and
// write(), a caller may edit the capture through find() and mark(), and write() emits what it
// finds without checking it.
enum : unsigned { RXTRACKS = 77, RXSECTORS = 26, SECTOR = 512 };

// The order sectors 1..count follow on track k.
std::vector<unsigned> order(unsigned count, unsigned k, const options& o)
{
    std::vector<unsigned> nums;
    // With count 26 and rotate 2, track 1 starts at index 2 and gives 3, 4 and so on to 26, then
    // 1, 2. The test on count avoids a modulo by zero.
    unsigned first = count ? (o.rotate * k) % count : 0;
    for (unsigned i = 0; i < count; i++)
        nums.push_back((first + i) % count + 1);
    return nums;
}

// Empty data is not uniform, which keeps b[0] here and the one-byte record in write() from being
// used on a sector without bytes.
bool uniform(const bytes& b)
{
    return !b.empty() && b.find_first_not_of(b[0]) == bytes::npos;
}

}   // namespace

// The pointer goes into the tracks vector, so adding or removing tracks may invalidate it.
track* capture::find(unsigned cyl, unsigned head)
{
    for (track& t : tracks)
        if (t.cyl == cyl && t.head == head)
            return &t;
    return nullptr;
}

bool capture::mark(unsigned cyl, unsigned head, unsigned num, unsigned type)
{
    track* t = find(cyl, head);
    if (!t)
        return false;
    for (sector& s : t->sectors)
        if (s.num == num) {
            s.type = type;
            if (type == UNAVAILABLE)
                s.data.clear();
            return true;
        }
    return false;
}

capture fromraw(const bytes& raw, const options& o)
{
    capture c;
    unsigned size = raw.size() == RXTRACKS * RXSECTORS * 128 ? 128 : raw.size() == RXTRACKS * RXSECTORS * 256 ? 256 : 0;
    if (size == 0)
        return c;
    for (unsigned k = 0; k < RXTRACKS; k++) {
        track t;
        t.cyl = k;
        bool single = size == 128 || (k == 0 && o.single0);
        t.mode = single ? FM500 : MFM500;
        t.sizecode = single ? 0 : 1;
        t.cylmap = t.headmap = o.maps;
        for (unsigned num : order(RXSECTORS, k, o)) {
            sector s;
            s.num = num;
            // Offsets step by the image's sector size even on a single-density track 0, so a
            // 256-byte slot there gives only its first 128 bytes.
            s.data = raw.substr((k * RXSECTORS + num - 1) * size, single ? 128 : size);
            t.sectors.push_back(s);
        }
        c.tracks.push_back(t);
    }
    return c;
}

capture fromlogical(const bytes& image, unsigned sectors, unsigned heads, const options& o)
{
    capture c;
    if (sectors == 0 || heads == 0)
        return c;
    // Both divisions round up: 5000 bytes at 9 sectors per track make 10 blocks and 2 tracks.
    std::size_t blocks = (image.size() + SECTOR - 1) / SECTOR;
    std::size_t ntracks = (blocks + sectors - 1) / sectors;
    for (std::size_t k = 0; k < ntracks; k++) {
        track t;
        t.cyl = static_cast<unsigned>(k / heads);
        t.head = static_cast<unsigned>(k % heads);
        t.cylmap = t.headmap = o.maps;
        for (unsigned num : order(sectors, static_cast<unsigned>(k), o)) {
            sector s;
            s.num = num;
            std::size_t off = (k * sectors + num - 1) * SECTOR;
            // substr() throws when off is past the end, so sectors beyond the image start empty;
            // resize() then zero-fills these and a short last block.
            s.data = off < image.size() ? image.substr(off, SECTOR) : bytes();
            s.data.resize(SECTOR, '\0');
            t.sectors.push_back(s);
        }
        c.tracks.push_back(t);
    }
    return c;
}

bytes write(const capture& c, bool compress, std::vector<std::size_t>* trackat)
{
    bytes f = "IMD 1.18: 01/01/2000 00:00:00\r\n" + c.comment + '\x1a';
    for (const track& t : c.tracks) {
        if (trackat)
            trackat->push_back(f.size());
        f += static_cast<char>(t.mode);
        f += static_cast<char>(t.cyl);
        // Head 1 with both maps gives 0xC1.
        f += static_cast<char>(t.head | (t.cylmap ? 0x80 : 0) | (t.headmap ? 0x40 : 0));
        f += static_cast<char>(t.sectors.size());
        f += static_cast<char>(t.sizecode);
        for (const sector& s : t.sectors)
            f += static_cast<char>(s.num);
        if (t.cylmap)
            f.append(t.sectors.size(), static_cast<char>(t.cyl));
        if (t.headmap)
            f.append(t.sectors.size(), static_cast<char>(t.head));
        for (const sector& s : t.sectors) {
            if (s.type == UNAVAILABLE) {
                f += '\0';
            } else if (compress && uniform(s.data)) {
                f += static_cast<char>(s.type + 1);
                f += s.data[0];
            } else {
                f += static_cast<char>(s.type);
                f += s.data;
            }
        }
    }
    return f;
}

}   // namespace imdw
