// dosfs.cpp --- DOS drives, directories and file writing on a Unix host
//
// Drive C is the host file system: its root is "/", its current directory the
// process's working directory.  Any other letter L whose VOL_L names a directory
// is a drive rooted there, its current directory its root.  DOS paths take "\"
// or "/" between components; each existing component is found without regard to
// case (an exact match first), as DOS names are case-insensitive.
#include "rt11/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace dos {

namespace {

const int DRIVE_C = 2;
const int NDRIVES = 26;
int current_drive = DRIVE_C;

// The host directory a DOS drive is rooted at; false when the letter is no
// DOS drive.
bool driveroot(int drive, std::string& root)
{
    if (drive == DRIVE_C) {
        root = "/";
        return true;
    }
    if (drive < 0 || drive >= NDRIVES)
        return false;
    char var[] = "VOL_?";
    var[4] = static_cast<char>('A' + drive);
    const char* val = std::getenv(var);
    struct stat st;
    if (!val || !*val || ::stat(val, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    root = val;
    return true;
}

// The components of the drive's current directory (C: the working directory).
bool curdirparts(int drive, std::vector<std::string>& parts)
{
    parts.clear();
    if (drive != DRIVE_C)
        return true;
    std::vector<char> buf(MAXDIR + 1);
    if (!getcwd(buf.data(), buf.size()))
        return false;
    std::string cwd(buf.data());
    std::size_t i = 0;
    while (i < cwd.size()) {
        std::size_t j = cwd.find('/', i);
        if (j == std::string::npos)
            j = cwd.size();
        if (j > i)
            parts.push_back(cwd.substr(i, j - i));
        i = j + 1;
    }
    return true;
}

bool issep(char c)
{
    return c == '\\' || c == '/';
}

// The entry of directory dir named comp: comp itself when it exists, else the
// first (in byte order) that equals it without regard to case, else comp.
std::string lookup(const std::string& dir, const std::string& comp)
{
    struct stat st;
    if (lstat((dir + "/" + comp).c_str(), &st) == 0)
        return comp;
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, comp.c_str()) == 0 && (found.empty() || found > e->d_name))
                found = e->d_name;
        }
        closedir(d);
    }
    return found.empty() ? comp : found;
}

// A DOS path made into a host path.
struct hostpath {
    std::string path;     // the host path
    std::string last;     // its last component as given (empty when none)
    bool ok = false;      // false when the drive is no DOS drive
};

hostpath tohost(const char* dospath)
{
    hostpath hp;
    int drive = current_drive;
    const char* p = dospath;
    if (p[0] && p[1] == ':') {
        char c = p[0];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        drive = c - 'A';
        p += 2;
    }
    std::string root;
    if (!driveroot(drive, root))
        return hp;

    std::vector<std::string> parts;
    if (!issep(*p) && !curdirparts(drive, parts))
        return hp;
    std::vector<std::string> given;
    while (*p) {
        while (issep(*p))
            p++;
        const char* q = p;
        while (*q && !issep(*q))
            q++;
        if (q > p)
            given.emplace_back(p, q - p);
        p = q;
    }
    if (!given.empty()) {
        hp.last = given.back();
        // A last component ending in "." names a file without extension.
        std::string& l = given.back();
        if (l != "." && l != ".." && l.size() > 1 && l.back() == '.')
            l.pop_back();
    }

    // "." stays and ".." goes up, never above the drive's root.
    for (auto& c : given) {
        if (c == ".")
            continue;
        if (c == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(c);
    }

    std::string host = root;
    if (host.size() > 1 && host.back() == '/')
        host.pop_back();
    for (auto& c : parts) {
        std::string name = lookup(host.empty() ? "/" : host, c);
        host = (host == "/" ? "" : host) + "/" + name;
    }
    hp.path = host.empty() ? "/" : host;
    hp.ok = true;
    return hp;
}

bool haswild(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// Same file as an image bound to a drive letter?
bool isboundimage(const struct stat& st)
{
    for (int d = 0; d < NDRIVES; d++) {
        char var[] = "VOL_?";
        var[4] = static_cast<char>('A' + d);
        const char* val = std::getenv(var);
        struct stat img;
        if (!val || !*val || ::stat(val, &img) != 0 || S_ISDIR(img.st_mode))
            continue;
        if (S_ISBLK(img.st_mode) && S_ISBLK(st.st_mode) && img.st_rdev == st.st_rdev)
            return true;
        if (img.st_dev == st.st_dev && img.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// An open DOS file: writes are gathered and go to the host a buffer at a time.
struct dosfile {
    int fd;
    std::vector<unsigned char> buf;
    bool failed = false;   // a write did not all reach the file
};

const std::size_t GATHER = 256 * 1024;

bool flush(dosfile& f);

// The open files.  A program that ends while a file is open (a fatal error in
// the middle of a copy) still leaves in it everything that was written.
struct openfiles {
    std::map<int, dosfile> map;
    ~openfiles()
    {
        for (auto& f : map) {
            flush(f.second);
            ::close(f.second.fd);
        }
    }
};
openfiles files_at_exit;
std::map<int, dosfile>& files = files_at_exit.map;

// Writes len bytes at data to fd: true when all of them were stored.
bool writeall(int fd, const unsigned char* data, std::size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool flush(dosfile& f)
{
    if (!f.buf.empty() && !writeall(f.fd, f.buf.data(), f.buf.size()))
        f.failed = true;
    f.buf.clear();
    return !f.failed;
}

}  // namespace

int getdisk()
{
    return current_drive;
}

void setdisk(int drive)
{
    std::string root;
    if (driveroot(drive, root))
        current_drive = drive;
}

int getcurdir(int drive, char* buffer)
{
    buffer[0] = '\0';
    int d = drive == 0 ? current_drive : drive - 1;
    std::string root;
    std::vector<std::string> parts;
    if (!driveroot(d, root) || !curdirparts(d, parts))
        return -1;
    std::string text;
    for (auto& c : parts)
        text += (text.empty() ? "" : "\\") + c;
    if (text.size() > MAXDIR - 1)
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

int stat(const char* path, stat_t* st)
{
    hostpath hp = tohost(path);
    struct stat hs;
    if (!hp.ok || haswild(hp.last) || ::stat(hp.path.c_str(), &hs) != 0)
        return -1;
    st->st_mode = S_ISDIR(hs.st_mode) ? S_DIR : 0;
    st->st_size = static_cast<unsigned long long>(hs.st_size);
    return 0;
}

int _creat(const char* path, int attrib)
{
    (void)attrib;   // the archive attribute has no host meaning
    hostpath hp = tohost(path);
    if (!hp.ok || hp.last.empty() || hp.last == "." || hp.last == ".." || haswild(hp.last)) {
        errno = ENOENT;
        return -1;
    }
    // Opened without truncating first, so that a bound image is found out
    // before anything of it is lost.
    int fd = open(hp.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || isboundimage(st)
        || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    dosfile& f = files[fd];
    f.fd = fd;
    f.buf.reserve(GATHER);
    return fd;
}

int write(int handle, const void* buffer, unsigned len)
{
    auto it = files.find(handle);
    if (it == files.end()) {
        errno = EBADF;
        return -1;
    }
    dosfile& f = it->second;
    if (f.failed)
        return -1;
    const unsigned char* data = static_cast<const unsigned char*>(buffer);
    if (f.buf.size() + len > GATHER && !flush(f))
        return -1;
    if (len >= GATHER) {
        if (!writeall(f.fd, data, len)) {
            f.failed = true;
            return -1;
        }
    } else {
        f.buf.insert(f.buf.end(), data, data + len);
    }
    return static_cast<int>(len);
}

int close(int handle)
{
    auto it = files.find(handle);
    if (it == files.end()) {
        errno = EBADF;
        return -1;
    }
    bool ok = flush(it->second);
    if (::close(it->second.fd) != 0)
        ok = false;
    files.erase(it);
    return ok ? 0 : -1;
}

}  // namespace dos
