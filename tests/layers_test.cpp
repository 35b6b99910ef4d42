// layers_test.cpp --- volcat --layers: how each form of image is read, one line a layer, on builder volumes
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/imdwriter.h"
#include "tests/support/packwriter.h"
#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/simhtrailer.h"
#include "tests/support/vhdwriter.h"
#include "tests/support/volbuilder.h"

namespace {

using vb::bytes;

runresult layers(const scratch& s, const std::string& image, bool json = false)
{
    std::vector<std::string> args = {"--layers", "-i", image};
    if (json)
        args.insert(args.begin(), "--json");
    return runprog(VOLCAT_BIN, args, {}, s.dir);
}

bytes volume(unsigned blocks)
{
    return vb::onesegment({vb::file("A.TXT", vb::blocks(2, 'a'))}, blocks).image();
}

// n as the listing writes it: a blank between groups of three digits.
std::string grouped(unsigned long long n)
{
    std::string t = std::to_string(n);
    for (std::size_t at = t.size(); at > 3; at -= 3)
        t.insert(at - 3, " ");
    return t;
}

}   // namespace

// Every form the readers take, alone and combined, says each of its layers,
// the outermost first: the file, what it was unpacked from, the filters the
// table of forms pushed, the partition or file of a volume it is, and the
// volume.  The columns line up on the longest name and form.
TEST(Layers, EachFormSaysItsLayers)
{
    scratch s;
    const bytes rx01 = volume(494), rx02 = volume(988);
    const bytes raw01 = vb::toraw(rx01, vb::SINGLE), raw02 = vb::toraw(rx02, vb::DOUBLE);
    const bytes imd = imdw::write(imdw::fromraw(raw01));
    const bytes trailed = vb::withtrailer(rx01, "RX01", 512);
    const bytes gz = pw::compress(rx01, pw::GZIP);
    const bytes tgz = pw::archive({{"rx.dsk", raw01}}, pw::TAR, pw::GZIP);
    const bytes zip = pw::archive({{"a.dsk", rx01}, {"b.dsk", rx02}}, pw::ZIP);
    const bytes outer = vb::onesegment({vb::file("LD1.DSK", rx01)}, 800).image();
    const bytes fixed = vhdw::fixed(trailed);
    const struct {
        const char* file;
        bytes data;
        const char* image;   // what -i names
        std::string want;
    } cases[] = {
        {"v.dsk", rx01, "v.dsk",
         "v.dsk  file          252 928 bytes\n"
         "       RT-11 volume  494 blocks\n"},
        {"v.rx01", raw01, "v.rx01",
         "v.rx01  file                 256 256 bytes\n"
         "        RX01 physical order  252 928 bytes\n"
         "        RT-11 volume         494 blocks\n"},
        {"v.rx02", raw02, "v.rx02",
         "v.rx02  file                 512 512 bytes\n"
         "        RX02 physical order  505 856 bytes\n"
         "        RT-11 volume         988 blocks\n"},
        {"v.imd", imd, "v.imd",
         "v.imd  file                 " + grouped(imd.size()) +
             " bytes\n"
             "       ImageDisk            256 256 bytes\n"
             "       RX01 physical order  252 928 bytes\n"
             "       RT-11 volume         494 blocks\n"},
        {"v.rx50", vb::torx50(volume(800)), "v.rx50",
         "v.rx50  file              409 600 bytes\n"
         "        RX50 drive order  409 600 bytes\n"
         "        RT-11 volume      800 blocks\n"},
        {"t.dsk", trailed, "t.dsk",
         "t.dsk  file          253 440 bytes\n"
         "       SIMH trailer  512 bytes at 252 928\n"
         "       RT-11 volume  494 blocks\n"},
        {"t.vhd", fixed, "t.vhd",
         "t.vhd  file            253 952 bytes\n"
         "       VHD fixed disk  253 440 bytes\n"
         "       SIMH trailer    512 bytes at 252 928\n"
         "       RT-11 volume    494 blocks\n"},
        {"v.dsk.gz", gz, "v.dsk.gz",
         "v.dsk.gz  file          " + grouped(gz.size()) +
             " bytes\n"
             "          gzip          252 928 bytes\n"
             "          RT-11 volume  494 blocks\n"},
        {"kit.tar.gz", tgz, "kit.tar.gz@rx.dsk",
         "kit.tar.gz         file                 " + grouped(tgz.size()) +
             " bytes\n"
             "kit.tar.gz@rx.dsk  gzip, tar member     256 256 bytes\n"
             "                   RX01 physical order  252 928 bytes\n"
             "                   RT-11 volume         494 blocks\n"},
        {"kit.zip", zip, "kit.zip@b.dsk",
         "kit.zip        file          " + grouped(zip.size()) +
             " bytes\n"
             "kit.zip@b.dsk  zip member    505 856 bytes\n"
             "               RT-11 volume  988 blocks\n"},
        {"o.dsk", outer, "o.dsk@LD1.DSK",
         "o.dsk          file           409 600 bytes\n"
         "o.dsk@LD1.DSK  volume's file  252 928 bytes at 4 096\n"
         "               RT-11 volume   494 blocks\n"},
    };
    for (const auto& c : cases) {
        s.put(c.file, c.data);
        runresult r = layers(s, c.image);
        EXPECT_EQ(r.status, 0) << c.image << ": " << r.err;
        EXPECT_EQ(r.out, c.want) << c.image;
        EXPECT_EQ(r.err, "") << c.image;
    }
}

// A partition of a big disk is a window of it, named with its number.
TEST(Layers, APartitionIsAWindowOfTheDisk)
{
    scratch s;
    s.put("big.dsk", vb::partitions(vb::bigdisk()));
    runresult r = layers(s, "big.dsk@1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "big.dsk    file          68 644 864 bytes\n"
              "big.dsk@1  partition 1   33 554 432 bytes at 33 554 432\n"
              "           RT-11 volume  65 536 blocks\n");
}

// The same as one document, each layer with the image it belongs to; a form
// not read is refused as a listing refuses it, and nothing is written on
// standard output.
TEST(Layers, AsJsonAndRefused)
{
    scratch s;
    s.put("kit.tar.gz", pw::archive({{"rx.dsk", vb::toraw(volume(494), vb::SINGLE)}}, pw::TAR, pw::GZIP));
    runresult r = layers(s, "kit.tar.gz@rx.dsk", true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"layers\": [\n  {\"image\": \"kit.tar.gz\", \"form\": \"file\", \"bytes\": "),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("},\n  {\"image\": \"kit.tar.gz@rx.dsk\", \"form\": \"gzip, tar member\", \"bytes\": 256256},\n"
                   "  {\"image\": \"kit.tar.gz@rx.dsk\", \"form\": \"RX01 physical order\", \"bytes\": 252928},\n"
                   "  {\"image\": \"kit.tar.gz@rx.dsk\", \"form\": \"RT-11 volume\", \"blocks\": 494}\n]}\n"),
        std::string::npos)
        << r.out;

    bytes td(4096, '\0');
    td.replace(0, 6, std::string("TD\0\0\x15\0", 6));
    s.put("t.td0", td);
    r = layers(s, "t.td0");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Disk problem: t.td0: is a Teledisk capture"), std::string::npos) << r.err;

    r = runprog(VOLCAT_BIN, {"--layers", "--check", "-i", "kit.tar.gz@rx.dsk"}, {}, s.dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--check and --layers are two reports"), std::string::npos) << r.err;
}
