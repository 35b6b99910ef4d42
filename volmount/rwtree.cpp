// rwtree.cpp --- a volume mounted read-write: its files as changed, each change journaled beside the image, and the commit
#include "volmount/rwtree.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "dos/dos.h"
#include "dos/drives.h"
#include "image/base/writeall.h"
#include "rt11/decdates.h"
#include "rt11/rad50.h"
#include "rt11/rtname.h"
#include "volmake/makeplan.h"

namespace {

unsigned long blocksof(long long size)
{
    return static_cast<unsigned long>((size + rt11::BLOCKSIZE - 1) / rt11::BLOCKSIZE);
}

std::string upper(const std::string& s)
{
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

std::string decoded(const unsigned w[3])
{
    return rt11::decodedname(w);
}

std::string blocks(unsigned long n)
{
    return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

}   // namespace

rwnode::~rwnode()
{
    if (fd >= 0)
        ::close(fd);
}

unsigned rtdateof(long long t)
{
    return dectortdate(dos::localday(t));
}

bool duplicatename(const std::string& name)
{
    std::size_t tilde = name.find('~');
    if (tilde == 0 || tilde == std::string::npos)
        return false;
    std::size_t end = name.find('.', tilde);
    std::string n = name.substr(tilde + 1, end == std::string::npos ? std::string::npos : end - tilde - 1);
    return !n.empty() && n[0] != '0' && n.find_first_not_of("0123456789") == std::string::npos &&
           name.find('~', tilde + 1) == std::string::npos;
}

bool rwtree::start(std::string& why)
{
    nodes.clear();
    for (std::size_t i = 0; i < tree.files.size(); i++) {
        const mountfile& f = tree.files[i];
        auto n = std::make_shared<rwnode>();
        n->name = f.name;
        n->base = static_cast<long>(i);
        n->size = f.size;
        n->date = f.date;
        n->prot = f.prot;
        n->ino = i + 2;
        nodes.push_back(n);
    }
    nextino = tree.files.size() + 2;
    if (!loaddir(why))
        return false;
    // What the commit will refuse is refused now, before a change is made.
    makeplan plan;
    planfor(plan);
    return plan.takesbase(why);
}

void rwtree::planfor(makeplan& plan) const
{
    plan.image = image;
    plan.opts.from = image;
    plan.basedrive = tree.drive;
    plan.quiet = true;
    plan.opts.text = tree.opts.text;   // -o text: a text written is stored as volmake -t stores it
    plan.opts.charset = tree.opts.charset;
}

bool rwtree::loaddir(std::string& why)
{
    dos::result r;
    dos::volume* vol = dos::drivevolume(tree.drive, r);
    if (!vol) {
        why = r.why;
        return false;
    }
    // The directory's blocks, as many as 31 segments take.
    unsigned long n = std::min<unsigned long>(vol->blocks(), rt11::DIRSTART + 2 * 31);
    std::string bytes(n * rt11::BLOCKSIZE, '\0');
    r = vol->read(0, static_cast<unsigned>(n), reinterpret_cast<unsigned char*>(&bytes[0]));
    if (!r.ok) {
        why = r.why;
        return false;
    }
    if (!basedir.load(bytes, why))
        return false;
    stale = true;
    return true;
}

std::shared_ptr<rwnode> rwtree::find(const std::string& name) const
{
    for (const auto& n : nodes)
        if (::strcasecmp(n->name.c_str(), name.c_str()) == 0)
            return n;
    return nullptr;
}

int rwtree::opendata(rwnode& n)
{
    if (n.id < 0)
        return -ESTALE;
    if (n.fd < 0)
        n.fd = ::open(log.data(n.id).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return n.fd < 0 ? -errno : 0;
}

// The change op, in memory.  live: made now through the mount, not read back
// from the list.
int rwtree::apply(const journalop& op, bool live)
{
    std::shared_ptr<rwnode> n = find(op.name);
    auto drop = [this](const std::shared_ptr<rwnode>& gone) {
        nodes.erase(std::find(nodes.begin(), nodes.end(), gone));
        if (gone->base < 0)
            ::unlink(log.data(gone->id).c_str());
        stale = true;
    };
    switch (op.what) {
    case journalop::MADE: {
        // A name that is made again keeps its file, now with bytes of its
        // own, and is placed after those made before it.
        if (n)
            nodes.erase(std::find(nodes.begin(), nodes.end(), n));
        else {
            n = std::make_shared<rwnode>();
            n->name = upper(op.name);
            n->ino = nextino++;
        }
        if (n->base >= 0)
            n->was = n->base;
        n->base = -1;
        n->id = op.id;
        n->cut = false;
        n->date = op.date;
        n->prot = op.prot;
        if (n->fd >= 0)
            ::close(n->fd);
        n->fd = -1;
        struct stat st;
        n->size = ::stat(log.data(op.id).c_str(), &st) == 0 ? st.st_size : 0;
        nodes.push_back(n);
        stale = true;
        return 0;
    }
    case journalop::REMOVED:
        if (!n)
            return -ENOENT;
        drop(n);
        return 0;
    case journalop::RENAMED: {
        if (!n)
            return -ENOENT;
        std::shared_ptr<rwnode> there = find(op.to);
        if (there && there != n)
            drop(there);
        n->name = upper(op.to);
        return 0;
    }
    case journalop::PROTECTED:
        if (!n)
            return -ENOENT;
        n->prot = op.prot;
        return 0;
    case journalop::DATED:
        if (!n)
            return -ENOENT;
        n->date = op.date;
        return 0;
    case journalop::WRITING:
    case journalop::WRITTEN:
        // Of the bytes of file fID, which a later change may have dropped.
        // Live, the open handles count the writers.
        if (!live)
            for (const auto& o : nodes)
                if (o->base < 0 && o->id == op.id)
                    o->cut = op.what == journalop::WRITING;
        return 0;
    }
    return 0;
}

bool rwtree::replay(std::string& why)
{
    for (const journalop& op : log.ops)
        if (apply(op, false) != 0) {
            why = log.dir + "/ops: names " + op.name + ", which is not there";
            return false;
        }
    return true;
}

// Whether every file fits, placed as the commit places them: the volume's
// files that are gone removed first, then each file with bytes of its own
// entered in the order made (grown with blocks in place of its own size).
// What fits is kept, to be grown into.
bool rwtree::fits(const rwnode* grown, unsigned long want)
{
    if (!stale && grown && grown == lastnode && want >= lastblocks &&
        (want == lastblocks || (lastplace.area > lastblocks && want <= lastplace.area))) {
        // The file placed last grows into the empty area after it.
        std::vector<rt11::rtentry>& es = placed.chain[lastplace.i].entries;
        if (want != lastblocks) {
            es[lastplace.k].leng = want;
            es[lastplace.k + 1].leng = lastplace.area - want;
            if (es[lastplace.k + 1].leng == 0)
                es.erase(es.begin() + static_cast<long>(lastplace.k) + 1);
            lastblocks = want;
        }
        return true;
    }
    rt11::rtdirectory d = basedir;
    std::vector<bool> kept(tree.files.size(), false);
    for (const auto& n : nodes)
        if (n->base >= 0)
            kept[static_cast<std::size_t>(n->base)] = true;
    for (std::size_t b = 0; b < kept.size(); b++) {
        if (kept[b])
            continue;
        const mountfile& f = tree.files[b];
        bool done = false;
        for (std::size_t i = 0; i < d.chain.size() && !done; i++)
            for (std::size_t k = 0; k < d.chain[i].entries.size() && !done; k++)
                if (d.chain[i].entries[k].permanent() && d.start(i, k) == static_cast<unsigned long>(f.start) &&
                    decoded(d.chain[i].entries[k].name) == f.rtname) {
                    d.remove(i, k);
                    done = true;
                }
    }
    const rwnode* last = nullptr;
    rt11::rtplace where;
    unsigned long lastn = 0;
    for (const auto& n : nodes) {
        if (n->base >= 0)
            continue;
        rt11::rtentry e;
        e.status = rt11::E_PERM;
        e.leng = n.get() == grown ? want : storedblocks(*n, n->size);
        std::string why;
        if (!d.enter(e, where, why))
            return false;
        last = n.get();
        lastn = e.leng;
    }
    placed = std::move(d);
    stale = false;
    lastnode = last;
    lastplace = where;
    lastblocks = lastn;
    return true;
}

unsigned long rwtree::freeblocks()
{
    if (stale && !fits(nullptr, 0))
        return 0;
    return placed.freeblocks();
}

int rwtree::create(const std::string& name, std::shared_ptr<rwnode>& made)
{
    if (find(name))
        return -EEXIST;
    if (duplicatename(name))
        return -EPERM;
    journalop op;
    op.what = journalop::MADE;
    op.name = name;
    op.id = log.newid();
    op.date = rtdateof(std::time(nullptr));
    int fd = ::open(log.data(op.id).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -errno;
    const bool placedbefore = !stale;
    apply(op, true);
    made = nodes.back();
    made->fd = fd;
    std::string why;
    // The new file is placed after all the others: where the others lie is
    // known, it is entered there alone.
    bool room;
    if (placedbefore) {
        rt11::rtentry e;
        e.status = rt11::E_PERM;
        room = placed.enter(e, lastplace, why);
        stale = !room;
        lastnode = made.get();
        lastblocks = 0;
    } else
        room = fits(nullptr, 0);
    if (!room || !log.add(op, why)) {
        nodes.pop_back();
        ::unlink(log.data(op.id).c_str());
        stale = true;
        return room ? -EIO : -ENOSPC;
    }
    return 0;
}

void rwtree::writeropened(rwnode& n)
{
    if (n.writers++ > 0)
        return;
    n.flushed = false;
    if (n.base >= 0 || n.id <= 0)
        return;
    journalop op;
    op.what = journalop::WRITING;
    op.id = n.id;
    std::string ignored;
    // Not journaled, the file is taken for whole after a kill: as before.
    log.add(op, ignored);
}

void rwtree::writerflushed(rwnode& n)
{
    // A close by the one writer: the file is whole as it stands, unless it is
    // written again.
    if (n.writers != 1 || n.flushed)
        return;
    n.flushed = true;
    if (n.base >= 0 || n.id <= 0)
        return;
    journalop op;
    op.what = journalop::WRITTEN;
    op.id = n.id;
    std::string ignored;
    log.add(op, ignored);
}

void rwtree::writerclosed(rwnode& n)
{
    if (--n.writers > 0 || n.base >= 0 || n.id <= 0 || n.flushed)
        return;
    journalop op;
    op.what = journalop::WRITTEN;
    op.id = n.id;
    std::string ignored;
    // Not journaled, --apply keeps the file beside the image: nothing lost.
    log.add(op, ignored);
}

int rwtree::openwrite(const std::shared_ptr<rwnode>& n, bool truncating)
{
    if (n->prot)
        return -EACCES;
    if (n->base < 0) {
        int e = opendata(*n);
        if (e == 0 && truncating) {
            if (::ftruncate(n->fd, 0) != 0)
                return -errno;
            n->size = 0;
            stale = stale || n.get() != lastnode;
        }
        return e;
    }
    // The file's bytes are the volume's: they are copied into the journal
    // first, as the file the commit will enter in place of the volume's.
    journalop op;
    op.what = journalop::MADE;
    op.name = n->name;
    op.id = log.newid();
    op.date = rtdateof(std::time(nullptr));
    op.prot = n->prot;
    std::string path = log.data(op.id);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -errno;
    const mountfile& f = tree.files[static_cast<std::size_t>(n->base)];
    std::string buf(1 << 20, '\0');
    long long copiedlines = 0;
    for (long long at = 0; !truncating && at < n->size;) {
        std::string why;
        long got = tree.read(f, at, buf.size(), &buf[0], why);
        if (got > 0 && tree.opts.text)
            copiedlines += std::count(buf.data(), buf.data() + got, '\n');
        if (got <= 0 ||
            !dos::pwriteall(fd, buf.data(), static_cast<std::size_t>(got), static_cast<unsigned long long>(at))) {
            ::close(fd);
            ::unlink(path.c_str());
            return got < 0 ? static_cast<int>(got) : -EIO;
        }
        at += got;
    }
    ::close(fd);
    std::string why;
    if (!log.add(op, why)) {
        ::unlink(path.c_str());
        return -EIO;
    }
    apply(op, true);
    n->lines = copiedlines;
    return opendata(*n);
}

long rwtree::read(rwnode& n, long long off, unsigned long size, char* buf)
{
    if (n.base >= 0) {
        std::string why;
        return tree.read(tree.files[static_cast<std::size_t>(n.base)], off, size, buf, why);
    }
    int e = opendata(n);
    if (e)
        return e;
    if (off >= n.size)
        return 0;
    size = static_cast<unsigned long>(std::min<long long>(static_cast<long long>(size), n.size - off));
    unsigned long done = 0;
    while (done < size) {
        ssize_t got = ::pread(n.fd, buf + done, size - done, off + static_cast<long long>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -errno;
        if (got == 0)
            break;
        done += static_cast<unsigned long>(got);
    }
    return static_cast<long>(done);
}

// The blocks n takes on the volume with size bytes: with -o text, a text's
// line ends each take a CR more (counted as written: a part written over
// again counts twice, so that what the mount takes always fits).
unsigned long rwtree::storedblocks(const rwnode& n, long long size) const
{
    return blocksof(size + (tree.opts.text ? n.lines : 0));
}

long rwtree::write(rwnode& n, const char* buf, unsigned long size, long long off)
{
    if (n.base >= 0 || n.fd < 0)
        return -EBADF;
    long long end = off + static_cast<long long>(size);
    const long long ends = tree.opts.text ? std::count(buf, buf + size, '\n') : 0;
    const unsigned long want = blocksof(std::max(end, n.size) + (tree.opts.text ? n.lines + ends : 0));
    if (want > storedblocks(n, n.size) && !fits(&n, want)) {
        if (tree.opts.text)
            return -ENOSPC;
        // As much as fits is written: the most blocks the file can have.
        unsigned long lo = blocksof(n.size), hi = blocksof(end);
        while (hi - lo > 1) {
            unsigned long mid = lo + (hi - lo) / 2;
            if (fits(&n, mid))
                lo = mid;
            else
                hi = mid;
        }
        long long most = static_cast<long long>(lo) * rt11::BLOCKSIZE;
        if (most <= off)
            return -ENOSPC;
        fits(&n, lo);
        size = static_cast<unsigned long>(most - off);
        end = most;
    }
    n.lines += ends;
    if (n.flushed) {
        // Written again after a close: being written, for the journal too.
        n.flushed = false;
        journalop op;
        op.what = journalop::WRITING;
        op.id = n.id;
        std::string ignored;
        log.add(op, ignored);
    }
    std::size_t done = 0;
    if (!dos::pwriteall(n.fd, buf, size, static_cast<unsigned long long>(off), &done)) {
        stale = true;
        if (done == 0)
            return -errno;
    }
    n.size = std::max(n.size, off + static_cast<long long>(done));
    return static_cast<long>(done);
}

int rwtree::truncate(rwnode& n, long long size)
{
    if (n.base >= 0 || n.fd < 0)
        return -EBADF;
    if (storedblocks(n, size) > storedblocks(n, n.size) && !fits(&n, storedblocks(n, size)))
        return -ENOSPC;
    if (::ftruncate(n.fd, size) != 0)
        return -errno;
    if (storedblocks(n, size) < storedblocks(n, n.size))
        stale = true;
    n.size = size;
    return 0;
}

int rwtree::unlink(const std::string& name)
{
    std::shared_ptr<rwnode> n = find(name);
    if (!n)
        return -ENOENT;
    if (n->prot)
        return -EACCES;
    journalop op;
    op.what = journalop::REMOVED;
    op.name = n->name;
    std::string why;
    if (!log.add(op, why))
        return -EIO;
    return apply(op, true);
}

int rwtree::rename(const std::string& from, const std::string& to, bool noreplace)
{
    std::shared_ptr<rwnode> n = find(from);
    if (!n)
        return -ENOENT;
    std::shared_ptr<rwnode> there = find(to);
    if (there && there != n) {
        if (noreplace)
            return -EEXIST;
        if (there->prot)
            return -EACCES;
    }
    if (duplicatename(to) && upper(to) != n->name)
        return -EPERM;
    if (upper(to) == n->name)
        return 0;
    journalop op;
    op.what = journalop::RENAMED;
    op.name = n->name;
    op.to = to;
    std::string why;
    if (!log.add(op, why))
        return -EIO;
    return apply(op, true);
}

int rwtree::protect(const std::string& name, bool prot)
{
    std::shared_ptr<rwnode> n = find(name);
    if (!n)
        return -ENOENT;
    if (n->prot == prot)
        return 0;
    journalop op;
    op.what = journalop::PROTECTED;
    op.name = n->name;
    op.prot = prot;
    std::string why;
    if (!log.add(op, why))
        return -EIO;
    return apply(op, true);
}

int rwtree::setdate(const std::string& name, unsigned date)
{
    std::shared_ptr<rwnode> n = find(name);
    if (!n)
        return -ENOENT;
    if (n->date == date)
        return 0;
    journalop op;
    op.what = journalop::DATED;
    op.name = n->name;
    op.date = date;
    std::string why;
    if (!log.add(op, why))
        return -EIO;
    return apply(op, true);
}

commitreport rwtree::commit(volatile std::sig_atomic_t* abandon, bool going)
{
    commitreport rep;
    auto kept = [&](const std::string& why) {
        rep.status = 1;
        rep.lines.push_back(why + (going ? "; the mount goes on with its changes, and its end commits them"
                                         : "; the changes are kept in " + log.dir + " (volmount --apply " + shown +
                                               " makes them, or remove it)"));
        return rep;
    };
    makeplan plan;
    planfor(plan);
    std::vector<bool> alive(tree.files.size(), false);
    for (const auto& n : nodes)
        if (n->base >= 0)
            alive[static_cast<std::size_t>(n->base)] = true;
    // A file of the volume whose new bytes are not committed (still being
    // written) stays as the volume has it, at the mount's end, unless another
    // file shows its name now.
    for (const auto& n : nodes) {
        if (going || n->base >= 0 || n->was < 0 || !((n->writers > 0 && !n->flushed) || n->cut))
            continue;
        const mountfile& f = tree.files[static_cast<std::size_t>(n->was)];
        bool taken = false;
        for (const auto& o : nodes)
            taken = taken || (o != n && ::strcasecmp(o->name.c_str(), f.name.c_str()) == 0);
        if (!taken && !alive[static_cast<std::size_t>(n->was)]) {
            alive[static_cast<std::size_t>(n->was)] = true;
            rep.lines.push_back(f.name + " stays as the volume has it");
        }
    }
    std::vector<std::string> done, removed;
    for (std::size_t b = 0; b < alive.size(); b++)
        if (!alive[b]) {
            entryedit ed;
            ed.start = static_cast<unsigned long>(tree.files[b].start);
            ed.name = tree.files[b].rtname;
            ed.remove = true;
            plan.edits.push_back(ed);
            removed.push_back(tree.files[b].rtname);
        }
    for (const auto& n : nodes) {
        if (n->base < 0)
            continue;
        const mountfile& f = tree.files[static_cast<std::size_t>(n->base)];
        if (n->name == f.name && n->prot == f.prot && n->date == f.date)
            continue;
        entryedit ed;
        ed.start = static_cast<unsigned long>(f.start);
        ed.name = f.rtname;
        ed.prot = n->prot;
        ed.date = n->date;
        if (n->name != f.name) {
            std::string bad;
            if (!rt11::torad50name(n->name, ed.newname, bad)) {
                rep.lines.push_back("not committed: " + n->name + ": " + bad + "; " + f.name + " stays as it was");
                continue;
            }
            done.push_back("renamed " + f.name + " to " + ed.newname.text);
        }
        if (n->prot != f.prot)
            done.push_back((n->prot ? "protected " : "unprotected ") + n->name);
        if (n->date != f.date)
            done.push_back("dated " + n->name);
        plan.edits.push_back(ed);
    }
    std::vector<std::shared_ptr<rwnode>> left;   // files with bytes of their own not committed
    for (const auto& n : nodes) {
        if (n->base >= 0)
            continue;
        hostinput in;
        std::string bad;
        // Open for writing, and written since it was last closed: a program
        // is still writing it.  (One closed whose release the kernel had not
        // yet sent when the mount ended is whole.)
        const bool writing = n->writers > 0 && !n->flushed;
        if (writing || n->cut) {
            rep.lines.push_back(
                "not committed: " + n->name +
                (writing ? " is still open for writing" : " was still being written when its mount ended"));
            left.push_back(n);
            continue;
        }
        if (!rt11::torad50name(n->name, in.name, bad)) {
            rep.lines.push_back("not committed: " + n->name + ": " + bad);
            left.push_back(n);
            continue;
        }
        in.date = n->date;
        in.prot = n->prot;
        if (!tree.opts.text) {
            // Its bytes go from the journal into the image as it is made,
            // as volmake's from a host file it stores as it is.
            in.path = log.data(n->id);
            in.streamed = true;
            in.size = static_cast<unsigned long long>(n->size);
        } else {
            in.path = n->name;
            in.data.resize(static_cast<std::size_t>(n->size));
            if (n->size > 0 && read(*n, 0, static_cast<unsigned long>(n->size), &in.data[0]) != n->size)
                return kept("reading " + log.data(n->id) + " failed");
            if (!plan.totext(in, bad))
                return kept(n->name + ": " + bad);
        }
        auto was = std::find(removed.begin(), removed.end(), in.name.text);
        done.push_back((was != removed.end() ? "replaced " : "added ") + in.name.text + " (" +
                       blocks(blocksof(static_cast<long long>(in.length()))) + ")");
        if (was != removed.end())
            removed.erase(was);
        plan.inputs.push_back(in);
    }
    for (const std::string& r : removed)
        done.push_back("removed " + r);
    // What was not committed is not lost: its bytes are kept beside the
    // image, under the names the mount showed, once the journal goes.
    auto keepleft = [&]() {
        if (left.empty() || going)
            return;
        const std::string dir = file + ".uncommitted";
        ::mkdir(dir.c_str(), 0777);
        for (const auto& n : left) {
            std::string to = dir + "/" + n->name;
            if (::rename(log.data(n->id).c_str(), to.c_str()) == 0)
                rep.lines.push_back("kept " + n->name + " as " + to);
            else
                rep.lines.push_back("could not keep " + n->name + " as " + to + ": " + std::strerror(errno));
        }
        rep.status = 1;
    };
    if (plan.edits.empty() && plan.inputs.empty()) {
        rep.done.push_back(shown + ": no change, not written");
        keepleft();
        std::string why;
        if (!going && !log.remove(why))
            rep.lines.push_back(why);
        return rep;
    }
    std::string bytes, within, why;
    if (!plan.make(bytes, within, why))
        return kept(why);
    dos::replacement out;
    if (!out.begin(file, bytes.size(), &lock, why))
        return kept(why);
    if (!dos::writeall(out.fd, bytes.data(), bytes.size()))
        return kept(shown + ": writing the new image: " + std::strerror(errno));
    if (!plan.verify(out.temp + within, why))
        return kept(why);
    if (abandon && *abandon)
        return kept("the commit was stopped by a signal: " + shown + " is unchanged");
    // The image must be what was mounted: no other process opened it (the
    // lease is still held) and its bytes hash as they did.
    unsigned long long now = 0;
    long long size = 0;
    bool same = ::fcntl(imagefd, F_GETLEASE) == F_WRLCK && hashfile(imagefd, now, size, why) && now == hash;
    if (!same) {
        // The new image is kept in the journal, for the user to look at.
        std::string keep = log.dir + "/" + rt11::basename(file);
        int fd = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool kepthere = fd >= 0 && dos::writeall(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return kept(shown + " was opened or changed by another process while mounted: not replaced" +
                    (kepthere ? "; the new image is " + keep : std::string()));
    }
    if (!out.commit(why))
        return kept(why);
    ::fcntl(imagefd, F_SETLEASE, F_UNLCK);
    rep.replaced = true;
    rep.done = done;
    keepleft();
    if (!going && !log.remove(why))
        rep.lines.push_back(why);
    return rep;
}

bool rwtree::restart(long long size, std::string& why)
{
    // What was not committed: bytes of its own under a name RT-11 cannot
    // hold, or still open for writing.
    std::vector<std::shared_ptr<rwnode>> old = nodes, stay;
    for (const auto& n : old) {
        rt11::rtname ignored;
        std::string bad;
        if (n->base < 0 && ((n->writers > 0 && !n->flushed) || n->cut || !rt11::torad50name(n->name, ignored, bad)))
            stay.push_back(n);
    }
    nodes.clear();
    for (std::size_t i = 0; i < tree.files.size(); i++) {
        const mountfile& f = tree.files[i];
        // A file of the mount that is now the volume's keeps its inode and
        // its open handles, which read the volume from now on.
        std::shared_ptr<rwnode> n;
        for (auto& o : old)
            if (o && ::strcasecmp(o->name.c_str(), f.name.c_str()) == 0 &&
                std::find(stay.begin(), stay.end(), o) == stay.end()) {
                n = o;
                o = nullptr;
                break;
            }
        if (!n) {
            n = std::make_shared<rwnode>();
            n->ino = nextino++;
        }
        if (n->base < 0 && n->id > 0)
            ::unlink(log.data(n->id).c_str());
        if (n->fd >= 0)
            ::close(n->fd);
        n->fd = -1;
        n->name = f.name;
        n->base = static_cast<long>(i);
        n->id = 0;
        n->size = f.size;
        n->lines = 0;
        n->date = f.date;
        n->prot = f.prot;
        nodes.push_back(n);
    }
    // What is gone from the volume is gone from the mount: a handle still
    // open on it reads nothing more.
    for (auto& o : old)
        if (o && std::find(stay.begin(), stay.end(), o) == stay.end() && o->base >= 0) {
            o->base = -1;
            o->id = -1;
        }
    std::vector<journalop> ops;
    for (const auto& n : stay) {
        nodes.push_back(n);
        journalop op;
        op.what = journalop::MADE;
        op.name = n->name;
        op.id = n->id;
        op.date = n->date;
        op.prot = n->prot;
        ops.push_back(op);
        if (n->writers > 0 || n->cut) {
            journalop w;
            w.what = journalop::WRITING;
            w.id = n->id;
            ops.push_back(w);
        }
    }
    stale = true;
    return log.restart(hash, size, ops, why) && loaddir(why);
}
