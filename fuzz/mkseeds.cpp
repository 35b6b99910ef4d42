// mkseeds.cpp --- writes the fuzz targets' seed corpora with the volume builder
//
// mkseeds VOLUME-DIR IMD-DIR DEST-DIR: small volumes of every shape the reader
// knows (logical, raw 8-inch single and double density, with a simulator's
// trailer; several segments, extra bytes per entry, damaged chains), ImageDisk
// captures of some of them, some volumes compressed or in archives, VHD disks
// (one larger than a partition), volumes holding volumes as their INNER.DSK
// (which the fuzz target reads in turn), and destinations with RT-11 names for
// fuzz_dest.
// Seeds are kept small so the fuzzer's mutations stay cheap.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/imdwriter.h"
#include "tests/support/simhtrailer.h"
#include "tests/support/tdwriter.h"
#include "tests/support/packwriter.h"
#include "tests/support/vhdwriter.h"
#include "tests/support/volbuilder.h"

namespace {

struct seed {
    std::string name;
    vb::bytes bytes;
};

vb::bytes text(const std::string& line, unsigned blocks)
{
    vb::bytes b;
    while (b.size() < blocks * vb::BLOCK)
        b += line;
    b.resize(blocks * vb::BLOCK);
    return b;
}

// A few files of each kind an entry can describe.
std::vector<vb::entry> some_files()
{
    return {
        vb::file("HELLO.MAC", text("\t.TITLE\tHELLO\r\n", 2), vb::dateword(12, 3, 1985)),
        vb::file("HELLO.SAV", 3, vb::dateword(7, 1, 2025), true),
        vb::unused(4),
        vb::file("EMPTY.DAT", 0),
        vb::file("README", text("RT-11 sample\r\n", 1), vb::dateword(31, 12, 1999)),
    };
}

vb::volume small_volume(unsigned blocks)
{
    vb::volume v = vb::onesegment(some_files(), blocks);
    v.volid = "FUZZ";
    v.owner = "SEED";
    return v;
}

// Two segments, two extra bytes per entry, a tentative and a protected entry.
vb::volume chained_volume()
{
    vb::volume v;
    v.blocks = 64;
    vb::segment one;
    one.extr = 2;
    one.entries = {vb::file("A.MAC", 2), vb::file("B B.OBJ", 1, vb::dateword(1, 2, 2004), true), vb::unused(3)};
    one.entries[2].status = vb::TENT;
    vb::segment two;
    two.extr = 2;
    two.entries = {vb::file("C.TXT", text("second segment\r\n", 1)), vb::unused(20)};
    v.segments = {one, two, vb::segment()};
    return v;
}

// A first segment filled to the last entry, with no end-of-segment marker.
vb::volume full_segment()
{
    vb::volume v;
    v.blocks = 120;
    vb::segment s;
    s.eos = false;
    for (unsigned k = 0; k < vb::segment::room(0); k++)
        s.entries.push_back(k % 2 ? vb::unused(1) : vb::file("F" + std::to_string(k) + ".DAT", 1));
    v.segments = {s};
    return v;
}

// A second segment filled to its last entry, its marker in the spare word
// after it, and a first segment that holds the free space: the writer enters
// files into the first and keeps the second as it is.
vb::bytes spare_marker()
{
    vb::volume v;
    v.blocks = 200;
    vb::segment one;
    one.entries = {vb::unused(100)};
    vb::segment two;
    for (unsigned k = 0; k < vb::segment::room(0); k++)
        two.entries.push_back(vb::file("F" + std::to_string(k) + ".DAT", 1));
    v.segments = {one, two};
    vb::bytes img = v.image();
    vb::putword(img, 8 * vb::BLOCK + 10 + vb::segment::room(0) * vb::segment::step(0), vb::EOS);
    return img;
}

// Entries so long (400 extra bytes) that a segment holds two of them.
vb::volume long_entries()
{
    vb::volume v;
    v.blocks = 40;
    vb::segment one;
    one.extr = 400;
    one.entries = {vb::file("L.DAT", 1), vb::unused(4)};
    vb::segment two;
    two.extr = 400;
    two.entries = {vb::unused(10)};
    v.segments = {one, two};
    return v;
}

// Segment chains that leave the directory and that loop.
vb::volume damaged_chain(unsigned next1, unsigned next2)
{
    vb::volume v;
    v.blocks = 40;
    vb::segment one;
    one.next = next1;
    one.entries = {vb::file("ONE.DAT", 1)};
    vb::segment two;
    two.next = next2;
    two.entries = {vb::file("TWO.DAT", 1), vb::unused(5)};
    v.segments = {one, two};
    return v;
}

// Files whose areas run past the end of the image.
vb::volume past_the_end()
{
    vb::volume v = vb::onesegment({vb::file("BIG.DAT", 400), vb::file("HUGE.DAT", 65535)}, 24);
    return v;
}

vb::volume no_entries()
{
    vb::volume v;
    v.blocks = 16;
    v.segments = {vb::segment()};
    return v;
}

// A volume whose file INNER.DSK holds the bytes given, after a file of text.
vb::bytes holding(const vb::bytes& inner)
{
    vb::bytes padded = inner + vb::bytes((vb::BLOCK - inner.size() % vb::BLOCK) % vb::BLOCK, '\0');
    unsigned blocks = static_cast<unsigned>(padded.size() / vb::BLOCK);
    return vb::onesegment({vb::file("README.TXT", text("outer\r\n", 1)), vb::file("INNER.DSK", padded)}, blocks + 14)
        .image();
}

// A volume whose INNER.DSK begins at block 0 and is all of it: it holds itself.
vb::volume self_holding()
{
    vb::volume v;
    v.blocks = 16;
    vb::segment s;
    s.strt = 0;
    s.entries = {vb::file("INNER.DSK", 16)};
    v.segments = {s};
    return v;
}

vb::bytes teledisk_rx50()
{
    imdw::capture c = imdw::fromlogical(vb::torx50(small_volume(800).image()), 10, 1);
    c.mark(3, 0, 4, imdw::DATAERROR);
    c.mark(5, 0, 2, imdw::UNAVAILABLE);
    return tdw::write(c);
}

std::vector<seed> volume_seeds()
{
    vb::bytes rx01 = vb::toraw(small_volume(vb::RX01BLOCKS).image(), vb::SINGLE);
    vb::bytes rx02 = vb::toraw(chained_volume().image(), vb::DOUBLE);
    return {
        {"small.dsk", small_volume(24).image()},
        {"chained.dsk", chained_volume().image()},
        {"full.dsk", full_segment().image()},
        {"spare.dsk", spare_marker()},
        {"long.dsk", long_entries().image()},
        {"beyond.dsk", damaged_chain(2, 5).image()},
        {"loop.dsk", damaged_chain(2, 1).image()},
        {"past.dsk", past_the_end().image()},
        {"empty.dsk", no_entries().image()},
        {"short.dsk", small_volume(24).image().substr(0, 7 * vb::BLOCK)},
        {"single.rx01", rx01},
        {"double.rx02", rx02},
        {"trailer.rx01", vb::withtrailer(rx01, "RX01", 128)},
        {"drive.rx50", vb::torx50(chained_volume().image())},
        // Teledisk captures, read by libdsk: an RX50 in its drive's layout
        // with a bad sector, an RX02 whose track 0 is of single density, and
        // an RX01 in the advanced compression.
        {"rx50.td0", teledisk_rx50()},
        {"rx02.td0", tdw::write(imdw::fromraw(rx02))},
        {"advanced.td0", tdw::advanced(tdw::write(imdw::fromraw(rx01)))},
        {"trailer.dsk", vb::withtrailer(small_volume(24).image(), "RK05", 512)},
        // Compressed files and archives, unpacked before the volume is read.
        {"small.dsk.gz", pw::compress(small_volume(24).image(), pw::GZIP)},
        {"chained.dsk.bz2", pw::compress(chained_volume().image(), pw::BZIP2)},
        {"small.dsk.xz", pw::compress(small_volume(24).image(), pw::XZ)},
        {"small.dsk.zst", pw::compress(small_volume(24).image(), pw::ZSTD)},
        {"small.dsk.lz", pw::compress(small_volume(24).image(), pw::LZIP)},
        {"one.zip", pw::archive({{"small.dsk", small_volume(24).image()}}, pw::ZIP)},
        {"two.zip", pw::archive({{"a.dsk", small_volume(24).image()}, {"b.dsk", no_entries().image()}}, pw::ZIP)},
        {"one.tar", pw::archive({{"d/small.dsk", small_volume(24).image()}}, pw::TAR)},
        {"one.tar.gz", pw::archive({{"chained.dsk", chained_volume().image()}}, pw::TAR, pw::GZIP)},
        {"one.7z", pw::archive({{"small.dsk", small_volume(24).image()}}, pw::SEVENZIP)},
        // VHD disks: fixed, dynamic, an 8-inch diskette padded to a whole
        // sector, and one of three partitions whose first holds a volume.
        {"fixed.vhd", vhdw::fixed(small_volume(24).image())},
        {"dynamic.vhd", vhdw::dynamic(chained_volume().image(), 4096, 64 * vb::BLOCK)},
        {"rx01.vhd", vhdw::dynamic(rx01, 4096, rx01.size() + 256)},
        {"parts.vhd", vhdw::dynamic(small_volume(24).image(), 16384, (2ULL * vb::PARTITION + 24) * vb::BLOCK)},
        // Volumes inside volumes: one, two deep, one that holds itself, and
        // a compressed one.
        {"inner.dsk", holding(small_volume(24).image())},
        {"nested.dsk", holding(holding(chained_volume().image()))},
        {"self.dsk", self_holding().image()},
        {"innergz.dsk", holding(pw::compress(small_volume(24).image(), pw::GZIP))},
    };
}

std::vector<seed> imd_seeds()
{
    vb::bytes rx01 = vb::toraw(small_volume(vb::RX01BLOCKS).image(), vb::SINGLE);
    vb::bytes rx02 = vb::toraw(chained_volume().image(), vb::DOUBLE);
    imdw::options rotated;
    rotated.rotate = 5;
    rotated.maps = true;
    imdw::capture bad = imdw::fromraw(rx01);
    bad.mark(2, 0, 20, imdw::DATAERROR);
    bad.mark(3, 0, 7, imdw::UNAVAILABLE);
    imdw::options plain02;
    plain02.single0 = false;
    return {
        {"single.imd", imdw::write(imdw::fromraw(rx01))},
        {"double.imd", imdw::write(imdw::fromraw(rx02, rotated))},
        {"double-plain.imd", imdw::write(imdw::fromraw(rx02, plain02))},
        {"badsectors.imd", imdw::write(bad)},
        {"logical.imd", imdw::write(imdw::fromlogical(small_volume(32).image(), 8, 2))},
        {"uncompressed.imd", imdw::write(imdw::fromlogical(chained_volume().image(), 9, 1), false)},
        {"rx50.imd", imdw::write(imdw::fromlogical(vb::torx50(small_volume(800).image()), 10, 1))},
    };
}

bool writeall(const std::string& dir, const std::vector<seed>& seeds)
{
    for (const seed& s : seeds) {
        if (!vb::save(dir + "/" + s.name, s.bytes)) {
            std::fprintf(stderr, "mkseeds: cannot write %s/%s\n", dir.c_str(), s.name.c_str());
            return false;
        }
    }
    return true;
}

bool makedirs(const std::string& path)
{
    for (std::size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0777);
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// fuzz_dest inputs: a destination as typed, a newline, RT-11 names of six
// and three bytes.  The destinations meet what the scratch tree holds: the
// directories out, OUT and Out, links, a FIFO, the bound image, "." and "..".
std::vector<seed> dest_seeds()
{
    const char* const dests[] = {
        "",
        "out",
        "OUT",
        "Out\\",
        "\\out\\*.*",
        "link",
        "sub\\deep",
        "..\\..\\..\\outside",
        "\\..\\outside\\victim",
        "x.txt",
        "new.",
        "rt.dsk",
        "fifo.mac",
        "*.mac",
        ".",
        "..\\",
        "sub.",
        "documents.",
        "a/b/c/",
        "out*",
        "...",
        "OUT\\HELLO.MAC",
    };
    const char* const names =
        "HELLO MAC"
        "NEW   MAC"
        "FIFO  MAC"
        "RT    DSK"
        "\0\0\0\0\0\0\0\0\0"
        ".     \0\0\0"
        "..    \0\0\0"
        "../../   "
        "A/B   C\\D";
    std::vector<seed> all;
    int n = 0;
    for (const char* d : dests) {
        std::string in = std::string(d) + "\n";
        in.append(names + 9 * (n % 9), 9);
        in.append(names + 9 * ((n + 4) % 9), 9);
        all.push_back({"dest" + std::to_string(n++), in});
    }
    return all;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkseeds VOLUME-DIR IMD-DIR DEST-DIR\n");
        return 2;
    }
    if (!makedirs(argv[1]) || !makedirs(argv[2]) || !makedirs(argv[3])) {
        std::fprintf(stderr, "mkseeds: cannot make the seed folders\n");
        return 1;
    }
    return writeall(argv[1], volume_seeds()) && writeall(argv[2], imd_seeds()) && writeall(argv[3], dest_seeds()) ? 0
                                                                                                                  : 1;
}
