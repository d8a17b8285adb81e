// The built-in software engine "varnel": the library's own key and random
// methods, and a test RC4 (two key sizes) and SHA-1 made as
// application-made methods.
#include <cstring>

#include "internal/cells.h"
#include "internal/engine_impl.h"
#include "internal/err.h"
#include "internal/init_impl.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/rc4.h"
#include "varnel/sha.h"

namespace {

// The selectors below match requests against these numbers and put them in their lists.
// kNidSha1WithRsa is used only when the digest record is made: the digest selector answers to
// kNidSha1 alone, so a request for 65 gets no method.
constexpr int kNidRc4 = 5;
constexpr int kNidRc4_40 = 97;
constexpr int kNidSha1 = 64;
constexpr int kNidSha1WithRsa = 65;
constexpr unsigned long kVariableLength = 0x8;
constexpr int kRc4KeyBytes = 16;

// Per-context data of both RC4 ciphers. make_rc4 registers its sizeof as the data size, so a field
// added here is covered without another change.
struct TEST_RC4_DATA {
    unsigned char key[kRc4KeyBytes];
    RC4_STATE state;
};

// Lazily filled cache shared by the selectors and the destroy function. A count of 0 differs from
// -1: the list was built and came out empty. Each NID array has one place more than the NIDs it
// can receive, for the closing 0.
struct Records {
    EVP_CIPHER* rc4;
    EVP_CIPHER* rc4_40;
    EVP_MD* sha1;
    int cipher_nids[3];
    int cipher_count;  // -1 until built
    int digest_nids[2];
    int digest_count;  // -1 until built
};
TAMZEL_CELL(Records, rec, {nullptr, nullptr, nullptr, {0, 0, 0}, -1, {0, 0}, -1});

int test_rc4_key_setup(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    // One setup function serves both ciphers, so the length is read from the context. Zero or a
    // negative length is returned as it stands, before the cast to size_t could turn it into a
    // huge copy.
    int n = EVP_CIPHER_CTX_key_length_of(ctx);
    if (n <= 0) return n;
    if (n > kRc4KeyBytes) return 0;  // the key copy holds 16 bytes
    auto* d = static_cast<TEST_RC4_DATA*>(EVP_CIPHER_CTX_method_data_of(ctx));
    std::memcpy(d->key, key, static_cast<size_t>(n));
    RC4_prepare_key(&d->state, n, d->key);
    return 1;
}

int test_rc4_cipher_run(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t length) {
    auto* d = static_cast<TEST_RC4_DATA*>(EVP_CIPHER_CTX_method_data_of(ctx));
    // The stream call takes 32-bit counts.
    while (length > 0) {
        // The state in d carries on between rounds, so the pieces join into one key stream:
        // 0x50000000 bytes run as 0x40000000 and then 0x10000000. A length of 0 skips the loop and
        // succeeds.
        uint32_t n = length > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(length);
        RC4_stream_xor(&d->state, n, in, out);
        in += n;
        out += n;
        length -= n;
    }
    return 1;
}

// Gives a complete record or null. The setters are chained, so the first failure skips the rest
// and the half-made record is freed here.
EVP_CIPHER* make_rc4(int nid, int key_length) {
    EVP_CIPHER* c = EVP_CIPHER_app_new(nid, 1, key_length);
    if (!c) return nullptr;
    if (!EVP_CIPHER_app_set_iv_length(c, 0) || !EVP_CIPHER_app_set_flags(c, kVariableLength) ||
        !EVP_CIPHER_app_set_init(c, &test_rc4_key_setup) || !EVP_CIPHER_app_set_do_cipher(c, &test_rc4_cipher_run) ||
        !EVP_CIPHER_app_set_data_size(c, static_cast<int>(sizeof(TEST_RC4_DATA)))) {
        EVP_CIPHER_app_free(c);
        return nullptr;
    }
    return c;
}

const EVP_CIPHER* rc4_record(int nid) {
    // The reference makes the assignment below land in rec. Any NID but kNidRc4 falls to the
    // 40-bit slot, so the caller must filter first, as software_cipher_selector does. A failed
    // build leaves the slot null and the next request tries again.
    EVP_CIPHER*& slot = nid == kNidRc4 ? rec->rc4 : rec->rc4_40;
    if (!slot) slot = make_rc4(nid, nid == kNidRc4 ? kRc4KeyBytes : 5);
    return slot;
}

int test_sha1_begin(EVP_MD_CTX* ctx) { return SHA1_begin(static_cast<SHA1_STATE*>(EVP_MD_CTX_method_data_of(ctx))); }
int test_sha1_update(EVP_MD_CTX* ctx, const void* data, size_t count) {
    return SHA1_absorb(static_cast<SHA1_STATE*>(EVP_MD_CTX_method_data_of(ctx)), data, count);
}
int test_sha1_final(EVP_MD_CTX* ctx, unsigned char* out) {
    return SHA1_finish(out, static_cast<SHA1_STATE*>(EVP_MD_CTX_method_data_of(ctx)));
}

const EVP_MD* sha1_record() {
    if (rec->sha1) return rec->sha1;
    EVP_MD* md = EVP_MD_app_new(kNidSha1, kNidSha1WithRsa);
    if (!md) return nullptr;
    // Ties the fixed 100 given to EVP_MD_app_set_data_size to the real state, so a state that
    // outgrows it stops the build.
    static_assert(sizeof(SHA1_STATE) <= 100, "the method data holds the state");
    if (!EVP_MD_app_set_output_size(md, 20) || !EVP_MD_app_set_block_size(md, 64) ||
        !EVP_MD_app_set_data_size(md, 100) || !EVP_MD_app_set_flags(md, 0) ||
        !EVP_MD_app_set_init(md, &test_sha1_begin) || !EVP_MD_app_set_update(md, &test_sha1_update) ||
        !EVP_MD_app_set_final(md, &test_sha1_final)) {
        EVP_MD_app_free(md);
        return nullptr;
    }
    // Stored only once every setter has succeeded, so the cache never holds a partly set digest.
    rec->sha1 = md;
    return md;
}

// Works in two modes. With cipher set it looks up nid and returns 1 or 0; with cipher null it
// ignores nid, points nids at the cached list and returns the count.
int software_cipher_selector(ENGINE*, const EVP_CIPHER** cipher, const int** nids, int nid) {
    if (cipher) {
        *cipher = (nid == kNidRc4 || nid == kNidRc4_40) ? rc4_record(nid) : nullptr;
        return *cipher ? 1 : 0;
    }
    if (rec->cipher_count < 0) {
        // A record that can't be made is left out: if only the 40-bit one succeeds, the list is
        // {97, 0} with count 1, and that answer is kept.
        int n = 0;
        static constexpr int kIds[] = {kNidRc4, kNidRc4_40};
        for (int id : kIds)
            if (const EVP_CIPHER* c = rc4_record(id)) rec->cipher_nids[n++] = EVP_CIPHER_nid_of(c);
        rec->cipher_nids[n] = 0;
        rec->cipher_count = n;
    }
    *nids = rec->cipher_nids;
    return rec->cipher_count;
}

// Same two modes as software_cipher_selector; the full list here is {64, 0} with count 1.
int software_digest_selector(ENGINE*, const EVP_MD** digest, const int** nids, int nid) {
    if (digest) {
        *digest = nid == kNidSha1 ? sha1_record() : nullptr;
        return *digest ? 1 : 0;
    }
    if (rec->digest_count < 0) {
        int n = 0;
        if (const EVP_MD* md = sha1_record()) rec->digest_nids[n++] = EVP_MD_nid_of(md);
        rec->digest_nids[n] = 0;
        rec->digest_count = n;
    }
    *nids = rec->digest_nids;
    return rec->digest_count;
}

int software_engine_destroy(ENGINE*) {
    EVP_MD_app_free(rec->sha1);
    EVP_CIPHER_app_free(rec->rc4);
    EVP_CIPHER_app_free(rec->rc4_40);
    // Cleared so that a later request builds new records and a second destroy doesn't meet the
    // freed ones. The NID lists hold plain numbers and stay usable.
    rec->sha1 = nullptr;
    rec->rc4 = nullptr;
    rec->rc4_40 = nullptr;
    return 1;
}

}  // namespace

extern "C" {

void ENGINE_load_software_engine(void) {
    // The engine is listed only after every setter has succeeded; otherwise it is released here
    // and the caller isn't told.
    ENGINE* e = ENGINE_new();
    if (!e) return;
    if (!ENGINE_set_id(e, "varnel") || !ENGINE_set_name(e, "Software engine support") ||
        !ENGINE_assign_destroy(e, &software_engine_destroy) ||
        !ENGINE_assign_rsa_method(e, RSA_current_default_meth()) ||
        !ENGINE_assign_dsa_method(e, DSA_current_default_meth()) ||
        !ENGINE_assign_dh_method(e, DH_current_default_meth()) || !ENGINE_assign_ec_method(e, EC_KEY_builtin_ops()) ||
        !ENGINE_assign_rand_method(e, RAND_builtin_method()) ||
        !ENGINE_assign_cipher_selector(e, &software_cipher_selector) ||
        !ENGINE_assign_digest_selector(e, &software_digest_selector)) {
        ENGINE_release(e);
        return;
    }
    engine_list_builtin(e);
}

// The initialisation step of option bit 0x800.
int varl_engine_builtin_add(void) {
    ENGINE_load_software_engine();
    return 1;
}

// Option bit 0x200: no engine of this kind exists here.
int varl_init_step_0x200(int value) { return value; }

void ENGINE_load_builtin_engines(void) { VARNEL_init_crypto(0x7600, nullptr); }

}  // extern "C"

TAMZEL_SLOT(ENGINE_load_builtin_engines, ENGINE_load_builtin_engines);
