// The legacy key operations of EC keys: parameter and key generation,
// ECDSA over a digest, ECDH with the cofactor mode and the X9.63 KDF, and
// the numeric and text controls.
#include <cstring>

#include "internal/call.h"
#include "internal/ec_ameth.h"
#include "internal/ec_backend.h"
#include "internal/ec_key_impl.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// Supplies the operations table for legacy EC contexts, which both exported accessors return. A
// context's EC_PKEY_OP_DATA is allocated by init or copy, filled by the controls, read by the
// operations and freed by teardown. Text controls parse their value and pass a numeric code to
// EVP_PKEY_CTX_ctrl, while pkey_ec_ctrl does the storing. Derivation enters at pkey_ec_kdf_derive,
// which returns the raw shared x or runs it through the X9.63 KDF. A curve must be set before its
// encoding kind, and before generation unless the context already has a key.
constexpr int kTypeEc = 408;
// Digest type used for signing and verifying when no digest has been set.
constexpr int kNidSha1 = 64;

// Callers pass these numbers in through the generic control call, so a changed value breaks them.
enum : int {
    kCtrlMd = 1,
    kCtrlPeerKey = 2,
    kCtrlPkcs7Sign = 5,
    kCtrlDigestInit = 7,
    kCtrlCmsSign = 11,
    kCtrlGetMd = 13,
    kCtrlParamgenCurve = 4097,
    kCtrlParamEnc = 4098,
    kCtrlCofactorMode = 4099,
    kCtrlKdfType = 4100,
    kCtrlKdfMd = 4101,
    kCtrlGetKdfMd = 4102,
    kCtrlKdfOutlen = 4103,
    kCtrlGetKdfOutlen = 4104,
    kCtrlKdfUkm = 4105,
    kCtrlGetKdfUkm = 4106,
};

// Both kinds are nonzero, so zero-filled data needs kdf_kind set explicitly.
constexpr int kKdfNone = 1;
constexpr int kKdfX963 = 2;

// Per-context data, created zero-filled.
struct EC_PKEY_OP_DATA {
    // Owned. Replaced when a new curve is chosen and released at teardown.
    EC_GROUP* generation_group;
    const EVP_MD* signature_digest;  // borrowed
    // Owned duplicate of the context's key with the cofactor flag forced on or off. Null means
    // derivation uses the context's key itself.
    EC_KEY* cofactor_key;
    int8_t cofactor_setting;  // -1 the key's own, 0 off, 1 on
    uint8_t kdf_kind;
    const EVP_MD* kdf_digest;  // borrowed
    // Owned, although it arrives from the caller: the control stores the pointer without copying
    // the bytes.
    unsigned char* kdf_shared_info;
    uint32_t kdf_shared_info_length;
    // With the KDF on, the caller's output length must equal this exactly.
    uint32_t kdf_output_length;
};

EC_PKEY_OP_DATA* data_of(const EVP_PKEY_CTX* ctx) { return static_cast<EC_PKEY_OP_DATA*>(ctx->data); }

// The result is borrowed, so callers here do not release it.
EC_KEY* key_of(const EVP_PKEY* pk) { return pk != nullptr ? EVP_PKEY_borrow_EC_KEY(pk) : nullptr; }

EC_PKEY_OP_DATA* new_data(const char* func) {
    auto* d = static_cast<EC_PKEY_OP_DATA*>(VARL_zalloc(sizeof(EC_PKEY_OP_DATA)));
    if (d == nullptr) {
        EC_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // These two defaults are not zero, so the zero fill alone would mean "cofactor off" and an
    // unknown KDF kind.
    d->cofactor_setting = -1;
    d->kdf_kind = kKdfNone;
    return d;
}

int digest_type(const EC_PKEY_OP_DATA* d) {
    return d->signature_digest != nullptr ? EVP_MD_nid_of(d->signature_digest) : kNidSha1;
}

// 64 is kNidSha1, so the fallback in digest_type is itself on this list.
bool signature_digest_allowed(int nid) {
    switch (nid) {
        case 64: case 416: case 675: case 672: case 673: case 674:
        case 1096: case 1097: case 1098: case 1099: case 1143:
            return true;
        default:
            return false;
    }
}

int pkey_ec_init(EVP_PKEY_CTX* ctx) {
    EC_PKEY_OP_DATA* d = new_data("pkey_ec_init");
    if (d == nullptr) return 0;
    ctx->data = d;
    return 1;
}

// Releases the owned members and leaves the borrowed digests alone. Clearing ctx->data turns a
// second call into a no-op.
void pkey_ec_teardown(EVP_PKEY_CTX* ctx) {
    EC_PKEY_OP_DATA* d = data_of(ctx);
    if (d == nullptr) return;
    EC_GROUP_release(d->generation_group);
    EC_KEY_release(d->cofactor_key);
    VARL_free(d->kdf_shared_info);
    VARL_free(d);
    ctx->data = nullptr;
}

int pkey_ec_duplicate(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src) {
    EC_PKEY_OP_DATA* d = new_data("pkey_ec_init");
    if (d == nullptr) return 0;
    // Attached before the deep copies, so that after a failure part-way the members copied so far
    // are still reachable from dst for pkey_ec_teardown.
    dst->data = d;
    const EC_PKEY_OP_DATA* s = data_of(src);
    if (s->generation_group != nullptr && (d->generation_group = EC_GROUP_duplicate(s->generation_group)) == nullptr)
        return 0;
    // Digests are borrowed, so the pointer is shared; the group, key and shared info get their own
    // copies because both contexts free theirs.
    d->signature_digest = s->signature_digest;
    if (s->cofactor_key != nullptr && (d->cofactor_key = EC_KEY_duplicate(s->cofactor_key)) == nullptr) return 0;
    d->kdf_kind = s->kdf_kind;
    d->kdf_digest = s->kdf_digest;
    d->kdf_output_length = s->kdf_output_length;
    if (s->kdf_shared_info != nullptr) {
        if ((d->kdf_shared_info = static_cast<unsigned char*>(
                 VARL_memdup(s->kdf_shared_info, s->kdf_shared_info_length))) == nullptr)
            return 0;
        // Set after the copy has succeeded, so the length is not left nonzero beside a null
        // pointer.
        d->kdf_shared_info_length = s->kdf_shared_info_length;
    }
    return 1;
}

int pkey_ec_paramgen(EVP_PKEY_CTX* ctx, EVP_PKEY* pk) {
    const EC_PKEY_OP_DATA* d = data_of(ctx);
    if (d->generation_group == nullptr) {
        EC_RAISE(EC_R_NO_PARAMETERS_SET);
        return 0;
    }
    EC_KEY* key = EC_KEY_create();
    // pk takes the key over when the attach succeeds, which is the last step; a failure in the
    // chain leaves it ours to release.
    if (key == nullptr || !EC_KEY_put_group(key, d->generation_group) || !EVP_PKEY_attach_key(pk, kTypeEc, key)) {
        EC_KEY_release(key);
        return 0;
    }
    return 1;
}

int pkey_ec_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY* pk) {
    const EC_PKEY_OP_DATA* d = data_of(ctx);
    // Parameters can come from the context's key or from a chosen curve. When both are present the
    // key's are used.
    if (ctx->pkey == nullptr && d->generation_group == nullptr) {
        EC_RAISE(EC_R_NO_PARAMETERS_SET);
        return 0;
    }
    EC_KEY* key = EC_KEY_create();
    if (key == nullptr) return 0;
    // Attached while still empty, because EVP_PKEY_copy_parameters works on pk and not on a bare
    // EC_KEY.
    if (!EVP_PKEY_attach_key(pk, kTypeEc, key)) {
        EC_KEY_release(key);
        return 0;
    }
    // From here the output owns the key, also when a later step fails.
    if (ctx->pkey != nullptr) {
        if (!EVP_PKEY_copy_parameters(pk, ctx->pkey)) return 0;
    } else if (!EC_KEY_put_group(key, d->generation_group)) {
        return 0;
    }
    return EC_KEY_generate_key(key_of(pk));
}

// A null sig asks for the upper bound; a real call then writes the actual length, which may be
// smaller because DER integers vary in size.
int pkey_ec_sign(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    EC_KEY* key = key_of(ctx->pkey);
    const int max = ECDSA_max_signature_size(key);
    if (max < 1) return 0;
    if (sig == nullptr) {
        *siglen = static_cast<size_t>(max);
        return 1;
    }
    // The buffer must hold the maximum, even if this signature would turn out shorter, since the
    // length is not known before signing.
    if (*siglen < static_cast<size_t>(max)) {
        EC_RAISE(EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    unsigned int produced = 0;
    const int r = ECDSA_sign_to_der(digest_type(data_of(ctx)), tbs, static_cast<int>(tbslen), sig, &produced, key);
    // Zero and negative results pass through unchanged, and *siglen is not updated.
    if (r <= 0) return r;
    *siglen = produced;
    return 1;
}

// Returns the ECDSA_verify result as it is, so callers must compare with 1 and not just test for
// nonzero: a negative value means an error.
int pkey_ec_check_signature(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                            size_t tbslen) {
    return ECDSA_verify(digest_type(data_of(ctx)), tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen),
                        key_of(ctx->pkey));
}

// Produces the raw shared x. pkey_ec_kdf_derive calls it twice when a KDF is set, first for the
// length and then for the bytes.
int pkey_ec_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen) {
    const EC_KEY* peer = key_of(ctx->peerkey);
    if (ctx->pkey == nullptr || peer == nullptr) {
        EC_RAISE_AS("pkey_ec_derive", EC_R_KEYS_NOT_SET);
        return 0;
    }
    const EC_PKEY_OP_DATA* d = data_of(ctx);
    // The duplicate exists when a cofactor mode was forced on a curve with a cofactor other than
    // 1; its flag then overrides the key's own.
    const EC_KEY* own = d->cofactor_key != nullptr ? d->cofactor_key : key_of(ctx->pkey);
    if (own == nullptr) {
        EC_RAISE_AS("pkey_ec_derive", EC_R_KEYS_NOT_SET);
        return 0;
    }
    if (key == nullptr) {
        // Rounds the field degree up to whole bytes: 521 bits give (521 + 7) / 8 = 66.
        const EC_GROUP* g = EC_KEY_peek_group(own);
        if (g == nullptr) return 0;
        *keylen = static_cast<size_t>(EC_GROUP_get_degree(g) + 7) / 8;
        return 1;
    }
    // The null last argument means no KDF callback, so the output is the plain x coordinate.
    const int r = ECDH_compute_key(key, *keylen, EC_KEY_peek_public_point(peer), own, nullptr);
    if (r <= 0) return 0;
    *keylen = static_cast<size_t>(r);
    return 1;
}

int pkey_ec_kdf_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen) {
    const EC_PKEY_OP_DATA* d = data_of(ctx);
    // Without a KDF the length rules are those of pkey_ec_derive, and kdf_output_length plays no
    // part.
    if (d->kdf_kind == kKdfNone) return pkey_ec_derive(ctx, key, keylen);
    if (key == nullptr) {
        *keylen = d->kdf_output_length;
        return 1;
    }
    // A larger buffer is refused too: with 48 configured, *keylen must be 48.
    if (*keylen != d->kdf_output_length) return 0;
    size_t zlen = 0;
    if (!pkey_ec_derive(ctx, nullptr, &zlen)) return 0;
    auto* z = static_cast<unsigned char*>(VARL_malloc(zlen));
    if (z == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The KDF runs just when the second derivation succeeded, so it does not read an unfilled z.
    const int ok = pkey_ec_derive(ctx, z, &zlen) &&
                   varl_ecdh_derive_x963_kdf(key, *keylen, z, zlen, d->kdf_shared_info, d->kdf_shared_info_length,
                                             d->kdf_digest, ctx->libctx, ctx->propquery);
    // Reached on success and failure alike, because z holds the shared secret and must be wiped
    // before it is freed.
    VARL_clear_free(z, zlen);
    return ok;
}

// Mode -2 is a query, -1 returns to the key's own flag, and 0 or 1 forces cofactor use off or on.
// A result of -2 means the request is not supported.
int cofactor_control(EVP_PKEY_CTX* ctx, EC_PKEY_OP_DATA* d, int mode) {
    const EC_KEY* key = key_of(ctx->pkey);
    if (mode == -2) {
        // An explicit setting answers first; otherwise the flag on the context's key decides.
        if (d->cofactor_setting != -1) return d->cofactor_setting;
        return key != nullptr && (EC_KEY_query_flags(key) & EC_KEY_COFACTOR_ECDH) != 0 ? 1 : 0;
    }
    if (mode < -1 || mode > 1) return -2;
    d->cofactor_setting = static_cast<int8_t>(mode);
    // Dropping the duplicate is what makes pkey_ec_derive fall back to the context's key.
    if (mode == -1) {
        EC_KEY_release(d->cofactor_key);
        d->cofactor_key = nullptr;
        return 1;
    }
    // The override works by flagging an EC_KEY duplicate, which is not offered for a key held by a
    // key manager.
    if (ctx->pkey != nullptr && ctx->pkey->keymgmt != nullptr) {
        EC_RAISE_AS("pkey_ec_ctrl", ERR_R_UNSUPPORTED);
        return 0;
    }
    const EC_GROUP* group = key != nullptr ? EC_KEY_peek_group(key) : nullptr;
    if (group == nullptr) return -2;
    const BIGNUM* h = EC_GROUP_peek_cofactor(group);
    // Multiplying by a cofactor of 1 changes nothing, so both modes give the same secret and no
    // duplicate is needed.
    if (h != nullptr && BN_equals_one(h)) return 1;
    // An existing duplicate is reused, so going from 1 to 0 just clears its flag. The context's
    // key is left unmodified.
    if (d->cofactor_key == nullptr && (d->cofactor_key = EC_KEY_duplicate(key)) == nullptr) return 0;
    if (mode == 1)
        EC_KEY_add_flags(d->cofactor_key, EC_KEY_COFACTOR_ECDH);
    else
        EC_KEY_drop_flags(d->cofactor_key, EC_KEY_COFACTOR_ECDH);
    return 1;
}

// Setters return 1, or 0 with an error raised; -2 marks an unknown control or an unsupported
// value. Some queries return their answer directly instead.
int pkey_ec_ctrl(EVP_PKEY_CTX* ctx, int type, int p1, void* p2) {
    EC_PKEY_OP_DATA* d = data_of(ctx);
    switch (type) {
        case kCtrlParamgenCurve: {
            // Built before the old group is released, so an unknown curve leaves the earlier
            // choice in place.
            EC_GROUP* group = EC_GROUP_new_by_curve_nid(p1);
            if (group == nullptr) {
                EC_RAISE_AS("pkey_ec_ctrl", EC_R_INVALID_CURVE);
                return 0;
            }
            EC_GROUP_release(d->generation_group);
            d->generation_group = group;
            return 1;
        }
        case kCtrlParamEnc:
            if (d->generation_group == nullptr) {
                EC_RAISE_AS("pkey_ec_ctrl", EC_R_NO_PARAMETERS_SET);
                return 0;
            }
            // Changes the stored group itself, so choosing a curve again afterwards discards this
            // setting.
            EC_GROUP_assign_encoding_kind(d->generation_group, p1);
            return 1;
        case kCtrlCofactorMode:
            return cofactor_control(ctx, d, p1);
        case kCtrlKdfType:
            if (p1 == -2) return d->kdf_kind;
            if (p1 != kKdfNone && p1 != kKdfX963) return -2;
            d->kdf_kind = static_cast<uint8_t>(p1);
            return 1;
        case kCtrlKdfMd:
            d->kdf_digest = static_cast<const EVP_MD*>(p2);
            return 1;
        case kCtrlGetKdfMd:
            *static_cast<const EVP_MD**>(p2) = d->kdf_digest;
            return 1;
        case kCtrlKdfOutlen:
            if (p1 <= 0) return -2;
            d->kdf_output_length = static_cast<uint32_t>(p1);
            return 1;
        case kCtrlGetKdfOutlen:
            *static_cast<int32_t*>(p2) = static_cast<int32_t>(d->kdf_output_length);
            return 1;
        case kCtrlKdfUkm:
            // Takes ownership of p2, which must therefore come from the VARL allocator. A null p2
            // clears the shared info and sets its length to 0.
            VARL_free(d->kdf_shared_info);
            d->kdf_shared_info = static_cast<unsigned char*>(p2);
            d->kdf_shared_info_length = p2 != nullptr && p1 > 0 ? static_cast<uint32_t>(p1) : 0;
            return 1;
        // Lends the stored pointer and returns its length; the caller must not free it.
        case kCtrlGetKdfUkm:
            *static_cast<unsigned char**>(p2) = d->kdf_shared_info;
            return static_cast<int>(d->kdf_shared_info_length);
        case kCtrlMd: {
            const auto* md = static_cast<const EVP_MD*>(p2);
            // The digest is vetted here, when set, so signing does not repeat the check.
            if (md == nullptr || !signature_digest_allowed(EVP_MD_nid_of(md))) {
                EC_RAISE_AS("pkey_ec_ctrl", EC_R_INVALID_DIGEST_TYPE);
                return 0;
            }
            d->signature_digest = md;
            return 1;
        }
        case kCtrlGetMd:
            *static_cast<const EVP_MD**>(p2) = d->signature_digest;
            return 1;
        // Accepted with nothing to store, because -2 would tell the caller that the operation is
        // unsupported.
        case kCtrlPeerKey:
        case kCtrlPkcs7Sign:
        case kCtrlDigestInit:
        case kCtrlCmsSign:
            return 1;
        default:
            return -2;
    }
}

// Decimal with leading blanks and a sign, no error detection.
int decimal(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    bool negative = false;
    // The comparison is evaluated before the assignment, and the same step moves past the sign:
    // "-1" sets negative and leaves s at "1".
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    long v = 0;
    // Stops at the first non-digit, so "1x" reads as 1 and text without digits as 0.
    for (; *s >= '0' && *s <= '9' && v < 0x7FFFFFFF; ++s) v = v * 10 + (*s - '0');
    return static_cast<int>(negative ? -v : v);
}

int pkey_ec_ctrl_str(EVP_PKEY_CTX* ctx, const char* type, const char* value) {
    if (std::strcmp(type, "ec_paramgen_curve") == 0) {
        // Tries NIST names such as "P-256", then object short names such as "prime256v1", then
        // long names; 0 means no match so far.
        int nid = EC_curve_nist_to_nid(value);
        if (nid == 0) nid = OBJ_short_name_to_nid(value);
        if (nid == 0) nid = OBJ_long_name_to_nid(value);
        if (nid == 0) {
            EC_RAISE_AS("pkey_ec_ctrl_str", EC_R_INVALID_CURVE);
            return 0;
        }
        return EVP_PKEY_CTX_ctrl(ctx, kTypeEc, EVP_PKEY_OP_TYPE_GEN, kCtrlParamgenCurve, nid, nullptr);
    }
    if (std::strcmp(type, "ec_param_enc") == 0) {
        int kind = -1;
        if (std::strcmp(value, "explicit") == 0)
            kind = EC_ENCODING_EXPLICIT;
        else if (std::strcmp(value, "named_curve") == 0)
            kind = EC_ENCODING_NAMED_CURVE;
        else
            return -2;
        return EVP_PKEY_CTX_ctrl(ctx, kTypeEc, EVP_PKEY_OP_TYPE_GEN, kCtrlParamEnc, kind, nullptr);
    }
    if (std::strcmp(type, "ecdh_kdf_md") == 0) {
        const EVP_MD* md = EVP_find_digest_by_name(value);
        if (md == nullptr) {
            EC_RAISE_AS("pkey_ec_ctrl_str", EC_R_INVALID_DIGEST);
            return 0;
        }
        // The control takes a non-const void pointer; pkey_ec_ctrl casts it back to const, so the
        // digest is not modified.
        return EVP_PKEY_CTX_ctrl(ctx, kTypeEc, EVP_PKEY_OP_DERIVE, kCtrlKdfMd, 0, const_cast<EVP_MD*>(md));
    }
    if (std::strcmp(type, "ecdh_cofactor_mode") == 0) {
        const int mode = decimal(value);
        // Besides bounding the range, this keeps "-2" from reaching cofactor_control, where it
        // would be a query and not a setting.
        if (mode < -1 || mode > 1) return -2;
        return EVP_PKEY_CTX_ctrl(ctx, kTypeEc, EVP_PKEY_OP_DERIVE, kCtrlCofactorMode, mode, nullptr);
    }
    return -2;
}

// The empty initializer leaves hooks not named here null. Derivation gets the KDF wrapper, which
// itself falls back to the raw form.
constexpr EVP_PKEY_METH_OPS make_ops() {
    EVP_PKEY_METH_OPS m{};
    m.pkey_id = kTypeEc;
    m.flags = 0;
    m.init = pkey_ec_init;
    m.copy = pkey_ec_duplicate;
    m.cleanup = pkey_ec_teardown;
    m.paramgen = pkey_ec_paramgen;
    m.keygen = pkey_ec_keygen;
    m.sign = pkey_ec_sign;
    m.verify = pkey_ec_check_signature;
    m.derive = pkey_ec_kdf_derive;
    m.ctrl = pkey_ec_ctrl;
    m.ctrl_str = pkey_ec_ctrl_str;
    return m;
}

constexpr EVP_PKEY_METH_OPS kEcOps = make_ops();

}  // namespace

extern "C" {

const EVP_PKEY_METH_OPS* varl_ec_legacy_key_ops(void) { return &kEcOps; }
const EVP_PKEY_METH_OPS* varl_ec_pkey_method(void) { return &kEcOps; }

}  // extern "C"
