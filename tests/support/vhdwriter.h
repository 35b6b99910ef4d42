// vhdwriter.h --- VHD disks of test images, fixed and dynamic, written without qemu-img
//
// The fuzz seeds need VHD disks of a few kilobytes, and qemu-img writes
// dynamic ones in blocks of 2 MB: these are written here, in blocks of any
// power of two.  Bytes are held in std::string, like volbuilder's.
#ifndef TESTS_SUPPORT_VHDWRITER_H
#define TESTS_SUPPORT_VHDWRITER_H

#include <string>

namespace vhdw {

using bytes = std::string;

// A fixed disk: raw, then the footer.
bytes fixed(const bytes& raw);

// A dynamic disk of size bytes (at least raw's) whose first bytes are raw:
// blocks of blocksize bytes (a power of two, 512 or more), each stored only
// where raw has a byte that is not zero.
bytes dynamic(const bytes& raw, unsigned blocksize, unsigned long long size);

}   // namespace vhdw

#endif
