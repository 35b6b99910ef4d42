// teledisk.cpp --- Teledisk (.TD0) captures of diskettes, read through libdsk as ImageDisk captures are
#include "image/form/teledisk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/base/writeall.h"
#include "image/form/dsklib.h"
#include "image/form/imd.h"

namespace dos {

namespace {

enum {
    TD_HEADER = 12,
    TD_CYLINDERS = 256,      // what a cylinder byte of a capture can name
    TD_MAXSECTORS = 65536,   // as an ImageDisk capture holds at most
    IMD_UNAVAILABLE = 0,
    IMD_NORMAL = 1,
    IMD_DELETED = 3,
    IMD_DATAERROR = 5
};

// The bytes of the ImageDisk capture being set down, and the sectors' bytes
// counted against TD_MAXBYTES.
struct capture {
    std::string bytes;
    unsigned long long data = 0;
    unsigned long sectors = 0;
};

// The ImageDisk mode of a data rate and recording: 500, 300 and 250 kbit/s,
// FM 0 to 2 and MFM 3 to 5; ImageDisk has none for 1 Mbit/s.
unsigned imdmode(const DSK_GEOMETRY& g)
{
    bool fm = (g.dg_fm & RECMODE_MASK) == RECMODE_FM;
    unsigned rate = g.dg_datarate == RATE_DD ? 1 : g.dg_datarate == RATE_SD ? 2 : 0;
    return rate + (fm ? 0 : 3);
}

// The size code (128 << code bytes) of a sector of size bytes, or -1.
int sizecode(std::size_t size)
{
    for (int c = 0; c <= 6; c++)
        if (size == static_cast<std::size_t>(128) << c)
            return c;
    return -1;
}

// One diskette's capture opened by libdsk, closed when it goes.
class tdfile {
public:
    explicit tdfile(const dsklib& lib_) : lib(lib_) {}
    ~tdfile()
    {
        if (drive)
            lib.close(&drive);
        if (copy >= 0)
            ::close(copy);
    }
    tdfile(const tdfile&) = delete;
    tdfile& operator=(const tdfile&) = delete;

    // Opens the capture that dev holds: its own host file when the capture is
    // all of it, else a copy in memory.  The reason when it cannot be read.
    std::string open(imagedev& dev);
    // Sets down every track as ImageDisk records; the reason when the
    // capture holds more than a diskette.
    std::string tracks(capture& out);

private:
    std::string copied(imagedev& dev);
    bool track(unsigned cyl, unsigned head, capture& out, std::string& why);
    dsk_err_t read(unsigned cyl, unsigned head, const DSK_FORMAT& id, unsigned char* buf, int& deleted);

    const dsklib& lib;
    DSK_PDRIVER drive = nullptr;
    DSK_GEOMETRY geom;
    int copy = -1;
};

std::string tdfile::copied(imagedev& dev)
{
    copy = ::memfd_create("td0", MFD_CLOEXEC);
    if (copy < 0)
        return std::string("no memory to read it: ") + std::strerror(errno);
    std::vector<unsigned char> buf(1 << 20);
    for (unsigned long long at = 0; at < dev.size();) {
        unsigned n = dev.size() - at < buf.size() ? static_cast<unsigned>(dev.size() - at)
                                                  : static_cast<unsigned>(buf.size());
        result r = dev.readat(at, n, buf.data());
        if (!r.ok)
            return r.why;
        if (!writeall(copy, buf.data(), n))
            return std::string("no memory to read it: ") + std::strerror(errno);
        at += n;
    }
    return "";
}

std::string tdfile::open(imagedev& dev)
{
    if (dev.size() > TD_MAXBYTES)
        return "it holds " + std::to_string(dev.size()) + " bytes, more than a capture of any diskette";
    int fd = -1;
    unsigned long long off = 0;
    if (dev.hostspan(0, dev.size(), fd, off) != dev.size() || off != 0) {
        std::string why = copied(dev);
        if (!why.empty())
            return why;
        fd = copy;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    // The compression libdsk finds: none, or Teledisk's own.
    dsk_err_t e = lib.open(&drive, path.c_str(), "tele", nullptr);
    if (e != DSK_ERR_OK) {
        drive = nullptr;
        // A read that failed is one that met the end of the file: errno is
        // not libdsk's to tell.
        return "libdsk cannot read it (" + (e == DSK_ERR_SYSERR ? std::string("it ends early") : lib.why(e)) +
               "): is it damaged or cut short?";
    }
    // What libdsk makes of the first track says the data rate and recording
    // to read with; the rest of the geometry is found track by track.
    std::memset(&geom, 0, sizeof geom);
    if (lib.getgeom(drive, &geom) != DSK_ERR_OK)
        std::memset(&geom, 0, sizeof geom);
    geom.dg_sidedness = SIDES_ALT;
    geom.dg_cylinders = TD_CYLINDERS;
    geom.dg_heads = 2;
    if (geom.dg_secsize == 0)
        geom.dg_secsize = 512;
    return "";
}

// Reads one sector.  libdsk finds a sector only when the geometry's data
// rate and recording are its track's: where they are not, the others are
// tried, and the one that finds it kept for what follows.
dsk_err_t tdfile::read(unsigned cyl, unsigned head, const DSK_FORMAT& id, unsigned char* buf, int& deleted)
{
    deleted = 0;
    dsk_err_t e = lib.xread(drive, &geom, buf, cyl, head, id.fmt_cylinder, id.fmt_head, id.fmt_sector, id.fmt_secsize,
                            &deleted);
    if (e != DSK_ERR_NOADDR)
        return e;
    DSK_GEOMETRY tried = geom;
    for (dsk_rate_t rate : {RATE_HD, RATE_DD, RATE_SD, RATE_ED})
        for (int fm : {RECMODE_MFM, RECMODE_FM}) {
            geom.dg_datarate = rate;
            geom.dg_fm = fm;
            deleted = 0;
            dsk_err_t again = lib.xread(drive, &geom, buf, cyl, head, id.fmt_cylinder, id.fmt_head, id.fmt_sector,
                                        id.fmt_secsize, &deleted);
            if (again != DSK_ERR_NOADDR)
                return again;
        }
    geom = tried;
    return e;
}

// The track's record; false with the reason when the capture holds too much.
// A track libdsk does not find is left out, as it is of an ImageDisk capture.
bool tdfile::track(unsigned cyl, unsigned head, capture& out, std::string& why)
{
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    dsk_err_t e = lib.trackids(drive, &geom, cyl, head, &count, &ids);
    std::unique_ptr<DSK_FORMAT, void (*)(void*)> held(ids, std::free);
    if (e != DSK_ERR_OK || !ids || count == 0)
        return true;
    if (count > 255)
        count = 255;
    // A track record holds sectors of one size, the first one's; a sector
    // of another size is set down as not read.
    std::size_t size = ids[0].fmt_secsize;
    int code = sizecode(size);
    if (code < 0)
        return true;
    if (out.sectors + count > TD_MAXSECTORS || out.data + static_cast<unsigned long long>(count) * size > TD_MAXBYTES) {
        why = "it holds more sectors than a capture of any diskette";
        return false;
    }
    out.sectors += count;
    out.data += static_cast<unsigned long long>(count) * size;
    std::string head5(5, '\0'), numbers, data;
    std::vector<unsigned char> buf(size);
    unsigned mode = imdmode(geom);
    for (dsk_psect_t i = 0; i < count; i++) {
        const DSK_FORMAT& id = ids[i];
        numbers += static_cast<char>(id.fmt_sector & 0xFF);
        int deleted = 0;
        e = id.fmt_secsize == size && id.fmt_sector <= 255 ? read(cyl, head, id, buf.data(), deleted) : DSK_ERR_NODATA;
        if (i == 0 && e != DSK_ERR_NOADDR)
            mode = imdmode(geom);
        unsigned type = e == DSK_ERR_OK        ? (deleted ? IMD_DELETED : IMD_NORMAL)
                        : e == DSK_ERR_DATAERR ? IMD_DATAERROR
                                               : IMD_UNAVAILABLE;
        if (type == IMD_UNAVAILABLE) {
            data += static_cast<char>(type);
            continue;
        }
        const char* b = reinterpret_cast<const char*>(buf.data());
        if (std::string(b, size).find_first_not_of(b[0]) == std::string::npos) {
            data += static_cast<char>(type + 1);   // compressed: one byte for all
            data += b[0];
        } else {
            data += static_cast<char>(type);
            data.append(b, size);
        }
    }
    head5[0] = static_cast<char>(mode);
    head5[1] = static_cast<char>(cyl);
    head5[2] = static_cast<char>(head);
    head5[3] = static_cast<char>(count);
    head5[4] = static_cast<char>(code);
    out.bytes += head5 + numbers + data;
    return true;
}

std::string tdfile::tracks(capture& out)
{
    out.bytes = "IMD 1.18: a Teledisk capture, read by libdsk\r\n\x1a";
    std::string why;
    for (unsigned cyl = 0; cyl < TD_CYLINDERS; cyl++)
        for (unsigned head = 0; head < 2; head++)
            if (!track(cyl, head, out, why))
                return why;
    return "";
}

// The capture set down as ImageDisk records, read by the ImageDisk decoder.
class tdcapture : public imagedev {
public:
    tdcapture(std::string bytes_, const std::string& name_) : bytes(std::move(bytes_)), name(name_) {}
    unsigned long long size() const override { return bytes.size(); }
    std::string form() const override { return "Teledisk, read by libdsk"; }
    // The records are the capture's own, set down again: the decoded
    // capture above is the layer to show.
    bool describe(devlayer&) const override { return false; }
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override
    {
        if (off > bytes.size() || len > bytes.size() - off)
            return failure(name + ": read past the end of the Teledisk capture");
        std::memcpy(buf, bytes.data() + off, len);
        return success();
    }

private:
    std::string bytes;
    std::string name;
};

// What the child that reads the capture leaves in the file it shares with
// the parent: a byte that says which, then the capture as ImageDisk records
// or the reason it cannot be read.
const char TD_READ = 'I', TD_REFUSED = 'E';

// Writes all of text to fd at its start; false when it cannot.
bool putall(int fd, const std::string& text)
{
    return pwriteall(fd, text.data(), text.size(), 0);
}

// The bytes of fd, all of them; false when they cannot be read.
bool getall(int fd, std::string& text)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0)
        return false;
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pread(fd, &text[done], text.size() - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the capture dev holds into imd, as ImageDisk records, in a process
// of its own: libdsk's Teledisk reader writes past its buffers on a damaged
// capture (a fuzzer finds such captures in seconds), and what it breaks then
// is the child's, which is refused, never this process's.  A child that
// takes longer than any capture needs is stopped.  The reason when it
// cannot be read.
std::string apart(const dsklib& lib, imagedev& dev, std::string& imd)
{
    int shared = ::memfd_create("td0-imd", MFD_CLOEXEC);
    if (shared < 0)
        return std::string("no memory to read it: ") + std::strerror(errno);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(shared);
        return std::string("no process can read it: ") + std::strerror(errno);
    }
    if (pid == 0) {
        // Only the shared file is written, and the child ends at once, with
        // nothing of the parent's buffered output or exit handlers run; what
        // the C library says of a heap libdsk broke goes nowhere.
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        capture out;
        std::string why;
        {
            tdfile td(lib);
            why = td.open(dev);
            if (why.empty())
                why = td.tracks(out);
        }
        bool put = why.empty() ? putall(shared, TD_READ + out.bytes) : putall(shared, TD_REFUSED + why);
        ::_exit(put ? 0 : 1);
    }
    int status = 0;
    long waited = 0;   // microseconds
    const long DEADLINE = 5 * 1000 * 1000, STEP = 1000;
    pid_t got;
    while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 || (got < 0 && errno == EINTR)) {
        if (got == 0 && waited >= DEADLINE) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(shared);
            return "libdsk did not finish reading it within " + std::to_string(DEADLINE / 1000000) +
                   " s: is it damaged?";
        }
        if (got == 0) {
            ::usleep(static_cast<useconds_t>(waited < 10 * STEP ? STEP / 10 : STEP));
            waited += waited < 10 * STEP ? STEP / 10 : STEP;
        }
    }
    // Where children are reaped unasked (SIGCHLD ignored), the child's end
    // is known but not how it ended: what it wrote says, as it writes only
    // once it has read the capture.
    bool ended = got == pid ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : errno == ECHILD;
    std::string text;
    bool read = ended && getall(shared, text) && !text.empty() && (text[0] == TD_READ || text[0] == TD_REFUSED);
    ::close(shared);
    if (!read)
        return got == pid && WIFSIGNALED(status)
                   ? "libdsk failed on it (killed by signal " + std::to_string(WTERMSIG(status)) + "): is it damaged?"
                   : "libdsk failed on it: is it damaged?";
    if (text[0] != TD_READ)
        return text.substr(1);
    imd = text.substr(1);
    return "";
}

}   // namespace

bool isteledisk(imagedev& file)
{
    unsigned char b[TD_HEADER];
    if (file.size() < TD_HEADER || !file.readat(0, TD_HEADER, b).ok)
        return false;
    bool td = (b[0] == 'T' && b[1] == 'D') || (b[0] == 't' && b[1] == 'd');
    return td && b[2] == 0 && b[4] >= 10 && b[4] <= 21 && (b[5] & 0x7f) <= 2;
}

result pushteledisk(devstack& stack, const std::string& name, probe p)
{
    imagedev& file = stack.top();
    if (file.decoded())
        return success();
    std::string why;
    const dsklib* lib = loaddsklib(why);
    if (!lib)
        return failure(name + ": is a Teledisk capture, and libdsk, which reads it, cannot be loaded (" + why +
                       "); install libdsk4, or convert it to ImageDisk (IMD's TD02IMD does) and bind that");
    std::string imd;
    why = apart(*lib, file, imd);
    if (!why.empty())
        return failure(name + ": is a Teledisk capture that cannot be read: " + why);
    stack.push(std::make_unique<tdcapture>(std::move(imd), name));
    return pushcapture(stack, name, p, "Teledisk capture");
}

}   // namespace dos
