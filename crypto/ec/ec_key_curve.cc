// Keys on a built-in curve by its NID.
#include "internal/ec_key_impl.h"

namespace tamzel::ec {

EC_GROUP* group_by_curve_name(VARL_LIBRARY_CONTEXT* libctx, const char* propq, int nid) {
    return EC_GROUP_new_by_curve_name_ex(libctx, propq, nid);
}

}  // namespace tamzel::ec
