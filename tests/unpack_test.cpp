// unpack_test.cpp --- images inside compressed files and archives, unpacked into memory
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/dev/memdev.h"
#include "image/form/unpack.h"
#include "image/volume.h"
#include "tests/support/packwriter.h"
#include "tests/volfixture.h"

namespace {

using vb::bytes;

dos::memdev device(const bytes& b)
{
    return dos::memdev(std::vector<unsigned char>(b.begin(), b.end()), "vol.pak");
}

dos::unpacked unpack(const bytes& file, const std::string& member = "", unsigned long long limit = dos::UNPACK_LIMIT)
{
    dos::memdev dev = device(file);
    return dos::unpack(dev, "vol.pak", member, limit);
}

bytes image(const dos::unpacked& r)
{
    return bytes(r.bytes.begin(), r.bytes.end());
}

const bytes& volume()
{
    static const bytes v = example_volume().image();
    return v;
}

// A second volume, different in every block from the first.
const bytes& other()
{
    static const bytes v = vb::onesegment({vb::file("OTHER.TXT", bytes(3 * 512, 'o'))}, 300).image();
    return v;
}

const pw::filter FILTERS[] = {pw::GZIP, pw::BZIP2, pw::XZ, pw::ZSTD, pw::LZIP};

// An image of zeros that claims a terabyte and counts the bytes read from it.
class bigdev : public dos::imagedev {
public:
    unsigned long long size() const override { return 1ULL << 40; }
    std::string form() const override { return "zeros"; }
    dos::result readat(unsigned long long, unsigned len, unsigned char* buf) override
    {
        read += len;
        std::fill(buf, buf + len, 0);
        return dos::success();
    }
    unsigned long long read = 0;
};

}   // namespace

// Every compressed form gives back the image byte for byte; recognising it
// needs only its first bytes, and an image that is not packed is left alone.
TEST(Unpack, CompressedFilesGiveTheirImage)
{
    for (pw::filter f : FILTERS) {
        const bytes file = pw::compress(volume(), f);
        ASSERT_TRUE(dos::packed(reinterpret_cast<const unsigned char*>(file.data()), 16)) << pw::name(f);
        dos::unpacked r = unpack(file);
        ASSERT_EQ(r.result, dos::unpacked::OK) << pw::name(f) << ": " << r.reason;
        EXPECT_FALSE(r.archive) << pw::name(f);
        EXPECT_EQ(r.member, "") << pw::name(f);
        EXPECT_TRUE(image(r) == volume()) << pw::name(f);
    }

    dos::memdev plain = device(volume());
    EXPECT_FALSE(dos::packed(plain));
    bigdev big;
    EXPECT_FALSE(dos::packed(big));
    // Its head, and the six bytes at 32769 that would say "CD001" of a CD.
    EXPECT_LE(big.read, static_cast<unsigned long long>(dos::PACKED_HEAD) + 6);
}

// A stream that unpacks to nothing is no image, and is not called damaged.
TEST(Unpack, AnEmptyStreamHoldsNoImage)
{
    for (pw::filter f : FILTERS) {
        dos::unpacked r = unpack(pw::compress(bytes(), f));
        EXPECT_EQ(r.result, dos::unpacked::FAILED) << pw::name(f);
        EXPECT_EQ(r.reason, "vol.pak: unpacks to no bytes at all, so it holds no image") << pw::name(f);
    }
}

// An archive of one file is read as that file, whether the archive is
// compressed as a whole or not; directories in it do not count as files.
TEST(Unpack, ArchivesOfOneFileGiveThatFile)
{
    const struct {
        pw::format fmt;
        pw::filter f;
    } cases[] = {
        {pw::ZIP, pw::NONE}, {pw::TAR, pw::NONE}, {pw::SEVENZIP, pw::NONE}, {pw::TAR, pw::GZIP},
        {pw::TAR, pw::XZ},   {pw::TAR, pw::ZSTD}, {pw::TAR, pw::BZIP2},     {pw::TAR, pw::LZIP},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(pw::name(c.fmt)) + "." + pw::name(c.f);
        dos::unpacked r = unpack(pw::archive({{"disks/", ""}, {"disks/rt11.dsk", volume()}}, c.fmt, c.f));
        ASSERT_EQ(r.result, dos::unpacked::OK) << what << ": " << r.reason;
        EXPECT_TRUE(r.archive) << what;
        EXPECT_EQ(r.member, "disks/rt11.dsk") << what;
        EXPECT_TRUE(image(r) == volume()) << what;
    }
}

// With several files the one meant must be named; a name the archive does not
// hold lists what it does hold, and long lists are cut.
TEST(Unpack, SeveralFilesNeedTheOneMeant)
{
    const bytes two = pw::archive({{"a.dsk", volume()}, {"b.dsk", other()}}, pw::ZIP);

    dos::unpacked r = unpack(two);
    EXPECT_EQ(r.result, dos::unpacked::SEVERAL);
    EXPECT_EQ(r.reason, "vol.pak holds 2 files: a.dsk, b.dsk");
    EXPECT_TRUE(r.bytes.empty());

    r = unpack(two, "b.dsk");
    ASSERT_EQ(r.result, dos::unpacked::OK) << r.reason;
    EXPECT_EQ(r.member, "b.dsk");
    EXPECT_TRUE(image(r) == other());

    r = unpack(two, "c.dsk");
    EXPECT_EQ(r.result, dos::unpacked::NOMEMBER);
    EXPECT_EQ(r.reason, "vol.pak holds no file c.dsk; it holds a.dsk, b.dsk");

    std::vector<pw::member> many;
    for (int i = 0; i < 12; i++)
        many.push_back({"v" + std::to_string(i) + ".dsk", i == 10 ? other() : bytes(512, 'x')});
    const bytes tar = pw::archive(many, pw::TAR, pw::GZIP);
    r = unpack(tar);
    EXPECT_EQ(r.result, dos::unpacked::SEVERAL);
    EXPECT_EQ(r.reason,
              "vol.pak holds more than 8 files: v0.dsk, v1.dsk, v2.dsk, v3.dsk, v4.dsk, v5.dsk, v6.dsk, v7.dsk, ...");
    r = unpack(tar, "v10.dsk");
    ASSERT_EQ(r.result, dos::unpacked::OK) << r.reason;
    EXPECT_TRUE(image(r) == other());

    // A name of 60000 bytes is shown cut.
    const std::string huge(60000, 'n');
    r = unpack(pw::archive({{huge, volume()}, {"b.dsk", other()}}, pw::ZIP));
    EXPECT_EQ(r.result, dos::unpacked::SEVERAL);
    EXPECT_EQ(r.reason, "vol.pak holds 2 files: " + huge.substr(0, dos::SHOWN_NAME) + "..., b.dsk");
    r = unpack(pw::archive({{huge, volume()}, {"b.dsk", other()}}, pw::ZIP), "c.dsk");
    EXPECT_EQ(r.reason, "vol.pak holds no file c.dsk; it holds " + huge.substr(0, dos::SHOWN_NAME) + "..., b.dsk");

    r = unpack(pw::archive({}, pw::ZIP));
    EXPECT_EQ(r.result, dos::unpacked::FAILED);
    EXPECT_EQ(r.reason, "vol.pak: the archive holds no file");
}

// A stream cut short, or damaged inside, is refused with libarchive's reason:
// nothing of it is given back as an image.
TEST(Unpack, DamagedOrCutStreamsAreRefused)
{
    struct shape {
        std::string what;
        bytes file;
    };
    std::vector<shape> cases;
    for (pw::filter f : FILTERS) {
        const bytes whole = pw::compress(volume(), f);
        cases.push_back({std::string(pw::name(f)) + " cut in half", whole.substr(0, whole.size() / 2)});
        cases.push_back({std::string(pw::name(f)) + " without its last byte", whole.substr(0, whole.size() - 1)});
    }
    for (pw::format fmt : {pw::ZIP, pw::TAR, pw::SEVENZIP}) {
        const bytes whole = pw::archive({{"a.dsk", volume()}}, fmt, fmt == pw::TAR ? pw::GZIP : pw::NONE);
        cases.push_back({std::string(pw::name(fmt)) + " cut in half", whole.substr(0, whole.size() / 2)});
    }
    // Damage that the decoders themselves pass over shows in the checks:
    // libarchive leaves gzip's CRC-32 and length unchecked.
    bytes varied(64 * 512, '\0');
    for (std::size_t i = 0; i < varied.size(); i++)
        varied[i] = static_cast<char>(i * 7 + (i >> 9));
    const bytes gz = pw::compress(varied, pw::GZIP);
    const struct {
        const char* what;
        bytes file;
        std::size_t at;
    } flips[] = {
        {"gzip data", gz, gz.size() / 2},
        {"gzip length", gz, gz.size() - 2},
        {"tar.gz data", pw::archive({{"a.dsk", varied}}, pw::TAR, pw::GZIP), 0},
        {"zip data", pw::archive({{"a.dsk", varied}}, pw::ZIP), 0},
    };
    for (const auto& f : flips) {
        bytes b = f.file;
        b[f.at ? f.at : b.size() / 2] ^= 0x10;
        cases.push_back({std::string(f.what) + " with a damaged byte", b});
    }

    for (const shape& c : cases) {
        dos::unpacked r = unpack(c.file);
        EXPECT_EQ(r.result, dos::unpacked::FAILED) << c.what;
        EXPECT_EQ(r.reason.rfind("vol.pak", 0), 0u) << c.what << ": " << r.reason;
        EXPECT_NE(r.reason.find("cannot be unpacked: "), std::string::npos) << c.what << ": " << r.reason;
        EXPECT_TRUE(r.bytes.empty()) << c.what;
    }

    // Several gzip members one after another are one stream, and all checked.
    dos::unpacked r = unpack(pw::compress(varied, pw::GZIP) + pw::compress(volume(), pw::GZIP));
    ASSERT_EQ(r.result, dos::unpacked::OK) << r.reason;
    EXPECT_TRUE(image(r) == varied + volume());
}

// An image is held once while it unpacks: growing the buffer does not keep
// the bytes read so far beside their new place.  Measured as the peak
// resident set of a child that unpacks, less that of one that does nothing.
// Where the memory is not there, that is said, and nothing aborts.
TEST(Unpack, AnImageIsHeldOnceWhileItGrows)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory hides the figure";
#endif
    const std::size_t N = 64 << 20;
    const bytes file = pw::compress(bytes(N, '\0'), pw::ZSTD);
    auto peak_kb = [&](bool work) {
        pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = !work || (unpack(file).result == dos::unpacked::OK);
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        struct rusage ru;
        EXPECT_EQ(::wait4(pid, &status, 0, &ru), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return ru.ru_maxrss;
    };
    long extra_kb = peak_kb(true) - peak_kb(false);
    EXPECT_GE(extra_kb, static_cast<long>(N / 1024));
    EXPECT_LT(extra_kb, static_cast<long>(N / 1024 * 5 / 4));

    // Where the memory is not there, that is the reason given.
    pid_t pid = ::fork();
    if (pid == 0) {
        unsigned long pages = 0;
        FILE* f = std::fopen("/proc/self/statm", "r");
        if (!f || std::fscanf(f, "%lu", &pages) != 1)
            _exit(2);
        std::fclose(f);
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + N / 2;
        if (::setrlimit(RLIMIT_AS, &lim) != 0)
            _exit(2);
        dos::unpacked r = unpack(file);
        _exit(r.result == dos::unpacked::FAILED &&
                      r.reason.rfind("vol.pak: there is not the memory to unpack it", 0) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// What unpacks to more than the bound is refused before it is all held, and
// the message says the bound.
TEST(Unpack, BoundedInMemory)
{
    const bytes big(64 * 1024 * 4, '\0');
    const struct {
        std::string what;
        bytes file;
        std::string reason;
    } cases[] = {
        {"gzip", pw::compress(big, pw::GZIP), "vol.pak: unpacks to more than 64 KiB"},
        {"zip", pw::archive({{"big.dsk", big}}, pw::ZIP), "vol.pak, file big.dsk: unpacks to more than 64 KiB"},
    };
    for (const auto& c : cases) {
        dos::unpacked r = unpack(c.file, "", 64 * 1024);
        EXPECT_EQ(r.result, dos::unpacked::FAILED) << c.what;
        EXPECT_EQ(r.reason.rfind(c.reason, 0), 0u) << c.what << ": " << r.reason;
        EXPECT_TRUE(r.bytes.empty()) << c.what;
        EXPECT_EQ(unpack(c.file, "", big.size()).result, dos::unpacked::OK) << c.what << ": the bound itself fits";
    }
}

// A file of an archive that is compressed on its own is held while its image
// is unpacked: the two together stay within the bound.
TEST(Unpack, AnArchivesCompressedFileSharesTheBound)
{
    const bytes gz = pw::compress(volume(), pw::GZIP);
    const bytes tar = pw::archive({{"work.dsk.gz", gz}}, pw::TAR);
    auto open = [&](unsigned long long limit, dos::result& r) {
        dos::devstack stack;
        stack.push(std::make_unique<dos::memdev>(std::vector<unsigned char>(tar.begin(), tar.end()), "vol.tar"));
        dos::imagepath ip;
        ip.path = "vol.tar";
        return dos::openvolume(std::move(stack), ip, "VOL_D", nullptr, r, limit);
    };
    const unsigned long long both = volume().size() + gz.size();
    dos::result r;
    EXPECT_NE(open(both, r), nullptr) << r.why;
    EXPECT_EQ(open(both - 1, r), nullptr);
    EXPECT_EQ(r.why.rfind("vol.tar@work.dsk.gz: unpacks to more than " + std::to_string(both - 1) +
                              " bytes together with the file it is unpacked from",
                          0),
              0u)
        << r.why;
}
