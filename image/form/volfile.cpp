// volfile.cpp --- a volume stored as a file of a volume (VOL_D=outer.dsk@INNER.DSK)
#include "image/form/volfile.h"

#include <memory>

#include "image/dev/windowdev.h"

namespace dos {

// Opens a volume stored as a file of another volume: the one finder set for the program turns a
// file name into a first block and a block count, and these become a byte window pushed over the
// volume on top of the stack.
static filefinder finder = nullptr;

void setfilefinder(filefinder f)
{
    finder = f;
}

bool volfilename(const std::string& text)
{
    return text.find('.') != std::string::npos;
}

result pushvolfile(devstack& stack, const std::string& volname, const std::string& name, unsigned depth)
{
    if (depth > VOLFILE_DEPTH)
        return failure(volname + "@" + name + " lies " + std::to_string(depth) +
                       " volumes deep; volumes inside volumes are read to a depth of " + std::to_string(VOLFILE_DEPTH));
    unsigned long start = 0, blocks = 0;
    // Stands when no finder is set; a finder that fails gives its own reason in why.
    std::string why = "no reader of volume files is loaded";
    if (!finder || !finder(stack.top(), name, start, blocks, why))
        return failure(volname + " " + why);
    const std::string inner = volname + "@" + name;
    unsigned long long off = static_cast<unsigned long long>(start) * SECTOR;
    unsigned long long len = static_cast<unsigned long long>(blocks) * SECTOR;
    // On a volume of 800 blocks, a file of 10 blocks from block 795 would end at 805: it is
    // refused as "blocks 795 to 804 of 800".
    if (off + len > stack.top().size()) {
        const std::string first = std::to_string(start);
        const std::string where = blocks == 0   ? "no blocks, from block " + first
                                  : blocks == 1 ? "block " + first
                                                : "blocks " + first + " to " + std::to_string(start + blocks - 1);
        return failure(inner + ": the file runs past the end of " + volname + " (" + where + " of " +
                       std::to_string(stack.top().size() / SECTOR) + "); the directory is damaged");
    }
    stack.push(std::make_unique<windowdev>(stack.top(), off, len, inner, "volume's file"));
    return success();
}

}   // namespace dos
