/* The public AES and mode headers compile as C, with the same record sizes. */
#include "varnel/aes.h"
#include "varnel/modes.h"

size_t c_record_size(int which);
size_t c_record_size(int which) {
    switch (which) {
        case 0: return sizeof(AES_SCHED);
        case 1: return sizeof(GCM128_STATE);
        case 2: return sizeof(CCM128_STATE);
        case 3: return sizeof(XTS128_STATE);
        default: return sizeof(OCB128_STATE);
    }
}
