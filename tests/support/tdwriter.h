// tdwriter.h --- writes Teledisk (.TD0) captures for tests, from the track records of an ImageDisk capture
//
// The capture is uncompressed, each sector's bytes stored as they are.  The
// tracks and sectors are those of an imdw::capture, so that a test builds one
// description and writes it in either form: a sector recorded UNAVAILABLE is
// written without data ("no data"), DATAERROR with its bytes and the CRC
// error flag, DELETED with the deleted-data flag; a track of an FM mode is
// marked single density.  It writes what libdsk's own writer cannot: tracks
// that differ (an RX02's single-density track 0), bad sectors, and the
// advanced compression.
#ifndef TESTS_SUPPORT_TDWRITER_H
#define TESTS_SUPPORT_TDWRITER_H

#include "tests/support/imdwriter.h"

namespace tdw {

using bytes = std::string;

// Teledisk's CRC-16 (polynomial 0xA097, from 0) of n bytes.
unsigned crc16(const unsigned char* p, std::size_t n, unsigned crc = 0);

bytes write(const imdw::capture& c);

// The capture in Teledisk's "advanced compression": the header, its
// signature "td", as it is, and what follows it compressed as Teledisk does
// (LZSS with adaptive Huffman codes, a window of 4096 bytes), here with every
// byte a literal, which any reader of the form decodes.  libdsk's own writer
// cannot write the form.
bytes advanced(const bytes& td0);

}   // namespace tdw

#endif
