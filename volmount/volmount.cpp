// volmount.cpp --- mounts an RT-11 volume as a read-only Unix file system (FUSE)
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/toolinfo.h"
#include "image/base/shellword.h"
#include "image/form/imagepath.h"
#include "rt11/decdates.h"
#include "dos/dos.h"
#include "dos/drives.h"
#include "volmount/mounttree.h"
#include "volmount/rwmount.h"
#include "volmount/settings.h"

static const char USAGE[] =
    "Usage: volmount [options] IMAGE MOUNTPOINT\n"
    "       volmount -u MOUNTPOINT\n"
    "       volmount --apply IMAGE\n";

static const cli::tool TOOL = {
    "volmount",
    USAGE,
    "IMAGE is an image file or block device, in any form VOL_<L> takes (disk.dsk@1, kit.zip@rl0.dsk); "
    "unmount with fusermount3 -u MOUNTPOINT",
    MOUNTOPTIONS,
    true,
};

namespace {

const unsigned READSIZE = 1 << 20;

mounttree tree;
time_t undated = 0;        // the time of an entry with no date: the image's
bool foreground = false;   // reasons of failed reads go to standard error
// Every file of a read-only mount lies whole in the image file as it is: each
// is served from the kernel's page cache and never read the long way, so no
// open needs to come here (see vm_open).
bool noopen = false;

const mountfile* lookup(const char* path)
{
    if (path[0] != '/' || std::strchr(path + 1, '/'))
        return nullptr;
    return tree.find(path + 1);
}

time_t filetime(const mountfile& f)
{
    return localmidnight(static_cast<unsigned short>(f.date), undated);
}

void fill(struct stat* st, const mountfile* f)
{
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    if (!f) {
        st->st_ino = 1;
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        st->st_mtime = st->st_atime = st->st_ctime = undated;
        return;
    }
    st->st_ino = static_cast<ino_t>(f - tree.files.data()) + 2;
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = f->size;
    st->st_blocks = (f->size + 511) / 512;
    st->st_blksize = 4096;
    st->st_mtime = st->st_atime = st->st_ctime = static_cast<time_t>(f->mtime);
}

void failed(const mountfile& f, const std::string& why)
{
    if (foreground)
        std::cerr << "volmount: " << f.name << ": " << why << '\n';
}

int vm_getattr(const char* path, struct stat* st, struct fuse_file_info*)
{
    if (std::strcmp(path, "/") == 0) {
        fill(st, nullptr);
        return 0;
    }
    const mountfile* f = lookup(path);
    if (!f)
        return -ENOENT;
    fill(st, f);
    return 0;
}

int vm_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    struct stat st;
    fill(&st, nullptr);
    filler(buf, ".", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    // Each name with its attributes: the kernel then knows the files
    // without asking for each one again.
    for (const mountfile& f : tree.files) {
        fill(&st, &f);
        if (filler(buf, f.name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS))
            break;
    }
    return 0;
}

// Files up to this size are checked whole when opened, and when every block
// reads they are served through the kernel's page cache.
const long long CHECKED = 4 << 20;

int vm_open(const char* path, struct fuse_file_info* fi)
{
    // "Not supported", answered to the first open: from then on the kernel
    // opens the files itself, keeping what it has cached of them, and sends
    // neither open nor release.  A warm copy of every file then costs no
    // round trip here.  The mount is read-only, so the kernel refuses a
    // write before it would ask.
    if (noopen)
        return -ENOSYS;
    const mountfile* found = lookup(path);
    if (!found)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC))
        return -EROFS;
    mountfile& f = tree.files[static_cast<std::size_t>(found - tree.files.data())];
    // A file whose every block reads goes through the page cache, a page at a
    // time, and stays there: the volume never changes under the mount.  So
    // does one that lies whole in the image file as it is, which has no bad
    // sector to fail on (a big one too, which can then be mapped).  Any other
    // (and a big one, not read twice to know) is read as the reader asks, so
    // that a bad sector fails only the reads that touch it and a read that
    // stops at one gives the bytes before it.
    int fd;
    long long at;
    if (f.text || tree.inhost(f, 0, static_cast<unsigned long>(f.size), fd, at) ||
        (f.size <= CHECKED && tree.readswhole(f)))
        fi->keep_cache = 1;
    else
        fi->direct_io = 1;
    return 0;
}

int vm_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info*)
{
    const mountfile* f = lookup(path);
    if (!f)
        return -ENOENT;
    std::string why;
    long n = tree.read(*f, off, size, buf, why);
    if (n < 0)
        failed(*f, why);
    return static_cast<int>(n);
}

// A read whose bytes lie in the image file as they are is handed to the
// kernel as that file's range, to be moved without passing through here.
int vm_read_buf(const char* path, struct fuse_bufvec** bufp, size_t size, off_t off, struct fuse_file_info* fi)
{
    const mountfile* f = lookup(path);
    if (!f)
        return -ENOENT;
    if (off >= f->size)
        size = 0;
    else if (static_cast<long long>(size) > f->size - off)
        size = static_cast<size_t>(f->size - off);
    int fd;
    long long at;
    struct fuse_bufvec* v = static_cast<struct fuse_bufvec*>(std::malloc(sizeof *v));
    if (!v)
        return -ENOMEM;
    *v = FUSE_BUFVEC_INIT(size);
    if (size > 0 && tree.inhost(*f, off, size, fd, at)) {
        v->buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
        v->buf[0].fd = fd;
        v->buf[0].pos = at;
        *bufp = v;
        return 0;
    }
    void* mem = size > 0 ? std::malloc(size) : nullptr;
    if (size > 0 && !mem) {
        std::free(v);
        return -ENOMEM;
    }
    int n = size > 0 ? vm_read(path, static_cast<char*>(mem), size, off, fi) : 0;
    if (n < 0) {
        std::free(mem);
        std::free(v);
        return n;
    }
    v->buf[0].mem = mem;
    v->buf[0].size = static_cast<size_t>(n);
    *bufp = v;
    return 0;
}

int vm_statfs(const char*, struct statvfs* sv)
{
    std::memset(sv, 0, sizeof *sv);
    sv->f_bsize = 512;
    sv->f_frsize = 512;
    sv->f_blocks = static_cast<fsblkcnt_t>(tree.total);
    sv->f_bfree = static_cast<fsblkcnt_t>(tree.free);
    sv->f_bavail = static_cast<fsblkcnt_t>(tree.free);
    sv->f_files = tree.files.size();
    sv->f_ffree = 0;
    // NAME~12.EXT and the like are longer than any name RT-11 gives.
    sv->f_namemax = tree.longest;
    sv->f_flag = ST_RDONLY;
    return 0;
}

// The extended attributes of the directory (the volume) or of a file.
std::vector<std::pair<std::string, std::string>> attributes(const mountfile* f)
{
    if (!f)
        return {
            {"user.rt11.volume_id", tree.volid}, {"user.rt11.owner", tree.owner}, {"user.rt11.system_id", tree.sysid}};
    return {{"user.rt11.name", f->rtname},
            {"user.rt11.protected", f->prot ? "yes" : "no"},
            {"user.rt11.start", std::to_string(f->start)},
            {"user.rt11.length", std::to_string(f->blocks)}};
}

int vm_getxattr(const char* path, const char* name, char* value, size_t size)
{
    const mountfile* f = nullptr;
    if (std::strcmp(path, "/") != 0 && !(f = lookup(path)))
        return -ENOENT;
    for (const auto& a : attributes(f)) {
        if (a.first != name)
            continue;
        if (size == 0)
            return static_cast<int>(a.second.size());
        if (size < a.second.size())
            return -ERANGE;
        std::memcpy(value, a.second.data(), a.second.size());
        return static_cast<int>(a.second.size());
    }
    return -ENODATA;
}

int vm_listxattr(const char* path, char* list, size_t size)
{
    const mountfile* f = nullptr;
    if (std::strcmp(path, "/") != 0 && !(f = lookup(path)))
        return -ENOENT;
    std::string names;
    for (const auto& a : attributes(f))
        names += a.first + '\0';
    if (size == 0)
        return static_cast<int>(names.size());
    if (size < names.size())
        return -ERANGE;
    std::memcpy(list, names.data(), names.size());
    return static_cast<int>(names.size());
}

// Everything that would change the volume.
int rofs()
{
    return -EROFS;
}
int vm_write(const char*, const char*, size_t, off_t, struct fuse_file_info*)
{
    return rofs();
}
int vm_create(const char*, mode_t, struct fuse_file_info*)
{
    return rofs();
}
int vm_mknod(const char*, mode_t, dev_t)
{
    return rofs();
}
int vm_mkdir(const char*, mode_t)
{
    return rofs();
}
int vm_unlink(const char*)
{
    return rofs();
}
int vm_rmdir(const char*)
{
    return rofs();
}
int vm_symlink(const char*, const char*)
{
    return rofs();
}
int vm_rename(const char*, const char*, unsigned int)
{
    return rofs();
}
int vm_link(const char*, const char*)
{
    return rofs();
}
int vm_chmod(const char*, mode_t, struct fuse_file_info*)
{
    return rofs();
}
int vm_chown(const char*, uid_t, gid_t, struct fuse_file_info*)
{
    return rofs();
}
int vm_truncate(const char*, off_t, struct fuse_file_info*)
{
    return rofs();
}
int vm_utimens(const char*, const struct timespec*, struct fuse_file_info*)
{
    return rofs();
}
int vm_setxattr(const char*, const char*, const char*, size_t, int)
{
    return rofs();
}
int vm_removexattr(const char*, const char*)
{
    return rofs();
}

void* vm_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    // Every listing comes with the attributes, not only its first part.
    conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    // The bytes of a read that lie in the image file go to the kernel by
    // splice, not copied through this process.
    conn->want |= FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE;
    // Reads a megabyte at a time, where the kernel takes that much.
    conn->max_read = READSIZE;
    conn->max_readahead = READSIZE;
    if (!(conn->capable & FUSE_CAP_NO_OPEN_SUPPORT))
        noopen = false;
    cfg->use_ino = 1;   // the inode numbers of getattr, stable for the mount
    // Nothing under the mount ever changes: the kernel may keep what it was
    // told of names and attributes.
    cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 3600;
    return nullptr;
}

// libfuse's messages on standard error, each line after the tool's name.
void fuselog(enum fuse_log_level, const char* fmt, va_list ap)
{
    static bool linestart = true;
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    for (const char* c = buf; *c; c++) {
        if (linestart)
            std::fputs("volmount: ", stderr);
        std::fputc(*c, stderr);
        linestart = *c == '\n';
    }
}

// A path of /proc/self/mountinfo as it is: "\040" and the like are the
// bytes the table cannot hold.
std::string unescaped(const std::string& field)
{
    auto octal = [&](std::size_t i) { return i < field.size() && field[i] >= '0' && field[i] <= '7'; };
    std::string s;
    for (std::size_t i = 0; i < field.size(); i++) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            s += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            s += field[i];
        }
    }
    return s;
}

// What is mounted on the directory whose real path is dir ("fuse.rt11
// disk.dsk", its type and source), or "" when nothing is.
std::string mountedon(const std::string& dir)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line, found;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string id, parent, devno, root, point, w;
        words >> id >> parent >> devno >> root >> point;
        if (unescaped(point) != dir)
            continue;
        while (words >> w && w != "-") {
        }
        std::string type, source;
        words >> type >> source;
        found = type + " " + unescaped(source);   // the last one is on top
    }
    return found;
}

// Why the volume cannot be mounted on mountpoint, or "" when it can: a mount
// point is a directory that nothing is mounted on yet.  One whose daemon has
// ended fails every access, until it is unmounted.
std::string badmountpoint(const std::string& mountpoint)
{
    struct stat st;
    if (::stat(mountpoint.c_str(), &st) != 0) {
        int err = errno;
        std::string why = mountpoint + ": " + std::strerror(err);
        if (err == ENOTCONN)
            return why + ": the program that served the mount there has ended; clear it with fusermount3 -uz " +
                   dos::shellword(mountpoint) + ", then mount again";
        return "cannot mount on " + why;
    }
    if (!S_ISDIR(st.st_mode))
        return "cannot mount on " + mountpoint + ": it is not a directory";
    char* real = ::realpath(mountpoint.c_str(), nullptr);
    std::string what = real ? mountedon(real) : "";
    std::free(real);
    if (!what.empty())
        return "cannot mount on " + mountpoint + ": it is already a mount point (" + what + "); unmount that first (" +
               (what.compare(0, 4, "fuse") == 0 ? "fusermount3 -u " : "umount ") + dos::shellword(mountpoint) +
               ") or choose another directory";
    return "";
}

// A value for -o fsname=: the mount table splits options at ",".
std::string fsname(const std::string& image)
{
    std::string s;
    for (char c : image)
        s += (c == ',' || c == '\\') ? '_' : c;
    return s;
}

}   // namespace

int main(int argc, char** argv)
{
    mountsettings set;
    std::vector<std::string> operands = cli::start(argc, argv, TOOL, set);
    if (set.unmount || set.apply) {
        if (set.unmount && set.apply) {
            std::cerr << "volmount: -u ends a mount, --apply makes a journal's changes: give one\n";
            std::cout << USAGE;
            dos::exit(1);
        }
        if (operands.size() != 1) {
            std::cerr << "volmount: " << (set.unmount ? "-u takes a mount point" : "--apply takes an image") << '\n';
            std::cout << USAGE;
            dos::exit(1);
        }
        if (set.unmount)
            return rwunmount(operands[0]);
        operands.push_back("");
    }
    if (operands.size() != 2) {
        std::cerr << "volmount: "
                  << (operands.size() < 2 ? "an image and a mount point are needed"
                                          : "only an image and a mount point are taken")
                  << '\n';
        std::cout << USAGE;
        dos::exit(1);
    }
    const std::string& image = operands[0];
    const std::string& mountpoint = operands[1];
    foreground = set.foreground || set.debug;
    fuse_set_log_func(fuselog);
    std::string why;
    if (!takemountoptions(set, why) || (!set.apply && !(why = badmountpoint(mountpoint)).empty())) {
        std::cerr << "volmount: " << why << '\n';
        dos::exit(1);
    }
    tree.opts = set;
    if (set.rw && !set.apply && !rwmayopen(image))
        dos::exit(1);

    // The volume is read whole before anything is mounted: one that cannot be
    // read is refused here, with the same message the other tools give.
    dos::bindimage(tree.drive, image, image);
    struct stat st;
    undated = ::stat(dos::splitimage(image).path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    tree.scan();
    // One time a date word: mktime reads the zone's file each time it is
    // called (a mount of 2232 files looked at /etc/localtime 2232 times).
    std::map<unsigned, long long> dated;
    for (mountfile& f : tree.files) {
        auto at = dated.find(f.date);
        if (at == dated.end())
            at = dated.emplace(f.date, filetime(f)).first;
        f.mtime = at->second;
    }
    if (set.text && !tree.converttext(why)) {
        std::cerr << "volmount: " << why << '\n';
        dos::exit(1);
    }
    if (!set.text && !set.charset.empty()) {
        std::cerr << "volmount: -o charset=" << set.charset << " converts text: give -o text too\n";
        dos::exit(1);
    }
    // Text is made here, and a file read from another form of image (an
    // ImageDisk capture, a diskette in physical order, a compressed image)
    // may hold a sector that fails: those files are opened here, each as it
    // must be read.
    if (set.apply)
        return rwapply(tree, image);
    noopen = !set.text && tree.allinhost();

    std::vector<std::string> words = {"volmount", mountpoint, "-s", "-o",
                                      std::string(set.rw ? "rw" : "ro") + ",default_permissions,subtype=rt11,fsname=" +
                                          fsname(set.rw ? rwsource(image) : image) + set.fuseopts +
                                          ",max_read=" + std::to_string(READSIZE)};
    if (set.foreground)
        words.push_back("-f");
    if (set.debug)
        words.push_back("-d");
    if (set.rw)
        return rwmount(tree, image, words, foreground);
    std::vector<char*> fuseargv;
    for (std::string& w : words)
        fuseargv.push_back(&w[0]);
    fuseargv.push_back(nullptr);

    struct fuse_operations ops {};
    ops.init = vm_init;
    ops.getattr = vm_getattr;
    ops.readdir = vm_readdir;
    ops.open = vm_open;
    ops.read = vm_read;
    ops.read_buf = vm_read_buf;
    ops.statfs = vm_statfs;
    ops.getxattr = vm_getxattr;
    ops.listxattr = vm_listxattr;
    ops.write = vm_write;
    ops.create = vm_create;
    ops.mknod = vm_mknod;
    ops.mkdir = vm_mkdir;
    ops.unlink = vm_unlink;
    ops.rmdir = vm_rmdir;
    ops.symlink = vm_symlink;
    ops.rename = vm_rename;
    ops.link = vm_link;
    ops.chmod = vm_chmod;
    ops.chown = vm_chown;
    ops.truncate = vm_truncate;
    ops.utimens = vm_utimens;
    ops.setxattr = vm_setxattr;
    ops.removexattr = vm_removexattr;
    std::cout.flush();
    int status = fuse_main(static_cast<int>(words.size()), fuseargv.data(), &ops, nullptr);
    std::cout.flush();
    return status == 0 ? 0 : 1;
}
