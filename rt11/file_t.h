// file_t.h --- common base of RT-11 and DOS file specifications
#ifndef RT11_FILE_T_H
#define RT11_FILE_T_H

class file_t {
public:
    file_t();
};

#endif
