// volcat.cpp --- lists the directory of an RT-11 volume
#include <iostream>

#include "cli/toolinfo.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "image/base/shellword.h"
#include "rt11/rtcheck.h"
#include "rt11/rtdisk.h"
#include "volcat/jsonlist.h"
#include "volcat/layerlist.h"
#include "volcat/settings.h"

static const char USAGE[] =
    "Usage: VOLCAT [filespec]\n"
    "   'filespec' must be on an RT-11 diskette\n"
    "   MS-DOS style wildcards may be specified using '*' and '?'\n";

static const cli::tool TOOL = {
    "volcat",
    USAGE,
    "Drive L: is the RT-11 volume (image file or device) that VOL_<L> names (D: unless filespec names another)",
    CATOPTIONS,
    false,
    true,
    "  volcat -i rt11.dsk '*.mac'              list the sources of an image\n"
    "  volcat -i rd54.dsk@1                    list partition 1 of a disk\n"
    "  volcat --json -i rt11.dsk | jq .totals  the listing for a script\n"
    "  volcat -a -i rt11.dsk                   deleted and tentative files too\n"
    "  volcat --check -i rt11.dsk              check the directory structure\n"
    "  volcat --layers -i kit.tar.gz@rl0.dsk   how an image was read\n",
};

// After a whole listing of partition 0 of a disk of several, taken because
// the binding named no partition: says on standard error that there are more.
static void hintpartitions(int drive)
{
    dos::result r;
    const dos::volume* vol = dos::drivevolume(drive, r);
    if (!vol || vol->partitions < 2 || vol->partnamed)
        return;
    std::cout.flush();
    std::cerr << "volcat: " << vol->name << " holds " << vol->partitions << " partitions; list another with ";
    if (dos::bindingname(drive) == "--image")
        std::cerr << "volcat -i " << dos::shellword(vol->name + "@1") << "\n";
    else
        std::cerr << "VOL_" << static_cast<char>('A' + drive) << "=" << dos::shellword(vol->name + "@1") << "\n";
}

// volcat --check: reads the whole directory structure of the volume and says
// on standard error what is wrong with it, one finding a line; ends the run,
// with status 1 when anything but notes was found.
[[noreturn]] static void check(RTdisk& src)
{
    src.RTGetDirectory();
    dos::result r;
    const dos::volume* vol = dos::drivevolume(src.srcdriv(), r);
    std::string name = vol ? vol->name : std::string(1, src.srcfile.drive[0]) + ":";
    std::vector<rt11::finding> found = rt11::checkdirectory(src.srcdriv());
    bool damage = false;
    for (const rt11::finding& f : found) {
        std::cerr << "volcat: " << name << ": " << f.text() << "\n";
        damage = damage || !f.note();
    }
    dos::exit(damage ? 1 : 0);
}

int main(int argc, char** argv)
{
    dos::takeoutput();
    RTdisk src;
    catsettings set;
    std::vector<std::string> ops = cli::start(argc, argv, TOOL, set);
    if (const std::optional<std::string>& image = set.image) {
        // The drive the filespec names, D: by default, is the image's.
        std::string spec = ops.empty() ? std::string() : ops[0];
        RTfile f(&spec[0]);
        dos::bindimage(f.drive[0] - 'A', *image, "--image");
    }
    if (ops.size() == 1)
        hintbinding(ops[0].c_str(), "volcat", "");
    if (ops.size() > 1)
        hintexpanded(ops, "volcat");
    if (ops.size() > 1 || (ops.size() == 1 && ops[0][0] == '/')) {
        std::cout << USAGE;
        dos::exit(1);
    }
    if (set.check && set.json) {
        // A script that asked for a document must not take silence for one.
        std::cerr << "volcat: --check writes its findings to standard error, not a document: it takes no --json\n";
        std::cout << USAGE;
        dos::exit(1);
    }
    if (ops.size() == 1)
        src.setsrc(ops[0].data());
    if (set.check && set.layers) {
        std::cerr << "volcat: --check and --layers are two reports: give one\n";
        std::cout << USAGE;
        dos::exit(1);
    }
    if (set.layers) {
        printlayers(src.srcdriv(), set.json);
        dos::exit(0);
    }
    if (set.check)
        check(src);
    src.show_all = set.all;
    if (set.json)
        printjson(src);
    else
        src.print_directory();
    if (ops.empty())
        hintpartitions(src.srcdriv());
    dos::exit(0);
}
