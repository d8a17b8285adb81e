// Microsoft key blobs (PUBLICKEYBLOB and PRIVATEKEYBLOB with the RSA1, RSA2,
// DSS1 and DSS2 layouts) and PVK files. Every number is little-endian.
#include "internal/pvk.h"

#include <cstring>

#include "internal/pem_impl.h"
#include "internal/bn.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/bn.h"
#include "varnel/dsa.h"
#include "varnel/evp.h"
#include "varnel/rand.h"
#include "varnel/rsa.h"
#include "varnel/sha.h"

namespace {

// Converts RSA and DSA keys between key objects and key blobs, bare or inside a PVK file with
// optional RC4 encryption. Reading starts at a 16-byte header that settles key type, public or
// private, and bit length; the body size follows from those three, and the parsed RSA or DSA ends
// up in an EVP_PKEY. Writing first checks that the numbers fit their fields, then fills a buffer.
// The flags isdss and ispub go in as a demand (0 or 1) or as -1 for either, and the header parser
// overwrites them with what it found, so later steps rely on the updated values.
constexpr uint32_t kMagicRsa1 = 0x31415352, kMagicRsa2 = 0x32415352;
constexpr uint32_t kMagicDss1 = 0x31535344, kMagicDss2 = 0x32535344;
constexpr uint32_t kPvkMagic = 0xB0B5F11E;
// Caps what a header can make the readers allocate, and the body do_i2b will write. With kMaxSalt
// on top, salt and blob of a PVK file take at most 112640 bytes, which also fits the int that
// read_exact passes on.
constexpr uint64_t kMaxBody = 102400;
constexpr uint32_t kMaxSalt = 10240;
constexpr int kTypeRsa = 6, kTypeDsa = 116;

// The bytes are widened before the shift, since a byte of 0x80 or more moved up 24 places would
// overflow a signed int. Bytes 00 08 00 00 give 2048.
uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// The pointer comes by reference and moves on four bytes, so successive calls lay fields end to
// end. 0x2200 comes out as 00 22 00 00.
void write32(unsigned char*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}

// The pointer moves on even when no number could be made; the null is found later, when the parser
// checks its slots. The caller has to know that n bytes are there.
BIGNUM* read_number(const unsigned char*& p, uint32_t n) {
    BIGNUM* b = BN_from_bytes_le(p, static_cast<int>(n), nullptr);
    p += n;
    return b;
}
// A secret number: loaded without a branch on its bytes, its limb count
// that of the field (trimmed by the caller once the constant-time work is
// done), flagged for the constant-time paths.
BIGNUM* read_secret_number(const unsigned char*& p, uint32_t n) {  // CT: only n
    BIGNUM* b = BN_new_in_secure_heap();
    // Rounds up to whole limbs: 20 bytes take three 8-byte limbs, and the top four bytes of the
    // third stay zero.
    const int words = static_cast<int>((n + sizeof(BN_ULONG) - 1) / sizeof(BN_ULONG));
    if (!b || !bn_ensure_words(b, words)) {
        BN_destroy(b);
        // Skips the field as the success path does, so that later reads still match the layout.
        p += n;
        return nullptr;
    }
    for (int i = 0; i < words; ++i) {
        BN_ULONG l = 0;
        for (size_t j = 0; j < sizeof(BN_ULONG); ++j) {
            size_t at = static_cast<size_t>(i) * sizeof(BN_ULONG) + j;
            // Keeps the last limb from reading beyond the field when n is no multiple of the limb
            // size.
            if (at < n) l |= static_cast<BN_ULONG>(p[at]) << (8 * j);  // public: positions only
        }
        b->limbs[i] = l;
    }
    // Set by hand to the full width, because a trimmed count would show how many leading limbs of
    // the secret are zero.
    b->used = words;
    b->negative = 0;
    BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    p += n;
    return b;
}

// The number must fit in n bytes, which the check_bitlen functions establish before do_i2b writes.
// Smaller values are padded with zeros, because the reader finds the next field by width alone.
void write_number(unsigned char*& p, const BIGNUM* b, uint32_t n) {
    BN_to_bytes_le_padded(b, p, static_cast<int>(n));
    p += n;
}

// Owns the numbers of a key while it is being read. What is still in a slot at scope exit is wiped
// and freed, so a failed parse leaves no partial key material behind in them.
struct Numbers {
    BIGNUM* v[8] = {};
    ~Numbers() {
        for (BIGNUM* b : v) BN_wipe_and_destroy(b);
    }
    // Looks at the first n slots only, so slot order matters: for a public RSA key, n = 2 covers
    // the exponent and the modulus.
    bool all(int n) const {
        for (int i = 0; i < n; ++i)
            if (!v[i]) return false;
        return true;
    }
    // Hands over ownership. Without emptying the slot, the destructor would free a number that the
    // key already holds.
    BIGNUM* take(int i) {
        BIGNUM* b = v[i];
        v[i] = nullptr;
        return b;
    }
};

// A missing number does not fit, so one call tests presence and width. With 128 bytes, 1024 bits
// pass and 1025 do not.
bool fits(const BIGNUM* b, uint32_t bytes) { return b && static_cast<uint32_t>(BN_bit_length(b)) <= 8 * bytes; }

// Key type of a key object: 6 RSA, 116 DSA, 0 other.
int key_kind(const EVP_PKEY* pkey) {
    // A nonzero answer also promises that pkey->pkey is set, and do_i2b casts it to RSA or DSA on
    // that basis.
    if (!pkey || !pkey->pkey) return 0;
    int base = EVP_PKEY_base_type(pkey->type);
    return base == kTypeRsa || base == kTypeDsa ? base : 0;
}

// The header and body length of the blob of a key; 0 when it cannot be written.
uint32_t check_bitlen_rsa(const RSA* rsa, bool pub, uint32_t* magic) {
    const BIGNUM *n, *e, *d, *p, *q, *dmp1, *dmq1, *iqmp;
    // The value returned is the bit length of n, which goes into the header and from which do_i2b
    // derives the field widths.
    RSA_peek_key_triple(rsa, &n, &e, &d);
    if (!n || !e) return 0;
    uint32_t bits = static_cast<uint32_t>(BN_bit_length(n));
    // Widths of the full-size and half-size fields, rounded up: 2048 bits give 256 and 128 bytes,
    // 1025 bits give 129 and 65.
    uint32_t nb = (bits + 7) / 8, hb = (bits + 15) / 16;
    // The blob keeps e in a four-byte word, so a longer exponent cannot be written.
    if (BN_bit_length(e) > 32) return 0;
    if (!pub) {
        RSA_peek_factors(rsa, &p, &q);
        RSA_peek_crt_params(rsa, &dmp1, &dmq1, &iqmp);
        // A private key that has only n, e and d is turned down, since the layout also has fields
        // for the factors and the CRT values.
        if (!fits(d, nb) || !fits(p, hb) || !fits(q, hb) || !fits(dmp1, hb) || !fits(dmq1, hb) || !fits(iqmp, hb))
            return 0;
    }
    *magic = pub ? kMagicRsa1 : kMagicRsa2;
    return bits;
}

uint32_t check_bitlen_dsa(const DSA* dsa, bool pub, uint32_t* magic) {
    const BIGNUM *p, *q, *g, *pk, *x;
    DSA_peek_pqg(dsa, &p, &q, &g);
    DSA_peek_key_pair(dsa, &pk, &x);
    if (!p || !q || !g) return 0;
    uint32_t bits = static_cast<uint32_t>(BN_bit_length(p));
    // The field for q is fixed at 20 bytes, hence exactly 160 bits, and p must have a bit length
    // divisible by 8: 1024 passes, 1023 does not.
    if (bits & 7 || BN_bit_length(q) != 160 || static_cast<uint32_t>(BN_bit_length(g)) > bits) return 0;
    // Only the number the blob will carry is examined. A private blob has no field for the public
    // value, which varl_b2i_DSA_after_header computes again.
    if (pub ? !pk || static_cast<uint32_t>(BN_bit_length(pk)) > bits : !x || BN_bit_length(x) > 160) return 0;
    *magic = pub ? kMagicDss1 : kMagicDss2;
    return bits;
}

// On success *key is a new RSA or DSA owned by the caller, told apart by *isdss, and *in points
// past the blob. On failure *in stays where it was.
int do_b2i_key(const unsigned char** in, size_t length, int* isdss, int* ispub, void** key) {
    const unsigned char* p = *in;
    uint32_t magic = 0, bitlen = 0;
    if (varl_do_blob_header(&p, length, &magic, &bitlen, isdss, ispub) <= 0) {
        VARL_RAISE_AS("do_b2i_key", ERR_LIB_PEM, PEM_R_KEYBLOB_HEADER_PARSE_ERROR);
        return 0;
    }
    // The header parser has refused lengths under 16, so the subtraction cannot wrap. The body
    // parsers take no length, so this check is what keeps them inside the input.
    if (length - 16 < msblob_body_length(bitlen, *isdss, *ispub)) {
        VARL_RAISE_AS("do_b2i_key", ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        return 0;
    }
    *key = *isdss ? static_cast<void*>(varl_b2i_DSA_after_header(&p, bitlen, *ispub))
                  : static_cast<void*>(varl_b2i_RSA_after_header(&p, bitlen, *ispub));
    if (!*key) {
        VARL_RAISE_AS("do_b2i_key", ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
        return 0;
    }
    *in = p;
    return 1;
}

// The header parser has replaced a -1 in isdss by now; a -1 arriving here would count as DSA.
EVP_PKEY* wrap(void* key, int isdss) { return evp_pkey_new0_key(key, isdss ? kTypeDsa : kTypeRsa); }

EVP_PKEY* b2i_mem(const unsigned char* in, long length, int ispub) {
    // Must come before the cast, which would turn a negative length into a huge size.
    if (length < 0) return nullptr;
    int isdss = -1;
    void* key = nullptr;
    if (!do_b2i_key(&in, static_cast<size_t>(length), &isdss, &ispub, &key)) return nullptr;
    return wrap(key, isdss);
}

// A single read has to deliver all n bytes, and a short count is a failure. Zero bytes succeed
// without touching the BIO.
bool read_exact(BIO* bio, unsigned char* p, size_t n) {
    return n == 0 || BIO_read_bytes(bio, p, static_cast<int>(n)) == static_cast<int>(n);
}

// RC4 key: SHA-1 over salt and pass phrase, 16 bytes of it.
void pvk_key_from_passphrase(const unsigned char* salt, uint32_t saltlen, const char* pass, int passlen,
                             unsigned char* key) {
    tamzel::Wiped<SHA1_STATE> s;
    SHA1_begin(&s.get());
    SHA1_absorb(&s.get(), salt, saltlen);
    SHA1_absorb(&s.get(), pass, static_cast<size_t>(passlen));
    // Writes the whole 20-byte digest, so key needs room for 20 bytes although only 16 serve RC4.
    SHA1_finish(key, &s.get());
}

bool rc4(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const unsigned char* key, int enc, unsigned char* out,
         const unsigned char* in, int len) {
    // The cipher is looked up by name in the given library context, and the call fails when
    // nothing is found. As a stream cipher RC4 keeps the length, and i2b_PVK passes the same
    // buffer as in and out.
    EVP_CIPHER* cipher = EVP_CIPHER_obtain(libctx, "RC4", propq);
    if (!cipher) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    int n = 0, m = 0;
    bool ok = ctx && EVP_CipherInitEngine(ctx, cipher, nullptr, key, nullptr, enc) &&
              EVP_CipherProcess(ctx, out, &n, in, len) && EVP_CipherFinish(ctx, out + n, &m);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(cipher);
    return ok;
}

void* do_PVK_body_key(const unsigned char* p, uint32_t saltlen, uint32_t keylen, PEM_PASSPHRASE_CB* cb, void* u,
                      int* isdss, int* ispub, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    static const char kFunc[] = "do_PVK_body_key";
    // The salt comes first and the blob follows it. A nonzero salt length is what marks the blob
    // as encrypted here; its first 8 bytes are in clear and RC4 covers the rest.
    const unsigned char* blob = p + saltlen;
    unsigned char* plain = nullptr;
    void* key = nullptr;
    if (saltlen) {
        // Below 8, the later keylen - 8 would wrap.
        if (keylen < 8) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_PVK_TOO_SHORT);
            return nullptr;
        }
        tamzel::Wiped<char[kPemPassBuffer]> pass;
        int passlen = pem_get_passphrase(pass.get(), kPemPassBuffer, 0, cb, u);
        // Only a negative length is a failure, so an empty pass phrase is tried; i2b_PVK refuses
        // one when writing.
        if (passlen < 0) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
            return nullptr;
        }
        // The magic is read from bytes 8 to 11 before do_b2i_key checks the length. The 8 spare
        // bytes keep that read within the buffer even when keylen is 8.
        plain = static_cast<unsigned char*>(VARL_malloc(keylen + 8));
        if (!plain) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        tamzel::SecretBuffer<20> rc4key;
        pvk_key_from_passphrase(p, saltlen, pass.get(), passlen, rc4key.get());
        std::memcpy(plain, blob, 8);
        int body = static_cast<int>(keylen - 8);
        // The first attempt uses the full 16-byte key. It leaves the ciphertext in blob unchanged,
        // so a second attempt can start from it again.
        bool ok = rc4(libctx, propq, rc4key.get(), 0, plain + 8, blob + 8, body);
        // RC4 has no integrity check, so a private-key magic at the start of the decrypted part is
        // the sign that the key was right.
        uint32_t magic = ok ? read32(plain + 8) : 0;
        if (ok && magic != kMagicRsa2 && magic != kMagicDss2) {
            // Files of the 40-bit level keep 5 bytes of the key.
            std::memset(rc4key.get() + 5, 0, 11);
            ok = rc4(libctx, propq, rc4key.get(), 0, plain + 8, blob + 8, body);
            magic = ok ? read32(plain + 8) : 0;
            if (ok && magic != kMagicRsa2 && magic != kMagicDss2) {
                VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_BAD_DECRYPT);
                ok = false;
            }
        }
        if (!ok) {
            VARL_clear_free(plain, keylen + 8);
            return nullptr;
        }
        blob = plain;
    }
    const unsigned char* q = blob;
    if (!do_b2i_key(&q, keylen, isdss, ispub, &key)) key = nullptr;
    // The decrypted copy is wiped whether or not the blob could be parsed.
    if (plain) VARL_clear_free(plain, keylen + 8);
    return key;
}

void* do_PVK_key_bio(BIO* bio, PEM_PASSPHRASE_CB* cb, void* u, int* isdss, int* ispub, VARL_LIBRARY_CONTEXT* libctx,
                     const char* propq) {
    unsigned char head[24];
    if (!read_exact(bio, head, sizeof head)) {
        VARL_RAISE_AS("do_PVK_key_bio", ERR_LIB_PEM, PEM_R_PVK_DATA_TOO_SHORT);
        return nullptr;
    }
    const unsigned char* p = head;
    uint32_t saltlen = 0, keylen = 0;
    if (!varl_do_PVK_header(&p, sizeof head, 0, &saltlen, &keylen)) return nullptr;
    size_t total = static_cast<size_t>(saltlen) + keylen;
    // Salt and blob can both have length zero. One byte is then requested, since a zero-size
    // request may return null and would pass for a failure.
    auto* buf = static_cast<unsigned char*>(VARL_malloc(total ? total : 1));
    if (!buf) {
        VARL_RAISE_AS("do_PVK_key_bio", ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    void* key = nullptr;
    if (!read_exact(bio, buf, total))
        VARL_RAISE_AS("do_PVK_key_bio", ERR_LIB_PEM, PEM_R_PVK_DATA_TOO_SHORT);
    else
        key = do_PVK_body_key(buf, saltlen, keylen, cb, u, isdss, ispub, libctx, propq);
    // Without encryption this buffer holds the private key in clear, so it is wiped on both paths.
    VARL_clear_free(buf, total ? total : 1);
    return key;
}

// Builds the whole PVK image and returns its length, or -1 with *out untouched; the caller owns
// the image. An encrypted 2048-bit RSA key takes 24 + 16 + 1172 = 1212 bytes.
int i2b_PVK(unsigned char** out, const EVP_PKEY* pk, int enclevel, PEM_PASSPHRASE_CB* cb, void* u,
            VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // Without an output pointer the call only checks the key and measures the blob, which has to
    // be known before the image is allocated.
    int bloblen = do_i2b(nullptr, pk, 0);
    if (bloblen < 0) return -1;
    size_t saltlen = enclevel ? 16 : 0;
    size_t total = 24 + saltlen + static_cast<size_t>(bloblen);
    auto* img = static_cast<unsigned char*>(VARL_malloc(total));
    if (!img) {
        VARL_RAISE_AS("i2b_PVK", ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    unsigned char* p = img;
    write32(p, kPvkMagic);
    write32(p, 0);
    // The reader skips this word and takes the key type from the magic in the blob.
    write32(p, key_kind(pk) == kTypeRsa ? 1 : 2);
    write32(p, enclevel ? 1 : 0);
    write32(p, static_cast<uint32_t>(saltlen));
    write32(p, static_cast<uint32_t>(bloblen));
    unsigned char* salt = p;
    if (saltlen && RAND_bytes_ex(libctx, salt, saltlen, 0) != 1) {
        VARL_clear_free(img, total);
        return -1;
    }
    p += saltlen;
    // Kept because do_i2b moves p to the end of the blob, while the encryption below needs its
    // start.
    unsigned char* blob = p;
    do_i2b(&p, pk, 0);
    if (enclevel) {
        tamzel::Wiped<char[kPemPassBuffer]> pass;
        int passlen = pem_get_passphrase(pass.get(), kPemPassBuffer, 1, cb, u);
        if (passlen <= 0) {
            VARL_RAISE_AS("i2b_PVK", ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
            VARL_clear_free(img, total);
            return -1;
        }
        tamzel::SecretBuffer<20> key;
        pvk_key_from_passphrase(salt, 16, pass.get(), passlen, key.get());
        // Level 1 keeps 5 key bytes and zeroes the rest, the form do_PVK_body_key tries second.
        // Other nonzero levels use all 16 bytes.
        if (enclevel == 1) std::memset(key.get() + 5, 0, 11);
        // Encrypts in place from the magic on. The first 8 bytes stay in clear, and the reader
        // copies them as they are.
        if (!rc4(libctx, propq, key.get(), 1, blob + 8, blob + 8, bloblen - 8)) {
            VARL_clear_free(img, total);
            return -1;
        }
    }
    *out = img;
    return static_cast<int>(total);
}

}  // namespace

uint64_t msblob_body_length(uint32_t bitlen, int isdss, int ispub) {
    // The 64-bit arithmetic keeps bitlen + 7 from wrapping for bit lengths near 2^32.
    uint64_t n = (static_cast<uint64_t>(bitlen) + 7) / 8, h = (static_cast<uint64_t>(bitlen) + 15) / 16;
    // The 44 is q (20) plus the seed structure (24); the 64 also includes x (20). At 1024 bits
    // that makes 428 bytes public and 320 private.
    if (isdss) return ispub ? 3 * n + 44 : 2 * n + 64;
    // The 4 is the exponent. At 2048 bits this gives 260 bytes public and 512 + 640 + 4 = 1156
    // private.
    return ispub ? n + 4 : 2 * n + 5 * h + 4;
}

// Returns 1 on success, -1 for an unknown magic and 0 for other failures, so callers test for <=
// 0. *in, *pisdss and *pmagic change only on success; *pispub and *pbitlen can be set before a
// later check fails.
int varl_do_blob_header(const unsigned char** in, size_t length, uint32_t* pmagic, uint32_t* pbitlen, int* pisdss,
                        int* pispub) {
    static const char kFunc[] = "varl_do_blob_header";
    const unsigned char* p = *in;
    if (length < 16) return 0;
    // Byte 0 is 6 for a public blob and 7 for a private one. A -1 from the caller passes either
    // test and is resolved here.
    if (p[0] == 6) {
        if (*pispub == 0) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_EXPECTING_PRIVATE_KEY_BLOB);
            return 0;
        }
        *pispub = 1;
    } else if (p[0] == 7) {
        if (*pispub == 1) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_EXPECTING_PUBLIC_KEY_BLOB);
            return 0;
        }
        *pispub = 0;
    } else {
        return 0;
    }
    if (p[1] != 2) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_BAD_VERSION_NUMBER);
        return 0;
    }
    uint32_t magic = read32(p + 8);
    *pbitlen = read32(p + 12);
    int isdss;
    // The magic states public or private a second time and has to agree with byte 0; *pispub is 0
    // or 1 by now.
    switch (magic) {
    case kMagicRsa1:
    case kMagicDss1:
        if (*pispub == 0) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_EXPECTING_PRIVATE_KEY_BLOB);
            return 0;
        }
        break;
    case kMagicRsa2:
    case kMagicDss2:
        if (*pispub == 1) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_EXPECTING_PUBLIC_KEY_BLOB);
            return 0;
        }
        break;
    default:
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_BAD_MAGIC_NUMBER);
        return -1;
    }
    isdss = magic == kMagicDss1 || magic == kMagicDss2;
    // A -1 in *pisdss passes this test and the next, so either key type is accepted.
    if (isdss && *pisdss == 0) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_EXPECTING_RSA_KEY_BLOB);
        return 0;
    }
    if (!isdss && *pisdss == 1) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_EXPECTING_DSS_KEY_BLOB);
        return 0;
    }
    *pisdss = isdss;
    *pmagic = magic;
    *in = p + 16;
    return 1;
}

// Slots 0 to 7 hold e, n, p, q, dmp1, dmq1, iqmp and d. The caller must have checked that
// msblob_body_length bytes are there, and *in moves only on success.
RSA* varl_b2i_RSA_after_header(const unsigned char** in, uint32_t bitlen, int ispub) {
    const unsigned char* p = *in;
    uint32_t nb = (bitlen + 7) / 8, hb = (bitlen + 15) / 16;
    Numbers v;
    RSA* rsa = RSA_create();
    v.v[0] = BN_new();
    bool ok = rsa && v.v[0] && BN_assign_word(v.v[0], read32(p));
    p += 4;
    v.v[1] = read_number(p, nb);  // n
    if (ok && !ispub) {
        for (int i = 2; i < 7; ++i) v.v[i] = read_number(p, hb);  // p, q, dmp1, dmq1, iqmp
        v.v[7] = read_number(p, nb);                              // d
    }
    ok = ok && v.all(ispub ? 2 : 8);
    if (ok) {
        // Once taken, the numbers are outside the destructor's reach: the RSA owns them if the
        // assignment succeeds, and otherwise they are freed by hand. The next two steps follow the
        // same pattern.
        BIGNUM* e = v.take(0);
        BIGNUM* n = v.take(1);
        BIGNUM* d = ispub ? nullptr : v.take(7);
        if (!RSA_assign_key_triple(rsa, n, e, d)) {
            BN_destroy(n);
            BN_destroy(e);
            BN_wipe_and_destroy(d);
            ok = false;
        }
    }
    if (ok && !ispub) {
        BIGNUM* pr = v.take(2);
        BIGNUM* qr = v.take(3);
        if (!RSA_assign_factors(rsa, pr, qr)) {
            BN_wipe_and_destroy(pr);
            BN_wipe_and_destroy(qr);
            ok = false;
        }
    }
    if (ok && !ispub) {
        BIGNUM* a = v.take(4);
        BIGNUM* b = v.take(5);
        BIGNUM* c = v.take(6);
        if (!RSA_assign_crt_params(rsa, a, b, c)) {
            BN_wipe_and_destroy(a);
            BN_wipe_and_destroy(b);
            BN_wipe_and_destroy(c);
            ok = false;
        }
    }
    if (!ok) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        // Numbers already assigned go with the RSA; those still in slots are left to the
        // destructor of v.
        RSA_release(rsa);
        return nullptr;
    }
    *in = p;
    return rsa;
}

// Slots 0 to 4 hold p, q, g, the public value and x. The body carries the public value or x, not
// both, and the same length precondition holds as for RSA.
DSA* varl_b2i_DSA_after_header(const unsigned char** in, uint32_t bitlen, int ispub) {
    const unsigned char* p = *in;
    uint32_t nb = (bitlen + 7) / 8;
    Numbers v;
    DSA* dsa = DSA_create();
    v.v[0] = read_number(p, nb);  // p
    v.v[1] = read_number(p, 20);  // q
    v.v[2] = read_number(p, nb);  // g
    if (ispub)
        v.v[3] = read_number(p, nb);
    else
        v.v[4] = read_secret_number(p, 20);
    // Not used, but stepped over so that *in ends behind the whole blob.
    p += 24;  // the seed structure
    bool ok = dsa && v.all(3) && v.v[ispub ? 3 : 4];
    BN_CTX* ctx = nullptr;
    if (ok && !ispub) {
        // y = g^x mod p, with x secret.
        ctx = BN_CTX_create();
        v.v[3] = BN_new();
        ok = ctx && v.v[3] && BN_mod_exp_mont_consttime(v.v[3], v.v[2], v.v[4], v.v[0], ctx, nullptr);
        // Only now may x lose its leading zero limbs; trimming before the exponentiation would
        // have undone the fixed width from read_secret_number.
        bn_trim_top_ct(v.v[4]);
    }
    BN_CTX_destroy(ctx);
    if (ok) {
        BIGNUM* pp = v.take(0);
        BIGNUM* qq = v.take(1);
        BIGNUM* gg = v.take(2);
        if (!DSA_attach_pqg(dsa, pp, qq, gg)) {
            BN_destroy(pp);
            BN_destroy(qq);
            BN_destroy(gg);
            ok = false;
        }
    }
    if (ok) {
        BIGNUM* y = v.take(3);
        // Null for a public key, whose slot 4 was not filled.
        BIGNUM* x = v.take(4);
        if (!DSA_attach_key_pair(dsa, y, x)) {
            BN_destroy(y);
            BN_wipe_and_destroy(x);
            ok = false;
        }
    }
    if (!ok) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        DSA_release(dsa);
        return nullptr;
    }
    *in = p;
    return dsa;
}

// With skip_magic the caller has already consumed the four magic bytes, so 20 bytes of header
// remain instead of 24.
int varl_do_PVK_header(const unsigned char** in, size_t length, int skip_magic, uint32_t* psaltlen,
                       uint32_t* pkeylen) {
    static const char kFunc[] = "varl_do_PVK_header";
    const unsigned char* p = *in;
    if (length < (skip_magic ? 20u : 24u)) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_PVK_TOO_SHORT);
        return 0;
    }
    if (!skip_magic) {
        if (read32(p) != kPvkMagic) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_BAD_MAGIC_NUMBER);
            return 0;
        }
        p += 4;
    }
    // The words at offsets 0 and 4, which i2b_PVK writes as zero and as the key type, are not
    // read.
    uint32_t encrypted = read32(p + 8);
    *psaltlen = read32(p + 12);
    *pkeylen = read32(p + 16);
    // Both lengths come from the input and decide an allocation, so they are bounded first.
    if (*pkeylen > kMaxBody || *psaltlen > kMaxSalt) return 0;
    // Later steps take a zero salt length to mean an unencrypted blob, so an encrypted file
    // without a salt has to stop here.
    if (encrypted && *psaltlen == 0) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_INCONSISTENT_HEADER);
        return 0;
    }
    *in = p + 20;
    return 1;
}

// Takes over an RSA or DSA key: the new key object holds it, or it is released here on failure.
// With another type it stays with the caller, as the release function could not be chosen.
EVP_PKEY* evp_pkey_new0_key(void* key, int type) {
    if (!key) return nullptr;
    if (type != kTypeRsa && type != kTypeDsa) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (pkey && EVP_PKEY_attach_key(pkey, type, key)) return pkey;
    EVP_PKEY_release(pkey);
    if (type == kTypeRsa)
        RSA_release(static_cast<RSA*>(key));
    else
        DSA_release(static_cast<DSA*>(key));
    VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// Three modes. A null out only returns the length; a null *out gets a new buffer whose start is
// left in *out; otherwise the blob is written at *out, which needs room for it, and *out moves
// past the end.
int do_i2b(unsigned char** out, const EVP_PKEY* pk, int ispub) {
    int kind = key_kind(pk);
    if (!kind) return -1;
    uint32_t magic = 0;
    uint32_t bits = kind == kTypeRsa ? check_bitlen_rsa(static_cast<const RSA*>(pk->pkey), ispub, &magic)
                                     : check_bitlen_dsa(static_cast<const DSA*>(pk->pkey), ispub, &magic);
    if (!bits) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return -1;
    }
    uint64_t body = msblob_body_length(bits, kind == kTypeDsa, ispub);
    if (body > kMaxBody) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return -1;
    }
    // At most 102416, so the cast and the sum stay well within an int.
    int total = 16 + static_cast<int>(body);
    if (!out) return total;
    unsigned char* p = *out;
    bool allocated = false;
    if (!p) {
        p = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(total)));
        if (!p) {
            VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        *out = p;
        allocated = true;
    }
    uint32_t nb = (bits + 7) / 8, hb = (bits + 15) / 16;
    *p++ = ispub ? 6 : 7;
    *p++ = 2;
    *p++ = 0;
    *p++ = 0;
    // Depends on the key type; varl_do_blob_header does not look at it.
    write32(p, kind == kTypeRsa ? 0xA400 : 0x2200);
    write32(p, magic);
    write32(p, bits);
    if (kind == kTypeRsa) {
        const RSA* rsa = static_cast<const RSA*>(pk->pkey);
        // The cast loses nothing, because check_bitlen_rsa has limited e to 32 bits.
        write32(p, static_cast<uint32_t>(BN_read_word(RSA_peek_e(rsa))));
        write_number(p, RSA_peek_n(rsa), nb);
        // The order has to match the slots filled in varl_b2i_RSA_after_header, since the fields
        // carry no labels.
        if (!ispub) {
            write_number(p, RSA_peek_p(rsa), hb);
            write_number(p, RSA_peek_q(rsa), hb);
            write_number(p, RSA_peek_dmp1(rsa), hb);
            write_number(p, RSA_peek_dmq1(rsa), hb);
            write_number(p, RSA_peek_iqmp(rsa), hb);
            write_number(p, RSA_peek_d(rsa), nb);
        }
    } else {
        const DSA* dsa = static_cast<const DSA*>(pk->pkey);
        write_number(p, DSA_peek_p(dsa), nb);
        write_number(p, DSA_peek_q(dsa), 20);
        write_number(p, DSA_peek_g(dsa), nb);
        if (ispub)
            write_number(p, DSA_peek_pub(dsa), nb);
        else
            write_number(p, DSA_peek_priv(dsa), 20);
        // Fills the place of the seed structure, which the reader skips whatever it holds.
        std::memset(p, 0xFF, 24);
        p += 24;
    }
    // A new buffer keeps its start in *out, because the caller needs that address to free it.
    if (!allocated) *out = p;
    return total;
}

extern "C" {

EVP_PKEY* MSBLOB_read_public_mem(const unsigned char* in, long length) { return b2i_mem(in, length, 1); }
EVP_PKEY* MSBLOB_read_private_mem(const unsigned char* in, long length) { return b2i_mem(in, length, 0); }

// *ispub says what the caller accepts, with -1 for either, and on success tells which kind the
// blob was.
EVP_PKEY* MSBLOB_read_mem_any(const unsigned char* in, long length, int* ispub) {
    if (length < 0) return nullptr;
    int isdss = -1;
    void* key = nullptr;
    if (!do_b2i_key(&in, static_cast<size_t>(length), &isdss, ispub, &key)) return nullptr;
    return wrap(key, isdss);
}

// The header is read on its own first, because only its contents tell how many body bytes to take
// from the BIO.
EVP_PKEY* varl_b2i_bio(BIO* bio, int ispub) {
    static const char kFunc[] = "varl_b2i_bio";
    unsigned char head[16];
    if (!read_exact(bio, head, sizeof head)) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
        return nullptr;
    }
    const unsigned char* p = head;
    uint32_t magic = 0, bitlen = 0;
    int isdss = -1;
    if (varl_do_blob_header(&p, sizeof head, &magic, &bitlen, &isdss, &ispub) <= 0) return nullptr;
    uint64_t length = msblob_body_length(bitlen, isdss, ispub);
    // The length follows from a bit count the input chooses freely, so it is bounded before the
    // allocation.
    if (length > kMaxBody) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_HEADER_TOO_LONG);
        return nullptr;
    }
    auto* buf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(length)));
    if (!buf) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    EVP_PKEY* ret = nullptr;
    // The buffer holds the body alone, which is where the body parsers expect to start.
    p = buf;
    if (!read_exact(bio, buf, static_cast<size_t>(length))) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_KEYBLOB_TOO_SHORT);
    } else {
        void* key = isdss ? static_cast<void*>(varl_b2i_DSA_after_header(&p, bitlen, ispub))
                          : static_cast<void*>(varl_b2i_RSA_after_header(&p, bitlen, ispub));
        if (!key)
            VARL_RAISE_AS(kFunc, ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
        else
            ret = wrap(key, isdss);
    }
    VARL_clear_free(buf, static_cast<size_t>(length));
    return ret;
}

EVP_PKEY* MSBLOB_read_public_bio(BIO* bio) { return varl_b2i_bio(bio, 1); }
EVP_PKEY* MSBLOB_read_private_bio(BIO* bio) { return varl_b2i_bio(bio, 0); }

static int write_blob(BIO* bio, const EVP_PKEY* pk, int ispub) {
    // Null makes do_i2b allocate the buffer. It is wiped before being freed, and a short write
    // counts as a failure.
    unsigned char* buf = nullptr;
    int n = do_i2b(&buf, pk, ispub);
    if (n < 0) return -1;
    int wrote = BIO_write_bytes(bio, buf, n);
    VARL_clear_free(buf, static_cast<size_t>(n));
    return wrote == n ? n : -1;
}

int MSBLOB_write_public_bio(BIO* bio, const EVP_PKEY* pk) { return write_blob(bio, pk, 1); }
int MSBLOB_write_private_bio(BIO* bio, const EVP_PKEY* pk) { return write_blob(bio, pk, 0); }

EVP_PKEY* PVK_read_bio_ex(BIO* bio, PEM_PASSPHRASE_CB* cb, void* u, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // Leaves the key type to the file; isdss comes back as 0 or 1, and wrap needs it to label the
    // key.
    int isdss = -1, ispub = -1;
    void* key = do_PVK_key_bio(bio, cb, u, &isdss, &ispub, libctx, propq);
    return key ? wrap(key, isdss) : nullptr;
}

EVP_PKEY* PVK_read_bio(BIO* bio, PEM_PASSPHRASE_CB* cb, void* u) {
    return PVK_read_bio_ex(bio, cb, u, nullptr, nullptr);
}

// The same for a file that must hold a private RSA or DSA key: the key
// itself, not a key object.
RSA* PVK_read_rsa_bio_ex(BIO* bio, PEM_PASSPHRASE_CB* cb, void* u, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The 0 in isdss makes the header parser refuse a DSS magic, and the cast from a void pointer
    // rests on that.
    int isdss = 0, ispub = 0;
    return static_cast<RSA*>(do_PVK_key_bio(bio, cb, u, &isdss, &ispub, libctx, propq));
}

DSA* PVK_read_dsa_bio_ex(BIO* bio, PEM_PASSPHRASE_CB* cb, void* u, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The 1 demands a DSS magic, which makes the cast to DSA valid.
    int isdss = 1, ispub = 0;
    return static_cast<DSA*>(do_PVK_key_bio(bio, cb, u, &isdss, &ispub, libctx, propq));
}

RSA* PVK_read_rsa_bio(BIO* bio, PEM_PASSPHRASE_CB* cb, void* u) {
    return PVK_read_rsa_bio_ex(bio, cb, u, nullptr, nullptr);
}

DSA* PVK_read_dsa_bio(BIO* bio, PEM_PASSPHRASE_CB* cb, void* u) {
    return PVK_read_dsa_bio_ex(bio, cb, u, nullptr, nullptr);
}

// At enclevel 0 the key is written in clear and the pass phrase callback is not called.
int i2b_PVK_bio_ex(BIO* bio, const EVP_PKEY* pk, int enclevel, PEM_PASSPHRASE_CB* cb, void* u,
                   VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    unsigned char* img = nullptr;
    int n = i2b_PVK(&img, pk, enclevel, cb, u, libctx, propq);
    if (n < 0) return -1;
    int wrote = BIO_write_bytes(bio, img, n);
    VARL_clear_free(img, static_cast<size_t>(n));
    if (wrote != n) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_BIO_WRITE_FAILURE);
        return -1;
    }
    return n;
}

int PVK_write_bio(BIO* bio, const EVP_PKEY* pk, int enclevel, PEM_PASSPHRASE_CB* cb, void* u) {
    return i2b_PVK_bio_ex(bio, pk, enclevel, cb, u, nullptr, nullptr);
}

}  // extern "C"
