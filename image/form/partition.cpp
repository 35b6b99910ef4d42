// partition.cpp --- the partitions of disks larger than an RT-11 volume, each a window of 65536 blocks
#include "image/form/partition.h"

#include <memory>

#include "image/dev/windowdev.h"

namespace dos {

unsigned long partitions(unsigned long long size)
{
    // Bytes short of a whole block at the end are not counted.
    unsigned long long blocks = size / SECTOR;
    // Rounds up: 65536 blocks give 1, 65537 give 131072 / 65536 = 2. An empty image still counts
    // as 1.
    return blocks <= 65536 ? 1 : static_cast<unsigned long>((blocks + 65535) / 65536);
}

unsigned long partitions(const imagedev& dev)
{
    // One block more than a partition is the least that makes two.
    return dev.holds(PARTITION_BYTES + SECTOR) ? partitions(dev.size()) : 1;
}

result pushpartition(devstack& stack, const std::string& name, unsigned long n, const std::string& typed)
{
    unsigned long count = partitions(stack.top());
    // Numbers start at 0, so n equal to count is already refused. This also keeps the subtraction
    // of at from size below from wrapping.
    if (n >= count)
        return failure(name + " holds " +
                       (count == 1 ? std::string("1 partition (0)")
                                   : std::to_string(count) + " partitions (0 to " + std::to_string(count - 1) + ")") +
                       "; there is no partition " + typed);
    if (count == 1)
        return success();
    unsigned long long size = stack.top().size();
    unsigned long long at = n * PARTITION_BYTES;
    // The last window is cut short: of 100000 blocks, partition 1 starts at block 65536 and has
    // 34464.
    unsigned long long len = size - at < PARTITION_BYTES ? size - at : PARTITION_BYTES;
    stack.push(std::make_unique<windowdev>(stack.top(), at, len, name, "partition " + std::to_string(n), true));
    return success();
}

}   // namespace dos
