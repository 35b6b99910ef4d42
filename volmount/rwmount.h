// rwmount.h --- volmount -o rw, --apply and -u: the read-write mount's file system, its commit, and waiting for it
#ifndef VOLMOUNT_RWMOUNT_H
#define VOLMOUNT_RWMOUNT_H

#include <string>
#include <vector>

#include "volmount/mounttree.h"

// Mounts the scanned volume of image read-write with the FUSE command line
// words, and commits the changes when the mount ends.  Returns the exit
// status; a volume that cannot be mounted so is refused before mounting.
int rwmount(mounttree& tree, const std::string& image, std::vector<std::string> words, bool foreground);

// False, saying why, when image cannot be mounted read-write now: a
// journal of it is there (of a mount that did not commit, or of one still
// mounted).  Asked before the image is opened, which would break the lease
// of a read-write mount of it.
bool rwmayopen(const std::string& image);

// Makes the changes the journal of image holds, as the end of its mount
// would: the exit status.
int rwapply(mounttree& tree, const std::string& image);

// The image from the root, as the mount table names a read-write mount's:
// so that volmount -u finds its journal when the daemon is gone.
std::string rwsource(const std::string& image);

// Ends the mount at mountpoint; for a read-write mount, waits for its commit
// and prints what it did: the exit status.
int rwunmount(const std::string& mountpoint);

#endif
