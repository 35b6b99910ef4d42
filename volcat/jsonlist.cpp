// jsonlist.cpp --- the directory listing as one JSON document, for scripts and indexes
#include "volcat/jsonlist.h"

#include <cstdio>
#include <iostream>

#include "rt11/decdates.h"
#include "rt11/dirmodel.h"
#include "rt11/rtdisk.h"

// Builds the whole listing as text in memory while the directory model is walked, then prints it
// in one statement after the loop. printjson loads each model entry into src with take, and the
// filters, the totals and jsonentry then read the current-entry fields of src, so take must come
// first in each pass. Names and labels go through jsonstring, while status words and dates are
// inserted as they are. Free space is added before the filespec test, files and used blocks after
// it, so the totals cover different sets of entries.
const char* entrystatus(const RTdisk& src, rt11::areakind kind)
{
    if (src.status & rt11::E_PERM)
        return "permanent";
    // kindword may give null for a kind that has no word of its own; that case and a run without
    // show_all both end as "unused".
    const char* rescued = src.show_all ? rt11::kindword(kind) : nullptr;
    return rescued ? rescued : "unused";
}

std::string jsonstring(const std::string& text)
{
    std::string out = "\"";
    // The bytes are taken unsigned: as a signed char, one above 127 would be negative and miss the
    // ranges tested below.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c >= 0xa0) {
            // Two UTF-8 bytes: 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
    }
    return out + "\"";
}

// A home block text without the blanks that fill it to 12 characters.
static std::string trimmed(const char* text)
{
    std::string s = text;
    // For a text all blank the search gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The entry's date as ISO 8601, or null for a word that is no real date.
static std::string jsondate(unsigned word)
{
    dos::date d;
    if (!rtdatetodate(static_cast<unsigned short>(word), &d))
        return "null";
    char buf[16];
    std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", d.da_year, d.da_mon, d.da_day);
    return buf;
}

// The current entry of src, of that kind, as one line of the document.
static std::string jsonentry(const RTdisk& src, rt11::areakind kind)
{
    // date_word keeps the raw number, so a word that jsondate turns into null is still in the
    // document.
    return std::string("    {\"name\": ") + jsonstring(src.curfile.name) +
           ", \"type\": " + jsonstring(src.curfile.ext) + ", \"status\": \"" + entrystatus(src, kind) +
           "\", \"protected\": " + ((src.status & rt11::E_PROT) ? "true" : "false") +
           ", \"length\": " + std::to_string(src.leng) + ", \"date\": " + jsondate(src.date) +
           ", \"date_word\": " + std::to_string(src.date) + ", \"start\": " + std::to_string(src.start_blok) + "}";
}

void printjson(RTdisk& src)
{
    src.filecnt = 0;
    src.bloks_used = 0;
    src.bloks_free = 0;
    std::string entries;
    const rt11::dirmodel m = rt11::readdirectory(src.srcdriv());
    if (const rt11::finding* bad = m.fatal())
        src.stopat(*bad);
    const std::string volume = "  \"volume\": {\"id\": " + jsonstring(trimmed(m.volid.c_str())) +
                               ", \"owner\": " + jsonstring(trimmed(m.owner.c_str())) +
                               ", \"system_id\": " + jsonstring(trimmed(m.sysid.c_str())) + "},\n";
    for (const rt11::modelentry& e : m.entries) {
        src.take(e);
        // Free space is counted whatever matches, as the listing counts it.
        if (!(src.status & rt11::E_PERM))
            src.bloks_free += src.leng;
        if (src.srcfile.testRTspec(src.curfile) != 1)
            continue;
        if (src.status & rt11::E_PERM) {
            src.filecnt++;
            src.bloks_used += src.leng;
        }
        entries += (entries.empty() ? "\n" : ",\n") + jsonentry(src, e.kind());
    }
    const RTfile& spec = src.srcfile;
    std::cout << "{\n  \"filespec\": " << jsonstring(std::string(spec.drive) + ":" + spec.name + "." + spec.ext)
              << ",\n"
              << volume << "  \"entries\": [" << entries << (entries.empty() ? "],\n" : "\n  ],\n")
              << "  \"totals\": {\"files\": " << src.filecnt << ", \"blocks_used\": " << src.bloks_used
              << ", \"blocks_free\": " << src.bloks_free << "}\n}\n";
}
