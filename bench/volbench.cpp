// volbench.cpp --- times the tools side by side with their yardsticks, prints the ratios
//
// Usage: volbench [--runs N] [--only TEXT] [--tmpfs DIR] [--disk DIR] [--other-build DIR]
//
// (volbench --tmpfile-loop DIR N and volbench --readdir-then DIR PROGRAM ARGS
// are the processes the floors of the many-files cases run; see tmpfileloop
// and readdirthen.)
//
// Each case runs the tool and its yardstick alternately, N times each, with the
// page cache warm (one untimed run of each first, whose output is checked), and
// prints the medians and their ratio, and the spread of the ratios of the
// single pairs (their 10th and 90th percentiles); a case of a command paired
// with itself gives the noise of the machine.  A listing case also prints the peak
// resident set of each.  The volumes are made by the project's volume builder in
// a fresh directory under DIR, on tmpfs (default /dev/shm) and on the disk
// (default /var/tmp), and removed at the end.
//
// With --other-build DIR each case times the tool of this build against the
// same tool of the build in DIR (DIR/volget, DIR/volcat, DIR/volmake,
// DIR/volmount: a reader of a mount reads one the other build's volmount
// made) instead of the yardstick, and each against itself as the noise: every round runs this,
// other, this, other (or other first), and the line gives the median of each,
// their ratio, the ratio of each one's two halves, and the medians of the
// processor time each took.  The sizes of the two builds' tools come first.
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/benchvolumes.h"
#include "tests/support/volbuilder.h"

extern char** environ;

namespace {

std::vector<std::string> workdirs;   // removed at the end

int removeentry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

void removetree(const std::string& dir)
{
    ::nftw(dir.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
}

#ifdef VOLMOUNT_BIN
void unmountall();
#endif

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "volbench: %s\n", what.c_str());
#ifdef VOLMOUNT_BIN
    unmountall();
#endif
    for (auto& d : workdirs)
        removetree(d);
    std::exit(1);
}

std::string fstype(const std::string& dir)
{
    struct statfs s;
    if (::statfs(dir.c_str(), &s) != 0)
        return "?";
    switch (static_cast<unsigned long>(s.f_type)) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext4";
    case 0x794c7630: return "overlay";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: return "other";
    }
}

std::string makework(const std::string& root)
{
    std::string t = root + "/volbench.XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        fail("cannot make a directory under " + root + ": " + std::strerror(errno));
    workdirs.push_back(buf.data());
    return buf.data();
}

void makedir(const std::string& dir)
{
    struct stat st;
    if (::mkdir(dir.c_str(), 0755) != 0 && (errno != EEXIST || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        fail("cannot make " + dir + ": " + std::strerror(errno));
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One program run: its arguments, the volume bound to drive D, where its
// standard output goes.
struct command {
    std::vector<std::string> argv;
    std::string vol_d;
    std::string out = "/dev/null";
    std::string cwd;   // where it runs, when not here
};

struct sample {
    double ms;
    long rss_kb;
    double cpu_ms;   // user and system time, which a busy machine disturbs less than the wall time
};

std::string errfile;

sample runonce(const command& c)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (std::strncmp(*e, "VOL_", 4) != 0 && std::strncmp(*e, "SOURCE_DATE_EPOCH=", 18) != 0)
            env.push_back(*e);
    env.push_back("SOURCE_DATE_EPOCH=0");
    if (!c.vol_d.empty())
        env.push_back("VOL_D=" + c.vol_d);
    std::vector<char*> argv, envp;
    for (auto& a : c.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        int out = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0)
            _exit(127);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!c.cwd.empty() && ::chdir(c.cwd.c_str()) != 0)
            _exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (::wait4(pid, &status, 0, &ru) != pid)
        fail(std::string("wait4: ") + std::strerror(errno));
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string all;
        for (auto& a : c.argv)
            all += (all.empty() ? "" : " ") + (a.size() > 60 ? a.substr(0, 60) + "..." : a);
        fail(all.substr(0, 300) + " failed (status " + std::to_string(status) + "): " + slurp(errfile));
    }
    auto msof = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), ru.ru_maxrss,
            msof(ru.ru_utime) + msof(ru.ru_stime)};
}

// The medians of a case: wall and processor time (user and system) of its
// subject and of the other side (the yardstick, or the other build).
struct medians {
    double subject = 0, other = 0, subjectcpu = 0, othercpu = 0;
};

struct benchcase {
    std::string title;
    std::string yardname;
    command subject;
    command yardstick;
    std::function<void()> before;   // untimed, before each run of either
    std::function<void()> after;    // untimed, after each run of either
    std::function<void()> check;    // after the first run of the subject
    bool rss = false;
    unsigned runs = 15;
    // Beside another build: its command, when it is not the subject with the
    // other build's program (a reader of a mount reads the other build's mount).
    bool hasother = false;
    command other;
    // After the case has run: the medians of the subject and of the other side.
    std::function<void(const struct medians&)> done;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The command c with its program taken from the build in dir: the file of the
// same name there.
command otherbuild(const command& c, const std::string& dir)
{
    command o = c;
    std::string prog = o.argv[0];
    o.argv[0] = dir + "/" + prog.substr(prog.rfind('/') + 1);
    return o;
}

// Runs a case's subject against the same tool of another build: every round
// runs this build's tool, the other's, this one's and the other's again
// (which goes first alternates), so that each side's two halves give the
// noise of the machine beside the difference of the builds.
void comparecase(benchcase& c, const std::string& dir, unsigned runs, double budget_s, medians& m)
{
    command other = c.hasother ? c.other : otherbuild(c.subject, dir);
    auto once = [&](const command& cmd) {
        if (c.before)
            c.before();
        sample s = runonce(cmd);
        if (c.after)
            c.after();
        return s;
    };
    // Untimed: warm the page cache, check what each made.
    for (const command* cmd : {&c.subject, &other}) {
        if (c.before)
            c.before();
        runonce(*cmd);
        if (c.check)
            c.check();
        if (c.after)
            c.after();
    }
    std::vector<double> t[2][2], cpu[2];   // [this, other][first half, second half]; [this, other]
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < runs; i++) {
        for (int k = 0; k < 4; k++) {
            int side = (k % 2 == 0) == (i % 2 == 0) ? 0 : 1;
            sample smp = once(side == 0 ? c.subject : other);
            t[side][k / 2].push_back(smp.ms);
            cpu[side].push_back(smp.cpu_ms);
        }
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i + 1 >= 3 && spent > budget_s)
            break;
    }
    std::vector<double> all[2];
    for (int side = 0; side < 2; side++) {
        all[side] = t[side][0];
        all[side].insert(all[side].end(), t[side][1].begin(), t[side][1].end());
    }
    double mt = median(all[0]), mo = median(all[1]), ct = median(cpu[0]), co = median(cpu[1]);
    std::printf(
        "%-62s %9.1f ms   other build %8.1f ms   ratio %6.3f"
        "   noise: this %6.3f, other %6.3f   cpu %.1f / %.1f ms, ratio %6.3f   (%zu runs each)\n",
        c.title.c_str(), mt, mo, mt / mo, median(t[0][0]) / median(t[0][1]), median(t[1][0]) / median(t[1][1]), ct, co,
        co > 0 ? ct / co : 0.0, all[0].size());
    std::fflush(stdout);
    m = {mt, mo, ct, co};
}

// The bytes of path's loadable segments (its code and data as the program is
// loaded, without symbols and debugging information), or 0 when path is no
// 64-bit ELF file.
unsigned long long loadsize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr eh;
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
        return 0;
    unsigned long long total = 0;
    for (unsigned i = 0; i < eh.e_phnum; i++) {
        Elf64_Phdr ph;
        in.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
        if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph))
            return 0;
        if (ph.p_type == PT_LOAD)
            total += ph.p_filesz;
    }
    return total;
}

// The sizes of this build's tool prog and the other build's, file and loaded.
void comparesizes(const std::string& prog, const std::string& dir)
{
    std::string name = prog.substr(prog.rfind('/') + 1), other = dir + "/" + name;
    struct stat a, b;
    if (::stat(prog.c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0)
        fail("cannot find " + (::stat(prog.c_str(), &a) != 0 ? prog : other));
    unsigned long long la = loadsize(prog), lb = loadsize(other);
    std::printf("%-62s %9lld bytes   other build %9lld   ratio %6.3f\n", (name + ": file").c_str(),
                static_cast<long long>(a.st_size), static_cast<long long>(b.st_size),
                static_cast<double>(a.st_size) / static_cast<double>(b.st_size));
    std::printf("%-62s %9llu bytes   other build %9llu   ratio %6.3f\n", (name + ": loaded (code and data)").c_str(),
                la, lb, lb ? static_cast<double>(la) / static_cast<double>(lb) : 0.0);
}

void runcase(benchcase& c, unsigned runs, double budget_s, medians& m)
{
    auto once = [&](const command& cmd) {
        if (c.before)
            c.before();
        sample s = runonce(cmd);
        return s;
    };
    // Untimed: warm the page cache, check what the subject made.
    once(c.subject);
    if (c.check)
        c.check();
    if (c.after)
        c.after();
    once(c.yardstick);
    if (c.after)
        c.after();

    std::vector<double> ts, ty, pairs, cs, cy;
    long rs = 0, ry = 0;
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < runs; i++) {
        // Alternate which goes first, so neither always meets the other's writeback.
        for (int k = 0; k < 2; k++) {
            bool subj = (k == 0) == (i % 2 == 0);
            sample s = once(subj ? c.subject : c.yardstick);
            if (c.after)
                c.after();
            (subj ? ts : ty).push_back(s.ms);
            (subj ? cs : cy).push_back(s.cpu_ms);
            long& r = subj ? rs : ry;
            r = std::max(r, s.rss_kb);
        }
        pairs.push_back(ts.back() / ty.back());
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i + 1 >= 3 && spent > budget_s)
            break;
    }
    double ms = median(ts), my = median(ty);
    std::printf("%-62s %9.1f ms", c.title.c_str(), ms);
    if (c.rss)
        std::printf(" %5.1f MB", rs / 1024.0);
    std::printf("   %s %8.1f ms", c.yardname.c_str(), my);
    if (c.rss)
        std::printf(" %5.1f MB", ry / 1024.0);
    std::sort(pairs.begin(), pairs.end());
    std::printf("   ratio %6.2f   pairs %.2f-%.2f   (%zu runs each)\n", ms / my, pairs[pairs.size() / 10],
                pairs[pairs.size() - 1 - pairs.size() / 10], ts.size());
    std::fflush(stdout);
    m = {ms, my, median(cs), median(cy)};
}

// Compares the files a piece at a time: this process stays small, for its
// resident set is a child's until the child's exec, and counts in the child's
// peak (and a large one makes every fork slower).
void checksame(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        fail("cannot read " + std::string(!fa ? a : b));
    std::vector<char> ba(64 * 1024), bb(64 * 1024);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            fail(a + " and " + b + " differ");
        if (fa.gcount() == 0)
            return;
    }
}

// The names in dir but "." and "..".
std::vector<std::string> names(const std::string& dir)
{
    std::vector<std::string> v;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        fail("cannot read the directory " + dir);
    while (struct dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
            v.push_back(e->d_name);
    ::closedir(d);
    return v;
}

void removenames(const std::string& dir, unsigned n)
{
    for (unsigned i = 0; i < n; i++)
        ::unlink((dir + "/" + bench::manyname(i)).c_str());
}

// The many-files cases: n files from a volume into dst, against cp of the same
// host files.  dst is made empty for each run unless it is a directory that
// already holds other files, from which only the copied names are removed.
benchcase manycase(const std::string& title, const std::string& base, unsigned n, const std::string& dst, bool fresh,
                   const std::string& volget)
{
    std::string image = base + "/many" + std::to_string(n) + ".dsk";
    std::string src = base + "/many" + std::to_string(n);
    benchcase c;
    c.title = title;
    c.yardname = "cp";
    c.subject.argv = {volget, "*.*", dst};
    c.subject.vol_d = image;
    c.yardstick.argv = {"/bin/cp"};
    for (unsigned i = 0; i < n; i++)
        c.yardstick.argv.push_back(src + "/" + bench::manyname(i));
    c.yardstick.argv.push_back(dst);
    if (fresh) {
        c.before = [dst] { makedir(dst); };
        c.after = [dst] { removetree(dst); };
    } else {
        c.after = [dst, n] { removenames(dst, n); };
    }
    c.check = [dst, src, n] {
        for (unsigned i = 0; i < n; i++) {
            std::string name = bench::manyname(i), lower = name;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // A file there already under the name in another case receives the copy.
            bool other = ::access((dst + "/" + lower).c_str(), F_OK) == 0;
            checksame(dst + "/" + (other ? lower : name), src + "/" + name);
        }
    };
    return c;
}

// The floor of the many-files cases: a loop that makes n files of one block
// in dir as volget makes a copy whole or absent (an unnamed file in the
// directory, written, dated, linked under its name while open, closed) and
// does nothing else: no image is read, no name looked up, no line printed.
// The floor of the cases into a big directory: cp, after reading the
// directory's names once (what finding a name without regard to case needs).
int readdirthen(char** argv)
{
    DIR* d = ::opendir(argv[0]);
    if (!d)
        return 1;
    unsigned long n = 0;
    while (::readdir(d))
        n++;
    ::closedir(d);
    ::execv(argv[1], argv + 1);
    return n > 0 ? 127 : 1;
}

int tmpfileloop(const char* dir, unsigned n)
{
    int d = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return 1;
    static char block[512];
    // Linked by descriptor where the kernel lets this process, else through
    // /proc/self/fd, decided by the first link, as volget links its copies.
    bool byproc = false;
    for (unsigned i = 0; i < n; i++) {
        block[i % 512] = static_cast<char>(i);
        int fd = ::openat(d, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block))
            return 1;
        struct timespec when[2] = {{489024000, 0}, {489024000, 0}};
        if (::futimens(fd, when) != 0)
            return 1;
        const std::string name = bench::manyname(i);
        int linked = byproc ? -1 : ::linkat(fd, "", d, name.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && (byproc || (i == 0 && errno == ENOENT))) {
            byproc = true;
            char self[32];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
            linked = ::linkat(AT_FDCWD, self, d, name.c_str(), AT_SYMLINK_FOLLOW);
        }
        if (linked != 0 || ::close(fd) != 0)
            return 1;
    }
    return 0;
}

benchcase bigcase(const std::string& title, const std::string& base, const std::string& image,
                  const std::string& volget)
{
    std::string dst = base + "/bigout";
    if (::access(dst.c_str(), F_OK) != 0)
        makedir(dst);
    benchcase c;
    c.title = title;
    c.yardname = "cp";
    c.subject.argv = {volget, "BIG.DAT", dst};
    c.subject.vol_d = image;
    c.yardstick.argv = {"/bin/cp", base + "/big.dat", dst + "/BIG.DAT"};
    c.after = [dst] { ::unlink((dst + "/BIG.DAT").c_str()); };
    c.check = [dst, base] { checksame(dst + "/BIG.DAT", base + "/big.dat"); };
    return c;
}

#ifdef VOLMOUNT_BIN
// A volume mounted by volmount in the foreground, in a child of this
// process, for the mount cases; unmounted and waited for at the end.
struct mount {
    std::string dir;
    pid_t pid = -1;
};
std::vector<mount> mounts;

bool ismounted(const std::string& dir)
{
    struct statfs s;
    return ::statfs(dir.c_str(), &s) == 0 && static_cast<unsigned long>(s.f_type) == 0x65735546;   // FUSE
}

// Mounts image at dir (made here), with the options opts, by the volmount
// program (this build's unless told), and waits until the mount is there.
void mountvolume(const std::string& image, const std::string& dir, const std::vector<std::string>& opts = {},
                 const std::string& program = VOLMOUNT_BIN)
{
    makedir(dir);
    std::vector<std::string> words = {program, "-f"};
    words.insert(words.end(), opts.begin(), opts.end());
    words.push_back(image);
    words.push_back(dir);
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    mounts.push_back({dir, pid});
    for (int i = 0; i < 500 && !ismounted(dir); i++)
        ::usleep(10000);
    if (!ismounted(dir))
        fail("volmount did not mount " + image + " at " + dir + " (is /dev/fuse there?)");
}

void unmount(const mount& m)
{
    std::string cmd = "fusermount3 -u '" + m.dir + "'";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "volbench: could not unmount %s\n", m.dir.c_str());
    ::waitpid(m.pid, nullptr, 0);
}

// Unmounts the mount at dir.
void unmountat(const std::string& dir)
{
    for (std::size_t i = 0; i < mounts.size(); i++)
        if (mounts[i].dir == dir) {
            unmount(mounts[i]);
            mounts.erase(mounts.begin() + static_cast<long>(i));
            return;
        }
}

void unmountall()
{
    for (const mount& m : mounts)
        unmount(m);
    mounts.clear();
}

// The daemon's resident set with n of the mount's files open in this process.
long residentwithopen(const mount& m, const std::vector<std::string>& names, unsigned n)
{
    std::vector<int> fds;
    char byte;
    for (unsigned i = 0; i < n && i < names.size(); i++) {
        int fd = ::open((m.dir + "/" + names[i]).c_str(), O_RDONLY);
        if (fd >= 0 && ::read(fd, &byte, 1) == 1)
            fds.push_back(fd);
    }
    std::string status = slurp("/proc/" + std::to_string(m.pid) + "/status");
    long kb = -1;
    std::size_t at = status.find("VmRSS:");
    if (at != std::string::npos)
        kb = std::atol(status.c_str() + at + 6);
    for (int fd : fds)
        ::close(fd);
    return fds.size() == n ? kb : -1;
}
#endif

// Every file volget copies out of image into the new directory dst is the
// file of its name in hostdir, and each file of hostdir is copied; dst is
// removed after.
void checkvolume(const std::string& volget, const std::string& image, const std::string& hostdir,
                 const std::string& dst)
{
    makedir(dst);
    command get;
    get.argv = {volget, "*.*", dst};
    get.vol_d = image;
    runonce(get);
    for (const std::string& name : names(hostdir))
        checksame(dst + "/" + name, hostdir + "/" + name);
    removetree(dst);
}

// Makes the fixtures in a child process, so this one stays small and its size
// does not show in the resident sets measured of its children.
void makefixtures(const std::function<bool()>& make, const std::string& what)
{
    pid_t pid = ::fork();
    if (pid == 0)
        _exit(make() ? 0 : 1);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("cannot make " + what);
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--readdir-then") == 0)
        return readdirthen(argv + 2);
    if (argc >= 4 && std::strcmp(argv[1], "--tmpfile-loop") == 0)
        return tmpfileloop(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
    unsigned runs = 0;
    std::string only, tmpfsroot = "/dev/shm", diskroot = "/var/tmp", otherdir;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 < argc && a == "--runs")
            runs = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (i + 1 < argc && a == "--only")
            only = argv[++i];
        else if (i + 1 < argc && a == "--tmpfs")
            tmpfsroot = argv[++i];
        else if (i + 1 < argc && a == "--disk")
            diskroot = argv[++i];
        else if (i + 1 < argc && a == "--other-build")
            otherdir = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: volbench [--runs N] [--only TEXT] [--tmpfs DIR] [--disk DIR]"
                         " [--other-build DIR]\n");
            return 2;
        }
    }
    const std::string volget = VOLGET_BIN, volcat = VOLCAT_BIN, volmake = VOLMAKE_BIN;
#ifdef VOLMOUNT_BIN
    const std::string volmount = VOLMOUNT_BIN;
#else
    const std::string volmount;
#endif
    // The mount's cases beside another build need its volmount too.
    const bool mountcases = !volmount.empty() &&
                            (otherdir.empty() || ::access((otherdir + "/volmount").c_str(), X_OK) == 0);
    if (!otherdir.empty()) {
        std::printf("this build: %s   other build: %s\n", volget.substr(0, volget.rfind('/')).c_str(),
                    otherdir.c_str());
        comparesizes(volcat, otherdir);
        comparesizes(volget, otherdir);
        comparesizes(volmake, otherdir);
        if (mountcases)
            comparesizes(volmount, otherdir);
        else
            std::printf("no volmount in %s: the mount's cases are left out\n",
                        (volmount.empty() ? "this build" : otherdir).c_str());
    }
    char selfbuf[4096];
    ssize_t selflen = ::readlink("/proc/self/exe", selfbuf, sizeof selfbuf - 1);
    if (selflen <= 0)
        fail("cannot find this program's own path");
    const std::string self(selfbuf, static_cast<std::size_t>(selflen));
    std::string shm = makework(tmpfsroot), disk = makework(diskroot);
    errfile = shm + "/stderr";
    std::printf("tmpfs: %s (%s)   disk: %s (%s)\n", shm.c_str(), fstype(shm).c_str(), disk.c_str(),
                fstype(disk).c_str());
    if (fstype(shm) != "tmpfs" || fstype(disk) == "tmpfs")
        std::printf("warning: the tmpfs and disk directories are not on tmpfs and a disk\n");

    const unsigned MANY = 2232, FILLERS = 50000, FEW = 200;
    // One-block files volmake puts in a new volume: it leaves room in each
    // directory segment, as INITIALIZE does, so 31 segments take 1179.
    const unsigned MAKE = 1000;
    auto wanted = [&](const std::string& title) { return only.empty() || title.find(only) != std::string::npos; };
    std::vector<benchcase> cases;

    // The noise: cp of one block paired with itself.
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        std::string title = "noise: cp of one block paired with itself (" + where + ")";
        if (wanted(title)) {
            makedir(base + "/one");
            makefixtures([&] { return bench::manyfiles(1, base + "/one.dsk", base + "/one"); }, "the one-file volume");
            benchcase c;
            c.title = title;
            c.yardname = "cp";
            c.subject.argv = {"/bin/cp", base + "/one/" + bench::manyname(0), base + "/one.out"};
            c.yardstick = c.subject;
            c.runs = 101;
            cases.push_back(c);
        }
    }
    // Start-up: one block, and the listing of a 200-file volume against cat
    // of the listing it prints.
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        std::string title = "one one-block file (" + where + ")";
        if (wanted(title)) {
            makedir(base + "/one1");
            makefixtures([&] { return bench::manyfiles(1, base + "/one1.dsk", base + "/one1"); },
                         "the one-file volume");
            std::string dst = base + "/oneout";
            makedir(dst);
            benchcase c;
            c.title = title;
            c.yardname = "cp";
            c.subject.argv = {volget, "F0000.DAT", dst};
            c.subject.vol_d = base + "/one1.dsk";
            c.yardstick.argv = {"/bin/cp", base + "/one1/F0000.DAT", dst + "/F0000.DAT"};
            c.after = [dst] { ::unlink((dst + "/F0000.DAT").c_str()); };
            c.check = [dst, base] { checksame(dst + "/F0000.DAT", base + "/one1/F0000.DAT"); };
            c.runs = 101;
            cases.push_back(c);
        }
    }
    {
        std::string title = "listing a " + std::to_string(FEW) + "-file volume (tmpfs)";
        if (wanted(title)) {
            std::string img = shm + "/list200.dsk", lst = shm + "/list200.lst";
            makedir(shm + "/list200");
            makefixtures([&] { return bench::manyfiles(FEW, img, shm + "/list200"); }, "the 200-file volume");
            benchcase c;
            c.title = title;
            c.yardname = "cat of it";
            c.subject.argv = {volcat};
            c.subject.vol_d = img;
            command tofile = c.subject;
            tofile.out = lst;
            runonce(tofile);
            c.yardstick.argv = {"/bin/cat", lst};
            c.runs = 101;
            cases.push_back(c);
        }
    }

    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        std::string title = std::to_string(MANY) + " one-block files into a new directory (" + where + ")";
        std::string floor = "  floor: " + std::to_string(MANY) +
                            " one-block files only made unnamed, written, dated and linked by descriptor (" + where +
                            ")";
        std::string relative = "  the same with a relative destination (" + where + ")";
        std::string into = std::to_string(MANY) + " files into a directory of " + std::to_string(FILLERS) +
                           " entries (" + where + ")";
        if (!wanted(title) && !wanted(floor) && !wanted(relative) && !wanted(into))
            continue;
        makedir(base + "/many" + std::to_string(MANY));
        makefixtures([&] { return bench::manyfiles(MANY, base + "/many2232.dsk", base + "/many2232"); },
                     "the many-files volume");
        if (wanted(title))
            cases.push_back(manycase(title, base, MANY, base + "/out", true, volget));
        if (wanted(floor)) {
            benchcase c = manycase(floor, base, MANY, base + "/out", true, volget);
            c.subject.argv = {self, "--tmpfile-loop", base + "/out", std::to_string(MANY)};
            c.check = nullptr;
            cases.push_back(c);
        }
        if (wanted(relative)) {
            // The destination named from where the tool runs, against the same named from the root.
            benchcase c = manycase(relative, base, MANY, "out", true, volget);
            c.subject.cwd = base;
            c.yardname = "absolute";
            c.yardstick = c.subject;
            c.yardstick.cwd.clear();
            c.yardstick.argv.back() = base + "/out";
            c.before = [base] { makedir(base + "/out"); };
            c.after = [base] { removetree(base + "/out"); };
            c.check = nullptr;
            cases.push_back(c);
        }
        if (wanted(into)) {
            // An existing f1000.dat receives F1000.DAT, as DOS names have no case.
            std::string full = base + "/full";
            makedir(full);
            makefixtures([&] { return bench::fillerfiles(FILLERS, full) && vb::save(full + "/f1000.dat", ""); },
                         "the full directory");
            benchcase c = manycase(into, base, MANY, full, false, volget);
            c.runs = 9;
            cases.push_back(c);
            benchcase f = c;
            f.title = "  floor: cp after reading the directory once (" + where + ")";
            f.subject.argv = {self, "--readdir-then", full};
            f.subject.argv.insert(f.subject.argv.end(), c.yardstick.argv.begin(), c.yardstick.argv.end());
            f.subject.vol_d.clear();
            f.check = nullptr;
            cases.push_back(f);
        }
    }
    // An absolute destination needs nothing of the working directory: run
    // from one of 50 000 entries against the same from an empty one.
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        std::string title = "one file to an absolute destination, run in a directory of " + std::to_string(FILLERS) +
                            " entries (" + where + ")";
        if (!wanted(title))
            continue;
        std::string crowd = base + "/crowd", empty = base + "/empty", dst = base + "/absout";
        makedir(crowd);
        makedir(empty);
        makedir(dst);
        makedir(base + "/one1");
        makefixtures(
            [&] {
                return bench::manyfiles(1, base + "/one1.dsk", base + "/one1") && bench::fillerfiles(FILLERS, crowd);
            },
            "the crowded directory");
        benchcase c;
        c.title = title;
        c.yardname = "from an empty one";
        c.subject.argv = {volget, "F0000.DAT", dst + "/"};
        c.subject.vol_d = base + "/one1.dsk";
        c.subject.cwd = crowd;
        c.yardstick = c.subject;
        c.yardstick.cwd = empty;
        c.after = [dst] { ::unlink((dst + "/F0000.DAT").c_str()); };
        c.check = [dst, base] { checksame(dst + "/F0000.DAT", base + "/one1/F0000.DAT"); };
        c.runs = 101;
        cases.push_back(c);
    }
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        for (unsigned lead : {0u, 2u}) {
            std::string title = "one " + std::to_string(bench::BIGBLOCKS) + "-block file from a logical image (" +
                                where + ")";
            if (lead)
                title = "  the same beginning on a page of the image (" + where + ")";
            if (!wanted(title))
                continue;
            std::string image = base + "/big" + std::to_string(lead) + ".dsk";
            makefixtures([&] { return bench::bigfile(image, "", base + "/big.dat", lead); }, "the big volume");
            cases.push_back(bigcase(title, base, image, volget));
        }
    }
    // To standard output the file goes whole or not at all, so it is held
    // whole first: into a file on tmpfs, and into /dev/null (the reading and
    // holding alone), against the copy into a directory there.
    for (const char* to : {"a file", "/dev/null"}) {
        std::string title = "volget -c of one " + std::to_string(bench::BIGBLOCKS) + "-block file into " + to +
                            " (tmpfs)";
        if (!wanted(title))
            continue;
        std::string image = shm + "/big0.dsk", dst = shm + "/bigout", out = shm + "/big.out";
        makefixtures([&] { return bench::bigfile(image, "", shm + "/big.dat", 0); }, "the big volume");
        benchcase c = bigcase(title, shm, image, volget);
        c.yardname = "volget into a directory";
        c.yardstick = c.subject;
        c.subject.argv = {volget, "-c", "BIG.DAT"};
        if (std::string(to) == "a file") {
            c.subject.out = out;
            c.after = [dst, out] {
                ::unlink((dst + "/BIG.DAT").c_str());
                ::unlink(out.c_str());
            };
            c.check = [out, shm] { checksame(out, shm + "/big.dat"); };
        } else {
            c.check = nullptr;
        }
        cases.push_back(c);
    }
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        std::string title = "listing a " + std::to_string(bench::BIGVOLUME) + "-sector ImageDisk capture (" + where +
                            ")";
        std::string last = "  copying the capture's last file, walking it whole (" + where + ")";
        if (!wanted(title) && !wanted(last))
            continue;
        std::string img = base + "/list.dsk", imd = base + "/list.imd";
        makefixtures([&] { return bench::bigfile(img, imd, base + "/list.dat"); }, "the capture");
        if (wanted(title)) {
            benchcase c;
            c.title = title;
            c.yardname = "logical image";
            c.subject.argv = {volcat};
            c.subject.vol_d = imd;
            c.subject.out = base + "/list.imd.lst";
            c.yardstick.argv = {volcat};
            c.yardstick.vol_d = img;
            c.yardstick.out = base + "/list.dsk.lst";
            c.check = [yard = c.yardstick, base] {
                runonce(yard);
                checksame(base + "/list.imd.lst", base + "/list.dsk.lst");
            };
            c.rss = true;
            c.runs = 41;
            cases.push_back(c);
        }
        if (wanted(last)) {
            benchcase c = bigcase(last, base, imd, volget);
            c.yardname = "the same from the image";
            c.yardstick = c.subject;
            c.yardstick.vol_d = img;
            c.check = [dst = base + "/bigout", base] { checksame(dst + "/BIG.DAT", base + "/list.dat"); };
            c.rss = true;
            cases.push_back(c);
        }
    }
    // Every file of each shared image, against cp of the same files.
    for (const char* name : {"ib11rt.dsk", "dsd060016a.rx01", "basic11_v21.rx02", "peer_rt11.dsk"}) {
        std::string image = std::string(VOL_SHARED_IMAGES) + "/" + name;
        std::string title = std::string("every file of ") + name + " into a new directory (tmpfs)";
        if (!wanted(title) || ::access(image.c_str(), R_OK) != 0)
            continue;
        std::string ref = shm + "/ref-" + name, dst = shm + "/allout";
        makedir(ref);
        command get;
        get.argv = {volget, "*.*", ref};
        get.vol_d = image;
        runonce(get);
        benchcase c;
        c.title = title;
        c.yardname = "cp";
        c.subject = get;
        c.subject.argv.back() = dst;
        c.yardstick.argv = {"/bin/cp"};
        DIR* d = ::opendir(ref.c_str());
        while (dirent* e = d ? ::readdir(d) : nullptr)
            if (e->d_name[0] != '.')
                c.yardstick.argv.push_back(ref + "/" + e->d_name);
        if (d)
            ::closedir(d);
        c.yardstick.argv.push_back(dst);
        c.before = [dst] { makedir(dst); };
        c.after = [dst] { removetree(dst); };
        c.runs = 31;
        cases.push_back(c);
    }

    // volmake of 300, 600 and 1179 one-block files (as many as 31 segments
    // hold, entered in order) into a volume of 2048 blocks, against cp of
    // them into a new directory; then the time each file adds from 300 to
    // 600 files and from 600 to 1179, which the directory's work decides
    // once start-up is gone.
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        const unsigned counts[] = {300, 600, 1179};
        auto title = [&](unsigned n) {
            return "a new 2048-block volume of " + std::to_string(n) + " one-block files (" + where + ")";
        };
        if (!wanted(title(300)) && !wanted(title(600)) && !wanted(title(1179)))
            continue;
        auto got = std::make_shared<std::map<unsigned, medians>>();
        for (unsigned n : counts) {
            if (!wanted(title(n)))
                continue;
            std::string src = base + "/grow" + std::to_string(n), out = base + "/grow.dsk", dst = base + "/growcp";
            makedir(src);
            makefixtures([&] { return bench::manyfiles(n, src + ".dsk", src); }, "the files volmake takes");
            benchcase c;
            c.title = title(n);
            c.yardname = "cp into a directory";
            c.subject.argv = {volmake, "--size=2048", "-C", src, out};
            c.yardstick.argv = {"/bin/cp"};
            for (unsigned i = 0; i < n; i++)
                c.yardstick.argv.push_back(src + "/" + bench::manyname(i));
            c.yardstick.argv.push_back(dst);
            c.before = [dst] { makedir(dst); };
            c.after = [out, dst] {
                ::unlink(out.c_str());
                removetree(dst);
            };
            c.check = [=] { checkvolume(volget, out, src, base + "/growout"); };
            // The slopes are of the processor time: the wall time of a
            // volume synced to the disk moves by more than the files add.
            c.done = [got, n, where, other = !otherdir.empty()](const medians& m) {
                (*got)[n] = m;
                if (n != 1179 || got->size() != 3)
                    return;
                auto slope = [&](unsigned a, unsigned b, bool tool) {
                    const medians &ma = (*got)[a], &mb = (*got)[b];
                    return ((tool ? mb.subjectcpu : mb.othercpu) - (tool ? ma.subjectcpu : ma.othercpu)) * 1000.0 /
                           (b - a);
                };
                double late = slope(600, 1179, true), early = slope(300, 600, true);
                std::printf("%-62s %9.1f us   300 to 600 %6.1f us   ratio %6.2f   (%s: %.1f and %.1f us)\n",
                            ("  cpu each file adds, 600 to 1179 files (" + where + ")").c_str(), late, early,
                            early > 0 ? late / early : 0.0, other ? "other build" : "cp", slope(600, 1179, false),
                            slope(300, 600, false));
                std::fflush(stdout);
            };
            cases.push_back(c);
        }
    }

    // volmake: a new volume of many files and one of a big file, against cat
    // of the same bytes into one file and cp of the big one, and a copy of a
    // volume with a file added, against cp of the volume.  volmake syncs the
    // image it writes before naming it; cat and cp do not.
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        std::string out = base + "/made.dsk";
        std::string title = "a new volume of " + std::to_string(MAKE) + " one-block files (" + where + ")";
        if (wanted(title)) {
            std::string src = base + "/make" + std::to_string(MAKE);
            makedir(src);
            makefixtures([&] { return bench::manyfiles(MAKE, src + ".dsk", src); }, "the files volmake takes");
            benchcase c;
            c.title = title;
            c.yardname = "cat of them";
            c.subject.argv = {volmake, "-C", src, out};
            c.yardstick.argv = {"/bin/cat"};
            for (unsigned i = 0; i < MAKE; i++)
                c.yardstick.argv.push_back(src + "/" + bench::manyname(i));
            c.yardstick.out = base + "/made.cat";
            c.after = [out, cat = c.yardstick.out] {
                ::unlink(out.c_str());
                ::unlink(cat.c_str());
            };
            c.check = [=] { checkvolume(volget, out, src, base + "/madeout"); };
            cases.push_back(c);
        }
        title = "a new volume of one " + std::to_string(bench::BIGBLOCKS) + "-block file (" + where + ")";
        if (wanted(title)) {
            makefixtures([&] { return bench::bigfile(base + "/big0.dsk", "", base + "/big.dat"); }, "the big volume");
            benchcase c;
            c.title = title;
            c.yardname = "cp";
            c.subject.argv = {volmake, "--size=65535", out, base + "/big.dat"};
            c.yardstick.argv = {"/bin/cp", base + "/big.dat", base + "/made.cp"};
            c.after = [out, cp = base + "/made.cp"] {
                ::unlink(out.c_str());
                ::unlink(cp.c_str());
            };
            c.check = [=] {
                std::string dst = base + "/madeout";
                makedir(dst);
                command get;
                get.argv = {volget, "BIG.DAT", dst};
                get.vol_d = out;
                runonce(get);
                checksame(dst + "/BIG.DAT", base + "/big.dat");
                removetree(dst);
            };
            cases.push_back(c);
            // volmake stores the image on the disk before it names it: the
            // same against cp of the file and sync of the copy, and the
            // peak resident set of each.
            benchcase f = c;
            f.title = "  the same against cp and sync of the copy (" + where + ")";
            f.yardname = "cp + sync";
            f.yardstick.argv = {"/bin/sh", "-c", "cp \"$0\" \"$1\" && exec sync \"$1\"", base + "/big.dat",
                                base + "/made.cp"};
            f.check = nullptr;
            f.rss = true;
            cases.push_back(f);
        }
        title = "a copy of a " + std::to_string(FEW) + "-file volume with a file added (" + where + ")";
        if (wanted(title)) {
            // BASE has room for the file: this build's volmake makes it of
            // the 200 files, on an RK05 pack.
            std::string src = base + "/many" + std::to_string(FEW), added = base + "/added", from = base + "/from.dsk";
            makedir(src);
            makedir(added);
            makefixtures(
                [&] { return bench::manyfiles(FEW, src + ".dsk", src) && vb::save(added + "/NEW.DAT", "new"); },
                "the 200-file volume");
            if (::access(from.c_str(), F_OK) != 0) {
                command make;
                make.argv = {volmake, "--size=rk05", "-C", src, from};
                runonce(make);
            }
            benchcase c;
            c.title = title;
            c.yardname = "cp of it";
            c.subject.argv = {volmake, "--from=" + from, out, added + "/NEW.DAT"};
            c.yardstick.argv = {"/bin/cp", from, base + "/made.cp"};
            c.after = [out, cp = base + "/made.cp"] {
                ::unlink(out.c_str());
                ::unlink(cp.c_str());
            };
            c.check = [=] {
                checkvolume(volget, out, src, base + "/madeout");
                command get;
                get.argv = {volget, "-c", "NEW.DAT"};
                get.vol_d = out;
                get.out = base + "/new.out";
                runonce(get);
                if (slurp(get.out) != "new" + std::string(509, '\0'))
                    fail(out + ": NEW.DAT does not read back as written");
            };
            cases.push_back(c);
        }
    }

#ifdef VOLMOUNT_BIN
    // The read-write mount: 200 one-block files and one big file copied into
    // a mount of an empty 65535-block volume and volmount -u, the mount, the
    // copy and the commit timed, against volmake --from of the same files.
    // Each run starts from a fresh copy of the empty volume.
    for (const std::string& base : {shm, disk}) {
        std::string where = base == shm ? "tmpfs" : "disk";
        std::string title = "a read-write mount: " + std::to_string(FEW) + " one-block files and one " +
                            std::to_string(bench::BIGBLOCKS) + "-block file in, then volmount -u (" + where + ")";
        if (volmount.empty() || !wanted(title))
            continue;
        std::string src = base + "/many" + std::to_string(FEW), big = base + "/big.dat";
        std::string empty = base + "/rwempty.dsk", work = base + "/rw.dsk", mnt = base + "/rwmnt",
                    out = base + "/made.dsk";
        makedir(src);
        makefixtures([&] { return bench::manyfiles(FEW, src + ".dsk", src); }, "the 200 files");
        makefixtures([&] { return bench::bigfile(base + "/big0.dsk", "", big); }, "the big file");
        if (::access(empty.c_str(), F_OK) != 0) {
            command make;
            make.argv = {volmake, "--size=65535", empty};
            runonce(make);
        }
        benchcase c;
        c.title = title;
        c.yardname = "volmake --from";
        c.subject.argv = {
            "/bin/sh", "-c", "\"$0\" -o rw \"$1\" \"$2\" && cp \"$3\"/* \"$4\" \"$2\"/ && \"$0\" -u \"$2\"",
            volmount,  work, mnt,
            src,       big};
        c.yardstick.argv = {volmake, "--from=" + work, out};
        for (unsigned i = 0; i < FEW; i++)
            c.yardstick.argv.push_back(src + "/" + bench::manyname(i));
        c.yardstick.argv.push_back(big);
        c.before = [=] {
            command copy;
            copy.argv = {"/bin/cp", empty, work};
            runonce(copy);
            makedir(mnt);
        };
        c.after = [out] { ::unlink(out.c_str()); };
        c.check = [=] {
            checkvolume(volget, work, src, base + "/madeout");
            std::string dst = base + "/madeout";
            makedir(dst);
            command get;
            get.argv = {volget, "BIG.DAT", dst};
            get.vol_d = work;
            runonce(get);
            checksame(dst + "/BIG.DAT", big);
            removetree(dst);
        };
        c.runs = 7;
        cases.push_back(c);
    }

    // The mount: made before the timing starts; what a reader of it takes
    // against what volget takes for the same bytes.  Beside another build,
    // the same volume is mounted by its volmount too, and a reader of this
    // build's mount runs against the same reader of the other's (the first
    // read after mounting, which mounts before each run, is left out).
    if (mountcases) {
        // The mount of this build at dir, and beside another build its
        // mount at dir + "-other": c's other command reads that one.
        auto mountboth = [&](benchcase& c, const std::string& image, const std::string& dir,
                             const std::vector<std::string>& opts) {
            mountvolume(image, dir, opts);
            if (otherdir.empty())
                return;
            mountvolume(image, dir + "-other", opts, otherdir + "/volmount");
            c.hasother = true;
            c.other = c.subject;
            for (std::string& a : c.other.argv)
                if (a.compare(0, dir.size(), dir) == 0)
                    a = dir + "-other" + a.substr(dir.size());
        };
        struct mounted {
            std::string title;   // what is mounted
            std::string image;
            std::vector<std::string> opts;      // volmount's
            std::vector<std::string> getopts;   // volget's, for the same bytes
        };
        std::vector<mounted> volumes;
        std::vector<benchcase> floors;
        std::string few = shm + "/many" + std::to_string(FEW) + ".dsk";
        std::string many = shm + "/many" + std::to_string(MANY) + ".dsk";
        std::string fewimd = shm + "/many" + std::to_string(FEW) + ".imd";
        std::string ib = std::string(VOL_SHARED_IMAGES) + "/ib11rt.dsk";
        std::string rx01 = std::string(VOL_SHARED_IMAGES) + "/dsd060016a.rx01";
        auto title = [](const std::string& what) {
            return "cp -r of a mounted " + what + " into a new directory (tmpfs)";
        };
        std::string fewname = std::to_string(FEW) + "-file volume", manyname = std::to_string(MANY) + "-file volume";
        if (wanted(title(fewname)) || wanted(title(fewname + " captured as ImageDisk"))) {
            makedir(shm + "/many" + std::to_string(FEW));
            makefixtures(
                [&] {
                    return bench::manyfiles(FEW, few, shm + "/many" + std::to_string(FEW)) &&
                           bench::ascapture(few, fewimd);
                },
                "the 200-file volume");
        }
        if (wanted(title(fewname))) {
            volumes.push_back({fewname, few, {}, {}});
            // The floor: cp -r of the same files as host files, no mount.
            std::string dst = shm + "/mntout";
            benchcase c;
            c.title = "  cp -r of the same files from the host (no mount)";
            c.yardname = "volget";
            c.subject.argv = {"/bin/cp", "-r", shm + "/many" + std::to_string(FEW) + "/.", dst + "/"};
            c.yardstick.argv = {volget, "*.*", dst + "/"};
            c.yardstick.vol_d = few;
            c.before = [dst] { makedir(dst); };
            c.after = [dst] { removetree(dst); };
            floors.push_back(c);
        }
        if (wanted(title(manyname))) {
            makedir(shm + "/many" + std::to_string(MANY));
            makefixtures([&] { return bench::manyfiles(MANY, many, shm + "/many" + std::to_string(MANY)); },
                         "the many-files volume");
            volumes.push_back({manyname, many, {}, {}});
        }
        if (wanted(title("ib11rt.dsk")) && ::access(ib.c_str(), R_OK) == 0)
            volumes.push_back({"ib11rt.dsk", ib, {}, {}});
        // Files not served from the page cache alone: each open comes to
        // the daemon, which decides how the file is to be read.
        if (wanted(title(fewname + " captured as ImageDisk")))
            volumes.push_back({fewname + " captured as ImageDisk", fewimd, {}, {}});
        if (wanted(title("dsd060016a.rx01 (physical order)")) && ::access(rx01.c_str(), R_OK) == 0)
            volumes.push_back({"dsd060016a.rx01 (physical order)", rx01, {}, {}});
        if (wanted(title("ib11rt.dsk with -o text")) && ::access(ib.c_str(), R_OK) == 0)
            volumes.push_back({"ib11rt.dsk with -o text", ib, {"-o", "text"}, {"-t"}});
        for (std::size_t k = 0; k < volumes.size(); k++) {
            const mounted& v = volumes[k];
            std::string mnt = shm + "/mnt" + std::to_string(k), dst = shm + "/mntout", ref = shm + "/mntref";
            std::vector<std::string> get = {volget};
            get.insert(get.end(), v.getopts.begin(), v.getopts.end());
            get.push_back("*.*");
            benchcase c;
            c.title = title(v.title);
            c.yardname = "volget";
            c.subject.argv = {"/bin/cp", "-r", mnt + "/.", dst + "/"};
            c.yardstick.argv = get;
            c.yardstick.argv.push_back(dst + "/");
            c.yardstick.vol_d = v.image;
            c.before = [dst] { makedir(dst); };
            c.after = [dst] { removetree(dst); };
            c.check = [dst, ref, vol = v.image, get] {
                makedir(ref);
                command g;
                g.argv = get;
                g.argv.push_back(ref + "/");
                g.vol_d = vol;
                runonce(g);
                std::vector<std::string> want = names(ref), got = names(dst);
                std::sort(want.begin(), want.end());
                std::sort(got.begin(), got.end());
                if (want != got)
                    fail("cp -r of the mount of " + vol + " made other names than volget");
                for (const std::string& name : want)
                    checksame(dst + "/" + name, ref + "/" + name);
                removetree(ref);
            };
            mountboth(c, v.image, mnt, v.opts);
            cases.push_back(c);
            if (k == 0 && !floors.empty())
                cases.push_back(floors[0]);
            if (v.opts.empty() && v.image.size() > 4 && v.image.compare(v.image.size() - 4, 4, ".dsk") == 0) {
                // The floor of any mount: cp -r of the same bytes from another
                // file system than the destination's (the disk), which cp
                // copies with read and write, as from a mount, not inside the
                // kernel as between two files of one tmpfs.
                std::string from = disk + "/mntfrom" + std::to_string(k);
                makedir(from);
                command g;
                g.argv = {volget, "*.*", from + "/"};
                g.vol_d = v.image;
                runonce(g);
                benchcase f = c;
                f.title = "  floor: cp -r of the same files from the disk, another file system";
                f.subject.argv = {"/bin/cp", "-r", from + "/.", dst + "/"};
                f.check = nullptr;
                f.hasother = false;
                cases.push_back(f);
            }
        }
        std::string cat = "cat of a mounted " + std::to_string(bench::BIGBLOCKS) + "-block file, cached (tmpfs)";
        std::string first = "  the first read after mounting (tmpfs)";
        if (wanted(cat) || wanted(first)) {
            makefixtures([&] { return bench::bigfile(shm + "/big.dsk", "", shm + "/big.dat"); }, "the big volume");
            std::string mnt = shm + "/mntbig";
            benchcase c;
            c.title = cat;
            c.yardname = "cat of the host file";
            c.subject.argv = {"/bin/cat", mnt + "/BIG.DAT"};
            c.yardstick.argv = {"/bin/cat", shm + "/big.dat"};
            c.check = [shm, cat = c.subject] {
                command keep = cat;
                keep.out = shm + "/cat.out";
                runonce(keep);
                checksame(keep.out, shm + "/big.dat");
                ::unlink(keep.out.c_str());
            };
            c.runs = 9;
            if (wanted(cat)) {
                mountboth(c, shm + "/big.dsk", mnt, {});
                cases.push_back(c);
            }
            if (wanted(first)) {
                // A mount made afresh before each run: nothing of the file
                // is in the kernel's cache of the mount, all of the image
                // file in that of the host file.
                benchcase f = c;
                std::string fresh = shm + "/mntfirst";
                f.title = first;
                f.subject.argv = {"/bin/cat", fresh + "/BIG.DAT"};
                f.before = [shm, fresh] { mountvolume(shm + "/big.dsk", fresh); };
                f.after = [fresh] { unmountat(fresh); };
                f.check = nullptr;
                f.hasother = false;
                f.runs = 15;
                cases.push_back(f);
            }
        }
        // Start-up: volmount, from its start until the volume is mounted and
        // it is in the background, against volcat's listing of the volume.
        std::string start = "mounting a " + std::to_string(MANY) + "-file volume (tmpfs)";
        if (wanted(start)) {
            std::string image = shm + "/many" + std::to_string(MANY) + ".dsk", mnt = shm + "/mntstart";
            makedir(shm + "/many" + std::to_string(MANY));
            makefixtures([&] { return bench::manyfiles(MANY, image, shm + "/many" + std::to_string(MANY)); },
                         "the many-files volume");
            makedir(mnt);
            benchcase c;
            c.title = start;
            c.yardname = "volcat of it";
            c.subject.argv = {volmount, image, mnt};
            c.yardstick.argv = {volcat};
            c.yardstick.vol_d = image;
            c.after = [mnt] {
                if (ismounted(mnt) && std::system(("fusermount3 -u '" + mnt + "'").c_str()) != 0)
                    fail("could not unmount " + mnt);
            };
            c.check = [mnt] {
                if (!ismounted(mnt) || names(mnt).size() != MANY)
                    fail("volmount did not mount the " + std::to_string(MANY) + " files at " + mnt);
            };
            cases.push_back(c);
        }
    }
#endif
    for (auto& c : cases) {
        const std::string& prog = c.subject.argv[0];
        medians m;
        if (otherdir.empty())
            runcase(c, runs ? runs : c.runs, 90, m);
        else if (c.hasother || prog == volget || prog == volcat || prog == volmake ||
                 prog == volmount)   // the floors and the noise have no other build
            comparecase(c, otherdir, runs ? runs : c.runs, 90, m);
        else
            continue;
        if (c.done)
            c.done(m);
    }
#ifdef VOLMOUNT_BIN
    if (otherdir.empty() && wanted("the mount's memory with 1000 files open")) {
        makedir(shm + "/many" + std::to_string(MANY));
        makefixtures([&] { return bench::manyfiles(MANY, shm + "/many2232.dsk", shm + "/many2232"); },
                     "the many-files volume");
        std::string mnt = shm + "/mntmany";
        mountvolume(shm + "/many2232.dsk", mnt);
        std::vector<std::string> all = names(mnt);
        long idle = residentwithopen(mounts.back(), all, 0);
        long busy = residentwithopen(mounts.back(), all, 1000);
        std::printf("%-62s %6.1f MB   (%.1f MB with none open)\n",
                    "the mount's memory with 1000 files open (2232-file volume)", busy / 1024.0, idle / 1024.0);
    }
    unmountall();
#endif
    for (auto& d : workdirs)
        removetree(d);
    return 0;
}
