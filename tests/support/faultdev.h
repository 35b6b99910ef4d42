// faultdev.h --- a filter that fails chosen blocks and counts reads, for tests and fuzzing
#ifndef TESTS_SUPPORT_FAULTDEV_H
#define TESTS_SUPPORT_FAULTDEV_H

#include <set>
#include <string>

#include "image/dev/imagedev.h"

namespace dos {

// Passes reads to the device below, except that a read touching a failed
// block (512 bytes, counted in this device's own bytes) fails with an I/O
// error, as a bad sector of a disk would.  Pushed anywhere on a stack: under a
// read window to show what the window does with a bad sector, under a layout
// filter to fail a physical sector.
class faultdev : public imagedev {
public:
    faultdev(imagedev& below, const std::string& name);
    unsigned long long size() const override { return below.size(); }
    std::string form() const override { return "bad blocks"; }
    bool describe(devlayer&) const override { return false; }   // a fault is no form of the image
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;
    // As the device below, up to the first failed block.
    unsigned long long hostspan(unsigned long long off, unsigned long long len, int& fd,
                                unsigned long long& hostoff) const override;

    void fail(unsigned long long block) { bad.insert(block); }
    // Reads asked of this device, and how many of them failed.
    unsigned long reads() const { return count; }
    unsigned long failures() const { return failed; }

private:
    imagedev& below;
    std::string name;
    std::set<unsigned long long> bad;
    unsigned long count;
    unsigned long failed;
};

}   // namespace dos

#endif
