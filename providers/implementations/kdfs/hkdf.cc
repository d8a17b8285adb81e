// "HKDF" (extract, expand or both) and "TLS13-KDF" (HKDF-Expand-Label and
// the extract step of the TLS 1.3 key schedule) on one context record.
#include <cstring>

#include "internal/constant_time.h"
#include "internal/direct_entries.h"
#include "internal/ffc.h"
#include "internal/wiped.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

constexpr size_t kInfoMax = 2048;
constexpr size_t kLabelMax = 2048;
enum : int { kExtractAndExpand = 0, kExtractOnly = 1, kExpandOnly = 2 };
constexpr unsigned char kZeros[64] = {};
constexpr int kKeyedStates = 2;

// An HMAC state left keyed after a derivation, with a copy of its key: a
// later step under the same key and digest restarts from its pads instead
// of absorbing them again (the TLS 1.3 schedule expands each secret two to
// four times). md is NULL when the state holds no reusable key.
struct KeyedHmac {
    HMAC_STATE* state;
    const EVP_MD* md;
    uint32_t keylen;
    uint32_t last_use;
    unsigned char key[kKdfBlockMax];
};

struct HkdfCtx {
    VARL_PROV_CONTEXT* provctx;
    int mode;
    PROV_DIGEST_HOLDER digest;
    KdfBytes salt, key, prefix, label, data;
    // The info of plain HKDF, in a block of kInfoMax bytes made when info is
    // first given (the TLS 1.3 steps build theirs on the stack): a context
    // of the key schedule is made, zeroed and wiped without it.
    unsigned char* info;
    uint32_t info_len;
    // Kept from one derivation to the next; the context's keys are in
    // them, so they go with reset and free like the key itself.
    KeyedHmac keyed[kKeyedStates];
    uint32_t uses;
    // The digest of the empty message for the digest of that nid (0: none).
    int empty_nid;
    uint32_t empty_len;
    unsigned char empty_hash[EVP_MAX_MD_SIZE];
    static constexpr const char* kNewName = "kdf_hkdf_new";
};

void forget(KeyedHmac& k) {
    k.md = nullptr;
    k.keylen = 0;
    VARNEL_wipe(k.key, sizeof k.key);
}

void release(HkdfCtx* c) {
    for (auto& k : c->keyed) {
        HMAC_STATE_dispose(k.state);
        k.state = nullptr;
        forget(k);
    }
    varl_prov_digest_holder_clear(&c->digest);
    c->salt.release(true);  // TLS 1.3 passes the previous secret as the salt
    c->prefix.release(false);
    c->label.release(false);
    c->data.release(true);
    c->key.release(true);
    if (c->info != nullptr) VARL_clear_free(c->info, kInfoMax);
    c->info = nullptr;
    c->info_len = 0;
}

using Record = KdfRecord<HkdfCtx, release, no_defaults<HkdfCtx>>;

bool ascii_equal_nocase(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

int common_set(HkdfCtx* c, const VARL_PARAM* params) {
    constexpr const char* fn = "hkdf_common_set_ctx_params";
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "mode");
    if (p) {
        int mode = -1;
        if (p->data_type == VARL_PARAM_UTF8_STRING) {
            const char* s = static_cast<const char*>(p->data);
            if (ascii_equal_nocase(s, "EXTRACT_AND_EXPAND"))
                mode = kExtractAndExpand;
            else if (ascii_equal_nocase(s, "EXTRACT_ONLY"))
                mode = kExtractOnly;
            else if (ascii_equal_nocase(s, "EXPAND_ONLY"))
                mode = kExpandOnly;
        } else if (!VARL_PARAM_read_int(p, &mode)) {
            mode = -1;
        }
        if (mode < 0 || mode > 2) {
            raise(fn, PROV_R_INVALID_MODE);
            return 0;
        }
        c->mode = mode;
    }
    return take_replace(params, "key", c->key, true) && take_nonempty(params, "salt", c->salt, true);
}

int hkdf_set(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<HkdfCtx*>(vctx);
    if (!params) return 1;
    if (!common_set(c, params)) return 0;
    if (VARL_PARAM_find_const(params, "info")) {
        if (c->info == nullptr && (c->info = static_cast<unsigned char*>(VARL_malloc(kInfoMax))) == nullptr) {
            raise("hkdf_set_ctx_params", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        VARNEL_wipe(c->info, c->info_len);
        c->info_len = 0;
        if (!take_concat(params, "info", c->info, kInfoMax, c->info_len)) return 0;
    }
    return 1;
}

int tls13_set(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<HkdfCtx*>(vctx);
    if (!params) return 1;
    if (!common_set(c, params)) return 0;
    if (c->mode == kExtractAndExpand) {
        raise("kdf_tls1_3_set_ctx_params", PROV_R_INVALID_MODE);
        return 0;
    }
    if (!take_replace(params, "prefix", c->prefix, false) || !take_replace(params, "label", c->label, false))
        return 0;
    // The context hash lasts until the next set call (a new one replaces
    // it in place; a refused one leaves none).
    const VARL_PARAM* data = VARL_PARAM_find_const(params, "data");
    if (data && take_replace(data, "data", c->data, true)) return 1;
    c->data.release(true);
    return data == nullptr;
}

size_t hkdf_size(HkdfCtx* c, bool* ok) {
    *ok = true;
    if (c->mode != kExtractOnly) return kUnboundedSize;
    const size_t n = digest_size(&c->digest);
    if (!varl_prov_digest_holder_digest(&c->digest)) raise("kdf_hkdf_size", PROV_R_MISSING_MESSAGE_DIGEST);
    *ok = n > 0;
    return n;
}

int hkdf_get(void* vctx, VARL_PARAM* params) {
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    if (!p) return -2;
    bool ok = false;
    const size_t n = hkdf_size(static_cast<HkdfCtx*>(vctx), &ok);
    return ok ? VARL_PARAM_write_size(p, n) : 0;
}

constexpr unsigned char kEmpty[1] = {0};

// An HMAC state begun under key with md: a kept one holding that key, else
// the least recently used one keyed afresh; NULL when none can be made or
// keyed (a failed keying leaves no pads behind). Which kept key matched is
// not secret (the key schedule's order of keys is fixed) and is
// declassified; the comparison itself is constant-time.
HMAC_STATE* keyed_state(HkdfCtx* c, const EVP_MD* md, const unsigned char* key, size_t keylen) {
    if (keylen > 0x7fffffff) return nullptr;
    if (!key) key = kEmpty;
    const uint32_t now = ++c->uses;
    KeyedHmac* pick = &c->keyed[0];
    for (auto& k : c->keyed) {
        uint32_t same = k.md == md && k.keylen == keylen ? tamzel::ct::bytes_eq(k.key, key, keylen) : 0;  // CT: key
        varl_ffc_declassify_bytes(&same, sizeof same);  // whether a key comes back is the caller's order
        if (same) {
            k.last_use = now;
            if (HMAC_begin(k.state, nullptr, 0, nullptr, nullptr)) return k.state;
            pick = &k;
            break;
        }
        if (k.last_use < pick->last_use) pick = &k;
    }
    forget(*pick);
    pick->last_use = now;
    if (!pick->state && !(pick->state = HMAC_STATE_alloc())) return nullptr;
    if (!HMAC_begin(pick->state, key, static_cast<int>(keylen), md, nullptr)) {
        HMAC_STATE_clear(pick->state);
        return nullptr;
    }
    if (keylen <= sizeof pick->key) {
        if (keylen) std::memcpy(pick->key, key, keylen);
        pick->keylen = static_cast<uint32_t>(keylen);
        pick->md = md;
    }
    return pick->state;
}


// HMAC(salt, ikm) on the context's state; out holds the digest's size.
int extract(HkdfCtx* c, const EVP_MD* md, const unsigned char* salt, size_t saltlen, const unsigned char* ikm,
            size_t ikmlen, unsigned char* out, size_t outlen) {
    const int h = EVP_MD_get_size(md);
    if (h <= 0 || outlen != static_cast<size_t>(h)) {
        raise("HKDF_Extract", PROV_R_WRONG_OUTPUT_BUFFER_SIZE);
        return 0;
    }
    if (!salt) saltlen = 0;
    HMAC_STATE* s = keyed_state(c, md, salt, saltlen);
    unsigned int got = 0;
    return s && HMAC_feed(s, ikm ? ikm : kEmpty, ikmlen) && HMAC_finish(s, out, &got) && got == outlen;
}

// T(i) = HMAC(prk, T(i-1) || info || i), one keyed state restarted per block.
int expand(HkdfCtx* c, const EVP_MD* md, const unsigned char* prk, size_t prklen, const unsigned char* info,
           size_t infolen, unsigned char* out, size_t outlen) {
    const int hs = EVP_MD_get_size(md);
    if (hs <= 0 || !out || prklen > 0x7fffffff) return 0;
    const size_t h = static_cast<size_t>(hs);
    const size_t n = outlen / h + (outlen % h != 0);
    if (n > 255) return 0;
    HMAC_STATE* s = keyed_state(c, md, prk, prklen);
    tamzel::SecretBuffer<64> t;
    int ok = s != nullptr;
    size_t done = 0;
    for (size_t i = 1; ok && i <= n; i++) {
        const unsigned char ctr = static_cast<unsigned char>(i);
        ok = (i == 1 || (HMAC_begin(s, nullptr, 0, nullptr, nullptr) && HMAC_feed(s, t, h))) &&
             HMAC_feed(s, info, infolen) && HMAC_feed(s, &ctr, 1) && HMAC_finish(s, t, nullptr);
        if (!ok) break;
        const size_t take = outlen - done < h ? outlen - done : h;
        std::memcpy(out + done, t, take);
        done += take;
    }
    return ok;
}

const unsigned char* info_of(const HkdfCtx* c) { return c->info != nullptr ? c->info : kEmpty; }

int hkdf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    auto* c = static_cast<HkdfCtx*>(vctx);
    constexpr const char* fn = "kdf_hkdf_derive";
    if (!varl_prov_available() || !hkdf_set(c, params)) return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    if (!md) {
        raise(fn, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    if (!c->key.set()) {
        raise(fn, PROV_R_MISSING_KEY);
        return 0;
    }
    if (len == 0) {
        raise(fn, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    switch (c->mode) {
        case kExtractOnly: return extract(c, md, c->salt.data, c->salt.len, c->key.data, c->key.len, out, len);
        case kExpandOnly: return expand(c, md, c->key.data, c->key.len, info_of(c), c->info_len, out, len);
        default: {
            tamzel::SecretBuffer<64> prk;
            const size_t h = static_cast<size_t>(EVP_MD_get_size(md));
            return extract(c, md, c->salt.data, c->salt.len, c->key.data, c->key.len, prk, h) &&
                   expand(c, md, prk, h, info_of(c), c->info_len, out, len);
        }
    }
}

// HkdfLabel = length(2) || len(prefix || label) || prefix || label || len(data) || data.
int expand_label(HkdfCtx* c, const EVP_MD* md, const unsigned char* secret, size_t secretlen,
                 const unsigned char* prefix, size_t prefixlen, const unsigned char* label, size_t labellen,
                 const unsigned char* data, size_t datalen, unsigned char* out, size_t outlen) {
    const size_t plen = prefixlen + labellen;
    if (outlen > 0xFFFF || plen > 255 || datalen > 255 || 2 + 1 + plen + 1 + datalen > kLabelMax) return 0;
    unsigned char hkdflabel[kLabelMax];
    size_t n = 0;
    hkdflabel[n++] = static_cast<unsigned char>(outlen >> 8);
    hkdflabel[n++] = static_cast<unsigned char>(outlen);
    hkdflabel[n++] = static_cast<unsigned char>(plen);
    if (prefixlen) std::memcpy(hkdflabel + n, prefix, prefixlen);
    n += prefixlen;
    if (labellen) std::memcpy(hkdflabel + n, label, labellen);
    n += labellen;
    hkdflabel[n++] = static_cast<unsigned char>(datalen);
    if (datalen) std::memcpy(hkdflabel + n, data, datalen);
    n += datalen;
    const int ok = expand(c, md, secret, secretlen, hkdflabel, n, out, outlen);
    VARNEL_wipe(hkdflabel, n);
    return ok;
}

// The extract step of the schedule: with a salt, HKDF-Extract(Derive-Secret(
// salt, prefix || label, ""), ikm), else HKDF-Extract without salt; no ikm
// stands for zeros of the digest's size.
int generate_secret(HkdfCtx* c, const EVP_MD* md, const unsigned char* salt, size_t saltlen, const unsigned char* ikm,
                    size_t ikmlen, const unsigned char* prefix, size_t prefixlen, const unsigned char* label,
                    size_t labellen, unsigned char* out, size_t len) {
    const int hs = EVP_MD_get_size(md);
    if (hs <= 0) return 0;
    const size_t h = static_cast<size_t>(hs);
    if (!ikm) {
        ikm = kZeros;
        ikmlen = h;
    }
    if (!salt) return extract(c, md, nullptr, 0, ikm, ikmlen, out, len);
    if (saltlen < h) return 0;
    // Hash(""), kept per context for the digest's nid.
    const int nid = EVP_MD_nid_of(md);
    if (nid == 0 || nid != c->empty_nid) {
        c->empty_nid = 0;
        unsigned int ehl = 0;
        EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
        const int hashed =
            mctx && EVP_DigestInitEngine(mctx, md, nullptr) && EVP_DigestFinal_ex(mctx, c->empty_hash, &ehl);
        EVP_MD_CTX_dispose(mctx);
        if (!hashed) return 0;
        c->empty_len = ehl;
        c->empty_nid = nid;
    }
    tamzel::SecretBuffer<64> pre;
    return expand_label(c, md, salt, h, prefix, prefixlen, label, labellen, c->empty_hash, c->empty_len, pre, h) &&
           extract(c, md, pre, h, ikm, ikmlen, out, len);
}

int tls13_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    auto* c = static_cast<HkdfCtx*>(vctx);
    if (!varl_prov_available() || !tls13_set(c, params)) return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    if (!md) {
        raise("kdf_tls1_3_derive", PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    switch (c->mode) {
        case kExpandOnly:
            return expand_label(c, md, c->key.data, c->key.len, c->prefix.data, c->prefix.len, c->label.data,
                                c->label.len, c->data.data, c->data.len, out, len);
        case kExtractOnly:
            return generate_secret(c, md, c->salt.set() ? c->salt.data : nullptr, c->salt.len,
                                   c->key.set() ? c->key.data : nullptr, c->key.len, c->prefix.data, c->prefix.len,
                                   c->label.data, c->label.len, out, len);
        default: return 0;
    }
}

// The typed steps: the same work with the inputs given directly.
int tls13_expand_step(void* vctx, const tamzel::direct::Tls13KdfInputs* in, unsigned char* out, size_t outlen) {
    if (!varl_prov_available() || !in->digest || !in->key) return 0;
    return expand_label(static_cast<HkdfCtx*>(vctx), in->digest, in->key, in->keylen, in->prefix, in->prefixlen,
                        in->label, in->labellen, in->data, in->data ? in->datalen : 0, out, outlen);
}

int tls13_extract_step(void* vctx, const tamzel::direct::Tls13KdfInputs* in, unsigned char* out, size_t outlen) {
    if (!varl_prov_available() || !in->digest) return 0;
    return generate_secret(static_cast<HkdfCtx*>(vctx), in->digest, in->salt, in->saltlen, in->key, in->keylen,
                           in->prefix, in->prefixlen, in->label, in->labellen, out, outlen);
}

constexpr tamzel::direct::Tls13KdfEntries kTls13Entries = {&tls13_expand_step, &tls13_extract_step};
const tamzel::direct::Tls13KdfEntries* tls13_entries() { return &kTls13Entries; }

constexpr VARL_PARAM kHkdfSettable[] = {
    {"mode", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"mode", VARL_PARAM_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"salt", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"info", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
constexpr VARL_PARAM kTls13Settable[] = {
    {"mode", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"mode", VARL_PARAM_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"salt", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"prefix", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"label", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"data", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* hkdf_settable(void*, void*) { return kHkdfSettable; }
const VARL_PARAM* tls13_settable(void*, void*) { return kTls13Settable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_hkdf_functions[] = {
    VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &hkdf_derive, &hkdf_settable, &hkdf_set, &hkdf_get)};
// The typed steps follow the eight entries of every KDF.
extern "C" const VARL_DISPATCH_ENTRY varl_tls13_kdf_functions[] = {
    VARL_KDF_STEPS(&Record::make, &Record::dispose, &Record::reset, &tls13_derive, &tls13_settable, &tls13_set, &hkdf_get),
    {tamzel::direct::kKdfTls13Entries, VARL_KDF_FN(&tls13_entries)},
    {0, nullptr}};
