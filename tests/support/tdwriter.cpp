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

// The adaptive Huffman code of the compressed form: a tree over the 256
// literals and the match lengths (314 symbols), whose counts grow as each
// symbol is coded and which is rebuilt, halved, when the root's count reaches
// its bound.
class huffman {
public:
    huffman()
    {
        for (unsigned i = 0; i < NCHAR; i++) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        for (unsigned i = 0, j = NCHAR; j <= R; i += 2, j++) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[T] = 0xffff;
        prnt[R] = 0;
    }

    // Codes c, most significant bit first, into out.
    void code(unsigned c, bytes& out)
    {
        // From the symbol's node up to the root, a bit for each: which of its
        // parent's two children the node is.
        unsigned bits = 0, len = 0;
        for (unsigned k = prnt[c + T]; k != R; k = prnt[k]) {
            bits = bits >> 1 | ((k & 1) ? 0x8000 : 0);
            len++;
        }
        put(bits, len, out);
        update(c);
    }
    void flush(bytes& out)
    {
        if (putlen)
            out += static_cast<char>(putbuf >> 8);
        putbuf = putlen = 0;
    }

private:
    static const unsigned NCHAR = 256 - 2 + 60, T = NCHAR * 2 - 1, R = T - 1, MAXFREQ = 0x8000;

    void put(unsigned c, unsigned l, bytes& out)
    {
        putbuf |= c >> putlen;
        if ((putlen += l) >= 8) {
            out += static_cast<char>(putbuf >> 8 & 0xff);
            if ((putlen -= 8) >= 8) {
                out += static_cast<char>(putbuf & 0xff);
                putlen -= 8;
                putbuf = c << (l - putlen) & 0xffff;
            } else {
                putbuf = putbuf << 8 & 0xffff;
            }
        }
    }
    void rebuild()
    {
        unsigned j = 0;
        for (unsigned i = 0; i < T; i++)
            if (son[i] >= T) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                j++;
            }
        for (unsigned i = 0, k, f; j < T; i += 2, j++) {
            f = freq[j] = freq[i] + freq[i + 1];
            for (k = j - 1; f < freq[k]; k--) {
            }
            k++;
            for (unsigned m = j; m > k; m--) {
                freq[m] = freq[m - 1];
                son[m] = son[m - 1];
            }
            freq[k] = f;
            son[k] = i;
        }
        for (unsigned i = 0; i < T; i++) {
            unsigned k = son[i];
            if (k >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }
    void update(unsigned c)
    {
        if (freq[R] == MAXFREQ)
            rebuild();
        c = prnt[c + T];
        do {
            unsigned k = ++freq[c], l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                l--;
                freq[c] = freq[l];
                freq[l] = k;
                unsigned i = son[c];
                prnt[i] = l;
                if (i < T)
                    prnt[i + 1] = l;
                unsigned j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < T)
                    prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }

    unsigned freq[T + 1];
    unsigned prnt[T + NCHAR];
    unsigned son[T];
    unsigned putbuf = 0, putlen = 0;
};

}   // namespace

bytes advanced(const bytes& td0)
{
    bytes f = td0.substr(0, 12);
    f[0] = 't';
    f[1] = 'd';
    bytes crc;
    put16(crc, crcof(f, 0, 10));
    f.replace(10, 2, crc);
    huffman h;
    for (std::size_t i = 12; i < td0.size(); i++)
        h.code(static_cast<unsigned char>(td0[i]), f);
    h.flush(f);
    return f;
}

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
