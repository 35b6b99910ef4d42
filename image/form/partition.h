// partition.h --- the partitions of disks larger than an RT-11 volume, each a window of 65536 blocks
//
// RT-11 divides a disk of more than 65535 blocks into partitions of 65536
// blocks: partition p begins at block p * 65536 and is a volume of its own;
// the last holds what remains.
#ifndef IMAGE_FORM_PARTITION_H
#define IMAGE_FORM_PARTITION_H

#include <string>

#include "image/dev/imagedev.h"

namespace dos {

const unsigned long long PARTITION_BYTES = 65536ULL * SECTOR;

// The partitions of an image of size bytes; 1 for any image of up to 65536
// blocks.
unsigned long partitions(unsigned long long size);
// The same for the image dev holds, asking its size only of one larger than
// a partition (a capture walked on demand is not walked for it).
unsigned long partitions(const imagedev& dev);

// Pushes partition n of the image on top of stack as a window of the image,
// so that no read runs into the next partition; an image of one partition is
// left as it is.  A partition the image does not have is a failure that says
// how many it has; name is what messages call the image, typed the number as
// the binding gives it.
result pushpartition(devstack& stack, const std::string& name, unsigned long n, const std::string& typed);

}   // namespace dos

#endif
