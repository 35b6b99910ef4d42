// volume.h --- an RT-11 volume as the host layer sees it: the top of a device stack, in blocks
#ifndef IMAGE_VOLUME_H
#define IMAGE_VOLUME_H

#include <memory>
#include <string>
#include <vector>

#include "image/dev/imagedev.h"
#include "image/form/imagepath.h"
#include "image/form/layout.h"
#include "image/form/unpack.h"

namespace dos {

// A line of the listing of how an image was read: the name of the image its
// layer begins (empty: the one above goes on), and the layer.
struct imagelayer {
    std::string image;
    devlayer layer;
};

class volume {
public:
    // The stack's top holds the volume, block n at byte 512 * n.
    volume(devstack stack, const std::string& name);
    volume(const volume&) = delete;
    volume& operator=(const volume&) = delete;

    // Reads blocks blk to blk + n - 1 into buf.  When they cannot be read
    // together, each is read on its own, and the reason is that of the first
    // block that fails: one bad block never hides the others.
    result read(unsigned long blk, unsigned n, unsigned char* buf);
    // Where blocks blk on lie in a host file as they are, one after another:
    // its descriptor and the byte offset of block blk; how many of the n
    // blocks from blk do (0 when none).
    unsigned long hostspan(unsigned long blk, unsigned long n, int& fd, unsigned long long& off) const;

    imagedev& top() const { return stack.top(); }
    const devstack& layers() const { return stack; }
    // How the image was read, one line a layer, the outermost first; the
    // volume is the last layer's bytes.
    std::vector<imagelayer> layerlist() const;

    // The form of the outermost layer of the image, above the file, whose
    // bytes are not written back (image/dev/imagedev.h: an unpacked image, a
    // VHD disk, a file of a volume); empty when every layer's are.
    std::string unwritten() const;
    // The bytes of an image file in the form this volume was read from, with
    // logical as the volume's blocks: each layer written back into the one
    // below, so that every byte of the file outside the volume's blocks is
    // kept (track 0 of a diskette, a trailer, the partitions around it, the
    // bytes after its last whole block).  Only where unwritten() is empty.
    result rebuild(const std::string& logical, std::string& out) const;
    // What names the volume in such a file after its path: "@1" for
    // partition 1 of several; empty for the whole file.
    std::string within() const { return partitions > 1 ? "@" + std::to_string(partition) : ""; }

    // Whole blocks of the top device.  A capture walked on demand is walked
    // to its end to count them; read() and hostspan() do not ask.
    unsigned long blocks() const { return static_cast<unsigned long>(top().size() / SECTOR); }

    std::string name;               // what messages call it (the path)
    unsigned long partitions = 1;   // of the disk it lies on (partition.h)
    unsigned long partition = 0;    // which one it is
    bool partnamed = false;         // its partition was named, not taken as 0
    std::string warning;            // what opening it read past (trailing garbage); empty: nothing

private:
    devstack stack;
};

// Builds the volume held by the backend at the bottom of stack: the forms the
// image takes are recognised and their filters pushed (layout.h).  Null with
// the reason in r when it cannot be read as a volume.
std::unique_ptr<volume> openvolume(devstack stack, const std::string& name, probe p, result& r);

// The same for the image that ip names in the file at the bottom of stack
// (imagepath.h): unpacked when it is a compressed file or an archive, its
// forms recognised, then its partition (partition 0 of a plain path) taken.
// var names the binding in messages; limit bounds the bytes unpacked.
std::unique_ptr<volume> openvolume(devstack stack, const imagepath& ip, const std::string& var, probe p, result& r,
                                   unsigned long long limit = UNPACK_LIMIT);

// Opens the image that value names (a path, and what follows its "@":
// imagepath.h) and builds its stack of devices; var names the binding in
// messages, p decides between layouts (layout.h).  Null with the reason in r.
std::unique_ptr<volume> openimage(const std::string& value, const std::string& var, probe p, result& r);

}   // namespace dos

#endif
