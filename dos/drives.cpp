// drives.cpp --- the drive table: what each drive letter is bound to, resolved in one place
#include "dos/drives.h"
#include "dos/dos.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "dos/host.h"

namespace dos {

namespace {

std::string letter(int d)
{
    return std::string(1, static_cast<char>('A' + d));
}

std::string variable(int d)
{
    return "VOL_" + letter(d);
}

std::string unassigned(int d)
{
    return "drive " + letter(d) + ": is not assigned to a volume (set " + variable(d) + " to an image file)";
}

bool valid(int d)
{
    return d >= 0 && d < NDRIVES;
}

std::string nodrive(int d)
{
    return "drive " + letter(d) + ": is no drive (drive letters are A to Z)";
}

}   // namespace

// A binding to nothing; drive C is still the host file system.
void drivetable::clear(int d)
{
    table[d].binding = drive();
    table[d].binding.why = unassigned(d);
    if (d == DRIVE_C)
        table[d].binding.root = "/";
    table[d].resolved = true;
}

// Binds d as a DOS drive rooted at path.  Drive C stays the host file
// system, whatever directory VOL_C names.
void drivetable::binddir(int d, const std::string& path)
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
void drivetable::bindpath(int d, const std::string& value)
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

drive& drivetable::binding(int d)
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

volume* drivevolume(int d, result& r)
{
    if (!valid(d)) {
        r = failure(nodrive(d));
        return nullptr;
    }
    drive& b = thehost().drives.binding(d);
    if (!b.vol && !b.opened && !b.image.empty()) {
        b.opened = true;
        b.vol = openimage(b.value, bindingname(d), thehost().drives.layoutprobe, r);
        if (!b.vol)
            b.why = r.why;
        // Read with a warning, as gzip -t warns: once, when it is opened.
        if (b.vol && !b.vol->warning.empty()) {
            std::cout.flush();
            std::cerr << progname() << ": " << b.vol->warning << '\n';
        }
    }
    r = b.vol ? success() : failure(b.why);
    return b.vol.get();
}

bool hasvolume(int d)
{
    result r;
    return drivevolume(d, r) != nullptr;
}

result driveroot(int d, std::string& root)
{
    if (!valid(d))
        return failure(nodrive(d));
    const drive& b = thehost().drives.binding(d);
    if (!b.root.empty()) {
        root = b.root;
        return success();
    }
    std::string name = "drive " + letter(d) + ": ";
    struct ::stat st;
    if (b.image.empty() && b.vol)
        return failure(name + "is bound to an RT-11 volume, which is only read, never written");
    if (b.image.empty())
        return failure(name + "is not bound to a directory (" + variable(d) + " is not set)");
    if (::stat(b.image.c_str(), &st) != 0)
        return failure(name + bindingname(d) + " names " + b.image + ": " + std::strerror(errno));
    return failure(name + "is bound to the image " + b.image + ", which is only read, never written");
}

int boundimage(const struct ::stat& st)
{
    for (int d = 0; d < NDRIVES; d++) {
        const drive& b = thehost().drives.binding(d);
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

void setfinder(filefinder f)
{
    setfilefinder(f);
}

void setprobe(probe p)
{
    thehost().drives.layoutprobe = p;
}

void drivetable::bindvolume(int d, std::unique_ptr<volume> vol)
{
    if (!valid(d))
        return;
    clear(d);
    table[d].binding.vol = std::move(vol);
    table[d].binding.opened = true;
}

void drivetable::bindimage(int d, const std::string& value, const std::string& var)
{
    if (!valid(d))
        return;
    bindpath(d, value);
    table[d].binding.var = var;
    // A directory given for an image (-i DIR): it is what was given that is
    // to change, not the variable.
    drive& b = table[d].binding;
    struct ::stat st;
    if (b.image.empty() && !b.vol && ::stat(value.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        b.why = "drive " + letter(d) + ": is the directory " + value + ", not an RT-11 volume (" +
                (var.compare(0, 1, "-") == 0 ? "give " + var + " an image file" : "name an image file") + ")";
}

std::string bindingname(int d)
{
    if (!valid(d))
        return "";
    const drive& b = thehost().drives.binding(d);
    return b.var.empty() ? variable(d) : b.var;
}

void drivetable::binddirectory(int d, const std::string& root)
{
    if (valid(d))
        binddir(d, root);
}

void drivetable::unbind(int d)
{
    if (valid(d))
        clear(d);
}

void drivetable::reset(bool fromenvironment)
{
    fromenv = fromenvironment;
    for (entry& e : table)
        e = entry();
}

void bindimage(int d, const std::string& value, const std::string& var)
{
    thehost().drives.bindimage(d, value, var);
}

}   // namespace dos
