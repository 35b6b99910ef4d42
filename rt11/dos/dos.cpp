// dos.cpp --- drive bindings, absolute sector reads, error reports, date, exit
#include "rt11/dos/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "rt11/dos/volume.h"

namespace dos {

static std::string lasterr = "no error";
static void (*exithook)(int) = nullptr;

void seterror(const char* msg)
{
    lasterr = msg;
}

const char* lasterror()
{
    return lasterr.c_str();
}

void perror(const char* s)
{
    std::cout.flush();
    std::cerr << s << ": " << lasterr << '\n';
    std::cerr.flush();
}

void setexithook(void (*hook)(int status))
{
    exithook = hook;
}

void exit(int status)
{
    if (!flushoutput())
        status = 1;
    std::cerr.flush();
    if (exithook)
        exithook(status);
    std::exit(status);
}

// SOURCE_DATE_EPOCH as the reproducible-builds convention has it: a decimal
// number of seconds since 1970-01-01 00:00 UTC.
static bool epochdate(const char* text, std::tm* tmv, std::string* why)
{
    const char* p = text[0] == '-' ? text + 1 : text;
    bool digits = *p != '\0';
    for (; *p; p++)
        digits = digits && *p >= '0' && *p <= '9';
    const char* wrong = nullptr;
    if (!digits) {
        wrong = "is not a decimal number of seconds since 1970-01-01 00:00 UTC";
    } else {
        errno = 0;
        long long secs = std::strtoll(text, nullptr, 10);
        std::time_t t = static_cast<std::time_t>(secs);
        if (errno == ERANGE || static_cast<long long>(t) != secs || !gmtime_r(&t, tmv)
            || tmv->tm_year < -1900 || tmv->tm_year > 9999 - 1900)
            wrong = "is out of range: it must give a year from 0 to 9999";
    }
    if (wrong && why)
        *why = std::string("SOURCE_DATE_EPOCH=") + text + " " + wrong + "; unset it for today's date";
    return !wrong;
}

int getdate(date* d, std::string* why)
{
    std::tm tmv;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        if (!epochdate(epoch, &tmv, why))
            return -1;
    } else {
        std::time_t now = std::time(nullptr);
        localtime_r(&now, &tmv);
    }
    d->da_year = tmv.tm_year + 1900;
    d->da_mon = tmv.tm_mon + 1;
    d->da_day = tmv.tm_mday;
    return 0;
}

// --- drives bound to RT-11 volumes ---

struct binding {
    std::unique_ptr<volume> vol;
    const unsigned char* memdata = nullptr;   // bound by bindmemory
    std::size_t memsize = 0;
    std::string memname;
    bool inmemory = false;
};

static binding drives[26];

static std::string letter(int drive)
{
    return std::string(1, static_cast<char>('A' + drive));
}

static std::unique_ptr<volume> openimage(int drive)
{
    std::string var = "VOL_" + letter(drive);
    const char* path = std::getenv(var.c_str());
    if (!path || !*path) {
        seterror(("drive " + letter(drive) + ": is not assigned to a volume (set " + var +
                  " to an image file)").c_str());
        return nullptr;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        seterror((std::string(path) + ": " + std::strerror(errno)).c_str());
        return nullptr;
    }
    struct ::stat st;
    if (::fstat(fd, &st) != 0) {
        seterror((std::string(path) + ": " + std::strerror(errno)).c_str());
        ::close(fd);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        seterror(("drive " + letter(drive) + ": is the directory " + path +
                  ", not an RT-11 volume (set " + var + " to an image file)").c_str());
        ::close(fd);
        return nullptr;
    }
    unsigned long long size;
    if (S_ISREG(st.st_mode)) {
        size = static_cast<unsigned long long>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        size = end < 0 ? 0 : static_cast<unsigned long long>(end);
    } else {
        seterror((std::string(path) + ": not an image file or block device (" + var +
                  " must name one)").c_str());
        ::close(fd);
        return nullptr;
    }
    return openvolume(std::make_unique<filedev>(fd, size, path), path);
}

volume* drivevolume(int drive)
{
    if (drive < 0 || drive >= 26) {
        seterror("no such drive");
        return nullptr;
    }
    binding& b = drives[drive];
    if (!b.vol) {
        if (b.inmemory)
            b.vol = openvolume(std::make_unique<memdev>(b.memdata, b.memsize), b.memname);
        else
            b.vol = openimage(drive);
    }
    return b.vol.get();
}

bool hasvolume(int drive)
{
    return drivevolume(drive) != nullptr;
}

void bindmemory(int drive, const unsigned char* data, std::size_t size, const char* name)
{
    if (drive < 0 || drive >= 26)
        return;
    binding& b = drives[drive];
    b.vol.reset();
    b.inmemory = data != nullptr;
    b.memdata = data;
    b.memsize = size;
    b.memname = name ? name : "memory";
}

int absread(int drive, int nsects, long lsect, void* buffer)
{
    volume* vol = drivevolume(drive);
    if (!vol)
        return -1;
    if (lsect < 0) {
        seterror(("block " + std::to_string(lsect) + " does not exist on " + vol->name).c_str());
        return -1;
    }
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (int i = 0; i < nsects; i++)
        if (vol->readblock(static_cast<unsigned long>(lsect) + i, p + 512 * i) != 0)
            return -1;
    return 0;
}

}  // namespace dos
