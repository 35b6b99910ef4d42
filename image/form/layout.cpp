// layout.cpp --- the table of the forms an image may take, run on the image at the top of its stack
#include "image/form/layout.h"

#include "image/form/foreign.h"
#include "image/form/imd.h"
#include "image/form/partition.h"
#include "image/form/rx50.h"
#include "image/form/rxdev.h"
#include "image/form/teledisk.h"
#include "image/form/trailer.h"
#include "image/form/unpack.h"
#include "image/form/vhd.h"
#include "image/form/volfile.h"

namespace dos {

namespace {

// Looked up afresh on each call, since a row that pushes a layer changes which image the next row
// must examine.
imagedev& top(opening& o)
{
    return o.stack.top();
}

// What the refusal of a form not read calls the image: the drive its binding
// (VOL_D) names, else the image's name.
std::string who(const opening& o)
{
    // A binding of exactly five characters starting VOL_ gives the drive, so VOL_D becomes "drive
    // D:"; one such as --from falls through to the image's own name.
    const std::string& v = o.var;
    return v.size() == 5 && v.compare(0, 4, "VOL_") == 0 ? "drive " + v.substr(4) + ":" : o.c.name;
}

// The push of the first row. Besides pushing, chooseimage receives o.c, the choice that the
// partition and volume rows read later in the same run.
result unpacking(opening& o)
{
    result r = chooseimage(o.stack, o.at, o.var, o.limit, o.p, o.c);
    // Set after the call, so that runforms can give this name to the first layer just pushed.
    o.shown = o.c.base;
    return r;
}

// Runs when the first row finds nothing packed. It pushes no layer, but o.c still has to be
// settled from the path here, because later rows take the partition and file from it.
result plainpath(opening& o)
{
    return choosepath(o.at, o.c);
}

// The size alone decides here; whether the sectors are really read in physical order is left to
// pushrx. Without a probe the row is passed over and the image stays in logical order.
bool rxsized(opening& o)
{
    if (!o.p || top(o).decoded())
        return false;   // a decoded capture's order is its own, and its size is known only once walked
    unsigned long long size = top(o).size();
    return size == RX01_BYTES || size == RX02_BYTES;
}

// A number given in the path brings the row into play even on a small disk, so that pushpartition
// can refuse one that is not there: @1 on a one-partition image fails, while @0 pushes nothing.
bool partitioned(opening& o)
{
    return !o.c.typed.empty() || partitions(top(o)) > 1;
}

result partition(opening& o)
{
    // Counted before the push: afterwards the top may be a window of at most 65536 blocks, which
    // would count as 1.
    o.partitions = partitions(top(o));
    result r = pushpartition(o.stack, o.c.base, o.c.part, o.c.typed);
    o.shown = o.c.name;
    return r;
}

// Pushes the named file as a new image and rewrites o to describe it, so that the table can run
// again from its first row. On failure only the depth has changed in o.
result volumefile(opening& o)
{
    // The depth is raised before the call, so the first volume inside a volume passes 1, the next
    // 2.
    result r = pushvolfile(o.stack, o.c.name, o.c.file, ++o.depth);
    if (!r.ok)
        return r;
    o.shown = o.c.name + "@" + o.c.file;
    o.at.path = o.shown;
    o.at.at = o.c.more;
    o.at.rest = o.c.after;
    // Makes runforms stop after this row. It is not cleared there, so a caller has to clear it
    // before the next run, or that run would end at the first row recognised.
    o.inner = true;
    return success();
}

// Ends the refusal built in runforms, as in "drive D: holds an OS/8 disk, which is not read; only
// RT-11 volumes are".
const char* const ONLY = "only RT-11 volumes are";

// In the order they run; a new form is one row here.
const formstage FORMS[] = {
    {"compressed file or archive",
     "gzip, bzip2, xz, zstd, lzip, lz4, lzma, compress; zip, tar, 7z, cpio, RAR, a CD image: by their first bytes",
     [](opening& o) { return packed(top(o), o.p); }, unpacking, plainpath, nullptr},
    {"VHD", "a \"conectix\" footer whose checksum holds, at the end (and the start of a dynamic disk)",
     [](opening& o) { return isvhd(top(o)); }, [](opening& o) { return pushvhd(o.stack, o.c.name, o.p); }, nullptr,
     nullptr},
    {"SIMH trailer", "the last 512 bytes begin \"simh\" and end with their CRC-32",
     [](opening& o) { return hastrailer(top(o)); }, [](opening& o) { return pushtrailer(o.stack, o.c.name, o.p); },
     nullptr, nullptr},
    {"ImageDisk", "\"IMD \" at byte 0", [](opening& o) { return !top(o).decoded() && imdsignature(top(o)); },
     [](opening& o) { return pushimd(o.stack, o.c.name, o.p); }, nullptr, nullptr},
    // Its signature is six bytes, soon matched: a volume whose directory is
    // there as the bytes stand is read as it is, whatever its boot block
    // begins with.
    {"Teledisk",
     "\"TD\" or \"td\" (advanced compression), sequence 0, version 1.0 to 2.1, a known data rate; "
     "read by libdsk where the bytes as they stand hold no directory",
     [](opening& o) { return !top(o).decoded() && isteledisk(top(o)) && !(o.p && o.p(top(o))); },
     [](opening& o) { return pushteledisk(o.stack, o.c.name, o.p); }, nullptr, nullptr},
    {"RX50 drive order", "409 600 bytes, not decoded, whose directory is found only in the drive's order",
     [](opening& o) { return o.p && !top(o).decoded() && top(o).size() == RX50_BYTES; },
     [](opening& o) { return pushrx50(o.stack, o.c.name, o.p); }, nullptr, nullptr},
    {"RX01/RX02 physical order",
     "256 256 or 512 512 bytes, not decoded, unless only the logical order holds a directory", rxsized,
     [](opening& o) { return pushrx(o.stack, o.c.name, o.p); }, nullptr, nullptr},
    {"raw", "anything else: block n at byte 512 n", [](opening&) { return true; }, [](opening&) { return success(); },
     nullptr, nullptr},
    {"partition", "a disk of more than 65536 blocks, or a partition named (IMAGE@N)", partitioned, partition, nullptr,
     nullptr},
    {"volume inside a volume", "a file of the volume named (IMAGE@NAME.EXT)",
     [](opening& o) { return !o.c.file.empty(); }, volumefile, nullptr, nullptr},
    {"a CopyQM image", "\"CQ\" 0x14", [](opening& o) { return iscopyqm(top(o)); }, nullptr, nullptr,
     "convert it to ImageDisk or a raw image first (SAMdisk reads it)"},
    {"an HFE image", "\"HXCPICFE\" or \"HXCHFEV3\"", [](opening& o) { return ishfe(top(o)); }, nullptr, nullptr,
     "convert it to ImageDisk or a raw image first (the HxC floppy emulator's tools convert it)"},
    {"an SCP flux image", "\"SCP\"", [](opening& o) { return isscp(top(o)); }, nullptr, nullptr,
     "decode it to ImageDisk or a raw image first (greaseweazle's gw convert does)"},
    {"a D88 image", "a header of the file's size, a known media type", [](opening& o) { return isd88(top(o)); },
     nullptr, nullptr, "convert it to ImageDisk or a raw image first (SAMdisk reads it)"},
    {"a DOS (FAT) file system", "a boot sector: a jump, a BIOS parameter block, 55 AA",
     [](opening& o) { return isfat(top(o)); }, nullptr, nullptr, "read it with mtools, or mount it"},
    {"a Files-11 volume (RSX-11 or VMS)", "\"DECFILE11A\" or \"B\" at byte 0760 of block 1",
     [](opening& o) { return isfiles11(top(o)); }, nullptr, nullptr, ONLY},
    {"an XXDP+ (or DOS-11) disk", "a master file directory at block 1, of user [1,1] alone",
     [](opening& o) { return isxxdp(top(o)); }, nullptr, nullptr, ONLY},
    {"a DOS-11 disk", "a master file directory at block 1", [](opening& o) { return isdos11(top(o)); }, nullptr,
     nullptr, ONLY},
    {"a RSTS/E disk", "a pack label at block 1", [](opening& o) { return isrsts(top(o)); }, nullptr, nullptr, ONLY},
    {"an OS/8 disk", "a directory of 12-bit words at block 1", [](opening& o) { return isos8(top(o)); }, nullptr,
     nullptr, ONLY},
    {"a Unix (V6 or V7) file system", "a super block at block 1, the root directory's inode in block 2",
     [](opening& o) { return isunixfs(top(o)); }, nullptr, nullptr, ONLY},
};

}   // namespace

const formstage* formtable(std::size_t& count)
{
    // Taken from the array itself, so a row added to FORMS needs no count changed.
    count = sizeof FORMS / sizeof FORMS[0];
    return FORMS;
}

// One pass over the rows, each recognising the top that earlier rows left. The first failure ends
// it and is returned as it stands; layers pushed before it are not popped here.
result runforms(opening& o)
{
    // -1 means not asked yet. The answer can be kept because the rows without a push come last and
    // add no layer, so the top stays the same for all of them.
    int holds = -1;   // whether the image holds a directory, asked once, before the forms not read
    for (const formstage& s : FORMS) {
        if (!s.push) {
            // With no probe the image counts as holding a directory, so none of the forms not read
            // is ever refused.
            if (holds < 0)
                holds = !o.p || o.p(top(o));
            if (holds)
                continue;   // a volume is read whatever else its bytes look like
        }
        if (!s.recognise(o)) {
            // Only the first row has an otherwise; for the rest, not being recognised simply moves
            // on to the next row.
            result r = s.otherwise ? s.otherwise(o) : success();
            if (!r.ok)
                return r;
            continue;
        }
        if (!s.push)
            return failure(who(o) + " holds " + s.name + ", which is not read; " + s.todo);
        // The depth before the push is also the index of the first layer the row adds.
        std::size_t below = o.stack.depth();
        result r = s.push(o);
        if (!r.ok)
            return r;
        // A recognised row may add nothing, as raw does, and then there is no layer to name.
        if (o.stack.depth() > below && !o.shown.empty()) {
            // The first layer of an image another names.
            std::string last;
            // Finds the nearest name already given below the new layers. As o.shown persists from
            // row to row, a later layer of the same image, such as a trailer cut off inside a
            // compressed file, would otherwise repeat the name.
            for (std::size_t i = 0; i < below; i++)
                if (!o.stack.image(i).empty())
                    last = o.stack.image(i);
            if (o.shown != last)
                o.stack.nameimage(below, o.shown);
        }
        // The rows after this one must not see the file just pushed until the table has started
        // again on it, unpacking first.
        if (o.inner)
            return success();
    }
    return success();
}

}   // namespace dos
