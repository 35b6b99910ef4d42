// copytext.cpp --- volget -t: a text file as Unix text, perhaps converted to UTF-8
// (--charset); a file that is not text is copied unchanged
#include "rt11/text.h"
#include "volget/copyengine.h"
#include "volget/dosdisk.h"

using copyengine::rtname;
using copyengine::say;
using copyengine::writeblock;

bool DOSdisk::copytext(RTdisk& src, int handle)
{
    // Only the whole file tells whether it is text: it is read first.
    dos::growbuf whole;
    if (!readwhole(src, handle, whole))
        return false;
    std::string bytes(reinterpret_cast<const char*>(whole.data()), whole.size());
    whole.clear();
    if (!rt11::istext(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        say(rtname(src.curfile) + " is not text: copied unchanged");
        writeblock(handle, bytes.data(), bytes.size());
        return true;
    }
    std::string text = rt11::tounix(bytes);
    if (charset) {
        std::string utf8;
        unsigned long before = charset->bad;
        charset->put(text.data(), text.size(), utf8);
        charset->end(utf8);
        unsigned long bad = charset->bad - before;
        if (bad > 0)
            say(rtname(src.curfile) + ": " + std::to_string(bad) + (bad == 1 ? " byte is" : " bytes are") +
                " no character of " + opts.charset.value_or("") + ", each written as U+FFFD");
        text.swap(utf8);
    }
    writeblock(handle, text.data(), text.size());
    return true;
}
