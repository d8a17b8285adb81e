// Turning "cipher", "digest", "properties", "engine" and "mac" parameters
// into fetched methods and configured MAC contexts.
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/evp_impl.h"
#include "internal/evp_links.h"
#include "internal/prov.h"
#include "varnel/err.h"

namespace {

// A string parameter: absent leaves *out alone and succeeds; any type other
// than a UTF-8 string fails.
bool utf8_param(const VARL_PARAM* params, const char* key, const char** out) {
    // The caller sets *out before the call, since an absent key reports success without writing
    // it. That lets an optional parameter keep its default.
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (!p) return true;
    if (p->data_type != VARL_PARAM_UTF8_STRING) return false;
    *out = static_cast<const char*>(p->data);
    return true;
}

// Shared loader behind the digest and cipher holders; the member pointers and the three callables
// supply what differs. The fetched member owns a reference, while the in_use member is what
// callers read and owns nothing: it equals fetched, or points at an application's record while
// fetched is null. Absent parameters, or a list without the key, leave the held method as it was
// and return 1.
template <class Holder, class Method, class Obtain, class Find, class Release>
int holder_load(Holder* h, Method* Holder::*fetched, const Method* Holder::*in_use, const VARL_PARAM* params,
                VARL_LIBRARY_CONTEXT* ctx, const char* key, Obtain obtain, Find find, Release release) {
    if (!params) return 1;
    const char* propq = nullptr;
    // This runs before the key is looked up, so a list that names no method still drops the held
    // engine and takes the one given, if there is one.
    if (!varl_prov_load_common_params(params, &propq, &h->engine)) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (!p) return 1;
    if (p->data_type != VARL_PARAM_UTF8_STRING) return 0;
    const char* name = static_cast<const char*>(p->data);
    Method*& got = h->*fetched;
    const Method*& use = h->*in_use;
    // A failed fetch may leave errors queued. The mark lets them be discarded when the fallback
    // record serves instead, and kept for the caller when nothing was found.
    ERR_place_mark();
    // The old reference goes before the fetch, so a failed load leaves the holder without its
    // former method rather than silently still using it.
    release(got);
    got = obtain(ctx, name, propq);
    use = got;
    // Only an application's own method stands in for a failed fetch.
    if (!use) {
        // The record goes into the in-use pointer alone. With fetched still null, clearing or
        // copying the holder takes and drops no reference on it.
        const Method* record = find(name);
        if (record && record->origin != EVP_ORIG_GLOBAL) use = record;
    }
    if (use)
        ERR_unwind_to_mark();
    else
        ERR_drop_last_mark();
    return use != nullptr;
}

// State passed through the name walk's void pointer to match_row.
struct TableMatch {
    const VARL_PROV_NID_NAME* table;
    size_t count;
    size_t first;  // the first row matched so far; count for none
};

// Equal but for ASCII case, as the name map compares names.
bool same_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int x = tamzel::ascii::to_lower(static_cast<unsigned char>(*a));
        // Strings of different length stop here too: for "ab" and "abc" the third step compares 0
        // with 'c', so neither string is read past its end.
        if (x != tamzel::ascii::to_lower(static_cast<unsigned char>(*b))) return false;
        if (x == 0) return true;
    }
}

// Searching just below the best row so far makes the lowest row win, whatever order the names
// arrive in. With the approved table, "SHA2-256" sets first to 2; a later "SHA1" lowers it to 0,
// while "SHA2-512" in row 4 would no longer be looked at.
void match_row(const char* name, void* data) {
    auto* m = static_cast<TableMatch*>(data);
    for (size_t i = 0; i < m->first; i++)
        if (same_nocase(name, m->table[i].name)) {
            m->first = i;
            break;
        }
}

const VARL_PROV_NID_NAME kApprovedDigests[] = {
    {64, "SHA1"},       {675, "SHA2-224"},      {672, "SHA2-256"},      {673, "SHA2-384"},
    {674, "SHA2-512"},  {1094, "SHA2-512/224"}, {1095, "SHA2-512/256"}, {1096, "SHA3-224"},
    {1097, "SHA3-256"}, {1098, "SHA3-384"},     {1099, "SHA3-512"},
};

}  // namespace

extern "C" {

// *engine must be null or an initialised reference on entry, because it is finished here. A
// mistyped "properties" fails before the engine is touched; later failures leave *engine null. The
// query string points into params and lives no longer than they do.
int varl_prov_load_common_params(const VARL_PARAM* params, const char** propquery, struct engine_st** engine) {
    *propquery = nullptr;
    if (!utf8_param(params, "properties", propquery)) return 0;
    ENGINE_finish(*engine);
    *engine = nullptr;
    const char* id = nullptr;
    if (!VARL_PARAM_find_const(params, "engine")) return 1;
    if (!utf8_param(params, "engine", &id)) return 0;
    ENGINE* e = ENGINE_by_id(id);
    if (!e) return 0;
    // ENGINE_init takes the functional reference that the holder keeps and later ends with
    // ENGINE_finish. The lookup reference from ENGINE_by_id is dropped whether or not that worked.
    int ok = ENGINE_init(e);
    ENGINE_release(e);
    if (!ok) return 0;
    *engine = e;
    return 1;
}

int varl_prov_digest_holder_load(PROV_DIGEST_HOLDER* h, const VARL_PARAM* params, VARL_LIBRARY_CONTEXT* ctx) {
    return holder_load(h, &PROV_DIGEST_HOLDER::fetched, &PROV_DIGEST_HOLDER::md, params, ctx, "digest",
                       EVP_MD_obtain, EVP_find_digest_by_name, EVP_MD_release);
}

void varl_prov_digest_holder_clear(PROV_DIGEST_HOLDER* h) {
    EVP_MD_release(h->fetched);
    ENGINE_finish(h->engine);
    *h = PROV_DIGEST_HOLDER{};
}

// Both references are taken before dst is written, so a failure leaves dst unchanged and gives the
// engine reference back. What dst held before is overwritten, not released, so it must own nothing
// on entry.
int varl_prov_digest_holder_copy(PROV_DIGEST_HOLDER* dst, const PROV_DIGEST_HOLDER* src) {
    if (src->engine && !ENGINE_init(src->engine)) return 0;
    if (src->fetched && !EVP_MD_add_ref(src->fetched)) {
        ENGINE_finish(src->engine);
        return 0;
    }
    *dst = *src;
    return 1;
}

const EVP_MD* varl_prov_digest_holder_digest(const PROV_DIGEST_HOLDER* h) { return h->md; }
struct engine_st* varl_prov_digest_holder_engine(const PROV_DIGEST_HOLDER* h) { return h->engine; }

// Unlike the load function, this has no fallback to application records and leaves the engine
// alone; a failed fetch leaves both pointers null.
const EVP_MD* varl_prov_digest_holder_fetch(PROV_DIGEST_HOLDER* h, VARL_LIBRARY_CONTEXT* ctx, const char* name,
                                            const char* propquery) {
    EVP_MD_release(h->fetched);
    h->md = h->fetched = EVP_MD_obtain(ctx, name, propquery);
    return h->md;
}

int varl_prov_cipher_holder_load(PROV_CIPHER_HOLDER* h, const VARL_PARAM* params, VARL_LIBRARY_CONTEXT* ctx) {
    return holder_load(h, &PROV_CIPHER_HOLDER::fetched, &PROV_CIPHER_HOLDER::cipher, params, ctx, "cipher",
                       EVP_CIPHER_obtain, EVP_find_cipher_by_name, EVP_CIPHER_release);
}

void varl_prov_cipher_holder_clear(PROV_CIPHER_HOLDER* h) {
    EVP_CIPHER_release(h->fetched);
    ENGINE_finish(h->engine);
    *h = PROV_CIPHER_HOLDER{};
}

int varl_prov_cipher_holder_copy(PROV_CIPHER_HOLDER* dst, const PROV_CIPHER_HOLDER* src) {
    if (src->engine && !ENGINE_init(src->engine)) return 0;
    if (src->fetched && !EVP_CIPHER_add_ref(src->fetched)) {
        ENGINE_finish(src->engine);
        return 0;
    }
    *dst = *src;
    return 1;
}

const EVP_CIPHER* varl_prov_cipher_holder_cipher(const PROV_CIPHER_HOLDER* h) { return h->cipher; }
struct engine_st* varl_prov_cipher_holder_engine(const PROV_CIPHER_HOLDER* h) { return h->engine; }

// Arguments take precedence: params are consulted for the digest, cipher and engine just where the
// argument is null. The property query and key come from the arguments alone.
int varl_prov_macctx_apply(EVP_MAC_CTX* macctx, const VARL_PARAM* params, const char* ciphername,
                           const char* mdname, const char* engine, const char* properties, const unsigned char* key,
                           size_t keylen) {
    if (params && (!(mdname || utf8_param(params, "digest", &mdname)) ||
                   !(ciphername || utf8_param(params, "cipher", &ciphername)) ||
                   !(engine || utf8_param(params, "engine", &engine))))
        return 0;
    // Five optional entries and the terminator fill the six slots, so another parameter needs a
    // larger array. With a digest and a key alone, three are used: "digest", "key" and the
    // terminator.
    VARL_PARAM mac_params[6];
    VARL_PARAM* mp = mac_params;
    if (mdname) *mp++ = VARL_PARAM_make_utf8_string("digest", const_cast<char*>(mdname), 0);
    if (ciphername) *mp++ = VARL_PARAM_make_utf8_string("cipher", const_cast<char*>(ciphername), 0);
    if (properties) *mp++ = VARL_PARAM_make_utf8_string("properties", const_cast<char*>(properties), 0);
    if (engine) *mp++ = VARL_PARAM_make_utf8_string("engine", const_cast<char*>(engine), 0);
    if (key) *mp++ = VARL_PARAM_make_octet_string("key", const_cast<unsigned char*>(key), keylen);
    *mp = VARL_PARAM_make_terminator();
    return EVP_MAC_CTX_apply_params(macctx, mac_params);
}

// With a MAC name, from the argument or else from "mac", the context is replaced; without one, an
// existing context is reconfigured, and having no context either counts as success. A failure once
// configuring has begun disposes of the context and nulls the pointer.
int varl_prov_macctx_load(EVP_MAC_CTX** macctx, const VARL_PARAM* params, const char* macname,
                          const char* ciphername, const char* mdname, VARL_LIBRARY_CONTEXT* libctx) {
    const char* properties = nullptr;
    if (!macname && !utf8_param(params, "mac", &macname)) return 0;
    if (!utf8_param(params, "properties", &properties)) return 0;
    if (macname) {
        EVP_MAC* mac = EVP_MAC_obtain(libctx, macname, properties);
        EVP_MAC_CTX_dispose(*macctx);
        *macctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        EVP_MAC_release(mac);
        if (!*macctx) return 0;
    }
    if (!*macctx) return 1;
    if (varl_prov_macctx_apply(*macctx, params, ciphername, mdname, nullptr, properties, nullptr, 0)) return 1;
    EVP_MAC_CTX_dispose(*macctx);
    *macctx = nullptr;
    return 0;
}

int varl_prov_digest_nid_from_table(const EVP_MD* md, const VARL_PROV_NID_NAME* table, size_t count) {
    if (!md) return 0;
    // A fetched digest: one walk of its names finds the first row naming it
    // (name-map names compare without case), not a lookup per row.
    TableMatch m{table, count, count};
    // If the digest has no provider, or the walk reports failure, control falls to the row-by-row
    // test below, which also returns the first matching row. A result of 0 means no match, so no
    // row may use 0 as its number.
    if (md->prov && count > 0 && EVP_MD_each_name(md, &match_row, &m)) return m.first < count ? table[m.first].nid : 0;
    for (size_t i = 0; i < count; i++)
        if (EVP_MD_matches_name(md, table[i].name)) return table[i].nid;
    return 0;
}

int varl_prov_approved_digest_nid(const EVP_MD* md) {
    return varl_prov_digest_nid_from_table(md, kApprovedDigests, sizeof kApprovedDigests / sizeof kApprovedDigests[0]);
}

}  // extern "C"
