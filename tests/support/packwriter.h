// packwriter.h --- writes compressed files and archives of test images, with libarchive
//
// Each form the tools read can be made at test time from the builder's volumes,
// so no packed image is kept in the tree.  Bytes are held in std::string, like
// volbuilder's.
#ifndef TESTS_SUPPORT_PACKWRITER_H
#define TESTS_SUPPORT_PACKWRITER_H

#include <string>
#include <vector>

namespace pw {

using bytes = std::string;

// Compression of a whole file.
enum filter { NONE, GZIP, BZIP2, XZ, ZSTD, LZIP };

// Archives of files.
enum format { ZIP, TAR, SEVENZIP };

struct member {
    std::string path;   // ending in "/": a directory (data empty)
    bytes data;
};

// A compressed file holding data (filter is not NONE).
bytes compress(const bytes& data, filter f);

// An archive of the members in the order given, compressed as a whole by f.
// Zip and 7z archives compress each file inside as well.
bytes archive(const std::vector<member>& members, format fmt, filter f = NONE);

// The names the tests print for a form, e.g. "gzip", "tar.xz".
const char* name(filter f);
const char* name(format fmt);

}   // namespace pw

#endif
