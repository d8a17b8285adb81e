// Keys on a built-in curve by its NID.
#include "crypto/ec/ec_key_local.h"

namespace tamzel::ec {

// The table of named curves is not part of this build yet: every NID is
// an unknown group.
EC_GROUP* group_by_curve_name(VARL_LIBRARY_CONTEXT*, const char*, int) {
    EC_RAISE(EC_R_UNKNOWN_GROUP);
    return nullptr;
}

}  // namespace tamzel::ec
