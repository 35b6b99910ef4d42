// mounttree.cpp --- what a mounted volume shows: its files by their host names, and their bytes
#include "volmount/mounttree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/drives.h"
#include "rt11/dirmodel.h"
#include "rt11/rescue.h"
#include "rt11/text.h"

void mounttree::scan()
{
    RTdisk src;
    char spec[8] = "D:*.*";
    spec[0] = static_cast<char>('A' + drive);
    src.setsrc(spec);
    const rt11::dirmodel m = rt11::readdirectory(drive);
    if (const rt11::finding* bad = m.fatal())
        src.stopat(*bad);
    volid = m.volid;
    owner = m.owner;
    sysid = m.sysid;
    rt11::namecount seen;
    for (const rt11::modelentry& e : m.entries) {
        total += e.leng;
        if (e.permanent()) {
            src.take(e);
            mountfile f;
            f.rtname = e.rtname();
            std::string base = rt11::hostname(src.curfile);
            f.name = rt11::nthname(base, seen.take(base));
            if (f.name.size() > longest)
                longest = f.name.size();
            f.start = static_cast<long>(e.start);
            f.blocks = e.leng;
            f.date = e.date;
            f.prot = (e.status & rt11::E_PROT) != 0;
            f.size = static_cast<long long>(f.blocks) * rt11::BLOCKSIZE;
            used += f.blocks;
            files.push_back(f);
        } else if (e.status & rt11::E_MPTY) {
            free += e.leng;
        }
    }
}

// The Unix text of an RT-11 text file's bytes, in UTF-8 when set is open.
static std::string unixtext(const std::string& raw, rt11::charset& set)
{
    std::string text = rt11::tounix(raw);
    if (set.cd) {
        std::string utf8;
        set.put(text.data(), text.size(), utf8);
        set.end(utf8);
        text.swap(utf8);
    }
    return text;
}

bool mounttree::converttext(std::string& why)
{
    rt11::charset set;
    if (!opts.charset.empty() && !set.open(opts.charset, why))
        return false;
    for (mountfile& f : files) {
        std::string raw, ignored;
        // A file that cannot be read whole is shown as it lies, so that its
        // reads fail where the volume does.
        if (!rawbytes(f, raw, ignored) || !rt11::istext(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()))
            continue;
        f.text = true;
        f.size = static_cast<long long>(unixtext(raw, set).size());
    }
    return true;
}

bool mounttree::textof(const mountfile& f, std::string& text, std::string& why) const
{
    rt11::charset set;
    std::string raw;
    if ((!opts.charset.empty() && !set.open(opts.charset, why)) || !rawbytes(f, raw, why))
        return false;
    text = unixtext(raw, set);
    return true;
}

const mountfile* mounttree::find(const std::string& name) const
{
    for (const mountfile& f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

bool mounttree::rawbytes(const mountfile& f, std::string& bytes, std::string& why) const
{
    bytes.clear();
    dos::result r;
    dos::volume* vol = dos::drivevolume(drive, r);
    if (!vol) {
        why = r.why;
        return false;
    }
    // The bytes grow as they are read: a file whose area lies past the end of
    // the image costs nothing to find so, however long it says it is.
    const unsigned chunk = 128;
    for (long b = 0; b < f.blocks; b += chunk) {
        unsigned n = static_cast<unsigned>(f.blocks - b < chunk ? f.blocks - b : chunk);
        std::size_t at = bytes.size();
        bytes.resize(at + std::size_t{n} * rt11::BLOCKSIZE);
        r = vol->read(static_cast<unsigned long>(f.start + b), n, reinterpret_cast<unsigned char*>(&bytes[at]));
        if (!r.ok) {
            why = r.why;
            return false;
        }
    }
    return true;
}

bool mounttree::inhost(const mountfile& f, long long off, unsigned long n, int& fd, long long& at) const
{
    if (f.text || off < 0 || n == 0 || off + static_cast<long long>(n) > f.size)
        return false;
    dos::result r;
    dos::volume* vol = dos::drivevolume(drive, r);
    if (!vol)
        return false;
    const long long bs = rt11::BLOCKSIZE;
    unsigned long first = static_cast<unsigned long>(f.start + off / bs);
    unsigned long count = static_cast<unsigned long>((off + static_cast<long long>(n) + bs - 1) / bs - off / bs);
    unsigned long long base;
    if (vol->hostspan(first, count, fd, base) < count)
        return false;
    at = static_cast<long long>(base) + off % bs;
    // The host file may have been cut since the mount: then the read goes the
    // long way, which says so.
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_size >= at + static_cast<long long>(n);
}

bool mounttree::allinhost() const
{
    dos::result r;
    dos::volume* vol = dos::drivevolume(drive, r);
    if (!vol)
        return false;
    // As inhost finds each file, the host files' sizes asked once, not once
    // a file (2232 fstat calls made a mount 30 % slower).
    std::map<int, long long> reach;   // the end of the furthest file in each host file
    for (const mountfile& f : files) {
        if (f.size <= 0)
            continue;
        if (f.text)
            return false;
        unsigned long count = static_cast<unsigned long>((f.size + rt11::BLOCKSIZE - 1) / rt11::BLOCKSIZE);
        int fd;
        unsigned long long base;
        if (vol->hostspan(static_cast<unsigned long>(f.start), count, fd, base) < count)
            return false;
        long long end = static_cast<long long>(base) + f.size;
        long long& far = reach[fd];
        far = std::max(far, end);
    }
    for (const auto& h : reach) {
        struct stat st;
        if (::fstat(h.first, &st) != 0 || st.st_size < h.second)
            return false;
    }
    return true;
}

bool mounttree::readswhole(mountfile& f) const
{
    if (f.whole < 0) {
        std::string bytes, why;
        f.whole = rawbytes(f, bytes, why) ? 1 : 0;
    }
    return f.whole == 1;
}

long mounttree::read(const mountfile& f, long long off, unsigned long n, char* buf, std::string& why)
{
    if (off < 0)
        return -EINVAL;
    if (off >= f.size)
        return 0;
    if (static_cast<long long>(n) > f.size - off)
        n = static_cast<unsigned long>(f.size - off);
    if (f.text) {
        if (cached != &f) {
            cached = nullptr;
            if (!textof(f, cachedtext, why))
                return -EIO;
            cached = &f;
        }
        // Blocks changed under the mount may make another text.
        if (static_cast<long long>(cachedtext.size()) < off + static_cast<long long>(n))
            n = off < static_cast<long long>(cachedtext.size())
                    ? static_cast<unsigned long>(static_cast<long long>(cachedtext.size()) - off)
                    : 0;
        std::memcpy(buf, cachedtext.data() + off, n);
        return static_cast<long>(n);
    }
    dos::result r;
    dos::volume* vol = dos::drivevolume(drive, r);
    if (!vol) {
        why = r.why;
        return -EIO;
    }
    const long long bs = rt11::BLOCKSIZE;
    long long first = off / bs;
    long long last = (off + static_cast<long long>(n) - 1) / bs;
    unsigned char block[rt11::BLOCKSIZE];
    unsigned long done = 0;
    // Once a read of many blocks has failed, the rest go one at a time up to
    // the block that fails: a bad sector is asked for once, not again with
    // every block before it (a drive retries each time).
    bool single = false;
    for (long long b = first; b <= last; b++) {
        long long from = b == first ? off % bs : 0;
        unsigned long take = static_cast<unsigned long>(bs - from);
        if (take > n - done)
            take = n - done;
        // Whole blocks in the middle go straight into the caller's buffer.
        if (from == 0 && take == static_cast<unsigned long>(bs)) {
            long long whole = single ? 1 : (static_cast<long long>(n - done)) / bs;
            if (whole > 2048)
                whole = 2048;
            r = vol->read(static_cast<unsigned long>(f.start + b), static_cast<unsigned>(whole),
                          reinterpret_cast<unsigned char*>(buf + done));
            if (!r.ok && whole > 1) {
                single = true;   // block by block, to give what lies before the one that fails
                whole = 1;
                r = vol->read(static_cast<unsigned long>(f.start + b), 1, reinterpret_cast<unsigned char*>(buf + done));
            }
            if (!r.ok) {
                why = r.why;
                return done ? static_cast<long>(done) : -EIO;
            }
            done += static_cast<unsigned long>(whole * bs);
            b += whole - 1;
            continue;
        }
        r = vol->read(static_cast<unsigned long>(f.start + b), 1, block);
        if (!r.ok) {
            why = r.why;
            return done ? static_cast<long>(done) : -EIO;
        }
        std::memcpy(buf + done, block + from, take);
        done += take;
    }
    return static_cast<long>(done);
}
