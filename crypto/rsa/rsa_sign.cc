// RSASSA-PKCS1-v1_5 over a message digest (RFC 8017 section 8.2 and 9.2):
// the digest goes in a DER DigestInfo chosen by the digest's NID. Checks
// re-encode the DigestInfo and compare the whole block, so nothing of the
// signature's contents is parsed.
#include <cstring>

#include "internal/rsa_impl.h"

#include "internal/call.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/asn1.h"

namespace {

// Signs message digests with PKCS #1 v1.5 padding and checks such signatures. For signing, a
// digest is wrapped in the DigestInfo prefix found by its NID, its size is tested against the
// modulus, and the result goes through the private-key operation. For checking, the public-key
// operation recovers the content, which is compared with a freshly built encoding. The joined MD5
// and SHA-1 digest is the exception and travels without a prefix. The OCTET STRING pair at the end
// ignores the digest type and wraps the bytes in a plain DER string instead.
constexpr int kNidMd5Sha1 = 114;
constexpr int kNidMdc2 = 95;
constexpr unsigned int kMd5Sha1Len = 36;
// PKCS #1 v1.5 signature padding takes at least 11 bytes: 0x00, 0x01, eight bytes of 0xFF and a
// closing 0x00.
constexpr int kOverhead = 11;

// One supported digest. prefix is sized for the longest entry, so prefix_len says how many of its
// bytes count.
struct DigestInfo {
    int nid;
    unsigned char prefix_len;
    unsigned char digest_len;
    unsigned char prefix[19];
};

// Each prefix is the DER of SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING
// header } up to the digest bytes (RFC 8017 section 9.2, note 1).
#define SHA2_INFO(nid, len, last, dlen)                                                                           \
    {nid, 19, dlen, {0x30, len, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, last, 0x05, \
                     0x00, 0x04, dlen}}

// A NID missing from this table can't be encoded, so signing and checking with it fail. An entry's
// prefix and digest_len must describe the same digest size.
constexpr DigestInfo kInfos[] = {
    {3, 18, 16, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05, 0x00, 0x04,
                 0x10}},
    {4, 18, 16, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04,
                 0x10}},
    {257, 18, 16, {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x04, 0x05, 0x00,
                   0x04, 0x10}},
    {64, 15, 20, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {117, 15, 20, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x24, 0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14}},
    {kNidMdc2, 14, 16, {0x30, 0x1c, 0x30, 0x08, 0x06, 0x04, 0x55, 0x08, 0x03, 0x65, 0x05, 0x00, 0x04, 0x10}},
    SHA2_INFO(675, 0x2d, 0x04, 0x1c),
    SHA2_INFO(672, 0x31, 0x01, 0x20),
    SHA2_INFO(673, 0x41, 0x02, 0x30),
    SHA2_INFO(674, 0x51, 0x03, 0x40),
    SHA2_INFO(1094, 0x2d, 0x05, 0x1c),
    SHA2_INFO(1095, 0x31, 0x06, 0x20),
    SHA2_INFO(1096, 0x2d, 0x07, 0x1c),
    SHA2_INFO(1097, 0x31, 0x08, 0x20),
    SHA2_INFO(1098, 0x41, 0x09, 0x30),
    SHA2_INFO(1099, 0x51, 0x0a, 0x40),
};

#undef SHA2_INFO

// Returns a pointer into the static table, which the caller must not free, or null for an unknown
// NID.
const DigestInfo* info_of(int nid) {
    for (const DigestInfo& i : kInfos)
        if (i.nid == nid) return &i;
    return nullptr;
}

using Block = tamzel::WipedBlock;

}  // namespace

namespace tamzel::rsa {

// On success the caller owns *out and must free it; on failure neither output is written. m_len is
// not compared with the table here, so callers that need the exact digest length test it
// themselves. For NID 672 and a 32-byte digest the result is 19 + 32 = 51 bytes.
int encode_pkcs1(unsigned char** out, size_t* out_len, int type, const unsigned char* m, size_t m_len) {
    if (type == 0) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_UNKNOWN_ALGORITHM_TYPE);
        return 0;
    }
    const DigestInfo* info = info_of(type);
    if (info == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD);
        return 0;
    }
    const size_t len = info->prefix_len + m_len;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(len));
    if (buf == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memcpy(buf, info->prefix, info->prefix_len);
    if (m_len != 0) std::memcpy(buf + info->prefix_len, m, m_len);
    *out = buf;
    *out_len = len;
    return 1;
}

// Gives 0 for an unknown NID, which varl_rsa_verify takes as a reason to stop.
int digest_length_of(int type) {
    if (type == kNidMd5Sha1) return static_cast<int>(kMd5Sha1Len);
    const DigestInfo* info = info_of(type);
    return info != nullptr ? info->digest_len : 0;
}

}  // namespace tamzel::rsa

extern "C" {

int RSA_sign(int type, const unsigned char* m, unsigned int m_len, unsigned char* sigret, unsigned int* siglen,
             RSA* rsa) {
    // A signing hook in the key's method table replaces everything below, including the length
    // checks.
    if (rsa->meth->sign != nullptr) return tamzel::call(rsa->meth->sign, type, m, m_len, sigret, siglen, rsa);
    unsigned char* enc = nullptr;
    size_t enc_len = 0;
    const unsigned char* content = m;
    size_t content_len = m_len;
    if (type == kNidMd5Sha1) {
        if (m_len != kMd5Sha1Len) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_MESSAGE_LENGTH);
            return 0;
        }
    } else {
        // A digest of the wrong length for its NID would be signed under a
        // DigestInfo that misdescribes it.
        const DigestInfo* info = info_of(type);
        // An unknown NID passes this test on purpose, so that encode_pkcs1 can report it with its
        // own reason.
        if (info != nullptr && m_len != info->digest_len) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH);
            return 0;
        }
        if (!tamzel::rsa::encode_pkcs1(&enc, &enc_len, type, m, m_len)) return 0;
        content = enc;
        content_len = enc_len;
    }
    int rv = 0;
    const int k = RSA_query_modulus_bytes(rsa);
    // A 51-byte DigestInfo needs 51 + 11 = 62 modulus bytes; a smaller key is refused before the
    // private-key operation.
    if (static_cast<long>(content_len) + kOverhead > k) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
    } else {
        const int n = RSA_encrypt_with_private(static_cast<int>(content_len), content, sigret, rsa,
                                               RSA_PKCS1_PADDING);
        if (n > 0) {
            *siglen = static_cast<unsigned int>(n);
            rv = 1;
        }
    }
    // enc stays null for the joined digest, where content is the caller's own m and must not be
    // freed.
    if (enc != nullptr) VARL_clear_free(enc, enc_len);
    return rv;
}

// Works in two modes. With rm null, the signature is checked against m. With rm set, the digest is
// recovered into rm and its length into *rm_len; m is not consulted, and rm must have room for the
// digest of this type.
int varl_rsa_verify(int type, const unsigned char* m, unsigned int m_len, unsigned char* rm, size_t* rm_len,
                    const unsigned char* sigbuf, size_t siglen, RSA* rsa) {
    const int k = RSA_query_modulus_bytes(rsa);
    // The signature must be exactly as long as the modulus, so leading zero bytes may not be
    // dropped.
    if (siglen != static_cast<size_t>(k)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_WRONG_SIGNATURE_LENGTH);
        return 0;
    }
    Block block(static_cast<size_t>(k));
    if (block.p == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const int len = RSA_decrypt_with_public(static_cast<int>(siglen), sigbuf, block.p, rsa, RSA_PKCS1_PADDING);
    if (len <= 0) return 0;
    const size_t ulen = static_cast<size_t>(len);

    // The recovered or the given digest, compared against the block.
    auto match_raw = [&](const unsigned char* digest, size_t dlen, size_t off) {
        if (rm != nullptr) {
            std::memcpy(rm, block.p + off, dlen);
            *rm_len = dlen;
            return 1;
        }
        // The length is tested first, so memcmp reads no further than the caller's digest.
        if (m_len != dlen) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_MESSAGE_LENGTH);
            return 0;
        }
        if (std::memcmp(digest, block.p + off, dlen) != 0) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
            return 0;
        }
        return 1;
    };

    if (type == kNidMd5Sha1) {
        // match_raw copies or compares 36 bytes from the block, so the recovered content must have
        // exactly that length.
        if (ulen != kMd5Sha1Len) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
            return 0;
        }
        return match_raw(m, kMd5Sha1Len, 0);
    }
    // MDC-2 may come as a bare OCTET STRING of 16 bytes.
    if (type == kNidMdc2 && ulen == 18 && block.p[0] == 0x04 && block.p[1] == 0x10) return match_raw(m, 16, 2);

    size_t dlen = m_len;
    const unsigned char* digest = m;
    if (rm != nullptr) {
        const int want = tamzel::rsa::digest_length_of(type);
        if (want == 0) return 0;
        if (ulen < static_cast<size_t>(want)) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_DIGEST_LENGTH);
            return 0;
        }
        dlen = static_cast<size_t>(want);
        // Takes the tail of the block as the candidate digest. For 51 recovered bytes and a
        // 32-byte digest it starts at offset 19. Encoding it again and comparing the whole block
        // then proves that the bytes before it are the expected prefix.
        digest = block.p + ulen - dlen;
    }
    unsigned char* enc = nullptr;
    size_t enc_len = 0;
    if (!tamzel::rsa::encode_pkcs1(&enc, &enc_len, type, digest, dlen)) return 0;
    int rv = 1;
    // Equal lengths are established first, which keeps memcmp inside both buffers. A wrong m_len
    // from the caller also shows up here, as a bad signature.
    if (enc_len != ulen || std::memcmp(enc, block.p, ulen) != 0) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
        rv = 0;
    } else if (rm != nullptr) {
        // digest points into the local block, so it has to be copied out before the function
        // returns.
        std::memcpy(rm, digest, dlen);
        *rm_len = dlen;
    }
    VARL_clear_free(enc, enc_len);
    return rv;
}

int RSA_verify_signature(int type, const unsigned char* m, unsigned int m_len, const unsigned char* sigbuf,
                         unsigned int siglen, RSA* rsa) {
    // As in RSA_sign, a hook in the method table takes over completely.
    if (rsa->meth->verify != nullptr) return tamzel::call(rsa->meth->verify, type, m, m_len, sigbuf, siglen, rsa);
    return varl_rsa_verify(type, m, m_len, nullptr, nullptr, sigbuf, siglen, rsa);
}

int RSA_sign_ASN1_OCTET_STRING(int /*type*/, const unsigned char* m, unsigned int m_len, unsigned char* sigret,
                               unsigned int* siglen, RSA* rsa) {
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_create();
    if (os == nullptr || !ASN1_OCTET_STRING_assign(os, m, static_cast<int>(m_len))) {
        ASN1_OCTET_STRING_destroy(os);
        return 0;
    }
    int rv = 0;
    const int k = RSA_query_modulus_bytes(rsa);
    // This first pass yields just the encoded length: a 32-byte input gives 34 with its two header
    // bytes. The buffer is filled once that length is known to fit the key.
    const int i = ASN1_OCTET_STRING_to_der(os, nullptr);
    if (i <= 0) {
        // the codec reported why
    } else if (i > k - kOverhead) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY);
    } else {
        Block buf(static_cast<size_t>(k) + 1);
        unsigned char* p = buf.p;
        if (p == nullptr) {
            VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        } else if (ASN1_OCTET_STRING_to_der(os, &p) == i) {
            const int n = RSA_encrypt_with_private(i, buf.p, sigret, rsa, RSA_PKCS1_PADDING);
            if (n > 0) {
                *siglen = static_cast<unsigned int>(n);
                rv = 1;
            }
        }
    }
    ASN1_OCTET_STRING_destroy(os);
    return rv;
}

// Unlike varl_rsa_verify, this decodes the recovered bytes and compares the string's content with
// m.
int RSA_verify_ASN1_OCTET_STRING(int /*type*/, const unsigned char* m, unsigned int m_len,
                                 const unsigned char* sigbuf, unsigned int siglen, RSA* rsa) {
    const int k = RSA_query_modulus_bytes(rsa);
    if (siglen != static_cast<unsigned int>(k)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_WRONG_SIGNATURE_LENGTH);
        return 0;
    }
    Block block(static_cast<size_t>(k));
    if (block.p == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const int len = RSA_decrypt_with_public(static_cast<int>(siglen), sigbuf, block.p, rsa, RSA_PKCS1_PADDING);
    if (len <= 0) return 0;
    // The decoder advances the pointer it is given, so it gets a copy and block.p keeps the start
    // of the buffer.
    const unsigned char* p = block.p;
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_from_der(nullptr, &p, len);
    if (os == nullptr) return 0;
    int rv = 1;
    // Lengths are compared before contents, and an empty m skips memcmp, so m may be null when
    // m_len is 0.
    if (static_cast<unsigned int>(ASN1_STRING_get_length(os)) != m_len ||
        (m_len != 0 && std::memcmp(m, ASN1_STRING_data_ptr(os), m_len) != 0)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_BAD_SIGNATURE);
        rv = 0;
    }
    ASN1_OCTET_STRING_destroy(os);
    return rv;
}

}  // extern "C"

TAMZEL_SLOT(RSA_sign, RSA_sign);
TAMZEL_SLOT(RSA_verify_signature, RSA_verify_signature);
TAMZEL_SLOT(RSA_sign_ASN1_OCTET_STRING, RSA_sign_ASN1_OCTET_STRING);
TAMZEL_SLOT(RSA_verify_ASN1_OCTET_STRING, RSA_verify_ASN1_OCTET_STRING);
