// dosfs.cpp --- DOS drives, directories and file writing on a Unix host
//
// Drive C is the host file system: its root is "/", its current directory the
// process's working directory.  Any other letter bound to a directory (drives.h)
// is a drive rooted there, its current directory its root.  DOS paths take "\"
// or "/" between components; each existing component is found without regard to
// case (an exact match first), as DOS names are case-insensitive; what was
// found is remembered for the run.  A file is
// created only where the path leads: never through a symbolic link, never
// over a bound image, the file standard output or error goes to, a FIFO, a
// socket or a directory; a refusal says why.
#include "rt11/dos/dos.h"
#include "rt11/dos/drives.h"
#include "rt11/dos/hostcopy.h"
#include "image/base/pagebuf.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace dos {

namespace {

int current_drive = DRIVE_C;

// The components of the drive's current directory (C: the working directory);
// false with errno set when the working directory cannot be had.
bool curdirparts(int drive, std::vector<std::string>& parts)
{
    parts.clear();
    if (drive != DRIVE_C)
        return true;
    std::vector<char> buf(MAXDIR + 1);
    if (!getcwd(buf.data(), buf.size())) {
        if (errno == ERANGE)
            errno = ENAMETOOLONG;
        return false;
    }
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

// --- what a run remembers of the host's directories ---
//
// A run copies many files into one directory.  Each component of a path is
// looked up once per run; a directory's names are read at most once, when a
// name must be found in it without regard to case, and the files the run
// creates join them.  Nothing else is expected to change the tree meanwhile.

// A name folded to lower case, as strcasecmp compares.
std::string folded(const std::string& name)
{
    std::string f = name;
    for (auto& c : f)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return f;
}

// The names of one host directory.
class dirnames {
public:
    void add(const std::string& name)
    {
        auto in = least.emplace(folded(name), name);
        std::string& first = in.first->second;
        if (in.second || name == first)
            return;
        if (name < first) {
            others.insert(first);
            first = name;
        } else {
            others.insert(name);
        }
    }
    // comp itself when it is there, else the first (in byte order) that equals
    // it without regard to case; empty when none.
    std::string find(const std::string& comp) const
    {
        auto it = least.find(folded(comp));
        if (it == least.end())
            return "";
        return it->second == comp || others.count(comp) ? comp : it->second;
    }

private:
    std::unordered_map<std::string, std::string> least;   // by folded name: the first of that fold
    std::unordered_set<std::string> others;                // the names that are not first of their fold
};

struct treememory {
    std::unordered_map<std::string, dirnames> dirs;       // by host path, once read
    std::unordered_map<std::string, std::string> found;   // "dir/comp": the entry that comp found there
};

// Kept to the end of the process and never taken apart: a big directory's
// names would cost the run's end as much as they cost to read.
treememory* memory = new treememory;

// The names of host directory dir, read the first time they are asked for;
// null when it cannot be read (its names are then found one by one).
const dirnames* names(const std::string& dir)
{
    auto it = memory->dirs.find(dir);
    if (it != memory->dirs.end())
        return &it->second;
    DIR* h = opendir(dir.c_str());
    if (!h)
        return nullptr;
    dirnames& d = memory->dirs[dir];
    while (dirent* e = readdir(h))
        d.add(e->d_name);
    closedir(h);
    return &d;
}

std::string joined(const std::string& dir, const std::string& name)
{
    return (dir == "/" ? "" : dir) + "/" + name;
}

// The entry of directory dir named comp: comp itself when it exists, else the
// first (in byte order) that equals it without regard to case, else comp.
// absent, when given, tells whether none does.
std::string lookup(const std::string& dir, const std::string& comp, bool* absent = nullptr)
{
    std::string key = joined(dir, comp);
    auto hit = memory->found.find(key);
    if (hit != memory->found.end()) {
        if (absent)
            *absent = false;
        return hit->second;
    }
    // A directory already read answers at once; else an exact name is found
    // without reading the directory.
    std::string name;
    auto d = memory->dirs.find(dir);
    struct stat st;
    if (d != memory->dirs.end())
        name = d->second.find(comp);
    else if (lstat(key.c_str(), &st) == 0)
        name = comp;
    else if (const dirnames* all = names(dir))
        name = all->find(comp);
    if (absent)
        *absent = name.empty();
    if (name.empty())
        return comp;
    memory->found.emplace(key, name);
    return name;
}

// A file the run created in dir is there from now on.
void created(const std::string& dir, const std::string& name)
{
    auto d = memory->dirs.find(dir);
    if (d != memory->dirs.end())
        d->second.add(name);
    memory->found.emplace(joined(dir, name), name);
}

// A DOS path made into a host path.
struct hostpath {
    std::string path;     // the host path
    std::string last;     // its last component as given (empty when none)
    bool ok = false;      // false when the drive is no DOS drive
    std::string why;      // then, the reason
    std::string dir;      // the host directory of the last component, and its name there
    std::string name;
    bool absent = false;  // the directory holds nothing of that name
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
    if (!driveroot(drive, root, &hp.why))
        return hp;

    std::vector<std::string> parts;
    if (!issep(*p) && !curdirparts(drive, parts)) {
        hp.why = std::string("the working directory cannot be found: ") + std::strerror(errno);
        return hp;
    }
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
    for (std::size_t i = 0; i < parts.size(); i++) {
        std::string dir = host.empty() ? "/" : host;
        bool absent = false;
        std::string name = lookup(dir, parts[i], &absent);
        host = joined(dir, name);
        if (i + 1 == parts.size()) {
            hp.dir = dir;
            hp.name = name;
            hp.absent = absent;
        }
    }
    hp.path = host.empty() ? "/" : host;
    hp.ok = true;
    return hp;
}

bool haswild(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// An open DOS file: writes are gathered and go to the host a buffer at a time.
struct dosfile {
    int fd;
    std::string path;      // the host path, for messages
    std::unique_ptr<pagebuf> buf;
    bool failed = false;   // a write did not all reach the file
    int err = 0;           // then, why (an errno value)
};

const std::size_t GATHER = 256 * 1024;

// The gather buffers of files closed, for the next ones: a run writes its
// files one after another, and a buffer this large would otherwise be mapped
// and unmapped again for every one.
std::vector<std::unique_ptr<pagebuf>> spares;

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

// Writes len bytes at data to fd: true when all of them were stored, else
// false with errno set.
bool writeall(int fd, const unsigned char* data, std::size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool flush(dosfile& f)
{
    if (!f.buf->empty() && !writeall(f.fd, f.buf->data(), f.buf->size())) {
        f.failed = true;
        f.err = errno;
    }
    f.buf->clear();
    return !f.failed;
}

const char* const LINKWHY = "is a symbolic link, which is never written through";

// Fails with errno err and the reason "path: text" in *why; -1.
int refuse(std::string* why, int err, const std::string& path, const std::string& text)
{
    if (why)
        *why = path.empty() ? text : path + ": " + text;
    errno = err;
    return -1;
}

// Why an existing host file of this status takes no copy, or null.
const char* nofile(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return LINKWHY;
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO, not a file";
    if (S_ISSOCK(st.st_mode))
        return "is a socket, not a file";
    return nullptr;
}

// Why the file of this status is a bound image, or empty.
std::string boundwhy(const struct stat& st)
{
    int d = boundimage(st);
    if (d < 0)
        return "";
    return std::string("is the image bound to drive ") + static_cast<char>('A' + d) +
           ":, which is only read, never written";
}

// Why the file of this status is the one standard output or error is
// written to, or empty: the console lines would go over the copy.
std::string consolewhy(const struct stat& st)
{
    const char* const streams[] = {"standard output", "standard error"};
    for (int fd = 1; fd <= 2; fd++) {
        struct stat con;
        if (::fstat(fd, &con) == 0 && S_ISREG(con.st_mode) && con.st_dev == st.st_dev && con.st_ino == st.st_ino)
            return std::string("is the file ") + streams[fd - 1] +
                   " goes to: the copy and the console lines would overwrite each other";
    }
    return "";
}

// The handle of a host file just opened for writing.
int opened(int fd, const std::string& host, std::string* why)
{
    dosfile& f = files[fd];
    f.fd = fd;
    f.path = host;
    if (!spares.empty()) {
        f.buf = std::move(spares.back());
        spares.pop_back();
    } else {
        f.buf = std::make_unique<pagebuf>();
    }
    if (!f.buf->reserve(GATHER)) {
        files.erase(fd);
        ::close(fd);
        return refuse(why, ENOMEM, host, "no memory to gather what is written to it");
    }
    return fd;
}

void tostat(const struct stat& hs, stat_t* st)
{
    st->st_mode = S_ISDIR(hs.st_mode) ? S_DIR : S_ISREG(hs.st_mode) ? S_REG : 0;
    st->st_size = static_cast<unsigned long long>(hs.st_size);
    st->st_dev = static_cast<unsigned long long>(hs.st_dev);
    st->st_ino = static_cast<unsigned long long>(hs.st_ino);
}

}  // namespace

// The way copies go inside the kernel; a way the kernel refused is not asked
// again in the run.
static copyway kernelway = COPY_RANGE;

long abscopy(int drive, long lsect, long nsects, int handle)
{
    auto it = files.find(handle);
    if (it == files.end() || lsect < 0 || nsects <= 0)
        return 0;
    dosfile& f = it->second;
    result r;
    volume* vol = drivevolume(drive, r);
    int in = -1;
    unsigned long long from = 0;
    unsigned long n = vol ? vol->hostspan(static_cast<unsigned long>(lsect), static_cast<unsigned long>(nsects),
                                          in, from)
                          : 0;
    if (n == 0 || !flush(f))
        return 0;
    off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0)
        return 0;
    unsigned long long done = hostcopy(in, from, f.fd, static_cast<unsigned long long>(n) * SECTOR, kernelway);
    // A sector copied in part is taken back: the caller goes on from the
    // last whole one, and meets there what stopped the copy.
    if (done % SECTOR != 0) {
        done -= done % SECTOR;
        off_t end = at + static_cast<off_t>(done);
        if (::ftruncate(f.fd, end) != 0 || ::lseek(f.fd, end, SEEK_SET) != end) {
            f.failed = true;
            f.err = errno;
        }
    }
    return static_cast<long>(done / SECTOR);
}

void forgetdirectories()
{
    memory->dirs.clear();
    memory->found.clear();
}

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
    if (!hp.ok || hp.absent || haswild(hp.last) || ::stat(hp.path.c_str(), &hs) != 0)
        return -1;
    tostat(hs, st);
    return 0;
}

int fstat(int handle, stat_t* st)
{
    auto it = files.find(handle);
    struct stat hs;
    if (it == files.end() || ::fstat(it->second.fd, &hs) != 0)
        return -1;
    tostat(hs, st);
    return 0;
}

int _creat(const char* path, int attrib, std::string* why)
{
    (void)attrib;   // the archive attribute has no host meaning
    hostpath hp = tohost(path);
    if (!hp.ok)
        return refuse(why, ENOENT, "", hp.why);
    const std::string& host = hp.path;
    if (hp.last.empty() || hp.last == "." || hp.last == "..")
        return refuse(why, EISDIR, host, "is a directory");
    if (haswild(hp.last))
        return refuse(why, EINVAL, host, "holds \"*\" or \"?\", which are wildcards, not name characters");

    // A name the directory does not hold is made new, and only new: should
    // anything have taken the name meanwhile, it is judged as below.
    if (hp.absent) {
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created(hp.dir, hp.name);
            return opened(fd, host, why);
        }
        if (errno != EEXIST)
            return refuse(why, errno, host, std::strerror(errno));
    }

    // What is there is judged before it is opened: opening a FIFO for writing
    // would wait for a reader, and a bound image must not even be opened.
    struct stat before;
    bool existed = ::lstat(host.c_str(), &before) == 0;
    if (!existed && errno != ENOENT)
        return refuse(why, errno, host, std::strerror(errno));
    if (existed) {
        if (const char* no = nofile(before))
            return refuse(why, S_ISDIR(before.st_mode) ? EISDIR : EACCES, host, no);
        std::string bound = boundwhy(before);
        if (bound.empty())
            bound = consolewhy(before);
        if (!bound.empty())
            return refuse(why, EACCES, host, bound);
    }

    // The last component is not followed, and nothing blocks: should the name
    // have been replaced meanwhile, the checks are made again on what opened.
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ELOOP)
            return refuse(why, ELOOP, host, LINKWHY);
        return refuse(why, errno, host, std::strerror(errno));
    }
    struct stat st;
    std::string no;
    if (::fstat(fd, &st) != 0)
        no = std::strerror(errno);
    else if (existed && (st.st_dev != before.st_dev || st.st_ino != before.st_ino))
        no = "was replaced while it was opened";
    else if (nofile(st))
        no = nofile(st);
    else
        no = boundwhy(st);
    if (no.empty())
        no = consolewhy(st);
    if (no.empty() && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        no = std::strerror(errno);
    if (no.empty() && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
        no = std::strerror(errno);
    if (!no.empty()) {
        ::close(fd);
        return refuse(why, EACCES, host, no);
    }
    created(hp.dir, hp.name);
    return opened(fd, host, why);
}

void failwritespastlimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int write(int handle, const void* buffer, unsigned len, std::string* why)
{
    auto it = files.find(handle);
    if (it == files.end())
        return refuse(why, EBADF, "", std::strerror(EBADF));
    dosfile& f = it->second;
    const unsigned char* data = static_cast<const unsigned char*>(buffer);
    bool ok = !f.failed;
    if (ok && f.buf->size() + len > GATHER)
        ok = flush(f);
    if (ok && len >= GATHER) {
        if (!writeall(f.fd, data, len)) {
            f.failed = true;
            f.err = errno;
            ok = false;
        }
    } else if (ok) {
        f.buf->append(data, len);
    }
    if (!ok)
        return refuse(why, f.err, f.path, std::strerror(f.err));
    return static_cast<int>(len);
}

int close(int handle, std::string* why)
{
    auto it = files.find(handle);
    if (it == files.end())
        return refuse(why, EBADF, "", std::strerror(EBADF));
    dosfile& f = it->second;
    bool ok = flush(f);
    if (::close(f.fd) != 0 && ok) {
        ok = false;
        f.err = errno;
    }
    int err = f.err;
    std::string path = f.path;
    spares.push_back(std::move(f.buf));
    files.erase(it);
    if (!ok)
        return refuse(why, err, path, std::strerror(err));
    return 0;
}

int setftime(int handle, const date* d)
{
    auto it = files.find(handle);
    if (it == files.end() || !flush(it->second))
        return -1;
    // A device written to (/dev/null, a tape) is no copy: its times stay its own.
    struct stat hs;
    if (::fstat(it->second.fd, &hs) != 0)
        return -1;
    if (!S_ISREG(hs.st_mode))
        return 0;
    // Each day is made a time once per run: mktime looks at the time zone
    // file every time it is called.
    static std::map<long, std::time_t> midnights;
    long day = (static_cast<long>(d->da_year) * 13 + d->da_mon) * 32 + d->da_day;
    auto known = midnights.find(day);
    std::time_t t;
    if (known != midnights.end()) {
        t = known->second;
    } else {
        std::tm tmv = {};
        tmv.tm_year = d->da_year - 1900;
        tmv.tm_mon = d->da_mon - 1;
        tmv.tm_mday = d->da_day;
        tmv.tm_isdst = -1;
        t = std::mktime(&tmv);
        if (t == static_cast<std::time_t>(-1))
            return -1;
        midnights[day] = t;
    }
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    return futimens(it->second.fd, times) == 0 ? 0 : -1;
}

bool hostfile(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

}  // namespace dos
