// mounttree_test.cpp --- what volmount shows of odd and damaged volumes, its own code run without a kernel mount
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "dos/host.h"
#include "tests/support/faultdev.h"
#include "tests/support/scratch.h"
#include "tests/support/sharedimages.h"
#include "tests/volfixture.h"
#include "volmount/mounttree.h"

namespace {

// Thrown by the exit hook: a volume the mount refuses ends the scan, not the test.
struct refused {
    int status;
};

[[noreturn]] void throwexit(int status)
{
    throw refused{status};
}

// The tree volmount mounts for an image file, bound to drive D as volmount
// binds it; ok is false when the scan refused the volume.
struct scanned {
    scratch s;
    mounttree tree;
    bool ok = false;

    explicit scanned(const vb::bytes& image, bool text = false, const std::string& name = "image.dsk")
    {
        std::string path = s.put(name, image);
        dos::bindimage(tree.drive, path, path);
        dos::thehost().exithook = throwexit;
        try {
            tree.scan();
            ok = true;
        } catch (const refused&) {
        }
        dos::thehost().exithook = nullptr;
        tree.opts.text = text;
        std::string why;
        if (ok && text)
            ok = tree.converttext(why);
    }
    ~scanned() { dos::thehost().drives.unbind(tree.drive); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> n;
        for (const mountfile& f : tree.files)
            n.push_back(f.name);
        return n;
    }
};

// A file of one block whose nine name places (NAME, then EXT) hold these
// characters as they are.
vb::entry placed(const std::string& nine, char tag = 'n')
{
    vb::entry e = vb::file("X", vb::blocks(1, tag));
    e.name = vb::rad50words(nine);
    return e;
}

// Everything the mount shows of each file agrees: one name of its own that
// finds it, a size that the reads give, the bytes of its blocks (or of their
// text), nothing at or past its end, and host ranges that hold its bytes.
void consistent(mounttree& t, const std::string& what)
{
    std::set<std::string> names;
    for (mountfile& f : t.files) {
        const std::string at = what + ": " + f.name;
        EXPECT_TRUE(names.insert(f.name).second) << at << ": shown twice";
        EXPECT_TRUE(!f.name.empty() && f.name != "." && f.name != ".." &&
                    f.name.find_first_of(std::string("/\0", 2)) == std::string::npos)
            << at << ": no host name";
        EXPECT_EQ(t.find(f.name), &f) << at;
        std::string raw, why;
        const bool whole = t.rawbytes(f, raw, why);
        EXPECT_EQ(t.readswhole(f), whole) << at;
        std::string converted;
        if (f.text) {
            EXPECT_TRUE(t.textof(f, converted, why)) << at;
        }
        const std::string& shown = f.text ? converted : raw;
        EXPECT_EQ(f.size, f.text ? static_cast<long long>(converted.size()) : f.blocks * 512LL) << at;

        // Read as a reader reads, in pieces that cross blocks, to the end or
        // the first failure.
        std::string got, buf(70000, '\0');
        for (long n; (n = t.read(f, static_cast<long long>(got.size()), buf.size(), &buf[0], why)) > 0;)
            got.append(buf, 0, static_cast<std::size_t>(n));
        if (whole)
            EXPECT_TRUE(got == shown) << at << ": " << got.size() << " bytes read, other than its " << shown.size();
        else
            EXPECT_LT(static_cast<long long>(got.size()), f.size) << at << ": read whole, but its blocks do not";
        for (long long off : {f.size, f.size + 1, 1LL << 31, 1LL << 32, 1LL << 62})
            EXPECT_EQ(t.read(f, off, 512, &buf[0], why), 0) << at << ": at " << off;
        EXPECT_EQ(t.read(f, -1, 512, &buf[0], why), -EINVAL) << at;
        if (!whole || f.size == 0)
            continue;
        EXPECT_EQ(t.read(f, f.size - 1, 512, &buf[0], why), 1) << at;
        EXPECT_EQ(buf[0], shown.back()) << at;
        // The ranges the kernel is handed to move from the image file.
        const std::pair<long long, unsigned long> ranges[] = {{0, static_cast<unsigned long>(f.size)},
                                                              {f.size - 1, 1},
                                                              {f.size / 3, static_cast<unsigned long>(f.size / 2)}};
        for (const auto& r : ranges) {
            int fd = -1;
            long long pos = 0;
            if (r.second == 0 || !t.inhost(f, r.first, r.second, fd, pos))
                continue;
            std::string host(r.second, '\0');
            EXPECT_EQ(::pread(fd, &host[0], host.size(), pos), static_cast<ssize_t>(host.size())) << at;
            EXPECT_EQ(host, shown.substr(static_cast<std::size_t>(r.first), r.second)) << at << ": at " << r.first;
        }
    }
}

// A volume of one segment whose entries are these, the files laid one after
// another from block 8, and the image the first blocks of it.
vb::bytes cut(const std::vector<vb::entry>& entries, std::size_t bytes)
{
    return vb::onesegment(entries).image().substr(0, bytes);
}

}   // namespace

// Each name a volume's nine places can spell is a host name of its own, the
// one volget's copy gives it: a name that would be "." or ".." (the directory
// or its parent) has its dots as "_".
TEST(Mounttree, NamesAreHostNamesOfTheirOwn)
{
    const struct {
        std::vector<std::string> nine;    // each file's name places
        std::vector<std::string> shown;   // the names shown, in directory order
    } cases[] = {
        {{"FOO   MAC", "NOTES    "}, {"FOO.MAC", "NOTES"}},
        {{"      .  "}, {"_"}},   // ".": once shown as "..", the parent
        {{".     .  "}, {"__"}},
        {{"      .. "}, {"__"}},
        {{"..    .  "}, {"..."}},
        {{"A.       ", "A     .  "}, {"A.", "A~2."}},
        {{" A    MAC", "A B   MAC"}, {".MAC", "A.MAC"}},   // a blank ends a name
        {{"A/B   C/D"}, {"A_B.C_D"}},
        {{"         ", "      .  ", ".        ", "..       "}, {"_", "_~2", "_~3", "__"}},
        {{"A.B   C  ", "A     B.C", "A.B.C    "}, {"A.B.C", "A.B~2.C", "A.B~3.C"}},
    };
    for (const auto& c : cases) {
        std::vector<vb::entry> files;
        for (const std::string& n : c.nine)
            files.push_back(placed(n));
        scanned v(vb::onesegment(files).image());
        ASSERT_TRUE(v.ok) << c.nine[0];
        EXPECT_EQ(v.names(), c.shown) << c.nine[0];
        consistent(v.tree, c.nine[0]);
    }
}

// Damaged and odd volumes, mounted as they are and with -o text: whatever the
// directory says, the mount's names, sizes and reads agree with one another
// and with the blocks.
TEST(Mounttree, DamagedVolumesShowWhatTheirBlocksHold)
{
    vb::bytes text = "LINE\r\n";
    text.resize(512, '\0');
    vb::volume longer;   // a file that runs past the volume's last block
    longer.segments.resize(1);
    longer.segments[0].entries = {vb::file("A.TXT", text), vb::file("BIG.DAT", 60000u)};
    vb::volume status = vb::onesegment({vb::file("T.DAT", vb::blocks(1, 't')), vb::file("D.DAT", vb::blocks(1, 'd')),
                                        vb::file("PT.DAT", vb::blocks(1, 'p')), vb::file("PE.DAT", text)});
    status.segments[0].entries[0].status = vb::TENT;
    status.segments[0].entries[1].status = vb::EMPTY;
    status.segments[0].entries[2].status = vb::PERM | vb::TENT;
    status.segments[0].entries[3].status = vb::PERM | vb::EMPTY;
    vb::volume full;   // entries with 64 extra bytes fill the segment: no room for the marker
    full.segments.resize(1);
    full.segments[0].extr = 64;
    full.segments[0].eos = false;
    for (int i = 0; i < 13; i++)
        full.segments[0].entries.push_back(vb::file("F" + std::to_string(i) + ".TXT", text));
    vb::volume anywhere;   // segments whose areas start at the home block and past the image
    anywhere.segments.resize(2);
    anywhere.segments[0].strt = 0;
    anywhere.segments[0].entries = {vb::file("BOOT.SYS", 12u), vb::file("REST.DAT", 100u)};
    anywhere.segments[1].strt = 65000;
    anywhere.segments[1].entries = {vb::file("FAR.DAT", 2u)};
    vb::volume many;   // 31 full segments of one name
    many.blocks = 3000;
    many.segments.resize(31);
    for (vb::segment& s : many.segments)
        s.entries.assign(vb::segment::room(0) - 1, vb::file("ABCDEF.MAC", 0u));
    many.segments[30].entries.push_back(vb::file("ABCDEF.MAC", text));
    vb::volume wide;   // 31 segments of files of 65535 blocks that lie past the image
    wide.segments.resize(31);
    for (vb::segment& s : wide.segments) {
        s.strt = 100;
        s.entries.assign(vb::segment::room(0) - 1, vb::file("LONG.DAT", 65535u));
    }
    vb::volume shared;   // 31 segments whose areas all begin at one text of 1000 blocks
    shared.blocks = 1100;
    shared.segments.resize(31);
    vb::bytes lines;
    while (lines.size() < 1000 * 512)
        lines += "LINE " + std::to_string(lines.size()) + "\r\n";
    lines.resize(1000 * 512);
    for (std::size_t i = 0; i < shared.segments.size(); i++) {
        shared.segments[i].strt = 70 + i;
        shared.segments[i].entries = {vb::file("T" + std::to_string(i) + ".TXT", 1000u - 31)};
    }
    shared.segments[0].entries[0].data = lines.substr(0, (1000 - 31) * 512);
    vb::volume huge = vb::onesegment({vb::file("HUGE.DAT", 65000u), vb::file("TAIL.TXT", text)}, 65535);

    const struct {
        const char* what;
        vb::bytes image;
    } cases[] = {
        {"a file cut at a block", cut({vb::file("A.TXT", text), vb::file("B.DAT", vb::blocks(10, 'b'))}, 14 * 512)},
        {"a file cut inside a block",
         cut({vb::file("A.TXT", text), vb::file("B.DAT", vb::blocks(10, 'b'))}, 14 * 512 + 100)},
        {"a file longer than the volume", longer.image()},
        {"empty files",
         vb::onesegment({vb::file("Z.DAT", 0u), vb::file("A.TXT", text), vb::file("Z.TXT", 0u)}).image()},
        {"tentative, deleted and odd status words", status.image()},
        {"a segment full to its last byte", full.image()},
        {"areas from block 0 and past the image", anywhere.image()},
        {"2232 files of one name", many.image()},
        {"a file of 65000 blocks", huge.image()},
        // -o text once took minutes to mount it: every file's bytes were made
        // before the first block was found missing.
        {"2201 files of 65535 blocks past the image", wide.image()},
        // -o text held the text of each whole, 31 times the image.
        {"31 files of one text", shared.image()},
    };
    for (const auto& c : cases)
        for (bool astext : {false, true}) {
            scanned v(c.image, astext);
            ASSERT_TRUE(v.ok) << c.what;
            EXPECT_FALSE(v.tree.files.empty()) << c.what;
            consistent(v.tree, std::string(c.what) + (astext ? " (text)" : ""));
        }
    // Readers of two texts in turn each get their own.
    {
        scanned v(shared.image(), true);
        ASSERT_TRUE(v.ok);
        mountfile& a = v.tree.files[0];
        mountfile& b = v.tree.files[1];
        ASSERT_TRUE(a.text && b.text);
        std::string ta, tb, why;
        ASSERT_TRUE(v.tree.textof(a, ta, why) && v.tree.textof(b, tb, why));
        EXPECT_NE(ta, tb);
        char buf[5000];
        for (long long off = 0; off < 200000; off += 40000) {
            ASSERT_EQ(v.tree.read(a, off, sizeof buf, buf, why), static_cast<long>(sizeof buf));
            EXPECT_EQ(std::string(buf, sizeof buf), ta.substr(static_cast<std::size_t>(off), sizeof buf));
            ASSERT_EQ(v.tree.read(b, off, sizeof buf, buf, why), static_cast<long>(sizeof buf));
            EXPECT_EQ(std::string(buf, sizeof buf), tb.substr(static_cast<std::size_t>(off), sizeof buf));
        }
    }
    // And the real volumes, raw diskettes among them.
    if (!haveshared())
        return;
    for (const char* img : {"ib11rt.dsk", "dsd060016a.rx01", "basic11_v21.rx02", "peer_rt11.dsk"})
        for (bool astext : {false, true}) {
            scanned v(readfile(sharedimage(img)), astext, img);
            ASSERT_TRUE(v.ok) << img;
            EXPECT_FALSE(v.tree.files.empty()) << img;
            consistent(v.tree, std::string(img) + (astext ? " (text)" : ""));
        }
}

// A read that reaches a bad block gives the blocks before it, asking for the
// bad one a few times (the volume tries a failed read again block by block),
// not twice more for each block before it: a drive retries each time, and a
// megabyte read up to a bad sector once failed on it 4003 times.
TEST(Mounttree, ABadBlockIsAskedForOnceByARead)
{
    const vb::bytes data = vb::blocks(2100, 'b');
    dos::devstack s = memorystack(vb::onesegment({vb::file("BIG.DAT", data)}, 3000).image());
    auto fault = std::make_unique<dos::faultdev>(s.top(), "bad.dsk");
    dos::faultdev& bad = *fault;
    bad.fail(8 + 2000);
    s.push(std::move(fault));
    boundvolume vol(std::move(s));
    mounttree t;
    t.drive = vol.drive;
    t.scan();
    ASSERT_EQ(t.files.size(), 1u);
    std::string buf(1 << 20, '\0'), why;
    const unsigned long before = bad.failures();
    EXPECT_EQ(t.read(t.files[0], 0, buf.size(), &buf[0], why), 2000 * 512);
    EXPECT_EQ(buf.substr(0, 2000 * 512), data.substr(0, 2000 * 512));
    EXPECT_LE(bad.failures() - before, 3u);
    EXPECT_EQ(t.read(t.files[0], 2000 * 512, buf.size(), &buf[0], why), -EIO);
    EXPECT_LE(bad.failures() - before, 6u);
    EXPECT_FALSE(why.empty());
}
