// host.h --- all that the DOS services hold of the host for the run, in one object
//
// The services (dos.h, drives.h) keep the state of the run here and nowhere
// else: the drive table, the current drive, what is remembered of the host's
// directories, the open files, the reason of the last failure, the exit hook
// and standard output's buffer.  Only the
// services' own code, the tests and the fuzz targets include this header;
// the tests and fuzz targets bind drives, forget directories and hook the
// program's end through it.
//
// What a signal handler must reach stays with the code that installs the
// handler (image/base/filemap.cpp for SIGBUS), as a handler must not call into
// an object that may be half-changed when the signal comes.
#ifndef RT11_DOS_HOST_H
#define RT11_DOS_HOST_H

#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <string>

#include "dos/dircache.h"
#include "dos/drives.h"
#include "dos/drivetable.h"
#include "dos/handles.h"
#include "dos/hostcopy.h"

namespace dos {

class outbuf;

class host {
public:
    drivetable drives;
    int curdrive = DRIVE_C;   // the current drive (setdisk)
    // Kept to the end of the process and never taken apart: a big directory's
    // names would cost the run's end as much as they cost to read.
    dircache& dirs = *new dircache;
    handletable files;
    std::string reason = "no error";   // the last failure, for perror and lasterror
    // Called by exit before the process ends (null: nothing); a fuzz target's
    // hook throws, so that it survives the library's fatal paths.
    void (*exithook)(int status) = nullptr;
    // The way copies go inside the kernel; a way the kernel refused is not
    // asked again in the run.
    copyway kernelway = COPY_RANGE;
    // The local midnights of the days files were dated with, by day: mktime
    // looks at the time zone file every time it is called.
    std::map<long, std::time_t> midnights;
    // Set once the host refuses unnamed files (O_TMPFILE), or their linking:
    // every later file of the run then has a hidden name from the start
    // (wholefile.h).  A test sets it to take that path on any file system.
    bool unnamedrefused = false;
    // The host files the run reads (device, inode): no file it writes may
    // be one of them (hostfiles.h).
    std::set<std::pair<unsigned long long, unsigned long long>> inputs;
    // The buffer standard output goes through once taken (takeoutput); never
    // taken apart, as the stream library flushes standard output at the very
    // end of the process, after the host.
    outbuf* console = nullptr;
};

// The one host of the process.
host& thehost();

}   // namespace dos

#endif
