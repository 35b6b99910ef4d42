// windowdev.cpp --- a window of the device below: its bytes from an offset, for a length
#include "image/dev/windowdev.h"

namespace dos {

windowdev::windowdev(imagedev& below_, unsigned long long offset_, unsigned long long length_, const std::string& name_,
                     const std::string& form_)
    : below(below_), offset(offset_), length(length_), name(name_), kind(form_)
{
}

result windowdev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off > length || len > length - off)
        return failure(name + ": read past the end of the image");
    return below.readat(offset + off, len, buf);
}

}   // namespace dos
