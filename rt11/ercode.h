// ercode.h --- result codes of the operations that can end in more than one way
#ifndef RT11_ERCODE_H
#define RT11_ERCODE_H

extern const char* const errstrng[5];

class ercode {
public:
    explicit ercode(int errin);
    ercode(const ercode& errin);
    ercode& operator=(const ercode& errin) = default;

    int is_err() const;
    void print() const;

    short errnum;   // 0 No error, 1 File not found, 2 Read error, 3 End of file, 4 Unimplemented
};

#endif
