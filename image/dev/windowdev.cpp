// windowdev.cpp --- a window of the device below: its bytes from an offset, for a length
#include "image/dev/windowdev.h"

namespace dos {

// Shows part of the device below by adding offset to each read, and can splice new bytes into a
// full copy of that device.
windowdev::windowdev(imagedev& below_, unsigned long long offset_, unsigned long long length_, const std::string& name_,
                     const std::string& form_, bool kept_)
    : below(below_), offset(offset_), length(length_), name(name_), kind(form_), kept(kept_)
{
}

result windowdev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off > length || len > length - off)
        return failure(name + ": read past the end of the image");
    return below.readat(offset + off, len, buf);
}

result windowdev::rebuild(const std::string& bytes, std::string& under) const
{
    if (!kept)
        return failure(kind);
    result r = readwhole(below, under);
    if (!r.ok)
        return r;
    // Longer bytes push along whatever follows the window, so they pass only when it starts at 0
    // or reaches the end of the device below: at offset 512, length 1024 in 4096 bytes, 1025 are
    // refused.
    if (bytes.size() > length && offset + length < under.size() && offset != 0)
        return failure(kind + " that would grow past its end");
    under.replace(static_cast<std::size_t>(offset), static_cast<std::size_t>(length), bytes);
    return success();
}

}   // namespace dos
