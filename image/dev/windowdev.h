// windowdev.h --- a window of the device below: its bytes from an offset, for a length
#ifndef IMAGE_DEV_WINDOWDEV_H
#define IMAGE_DEV_WINDOWDEV_H

#include <string>

#include "image/dev/imagedev.h"

namespace dos {

// Byte 0 of the window is byte offset of the device below; reads beyond the
// window's length fail as reads past the end of an image, even where the
// device below goes on.  form says what the window is ("partition"); kept,
// that new bytes of the window are written back into the device below, the
// bytes around it kept (a partition's neighbours, a trailer).
class windowdev : public imagedev {
public:
    windowdev(imagedev& below, unsigned long long offset, unsigned long long length, const std::string& name,
              const std::string& form, bool kept = false);
    unsigned long long size() const override { return length; }
    std::string form() const override { return kind; }
    bool describe(devlayer& l) const override
    {
        l.form = kind;
        l.size = length;
        l.placed = true;
        l.offset = offset;
        return true;
    }
    // The window's bytes in place; more of them than its length only where
    // nothing of the device below follows it but what it is read without (a
    // trailer, which follows them).
    result rebuild(const std::string& bytes, std::string& under) const override;
    bool written() const override { return kept; }
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;
    unsigned long long hostspan(unsigned long long off, unsigned long long len, int& fd,
                                unsigned long long& hostoff) const override
    {
        if (off >= length)
            return 0;
        return below.hostspan(offset + off, len < length - off ? len : length - off, fd, hostoff);
    }

private:
    imagedev& below;
    unsigned long long offset;
    unsigned long long length;
    std::string name;
    std::string kind;
    bool kept;
};

}   // namespace dos

#endif
