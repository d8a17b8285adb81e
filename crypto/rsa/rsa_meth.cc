// Application-made RSA method tables and their slot accessors.
#include <cstring>

#include "internal/rsa_impl.h"

#include "internal/mem.h"
#include "internal/slots.h"

extern "C" {

// Builds a table that owns two heap blocks, the struct and its private copy of the name;
// RSA_meth_release frees both. Only flags and name are filled in here, and the other slots wait
// for the writers below.
RSA_meth* RSA_meth_new(const char* name, int flags) {
    // The block must come back zeroed, because a slot that is not assigned later is read back as
    // it stands, and a reader should then report null instead of leftover heap bytes.
    auto* meth = static_cast<RSA_meth*>(VARL_zalloc(sizeof(RSA_meth)));
    if (meth != nullptr) {
        meth->flags = flags;
        if ((meth->name = VARL_strdup(name)) != nullptr) return meth;
        // Reached when the name could not be copied: the half-built table is freed first, then
        // control falls through to the same error as a failed struct allocation.
        VARL_free(meth);
    }
    VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// Frees the name and the struct and nothing else. The app_data pointer is left alone, so whoever
// set it still has to dispose of it.
void RSA_meth_release(RSA_meth* meth) {
    if (meth == nullptr) return;
    VARL_free(meth->name);
    VARL_free(meth);
}

RSA_meth* RSA_meth_dup(const RSA_meth* meth) {
    auto* copy = static_cast<RSA_meth*>(VARL_malloc(sizeof(RSA_meth)));
    if (copy != nullptr) {
        // A flat copy: both tables now share the app_data pointer and the function pointers, and
        // for a moment the name pointer too.
        std::memcpy(copy, meth, sizeof(RSA_meth));
        // Replaces the borrowed name with a copy of its own, so that releasing one table leaves
        // the other's name valid. If this fails, only the struct is freed, since the source still
        // owns its name.
        if ((copy->name = VARL_strdup(meth->name)) != nullptr) return copy;
        VARL_free(copy);
    }
    VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// The pointer stays owned by the table and goes stale after RSA_meth_set1_name or
// RSA_meth_release.
const char* RSA_meth_query_name(const RSA_meth* meth) { return meth->name; }

int RSA_meth_set1_name(RSA_meth* meth, const char* name) {
    // Copied before the old name is freed, so a failure leaves the table unchanged and the caller
    // may even pass the table's current name.
    char* copy = VARL_strdup(name);
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    VARL_free(meth->name);
    meth->name = copy;
    return 1;
}

// Makes one reader and one writer for a field. The writer stores the value as given and returns 1;
// neither function checks meth for null.
#define RSA_METH_SLOT(type, field, reader, writer) \
    type reader(const RSA_meth* meth) { return meth->field; } \
    int writer(RSA_meth* meth, type v) {                      \
        meth->field = v;                                      \
        return 1;                                             \
    }

// The writer replaces the whole flags word, so adding one flag means reading the word, combining
// it and writing it back.
RSA_METH_SLOT(int, flags, RSA_meth_query_flags, RSA_meth_assign_flags)
RSA_METH_SLOT(void*, app_data, RSA_meth_query_app_data, RSA_meth_assign_app_data)
RSA_METH_SLOT(RSA_op_fn, pub_enc, RSA_meth_query_pub_enc, RSA_meth_assign_pub_enc)
RSA_METH_SLOT(RSA_op_fn, pub_dec, RSA_meth_query_pub_dec, RSA_meth_assign_pub_dec)
RSA_METH_SLOT(RSA_op_fn, priv_enc, RSA_meth_query_priv_enc, RSA_meth_assign_priv_enc)
RSA_METH_SLOT(RSA_op_fn, priv_dec, RSA_meth_query_priv_dec, RSA_meth_assign_priv_dec)
RSA_METH_SLOT(RSA_crt_exp_fn, crt_exp, RSA_meth_query_crt_exp, RSA_meth_assign_crt_exp)
RSA_METH_SLOT(RSA_bn_exp_fn, bn_exp, RSA_meth_query_bn_exp, RSA_meth_assign_bn_exp)
RSA_METH_SLOT(RSA_hook_fn, init, RSA_meth_query_init, RSA_meth_assign_init)
RSA_METH_SLOT(RSA_hook_fn, finish, RSA_meth_query_finish, RSA_meth_assign_finish)
RSA_METH_SLOT(RSA_sign_fn, sign, RSA_meth_query_sign, RSA_meth_assign_sign)
RSA_METH_SLOT(RSA_verify_fn, verify, RSA_meth_query_verify, RSA_meth_assign_verify)
RSA_METH_SLOT(RSA_keygen_fn, keygen, RSA_meth_query_keygen, RSA_meth_assign_keygen)
RSA_METH_SLOT(RSA_mp_keygen_fn, multi_prime_keygen, RSA_meth_query_multi_prime_keygen,
              RSA_meth_assign_multi_prime_keygen)
#undef RSA_METH_SLOT

}  // extern "C"

TAMZEL_SLOT(RSA_meth_new, RSA_meth_new);
TAMZEL_SLOT(RSA_meth_release, RSA_meth_release);
TAMZEL_SLOT(RSA_meth_dup, RSA_meth_dup);
TAMZEL_SLOT(RSA_meth_query_name, RSA_meth_query_name);
TAMZEL_SLOT(RSA_meth_set1_name, RSA_meth_set1_name);
TAMZEL_SLOT(RSA_meth_query_flags, RSA_meth_query_flags);
TAMZEL_SLOT(RSA_meth_assign_flags, RSA_meth_assign_flags);
TAMZEL_SLOT(RSA_meth_query_app_data, RSA_meth_query_app_data);
TAMZEL_SLOT(RSA_meth_assign_app_data, RSA_meth_assign_app_data);
TAMZEL_SLOT(RSA_meth_query_pub_enc, RSA_meth_query_pub_enc);
TAMZEL_SLOT(RSA_meth_assign_pub_enc, RSA_meth_assign_pub_enc);
TAMZEL_SLOT(RSA_meth_query_pub_dec, RSA_meth_query_pub_dec);
TAMZEL_SLOT(RSA_meth_assign_pub_dec, RSA_meth_assign_pub_dec);
TAMZEL_SLOT(RSA_meth_query_priv_enc, RSA_meth_query_priv_enc);
TAMZEL_SLOT(RSA_meth_assign_priv_enc, RSA_meth_assign_priv_enc);
TAMZEL_SLOT(RSA_meth_query_priv_dec, RSA_meth_query_priv_dec);
TAMZEL_SLOT(RSA_meth_assign_priv_dec, RSA_meth_assign_priv_dec);
TAMZEL_SLOT(RSA_meth_query_crt_exp, RSA_meth_query_crt_exp);
TAMZEL_SLOT(RSA_meth_assign_crt_exp, RSA_meth_assign_crt_exp);
TAMZEL_SLOT(RSA_meth_query_bn_exp, RSA_meth_query_bn_exp);
TAMZEL_SLOT(RSA_meth_assign_bn_exp, RSA_meth_assign_bn_exp);
TAMZEL_SLOT(RSA_meth_query_init, RSA_meth_query_init);
TAMZEL_SLOT(RSA_meth_assign_init, RSA_meth_assign_init);
TAMZEL_SLOT(RSA_meth_query_finish, RSA_meth_query_finish);
TAMZEL_SLOT(RSA_meth_assign_finish, RSA_meth_assign_finish);
TAMZEL_SLOT(RSA_meth_query_sign, RSA_meth_query_sign);
TAMZEL_SLOT(RSA_meth_assign_sign, RSA_meth_assign_sign);
TAMZEL_SLOT(RSA_meth_query_verify, RSA_meth_query_verify);
TAMZEL_SLOT(RSA_meth_assign_verify, RSA_meth_assign_verify);
TAMZEL_SLOT(RSA_meth_query_keygen, RSA_meth_query_keygen);
TAMZEL_SLOT(RSA_meth_assign_keygen, RSA_meth_assign_keygen);
TAMZEL_SLOT(RSA_meth_query_multi_prime_keygen, RSA_meth_query_multi_prime_keygen);
TAMZEL_SLOT(RSA_meth_assign_multi_prime_keygen, RSA_meth_assign_multi_prime_keygen);
