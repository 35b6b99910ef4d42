// dos.cpp --- absolute sector reads, error reports, exit
#include "dos/dos.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "dos/drives.h"
#include "dos/host.h"

namespace dos {

void seterror(const std::string& msg)
{
    thehost().reason = msg;
}

const char* lasterror()
{
    return thehost().reason.c_str();
}

void perror(const char* s)
{
    std::cout.flush();
    // A reason can carry names read from the image's file (the members of an
    // archive): a control character among them is shown as "?", so that it
    // cannot reach a terminal as a command.
    std::string shown = thehost().reason;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    std::cerr << s << ": " << shown << '\n';
    std::cerr.flush();
}

void exit(int status)
{
    if (!flushoutput())
        status = 1;
    std::cerr.flush();
    if (thehost().exithook)
        thehost().exithook(status);
    std::exit(status);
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

}   // namespace dos
