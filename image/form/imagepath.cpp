// imagepath.cpp --- what a VOL_<L> value names: a host file, and after an "@" a file of an archive or a partition
#include "image/form/imagepath.h"

#include <sys/stat.h>

#include <memory>

#include "image/dev/memdev.h"
#include "image/base/shellword.h"
#include "image/form/unpack.h"
#include "image/form/volfile.h"

namespace dos {

namespace {

bool exists(const std::string& path)
{
    struct ::stat st;
    return ::stat(path.c_str(), &st) == 0;
}

result nopartition(const std::string& path, const std::string& rest)
{
    return failure(path +
                   " is no archive, so what follows its \"@\" must be a partition number (0, 1, ...) or a "
                   "file of its volume (NAME.EXT), not \"" +
                   rest + "\"");
}

// Takes text as the partition number of the image called base.
void setpartition(imagechoice& c, const std::string& base, const std::string& text)
{
    c.base = base;
    c.typed = text;
    c.partnamed = partnumber(text, c.part);
}

// What follows the "@" of a volume's image: a partition number, a file of the
// volume, or both ("1", "LD1.DSK", "1@LD1.DSK"); whatever follows the file's
// own "@" names what is inside the file.  False when text is none of them.
struct volumerest {
    std::string part;    // the partition as typed; empty: none named
    std::string file;    // the file of the volume; empty: none
    bool more = false;   // an "@" follows the file
    std::string after;   // what follows it
};

bool readrest(const std::string& text, volumerest& v)
{
    v = volumerest();
    std::size_t at = text.find('@');
    std::string head = text.substr(0, at);
    unsigned long n;
    if (partnumber(head, n)) {
        v.part = head;
        if (at == std::string::npos)
            return true;
        std::string tail = text.substr(at + 1);
        at = tail.find('@');
        head = tail.substr(0, at);
        if (!volfilename(head))
            return false;
        v.file = head;
        v.more = at != std::string::npos;
        v.after = v.more ? tail.substr(at + 1) : "";
        return true;
    }
    if (!volfilename(head))
        return false;
    v.file = head;
    v.more = at != std::string::npos;
    v.after = v.more ? text.substr(at + 1) : "";
    return true;
}

// Sets c from what follows the "@" of the image named name: its partition,
// and the file of its volume.  The image is named with its partition.
result setrest(imagechoice& c, const std::string& name, const std::string& rest)
{
    volumerest v;
    if (!readrest(rest, v))
        return nopartition(name, rest);
    c.name = c.base = name;
    if (!v.part.empty()) {
        setpartition(c, name, v.part);
        c.name = name + "@" + v.part;
    }
    c.file = v.file;
    c.more = v.more;
    c.after = v.after;
    return success();
}

}   // namespace

imagepath splitimage(const std::string& value)
{
    imagepath ip;
    ip.path = value;
    if (exists(value))
        return ip;
    for (std::size_t at = value.rfind('@'); at != std::string::npos && at > 0; at = value.rfind('@', at - 1)) {
        if (exists(value.substr(0, at))) {
            ip.path = value.substr(0, at);
            ip.at = true;
            ip.rest = value.substr(at + 1);
            return ip;
        }
    }
    return ip;
}

bool partnumber(const std::string& text, unsigned long& n)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Ten digits are more partitions than any disk has.
    n = text.size() > 9 ? 1000000000UL : std::stoul(text);
    return true;
}

result choosepath(const imagepath& ip, imagechoice& c)
{
    c = imagechoice();
    c.name = c.base = ip.path;
    return ip.at ? setrest(c, ip.path, ip.rest) : success();
}

result chooseimage(devstack& stack, const imagepath& ip, const std::string& var, unsigned long long limit, probe p,
                   imagechoice& c)
{
    c = imagechoice();
    c.name = c.base = ip.path;
    if (!packed(stack.top(), p))
        return choosepath(ip, c);

    unpacked u = unpack(stack.top(), ip.path, ip.at ? ip.rest : "", limit, 0, p);
    std::string image = ip.at && u.archive ? ip.path + "@" + ip.rest : ip.path;   // the image unpacked
    std::string rest;                                                             // what follows the image's own "@"
    bool more = false;
    if (u.result == unpacked::OK && !u.archive && ip.at) {
        // A compressed file holds one image: "@" can only give its partition
        // or a file of its volume.
        image = ip.path;
        rest = ip.rest;
        more = true;
    } else if (u.result == unpacked::NOMEMBER) {
        // No file of the whole name: it may be a file and what follows it
        // ("rd54.dsk@1", "rl0.dsk@LD1.DSK"), or the partition of an
        // archive's only file ("1").
        volumerest v;
        for (std::size_t at = ip.rest.rfind('@'); at != std::string::npos && at > 0; at = ip.rest.rfind('@', at - 1)) {
            if (!readrest(ip.rest.substr(at + 1), v))
                continue;
            unpacked m = unpack(stack.top(), ip.path, ip.rest.substr(0, at), limit, 0, p);
            if (m.result != unpacked::NOMEMBER) {
                u = std::move(m);
                image = ip.path + "@" + ip.rest.substr(0, at);
                rest = ip.rest.substr(at + 1);
                more = true;
                break;
            }
        }
        std::string first = ip.rest.substr(0, ip.rest.find('@'));
        unsigned long n;
        if (!more && partnumber(first, n)) {
            unpacked m = unpack(stack.top(), ip.path, "", limit, 0, p);
            if (m.result == unpacked::OK) {
                u = std::move(m);
                image = ip.path;
                rest = ip.rest;
                more = true;
            }
        }
    }
    if (u.result == unpacked::SEVERAL) {
        // The command to type names the first file whose name is shown whole.
        for (const std::string& m : u.members)
            if (m.size() <= SHOWN_NAME)
                return failure(u.reason + "; pick one with " + var + "=" + shellword(ip.path + "@" + m));
        return failure(u.reason);
    }
    if (u.result != unpacked::OK)
        return failure(u.reason);
    c.name = c.base = image;
    c.warning = u.warning;
    result r = more ? setrest(c, image, rest) : success();
    if (!r.ok)
        return r;
    // A file of an archive may be compressed on its own (disks.tar holding
    // rk0.dsk.gz): it is unpacked in turn.  An archive inside an archive is
    // not opened: no binding could name a file of it.  The file stays in
    // memory while its image is unpacked, so the two share the bound.
    const std::string inner = ip.path + "@" + shownname(u.member);
    memdev file(u.bytes.data(), u.bytes.size(), inner);
    if (u.archive && packed(file, p)) {
        unpacked m = unpack(file, inner, "", limit, u.bytes.size(), p);
        if (m.archive)
            return failure(inner + " is an archive itself; unpack it by hand and bind the image inside it");
        if (m.result != unpacked::OK)
            return failure(m.reason);
        u.bytes = std::move(m.bytes);
        u.form += ", " + m.form;
        if (c.warning.empty())
            c.warning = m.warning;
    }

    // The unpacked bytes are the image now; the file below them, kept for
    // the listing of the layers, is read no more.
    stack.push(std::make_unique<memdev>(std::move(u.bytes), c.name, u.form));
    return success();
}

}   // namespace dos
