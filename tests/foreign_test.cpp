// foreign_test.cpp --- image forms and other systems' disks that are not read, named in the refusal
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"
#include "tests/volfixture.h"

namespace {

using vb::bytes;

runresult volcat(const std::string& binding)
{
    return runprog(VOLCAT_BIN, {}, {{"VOL_D", binding}, {"SOURCE_DATE_EPOCH", EXAMPLE_EPOCH}});
}

// Bytes written over an image at an offset.
struct patch {
    std::size_t at;
    bytes data;
};

bytes word(unsigned w)
{
    return bytes{static_cast<char>(w & 0xff), static_cast<char>(w >> 8 & 0xff)};
}

bytes words(const std::vector<unsigned>& ws)
{
    bytes b;
    for (unsigned w : ws)
        b += word(w);
    return b;
}

bytes apply(bytes image, const std::vector<patch>& patches)
{
    for (const patch& p : patches)
        image.replace(p.at, p.data.size(), p.data);
    return image;
}

const std::size_t B1 = 512, B2 = 1024;

// The D88 header of an image of size bytes: a name, the media type (2D), the
// disk size and the first track's offset after the table.
bytes d88(std::size_t size)
{
    bytes h = bytes("DISK") + bytes(0x1a - 4, '\0') + bytes(2, '\0');
    h += word(static_cast<unsigned>(size & 0xffff)) + word(static_cast<unsigned>(size >> 16));
    h += word(0x2b0) + word(0);
    return h;
}

// A FAT boot sector of a 1.44 MB diskette.
std::vector<patch> fat()
{
    bytes bpb = bytes("\xeb\x3c\x90MSDOS5.0", 11) + word(512) + bytes(1, '\1') + word(1) + bytes(1, '\2') + word(224) +
                word(2880) + bytes(1, '\xf0');
    return {{0, bpb}, {510, bytes("\x55\xaa", 2)}};
}

const std::string ONLY = "only RT-11 volumes are";
const std::string RAW = "convert it to ImageDisk or a raw image first";

const struct {
    const char* what;
    std::vector<patch> patches;
    std::string form;   // as the refusal names it
    std::string todo;
} FORMS[] = {
    {"CopyQM", {{0, bytes("CQ\x14", 3)}}, "a CopyQM image", RAW + " (SAMdisk reads it)"},
    {"HFE", {{0, bytes("HXCPICFE\0", 9)}}, "an HFE image", RAW + " (the HxC floppy emulator's tools convert it)"},
    {"HFE v3", {{0, bytes("HXCHFEV3\0", 9)}}, "an HFE image", RAW + " (the HxC floppy emulator's tools convert it)"},
    {"SCP",
     {{0, bytes("SCP\x19\x80\0\x4f\x02", 8)}},
     "an SCP flux image",
     "decode it to ImageDisk or a raw image first (greaseweazle's gw convert does)"},
    {"D88", {{0, d88(494 * 512)}}, "a D88 image", RAW + " (SAMdisk reads it)"},
    {"FAT", fat(), "a DOS (FAT) file system", "read it with mtools, or mount it"},
    {"Files-11", {{B1 + 0760, "DECFILE11A  "}}, "a Files-11 volume (RSX-11 or VMS)", ONLY},
    {"DOS-11",
     {{B1, words({3, 1, 4, 4, 0})}, {3 * 512, words({0, 0401, 9, 9, 0, 0100200, 10, 9})}},
     "a DOS-11 disk",
     ONLY},
    {"XXDP+",
     {{B1, words({3, 1, 4, 4, 0})}, {3 * 512, words({0, 0401, 9, 9, 0, 0, 0, 0})}},
     "an XXDP+ (or DOS-11) disk",
     ONLY},
    {"RSTS/E", {{B1, words({0, 0177777, 0, 01002, 1, 0, 01234, 05670})}}, "a RSTS/E disk", ONLY},
    {"OS/8", {{B1, words({07775, 7, 0, 0, 07777})}}, "an OS/8 disk", ONLY},
    {"Unix V6", {{B1, words({10, 400, 5})}, {B2, words({0140755})}}, "a Unix (V6 or V7) file system", ONLY},
    {"Unix V7", {{B1, words({10, 0, 400, 5})}, {B2 + 64, words({040755})}}, "a Unix (V6 or V7) file system", ONLY},
};

}   // namespace

// Each form is named in the refusal; the same bytes on an RT-11 volume,
// whose directory is there, change nothing: it lists as before.
TEST(ForeignForms, AreNamedAndNeverTakeAnRT11Volume)
{
    scratch s;
    const bytes blank(494 * 512, '\0');
    const bytes rt11 = example_volume().image();
    ASSERT_EQ(rt11.size(), blank.size());
    for (const auto& f : FORMS) {
        runresult cat = volcat(s.put("foreign.img", apply(blank, f.patches)));
        EXPECT_EQ(cat.out, "") << f.what;
        EXPECT_EQ(cat.err, "Disk problem: drive D: holds " + f.form + ", which is not read; " + f.todo + "\n")
            << f.what;
        EXPECT_EQ(cat.status, 1) << f.what;

        runresult vol = volcat(s.put("rt11.dsk", apply(rt11, f.patches)));
        EXPECT_EQ(vol.err, "") << f.what;
        EXPECT_EQ(vol.status, 0) << f.what;
        EXPECT_NE(vol.out.find("PROG  .MAC"), std::string::npos) << f.what << "\n" << vol.out;
    }

    // A form not recognised keeps the refusal it had.
    runresult other = volcat(s.put("other.img", blank));
    EXPECT_EQ(other.err.rfind("Disk problem: drive D: holds no RT-11 directory (block 6 is no directory segment", 0),
              0u)
        << other.err;
}
