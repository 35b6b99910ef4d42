// benchvolumes.h --- the volumes and host files the benchmark cases copy and list
#ifndef BENCH_BENCHVOLUMES_H
#define BENCH_BENCHVOLUMES_H

#include <string>
#include <vector>

namespace bench {

// The name of file i of a many-files volume, as volget composes it.
std::string manyname(unsigned i);

// A volume of n one-block files, each of its own bytes, filling as many
// directory segments as they need, at image; the same files as host files in
// the directory hostdir.  False when a file cannot be written.
bool manyfiles(unsigned n, const std::string& image, const std::string& hostdir);

// A volume of 65536 blocks holding BIG.DAT, a file of bigblocks blocks of
// varied bytes: as a logical image at image, as an ImageDisk capture of
// 65536 512-byte sectors at capture (when not empty), and the bytes of BIG.DAT
// as the host file plain.
// With lead, a file of lead blocks comes first, so that BIG.DAT begins lead
// blocks later (at byte 35840 without one, 3072 bytes into a page; 2 blocks
// put it on a page).
enum { BIGBLOCKS = 65000, BIGVOLUME = 65536 };
bool bigfile(const std::string& image, const std::string& capture, const std::string& plain, unsigned lead = 0);

// The logical image at image captured as ImageDisk at capture: 10 sectors of
// 512 bytes a track, two heads.
bool ascapture(const std::string& image, const std::string& capture);

// n empty files in dir, named so that none is a name manyname gives.
bool fillerfiles(unsigned n, const std::string& dir);

}   // namespace bench

#endif
