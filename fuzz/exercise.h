// exercise.h --- what the fuzz targets do with a volume: list it, read its files
#ifndef FUZZ_EXERCISE_H
#define FUZZ_EXERCISE_H

#include <cstddef>

// Binds the bytes as drive D (unpacked first when they are a compressed file
// or an archive), lists the directory with several specifications
// and reads every permanent file, as the copy tool and as the mount (as it
// is and as text) read it, all output discarded; then, when the volume holds a
// file INNER.DSK, does the same with that file as the volume
// (VOL_D=fuzz.dsk@INNER.DSK), and with its own INNER.DSK, three deep.  The
// library's fatal paths (a volume that cannot be read) end one step, not the
// process.
void exercise_volume(const unsigned char* data, std::size_t size, const char* name);

// Decodes the bytes as an image (ImageDisk captures included) and reads every
// block the volume has, whether or not the directory points at it.
void read_every_block(const unsigned char* data, std::size_t size, const char* name);

// Standard output and standard error go nowhere from the first call on.
void discard_output();

#endif
