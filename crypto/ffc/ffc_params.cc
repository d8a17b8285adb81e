// The finite-field parameter record: set-up, ownership, copy, comparison,
// parameter arrays and printing.
#include <cstring>

#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/param_set.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"

namespace {

// Frees a number the record owns; the table's numbers stay.
void drop(BIGNUM* a, bool wipe) {
    if (a == nullptr || varl_ffc_number_is_shared(a)) return;
    if (wipe)
        BN_wipe_and_destroy(a);
    else
        BN_destroy(a);
}

// Takes ownership of v. A null v keeps the present number, so a caller can hand over only the
// numbers that change; the field's own pointer is skipped because dropping it would free the
// number being stored.
void replace(BIGNUM** field, BIGNUM* v) {
    if (v == nullptr || v == *field) return;
    drop(*field, false);
    *field = v;
}

// Two nulls are equal, and a null never equals a number.
bool same_number(const BIGNUM* a, const BIGNUM* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return BN_compare(a, b) == 0;
}

// Reads a big number when the key is present; false on a read failure.
bool read_number(const VARL_PARAM* array, const char* key, BIGNUM** out) {
    const VARL_PARAM* p = VARL_PARAM_find_const(array, key);
    // An absent key is not an error: *out stays as the caller set it.
    if (p == nullptr) return true;
    return VARL_PARAM_read_bignum(p, out) != 0;
}

// Sets or clears the bit only when the key is present; an absent key leaves the earlier choice in
// force.
bool read_flag(const VARL_PARAM* array, const char* key, ffc_params* params, unsigned int bit) {
    const VARL_PARAM* p = VARL_PARAM_find_const(array, key);
    if (p == nullptr) return true;
    int v = 0;
    if (!VARL_PARAM_read_int(p, &v)) return false;
    varl_ffc_params_switch_flags(params, bit, v);
    return true;
}

// Reads through a local so that a failed read leaves the field as it was.
bool read_int_into(const VARL_PARAM* array, const char* key, int32_t* field) {
    const VARL_PARAM* p = VARL_PARAM_find_const(array, key);
    if (p == nullptr) return true;
    int v = 0;
    if (!VARL_PARAM_read_int(p, &v)) return false;
    *field = v;
    return true;
}

// Refuses other data types and a null string, so callers may use *out without a test of their own.
bool utf8_of(const VARL_PARAM* p, const char** out) {
    return p->data_type == VARL_PARAM_UTF8_STRING && VARL_PARAM_read_utf8_view(p, out) && *out != nullptr;
}

// A null number counts as success and writes nothing, so the optional numbers need no test at the
// call.
bool put_number(VARL_PARAM_BLD* bld, VARL_PARAM* array, const char* key, const BIGNUM* v) {
    return v == nullptr || varl_param_put_bignum(bld, array, key, v);
}

}  // namespace

extern "C" {

// Overwrites the pointers without freeing them, so a record that already owns numbers or strings
// goes through varl_ffc_params_clear instead. -1 marks the counter and the generator index as
// unset, since 0 is a usable value for both.
void varl_ffc_params_setup_defaults(ffc_params* params) {
    std::memset(params, 0, sizeof(*params));
    params->pcounter = -1;
    params->gindex = -1;
    params->flags = FFC_PARAM_FLAG_VALIDATE_PQG;
}

// Leaves the record ready for reuse: the final reset nulls the freed pointers, so a second clear
// finds nothing to free.
void varl_ffc_params_clear(ffc_params* params) {
    drop(params->p, false);
    drop(params->q, false);
    drop(params->g, false);
    drop(params->j, false);
    VARL_free(params->seed);
    VARL_free(params->mdname);
    VARL_free(params->mdprops);
    varl_ffc_params_setup_defaults(params);
}

// Takes ownership of the non-null arguments; a null leaves that number in place. finish_g relies
// on this to keep p and q when only g is new.
void varl_ffc_params_take_pqg(ffc_params* params, BIGNUM* p, BIGNUM* q, BIGNUM* g) {
    replace(&params->p, p);
    replace(&params->q, q);
    replace(&params->g, g);
}

// The numbers stay owned by the record and are good only until it replaces or clears them.
void varl_ffc_params_peek_pqg(const ffc_params* params, const BIGNUM** p, const BIGNUM** q, const BIGNUM** g) {
    if (p != nullptr) *p = params->p;
    if (q != nullptr) *q = params->q;
    if (g != nullptr) *g = params->g;
}

// Takes ownership of j. Unlike varl_ffc_params_take_pqg, a null here removes the present cofactor.
void varl_ffc_params_take_cofactor(ffc_params* params, BIGNUM* j) {
    if (j == params->j) return;
    drop(params->j, false);
    params->j = j;
}

int varl_ffc_params_store_seed(ffc_params* params, const unsigned char* seed, size_t length) {
    if (params == nullptr) return 0;
    // The record's own seed can come back in, as it does when generation ran from it; going on
    // would free the bytes about to be copied.
    if (seed != nullptr && seed == params->seed) return 1;
    VARL_free(params->seed);
    params->seed = nullptr;
    params->seedlen = 0;
    // An empty or null seed leaves the record without one, with pointer and length both cleared.
    if (seed != nullptr && length != 0) {
        params->seed = static_cast<unsigned char*>(VARL_memdup(seed, length));
        if (params->seed == nullptr) return 0;
        params->seedlen = static_cast<uint32_t>(length);
    }
    return 1;
}

// Seed and counter belong together: verification replays the search from the seed up to this
// counter.
int varl_ffc_params_store_generation_data(ffc_params* params, const unsigned char* seed, size_t length,
                                          int pcounter) {
    if (params == nullptr || !varl_ffc_params_store_seed(params, seed, length)) return 0;
    params->pcounter = pcounter;
    return 1;
}

// *seed is the record's own buffer, not a copy, and null when there is no seed.
void varl_ffc_params_peek_generation_data(const ffc_params* params, unsigned char** seed, size_t* length,
                                          int* pcounter) {
    if (seed != nullptr) *seed = params->seed;
    if (length != nullptr) *length = params->seedlen;
    if (pcounter != nullptr) *pcounter = params->pcounter;
}

void varl_ffc_params_store_gindex(ffc_params* params, int index) { params->gindex = index; }
void varl_ffc_params_store_pcounter(ffc_params* params, int index) { params->pcounter = index; }
void varl_ffc_params_store_hindex(ffc_params* params, int index) { params->h = index; }
void varl_ffc_params_store_flags(ffc_params* params, unsigned int flags) { params->flags = flags; }

void varl_ffc_params_switch_flags(ffc_params* params, unsigned int bits, int on) {
    if (on)
        params->flags |= bits;
    else
        params->flags &= ~bits;
}

// The strings are copied: the caller's arrays need not outlive the record.
int varl_ffc_params_use_digest(ffc_params* params, const char* name, const char* properties) {
    // Both copies are made before the old strings go, so a failure leaves the record unchanged and
    // the arguments may even be the record's own strings. A null argument clears its string.
    char* n = nullptr;
    char* pr = nullptr;
    if (name != nullptr && (n = VARL_strdup(name)) == nullptr) return 0;
    if (properties != nullptr && (pr = VARL_strdup(properties)) == nullptr) {
        VARL_free(n);
        return 0;
    }
    VARL_free(params->mdname);
    VARL_free(params->mdprops);
    params->mdname = n;
    params->mdprops = pr;
    return 1;
}

// Unless ignore_q is set, a record lacking q differs from one that has it.
int varl_ffc_params_same_group(const ffc_params* a, const ffc_params* b, int ignore_q) {
    return same_number(a->p, b->p) && same_number(a->g, b->g) && (ignore_q || same_number(a->q, b->q));
}

// Copies into a live record, freeing the numbers and seed it held. A failure returns 0 with dst
// part old and part new, yet each number and the seed is either valid or null, so dst can still be
// cleared.
int varl_ffc_params_duplicate_into(ffc_params* dst, const ffc_params* src) {
    BIGNUM* ffc_params::* const fields[] = {&ffc_params::p, &ffc_params::g, &ffc_params::q, &ffc_params::j};
    for (auto f : fields) {
        BIGNUM* s = src->*f;
        BIGNUM* copy = nullptr;
        if (s != nullptr) {
            // A shared table number is taken by pointer, since drop never frees it; any other
            // number needs its own copy, or both records would free it.
            copy = varl_ffc_number_is_shared(s) ? s : BN_duplicate(s);
            if (copy == nullptr) return 0;
        }
        drop(dst->*f, true);
        dst->*f = copy;
    }
    VARL_free(dst->seed);
    dst->seed = nullptr;
    dst->seedlen = src->seedlen;
    if (src->seed != nullptr) {
        dst->seed = static_cast<unsigned char*>(VARL_memdup(src->seed, src->seedlen));
        if (dst->seed == nullptr) {
            // The length goes back to 0 so that it does not describe a buffer that is not there.
            dst->seedlen = 0;
            return 0;
        }
    }
    dst->nid = src->nid;
    dst->pcounter = src->pcounter;
    dst->h = src->h;
    dst->gindex = src->gindex;
    dst->flags = src->flags;
    dst->keylength = src->keylength;
    return 1;
}

// Loads the keys found in the array. The numbers p, q, g and j stay in locals until every read has
// worked, but the group, the integers, the seed, the flags and the digest go straight into the
// record, so a failed import can leave those changed.
int varl_ffc_params_import(ffc_params* params, const VARL_PARAM* array) {
    if (params == nullptr) return 0;
    BIGNUM* p = nullptr;
    BIGNUM* q = nullptr;
    BIGNUM* g = nullptr;
    BIGNUM* j = nullptr;
    const VARL_PARAM* e = nullptr;
    const char* text = nullptr;
    const char* props = nullptr;

    // The group comes first so that explicit values in the same array override those of the named
    // group.
    if ((e = VARL_PARAM_find_const(array, "group")) != nullptr) {
        if (!utf8_of(e, &text)) goto fail;
        const FFC_GROUP_ENTRY* row = varl_ffc_named_group_by_name(text);
        if (row == nullptr || !varl_ffc_params_adopt_named_group(params, row)) goto fail;
    }
    if (!read_number(array, "p", &p) || !read_number(array, "q", &q) || !read_number(array, "g", &g)) goto fail;
    if (!read_int_into(array, "gindex", &params->gindex) || !read_int_into(array, "pcounter", &params->pcounter))
        goto fail;
    if (!read_number(array, "j", &j)) goto fail;
    if (!read_int_into(array, "hindex", &params->h)) goto fail;
    if ((e = VARL_PARAM_find_const(array, "seed")) != nullptr) {
        const void* seed = nullptr;
        size_t len = 0;
        if (e->data_type != VARL_PARAM_OCTET_STRING || !VARL_PARAM_read_octet_view(e, &seed, &len) ||
            !varl_ffc_params_store_seed(params, static_cast<const unsigned char*>(seed), len))
            goto fail;
    }
    if (!read_flag(array, "validate-pq", params, FFC_PARAM_FLAG_VALIDATE_PQ) ||
        !read_flag(array, "validate-g", params, FFC_PARAM_FLAG_VALIDATE_G) ||
        !read_flag(array, "validate-legacy", params, FFC_PARAM_FLAG_VALIDATE_LEGACY))
        goto fail;
    // Properties count only together with a digest key; alone they are ignored.
    if ((e = VARL_PARAM_find_const(array, "digest")) != nullptr) {
        if (!utf8_of(e, &text)) goto fail;
        const VARL_PARAM* pr = VARL_PARAM_find_const(array, "properties");
        if (pr != nullptr && !utf8_of(pr, &props)) goto fail;
        if (!varl_ffc_params_use_digest(params, text, props)) goto fail;
    }
    // From here the record owns the numbers, and nothing below can fail. An array without p, q or
    // g keeps what the record has, while one without j drops the cofactor.
    varl_ffc_params_take_pqg(params, p, q, g);
    varl_ffc_params_take_cofactor(params, j);
    return 1;
fail:
    BN_destroy(p);
    BN_destroy(q);
    BN_destroy(g);
    BN_destroy(j);
    return 0;
}

// Writes the keys that varl_ffc_params_import reads and stops at the first failure, so the output
// may then be partial.
int varl_ffc_params_export(const ffc_params* params, VARL_PARAM_BLD* bld, VARL_PARAM* array) {
    if (params == nullptr) return 0;
    if (!put_number(bld, array, "p", params->p) || !put_number(bld, array, "q", params->q) ||
        !put_number(bld, array, "g", params->g) || !put_number(bld, array, "j", params->j))
        return 0;
    if (!varl_param_put_int(bld, array, "gindex", params->gindex) ||
        !varl_param_put_int(bld, array, "pcounter", params->pcounter) ||
        !varl_param_put_int(bld, array, "hindex", params->h))
        return 0;
    if (params->seed != nullptr &&
        !varl_param_put_octet_string(bld, array, "seed", params->seed, params->seedlen))
        return 0;
    // An id whose name cannot be found fails the export rather than leaving the group out
    // unnoticed.
    if (params->nid != 0) {
        const char* name = varl_ffc_named_group_peek_name(varl_ffc_named_group_by_id(params->nid));
        if (name == nullptr || !varl_param_put_utf8_string(bld, array, "group", name)) return 0;
    }
    // The comparison with 0 turns a flag bit of any position into 0 or 1, which import reads back
    // as off or on.
    if (!varl_param_put_int(bld, array, "validate-pq", (params->flags & FFC_PARAM_FLAG_VALIDATE_PQ) != 0) ||
        !varl_param_put_int(bld, array, "validate-g", (params->flags & FFC_PARAM_FLAG_VALIDATE_G) != 0) ||
        !varl_param_put_int(bld, array, "validate-legacy", (params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) != 0))
        return 0;
    if (params->mdname != nullptr && !varl_param_put_utf8_string(bld, array, "digest", params->mdname)) return 0;
    if (params->mdprops != nullptr && !varl_param_put_utf8_string(bld, array, "properties", params->mdprops))
        return 0;
    return 1;
}

int varl_ffc_params_print_bio(BIO* bio, const ffc_params* params, int indent) {
    if (!ASN1_print_bignum(bio, "prime P:", params->p, nullptr, indent) ||
        !ASN1_print_bignum(bio, "generator G:", params->g, nullptr, indent))
        return 0;
    if (params->q != nullptr && !ASN1_print_bignum(bio, "subgroup order Q:", params->q, nullptr, indent)) return 0;
    if (params->j != nullptr && !ASN1_print_bignum(bio, "subgroup factor:", params->j, nullptr, indent)) return 0;
    if (params->seed != nullptr) {
        if (!BIO_pad_spaces(bio, indent, 128) || BIO_puts(bio, "seed:") <= 0) return 0;
        for (uint32_t i = 0; i < params->seedlen; ++i) {
            // A new line starts before bytes 0, 15, 30 and so on, so a 20-byte seed takes lines of
            // 15 and 5 bytes. The last byte gets no colon.
            if (i % 15 == 0 && (BIO_puts(bio, "\n") <= 0 || !BIO_pad_spaces(bio, indent + 4, 128))) return 0;
            if (BIO_format(bio, "%02x%s", params->seed[i], i + 1 == params->seedlen ? "" : ":") <= 0) return 0;
        }
        if (BIO_puts(bio, "\n") <= 0) return 0;
    }
    // -1 means that no counter is known; 0 is a real counter and is printed.
    if (params->pcounter != -1) {
        if (!BIO_pad_spaces(bio, indent, 128) || BIO_format(bio, "counter: %d\n", params->pcounter) <= 0) return 0;
    }
    return 1;
}

}  // extern "C"
