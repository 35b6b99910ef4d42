// newfile.h --- host files a tool reads whole, and a new host file that appears whole or not at all
#ifndef RT11_DOS_NEWFILE_H
#define RT11_DOS_NEWFILE_H

#include <string>
#include <vector>

namespace dos {

// A host file as read: its bytes and its modification time (seconds since 1970).
struct hostdata {
    std::string bytes;
    long long mtime = 0;
};

// Reads the regular file path whole.  False with the reason when it is no
// regular file, cannot be read, or holds more than max bytes.
bool readhost(const std::string& path, unsigned long long max, hostdata& out, std::string& why);

// The names of the regular files in the directory dir (symbolic links to
// them too), in the byte order of their names.  False with the reason.
bool listhost(const std::string& dir, std::vector<std::string>& names, std::string& why);

// The device and inode of the host file path (links followed); false when
// there is no such file.
bool hostidentity(const std::string& path, unsigned long long& dev, unsigned long long& ino);

// The modification time of the host file path; false when there is none.
bool hostmtime(const std::string& path, long long& mtime);

// A new file written beside where it is to be, in a temporary file of the
// same directory, and renamed into place when it is whole: at path, either the
// file as it was or the new one, never a part.  The temporary file is removed
// when the new file is abandoned, destroyed uncommitted, or the program ends
// before commit().
class newfile {
public:
    newfile() = default;
    newfile(const newfile&) = delete;
    newfile& operator=(const newfile&) = delete;
    ~newfile();

    // Creates the temporary file for path.  False with the reason.
    bool create(const std::string& path, std::string& why);
    // Writes bytes to it whole and stores them on the disk.
    bool write(const std::string& bytes, std::string& why);
    // Puts it at path: with replace over a file there, else only where no
    // file is (a file made meanwhile is not replaced).
    bool commit(bool replace, std::string& why);
    // Removes the temporary file.
    void abandon();

    std::string path;   // where it is to be
    std::string temp;   // the temporary file, while there is one
    int fd = -1;
};

}   // namespace dos

#endif
