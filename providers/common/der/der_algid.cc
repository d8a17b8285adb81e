// AlgorithmIdentifier writers: precompiled OBJECT IDENTIFIER encodings per
// digest, assembled back to front (RFC 3279, RFC 4055, RFC 5754, RFC 5758,
// RFC 8410, RFC 8017 appendix C).
#include "internal/prov_der_algid.h"

#include <cstddef>
#include <cstdint>

#include "internal/der.h"
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/rsa.h"

namespace {

// Writes DER AlgorithmIdentifiers and RSASSA-PSS parameters into a packet that fills from its end
// towards its front, so the last member of a structure is written first. The exported functions
// look a digest number up in a table of ready-made identifiers and wrap the hit in a SEQUENCE,
// whose open and close calls must carry the same tag. Steps are chained with &&: the first failure
// skips the rest and yields 0, and what was already written stays in the packet.
constexpr int kMd2 = 3, kMd4 = 257, kMd5 = 4, kSha1 = 64, kMdc2 = 95, kRipemd160 = 117, kSha224 = 675,
              kSha256 = 672, kSha384 = 673, kSha512 = 674, kSha512_224 = 1094, kSha512_256 = 1095,
              kSha3_224 = 1096, kSha3_256 = 1097, kSha3_384 = 1098, kSha3_512 = 1099, kSm3 = 1143, kMgf1 = 911;

// A complete OBJECT IDENTIFIER TLV.
struct Oid {
    // Covers the tag and length bytes too, so it must equal the second byte of der plus two; a
    // length byte of 0x09 gives 11. Bytes of der beyond it are not emitted.
    uint8_t len;
    uint8_t der[12];
};

struct NidOid {
    int nid;
    Oid oid;
};

#define PKCS1(x) {11, {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, x}}
#define NIST_SIG(x) {11, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, x}}
#define NIST_HASH(x) {11, {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, x}}
#define X9_57(x) {9, {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, x}}
#define X9_62_SHA1 {9, {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01}}
#define X9_62_SHA2(x) {10, {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, x}}
// A length byte of 3 plus the two header bytes gives 5.
#define EDWARDS(x) {5, {0x06, 0x03, 0x2B, 0x65, x}}

constexpr NidOid kRsaSig[] = {
    {kMd2, PKCS1(0x02)},
    {kMd4, PKCS1(0x03)},
    {kMd5, PKCS1(0x04)},
    {kSha1, PKCS1(0x05)},
    {kMdc2, {7, {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x0E}}},
    {kRipemd160, {8, {0x06, 0x06, 0x2B, 0x24, 0x03, 0x03, 0x01, 0x02}}},
    {kSha224, PKCS1(0x0E)},
    {kSha256, PKCS1(0x0B)},
    {kSha384, PKCS1(0x0C)},
    {kSha512, PKCS1(0x0D)},
    {kSha512_224, PKCS1(0x0F)},
    {kSha512_256, PKCS1(0x10)},
    {kSha3_224, NIST_SIG(0x0D)},
    {kSha3_256, NIST_SIG(0x0E)},
    {kSha3_384, NIST_SIG(0x0F)},
    {kSha3_512, NIST_SIG(0x10)},
};

// The SHA-512/224 and SHA-512/256 digests have no row here or in the ECDSA table, so those writers
// return 0 for them.
constexpr NidOid kDsaSig[] = {
    {kSha1, X9_57(0x03)},        {kSha224, NIST_SIG(0x01)},   {kSha256, NIST_SIG(0x02)},
    {kSha384, NIST_SIG(0x03)},   {kSha512, NIST_SIG(0x04)},   {kSha3_224, NIST_SIG(0x05)},
    {kSha3_256, NIST_SIG(0x06)}, {kSha3_384, NIST_SIG(0x07)}, {kSha3_512, NIST_SIG(0x08)},
};

constexpr NidOid kEcdsaSig[] = {
    {kSha1, X9_62_SHA1},         {kSha224, X9_62_SHA2(0x01)},  {kSha256, X9_62_SHA2(0x02)},
    {kSha384, X9_62_SHA2(0x03)}, {kSha512, X9_62_SHA2(0x04)},  {kSha3_224, NIST_SIG(0x09)},
    {kSha3_256, NIST_SIG(0x0A)}, {kSha3_384, NIST_SIG(0x0B)},  {kSha3_512, NIST_SIG(0x0C)},
};

constexpr NidOid kSm2Sig[] = {
    {kSm3, {10, {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x75}}},
};

// The digests RSASSA-PSS parameters may name (RFC 4055 section 2.1).
constexpr NidOid kPssHash[] = {
    {kSha1, {7, {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A}}},
    {kSha224, NIST_HASH(0x04)},
    {kSha256, NIST_HASH(0x01)},
    {kSha384, NIST_HASH(0x02)},
    {kSha512, NIST_HASH(0x03)},
    {kSha512_224, NIST_HASH(0x05)},
    {kSha512_256, NIST_HASH(0x06)},
};

constexpr Oid kRsaEncryption = PKCS1(0x01);
constexpr Oid kRsassaPss = PKCS1(0x0A);
constexpr Oid kMgf1Oid = PKCS1(0x08);
constexpr Oid kX25519 = EDWARDS(0x6E);
constexpr Oid kX448 = EDWARDS(0x6F);
constexpr Oid kEd25519 = EDWARDS(0x70);
constexpr Oid kEd448 = EDWARDS(0x71);

#undef PKCS1
#undef NIST_SIG
#undef NIST_HASH
#undef X9_57
#undef X9_62_SHA1
#undef X9_62_SHA2
#undef EDWARDS

// Returns a pointer into the static table, or null when the digest has no row; callers must test
// it before use.
template <size_t N>
const Oid* find(const NidOid (&table)[N], int nid) {
    for (const NidOid& e : table)
        if (e.nid == nid) return &e.oid;
    return nullptr;
}

// The -1 asks for no context tag around the identifier.
int emit_oid(WPACKET* pkt, const Oid& oid) { return varl_der_emit_prebuilt(pkt, -1, oid.der, oid.len); }

// SEQUENCE { oid [, NULL] }
int write_algid(WPACKET* pkt, int tag, const Oid& oid, bool null_params) {
    // The NULL goes in before the identifier so that it ends up behind it. An identifier of 5
    // bytes gives 7 in all without the NULL (30 05 and the identifier) and 9 with it.
    return varl_der_seq_open(pkt, tag) && (!null_params || varl_der_emit_null(pkt, -1)) && emit_oid(pkt, oid) &&
           varl_der_seq_close(pkt, tag);
}

template <size_t N>
int write_sig_algid(WPACKET* pkt, int tag, const NidOid (&table)[N], int md_nid) {
    const Oid* oid = find(table, md_nid);
    // The null test comes first, so an unknown digest returns 0 without touching the packet.
    return oid != nullptr && write_algid(pkt, tag, *oid, false);
}

// MGF1 with the digest's AlgorithmIdentifier as parameters.
int write_mgf1(WPACKET* pkt, int tag, const Oid& hash) {
    return varl_der_seq_open(pkt, tag) && write_algid(pkt, -1, hash, true) && emit_oid(pkt, kMgf1Oid) &&
           varl_der_seq_close(pkt, tag);
}

}  // namespace

extern "C" {

int varl_DER_w_rsa_sig_algid(WPACKET* pkt, int tag, int md_nid) {
    const Oid* oid = find(kRsaSig, md_nid);
    // An unknown digest gives -1, while a failed write gives 0. Callers must test for a positive
    // result, since -1 counts as true.
    if (oid == nullptr) return -1;
    // RSA signature identifiers carry an explicit NULL, unlike the DSA, ECDSA and SM2 ones.
    return write_algid(pkt, tag, *oid, true);
}

// The unnamed pointer is ignored; the digest alone picks the identifier.
int varl_DER_w_dsa_sig_algid(WPACKET* pkt, int tag, const void*, int md_nid) {
    return write_sig_algid(pkt, tag, kDsaSig, md_nid);
}

int varl_DER_w_ecdsa_sig_algid(WPACKET* pkt, int tag, const void*, int md_nid) {
    return write_sig_algid(pkt, tag, kEcdsaSig, md_nid);
}

int varl_DER_w_sm2_sig_algid(WPACKET* pkt, int tag, const void*, int md_nid) {
    return write_sig_algid(pkt, tag, kSm2Sig, md_nid);
}

int varl_DER_w_x25519_algid(WPACKET* pkt, int tag) { return write_algid(pkt, tag, kX25519, false); }
int varl_DER_w_x448_algid(WPACKET* pkt, int tag) { return write_algid(pkt, tag, kX448, false); }
int varl_DER_w_ed25519_algid(WPACKET* pkt, int tag) { return write_algid(pkt, tag, kEd25519, false); }
int varl_DER_w_ed448_algid(WPACKET* pkt, int tag) { return write_algid(pkt, tag, kEd448, false); }

int varl_DER_w_RSASSA_PSS_params(WPACKET* pkt, int tag, const RSA_PSS_SETTINGS* pss) {
    // Empty settings are refused rather than written as defaults, so callers with an unrestricted
    // key must skip this call, as varl_DER_w_rsa_type_algid does.
    if (pss == nullptr || varl_rsa_pss_settings_empty(pss)) return 0;
    const int saltlen = varl_rsa_pss_settings_saltlen(pss);
    const int trailer = varl_rsa_pss_settings_trailer(pss);
    // A negative length has no encoding here: the cast to unsigned further down would turn it into
    // a huge number.
    if (saltlen < 0) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_SALT_LENGTH);
        return 0;
    }
    // Only the default trailer passes, which is why the field can be left out below.
    if (trailer != 1) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_TRAILER);
        return 0;
    }
    const int hash_nid = varl_rsa_pss_settings_hash(pss);
    const int mgf1_nid = varl_rsa_pss_settings_mgf1_hash(pss);
    const Oid* hash = find(kPssHash, hash_nid);
    const Oid* mgf1 = find(kPssHash, mgf1_nid);
    // Digests and mask function are checked before the first write, so a refusal leaves the packet
    // as it was.
    if (hash == nullptr || mgf1 == nullptr || varl_rsa_pss_settings_maskgen(pss) != kMgf1) return 0;
    // All defaults: the empty SEQUENCE, which the sequence writer would drop.
    static constexpr unsigned char kEmpty[] = {0x30, 0x00};
    // DER omits members that equal their default. SHA-256 for both digests with a salt of 32
    // writes all three members; with a salt of 20 the length is left out and only the two digest
    // members remain.
    if (saltlen == 20 && hash_nid == kSha1 && mgf1_nid == kSha1) return varl_der_emit_prebuilt(pkt, tag, kEmpty, 2);
    // Members last to first; trailerField [3] is always its default here.
    return varl_der_seq_open(pkt, tag) && (saltlen == 20 || varl_der_emit_ulong(pkt, 2, static_cast<uint32_t>(saltlen))) &&
           (mgf1_nid == kSha1 || write_mgf1(pkt, 1, *mgf1)) &&
           (hash_nid == kSha1 || write_algid(pkt, 0, *hash, true)) && varl_der_seq_close(pkt, tag);
}

int varl_DER_w_rsa_type_algid(WPACKET* pkt, int tag, int rsa_type, const RSA_PSS_SETTINGS* pss) {
    if (rsa_type == 0) return write_algid(pkt, tag, kRsaEncryption, false);
    if (rsa_type != RSA_KIND_PSS) return 0;
    // An unrestricted PSS key gets no parameters at all. An empty SEQUENCE would say something
    // else, namely a key bound to the SHA-1 defaults.
    const bool restricted = pss != nullptr && !varl_rsa_pss_settings_empty(pss);
    return varl_der_seq_open(pkt, tag) && (!restricted || varl_DER_w_RSASSA_PSS_params(pkt, -1, pss)) &&
           emit_oid(pkt, kRsassaPss) && varl_der_seq_close(pkt, tag);
}

int varl_DER_w_rsa_key_algid(WPACKET* pkt, int tag, RSA* rsa) {
    if (rsa == nullptr) return 0;
    // The settings are passed for either kind of key; a plain RSA key returns before they are
    // looked at.
    return varl_DER_w_rsa_type_algid(pkt, tag, RSA_query_flag_bits(rsa, RSA_KIND_MASK),
                                     varl_rsa_peek_pss_settings(rsa));
}

}  // extern "C"
