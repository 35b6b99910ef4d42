// jsonlist.h --- the directory listing as one JSON document, for scripts and indexes
#ifndef VOLCAT_JSONLIST_H
#define VOLCAT_JSONLIST_H

#include <string>

#include "rt11/rescue.h"

class RTdisk;

// What the current entry of src, of that kind (rt11::kindof), is, as the
// document names it: "permanent"
// for a file, "unused" for an area that holds none; with src.show_all
// (volcat -a) "deleted" or "tentative" for an area that still carries the
// name of a file deleted or never closed.  Every entry's status is
// decided here and nowhere else.
const char* entrystatus(const RTdisk& src, rt11::areakind kind);

// text as a JSON string, quotes included.  A byte above 127 is taken as the
// Latin-1 character of that number, so the document is UTF-8 whatever a
// volume holds; the control characters (DEL and 128-159 too) are escaped
// by number, so none reaches a terminal.
std::string jsonstring(const std::string& text);

// Walks the directory model (rt11/dirmodel.h) of src's drive for the entries
// that match its specification and writes the document on standard output, all of it once the scan has
// ended: a volume that cannot be read gives its "Disk problem" and status 1,
// and no part of a document.
void printjson(RTdisk& src);

#endif
