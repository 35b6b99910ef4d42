// dosdate.cpp --- today's date, and the date a copied file is given
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "image/base/result.h"
#include "dos/dos.h"
#include "dos/host.h"

namespace dos {

namespace {

// SOURCE_DATE_EPOCH as the reproducible-builds convention has it: a decimal
// number of seconds since 1970-01-01 00:00 UTC, as a UTC date in tmv.
result epochdate(const char* text, std::tm* tmv)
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
        if (errno == ERANGE || static_cast<long long>(t) != secs || !gmtime_r(&t, tmv) || tmv->tm_year < -1900 ||
            tmv->tm_year > 9999 - 1900)
            wrong = "is out of range: it must give a year from 0 to 9999";
    }
    if (wrong)
        return failure(std::string("SOURCE_DATE_EPOCH=") + text + " " + wrong + "; unset it for today's date");
    return success();
}

}   // namespace

int getdate(date* d, std::string* why)
{
    std::tm tmv;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        result r = epochdate(epoch, &tmv);
        if (!r.ok) {
            if (why)
                *why = r.why;
            return -1;
        }
    } else {
        std::time_t now = std::time(nullptr);
        localtime_r(&now, &tmv);
    }
    d->da_year = tmv.tm_year + 1900;
    d->da_mon = tmv.tm_mon + 1;
    d->da_day = tmv.tm_mday;
    return 0;
}

int sourcetime(long long* t, std::string* why)
{
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return 0;
    std::tm tmv;
    result r = epochdate(epoch, &tmv);
    if (!r.ok) {
        if (why)
            *why = r.why;
        return -1;
    }
    *t = std::strtoll(epoch, nullptr, 10);
    return 1;
}

namespace {

date dayof(const std::tm& tmv)
{
    date d;
    d.da_year = tmv.tm_year + 1900;
    d.da_mon = tmv.tm_mon + 1;
    d.da_day = tmv.tm_mday;
    return d;
}

}   // namespace

date localday(long long t)
{
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tmv = {};
    localtime_r(&tt, &tmv);
    return dayof(tmv);
}

date utcday(long long t, int hms[3])
{
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tmv = {};
    gmtime_r(&tt, &tmv);
    hms[0] = tmv.tm_hour;
    hms[1] = tmv.tm_min;
    hms[2] = tmv.tm_sec;
    return dayof(tmv);
}

int setftime(int handle, const date* d)
{
    dosfile* f = thehost().files.find(handle);
    if (!f || !f->flush())
        return -1;
    // A device written to (/dev/null, a tape) is no copy: its times stay its
    // own.  The run's own temporary is a file.
    if (f->whole.fd != f->fd) {
        struct stat hs;
        if (::fstat(f->fd, &hs) != 0)
            return -1;
        if (!S_ISREG(hs.st_mode))
            return 0;
    }
    // Each day is made a time once per run: mktime looks at the time zone
    // file every time it is called.
    std::map<long, std::time_t>& midnights = thehost().midnights;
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
    return futimens(f->fd, times) == 0 ? 0 : -1;
}

}   // namespace dos
