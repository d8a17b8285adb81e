/* The key-type ASN.1 method rows of DH (28), X9.42 DH (920) and DSA (116):
 * SubjectPublicKeyInfo and PKCS#8 forms, printing, parameters, checks
 * and the moves to and from provider keys. */
#ifndef TAMZEL_INTERNAL_FFC_AMETH_H
#define TAMZEL_INTERNAL_FFC_AMETH_H

#include "internal/pkey_asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

// Builds the method rows through which generic key code reaches DH, X9.42 DH and DSA. C callers
// see just the two PKCS#8 readers; the rest is C++. One macro declares the functions a key type
// needs, a second stores them in a row, and an asn1_ops function per namespace starts from a
// zeroed row, applies the second macro and then sets the slots that differ. Both macros are
// undefined at the end, so rows can be put together in this header alone.
struct dh_st;
struct dsa_st;
struct pkcs8_priv_key_info_st;

/* Keys from PKCS#8 records, as the providers' decoders read them. */
struct dh_st* varl_dh_key_from_pkcs8(const struct pkcs8_priv_key_info_st* p8inf,
                                     struct varl_library_context_st* libctx, const char* propq);
struct dsa_st* varl_dsa_key_from_pkcs8(const struct pkcs8_priv_key_info_st* p8inf,
                                       struct varl_library_context_st* libctx, const char* propq);

#ifdef __cplusplus
}

namespace tamzel::ffc_ameth {

/* The DER bytes (taken and freed) as an algorithm identifier's SEQUENCE
 * value; NULL on failure. */
struct asn1_string_st* sequence_string(unsigned char* der, int n);
/* A DER INTEGER of v into *out; -1 on failure. The temporary is wiped. */
int integer_der(const struct bignum_st* v, unsigned char** out);
/* The algorithm parameter's SEQUENCE bytes, or false. */
bool sequence_param(const struct X509_algor_st* alg, const unsigned char** p, long* len);
/* The builder's array (when ok) to a key manager's import; frees the
 * builder. */
int hand_to_importer(struct varl_param_bld_st* bld, bool ok, void* importer, void* keydata, int selection);

}  // namespace tamzel::ffc_ameth

// Declares one key type's functions in the namespace where it is expanded. P is pasted into three
// names only: with dh they become dh_pub_decode, dh_pub_encode and dh_priv_encode. The others,
// such as pub_cmp or free_key, have the same name for both key types, so the enclosing namespace
// is what keeps them apart; two expansions in one namespace would declare the same functions
// twice.
#define TAMZEL_FFC_AMETH_FUNCTIONS(P)                                                                       \
    int P##_pub_decode(struct evp_pkey_st* pk, const struct X509_pubkey_st* pub);                           \
    int P##_pub_encode(struct X509_pubkey_st* pub, const struct evp_pkey_st* pk);                           \
    int pub_cmp(const struct evp_pkey_st* a, const struct evp_pkey_st* b);                                  \
    int pub_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx); \
    int P##_priv_encode(struct pkcs8_priv_key_info_st* p8, const struct evp_pkey_st* pk);                   \
    int priv_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);\
    int size(const struct evp_pkey_st* pk);                                                                 \
    int bits(const struct evp_pkey_st* pk);                                                                 \
    int security_bits(const struct evp_pkey_st* pk);                                                        \
    int param_decode(struct evp_pkey_st* pk, const unsigned char** pder, int derlen);                      \
    int param_encode(const struct evp_pkey_st* pk, unsigned char** pder);                                   \
    int param_missing(const struct evp_pkey_st* pk);                                                        \
    int param_copy(struct evp_pkey_st* to, const struct evp_pkey_st* from);                                 \
    int param_cmp(const struct evp_pkey_st* a, const struct evp_pkey_st* b);                                \
    int param_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);\
    void free_key(struct evp_pkey_st* pk);                                                                  \
    int ctrl(struct evp_pkey_st* pk, int op, long arg1, void* arg2);                                       \
    int param_check(const struct evp_pkey_st* pk);                                                          \
    size_t dirty_cnt(const struct evp_pkey_st* pk);                                                         \
    int export_to(const struct evp_pkey_st* pk, void* to_keydata, void* importer,                           \
                  struct varl_library_context_st* libctx, const char* propq);                               \
    int copy(struct evp_pkey_st* to, struct evp_pkey_st* from);                                             \
    int priv_decode_ex(struct evp_pkey_st* pk, const struct pkcs8_priv_key_info_st* p8inf,                  \
                       struct varl_library_context_st* libctx, const char* propq);

// Stores the declared functions in the row t. The plain names are looked up where the macro is
// expanded, so it has to stand in the same namespace as the matching declarations. Several slots
// share one function type, for instance pub_cmp with param_cmp, or the three print slots, so the
// compiler accepts two of them swapped; check the pairing by eye when editing. The last line has
// no semicolon because the place of use supplies it.
#define TAMZEL_FFC_AMETH_FILL(t, P)                                                                         \
    t.pub_decode = P##_pub_decode;                                                                          \
    t.pub_encode = P##_pub_encode;                                                                          \
    t.pub_cmp = pub_cmp;                                                                                     \
    t.pub_print = pub_print;                                                                                 \
    t.priv_encode = P##_priv_encode;                                                                        \
    t.priv_print = priv_print;                                                                               \
    t.pkey_size = size;                                                                                      \
    t.pkey_bits = bits;                                                                                      \
    t.pkey_security_bits = security_bits;                                                                    \
    t.param_decode = param_decode;                                                                           \
    t.param_encode = param_encode;                                                                           \
    t.param_missing = param_missing;                                                                         \
    t.param_copy = param_copy;                                                                               \
    t.param_cmp = param_cmp;                                                                                 \
    t.param_print = param_print;                                                                             \
    t.pkey_free = free_key;                                                                                  \
    t.pkey_ctrl = ctrl;                                                                                      \
    t.dirty_cnt = dirty_cnt;                                                                                 \
    t.export_to = export_to;                                                                                 \
    t.copy = copy;                                                                                           \
    t.priv_decode_ex = priv_decode_ex

namespace tamzel::dh_ameth {

// One set of functions serves both DH ids; the rows for 28 and 920 differ only where asn1_ops
// tests the id.
TAMZEL_FFC_AMETH_FUNCTIONS(dh)
int dh_pkey_public_check(const struct evp_pkey_st* pk);
// Has the same signature as ctrl, which lets it take over the pkey_ctrl slot in the 920 row.
int ctrl_x942(struct evp_pkey_st* pk, int op, long arg1, void* arg2);
// The two importers share one type, and key arrives as void*, so the compiler cannot tell if the
// wrong one is paired with an id.
int import_from_dh(const struct varl_param_st* params, void* key);
int import_from_dhx(const struct varl_param_st* params, void* key);

/* The row of id 28 (PKCS#3) or 920 (X9.42). */
constexpr EVP_PKEY_ASN1_OPS asn1_ops(int id, const char* pem, const char* info) {
    // The empty braces zero the row, so a slot that nothing below sets stays null instead of
    // holding garbage.
    EVP_PKEY_ASN1_OPS t{};
    t.pkey_id = id;
    // The base id equals the id, so the 920 row stands on its own and does not refer back to 28.
    t.pkey_base_id = id;
    // The row's text fields are plain char*, hence the cast. Only the pointers are stored, so the
    // strings must outlive the row, and literals must never be written through these fields.
    t.pem_str = const_cast<char*>(pem);
    t.info = const_cast<char*>(info);
    TAMZEL_FFC_AMETH_FILL(t, dh);
    t.pkey_public_check = dh_pkey_public_check;
    t.pkey_param_check = param_check;
    // Must come after the fill, which has already put ctrl in this slot; placed before it, the
    // X9.42 choice would be overwritten. With id 28 the slot keeps ctrl.
    if (id == 920) t.pkey_ctrl = ctrl_x942;
    // Any id other than 920 gets the PKCS#3 importer; nothing here rejects an unknown id.
    t.import_from = id == 920 ? import_from_dhx : import_from_dh;
    return t;
}

}  // namespace tamzel::dh_ameth

namespace tamzel::dsa_ameth {

// Declares the unprefixed names again, but in dsa_ameth, so they are different functions from the
// DH ones.
TAMZEL_FFC_AMETH_FUNCTIONS(dsa)
int dsa_sig_print(struct bio_st* out, const struct X509_algor_st* sigalg, const struct asn1_string_st* sig, int indent,
              struct asn1_pctx_st* pctx);
// This pair has the same signatures as param_decode and param_encode, so a mix-up with those slots
// would still compile.
int old_dsa_priv_decode(struct evp_pkey_st* pk, const unsigned char** pder, int derlen);
int old_priv_encode(const struct evp_pkey_st* pk, unsigned char** pder);
int dsa_pkey_import_from(const struct varl_param_st* params, void* key);

// Takes no id, since DSA has a single row here, always 116. Being constexpr, it can yield a
// constant row at compile time when given constant strings.
constexpr EVP_PKEY_ASN1_OPS asn1_ops(const char* pem, const char* info) {
    EVP_PKEY_ASN1_OPS t{};
    t.pkey_id = 116;
    t.pkey_base_id = 116;
    t.pem_str = const_cast<char*>(pem);
    t.info = const_cast<char*>(info);
    TAMZEL_FFC_AMETH_FILL(t, dsa);
    // This slot and the two old_priv ones are set for DSA alone; in the DH rows they stay null
    // from the zeroed start.
    t.sig_print = dsa_sig_print;
    t.old_priv_decode = old_dsa_priv_decode;
    t.old_priv_encode = old_priv_encode;
    t.import_from = dsa_pkey_import_from;
    return t;
}

}  // namespace tamzel::dsa_ameth

#undef TAMZEL_FFC_AMETH_FILL
#undef TAMZEL_FFC_AMETH_FUNCTIONS
#endif

#endif
