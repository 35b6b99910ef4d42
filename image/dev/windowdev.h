// windowdev.h --- a window of the device below: its bytes from an offset, for a length
#ifndef IMAGE_DEV_WINDOWDEV_H
#define IMAGE_DEV_WINDOWDEV_H

#include <string>

#include "image/dev/imagedev.h"

namespace dos {

// Byte 0 of the window is byte offset of the device below; reads beyond the
// window's length fail as reads past the end of an image, even where the
// device below goes on.  form says what the window is ("partition").
class windowdev : public imagedev {
public:
    windowdev(imagedev& below, unsigned long long offset, unsigned long long length, const std::string& name,
              const std::string& form);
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
};

}   // namespace dos

#endif
