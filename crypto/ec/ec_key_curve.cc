// Keys on a built-in curve by its NID: they share the context's group of
// the curve.
#include "internal/ec_key_impl.h"

namespace tamzel::ec {

EC_GROUP* group_by_curve_name(VARL_LIBRARY_CONTEXT* libctx, const char* propq, int nid) {
    if (EC_GROUP* shared = varl_ec_group_shared_by_nid(libctx, nid)) return shared;
    return EC_GROUP_new_by_curve_name_ex(libctx, propq, nid);
}

}  // namespace tamzel::ec
