// DH objects over the named groups, and recognition of a group by value.
#include "dh_local.h"
#include "internal/err.h"
#include "internal/slots.h"

namespace {

// A new object with copies of the RFC 5114 group's numbers, not marked as
// that group.
DH* copy_of_group(int id) {
    const FFC_GROUP_ENTRY* row = varl_ffc_named_group_by_id(id);
    DH* dh = DH_create();
    // One test covers both failures, since DH_release accepts null.
    if (dh == nullptr || row == nullptr) {
        DH_release(dh);
        return nullptr;
    }
    // This record only borrows the table's read-only numbers; the duplicates below are what the
    // new object will own.
    ffc_params shared;
    varl_ffc_params_setup_defaults(&shared);
    varl_ffc_params_adopt_named_group(&shared, row);
    BIGNUM* p = BN_duplicate(shared.p);
    BIGNUM* q = BN_duplicate(shared.q);
    BIGNUM* g = BN_duplicate(shared.g);
    if (p == nullptr || q == nullptr || g == nullptr) {
        BN_destroy(p);
        BN_destroy(q);
        BN_destroy(g);
        DH_release(dh);
        return nullptr;
    }
    // From here the object owns p, q and g, so they are no longer freed separately.
    varl_ffc_params_take_pqg(&dh->params, p, q, g);
    dh->dirty_cnt++;
    return dh;
}

}  // namespace

extern "C" {

void varl_dh_recognise_named_group(DH* dh) {
    // Cleared first, so that numbers matching no group don't keep the id of an earlier one.
    dh->params.nid = 0;
    if (dh->params.p == nullptr || dh->params.g == nullptr) return;
    const FFC_GROUP_ENTRY* row = varl_ffc_named_group_by_numbers(dh->params.p, dh->params.q, dh->params.g);
    if (row == nullptr) return;
    // A q filled in here still belongs to the table and must not be written or freed through the
    // object.
    if (dh->params.q == nullptr) dh->params.q = const_cast<BIGNUM*>(varl_ffc_named_group_peek_q(row));
    dh->params.nid = varl_ffc_named_group_peek_id(row);
    // varl_dh_compute_key falls back on this length when dh->length is not set.
    dh->params.keylength = varl_ffc_named_group_peek_private_bits(row);
    dh->dirty_cnt++;
}

// Depends on the numeric order of the ids: those up to FFC_ID_DH_2048_256, and 0 for no group,
// give false. varl_dh_check_peer_value relies on it to replace the subgroup exponentiation with a
// Jacobi symbol.
int varl_dh_has_safe_prime_group(const DH* dh) { return dh->params.nid > FFC_ID_DH_2048_256; }

// Only exact sizes match: 2049 gives 0, not the next larger group.
int varl_dh_ffdhe_id_for_bits(int bits) {
    switch (bits) {
        case 2048: return FFC_ID_FFDHE2048;
        case 3072: return FFC_ID_FFDHE3072;
        case 4096: return FFC_ID_FFDHE4096;
        case 6144: return FFC_ID_FFDHE6144;
        case 8192: return FFC_ID_FFDHE8192;
        default: return 0;
    }
}

DH* varl_dh_new_by_nid_ex(VARL_LIBRARY_CONTEXT* libctx, int id) {
    const FFC_GROUP_ENTRY* row = varl_ffc_named_group_by_id(id);
    if (row == nullptr) {
        VARL_RAISE_AS("DH_create_by_group_id", ERR_LIB_DH, DH_R_INVALID_PARAMETER_NID);
        return nullptr;
    }
    DH* dh = varl_dh_create_in_context(libctx);
    if (dh == nullptr) return nullptr;
    // Unlike copy_of_group, this object borrows the table's numbers and keeps the group's id.
    varl_ffc_params_adopt_named_group(&dh->params, row);
    dh->params.nid = varl_ffc_named_group_peek_id(row);
    dh->dirty_cnt++;
    return dh;
}

DH* DH_create_by_group_id(int id) { return varl_dh_new_by_nid_ex(nullptr, id); }

DH* DH_group_1024_160(void) { return copy_of_group(FFC_ID_DH_1024_160); }
DH* DH_group_2048_224(void) { return copy_of_group(FFC_ID_DH_2048_224); }
DH* DH_group_2048_256(void) { return copy_of_group(FFC_ID_DH_2048_256); }

}  // extern "C"

TAMZEL_SLOT(DH_create_by_group_id, DH_create_by_group_id);
TAMZEL_SLOT(DH_group_1024_160, DH_group_1024_160);
TAMZEL_SLOT(DH_group_2048_224, DH_group_2048_224);
TAMZEL_SLOT(DH_group_2048_256, DH_group_2048_256);
