// unpack.h --- volume images held in compressed files and archives, unpacked into memory
//
// A compressed file (gzip, bzip2, xz, zstd, lzip, compress's .Z, lzma, lz4)
// holds one image; an archive (zip, tar, 7z, cpio, RAR, a CD image, possibly
// compressed as a whole) holds files, of which one is read.  Both are
// recognised by their first bytes (a CD image by its first volume descriptor)
// and read with libarchive, which is loaded only then; anything else is left
// to be read as it lies.
#ifndef IMAGE_FORM_UNPACK_H
#define IMAGE_FORM_UNPACK_H

#include <cstddef>
#include <string>
#include <vector>

#include "image/base/growbuf.h"
#include "image/dev/imagedev.h"
#include "image/form/form.h"

namespace dos {

// Most bytes an image may unpack to: no bound of its own.  Past a budget of
// memory the bytes go to a temporary file (growbuf.h), so the space there is
// the bound; a caller may set a bound of its own (a fuzz target).
const unsigned long long UNPACK_LIMIT = ~0ULL;

// Bytes of a file's beginning that packed() looks at.
const unsigned PACKED_HEAD = 512;

// Files of an archive named in a message at most.
const unsigned LISTED_MEMBERS = 8;
// Bytes of an archive's file name that a message shows: an archive can hold
// names of a megabyte, in a file of a few bytes.
const std::size_t SHOWN_NAME = 1024;

// The name as a message shows it: a longer one is cut after SHOWN_NAME bytes
// and "..." follows.
std::string shownname(const std::string& name);

// True when head (the first n bytes of a file) begins a compressed stream or
// an archive of one of the forms read here; a CD image only when head reaches
// its sector 16.
bool packed(const unsigned char* head, std::size_t n);

// True when the device holds a compressed stream or an archive.  Forms whose
// signature an image could also begin with (lzma, the binary cpio header, a
// CD's volume descriptor) count only where p, when given, finds no volume.
bool packed(imagedev& dev, probe p = nullptr);

struct unpacked {
    enum result_t {
        OK,        // bytes hold the image
        FAILED,    // reason says why
        SEVERAL,   // an archive of several files, none named: members lists them
        NOMEMBER   // the file named is not in the archive: members lists what is
    };
    int result = FAILED;
    std::string reason;                 // for every result but OK, beginning with the name
    growbuf bytes;                      // the image
    std::string member;                 // the archive's file read; empty for a compressed file
    std::string form;                   // what it was: "gzip", "zip member", "xz, tar member"
    bool archive = false;               // the input is an archive of files
    std::vector<std::string> members;   // the first files (up to LISTED_MEMBERS), as shown
    bool more = false;                  // the archive holds more files than listed
    std::string warning;                // what was read past, said on standard error (trailing garbage)
};

// Unpacks the image held by src, a packed() file that messages call name:
// the stream of a compressed file, or the file of an archive whose path is
// member (empty: the archive's only file).  Only regular files of an archive
// count.  More than limit bytes, a damaged or cut stream: FAILED.  held is
// what memory holds for src already (the archive's file it was taken from),
// counted within limit too.
// p weighs the weak signatures as packed() does.
unpacked unpack(imagedev& src, const std::string& name, const std::string& member,
                unsigned long long limit = UNPACK_LIMIT, unsigned long long held = 0, probe p = nullptr);

}   // namespace dos

#endif
