// imagepath.cpp --- what a VOL_<L> value names: a host file, and after an "@" a file of an archive or a partition
#include "image/form/imagepath.h"

#include <sys/stat.h>

#include <memory>

#include "image/dev/memdev.h"
#include "image/base/shellword.h"
#include "image/form/unpack.h"

namespace dos {

namespace {

bool exists(const std::string& path)
{
    struct ::stat st;
    return ::stat(path.c_str(), &st) == 0;
}

result nopartition(const imagepath& ip)
{
    return failure(ip.path + " is no archive, so what follows its \"@\" must be a partition number (0, 1, ...), not \"" +
                   ip.rest + "\"");
}

// Takes text as the partition number of the image called base.
void setpartition(imagechoice& c, const std::string& base, const std::string& text)
{
    c.base = base;
    c.typed = text;
    c.partnamed = partnumber(text, c.part);
}

}  // namespace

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

result choose_image(devstack& stack, const imagepath& ip, const std::string& var, unsigned long long limit,
                    probe p, imagechoice& c)
{
    c = imagechoice();
    c.name = c.base = ip.at ? ip.path + "@" + ip.rest : ip.path;
    if (!packed(stack.top(), p)) {
        if (!ip.at)
            return success();
        setpartition(c, ip.path, ip.rest);
        return c.partnamed ? success() : nopartition(ip);
    }

    unpacked u = unpack(stack.top(), ip.path, ip.at ? ip.rest : "", limit, 0, p);
    if (u.result == unpacked::OK && !u.archive && ip.at) {
        // A compressed file holds one image: "@" can only give its partition.
        setpartition(c, ip.path, ip.rest);
        if (!c.partnamed)
            return nopartition(ip);
    } else if (u.result == unpacked::NOMEMBER) {
        // No file of the whole name: it may be a file and a partition
        // ("rd54.dsk@1"), or the partition of an archive's only file ("1").
        std::size_t at = ip.rest.rfind('@');
        unsigned long n;
        if (at != std::string::npos && partnumber(ip.rest.substr(at + 1), n)) {
            unpacked m = unpack(stack.top(), ip.path, ip.rest.substr(0, at), limit, 0, p);
            if (m.result != unpacked::NOMEMBER) {
                u = std::move(m);
                setpartition(c, ip.path + "@" + ip.rest.substr(0, at), ip.rest.substr(at + 1));
            }
        } else if (partnumber(ip.rest, n)) {
            unpacked m = unpack(stack.top(), ip.path, "", limit, 0, p);
            if (m.result == unpacked::OK) {
                u = std::move(m);
                setpartition(c, ip.path, ip.rest);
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
    }

    // The unpacked bytes are the image now; the file is read no more.
    while (!stack.empty())
        stack.pop();
    stack.push(std::make_unique<memdev>(std::move(u.bytes), c.name));
    return success();
}

}  // namespace dos
