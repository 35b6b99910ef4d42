// layerlist.cpp --- volcat --layers: how an image was read, one line a layer
#include "volcat/layerlist.h"

#include <iostream>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/drives.h"
#include "rt11/rtdisk.h"
#include "volcat/jsonlist.h"

namespace {

// n with a blank between groups of three digits: 10 485 760.
std::string grouped(unsigned long long n)
{
    std::string s = std::to_string(n);
    // Works from the right, so an insertion never shifts the places still to come: 10485760 is
    // split at 5, then at 2. Stopping at 3 or fewer keeps a blank from leading the number.
    for (std::size_t at = s.size(); at > 3; at -= 3)
        s.insert(at - 3, " ");
    return s;
}

// One row of the text report, held back until the column widths are known.
struct line {
    std::string image, form, what;
};

}   // namespace

void printlayers(int drive, bool json)
{
    dos::result r;
    dos::volume* vol = dos::drivevolume(drive, r);
    if (!vol) {
        dos::seterror(r.why);
        dos::perror("Disk problem");
        dos::exit(1);
    }
    std::vector<dos::imagelayer> layers = vol->layerlist();
    const char* volume = rt11::holdsdirectory(vol->top()) ? "RT-11 volume" : "no RT-11 directory";
    const unsigned long blocks = vol->blocks();
    if (json) {
        // A layer with an empty image belongs to the last one named; the name is carried down so
        // that each JSON object is complete by itself.
        std::string image;
        std::cout << "{\"layers\": [";
        for (std::size_t i = 0; i < layers.size(); i++) {
            const dos::devlayer& l = layers[i].layer;
            if (!layers[i].image.empty())
                image = layers[i].image;
            std::cout << (i ? ",\n  " : "\n  ") << "{\"image\": " << jsonstring(image)
                      << ", \"form\": " << jsonstring(l.form) << ", \"bytes\": " << l.size;
            // An offset of 0 is written here, though the text report leaves it out.
            if (l.placed)
                std::cout << ", \"offset\": " << l.offset;
            std::cout << "}";
        }
        // The volume closes the array as its last element, and needs a comma before it only when a
        // layer was written.
        std::cout << (layers.empty() ? "\n  " : ",\n  ") << "{\"image\": " << jsonstring(image)
                  << ", \"form\": " << jsonstring(volume) << ", \"blocks\": " << blocks << "}\n]}\n";
        return;
    }
    std::vector<line> lines;
    for (const dos::imagelayer& il : layers) {
        const dos::devlayer& l = il.layer;
        std::string what = grouped(l.size) + (l.size == 1 ? " byte" : " bytes");
        if (l.placed && l.offset != 0)
            what += " at " + grouped(l.offset);
        lines.push_back({il.image, l.form, what});
    }
    // Added before the widths are measured, so that the volume's row lines up with the layers.
    lines.push_back({"", volume, grouped(blocks) + (blocks == 1 ? " block" : " blocks")});
    // Each width is the longest cell of its column, so the padding subtractions below cannot go
    // under zero.
    std::size_t iw = 0, fw = 0;
    for (const line& l : lines) {
        iw = std::max(iw, l.image.size());
        fw = std::max(fw, l.form.size());
    }
    for (const line& l : lines)
        std::cout << l.image << std::string(iw - l.image.size() + 2, ' ') << l.form
                  << std::string(fw - l.form.size() + 2, ' ') << l.what << "\n";
}
