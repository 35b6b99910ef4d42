// rad50.h --- RAD50 words of RT-11 directory names
#ifndef RT11_RAD50_H
#define RT11_RAD50_H

// Writes the three characters of the RAD50 word src and a NUL: exactly 4 bytes.
void r50toa(char* dest, unsigned long src);

// The RAD50 code of c (0 for a blank), or -1 when c has none: letters of
// either case, digits, blank, "$", "." and "/".
int r50code(char c);
// The RAD50 word of up to three characters, blanks after a shorter text;
// false when one of them has no code.
bool atorad50(const char* text, unsigned n, unsigned& word);

#endif
