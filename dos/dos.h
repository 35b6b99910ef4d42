// dos.h --- the DOS services the volume library and the tools are written against
//
// Drives are numbered 0 = A, 1 = B, ... 25 = Z.  What a letter is bound to (an
// RT-11 volume read with absread, a DOS drive rooted at a host directory, or
// nothing) is the drive table's (drives.h).  Drive C is the host file system,
// its current directory the process's working directory.  This layer is the
// only code that touches the host.
#ifndef RT11_DOS_DOS_H
#define RT11_DOS_DOS_H

#include <string>
#include <vector>

namespace dos {

// Path part sizes, NUL included.  The directory and path sizes are large enough
// for any host path; name and extension keep the DOS cuts.
enum { MAXDRIVE = 3, MAXDIR = 4096, MAXFILE = 9, MAXEXT = 5, MAXPATH = MAXDRIVE + MAXDIR + MAXFILE + MAXEXT };

// Flags returned by fnsplit.
enum { WILDCARDS = 0x01, EXTENSION = 0x02, FILENAME = 0x04, DIRECTORY = 0x08, DRIVE = 0x10 };

// Mode bits of stat_t::st_mode: a directory, a regular file, a character
// device (a terminal, /dev/null).
enum { S_DIR = 0x4000, S_REG = 0x8000, S_CHR = 0x2000 };

struct stat_t {
    unsigned st_mode;
    unsigned long long st_size;
    unsigned long long st_dev;   // with st_ino, which host file it is
    unsigned long long st_ino;
    std::string st_host;   // the host path it was found at
};

struct date {
    int da_year;   // full year, e.g. 1991
    int da_day;    // 1-31
    int da_mon;    // 1-12
};

// Reads nsects (1 or 2) 512-byte logical sectors of a drive, from lsect on.
// Returns 0, or non-zero with the reason of the failure as the message for
// perror (and lasterror).
int absread(int drive, int nsects, long lsect, void* buffer);

// Writes s, ": ", the message for the last failure and a newline to stderr.
void perror(const char* s);

// Sets the message perror reports (for failures found above this layer).
void seterror(const std::string& msg);
// The message for the last failure: after a failed absread, the reason that
// block could not be read (the copy tool prints it for a file block).
const char* lasterror();

int getdisk();
void setdisk(int drive);
// Current directory of drive (0 = current drive, 1 = A, ...), without drive and
// leading "\", components separated by "\"; buffer of MAXDIR bytes.  0 or -1.
int getcurdir(int drive, char* buffer);

// Splits path into drive (MAXDRIVE), dir (MAXDIR), name (MAXFILE), ext (MAXEXT);
// any buffer may be null.  Returns the found-parts flags.
int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);

// Status of a DOS path: 0 when it exists.
int stat(const char* path, stat_t* st);
// Status of an open DOS file: 0, or -1.  A file being written to a temporary
// is a regular file of the size written so far, with no device nor inode yet.
int fstat(int handle, stat_t* st);

// Creates the DOS file path for binary writing, or replaces the file of that
// name, whole or not at all: what is written goes to a temporary file beside
// it, which takes the name at close (wholefile.h); a device (/dev/null) is
// written as it is.  A file replaced keeps its mode, owner and group.
// Handle, or -1 with the host path and the reason in *why.  Refused: a
// symbolic link (the last component is never followed), a directory, FIFO
// or socket, an image bound to a drive, the file standard output or error
// goes to, a file that may not be written, a name with wildcards, a drive
// that is no DOS drive.
int _creat(const char* path, int attrib, std::string* why = nullptr);
// The same for a file that must be new: -1 with errno EEXIST when a file has
// the name; and should one take it while the file is written (another run,
// the user), close fails with errno EEXIST and leaves that one as it is.
int creatnew(const char* path, int attrib, std::string* why = nullptr);
// Closes handle and drops what was written to it: a copy made new leaves no
// file, an older file of its name stays as it was (a device keeps what it
// took).  0, or -1 for no such handle.
int discard(int handle);
// A file that would grow past the process's file size limit (ulimit -f)
// fails its write, with the reason "File too large", as a full disk does,
// instead of the program being ended there by SIGXFSZ.
void failwritespastlimit();
// Bytes stored (fewer on a full disk), or -1 with the host path and the reason.
int write(int handle, const void* buffer, unsigned len, std::string* why = nullptr);
// Gives the file its name: 0, or -1 when what was written could not all be
// stored (or, made by creatnew, a file took the name: errno EEXIST), the
// older file of its name (if any) then left as it was.
int close(int handle, std::string* why = nullptr);
// A DOS file handle that writes to a stream instead of a file: the character
// device at the DOS path dospath (/dev/null, a terminal), or, with null,
// what standard output is open on.  From then on the console lines (all
// that is written to standard output) go to standard error, so that they
// and the bytes stay apart.  -1 with the reason in *why.
int openstream(const char* dospath, std::string* why = nullptr);
// Stores what was written so far and dates the file d, at midnight local
// time; later writes would date it anew.  A device keeps its own times.  0,
// or -1.
int setftime(int handle, const date* d);

// Copies nsects 512-byte sectors of a drive, from lsect on, to the end of the
// DOS file handle without reading them into the program: inside the host's
// kernel, where the drive's volume lies in a host file as it is (an image in
// logical order).  Returns how many it copied from lsect on: all, fewer, or
// none (a capture, an 8-inch diskette in physical order, an image unpacked
// into memory, a sector that cannot be read); the caller reads the rest
// itself, and so finds out why.
long abscopy(int drive, long lsect, long nsects, int handle);

// True when path names an existing host file or block device (a volume image).
bool hostfile(const char* path);
// An entry of a host directory, for completing names: its name, whether it
// is a directory (links followed) and its size.
struct hostentry {
    std::string name;
    bool dir = false;
    unsigned long long size = 0;
};
// The entries of the host directory dir ("" is the current one) but "." and
// "..", in the byte order of their names; none when it cannot be read.
std::vector<hostentry> hostentries(const std::string& dir);
// True when the drive holds an RT-11 volume that can be read.
bool hasvolume(int drive);
// True when standard output is a terminal.
bool outisterminal();
// Holds standard input, output and error open for the run: a descriptor the
// program was started without is taken by /dev/null, read-only, so that no
// file opened later gets its number and with it the console lines.
void holdstandardstreams();
// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary of every host file
// under way (wholefile.h) before they end the program by that signal (a
// signal ignored stays ignored): every tool that writes host files calls it
// first.
void guard();
// A reader of standard output or error that goes away fails the writes to it
// (and so the run's exit status) instead of ending the program there.
void outlivereader();
// Ends the program as a closed pipe ends one that does not outlive its
// reader: killed by SIGPIPE, with nothing said (as cat in a pipeline is).
[[noreturn]] void killedbypipe();
// Memory that cannot be had (operator new failing, in any layer) ends the
// run with a line on standard error that says so, and status 1.
void endonnomemory();
// Standard output, when it is no terminal, is written by this layer a buffer
// at a time, so that a write that fails in the middle of a run keeps its
// reason for flushoutput's message.  A terminal keeps the stream library's
// line by line.
void takeoutput();
// The program's name, for the lines it writes to standard error.
const char* progname();
// Flushes standard output: true when all that was written to it was stored,
// else false after a line on standard error that says so.
bool flushoutput();

// Today's date: the local date, or the UTC date of SOURCE_DATE_EPOCH when set.
// 0, or -1 with the reason in *why when SOURCE_DATE_EPOCH is no date.
int getdate(date* d, std::string* why = nullptr);
// SOURCE_DATE_EPOCH as seconds since 1970 in *t: 1 when it is set, 0 when
// not, -1 with the reason in *why when it is no such number.
int sourcetime(long long* t, std::string* why = nullptr);
// The day of the time t (seconds since 1970) in local time.
date localday(long long t);
// The day of t in UTC, and its hours, minutes and seconds in hms.
date utcday(long long t, int hms[3]);

// Ends the program after flushing standard output; with status 1 when
// standard output could not take all of it.  The library's fatal paths
// call this; a harness that must survive them (a fuzz target) sets the host's
// exit hook (host.h) to one that throws an exception of its own, caught in the
// harness, so that the frames it leaves are unwound.
[[noreturn]] void exit(int status);

}   // namespace dos

#endif
