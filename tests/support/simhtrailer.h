// simhtrailer.h --- the metadata trailer a simulator appends to the disk images it writes
#ifndef TESTS_SUPPORT_SIMHTRAILER_H
#define TESTS_SUPPORT_SIMHTRAILER_H

#include <string>

namespace vb {

// CRC-32 of the common zlib polynomial, computed bit by bit.
unsigned long crc32(const std::string& bytes);

// image followed by a 512-byte trailer: "simh", the simulator's name, the
// drive type (e.g. "RX01"), the sector size and count and the transfer element
// size (big-endian words), a creation time, two version bytes, and the
// big-endian CRC-32 of the 508 bytes before it.  With goodcrc false the CRC is
// one off.
std::string withtrailer(const std::string& image, const std::string& drivetype, unsigned sectorsize,
                        bool goodcrc = true);

}   // namespace vb

#endif
