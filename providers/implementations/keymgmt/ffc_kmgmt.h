// What the DH, DHX and DSA key managers share: the FFC generation fields
// both read, the progress bridge, and the fixed-time value compare.
#ifndef TAMZEL_PROVIDERS_KEYMGMT_FFC_KMGMT_H
#define TAMZEL_PROVIDERS_KEYMGMT_FFC_KMGMT_H

#include <cstddef>

#include "internal/call.h"
#include "internal/ctype.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/prov_helpers.h"
#include "varnel/bn.h"
#include "varnel/core_dispatch.h"
#include "varnel/crypto.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

namespace tamzel::ffc_kmgmt {

using tamzel::prov::libctx_of;

inline bool same_text_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (tamzel::ascii::to_lower(*a) != tamzel::ascii::to_lower(*b)) return false;
    return *a == *b;
}

// Equal values in time that depends on public widths only: both are
// written big-endian at the byte length of the modulus (private values
// lie below it), else at their limb counts.
inline bool fixed_time_equal(const BIGNUM* a, const BIGNUM* b, const BIGNUM* modulus) {
    int width = 0;
    if (modulus != nullptr) {
        width = (BN_bit_length(modulus) + 7) / 8;
    } else {
        const int limbs = a->used > b->used ? a->used : b->used;
        width = limbs * static_cast<int>(sizeof(BN_ULONG));
    }
    if (width == 0) return a->used == 0 && b->used == 0;
    const auto n = static_cast<size_t>(width);
    auto* buf = static_cast<unsigned char*>(VARL_malloc(2 * n));
    if (buf == nullptr) return false;
    // A value wider than the modulus does not fit: no match.
    const bool fits = BN_to_bytes_be_padded(a, buf, width) == width && BN_to_bytes_be_padded(b, buf + n, width) == width;
    int diff = fits ? CRYPTO_compare_fixed_time(buf, buf + n, n) : 1;
    varl_ffc_declassify_bytes(&diff, sizeof diff);  // the verdict is the caller's
    const bool ok = diff == 0;
    VARL_clear_free(buf, 2 * n);
    return ok;
}

// The match rule of the FFC key managers: public values when both have
// one and bit 2 is asked, else private values under bit 1, and with
// bit 4 the same p and g.
inline int match_values(const BIGNUM* pub_a, const BIGNUM* pub_b, const BIGNUM* priv_a, const BIGNUM* priv_b,
                        const ffc_params* fa, const ffc_params* fb, int selection) {
    int ok = 1;
    if ((selection & 0x03) != 0) {
        if ((selection & 0x02) != 0 && pub_a != nullptr && pub_b != nullptr)
            ok = BN_compare(pub_a, pub_b) == 0;
        else if ((selection & 0x01) != 0 && priv_a != nullptr && priv_b != nullptr)
            ok = fixed_time_equal(priv_a, priv_b, fa->p);
        else
            ok = 0;
    }
    if (ok && (selection & 0x04) != 0) ok = varl_ffc_params_same_group(fa, fb, 1);
    return ok ? 1 : 0;
}

// The FIPS 186 inputs of a generation both key-manager families take.
struct FfcGenInputs {
    unsigned char* seed;
    size_t seedlen;
    int gindex;
    int pcounter;
    int hindex;
    char* mdname;
    char* mdprops;
};

inline void release_inputs(FfcGenInputs* in) {
    VARL_clear_free(in->seed, in->seedlen);
    in->seed = nullptr;
    in->seedlen = 0;
    VARL_free(in->mdname);
    VARL_free(in->mdprops);
    in->mdname = in->mdprops = nullptr;
}

inline bool replace_text(const VARL_PARAM* p, char** field) {
    const char* s = nullptr;
    if (p->data_type != VARL_PARAM_UTF8_STRING || !VARL_PARAM_read_utf8_view(p, &s)) return false;
    char* copy = VARL_strdup(s);
    if (copy == nullptr) return false;
    VARL_free(*field);
    *field = copy;
    return true;
}

// "gindex", "pcounter", "hindex", "seed", "digest", "properties".
inline bool read_inputs(FfcGenInputs* in, const VARL_PARAM* params) {
    const VARL_PARAM* p = nullptr;
    if ((p = VARL_PARAM_find_const(params, "gindex")) != nullptr && !VARL_PARAM_read_int(p, &in->gindex)) return false;
    if ((p = VARL_PARAM_find_const(params, "pcounter")) != nullptr && !VARL_PARAM_read_int(p, &in->pcounter))
        return false;
    if ((p = VARL_PARAM_find_const(params, "hindex")) != nullptr && !VARL_PARAM_read_int(p, &in->hindex)) return false;
    if ((p = VARL_PARAM_find_const(params, "seed")) != nullptr) {
        const void* v = nullptr;
        size_t n = 0;
        if (p->data_type != VARL_PARAM_OCTET_STRING || !VARL_PARAM_read_octet_view(p, &v, &n)) return false;
        VARL_clear_free(in->seed, in->seedlen);
        in->seed = nullptr;
        in->seedlen = 0;
        if (n != 0) {
            in->seed = static_cast<unsigned char*>(VARL_memdup(v, n));
            if (in->seed == nullptr) return false;
            in->seedlen = n;
        }
    }
    if ((p = VARL_PARAM_find_const(params, "digest")) != nullptr && !replace_text(p, &in->mdname)) return false;
    if ((p = VARL_PARAM_find_const(params, "properties")) != nullptr && !replace_text(p, &in->mdprops)) return false;
    return true;
}

// The inputs go to the parameters about to be generated; a template's
// parameters are copied first.
inline bool apply_inputs(ffc_params* dst, const ffc_params* templ, const FfcGenInputs* in) {
    if (templ != nullptr && !varl_ffc_params_duplicate_into(dst, templ)) return false;
    if (in->seed != nullptr && !varl_ffc_params_store_seed(dst, in->seed, in->seedlen)) return false;
    if (in->gindex != -1) {
        varl_ffc_params_store_gindex(dst, in->gindex);
        if (in->pcounter != -1) varl_ffc_params_store_pcounter(dst, in->pcounter);
    } else if (in->hindex != 0) {
        varl_ffc_params_store_hindex(dst, in->hindex);
    }
    return in->mdname == nullptr || varl_ffc_params_use_digest(dst, in->mdname, in->mdprops);
}

// The caller's progress callback and its argument, as a BN_GENCB sees them.
struct Progress {
    varl_param_callback_fn cb;
    void* cbarg;
};

inline int progress_bridge(int stage, int counter, BN_GENCB* gencb) {
    auto* pr = static_cast<Progress*>(BN_GENCB_user_arg(gencb));
    if (pr->cb == nullptr) return 1;
    VARL_PARAM params[] = {VARL_PARAM_make_int("potential", &stage), VARL_PARAM_make_int("iteration", &counter),
                           VARL_PARAM_make_terminator()};
    return tamzel::call(pr->cb, static_cast<const VARL_PARAM*>(params), pr->cbarg);
}

// Writes an integer when the array asks for it; asking without a value
// fails.
inline int write_int(VARL_PARAM* params, const char* key, int value, bool have) {
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    if (p == nullptr) return 1;
    return have && VARL_PARAM_write_int(p, value);
}

// The parts `fill` queues, handed to the export callback.
template <class Fill>
int export_parts(Fill fill, varl_param_callback_fn cb, void* cbarg) {
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    return tamzel::prov::export_built(bld, fill(bld), cb, cbarg);
}

// The import and export descriptor list of a selection.
inline const VARL_PARAM* types_of(int selection, const VARL_PARAM* domain, const VARL_PARAM* keys,
                                  const VARL_PARAM* both) {
    const bool d = (selection & 0x84) != 0;
    const bool k = (selection & 0x03) != 0;
    return d && k ? both : d ? domain : k ? keys : nullptr;
}

}  // namespace tamzel::ffc_kmgmt

// Parameter descriptors both finite-field key managers list.
#define FFC_PQG_TYPES                                                                                         \
    {"p", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"q", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},     \
        {"g", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"j", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, \
        {"gindex", VARL_PARAM_INTEGER, nullptr, 0, 0}, {"pcounter", VARL_PARAM_INTEGER, nullptr, 0, 0},       \
        {"hindex", VARL_PARAM_INTEGER, nullptr, 0, 0}
#define FFC_KEY_TYPES \
    {"pub", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"priv", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}
#define FFC_PARAM_END \
    { nullptr, 0, nullptr, 0, 0 }

#endif
