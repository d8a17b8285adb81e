// Reason texts of the object library, and its part of the library clean-up.
#include "internal/err.h"
#include "internal/init_impl.h"
#include "varnel/objects.h"

namespace {

// The loader looks at the first row: "oid exists" is the one that decides.
constexpr ERR_TEXT_PAIR kObjReasons[] = {
    {0x04000000u | OBJ_R_OID_EXISTS, "oid exists"},
    {0x04000000u | OBJ_R_UNKNOWN_NID, "unknown nid"},
    {0x04000000u | OBJ_R_UNKNOWN_OBJECT_NAME, "unknown object name"},
    {0, nullptr},
};

}  // namespace

int varl_obj_error_texts_load(void) { return varl_error_table_load(kObjReasons); }

extern "C" int ERR_load_OBJ_texts(void) { return varl_obj_error_texts_load(); }

namespace tamzel::init {

// Added objects, run-time signature triples and the name-alias table.
void objects_cleanup() {
    OBJ_sigid_purge();
    OBJ_added_purge();
    OBJ_NAME_purge(-1);
}

}  // namespace tamzel::init
