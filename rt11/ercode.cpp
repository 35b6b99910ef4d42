// ercode.cpp --- result codes and their fixed messages
#include "rt11/ercode.h"

#include <iostream>

const char* const errstrng[5] = {
    "No error", "File not found", "Read error", "End of file", "Unimplemented feature, sorry.",
};

ercode::ercode(int errin) : errnum(static_cast<short>(errin)) {}

ercode::ercode(const ercode& errin) : errnum(errin.errnum) {}

int ercode::is_err() const
{
    return errnum != 0 ? 1 : 0;
}

void ercode::print() const
{
    // Only the five codes exist; anything else would be a bug, shown as such.
    if (errnum >= 0 && errnum < 5)
        std::cout << errstrng[errnum] << '\n';
    else
        std::cout << "Unknown result code " << errnum << '\n';
}
