// MGF1 and OAEP (RFC 8017 section 7.1 and B.2.1). The decoding check runs
// in time independent of the block's contents.
#include <cstring>

#include "internal/rsa_impl.h"

#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "varnel/evp.h"
#include "varnel/rand.h"

namespace ct = tamzel::ct;

namespace {

// Size in bytes of the stack buffers that receive a digest or a seed mask. It fits SHA-512, whose
// output is 64 bytes; a longer digest would need this raised.
constexpr int kMaxDigest = 64;

const EVP_MD* digest_or_sha1(const EVP_MD* md) { return md != nullptr ? md : EVP_builtin_sha1(); }

}  // namespace

extern "C" {

// Fills mask with len bytes by hashing the seed followed by a counter, block after block, and
// returns 0 on success or -1 on failure. With len 95 and a 32-byte digest, counters 0 and 1 fill
// bytes 0 to 63 and counter 2 supplies the last 31.
int RSA_mgf1_generate(unsigned char* mask, long len, const unsigned char* seed, long seedlen, const EVP_MD* dgst) {
    const int mdlen = EVP_MD_get_size(dgst);
    if (mdlen < 0) return -1;
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    if (c == nullptr) return -1;
    tamzel::SecretBuffer<kMaxDigest> md;
    int rv = -1;
    long out = 0;
    for (uint32_t i = 0; out < len; ++i) {
        unsigned char cnt[4];
        // The counter goes in as four big-endian bytes on every platform; any other layout would
        // give a mask that other implementations cannot undo.
        tamzel::word::store_be32(cnt, i);
        if (!EVP_DigestInitEngine(c, dgst, nullptr) || !EVP_DigestUpdate(c, seed, static_cast<size_t>(seedlen)) ||
            !EVP_DigestUpdate(c, cnt, 4))
            break;
        // A whole block is written straight into the mask. The last partial one goes through the
        // local buffer, because the digest call writes mdlen bytes and would run past the end of
        // mask.
        if (out + mdlen <= len) {
            if (!EVP_DigestFinal_ex(c, mask + out, nullptr)) break;
            out += mdlen;
        } else {
            if (!EVP_DigestFinal_ex(c, md.get(), nullptr)) break;
            std::memcpy(mask + out, md.get(), static_cast<size_t>(len - out));
            out = len;
        }
    }
    // A failed digest step leaves the loop early with out still below len, so this test separates
    // success from failure.
    if (out >= len) rv = 0;
    EVP_MD_CTX_dispose(c);
    return rv;
}

// Lays out a zero byte, a seed of mdlen bytes and a data block in to, then masks the last two. The
// data block holds the label hash, zeros, a 01 byte and the message. With SHA-256 and tlen 128,
// dblen is 95 and the longest message is 62 bytes. Returns 1 on success and 0 on failure, when to
// may already be partly written.
int varl_rsa_padding_add_PKCS1_OAEP_mgf1_ex(VARL_LIBRARY_CONTEXT* libctx, unsigned char* to, int tlen,
                                            const unsigned char* from, int flen, const unsigned char* label,
                                            int labellen, const EVP_MD* md, const EVP_MD* mgf1md) {
    md = digest_or_sha1(md);
    // Without its own digest the mask generator follows md, which has already been defaulted to
    // SHA-1; the order of these two lines matters.
    if (mgf1md == nullptr) mgf1md = md;
    const int mdlen = EVP_MD_get_size(md);
    if (mdlen <= 0 || flen < 0 || labellen < 0) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_LENGTH);
        return 0;
    }
    if (flen > tlen - 2 * mdlen - 2) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    const int emlen = tlen - 1;
    if (emlen < 2 * mdlen + 1) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL);
        return 0;
    }
    to[0] = 0x00;
    unsigned char* seed = to + 1;
    unsigned char* db = to + 1 + mdlen;
    const int dblen = emlen - mdlen;
    // Gives the digest call a valid pointer when there is no label; with labellen 0 the byte
    // itself is not hashed.
    static const unsigned char kEmpty[1] = {0};
    if (!EVP_DigestOneShot(label != nullptr ? label : kEmpty, static_cast<size_t>(labellen), db, nullptr, md,
                           nullptr))
        return 0;
    // Zeros fill the gap between the label hash and the 01 byte. For a 10-byte message with dblen
    // 95 and mdlen 32 that is 52 bytes, the 01 lands at index 84 and the message at 85 to 94. The
    // count is 0 for the longest message.
    std::memset(db + mdlen, 0, static_cast<size_t>(dblen - flen - mdlen - 1));
    db[dblen - flen - 1] = 0x01;
    std::memcpy(db + dblen - flen, from, static_cast<size_t>(flen));
    if (RAND_bytes_ex(libctx, seed, static_cast<size_t>(mdlen), 0) != 1) return 0;
    auto* dbmask = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(dblen)));
    if (dbmask == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    tamzel::SecretBuffer<kMaxDigest> seedmask;
    int rv = 0;
    // The data block is masked from the clear seed first, then the seed from the masked data
    // block. Decoding undoes this in reverse, so the two steps cannot be swapped.
    if (RSA_mgf1_generate(dbmask, dblen, seed, mdlen, mgf1md) >= 0) {
        for (int i = 0; i < dblen; ++i) db[i] ^= dbmask[i];
        if (RSA_mgf1_generate(seedmask.get(), mdlen, db, dblen, mgf1md) >= 0) {
            for (int i = 0; i < mdlen; ++i) seed[i] ^= seedmask.get()[i];
            rv = 1;
        }
    }
    // The mask is wiped before it is freed, since mask and encoded block together give back the
    // plain data block.
    VARL_clear_free(dbmask, static_cast<size_t>(dblen));
    return rv;
}

int RSA_pad_OAEP_mgf1(unsigned char* to, int tlen, const unsigned char* from, int flen, const unsigned char* label,
                      int labellen, const EVP_MD* md, const EVP_MD* mgf1md) {
    return varl_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, to, tlen, from, flen, label, labellen, md, mgf1md);
}

int RSA_pad_OAEP(unsigned char* to, int tlen, const unsigned char* from, int flen, const unsigned char* label,
                 int labellen) {
    return varl_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, to, tlen, from, flen, label, labellen, nullptr, nullptr);
}

// CT: only tlen, flen, num and the digest sizes leak.
int RSA_padding_check_PKCS1_OAEP_mgf1(unsigned char* to, int tlen, const unsigned char* from, int flen, int num,
                                      const unsigned char* label, int labellen, const EVP_MD* md,
                                      const EVP_MD* mgf1md) {
    md = digest_or_sha1(md);
    if (mgf1md == nullptr) mgf1md = md;
    const int mdlen = EVP_MD_get_size(md);
    if (tlen <= 0 || flen <= 0 || labellen < 0) return -1;
    // The lower bound on num leaves room for the zero byte, the seed, the label hash and the 01
    // byte, so dblen is at least mdlen + 1 and the unsigned lengths below start from a valid size.
    // These tests may branch, as they look only at lengths.
    if (mdlen <= 0 || num < flen || num < 2 * mdlen + 2) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR);
        return -1;
    }
    const int dblen = num - mdlen - 1;
    auto* db = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(dblen)));
    auto* em = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(num)));
    if (db == nullptr || em == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        VARL_free(db);
        VARL_free(em);
        return -1;
    }
    tamzel::SecretBuffer<kMaxDigest> seed;
    unsigned char phash[kMaxDigest];
    int result = -1;
    // The input may be shorter than num, so it is placed at the right end of a block of exactly
    // num bytes; the offsets below depend on that.
    tamzel::rsa::copy_right_aligned(em, num, from, flen);
    const unsigned char* masked_seed = em + 1;
    const unsigned char* masked_db = em + 1 + mdlen;
    static const unsigned char kEmpty[1] = {0};
    // Recovers the seed from the still masked data block, and only then can the data block's own
    // mask be generated from that seed.
    if (RSA_mgf1_generate(seed.get(), mdlen, masked_db, dblen, mgf1md) == 0) {
        for (int i = 0; i < mdlen; ++i) seed.get()[i] ^= masked_seed[i];
        if (RSA_mgf1_generate(db, dblen, seed.get(), mdlen, mgf1md) == 0 &&
            EVP_DigestOneShot(label != nullptr ? label : kEmpty, static_cast<size_t>(labellen), phash, nullptr, md,
                              nullptr)) {
            for (int i = 0; i < dblen; ++i) db[i] ^= masked_db[i];
            // From here good is a mask, all ones or all zeros. Each check is folded in with AND
            // and none returns early, so timing does not tell which one failed.
            unsigned int good = ct::is_zero<unsigned int>(em[0]);
            good &= ct::is_zero(static_cast<unsigned int>(CRYPTO_compare_fixed_time(db, phash, static_cast<size_t>(mdlen))));
            const unsigned int udb = static_cast<unsigned int>(dblen), umd = static_cast<unsigned int>(mdlen);
            unsigned int found = 0, one_index = 0;
            for (unsigned int i = umd; i < udb; ++i) {
                const unsigned int is1 = ct::eq<unsigned int>(db[i], 1);
                const unsigned int is0 = ct::is_zero<unsigned int>(db[i]);
                // Records the position of the first 01 only: found is still zero at that byte and
                // all ones afterwards, so 01 bytes inside the message do not move the index.
                one_index = ct::select(~found & is1, i, one_index);
                found |= is1;
                // Before the 01 byte only zeros are allowed; after it, found is all ones and
                // message bytes pass unchecked.
                good &= found | is0;
            }
            good &= found;
            // With dblen 95 and the 01 at index 84 this gives 10. If no 01 was found the number
            // means nothing, but good is already zero and the result is discarded.
            const unsigned int mlen = udb - one_index - 1;
            unsigned int room = static_cast<unsigned int>(tlen);
            good &= ct::ge(room, mlen);
            // The longest message the block could hold, 62 for dblen 95 and mdlen 32. It caps
            // room, so the copy loop's length depends on public sizes and not on mlen.
            const unsigned int span = udb - umd - 1;
            room = ct::select(ct::lt(span, room), span, room);
            // The last argument equals one_index - umd, the number of zeros before the 01 byte, 52
            // in the same example. After the move the message starts at the fixed offset umd + 1,
            // whatever its length.
            tamzel::rsa::shift_message_down(db, umd + 1, udb, span, span - mlen);
            for (unsigned int i = 0; i < room; ++i) {
                // Bytes beyond the message, or all of them after a failed check, are written back
                // with their old value, so to keeps its contents while the memory accesses stay
                // the same.
                const unsigned char mask = static_cast<unsigned char>(good & ct::lt(i, mlen));
                to[i] = ct::select<unsigned char>(mask, db[umd + 1 + i], to[i]);
            }
            // The error is raised on success as well, and the next call receives the low bit of
            // good to mark it for clearing; an if here would reveal the outcome.
            VARL_RAISE(ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR);
            ERR_flag_newest_for_clear(static_cast<int>(good & 1));
            // A failed check selects all ones, which becomes -1 as an int. Zero is a valid result
            // and means an empty message.
            result = static_cast<int>(ct::select(good, mlen, ~0u));
        }
    }
    VARNEL_wipe(phash, sizeof phash);
    VARL_clear_free(db, static_cast<size_t>(dblen));
    VARL_clear_free(em, static_cast<size_t>(num));
    return result;
}

int RSA_unpad_OAEP(unsigned char* to, int tlen, const unsigned char* from, int flen, int num,
                   const unsigned char* label, int labellen) {
    return RSA_padding_check_PKCS1_OAEP_mgf1(to, tlen, from, flen, num, label, labellen, nullptr, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(RSA_mgf1_generate, RSA_mgf1_generate);
TAMZEL_SLOT(RSA_pad_OAEP_mgf1, RSA_pad_OAEP_mgf1);
TAMZEL_SLOT(RSA_pad_OAEP, RSA_pad_OAEP);
TAMZEL_SLOT(RSA_padding_check_PKCS1_OAEP_mgf1, RSA_padding_check_PKCS1_OAEP_mgf1);
TAMZEL_SLOT(RSA_unpad_OAEP, RSA_unpad_OAEP);
