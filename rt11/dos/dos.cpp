// dos.cpp --- absolute sector reads, error reports, date, exit
#include "rt11/dos/dos.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "rt11/dos/drives.h"

namespace dos {

static std::string lasterr = "no error";
static void (*exithook)(int) = nullptr;

void seterror(const std::string& msg)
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
    // A reason can carry names read from the image's file (the members of an
    // archive): a control character among them is shown as "?", so that it
    // cannot reach a terminal as a command.
    std::string shown = lasterr;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    std::cerr << s << ": " << shown << '\n';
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

int absread(int drive, int nsects, long lsect, void* buffer)
{
    result r;
    volume* vol = drivevolume(drive, r);
    if (vol && lsect < 0)
        r = failure("block " + std::to_string(lsect) + " does not exist on " + vol->name);
    else if (vol)
        r = vol->read(static_cast<unsigned long>(lsect), static_cast<unsigned>(nsects),
                      static_cast<unsigned char*>(buffer));
    if (!r.ok) {
        seterror(r.why);
        return -1;
    }
    return 0;
}

}  // namespace dos
