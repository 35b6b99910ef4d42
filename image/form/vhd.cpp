// vhd.cpp --- VHD disks, fixed and dynamic, the form newer simulators write
#include "image/form/vhd.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "image/base/writeall.h"
#include "image/dev/windowdev.h"
#include "image/form/rxdev.h"
#include "image/form/vhdilib.h"

namespace dos {

namespace {

enum { FOOTER = 512, FIXED = 2, DYNAMIC = 3, DIFFERENCING = 4 };

unsigned long be32(const unsigned char* p)
{
    return static_cast<unsigned long>(p[0]) << 24 | static_cast<unsigned long>(p[1]) << 16 |
           static_cast<unsigned long>(p[2]) << 8 | p[3];
}

unsigned long long be64(const unsigned char* p)
{
    return static_cast<unsigned long long>(be32(p)) << 32 | be32(p + 4);
}

// The ones' complement of the sum of the bytes of b, those of the checksum at
// byte sumat left out, is the checksum.
bool checksummed(const unsigned char* b, unsigned n, unsigned sumat)
{
    unsigned long sum = 0;
    for (unsigned i = 0; i < n; i++)
        if (i < sumat || i > sumat + 3)
            sum += b[i];
    return (~sum & 0xffffffffUL) == be32(b + sumat);
}

struct footer {
    bool ok = false;
    bool damaged = false;   // the cookie and a disk's type, but the checksum wrong
    unsigned long type = 0;
    unsigned long long size = 0;     // of the virtual disk
    unsigned long long header = 0;   // where a dynamic disk's header is
};

// The footer at byte at of dev: the cookie, and the checksum right.
footer readfooter(imagedev& dev, unsigned long long at)
{
    footer f;
    unsigned char b[FOOTER];
    if (dev.size() < at + FOOTER || !dev.readat(at, FOOTER, b).ok || std::memcmp(b, "conectix", 8) != 0)
        return f;
    f.type = be32(b + 60);
    f.size = be64(b + 48);
    f.header = be64(b + 16);
    f.ok = checksummed(b, FOOTER, 64);
    f.damaged = !f.ok && f.type >= FIXED && f.type <= DIFFERENCING;
    return f;
}

std::string bytespan(unsigned long long from, unsigned long long n)
{
    return "bytes " + std::to_string(from) + " to " + std::to_string(from + n - 1);
}

// What is wrong with the header and block table of the dynamic disk dev,
// whose footer is f: "" when nothing is.  libvhdi reads a block wherever the
// table puts it, so a block over the table, the header, a footer or another
// block reads those bytes as the disk's, and one past the end fails only
// when it is read.
std::string dynamicfault(imagedev& dev, const footer& f)
{
    const unsigned long long size = dev.size();
    unsigned char h[1024];
    if (f.header > size || size - f.header < sizeof h || !dev.readat(f.header, sizeof h, h).ok ||
        std::memcmp(h, "cxsparse", 8) != 0)
        return "its footer puts the header at byte " + std::to_string(f.header) + ", where there is none";
    if (!checksummed(h, sizeof h, 36))
        return "its header (at byte " + std::to_string(f.header) + ") fails its checksum";
    const unsigned long long table = be64(h + 16), count = be32(h + 28), blocksize = be32(h + 32);
    if (blocksize == 0 || blocksize % SECTOR != 0)
        return "its header gives blocks of " + std::to_string(blocksize) + " bytes, not whole sectors";
    const unsigned long long tablebytes = (count * 4 + SECTOR - 1) / SECTOR * SECTOR;
    if (table > size || size - table < count * 4)
        return "its block table (" + std::to_string(count) + " entries at byte " + std::to_string(table) +
               ") runs past the end of the disk file (" + std::to_string(size) + " bytes)";
    // A block is its sector bitmap, whole sectors, then its data.
    const unsigned long long span = (blocksize / SECTOR + 8 * SECTOR - 1) / (8 * SECTOR) * SECTOR + blocksize;
    struct area {
        unsigned long long at, n;
        std::string what;
    };
    const area fixedareas[] = {
        {0, FOOTER, "the footer"},
        {f.header, sizeof h, "the header"},
        {table, tablebytes, "the block table"},
        {size - FOOTER, FOOTER, "the footer"},
    };
    std::vector<std::pair<unsigned long long, unsigned long>> blocks;   // (byte, block)
    std::vector<unsigned char> buf(64 * 1024);
    for (unsigned long long k = 0; k < count;) {
        unsigned n = static_cast<unsigned>(std::min<unsigned long long>(count - k, buf.size() / 4));
        result r = dev.readat(table + 4 * k, 4 * n, buf.data());
        if (!r.ok)
            return "its block table cannot be read (" + r.why + ")";
        for (unsigned i = 0; i < n; i++, k++) {
            unsigned long sector = be32(&buf[4 * i]);
            if (sector == 0xffffffffUL)
                continue;
            const unsigned long long at = static_cast<unsigned long long>(sector) * SECTOR;
            const std::string where = "its block table puts block " + std::to_string(k) + " at byte " +
                                      std::to_string(at);
            if (at >= size)
                return where + ", past the end of the disk file (" + std::to_string(size) + " bytes)";
            for (const area& a : fixedareas)
                if (at < a.at + a.n && a.at < at + span)
                    return where + ", over " + a.what + " (" + bytespan(a.at, a.n) + ")";
            blocks.emplace_back(at, static_cast<unsigned long>(k));
        }
    }
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 1; i < blocks.size(); i++) {
        const auto &a = blocks[i - 1], &b = blocks[i];
        if (b.first == a.first)
            return "its block table puts blocks " + std::to_string(std::min(a.second, b.second)) + " and " +
                   std::to_string(std::max(a.second, b.second)) + " both at byte " + std::to_string(a.first);
        if (b.first < a.first + span)
            return "its block table puts block " + std::to_string(b.second) + " at byte " + std::to_string(b.first) +
                   ", over block " + std::to_string(a.second) + " (" + bytespan(a.first, span) + ")";
    }
    return "";
}

result damaged(const std::string& name, const std::string& what, const std::string& fault)
{
    return failure(name + ": is a damaged " + what + ": " + fault + "; bind a sound copy of the disk");
}

// The size of the image a virtual disk of size bytes holds: an 8-inch
// diskette's when what lies beyond it is less than a sector of zeros.
unsigned long long imagesize(imagedev& disk, unsigned long long size)
{
    for (unsigned long long rx :
         {static_cast<unsigned long long>(RX01_BYTES), static_cast<unsigned long long>(RX02_BYTES)}) {
        if (size <= rx || size - rx >= SECTOR)
            continue;
        unsigned char tail[SECTOR];
        unsigned n = static_cast<unsigned>(size - rx);
        if (!disk.readat(rx, n, tail).ok)
            return size;
        for (unsigned i = 0; i < n; i++)
            if (tail[i] != 0)
                return size;
        return rx;
    }
    return size;
}

// A dynamic disk, read through libvhdi from a host file: the image's own
// file where the disk is all of it, else a copy in memory.
class vhddev : public imagedev {
public:
    vhddev(const vhdilib& lib_, const std::string& name_) : lib(lib_), name(name_) {}
    ~vhddev() override
    {
        if (opened)
            lib.file_close(file, nullptr);
        if (file)
            lib.file_free(&file, nullptr);
        if (copy >= 0)
            ::close(copy);
    }

    // Opens the disk that dev holds; the reason when it cannot be read.
    std::string open(imagedev& dev)
    {
        int fd = -1;
        unsigned long long off = 0;
        if (dev.hostspan(0, dev.size(), fd, off) != dev.size() || off != 0) {
            std::string why = copied(dev);
            if (!why.empty())
                return why;
            fd = copy;
        }
        libvhdi_error_t* error = nullptr;
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        size64_t media = 0;
        if (lib.file_initialize(&file, &error) != 1)
            return lib.why(error);
        opened = lib.file_open(file, path.c_str(), LIBVHDI_OPEN_READ, &error) == 1;
        if (!opened || lib.media_size(file, &media, &error) != 1)
            return lib.why(error);
        length = media;
        return "";
    }

    unsigned long long size() const override { return length; }
    std::string form() const override { return "VHD dynamic disk"; }
    void cut(unsigned long long n) { length = n; }

    result readat(unsigned long long off, unsigned len, unsigned char* buf) override
    {
        if (off > length || len > length - off)
            return failure(name + ": read past the end of the disk");
        while (len > 0) {
            libvhdi_error_t* error = nullptr;
            ssize_t n = lib.read_at(file, buf, len, static_cast<off64_t>(off), &error);
            if (n <= 0)
                return failure(name + ": the dynamic VHD disk cannot be read at byte " + std::to_string(off) + " (" +
                               (n < 0 ? lib.why(error) : "it ends early") + "): is it damaged or cut short?");
            buf += n;
            off += static_cast<unsigned long long>(n);
            len -= static_cast<unsigned>(n);
        }
        return success();
    }

private:
    // Copies the bytes of dev into a file in memory, for libvhdi to open.
    std::string copied(imagedev& dev)
    {
        copy = ::memfd_create("vhd", MFD_CLOEXEC);
        if (copy < 0)
            return std::string("no memory to read it: ") + std::strerror(errno);
        std::vector<unsigned char> buf(1 << 20);
        for (unsigned long long at = 0; at < dev.size();) {
            unsigned n = dev.size() - at < buf.size() ? static_cast<unsigned>(dev.size() - at)
                                                      : static_cast<unsigned>(buf.size());
            result r = dev.readat(at, n, buf.data());
            if (!r.ok)
                return r.why;
            if (!writeall(copy, buf.data(), n))
                return std::string("no memory to read it: ") + std::strerror(errno);
            at += n;
        }
        return "";
    }

    const vhdilib& lib;
    std::string name;
    libvhdi_file_t* file = nullptr;
    bool opened = false;
    int copy = -1;
    unsigned long long length = 0;
};

}   // namespace

bool isvhd(imagedev& image)
{
    unsigned long long size = image.size();
    if (size < FOOTER)
        return false;
    footer head = readfooter(image, 0), tail = readfooter(image, size - FOOTER);
    return head.ok || head.damaged || tail.ok || tail.damaged;
}

result pushvhd(devstack& stack, const std::string& name, probe p)
{
    (void)p;
    imagedev& below = stack.top();
    unsigned long long size = below.size();
    if (size < FOOTER)
        return success();
    footer head = readfooter(below, 0), tail = readfooter(below, size - FOOTER);
    // A footer's checksum that fails is damage, unless the bytes are no disk
    // of that type: a fixed disk of another size, a copy at byte 0 of a type
    // that has none.
    if (tail.damaged && (tail.type != FIXED || tail.size + FOOTER == size))
        return damaged(name, "VHD disk",
                       "its footer (at byte " + std::to_string(size - FOOTER) + ") fails its checksum");
    if (head.damaged && head.type != FIXED)
        return damaged(name, "VHD disk", "its footer (at byte 0) fails its checksum");
    footer f = head.ok && head.type != FIXED ? head : tail;
    if (!f.ok)
        return success();
    if (f.type == FIXED) {
        // The data, then the footer: any other size is no fixed disk.
        if (f.size + FOOTER != size)
            return success();
        auto disk = std::make_unique<windowdev>(below, 0, f.size, name, "VHD fixed disk");
        unsigned long long n = imagesize(*disk, f.size);
        stack.push(std::make_unique<windowdev>(below, 0, n, name, "VHD fixed disk"));
        return success();
    }
    if (f.type == DIFFERENCING)
        return failure(name +
                       ": is a differencing VHD disk, which holds only what changed from its parent disk; "
                       "merge the two into one (qemu-img convert -O raw) and bind that");
    if (f.type != DYNAMIC)
        return success();
    std::string why = dynamicfault(below, f);
    if (!why.empty())
        return damaged(name, "dynamic VHD disk", why);
    const vhdilib* lib = loadvhdilib(why);
    if (!lib)
        return failure(name + ": is a dynamic VHD disk, and libvhdi, which reads it, cannot be loaded (" + why +
                       "); install libvhdi1, or convert it to a raw image (qemu-img convert -O raw) and bind that");
    auto disk = std::make_unique<vhddev>(*lib, name);
    why = disk->open(below);
    if (!why.empty())
        return failure(name + ": is a dynamic VHD disk that cannot be read: " + why);
    disk->cut(imagesize(*disk, disk->size()));
    stack.push(std::move(disk));
    return success();
}

}   // namespace dos
