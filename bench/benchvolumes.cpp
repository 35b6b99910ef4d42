// benchvolumes.cpp --- the volumes and host files the benchmark cases copy and list
#include "bench/benchvolumes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/imdwriter.h"
#include "tests/support/volbuilder.h"

namespace bench {

namespace {

// Bytes that do not repeat or compress, so no layer gets them cheaply.
vb::bytes noise(std::size_t n, unsigned long long seed)
{
    vb::bytes b(n, '\0');
    // The odd multiplier gives each seed its own start, and the constant keeps seed 0 from
    // starting at zero, a state the shifts below could never leave.
    unsigned long long x = 0x9e3779b97f4a7c15ull ^ (seed * 0xbf58476d1ce4e5b9ull);
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    return b;
}

}   // namespace

std::string manyname(unsigned i)
{
    // Sixteen bytes hold the longest name: F, ten digits, .DAT and the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "F%04u.DAT", i);
    return name;
}

bool manyfiles(unsigned n, const std::string& image, const std::string& hostdir)
{
    const unsigned per = vb::segment::room(0);
    vb::volume v;
    v.volid = "MANYFILES";
    // Rounds up, so that per + 1 files get two segments and no files get none.
    unsigned segments = (n + per - 1) / per;
    v.segments.resize(segments);
    for (unsigned i = 0; i < n; i++) {
        vb::bytes data = noise(vb::BLOCK, i + 1);
        // Entries go in file order, so segments fill from the first and only the last can be
        // short. Days stop at 28 to suit every month: i = 30 gives day 3 of month 7.
        v.segments[i / per].entries.push_back(vb::file(manyname(i), data, vb::dateword(1 + i % 28, 1 + i % 12, 1985)));
        if (!vb::save(hostdir + "/" + manyname(i), data))
            return false;
    }
    // A full segment needs no end marker; the others get one.
    for (auto& s : v.segments)
        s.eos = s.entries.size() < per;
    // Each segment adds two blocks and each file one.
    v.blocks = 6 + 2 * segments + n;
    return vb::save(image, v.image());
}

bool bigfile(const std::string& image, const std::string& capture, const std::string& plain, unsigned lead)
{
    vb::bytes data = noise(static_cast<std::size_t>(BIGBLOCKS) * vb::BLOCK, 7);
    std::vector<vb::entry> files;
    // With lead 2, BIG.DAT moves from byte 35840 to 36864, which is nine pages of 4096.
    if (lead)
        files.push_back(vb::file("LEAD.DAT", noise(lead * vb::BLOCK, 8), vb::dateword(14, 3, 1985)));
    files.push_back(vb::file("BIG.DAT", data, vb::dateword(14, 3, 1985)));
    vb::volume v = vb::onesegment(files, BIGVOLUME);
    v.volid = "BIGFILE";
    vb::bytes img = v.image();
    if (!vb::save(image, img) || !vb::save(plain, data))
        return false;
    if (capture.empty())
        return true;
    // 256 cylinders of two heads of 128 sectors: 65536 sectors.
    imdw::capture c = imdw::fromlogical(img, 128, 2);
    return vb::save(capture, imdw::write(c));
}

bool ascapture(const std::string& image, const std::string& capture)
{
    std::ifstream in(image, std::ios::binary);
    std::ostringstream img;
    img << in.rdbuf();
    // Reading through the buffer leaves the state of in alone, so this is false when the image did
    // not open, and no capture is written.
    return in && vb::save(capture, imdw::write(imdw::fromlogical(img.str(), 10, 2)));
}

bool fillerfiles(unsigned n, const std::string& dir)
{
    for (unsigned i = 0; i < n; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "/other%05u.txt", i);
        // O_EXCL makes a name already there a failure, so success means n new entries.
        int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

}   // namespace bench
