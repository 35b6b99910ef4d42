// windowdev.h --- a window of the device below: its bytes from an offset, for a length
#ifndef IMAGE_DEV_WINDOWDEV_H
#define IMAGE_DEV_WINDOWDEV_H

#include <string>

#include "image/dev/imagedev.h"

namespace dos {

// Byte 0 of the window is byte offset of the device below; reads beyond the
// window's length fail as reads past the end of an image, even where the
// device below goes on.
class windowdev : public imagedev {
public:
    windowdev(imagedev& below, unsigned long long offset, unsigned long long length, const std::string& name);
    unsigned long long size() const override { return length; }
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
};

}   // namespace dos

#endif
