// newfile.cpp --- host files a tool reads whole, and a new host file that appears whole or not at all
#include "dos/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dos {

namespace {

// Reads errno, so it must run straight after the failing call, before close or another call can
// change it.
std::string reason(const std::string& path)
{
    return path + ": " + std::strerror(errno);
}

// The temporary files not yet committed, removed when the program ends: a
// fatal path that exits on the way leaves none behind.
std::vector<std::string>& pending()
{
    static std::vector<std::string> temps;
    return temps;
}

void removepending()
{
    for (const std::string& t : pending())
        ::unlink(t.c_str());
    pending().clear();
}

// std::remove moves the names that stay to the front and erase cuts off the rest; a name not in
// the list changes nothing.
void forget(const std::string& temp)
{
    std::vector<std::string>& p = pending();
    p.erase(std::remove(p.begin(), p.end(), temp), p.end());
}

}   // namespace

// The checks go through the open descriptor, so the file checked is the one read. When a read
// fails or the file grows too large, out keeps the bytes read up to then.
bool readhost(const std::string& path, unsigned long long max, hostdata& out, std::string& why)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here; with it the open
    // returns and the S_ISREG test refuses the FIFO.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = reason(path);
    } else if (!S_ISREG(st.st_mode)) {
        why = path + ": is " + (S_ISDIR(st.st_mode) ? "a directory" : "no regular file");
        ok = false;
    } else if (static_cast<unsigned long long>(st.st_size) > max) {
        why = path + ": holds " + std::to_string(st.st_size) + " bytes, more than the volume can (" +
              std::to_string(max) + ")";
        ok = false;
    }
    out.bytes.clear();
    out.mtime = ok ? static_cast<long long>(st.st_mtime) : 0;
    char buf[65536];
    // Reads to end of file rather than to st_size, since the size may change after fstat.
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = reason(path);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (out.bytes.size() + static_cast<std::size_t>(n) > max) {
            // Tested before appending, so out never exceeds max: with max 70000, a first read of
            // 65536 bytes is kept and a second of 5000 is refused.
            why = path + ": grew past " + std::to_string(max) + " bytes while it was read";
            ok = false;
        } else {
            out.bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

bool listhost(const std::string& dir, std::vector<std::string>& names, std::string& why)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        why = reason(dir);
        return false;
    }
    names.clear();
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        // stat follows links, so a link to a regular file counts, while a dangling link or an
        // entry just removed is skipped.
        if (name == "." || name == ".." || ::stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return true;
}

// Both numbers are needed to tell whether two paths are one file, as an inode number is unique
// only within its device. On failure dev and ino stay untouched.
bool hostidentity(const std::string& path, unsigned long long& dev, unsigned long long& ino)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

bool hostmtime(const std::string& path, long long& mtime)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    mtime = static_cast<long long>(st.st_mtime);
    return true;
}

// After a successful commit fd is -1 and temp is empty, so this does nothing then.
newfile::~newfile()
{
    abandon();
}

// Abandons an unfinished file first, so one object can serve for several files in turn.
bool newfile::create(const std::string& where, std::string& why)
{
    abandon();
    path = where;
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "out/rt.dsk" this is "out/.rt.dsk.new-XXXXXX". The temporary must share the target's
    // directory, because rename and link cannot cross file systems.
    const std::string pattern = dir + "." + base + ".new-XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = ::mkstemp(name.data());
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    temp = name.data();
    static bool registered = false;
    if (!registered)
        registered = std::atexit(removepending) == 0;
    pending().push_back(temp);
    // The new file gets the modes a file created there would get.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return true;
}

bool newfile::write(const std::string& bytes, std::string& why)
{
    // A write may take only part: if 4096 of 10000 bytes go out, the next call starts at 4096 with
    // 5904 left.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = reason(path);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // Must come before the rename in commit, which does not sync: otherwise a crash could leave
    // the final name on incomplete data.
    if (::fsync(fd) != 0) {
        why = reason(path);
        return false;
    }
    return true;
}

// On failure temp stays set, so abandon or the destructor still removes the temporary.
bool newfile::commit(bool replace, std::string& why)
{
    if (fd >= 0 && ::close(fd) != 0) {
        // The descriptor is not to be closed twice, even after a failed close.
        fd = -1;
        why = reason(path);
        return false;
    }
    fd = -1;
    int r;
    if (replace) {
        r = ::rename(temp.c_str(), path.c_str());
    } else {
        // The kernel tests and renames in one step, so no file can slip in between as it could
        // after a separate existence check.
        r = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot rename without replacing: a link
            // fails just as well where a file is.
            r = ::link(temp.c_str(), path.c_str());
            if (r == 0)
                ::unlink(temp.c_str());
        }
    }
    if (r != 0) {
        why = errno == EEXIST ? path + ": exists (--force replaces it)" : reason(path);
        return false;
    }
    // Once the name is given up, a later abandon has nothing to unlink; forget needs temp before
    // it is cleared.
    forget(temp);
    temp.clear();
    return true;
}

// Harmless to repeat, since fd and temp are reset; path is kept.
void newfile::abandon()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!temp.empty()) {
        ::unlink(temp.c_str());
        forget(temp);
        temp.clear();
    }
}

}   // namespace dos
