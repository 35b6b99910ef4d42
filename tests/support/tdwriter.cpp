// tdwriter.cpp --- writes Teledisk (.TD0) captures for tests, from the track records of an ImageDisk capture
#include "tests/support/tdwriter.h"

namespace tdw {

namespace {

void put16(bytes& b, unsigned w)
{
    b += static_cast<char>(w & 0xff);
    b += static_cast<char>(w >> 8 & 0xff);
}

unsigned crcof(const bytes& b, std::size_t from, std::size_t n)
{
    return crc16(reinterpret_cast<const unsigned char*>(b.data()) + from, n);
}

bool fm(unsigned mode)
{
    return mode <= 2;
}

}   // namespace

unsigned crc16(const unsigned char* p, std::size_t n, unsigned crc)
{
    for (std::size_t i = 0; i < n; i++) {
        crc ^= static_cast<unsigned>(p[i]) << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x8000 ? ((crc << 1) ^ 0xA097) & 0xffff : (crc << 1) & 0xffff;
    }
    return crc;
}

bytes write(const imdw::capture& c)
{
    unsigned mode = c.tracks.empty() ? imdw::MFM250 : c.tracks[0].mode;
    // 0, 1, 2: 250, 300, 500 kbit/s (ImageDisk numbers them the other way).
    unsigned rate = 2 - mode % 3;
    bool two = false;
    for (const imdw::track& t : c.tracks)
        two = two || t.head == 1;
    bytes f = "TD";
    f += '\0';                                              // the first volume of a set
    f += '\0';                                              // check signature
    f += '\x15';                                            // version 2.1
    f += static_cast<char>(rate | (fm(mode) ? 0x80 : 0));   // data rate; FM
    f += '\x03';                                            // drive type
    f += '\0';                                              // stepping; no comment
    f += '\0';                                              // every sector, not only DOS's
    f += static_cast<char>(two ? 2 : 1);                    // sides
    put16(f, crcof(f, 0, 10));
    for (const imdw::track& t : c.tracks) {
        std::size_t at = f.size();
        f += static_cast<char>(t.sectors.size());
        f += static_cast<char>(t.cyl);
        f += static_cast<char>(t.head | (fm(t.mode) ? 0x80 : 0));
        f += static_cast<char>(crcof(f, at, 3) & 0xff);
        for (const imdw::sector& s : t.sectors) {
            unsigned flags = s.type == imdw::UNAVAILABLE ? 0x20
                             : s.type == imdw::DATAERROR ? 0x02
                             : s.type == imdw::DELETED   ? 0x04
                                                         : 0;
            f += static_cast<char>(t.cyl);
            f += static_cast<char>(t.head);
            f += static_cast<char>(s.num);
            f += static_cast<char>(t.sizecode);
            f += static_cast<char>(flags);
            f += static_cast<char>(crcof(s.data, 0, s.data.size()) & 0xff);
            if (flags & 0x30)
                continue;
            put16(f, static_cast<unsigned>(s.data.size() + 1));
            f += '\0';   // stored as they are
            f += s.data;
        }
    }
    f += '\xff';   // the end
    f += bytes(3, '\0');
    return f;
}

}   // namespace tdw
