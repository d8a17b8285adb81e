// "PBKDF2" with HMAC over a chosen digest, and the optional lower bounds
// on salt, iterations and key size. The password's HMAC state is keyed
// once; every iteration copies it into a preallocated work state.
#include <cstring>

#include "internal/md5.h"
#include "internal/provider.h"
#include "internal/sha.h"
#include "internal/wiped.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "providers/implementations/kdfs/pbkdf2.h"
#include "varnel/hmac.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

// Computes each output block as the XOR of a chain of HMACs keyed by the password, the first taken
// over salt and block number. The derive entry applies its params, checks presence, length and
// optional bounds, and calls varl_pbkdf2_hmac, which can also be called directly. That function
// picks a built-in digest core or the general HMAC state, and both feed the same run_blocks loop
// through a common mac method. Bounds are tested when values are set and again at derivation,
// because they can be switched on in between.
constexpr uint64_t kDefaultIter = 2048;
constexpr uint64_t kMinIter = 1000;
constexpr size_t kMinSalt = 16;
constexpr size_t kMinKeyBits = 112;

struct PBKDF2_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    KdfBytes pass, salt;
    uint64_t iter;
    PROV_DIGEST_HOLDER digest;
    int32_t lower_bounds;
    static constexpr const char* kNewName = "kdf_pbkdf2_new";
};

// Nothing is returned, so a failed digest load does not stop the caller: the holder is left
// cleared and a digest has to be set later.
void defaults(PBKDF2_CONTEXT* c) {
    char sha1[] = "SHA1";
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", sha1, 0), VARL_PARAM_make_terminator()};
    if (!varl_prov_digest_holder_load(&c->digest, p, varl_prov_ctx_library_context(c->provctx)))
        varl_prov_digest_holder_clear(&c->digest);
    c->iter = kDefaultIter;
    c->lower_bounds = 0;
}

void release(PBKDF2_CONTEXT* c) {
    varl_prov_digest_holder_clear(&c->digest);
    c->salt.release(false);
    c->pass.release(true);
}

using Record = KdfRecord<PBKDF2_CONTEXT, release, defaults>;

// Reads pkcs5 before salt and iter, so a call carrying all of them has the new bounds applied to
// its own values whatever their order in the array.
int pbkdf2_set(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<PBKDF2_CONTEXT*>(vctx);
    constexpr const char* fn = "kdf_pbkdf2_set_ctx_params";
    if (!params) return 1;
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "pkcs5");
    if (p) {
        int32_t v = 0;
        if (!VARL_PARAM_read_int32(p, &v)) return 0;
        // 0 turns the lower bounds on, anything else off.
        c->lower_bounds = v == 0;
    }
    if (!take_password(params, "pass", c->pass, true, "pbkdf2_set_membuf")) return 0;
    if ((p = VARL_PARAM_find_const(params, "salt"))) {
        // Tested on the parameter before it is taken, so a refused salt leaves the stored one
        // untouched. With bounds on, 15 bytes are refused and 16 pass.
        if (c->lower_bounds && p->data_size < kMinSalt) {
            raise(fn, PROV_R_INVALID_SALT_LENGTH);
            return 0;
        }
        if (!take_password(params, "salt", c->salt, false, "pbkdf2_set_membuf")) return 0;
    }
    if ((p = VARL_PARAM_find_const(params, "iter"))) {
        // Read into a local so that a refused count leaves c->iter as it was. Zero is refused even
        // with the bounds off.
        uint64_t iter = 0;
        if (!VARL_PARAM_read_uint64(p, &iter)) return 0;
        if (iter < (c->lower_bounds ? kMinIter : 1)) {
            raise(fn, PROV_R_INVALID_ITERATION_COUNT);
            return 0;
        }
        c->iter = iter;
    }
    return 1;
}

// HMAC over a digest core whose states copy byte for byte.
template <class S, int (*Begin)(S*), int (*Absorb)(S*, const void*, size_t), int (*Finish)(unsigned char*, S*),
          size_t Block, size_t Out>
struct CoreHmac {
    static constexpr size_t kOut = Out;
    // inner and outer hold the states after the two padded key blocks and stay unchanged after
    // key(); work is the copy each mac() uses up.
    tamzel::Wiped<S> inner, outer, work;

    bool key(const unsigned char* k, size_t len) {
        tamzel::SecretBuffer<Block> pad{};
        // A key longer than a block is replaced by its digest, as HMAC prescribes; a shorter one
        // is copied as it is. The rest of pad has to be zero for both.
        if (len > Block) {
            if (!Begin(&work) || !Absorb(&work, k, len) || !Finish(pad, &work)) return false;
        } else if (len) {
            std::memcpy(pad, k, len);
        }
        for (size_t i = 0; i < Block; i++) pad.get()[i] ^= 0x36;
        if (!Begin(&inner) || !Absorb(&inner, pad, Block)) return false;
        // XOR with both constants takes the inner pad off and puts the outer one on in one pass: a
        // key byte 0x01 was 0x37 and becomes 0x5d, which is 0x01 ^ 0x5c.
        for (size_t i = 0; i < Block; i++) pad.get()[i] ^= 0x36 ^ 0x5c;
        return Begin(&outer) && Absorb(&outer, pad, Block);
    }
    // out = HMAC(a || b); out may alias a.
    bool mac(const unsigned char* a, size_t alen, const unsigned char* b, size_t blen, unsigned char* out) {
        // Copying the prepared state saves hashing the key block again on each call. a and b are
        // absorbed before out is written, which is what permits out to alias a; out then carries
        // the inner digest into the outer hash.
        work.get() = inner.get();
        if (!Absorb(&work, a, alen) || (blen && !Absorb(&work, b, blen)) || !Finish(out, &work)) return false;
        work.get() = outer.get();
        return Absorb(&work, out, Out) && Finish(out, &work);
    }
};

// Any other digest: the HMAC state, restarted under its key.
struct StateHmac {
    HMAC_STATE* s = nullptr;
    size_t out = 0;
    ~StateHmac() { HMAC_STATE_dispose(s); }
    // Call once per object, since s is overwritten without disposing an earlier state. The length
    // limit keeps the cast to int in range.
    bool key(const EVP_MD* md, const unsigned char* k, size_t len) {
        out = static_cast<size_t>(EVP_MD_get_size(md));
        // mac() passes a null key to mean the key already set, so an empty password, whose pointer
        // may be null, is given a real address instead.
        static const unsigned char kEmpty[1] = {0};
        return len <= 0x7fffffff && (s = HMAC_STATE_alloc()) &&
               HMAC_begin(s, len ? k : kEmpty, static_cast<int>(len), md, nullptr);
    }
    bool mac(const unsigned char* a, size_t alen, const unsigned char* b, size_t blen, unsigned char* o) {
        // The null key and digest restart the state under the key from key(), so the password is
        // not processed anew by the caller's loop.
        return HMAC_begin(s, nullptr, 0, nullptr, nullptr) && HMAC_feed(s, a, alen) && (!blen || HMAC_feed(s, b, blen)) &&
               HMAC_finish(s, o, nullptr);
    }
};

// Needs h of at most 64, the size of u and t, and a successful key() on hmac. Block numbers start
// at 1; 50 bytes from a 20-byte digest take blocks 1, 2 and 3, the last giving 10 bytes.
template <class H>
bool run_blocks(H& hmac, size_t h, const unsigned char* salt, size_t saltlen, uint64_t iter, unsigned char* out,
                size_t len) {
    tamzel::SecretBuffer<64> u;
    tamzel::SecretBuffer<64> t;
    for (uint32_t i = 1; len > 0; i++) {
        unsigned char ctr[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        if (!hmac.mac(salt, saltlen, ctr, 4, u)) return false;
        std::memcpy(t, u, h);
        // The first HMAC is already in t, so iter - 1 rounds follow. Each overwrites u with the
        // HMAC of u, and t gathers the XOR of them all.
        for (uint64_t j = 1; j < iter; j++) {
            if (!hmac.mac(u, h, nullptr, 0, u)) return false;
            for (size_t k = 0; k < h; k++) t.get()[k] ^= u.get()[k];
        }
        const size_t take = len < h ? len : h;
        std::memcpy(out, t, take);
        out += take;
        len -= take;
    }
    return true;
}

template <class H>
bool core_pbkdf2(const unsigned char* pass, size_t passlen, const unsigned char* salt, size_t saltlen, uint64_t iter,
                 unsigned char* out, size_t len) {
    // No constructor runs on this memory. That works because key() begins inner and outer before
    // they are read, and mac() assigns work before using it.
    auto hmac = static_cast<H*>(VARL_malloc(sizeof(H)));
    if (!hmac) return false;
    const bool ok = hmac->key(pass, passlen) && run_blocks(*hmac, H::kOut, salt, saltlen, iter, out, len);
    VARL_clear_free(hmac, sizeof(H));
    return ok;
}

using HmacSha1 = CoreHmac<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish, 64, 20>;
using HmacSha224 = CoreHmac<SHA256_STATE, SHA224_begin, SHA224_absorb, SHA224_finish, 64, 28>;
using HmacSha256 = CoreHmac<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish, 64, 32>;
using HmacSha384 = CoreHmac<SHA512_STATE, SHA384_begin, SHA384_absorb, SHA384_finish, 128, 48>;
using HmacSha512 = CoreHmac<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish, 128, 64>;
using HmacMd5 = CoreHmac<MD5_STATE, MD5_begin, MD5_absorb, MD5_finish, 64, 16>;

}  // namespace

// Does not check the bounds or the number of blocks; a direct caller must keep len within 2^32 - 1
// digests, or the four-byte block counter wraps and blocks repeat.
extern "C" int varl_pbkdf2_hmac(const EVP_MD* md, const unsigned char* pass, size_t passlen,
                                const unsigned char* salt, size_t saltlen, uint64_t iter, unsigned char* out,
                                size_t len) {
    // The cores stand in only for the default provider's own digests.
    const VARL_PROVIDER* prov = EVP_MD_provider_of(md);
    // A digest of the same name from another provider takes the general path, so that provider's
    // own code does the hashing.
    if (prov && std::strcmp(varl_provider_name(prov), "default") == 0) {
        if (EVP_MD_matches_name(md, "SHA1")) return core_pbkdf2<HmacSha1>(pass, passlen, salt, saltlen, iter, out, len);
        if (EVP_MD_matches_name(md, "SHA2-256"))
            return core_pbkdf2<HmacSha256>(pass, passlen, salt, saltlen, iter, out, len);
        if (EVP_MD_matches_name(md, "SHA2-512"))
            return core_pbkdf2<HmacSha512>(pass, passlen, salt, saltlen, iter, out, len);
        if (EVP_MD_matches_name(md, "SHA2-224"))
            return core_pbkdf2<HmacSha224>(pass, passlen, salt, saltlen, iter, out, len);
        if (EVP_MD_matches_name(md, "SHA2-384"))
            return core_pbkdf2<HmacSha384>(pass, passlen, salt, saltlen, iter, out, len);
        if (EVP_MD_matches_name(md, "MD5")) return core_pbkdf2<HmacMd5>(pass, passlen, salt, saltlen, iter, out, len);
    }
    StateHmac hmac;
    const int h = EVP_MD_get_size(md);
    // The size test comes first, as key() casts the size to size_t and run_blocks has room for 64
    // bytes only.
    return h > 0 && h <= 64 && hmac.key(md, pass, passlen) &&
           run_blocks(hmac, static_cast<size_t>(h), salt, saltlen, iter, out, len);
}

namespace {

int pbkdf2_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    auto* c = static_cast<PBKDF2_CONTEXT*>(vctx);
    if (!varl_prov_available() || !pbkdf2_set(c, params)) return 0;
    if (!c->pass.set()) {
        raise("kdf_pbkdf2_derive", PROV_R_MISSING_PASS);
        return 0;
    }
    if (!c->salt.set()) {
        raise("kdf_pbkdf2_derive", PROV_R_MISSING_SALT);
        return 0;
    }
    const size_t h = digest_size(&c->digest);
    // Stops before h is used as a divisor.
    if (h == 0) return 0;
    // At most 2^32 - 1 blocks: the block counter is four bytes.
    const size_t blocks = len / h + (len % h != 0);
    if (blocks > 0xFFFFFFFFu) {
        raise("pbkdf2_derive", PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // Salt and count are tested again because they may have been set while the bounds were off: an
    // 8-byte salt stored then is refused here after a later pkcs5 of 0. The output length is known
    // only now; 13 bytes make 104 bits and are refused, 14 make 112 and pass.
    if (c->lower_bounds) {
        if (len * 8 < kMinKeyBits) {
            raise("pbkdf2_derive", PROV_R_KEY_SIZE_TOO_SMALL);
            return 0;
        }
        if (c->salt.len < kMinSalt) {
            raise("pbkdf2_derive", PROV_R_INVALID_SALT_LENGTH);
            return 0;
        }
        if (c->iter < kMinIter) {
            raise("pbkdf2_derive", PROV_R_INVALID_ITERATION_COUNT);
            return 0;
        }
    }
    return varl_pbkdf2_hmac(varl_prov_digest_holder_digest(&c->digest), c->pass.data, c->pass.len, c->salt.data,
                            c->salt.len, c->iter, out, len);
}

int pbkdf2_get(void*, VARL_PARAM* params) { return write_size(params, kUnboundedSize); }

// Lists what pbkdf2_set accepts, so a parameter added there belongs here too. The entry with a
// null name ends the list.
constexpr VARL_PARAM kSettable[] = {
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"pass", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"salt", VARL_PARAM_OCTET_STRING, nullptr, 0, static_cast<size_t>(-1)},
    {"iter", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 8, static_cast<size_t>(-1)},
    {"pkcs5", VARL_PARAM_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* pbkdf2_settable(void*, void*) { return kSettable; }

}  // namespace

// The handlers are passed by position. extern also gives the array external linkage, which a const
// object at namespace scope lacks by default.
extern "C" const VARL_DISPATCH_ENTRY varl_pbkdf2_functions[] = {VARL_KDF_ENTRIES(
    &Record::make, &Record::dispose, &Record::reset, &pbkdf2_derive, &pbkdf2_settable, &pbkdf2_set, &pbkdf2_get)};
