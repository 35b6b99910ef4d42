// drives.cpp --- the drive table: what each drive letter is bound to, resolved in one place
#include "rt11/dos/drives.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>


namespace dos {

namespace {

// What one letter is bound to.
struct drive {
    std::string root;              // host directory of the DOS drive; empty: no DOS drive
    std::string image;             // host path of the volume's image; empty: none, or bound directly
    std::string value;             // the binding as given: the path, and what follows its "@"
    std::unique_ptr<volume> vol;   // the volume, once opened
    std::string why;               // why there is no volume
    bool opened = false;           // the image was opened (or failed to open)
    std::string var;               // how messages name the binding; empty: VOL_<L>
};

struct entry {
    drive binding;
    bool resolved = false;   // the binding is known (from the environment or made directly)
};

entry table[NDRIVES];
bool fromenv = true;
probe layoutprobe = nullptr;

std::string letter(int d)
{
    return std::string(1, static_cast<char>('A' + d));
}

// The environment variable that binds drive d: 2 gives "VOL_C". The messages below name it too, so
// the user is told the same name that binding() looks up.
std::string variable(int d)
{
    return "VOL_" + letter(d);
}

std::string unassigned(int d)
{
    return "drive " + letter(d) + ": is not assigned to a volume (set " + variable(d) + " to an image file)";
}

// A binding to nothing; drive C is still the host file system.
void clear(int d)
{
    table[d].binding = drive();
    table[d].binding.why = unassigned(d);
    if (d == DRIVE_C)
        table[d].binding.root = "/";
    table[d].resolved = true;
}

// Binds d as a DOS drive rooted at path.  Drive C stays the host file
// system, whatever directory VOL_C names.
void binddir(int d, const std::string& path)
{
    clear(d);
    drive& b = table[d].binding;
    if (d != DRIVE_C)
        b.root = path;
    if (d == DRIVE_C)
        b.why = "drive C: is the host file system, not an RT-11 volume (VOL_C names the directory " + path +
                "; set it to an image file)";
    else
        b.why = "drive " + letter(d) + ": is the directory " + path + ", not an RT-11 volume (set " + variable(d) +
                " to an image file)";
}

// Binds d as VOL_<L>=value does: a directory is a DOS drive, anything else the
// image of a volume (opened, and refused when it is none, on the first read).
void bindpath(int d, const std::string& value)
{
    struct ::stat st;
    if (::stat(value.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        binddir(d, value);
        return;
    }
    clear(d);
    table[d].binding.image = splitimage(value).path;
    table[d].binding.value = value;
}

drive& binding(int d)
{
    entry& e = table[d];
    if (!e.resolved) {
        const char* val = fromenv ? std::getenv(variable(d).c_str()) : nullptr;
        if (val && *val)
            bindpath(d, val);
        else
            clear(d);
    }
    return e.binding;
}

bool valid(int d)
{
    return d >= 0 && d < NDRIVES;
}

std::string nodrive(int d)
{
    return "drive " + letter(d) + ": is no drive (drive letters are A to Z)";
}

}  // namespace

volume* drivevolume(int d, result& r)
{
    if (!valid(d)) {
        r = failure(nodrive(d));
        return nullptr;
    }
    drive& b = binding(d);
    if (!b.vol && !b.opened && !b.image.empty()) {
        b.opened = true;
        b.vol = openimage(b.value, bindingname(d), layoutprobe, r);
        if (!b.vol)
            b.why = r.why;
    }
    r = b.vol ? success() : failure(b.why);
    return b.vol.get();
}

// Asking opens the image if it was not opened yet, so the warning above may be printed from here.
bool hasvolume(int d)
{
    result r;
    return drivevolume(d, r) != nullptr;
}

bool driveroot(int d, std::string& root, std::string* why)
{
    if (!valid(d)) {
        if (why)
            *why = nodrive(d);
        return false;
    }
    const drive& b = binding(d);
    if (!b.root.empty()) {
        root = b.root;
        return true;
    }
    if (why) {
        std::string name = "drive " + letter(d) + ": ";
        struct ::stat st;
        if (b.image.empty() && b.vol)
            *why = name + "is bound to an RT-11 volume, which is only read, never written";
        else if (b.image.empty())
            *why = name + "is not bound to a directory (" + variable(d) + " is not set)";
        else if (::stat(b.image.c_str(), &st) != 0)
            *why = name + bindingname(d) + " names " + b.image + ": " + std::strerror(errno);
        else
            *why = name + "is bound to the image " + b.image + ", which is only read, never written";
    }
    return false;
}

int boundimage(const struct ::stat& st)
{
    for (int d = 0; d < NDRIVES; d++) {
        const drive& b = binding(d);
        struct ::stat img;
        if (b.image.empty() || ::stat(b.image.c_str(), &img) != 0 || S_ISDIR(img.st_mode))
            continue;
        if (S_ISBLK(img.st_mode) && S_ISBLK(st.st_mode) && img.st_rdev == st.st_rdev)
            return d;
        if (img.st_dev == st.st_dev && img.st_ino == st.st_ino)
            return d;
    }
    return -1;
}

void setprobe(probe p)
{
    layoutprobe = p;
}

void bindvolume(int d, std::unique_ptr<volume> vol)
{
    if (!valid(d))
        return;
    clear(d);
    table[d].binding.vol = std::move(vol);
    table[d].binding.opened = true;
}

void bindimage(int d, const std::string& value, const std::string& var)
{
    if (!valid(d))
        return;
    bindpath(d, value);
    table[d].binding.var = var;
}

std::string bindingname(int d)
{
    if (!valid(d))
        return "";
    const drive& b = binding(d);
    return b.var.empty() ? variable(d) : b.var;
}

void binddirectory(int d, const std::string& root)
{
    if (valid(d))
        binddir(d, root);
}

void unbind(int d)
{
    if (valid(d))
        clear(d);
}

void resetdrives(bool fromenvironment)
{
    fromenv = fromenvironment;
    for (entry& e : table)
        e = entry();
}

}  // namespace dos
