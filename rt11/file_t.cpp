// file_t.cpp --- common base of RT-11 and DOS file specifications
#include "rt11/file_t.h"

file_t::file_t() {}
