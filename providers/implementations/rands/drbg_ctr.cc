// CTR-DRBG: the block-cipher mechanism over a "-CTR" cipher and its "-ECB"
// form, with or without the block-cipher derivation function.
#include <cstring>
#include <utility>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/word_io.h"
#include "providers/implementations/rands/drbg_local.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

namespace {

// Key of the derivation function's own cipher context. A cipher with a shorter key reads just the
// leading bytes, so a 16-byte key is 0 to 15.
constexpr unsigned char kDfKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                      16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
// Largest piece handed to the CTR cipher in one call. It fits the int length that
// EVP_CipherProcess takes, and as a multiple of 16 it leaves no partly used counter block between
// two runs.
constexpr size_t kMaxRun = size_t{1} << 30;
// Requests up to this size encrypt their counter blocks with the ECB context,
// saving the CTR context's key schedule.
constexpr size_t kShortRequest = 256;

// Working state behind drbg->data, allocated by ctr_setup and released with its contexts and
// ciphers by ctr_data_free. Between calls V is the last counter value used up, so each operation
// increments it before encrypting anything.
struct CtrState {
    EVP_CIPHER_CTX* ecb;
    EVP_CIPHER_CTX* ctr;
    EVP_CIPHER_CTX* df;
    EVP_CIPHER* ecb_cipher;
    EVP_CIPHER* ctr_cipher;
    size_t keylen;
    int use_df;
    unsigned char K[32];
    unsigned char V[16];
    // Partial derivation-function block carried from one bcc_feed call to the next; bltmp_pos
    // counts the bytes held and is below 16 whenever bcc_feed has succeeded.
    unsigned char bltmp[16];
    size_t bltmp_pos;
    // Holds the chaining values of up to three BCC chains while derive runs, then the finished
    // seed material. That material must survive until the next update, because ctr_generate may
    // fold it in a second time.
    unsigned char KX[48];
    int ctr_keyed;  // the CTR context holds the current K
};

CtrState* state_of(VARL_DRBG_INSTANCE* drbg) { return static_cast<CtrState*>(drbg->data); }

// Big-endian increment: the carry moves left while a byte wraps to zero, so an ending of 00 FF
// becomes 01 00. Sixteen FF bytes wrap to zero.
void inc128(unsigned char v[16]) {
    for (int i = 15; i >= 0; i--)
        if (++v[i] != 0) break;
}

void xor_into(unsigned char* dst, const unsigned char* src, size_t n) {
    for (size_t i = 0; i < n; i++) dst[i] ^= src[i];
}

// ECB encryption of whole blocks.
bool ecb(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t n) {
    // Comparing outl with n turns a short result into a failure; n has to be a multiple of 16 for
    // the two to agree.
    int outl = 0;
    return EVP_CipherProcess(ctx, out, &outl, in, static_cast<int>(n)) && static_cast<size_t>(outl) == n;
}

// Number of 16-byte blocks needed to cover key length plus 16: two give exactly 32 bytes for a
// 16-byte key, three cover the 40 or 48 bytes of longer keys.
size_t chains(const CtrState* c) { return c->keylen == 16 ? 2 : 3; }

// One block of derivation-function input for every BCC chain at once.
bool bcc_block(CtrState* c, const unsigned char* in) {
    unsigned char buf[48];
    size_t n = chains(c);
    // The chains take the same input and differ just in their chaining value. None depends on
    // another's result, so one ECB call can advance them together.
    for (size_t j = 0; j < n; j++) {
        std::memcpy(buf + 16 * j, c->KX + 16 * j, 16);
        xor_into(buf + 16 * j, in, 16);
    }
    bool ok = ecb(c->df, c->KX, buf, 16 * n);
    VARNEL_wipe(buf, sizeof(buf));
    return ok;
}

// Splits a byte stream into blocks across calls. After the 8-byte header, a 32-byte input first
// fills the buffer with 8 bytes, then passes 16 directly, then leaves 8 buffered. A null input
// adds nothing, whatever its length.
bool bcc_feed(CtrState* c, const unsigned char* in, size_t len) {
    if (!in) return true;
    while (len) {
        // Direct processing is allowed only with an empty buffer; otherwise the input would
        // overtake bytes fed earlier.
        if (c->bltmp_pos == 0 && len >= 16) {
            if (!bcc_block(c, in)) return false;
            in += 16;
            len -= 16;
            continue;
        }
        size_t take = 16 - c->bltmp_pos < len ? 16 - c->bltmp_pos : len;
        std::memcpy(c->bltmp + c->bltmp_pos, in, take);
        c->bltmp_pos += take;
        in += take;
        len -= take;
        if (c->bltmp_pos == 16) {
            if (!bcc_block(c, c->bltmp)) return false;
            c->bltmp_pos = 0;
        }
    }
    return true;
}

// Block_Cipher_df over in1 || in2 || in3 into KX (seed length bytes); the
// ECB context is left keyed with the derived key.
bool derive(CtrState* c, size_t seedlen, const unsigned char* in1, size_t in1len, const unsigned char* in2,
            size_t in2len, const unsigned char* in3, size_t in3len) {
    size_t n = chains(c);
    std::memset(c->KX, 0, sizeof(c->KX));
    c->bltmp_pos = 0;
    unsigned char iv[16] = {};
    // Each chain starts from a block holding its index j in the first four bytes and zeros after
    // it. Encrypting that block gives the first chaining value, so it doesn't pass through
    // bcc_feed.
    for (size_t j = 0; j < n; j++) {
        tamzel::word::store_be32(iv, static_cast<uint32_t>(j));
        std::memcpy(c->KX + 16 * j, iv, 16);
    }
    if (!ecb(c->df, c->KX, c->KX, 16 * n)) return false;
    // Lengths of null inputs are left out because bcc_feed skips them too; the length in the
    // header has to match the bytes fed.
    size_t inlen = (in1 ? in1len : 0) + (in2 ? in2len : 0) + (in3 ? in3len : 0);
    unsigned char head[8];
    tamzel::word::store_be32(head, static_cast<uint32_t>(inlen));
    tamzel::word::store_be32(head + 4, static_cast<uint32_t>(seedlen));
    // The 0x80 byte marks the end of the input, and zeros then fill the last block. If the marker
    // itself completes a block, bltmp_pos is already 0 and no padding block is added.
    static constexpr unsigned char kEnd = 0x80;
    if (!bcc_feed(c, head, 8) || !bcc_feed(c, in1, in1len) || !bcc_feed(c, in2, in2len) ||
        !bcc_feed(c, in3, in3len) || !bcc_feed(c, &kEnd, 1))
        return false;
    if (c->bltmp_pos) {
        std::memset(c->bltmp + c->bltmp_pos, 0, 16 - c->bltmp_pos);
        if (!bcc_block(c, c->bltmp)) return false;
        c->bltmp_pos = 0;
    }
    // K' = the first key-length bytes, X the next block; X is encrypted
    // under K' into the seed material.
    if (!EVP_CipherInitEngine(c->ecb, nullptr, nullptr, c->KX, nullptr, -1)) return false;
    // X is copied out first because the loop overwrites KX from the start. With a 24-byte key,
    // seedlen is 40 and the loop writes three blocks, 48 bytes, which still fits KX; the last 8 go
    // unused.
    unsigned char x[16];
    std::memcpy(x, c->KX + c->keylen, 16);
    for (size_t off = 0; off < seedlen; off += 16) {
        if (!ecb(c->ecb, x, x, 16)) return false;
        std::memcpy(c->KX + off, x, 16);
    }
    VARNEL_wipe(x, sizeof(x));
    VARNEL_wipe(c->bltmp, sizeof(c->bltmp));
    return true;
}

// CTR_DRBG_Update with V standing one block ahead; in1 of length 1 and all
// inputs absent reuses the seed material derived last time.
// The update once its counter blocks (from V, seedlen bytes) are encrypted:
// K and V taken from them, then the provided data folded in and the new K
// keyed into the ECB context.
bool update_from(VARL_DRBG_INSTANCE* drbg, const unsigned char* encrypted, const unsigned char* in1, size_t in1len,
                 const unsigned char* in2, size_t in2len, const unsigned char* nonce, size_t noncelen) {
    CtrState* c = state_of(drbg);
    size_t seedlen = drbg->seedlen;
    std::memcpy(c->K, encrypted, c->keylen);
    std::memcpy(c->V, encrypted + c->keylen, 16);
    if (c->use_df) {
        // The order fed is in1, nonce, in2, so an instantiate hashes entropy, nonce, then
        // personalisation string. derive rekeys the ECB context, which is why the counter blocks
        // must be encrypted before this point.
        if ((in1 || in2 || nonce) && !derive(c, seedlen, in1, in1len, nonce, noncelen, in2, in2len)) return false;
        // The test is on the length, not the pointer: a null in1 with length 1 skips derive above
        // and still folds in what KX holds.
        if (in1len) {
            xor_into(c->K, c->KX, c->keylen);
            xor_into(c->V, c->KX + c->keylen, 16);
        }
    } else {
        // Without the derivation function the inputs are XORed in raw, K first and then V. With a
        // 32-byte key, 40 bytes of input change all of K and the first 8 bytes of V. Bytes past
        // seedlen are ignored, and a shorter input leaves the rest untouched.
        for (auto [in, len] : {std::pair{in1, in1len}, std::pair{in2, in2len}}) {
            if (!in) continue;
            if (len > seedlen) len = seedlen;
            size_t k = len < c->keylen ? len : c->keylen;
            xor_into(c->K, in, k);
            if (len > k) xor_into(c->V, in + k, len - k);
        }
    }
    // K has changed, so the key schedule in the CTR context is stale; the next long request must
    // load K again.
    c->ctr_keyed = 0;
    // Restores the invariant that the ECB context is keyed with the current K, which derive may
    // have replaced with its own key.
    return EVP_CipherInitEngine(c->ecb, nullptr, nullptr, c->K, nullptr, -1);
}

// The counter blocks an update encrypts: V, V + 1 and, for keys longer
// than 16 bytes, V + 2; their length.
size_t update_counters(const CtrState* c, unsigned char* blocks) {
    // V in the state isn't advanced here, since update_from replaces it from the encrypted blocks.
    // For a 24-byte key 48 bytes are produced although 40 are used.
    std::memcpy(blocks, c->V, 16);
    std::memcpy(blocks + 16, c->V, 16);
    inc128(blocks + 16);
    if (c->keylen == 16) return 32;
    std::memcpy(blocks + 32, blocks + 16, 16);
    inc128(blocks + 32);
    return 48;
}

bool update(VARL_DRBG_INSTANCE* drbg, const unsigned char* in1, size_t in1len, const unsigned char* in2,
            size_t in2len, const unsigned char* nonce, size_t noncelen) {
    CtrState* c = state_of(drbg);
    unsigned char blocks[48];
    const size_t n = update_counters(c, blocks);
    // The blocks are encrypted under the old K before update_from installs the new one; a failed
    // encryption leaves K and V as they were.
    bool ok = ecb(c->ecb, blocks, blocks, n) && update_from(drbg, blocks, in1, in1len, in2, in2len, nonce, noncelen);
    VARNEL_wipe(blocks, sizeof(blocks));
    return ok;
}

int ctr_instantiate(VARL_DRBG_INSTANCE* drbg, const unsigned char* ent, size_t entlen, const unsigned char* nonce,
                    size_t noncelen, const unsigned char* pers, size_t perslen) {
    CtrState* c = state_of(drbg);
    if (!ent) return 0;
    std::memset(c->K, 0, sizeof(c->K));
    std::memset(c->V, 0, sizeof(c->V));
    if (!EVP_CipherInitEngine(c->ecb, nullptr, nullptr, c->K, nullptr, -1)) return 0;
    // Moves V to the first counter value to encrypt, as update expects; reseed and generate do the
    // same.
    inc128(c->V);
    return update(drbg, ent, entlen, pers, perslen, nonce, noncelen);
}

int ctr_reseed(VARL_DRBG_INSTANCE* drbg, const unsigned char* ent, size_t entlen, const unsigned char* adin,
               size_t adinlen) {
    CtrState* c = state_of(drbg);
    if (!ent) return 0;
    inc128(c->V);
    return update(drbg, ent, entlen, adin, adinlen, nullptr, 0);
}

// V += blocks as a 128-bit number, the way a counter whose low word wraps
// must be carried.
void add_blocks(unsigned char v[16], uint32_t blocks) {
    uint32_t low = tamzel::word::load_be32(v + 12);
    uint32_t sum = low + blocks;
    tamzel::word::store_be32(v + 12, sum);
    // An unsigned sum below its operand means the low word wrapped, so one is carried into the
    // upper 12 bytes. For example, 0xFFFFFFFE plus 2 gives 0 and a carry.
    if (sum < low)
        for (int i = 11; i >= 0; i--)
            if (++v[i] != 0) break;
}

int ctr_generate(VARL_DRBG_INSTANCE* drbg, unsigned char* out, size_t outlen, const unsigned char* adin,
                 size_t adinlen) {
    CtrState* c = state_of(drbg);
    // Additional input is mixed in before output is made and again in the closing update. Without
    // the derivation function, adin stays set and the same bytes are XORed in twice.
    if (adin && adinlen) {
        inc128(c->V);
        if (!update(drbg, adin, adinlen, nullptr, 0, nullptr, 0)) return 0;
        if (c->use_df) {
            // Null with length 1 tells the closing update to fold in KX as the update above left
            // it, saving a second derivation. Nothing between the two may write KX.
            adin = nullptr;
            adinlen = 1;
        }
    } else {
        // Both are cleared so that a null adin with a non-zero length isn't taken for the reuse
        // signal.
        adin = nullptr;
        adinlen = 0;
    }
    inc128(c->V);
    // A request for no bytes still changes K and V.
    if (outlen == 0) return update(drbg, adin, adinlen, nullptr, 0, nullptr, 0);
    if (outlen <= kShortRequest) {
        // The output's counter blocks and the closing update's, which follow
        // them under the same key, in one pass.
        unsigned char blocks[kShortRequest + 48];
        // For 20 bytes with a 32-byte key, n is 2: 32 bytes of output counters and 48 for the
        // update make 80 to encrypt. The caller gets the first 20, and the update starts at offset
        // 32.
        size_t n = (outlen + 15) / 16;
        for (size_t i = 0; i < n; i++) {
            std::memcpy(blocks + 16 * i, c->V, 16);
            inc128(c->V);
        }
        const size_t all = 16 * n + update_counters(c, blocks + 16 * n);
        bool ok = ecb(c->ecb, blocks, blocks, all);
        if (ok) std::memcpy(out, blocks, outlen);
        ok = ok && update_from(drbg, blocks + 16 * n, adin, adinlen, nullptr, 0, nullptr, 0);
        VARNEL_wipe(blocks, all);
        return ok;
    }
    // CTR mode XORs its keystream into the input, so encrypting zeros in place yields the
    // keystream itself.
    std::memset(out, 0, outlen);
    while (outlen) {
        size_t run = outlen < kMaxRun ? outlen : kMaxRun;
        // K is loaded for the first run of a request; later runs pass a null key, keeping the
        // schedule and setting just the counter.
        if (!EVP_CipherInitEngine(c->ctr, nullptr, nullptr, c->ctr_keyed ? nullptr : c->K, c->V, -1)) return 0;
        c->ctr_keyed = 1;
        auto blocks = static_cast<uint32_t>((run + 15) / 16);
        uint32_t low = tamzel::word::load_be32(c->V + 12);
        uint32_t sum = low + blocks;
        // Cuts the run where the low counter word wraps, so no cipher call has to carry past it.
        // With low at 0xFFFFFFFE and 5 blocks, sum is 3, so 2 blocks are made now and the rest
        // continue from low word 0. A sum of exactly 0 ends on the boundary and needs no cut.
        if (sum < low && sum != 0) {
            blocks -= sum;
            run = size_t{blocks} * 16;
        }
        // V was already handed over as the starting counter, so it can move past this run. After
        // the last run it is the next unused value, where the closing update begins.
        add_blocks(c->V, blocks);
        int outl = 0;
        if (!EVP_CipherProcess(c->ctr, out, &outl, out, static_cast<int>(run))) return 0;
        out += run;
        outlen -= run;
    }
    return update(drbg, adin, adinlen, nullptr, 0, nullptr, 0);
}

// Clears the same fields that ctr_verify_zeroization checks. Contexts and ciphers are kept here,
// so the chosen cipher is still in place for another instantiate.
int ctr_uninstantiate(VARL_DRBG_INSTANCE* drbg) {
    CtrState* c = state_of(drbg);
    VARNEL_wipe(c->K, sizeof(c->K));
    VARNEL_wipe(c->V, sizeof(c->V));
    VARNEL_wipe(c->bltmp, sizeof(c->bltmp));
    VARNEL_wipe(c->KX, sizeof(c->KX));
    c->bltmp_pos = 0;
    c->ctr_keyed = 0;
    return varl_prov_drbg_mark_uninstantiated(drbg);
}

void free_contexts(CtrState* c) {
    EVP_CIPHER_CTX_dispose(c->ecb);
    EVP_CIPHER_CTX_dispose(c->ctr);
    // Nulling the pointers keeps ctr_data_free from disposing of them again and lets a later
    // drbg_ctr_init allocate new ones. The df context is left for ctr_data_free.
    c->ecb = c->ctr = nullptr;
}

// The limits that follow from the key length and the derivation function.
void set_limits(VARL_DRBG_INSTANCE* drbg) {
    // Reads keylen and seedlen, so it has to run again whenever either changes. During setup
    // keylen is still 0, which makes both minimum lengths 0 until a cipher is set.
    CtrState* c = state_of(drbg);
    drbg->max_request = 1 << 16;
    if (c->use_df) {
        // A 32-byte key asks for at least 32 bytes of entropy and a 16-byte nonce.
        drbg->min_entropylen = static_cast<uint32_t>(c->keylen);
        drbg->min_noncelen = static_cast<uint32_t>(c->keylen / 2);
        drbg->max_entropylen = drbg->max_noncelen = drbg->max_perslen = drbg->max_adinlen = 0x7FFFFFFF;
    } else {
        uint32_t len = c->keylen ? drbg->seedlen : 0x7FFFFFFF;
        // Raw entropy has to fill K and V exactly, so minimum and maximum are both seedlen, 48
        // bytes for a 32-byte key. No nonce is accepted because update_from ignores it in this
        // mode.
        drbg->min_entropylen = drbg->max_entropylen = drbg->max_perslen = drbg->max_adinlen = len;
        drbg->min_noncelen = drbg->max_noncelen = 0;
    }
}

// Runs after each change of cipher or derivation-function setting, so it may find contexts from an
// earlier run and reuses them.
int drbg_ctr_init(VARL_DRBG_INSTANCE* drbg) {
    CtrState* c = state_of(drbg);
    if (!c->ctr_cipher) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISSING_CIPHER);
        return 0;
    }
    int keylen = EVP_CIPHER_key_length_of(c->ctr_cipher);
    // The working state holds keys of at most 32 bytes and 16-byte blocks.
    if (keylen <= 0 || keylen > 32 || EVP_CIPHER_iv_length_of(c->ctr_cipher) != 16) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_INITIALISE_CIPHERS);
        return 0;
    }
    c->keylen = static_cast<size_t>(keylen);
    if (!c->ecb) c->ecb = EVP_CIPHER_CTX_alloc();
    if (!c->ctr) c->ctr = EVP_CIPHER_CTX_alloc();
    if (!c->ecb || !c->ctr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        free_contexts(c);
        return 0;
    }
    // Fixes cipher and encrypt direction without a key; later calls supply keys and pass -1 to
    // leave the direction alone.
    if (!EVP_CipherInitEngine(c->ecb, c->ecb_cipher, nullptr, nullptr, nullptr, 1) ||
        !EVP_CipherInitEngine(c->ctr, c->ctr_cipher, nullptr, nullptr, nullptr, 1)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_INITIALISE_CIPHERS);
        free_contexts(c);
        return 0;
    }
    // A 16-byte key gives strength 128 and seedlen 32; a 32-byte key gives 256 and 48.
    drbg->strength = static_cast<uint32_t>(c->keylen * 8);
    drbg->seedlen = static_cast<uint32_t>(c->keylen + 16);
    if (c->use_df) {
        if (!c->df) c->df = EVP_CIPHER_CTX_alloc();
        if (!c->df) {
            VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            free_contexts(c);
            return 0;
        }
        // The df context is keyed once here and keeps this key, unlike the ECB context, which is
        // rekeyed by each update.
        if (!EVP_CipherInitEngine(c->df, c->ecb_cipher, nullptr, kDfKey, nullptr, 1)) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_DERIVATION_FUNCTION_INIT_FAILED);
            free_contexts(c);
            return 0;
        }
    }
    set_limits(drbg);
    return 1;
}

// Needs len of at least 3, which the caller checks. Case is folded for ASCII letters alone, so the
// locale has no influence.
bool ends_with_ctr(const char* name, size_t len) {
    const char* s = name + len - 3;
    auto up = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; };
    return up(s[0]) == 'C' && up(s[1]) == 'T' && up(s[2]) == 'R';
}

int drbg_ctr_set_ctx_params(void* vctx, const VARL_PARAM params[]) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vctx);
    CtrState* c = state_of(drbg);
    if (!params) return 1;
    bool init = false;
    const VARL_PARAM* p;
    int df = 0;
    // Giving this setting before any cipher has been set makes the call fail in drbg_ctr_init.
    // Passing both together works, because the cipher is fetched before init runs.
    if ((p = VARL_PARAM_find_const(params, "use_derivation_function")) && VARL_PARAM_read_int(p, &df)) {
        c->use_df = df != 0;
        init = true;
    }
    const char* propq = nullptr;
    if ((p = VARL_PARAM_find_const(params, "properties"))) {
        if (p->data_type != VARL_PARAM_UTF8_STRING) return 0;
        propq = static_cast<const char*>(p->data);
    }
    if ((p = VARL_PARAM_find_const(params, "cipher"))) {
        if (p->data_type != VARL_PARAM_UTF8_STRING || !p->data) return 0;
        const char* base = static_cast<const char*>(p->data);
        size_t len = p->data_size;
        // The size may be absent, or may count a terminator: "AES-256-CTR" with size 12 is cut to
        // 11 at its NUL, so the suffix test looks at the last three letters.
        if (len == 0 || len == VARL_PARAM_UNMODIFIED) len = std::strlen(base);
        for (size_t i = 0; i < len; i++)
            if (!base[i]) len = i;
        if (len < 3) return 0;
        if (!ends_with_ctr(base, len)) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_REQUIRE_CTR_MODE_CIPHER);
            return 0;
        }
        // Copies give both names a terminator at len, and the ECB one is then edited in place,
        // turning "AES-256-CTR" into "AES-256-ECB".
        char* ecb_name = VARL_strndup(base, len);
        char* ctr_name = VARL_strndup(base, len);
        if (!ecb_name || !ctr_name) {
            VARL_free(ecb_name);
            VARL_free(ctr_name);
            VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        std::memcpy(ecb_name + len - 3, "ECB", 3);
        EVP_CIPHER_release(c->ecb_cipher);
        EVP_CIPHER_release(c->ctr_cipher);
        VARL_LIBRARY_CONTEXT* libctx = varl_prov_ctx_library_context(drbg->provctx);
        // Both pointers are overwritten right after their release, so a failed lookup leaves null
        // rather than a dangling cipher. If just one is found, the state still owns it.
        c->ctr_cipher = EVP_CIPHER_obtain(libctx, ctr_name, propq);
        c->ecb_cipher = EVP_CIPHER_obtain(libctx, ecb_name, propq);
        VARL_free(ecb_name);
        VARL_free(ctr_name);
        if (!c->ctr_cipher || !c->ecb_cipher) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_FIND_CIPHERS);
            return 0;
        }
        init = true;
    }
    if (init && !drbg_ctr_init(drbg)) return 0;
    return varl_drbg_set_ctx_params_common(drbg, params);
}

void ctr_data_free(VARL_DRBG_INSTANCE* drbg) {
    CtrState* c = state_of(drbg);
    // data is set to null at the end, so a second call stops here.
    if (!c) return;
    EVP_CIPHER_CTX_dispose(c->ecb);
    EVP_CIPHER_CTX_dispose(c->ctr);
    EVP_CIPHER_CTX_dispose(c->df);
    EVP_CIPHER_release(c->ecb_cipher);
    EVP_CIPHER_release(c->ctr_cipher);
    CRYPTO_secmem_release_wiped(c, sizeof(CtrState), __FILE__, __LINE__);
    drbg->data = nullptr;
}

int ctr_setup(VARL_DRBG_INSTANCE* drbg) {
    // Zeroed memory matters: drbg_ctr_init allocates contexts where it finds null pointers, and
    // keylen 0 means no cipher has been chosen.
    auto* c = static_cast<CtrState*>(CRYPTO_secmem_alloc_zeroed(sizeof(CtrState), __FILE__, __LINE__));
    if (!c) {
        VARL_RAISE_AS("drbg_ctr_new", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Must be set before set_limits, which reaches the state through it.
    drbg->data = c;
    drbg->data_free = ctr_data_free;
    c->use_df = 1;
    set_limits(drbg);
    return 1;
}

using Mechanism = tamzel::prov::DrbgMechanism<ctr_setup, ctr_instantiate, ctr_uninstantiate,
                                                ctr_reseed, ctr_generate, ctr_data_free, drbg_ctr_set_ctx_params>;

const VARL_PARAM kGettable[] = {
    {"cipher", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"use_derivation_function", VARL_PARAM_INTEGER, nullptr, 4, 0},
    VARL_DRBG_GETTABLE_COMMON,
};
const VARL_PARAM kSettable[] = {
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"cipher", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"use_derivation_function", VARL_PARAM_INTEGER, nullptr, 4, 0},
    VARL_DRBG_SETTABLE_COMMON,
};

const VARL_PARAM* ctr_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* ctr_settable(void*, void*) { return kSettable; }

int ctr_get_ctx_params(void* vdrbg, VARL_PARAM params[]) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    CtrState* c = state_of(drbg);
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "use_derivation_function")) && !VARL_PARAM_write_int(p, c->use_df)) return 0;
    // Asking for the cipher name before one has been set fails the whole call; a parameter the
    // caller didn't ask for is skipped.
    if ((p = VARL_PARAM_find(params, "cipher")) &&
        (!c->ctr_cipher || !VARL_PARAM_write_utf8_string(p, EVP_CIPHER_name_of(c->ctr_cipher))))
        return 0;
    return varl_drbg_get_ctx_params_common(drbg, params);
}

int ctr_verify_zeroization(void* vdrbg) {
    CtrState* c = state_of(static_cast<VARL_DRBG_INSTANCE*>(vdrbg));
    // OR-ing the bytes together leaves zero only if each of them is zero, so one leftover bit
    // makes the check fail.
    unsigned char acc = 0;
    for (unsigned char b : c->K) acc |= b;
    for (unsigned char b : c->V) acc |= b;
    for (unsigned char b : c->bltmp) acc |= b;
    for (unsigned char b : c->KX) acc |= b;
    return acc == 0 && c->bltmp_pos == 0;
}

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_drbg_ctr_functions[] = {
    VARL_DRBG_MECHANISM_ENTRIES(Mechanism),
    VARL_DRBG_COMMON_ENTRIES,
    {VARL_FUNC_RAND_SETTABLE_CTX_PARAMS, VARL_PROV_FN(&ctr_settable)},
    {VARL_FUNC_RAND_SET_CTX_PARAMS, VARL_PROV_FN(&drbg_ctr_set_ctx_params)},
    {VARL_FUNC_RAND_GETTABLE_CTX_PARAMS, VARL_PROV_FN(&ctr_gettable)},
    {VARL_FUNC_RAND_GET_CTX_PARAMS, VARL_PROV_FN(&ctr_get_ctx_params)},
    {VARL_FUNC_RAND_VERIFY_ZEROIZATION, VARL_PROV_FN(&ctr_verify_zeroization)},
    {0, nullptr},
};

}  // extern "C"
