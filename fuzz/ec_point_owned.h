// What one EC point fuzz input makes: a group, a decoded point, its
// re-decoded copy and the curve's three numbers, freed together.
#ifndef TAMZEL_FUZZ_EC_POINT_OWNED_H
#define TAMZEL_FUZZ_EC_POINT_OWNED_H

#include "varnel/bn.h"
#include "varnel/ec.h"

namespace tamzel_fuzz {

struct EcPointOwned {
    EC_GROUP* group = nullptr;
    EC_POINT* point = nullptr;
    EC_POINT* again = nullptr;
    BIGNUM* n[3] = {nullptr, nullptr, nullptr};
    ~EcPointOwned() {
        EC_POINT_release(again);
        EC_POINT_release(point);
        EC_GROUP_release(group);
        for (BIGNUM* b : n) BN_destroy(b);
    }
};

}  // namespace tamzel_fuzz

#endif
