// layerlist.h --- volcat --layers: how an image was read, one line a layer
#ifndef VOLCAT_LAYERLIST_H
#define VOLCAT_LAYERLIST_H

// Writes on standard output how the image bound to drive was read, in place
// of the listing: one line a layer, the outermost first, each with the image
// it begins, its form and its bytes (and where they lie in the layer
// outside it), then the volume in blocks; with json one document.  An image
// that cannot be opened gives its "Disk problem" and status 1.
void printlayers(int drive, bool json);

#endif
