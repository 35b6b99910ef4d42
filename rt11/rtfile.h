// rtfile.h --- RT-11 file specifications and decoded directory names
#ifndef RT11_RTFILE_H
#define RT11_RTFILE_H

#include "rt11/file_t.h"

class RTfile : public file_t {
public:
    RTfile();
    // Parses a specification such as a:foo*.mac; upper-cases fspec in place.
    explicit RTfile(char* fspec);

    // 1 when the decoded name infile matches this specification, else 0.
    int testRTspec(const RTfile& infile) const;
    // Writes drive, ":", name, ".", extension to standard output.
    void print() const;

    char drive[2];
    char name[7];
    char ext[4];
};

#endif
