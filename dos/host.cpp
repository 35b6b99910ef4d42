// host.cpp --- all that the DOS services hold of the host for the run, in one object
#include "dos/host.h"

namespace dos {

host& thehost()
{
    // Made on first use, so that nothing depends on the order in which the
    // objects of the program are made; taken apart at the end of the process
    // like any static object, the open files' last writes with it.
    static host h;
    return h;
}

}   // namespace dos
