// rad50.h --- RAD50 words of RT-11 directory names
#ifndef RT11_RAD50_H
#define RT11_RAD50_H

// Writes the three characters of the RAD50 word src and a NUL: exactly 4 bytes.
void r50toa(char* dest, unsigned long src);

#endif
