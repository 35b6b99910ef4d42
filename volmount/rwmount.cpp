// rwmount.cpp --- volmount -o rw, --apply and -u: the read-write mount's file system, its commit, and waiting for it
#define FUSE_USE_VERSION 31

#include "volmount/rwmount.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "dos/dos.h"
#include "dos/drives.h"
#include "image/base/writeall.h"
#include "image/form/imagepath.h"
#include "rt11/decdates.h"
#include "volmount/rwtree.h"

namespace {

rwtree* rw = nullptr;
time_t undated = 0;
std::string reportto;   // where volmount -u waits for the commit's report
volatile std::sig_atomic_t leasebroken = 0;
volatile std::sig_atomic_t abandoned = 0;
int leasefd = -1;
bool served = false;         // the mount was made and served: its end commits, however FUSE ends
bool inforeground = false;   // -f: the commits are said on standard error too

const char XJOURNAL[] = "user.rt11.journal";
const char XPID[] = "user.rt11.pid";
const char XREPORT[] = "user.rt11.report";

// Another process opened the image: the lease is given up at once, so that
// it need not wait, and the commit will not replace the image.
void onlease(int)
{
    leasebroken = 1;
    ::fcntl(leasefd, F_SETLEASE, F_UNLCK);
}

// The write lease on the image open at fd, with the handler of its break in
// place first: an open by another process the moment the lease exists (a
// reader while the mount starts) is a break like any later one, where
// SIGIO's default action ended the mount.  False with errno.
bool takelease(int fd)
{
    leasefd = fd;
    struct sigaction sa {};
    sa.sa_handler = onlease;
    ::sigaction(SIGIO, &sa, nullptr);
    return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

void onstop(int)
{
    abandoned = 1;
}

void report(const commitreport& rep, const std::string& image, bool foreground);

struct handle {
    std::shared_ptr<rwnode> node;
    bool writing = false;
};

handle* handleof(struct fuse_file_info* fi)
{
    return fi ? reinterpret_cast<handle*>(static_cast<uintptr_t>(fi->fh)) : nullptr;
}

// The name of a path in the mount's one directory; empty when it is none.
std::string nameof(const char* path)
{
    if (path[0] != '/' || !path[1] || std::strchr(path + 1, '/'))
        return "";
    return path + 1;
}

std::shared_ptr<rwnode> nodeof(const char* path, struct fuse_file_info* fi)
{
    if (handle* h = handleof(fi))
        return h->node;
    std::string name = nameof(path);
    return name.empty() ? nullptr : rw->find(name);
}

time_t timeof(unsigned date)
{
    return localmidnight(static_cast<unsigned short>(date), undated);
}

void fill(struct stat* st, const rwnode* n)
{
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    if (!n) {
        st->st_ino = 1;
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        st->st_mtime = st->st_atime = st->st_ctime = undated;
        return;
    }
    st->st_ino = n->ino;
    st->st_mode = S_IFREG | (n->prot ? 0444 : 0644);
    st->st_nlink = 1;
    st->st_size = n->size;
    st->st_blocks = (n->size + 511) / 512;
    st->st_blksize = 1 << 20;   // cp and the like then write a megabyte at a time: one request each
    st->st_mtime = st->st_atime = st->st_ctime = timeof(n->date);
}

int rw_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    if (std::strcmp(path, "/") == 0) {
        fill(st, nullptr);
        return 0;
    }
    std::shared_ptr<rwnode> n = nodeof(path, fi);
    if (!n)
        return -ENOENT;
    fill(st, n.get());
    return 0;
}

int rw_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    struct stat st;
    fill(&st, nullptr);
    filler(buf, ".", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& n : rw->nodes) {
        fill(&st, n.get());
        if (filler(buf, n->name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS))
            break;
    }
    return 0;
}

int opened(const std::shared_ptr<rwnode>& n, bool writing, struct fuse_file_info* fi)
{
    handle* h = new handle;
    h->node = n;
    h->writing = writing;
    if (writing)
        rw->writeropened(*n);
    fi->fh = reinterpret_cast<uintptr_t>(h);
    // What is written is read back through the mount, not from a page kept
    // from before.
    fi->keep_cache = 0;
    return 0;
}

int rw_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    std::string name = nameof(path);
    if (name.empty())
        return -EPERM;
    std::shared_ptr<rwnode> n;
    int e = rw->create(name, n);
    if (e)
        return e;
    if (!(mode & 0222))
        rw->protect(n->name, true);
    return opened(n, true, fi);
}

int rw_open(const char* path, struct fuse_file_info* fi)
{
    std::string name = nameof(path);
    std::shared_ptr<rwnode> n = name.empty() ? nullptr : rw->find(name);
    if (!n)
        return -ENOENT;
    bool writing = (fi->flags & O_ACCMODE) != O_RDONLY;
    if (writing || (fi->flags & O_TRUNC)) {
        int e = rw->openwrite(n, (fi->flags & O_TRUNC) != 0);
        if (e)
            return e;
    }
    return opened(n, writing, fi);
}

int rw_read(const char*, char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    handle* h = handleof(fi);
    if (!h)
        return -EBADF;
    return static_cast<int>(rw->read(*h->node, off, size, buf));
}

int rw_write(const char*, const char* buf, size_t size, off_t off, struct fuse_file_info* fi)
{
    handle* h = handleof(fi);
    if (!h || !h->writing)
        return -EBADF;
    return static_cast<int>(rw->write(*h->node, buf, size, off));
}

int rw_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    std::shared_ptr<rwnode> n = nodeof(path, fi);
    if (!n)
        return -ENOENT;
    if (n->base >= 0 || n->fd < 0) {
        int e = rw->openwrite(n, size == 0);
        if (e)
            return e;
    } else if (n->prot)
        return -EACCES;
    return rw->truncate(*n, size);
}

int rw_release(const char*, struct fuse_file_info* fi)
{
    handle* h = handleof(fi);
    if (h && h->writing)
        rw->writerclosed(*h->node);
    delete h;
    return 0;
}

// A close: what the closing program wrote is all there.
int rw_flush(const char*, struct fuse_file_info* fi)
{
    handle* h = handleof(fi);
    if (h && h->writing)
        rw->writerflushed(*h->node);
    return 0;
}

int rw_fsync(const char*, int datasync, struct fuse_file_info* fi)
{
    handle* h = handleof(fi);
    if (h && h->node->fd >= 0 && (datasync ? ::fdatasync(h->node->fd) : ::fsync(h->node->fd)) != 0)
        return -errno;
    return 0;
}

int rw_unlink(const char* path)
{
    std::string name = nameof(path);
    return name.empty() ? -ENOENT : rw->unlink(name);
}

int rw_rename(const char* from, const char* to, unsigned int flags)
{
    if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE))
        return -EINVAL;
    std::string a = nameof(from), b = nameof(to);
    if (a.empty() || b.empty())
        return -EPERM;
    return rw->rename(a, b, (flags & RENAME_NOREPLACE) != 0);
}

int rw_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    std::shared_ptr<rwnode> n = nodeof(path, fi);
    if (!n)
        return std::strcmp(path, "/") == 0 ? -EPERM : -ENOENT;
    // Protection is the one mode a file has: no write bit at all is
    // protected, any is not.
    return rw->protect(n->name, (mode & 0222) == 0);
}

int rw_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info*)
{
    if (std::strcmp(path, "/") != 0 && !rw->find(nameof(path)))
        return -ENOENT;
    if ((uid != static_cast<uid_t>(-1) && uid != ::getuid()) || (gid != static_cast<gid_t>(-1) && gid != ::getgid()))
        return -EPERM;
    return 0;
}

int rw_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    std::shared_ptr<rwnode> n = nodeof(path, fi);
    if (!n)
        return std::strcmp(path, "/") == 0 ? 0 : -ENOENT;
    if (tv && tv[1].tv_nsec == UTIME_OMIT)
        return 0;
    long long t = (!tv || tv[1].tv_nsec == UTIME_NOW) ? std::time(nullptr) : tv[1].tv_sec;
    return rw->setdate(n->name, rtdateof(t));
}

int rw_mkdir(const char*, mode_t)
{
    return -EPERM;   // an RT-11 volume has one directory
}
int rw_rmdir(const char* path)
{
    return rw->find(nameof(path)) ? -ENOTDIR : -ENOENT;
}
int rw_mknod(const char*, mode_t, dev_t)
{
    return -EPERM;
}
int rw_symlink(const char*, const char*)
{
    return -EPERM;
}
int rw_link(const char*, const char*)
{
    return -EPERM;
}

int rw_statfs(const char*, struct statvfs* sv)
{
    std::memset(sv, 0, sizeof *sv);
    sv->f_bsize = 512;
    sv->f_frsize = 512;
    sv->f_blocks = static_cast<fsblkcnt_t>(rw->tree.total);
    sv->f_bfree = sv->f_bavail = static_cast<fsblkcnt_t>(rw->freeblocks());
    sv->f_files = rw->nodes.size();
    sv->f_namemax = 255;
    return 0;
}

int answer(const std::string& v, char* value, size_t size)
{
    if (size == 0)
        return static_cast<int>(v.size());
    if (size < v.size())
        return -ERANGE;
    std::memcpy(value, v.data(), v.size());
    return static_cast<int>(v.size());
}

int rw_getxattr(const char* path, const char* name, char* value, size_t size)
{
    if (std::strcmp(path, "/") == 0) {
        if (std::strcmp(name, XJOURNAL) == 0)
            return answer(rw->log.dir, value, size);
        if (std::strcmp(name, XPID) == 0)
            return answer(std::to_string(::getpid()), value, size);
        if (std::strcmp(name, "user.rt11.volume_id") == 0)
            return answer(rw->tree.volid, value, size);
        return -ENODATA;
    }
    std::shared_ptr<rwnode> n = nodeof(path, nullptr);
    if (!n)
        return -ENOENT;
    if (std::strcmp(name, "user.rt11.protected") == 0)
        return answer(n->prot ? "yes" : "no", value, size);
    return -ENODATA;
}

int rw_listxattr(const char* path, char* list, size_t size)
{
    std::string names = std::strcmp(path, "/") == 0
                            ? std::string(XJOURNAL) + '\0' + XPID + '\0' + "user.rt11.volume_id" + '\0'
                            : std::string("user.rt11.protected") + '\0';
    return answer(names, list, size);
}

int rw_setxattr(const char* path, const char* name, const char* value, size_t size, int)
{
    if (std::strcmp(path, "/") == 0 && std::strcmp(name, XREPORT) == 0) {
        reportto.assign(value, size);
        return 0;
    }
    return -ENOTSUP;
}

int rw_removexattr(const char*, const char*)
{
    return -ENOTSUP;
}

// The image's path from the root, for the process that lives on after
// leaving the working directory: its file's, and what follows an "@".
std::string absolute(const std::string& image)
{
    dos::imagepath ip = dos::splitimage(image);
    char* real = ::realpath(ip.path.c_str(), nullptr);
    std::string p = real ? real : ip.path;
    std::free(real);
    return ip.at ? p + "@" + ip.rest : p;
}

// The host file of the image, from the root.
std::string fileof(const std::string& image)
{
    return dos::splitimage(absolute(image)).path;
}

// The host file vol was read from, when the writer can write its form back
// (every layer's bytes written: not compressed, archived, a VHD disk or a
// file of a volume): its descriptor (the volume's own) and its status.
bool imagefile(dos::volume* vol, int& fd, struct stat& st)
{
    unsigned long long off = 0;
    return vol->unwritten().empty() && vol->layers().depth() > 0 &&
           vol->layers().at(0).hostspan(0, 512, fd, off) == 512 && ::fstat(fd, &st) == 0;
}

// After a commit of -o commit=sync: the mount goes on over the new image,
// bound and scanned again, locked and leased as the old one was.  Between
// the rename and the lease another process could open it unseen; the hash
// taken now is what the next commit compares.
bool reopen(std::string& why)
{
    mounttree& tree = rw->tree;
    rw->lock.release();
    mounttree fresh;
    fresh.drive = tree.drive;
    fresh.opts = tree.opts;
    tree = fresh;
    dos::bindimage(tree.drive, rw->image, rw->shown);
    tree.scan();
    dos::result r;
    dos::volume* vol = dos::drivevolume(tree.drive, r);
    int fd = -1;
    struct stat st;
    if (!vol || !imagefile(vol, fd, st)) {
        why = rw->shown + ": the new image cannot be read as it was written";
        return false;
    }
    if (!rw->lock.take(rw->file, fd, why))
        return false;
    if (!takelease(fd)) {
        why = rw->shown + ": no lease on the new image: " + std::strerror(errno);
        return false;
    }
    ::fcntl(fd, F_SETOWN, ::getpid());
    rw->imagefd = fd;
    long long size = 0;
    return hashfile(fd, rw->hash, size, why) && rw->restart(size, why);
}

// -o commit=sync: an fsync of the root (sync MOUNTPOINT) commits, and the
// mount goes on.
int rw_fsyncdir(const char* path, int, struct fuse_file_info*)
{
    if (!rw->tree.opts.commitsync || std::strcmp(path, "/") != 0)
        return 0;
    commitreport rep = rw->commit(nullptr, true);
    std::string why;
    if (rep.replaced && !reopen(why)) {
        rep.status = 1;
        rep.lines.push_back(why + "; the mount goes on, but its end cannot commit: unmount it");
    }
    std::string saved;
    saved.swap(reportto);   // -u waits for the end's report, not this one
    report(rep, rw->shown, inforeground);
    saved.swap(reportto);
    return rep.status ? -EIO : 0;
}

void* rw_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    served = true;
    conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    conn->max_read = 1 << 20;   // as the command line asks
    // This is the process that lives on (FUSE made it): the lease's break
    // is said to it, whose handler is the one takelease set.
    ::fcntl(leasefd, F_SETOWN, ::getpid());
    cfg->use_ino = 1;
    // Names change under the mount, and are looked up in any case: the
    // kernel asks for each name each time.  A file's attributes change only
    // through the kernel's own requests (a write, chmod, truncate, utimens),
    // which it keeps in step: it may keep them a second.
    cfg->entry_timeout = cfg->negative_timeout = 0;
    cfg->attr_timeout = 1;
    // A file removed while open is gone at once, not renamed to a hidden
    // name that would be committed.
    cfg->hard_remove = 1;
    return nullptr;
}

// The processes that hold the host file st open, as "PID (NAME)".
std::string holders(const struct stat& st)
{
    std::string who;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return who;
    while (struct dirent* p = ::readdir(proc)) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9' || std::atol(p->d_name) == ::getpid())
            continue;
        std::string fds = std::string("/proc/") + p->d_name + "/fd";
        DIR* d = ::opendir(fds.c_str());
        if (!d)
            continue;
        bool holds = false;
        while (struct dirent* f = ::readdir(d)) {
            struct stat fst;
            if (f->d_name[0] != '.' && ::stat((fds + "/" + f->d_name).c_str(), &fst) == 0 && fst.st_dev == st.st_dev &&
                fst.st_ino == st.st_ino)
                holds = true;
        }
        ::closedir(d);
        if (!holds)
            continue;
        std::ifstream comm(std::string("/proc/") + p->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        who += (who.empty() ? "" : ", ") + std::string(p->d_name) + " (" + name + ")";
    }
    ::closedir(proc);
    return who;
}

// Readies the volume bound to tree's drive for a change: the image is a
// regular file holding the volume as it is, which the user can replace, with
// a lease on it and its hash taken.  False with the reason.
bool ready(mounttree& tree, const std::string& image, rwtree& t, std::string& why)
{
    dos::result r;
    dos::volume* vol = dos::drivevolume(tree.drive, r);
    if (!vol) {
        why = r.why;
        return false;
    }
    const std::string file = fileof(image);
    int fd = -1;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = t.shown + ": is no regular file (write a device's volume to a file, mount that, and copy it back)";
        return false;
    }
    if (!vol->unwritten().empty() || !imagefile(vol, fd, st)) {
        why = t.shown + ": its form (" +
              (vol->unwritten().empty() ? std::string("not a host file") : vol->unwritten()) +
              ") is not written back, so its volume is only read: mount it read-only, or make a new image of it with "
              "volmake --from";
        return false;
    }
    // The lock, taken on the open image: no second open of it.  Then what
    // the commit's replacement will refuse is refused now, before the mount.
    if (!t.lock.take(file, fd, why))
        return false;
    {
        dos::replacement probe;
        if (!probe.begin(file, static_cast<unsigned long long>(st.st_size), &t.lock, why))
            return false;
    }
    if (!takelease(fd)) {
        const int e = errno;
        std::string who = e == EAGAIN ? holders(st) : "";
        why = t.shown + ": " +
              (e == EAGAIN ? "is open in " + (who.empty() ? std::string("another process") : "process " + who) +
                                 ": a volume an emulator has attached is not changed under it"
                           : std::string("no lease on it: ") + std::strerror(e));
        return false;
    }
    leasefd = fd;
    t.imagefd = fd;
    t.image = image;
    t.file = file;
    long long size = 0;
    if (!hashfile(fd, t.hash, size, why) || !t.start(why)) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (leasebroken) {
        // Its commit could not replace the image: said now, not at the end.
        why = t.shown + ": another process opened it as the mount began: try again when it is done";
        return false;
    }
    return true;
}

std::string journalheld(const std::string& image)
{
    return journal::of(fileof(image)) + " holds changes to " + image +
           " not yet made (or it is mounted read-write now): volmount --apply " + image +
           " makes them, removing the directory drops them";
}

// Tells what a commit did: to the system log, to standard error when the
// mount stayed in the foreground, and to volmount -u when it waits.
void report(const commitreport& rep, const std::string& image, bool foreground)
{
    ::openlog("volmount", LOG_PID, LOG_USER);
    for (const std::string& l : rep.done)
        ::syslog(LOG_INFO, "%s: %s", image.c_str(), l.c_str());
    for (const std::string& l : rep.lines)
        ::syslog(LOG_ERR, "%s: %s", image.c_str(), l.c_str());
    ::closelog();
    if (foreground)
        for (const auto* part : {&rep.done, &rep.lines})
            for (const std::string& l : *part)
                std::cerr << "volmount: " << l << '\n';
    if (!reportto.empty()) {
        int fd = ::open(reportto.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) {
            std::string text = "status " + std::to_string(rep.status) + "\n";
            for (const std::string& l : rep.done)
                text += "+ " + l + "\n";
            for (const std::string& l : rep.lines)
                text += "! " + l + "\n";
            if (!dos::writeall(fd, text.data(), text.size())) {
                // volmount -u then says that no report came.
            }
            ::close(fd);
        }
    }
}

// What a commit did on standard output, what it did not on standard error.
void print(const commitreport& rep)
{
    for (const std::string& l : rep.done)
        std::cout << l << '\n';
    std::cout.flush();
    for (const std::string& l : rep.lines)
        std::cerr << "volmount: " << l << '\n';
}

void moreopenfiles()
{
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
}

// A field of /proc/self/mountinfo as it was before the kernel escaped
// blanks, newlines and backslashes (\040, \011, \012, \134).
std::string unescaped(const std::string& f)
{
    std::string s;
    for (std::size_t i = 0; i < f.size(); i++) {
        auto octal = [&](std::size_t k) { return k < f.size() && f[k] >= '0' && f[k] <= '7'; };
        if (f[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            s += static_cast<char>((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0'));
            i += 3;
        } else
            s += f[i];
    }
    return s;
}

// The image a mount of this program at mountpoint names (its source in the
// mount table), found without asking the mount; empty when none.
std::string mountedimage(const std::string& mountpoint)
{
    std::string at = mountpoint;
    if (at.empty() || at[0] != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        at = std::string(cwd ? cwd : ".") + "/" + at;
        std::free(cwd);
    }
    while (at.size() > 1 && at.back() == '/')
        at.pop_back();
    // The directory it is in is no mount of ours and may be resolved.
    std::size_t slash = at.rfind('/');
    char* parent = ::realpath(slash == 0 ? "/" : at.substr(0, slash).c_str(), nullptr);
    if (parent) {
        at = std::string(parent) + (std::strcmp(parent, "/") == 0 ? "" : "/") + at.substr(slash + 1);
        std::free(parent);
    }
    std::ifstream info("/proc/self/mountinfo");
    std::string line, found;
    while (std::getline(info, line)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        std::string w;
        while (in >> w)
            f.push_back(w);
        std::size_t dash = 0;
        while (dash < f.size() && f[dash] != "-")
            dash++;
        if (f.size() < 5 || dash + 2 >= f.size() || unescaped(f[4]) != at || f[dash + 1] != "fuse.rt11")
            continue;
        found = unescaped(f[dash + 2]);   // the last mount there is the one seen
    }
    return found;
}

}   // namespace

std::string rwsource(const std::string& image)
{
    return absolute(image);
}

bool rwmayopen(const std::string& given)
{
    if (::access(journal::of(fileof(given)).c_str(), F_OK) == 0) {
        std::cerr << "volmount: " << journalheld(given) << '\n';
        return false;
    }
    return true;
}

int rwmount(mounttree& tree, const std::string& given, std::vector<std::string> words, bool foreground)
{
    const std::string image = absolute(given);
    inforeground = foreground;
    struct stat st;
    undated = ::stat(fileof(image).c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    static rwtree t(tree);
    rw = &t;
    t.shown = given;
    std::string why;
    if (!ready(tree, image, t, why)) {
        std::cerr << "volmount: " << why << '\n';
        return 1;
    }
    long long size = st.st_size;
    t.log.text = tree.opts.text ? (tree.opts.charset.empty() ? "-" : tree.opts.charset) : "";
    if (!t.log.create(t.file, t.hash, size, why)) {
        std::cerr << "volmount: " << (why.find(": exists") != std::string::npos ? journalheld(given) : why) << '\n';
        return 1;
    }
    moreopenfiles();
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    struct fuse_operations ops {};
    ops.init = rw_init;
    ops.getattr = rw_getattr;
    ops.readdir = rw_readdir;
    ops.create = rw_create;
    ops.open = rw_open;
    ops.read = rw_read;
    ops.write = rw_write;
    ops.truncate = rw_truncate;
    ops.release = rw_release;
    ops.flush = rw_flush;
    ops.fsync = rw_fsync;
    ops.fsyncdir = rw_fsyncdir;
    ops.unlink = rw_unlink;
    ops.rename = rw_rename;
    ops.chmod = rw_chmod;
    ops.chown = rw_chown;
    ops.utimens = rw_utimens;
    ops.mkdir = rw_mkdir;
    ops.rmdir = rw_rmdir;
    ops.mknod = rw_mknod;
    ops.symlink = rw_symlink;
    ops.link = rw_link;
    ops.statfs = rw_statfs;
    ops.getxattr = rw_getxattr;
    ops.listxattr = rw_listxattr;
    ops.setxattr = rw_setxattr;
    ops.removexattr = rw_removexattr;
    std::cout.flush();
    fuse_main(static_cast<int>(argv.size()) - 1, argv.data(), &ops, nullptr);
    if (!served) {
        // Not mounted: nothing was changed, and the journal goes.
        std::string ignored;
        t.log.remove(ignored);
        ::fcntl(leasefd, F_SETLEASE, F_UNLCK);
        return 1;
    }
    // A signal from now on stops the commit, with the image unchanged.
    struct sigaction sa {};
    sa.sa_handler = onstop;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    commitreport rep = t.commit(&abandoned);
    report(rep, given, foreground);
    return rep.status;
}

int rwapply(mounttree& tree, const std::string& given)
{
    const std::string image = absolute(given);
    static rwtree t(tree);
    rw = &t;
    t.shown = given;
    std::string why;
    if (!t.log.open(fileof(image), why)) {
        std::cerr << "volmount: " << why << '\n';
        return 1;
    }
    const std::string text = tree.opts.text ? (tree.opts.charset.empty() ? "-" : tree.opts.charset) : "";
    if (t.log.text != text) {
        std::cerr << "volmount: " << given << ": its changes were made through a mount "
                  << (t.log.text.empty() ? std::string("without -o text")
                                         : "with -o text" + (t.log.text == "-" ? "" : ",charset=" + t.log.text))
                  << ": give --apply the same -o\n";
        return 1;
    }
    if (!ready(tree, image, t, why)) {
        std::cerr << "volmount: " << why << '\n';
        return 1;
    }
    if (t.hash != t.log.hash) {
        std::cerr << "volmount: " << given << ": is not the image the changes in " << t.log.dir
                  << " were made to (it changed since): they are not made; remove the directory to drop them\n";
        return 1;
    }
    if (!t.replay(why)) {
        std::cerr << "volmount: " << why << '\n';
        return 1;
    }
    commitreport rep = t.commit(nullptr);
    print(rep);
    return rep.status;
}

int rwunmount(const std::string& mountpoint)
{
    char buf[4096];
    ssize_t n = ::getxattr(mountpoint.c_str(), XJOURNAL, buf, sizeof buf);
    std::string jdir = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    // A mount whose process is gone (killed) answers nothing: its image is
    // found in the mount table, and a journal beside it is what it left.
    std::string left;
    if (n < 0 && errno == ENOTCONN) {
        const std::string image = mountedimage(mountpoint);
        if (!image.empty() && image[0] == '/' && ::access(journal::of(fileof(image)).c_str(), F_OK) == 0)
            left = image;
    }
    long pid = 0;
    std::string report;
    int pidfd = -1;
    if (!jdir.empty()) {
        n = ::getxattr(mountpoint.c_str(), XPID, buf, sizeof buf - 1);
        pid = n > 0 ? std::atol(std::string(buf, static_cast<std::size_t>(n)).c_str()) : 0;
        pidfd = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/volmount-report-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = ::mkstemp(name.data());
        if (fd >= 0) {
            ::close(fd);
            report = name.data();
            if (::setxattr(mountpoint.c_str(), XREPORT, report.data(), report.size(), 0) != 0) {
                ::unlink(report.c_str());
                report.clear();
            }
        }
    }
    // fusermount3 ends the mount, as a user who is not root may.
    pid_t child = ::fork();
    if (child == 0) {
        ::execlp("fusermount3", "fusermount3", "-u", mountpoint.c_str(), static_cast<char*>(nullptr));
        std::cerr << "volmount: fusermount3: " << std::strerror(errno) << " (Debian: fuse3)\n";
        ::_exit(127);
    }
    int ws = 0;
    if (child < 0 || ::waitpid(child, &ws, 0) < 0 || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
        if (!report.empty())
            ::unlink(report.c_str());
        std::cerr << "volmount: " << mountpoint << ": not unmounted; nothing was committed\n";
        return 1;
    }
    if (!left.empty()) {
        std::cerr << "volmount: " << mountpoint
                  << ": the mount's process had ended without a commit (was it killed?): " << left
                  << " is as it was, and " << journal::of(fileof(left)) << " holds the changes: volmount --apply "
                  << left << " makes them\n";
        return 1;
    }
    if (jdir.empty())
        return 0;
    // The daemon commits once the mount has ended, then ends.
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    } else
        while (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0)
            ::usleep(10000);
    std::ifstream in(report);
    std::string first, l;
    std::getline(in, first);
    std::vector<std::string> lines;
    while (std::getline(in, l))
        lines.push_back(l);
    if (!report.empty())
        ::unlink(report.c_str());
    if (first.compare(0, 7, "status ") != 0) {
        std::cerr << "volmount: the mount's process ended without a commit; if " << jdir
                  << " is there, it holds the changes: volmount --apply makes them\n";
        return 1;
    }
    commitreport rep;
    rep.status = std::atoi(first.c_str() + 7);
    for (const std::string& x : lines)
        (x.compare(0, 2, "+ ") == 0 ? rep.done : rep.lines).push_back(x.substr(2));
    print(rep);
    return rep.status;
}
