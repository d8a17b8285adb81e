// Signature algorithms of TLS 1.2 and 1.3 (RFC 5246 7.4.1.4.1, RFC 8446
// 4.2.3): the table of codes, each context's copy with what it can do, the
// configured, sent, received and shared lists, the check of the peer's
// algorithm and the choice of our own.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "internal/statem_impl.h"
#include "varnel/ec.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace {

// Object numbers (NIDs) of digests and, below, of key types and curves. They must agree with the
// object table, because they are compared with numbers that X509_signature_info and the name
// lookups return.
constexpr int kMd5 = 4, kSha1 = 64, kSha224 = 675, kSha256 = 672, kSha384 = 673, kSha512 = 674, kMd5Sha1 = 114,
              kGost12_256md = 982, kGost12_512md = 983, kGost94 = 809;
constexpr int kRsa = 6, kRsaPss = 912, kDsa = 116, kEc = 408, kGost01 = 811, kGost12_256 = 979, kGost12_512 = 980,
              kEd25519 = 1087, kEd448 = 1088;
constexpr int kP256 = 415, kP384 = 715, kP521 = 716;

// Digest slots for ssl_digest_by_index, a different numbering from the NIDs above: SHA-1 is NID 64
// but slot 1.
constexpr int kIdxMd5 = 0, kIdxSha1 = 1, kIdxSha224 = 10, kIdxMd5Sha1 = 9;

// Columns are name, code, digest NID, digest slot, key type, certificate slot, combined signature
// NID, curve and enabled flag; 0 means none. Searches by digest and key type take the first match,
// so order matters: PSS with SHA-256 gives 0x0804, not 0x0809. A row without a name can be
// configured only as a pair such as DSA+SHA256.
constexpr TLS_SIGALG_ROW kRows[] = {
    {"ecdsa_secp256r1_sha256", 0x0403, kSha256, 4, kEc, SSL_PKEY_ECC, 794, kP256, 1},
    {"ecdsa_secp384r1_sha384", 0x0503, kSha384, 5, kEc, SSL_PKEY_ECC, 795, kP384, 1},
    {"ecdsa_secp521r1_sha512", 0x0603, kSha512, 11, kEc, SSL_PKEY_ECC, 796, kP521, 1},
    {"ed25519", 0x0807, 0, -1, kEd25519, SSL_PKEY_ED25519, 0, 0, 1},
    {"ed448", 0x0808, 0, -1, kEd448, SSL_PKEY_ED448, 0, 0, 1},
    {nullptr, 0x0303, kSha224, 10, kEc, SSL_PKEY_ECC, 793, 0, 1},
    {nullptr, 0x0203, kSha1, 1, kEc, SSL_PKEY_ECC, 416, 0, 1},
    {"rsa_pss_rsae_sha256", 0x0804, kSha256, 4, kRsaPss, SSL_PKEY_RSA, 0, 0, 1},
    {"rsa_pss_rsae_sha384", 0x0805, kSha384, 5, kRsaPss, SSL_PKEY_RSA, 0, 0, 1},
    {"rsa_pss_rsae_sha512", 0x0806, kSha512, 11, kRsaPss, SSL_PKEY_RSA, 0, 0, 1},
    {"rsa_pss_pss_sha256", 0x0809, kSha256, 4, kRsaPss, SSL_PKEY_RSA_PSS_SIGN, 0, 0, 1},
    {"rsa_pss_pss_sha384", 0x080A, kSha384, 5, kRsaPss, SSL_PKEY_RSA_PSS_SIGN, 0, 0, 1},
    {"rsa_pss_pss_sha512", 0x080B, kSha512, 11, kRsaPss, SSL_PKEY_RSA_PSS_SIGN, 0, 0, 1},
    {"rsa_pkcs1_sha256", 0x0401, kSha256, 4, kRsa, SSL_PKEY_RSA, 668, 0, 1},
    {"rsa_pkcs1_sha384", 0x0501, kSha384, 5, kRsa, SSL_PKEY_RSA, 669, 0, 1},
    {"rsa_pkcs1_sha512", 0x0601, kSha512, 11, kRsa, SSL_PKEY_RSA, 670, 0, 1},
    {"rsa_pkcs1_sha224", 0x0301, kSha224, 10, kRsa, SSL_PKEY_RSA, 671, 0, 1},
    {"rsa_pkcs1_sha1", 0x0201, kSha1, 1, kRsa, SSL_PKEY_RSA, 65, 0, 1},
    {nullptr, 0x0402, kSha256, 4, kDsa, SSL_PKEY_DSA_SIGN, 803, 0, 1},
    {nullptr, 0x0502, kSha384, 5, kDsa, SSL_PKEY_DSA_SIGN, 0, 0, 1},
    {nullptr, 0x0602, kSha512, 11, kDsa, SSL_PKEY_DSA_SIGN, 0, 0, 1},
    {nullptr, 0x0302, kSha224, 10, kDsa, SSL_PKEY_DSA_SIGN, 0, 0, 1},
    {nullptr, 0x0202, kSha1, 1, kDsa, SSL_PKEY_DSA_SIGN, 113, 0, 1},
    {nullptr, 0x0840, kGost12_256md, 6, kGost12_256, SSL_PKEY_GOST12_256, 0, 0, 1},
    {nullptr, 0x0841, kGost12_512md, 8, kGost12_512, SSL_PKEY_GOST12_512, 0, 0, 1},
    {nullptr, 0xEEEE, kGost12_256md, 6, kGost12_256, SSL_PKEY_GOST12_256, 0, 0, 1},
    {nullptr, 0xEFEF, kGost12_512md, 8, kGost12_512, SSL_PKEY_GOST12_512, 0, 0, 1},
    {nullptr, 0xEDED, kGost94, 2, kGost01, SSL_PKEY_GOST01, 0, 0, 1},
};
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];
// Adding or removing a row stops the build here until the number is changed; kDefaultList, which
// names each code once, then needs the same change.
static_assert(kRowCount == 28);

// The row of each code by its slot in a small open-addressed table (rows in
// table order, so a code listed twice would find its first row, as a walk of
// the rows would): the lookups of the masks and lists take a probe or two
// instead of a walk.
constexpr size_t kIndexSlots = 64;
// At least one slot must stay empty, as the probe in row_of_code ends for an unknown code only
// when it meets one.
static_assert(kRowCount < kIndexSlots);
// 0x0403 shifted right by 5 is 0x20; the XOR gives 0x0423, whose low six bits are slot 35. The
// mask needs kIndexSlots to be a power of two.
constexpr size_t index_slot(uint16_t code) { return (code ^ (code >> 5)) & (kIndexSlots - 1); }
// Holds row numbers, with -1 for an empty slot; 28 rows fit easily in a signed byte.
struct RowIndex {
    int8_t row[kIndexSlots];
};
constexpr RowIndex make_row_index() {
    RowIndex ix{};
    for (auto& r : ix.row) r = -1;
    for (size_t i = 0; i < kRowCount; i++) {
        // On a collision the row moves to the next free slot, wrapping at the end. 0xEEEE hashes
        // to 25, but 0x0301, 0x0302 and 0x0303 already fill 25 to 27, so it lands in 28.
        size_t k = index_slot(kRows[i].sigalg);
        while (ix.row[k] != -1) k = (k + 1) & (kIndexSlots - 1);
        ix.row[k] = static_cast<int8_t>(i);
    }
    return ix;
}
constexpr RowIndex kRowIndex = make_row_index();

// The index of the code's row, -1 when no row has it.
int row_of_code(uint16_t code) {
    // Must probe in the same sequence as make_row_index, or rows displaced by a collision would
    // not be found.
    for (size_t k = index_slot(code);; k = (k + 1) & (kIndexSlots - 1)) {
        const int r = kRowIndex.row[k];
        if (r < 0 || kRows[r].sigalg == code) return r;
    }
}

// RSA below TLS 1.2 signs the MD5 and SHA-1 digests together.
constexpr TLS_SIGALG_ROW kLegacyRsa = {"rsa_pkcs1_md5_sha1", 0, kMd5Sha1, kIdxMd5Sha1, kRsa, SSL_PKEY_RSA, 0, 0, 1};

// Code used when the peer sent no list, per slot.
constexpr uint16_t kDefaultBySlot[SSL_CERT_SLOTS] = {0x0201, 0, 0x0202, 0x0203, 0xEDED, 0x0840, 0x0841, 0, 0};

// Preference order used when nothing is configured. Codes this context cannot use may stay here,
// because tls12_copy_sigalgs and tls1_set_shared_sigalgs filter them out.
constexpr uint16_t kDefaultList[] = {0x0403, 0x0503, 0x0603, 0x0807, 0x0808, 0x0809, 0x080A, 0x080B, 0x0804, 0x0805,
                                     0x0806, 0x0401, 0x0501, 0x0601, 0x0303, 0x0203, 0x0301, 0x0201, 0x0302, 0x0202,
                                     0x0402, 0x0502, 0x0602, 0x0840, 0x0841, 0xEEEE, 0xEFEF, 0xEDED};
// tls12_sigalg_list_for returns the first, the second or both by pointer and length, so P-256 must
// stay ahead of P-384.
constexpr uint16_t kSuiteB[] = {0x0403, 0x0503};

// Twice the number of rows. As sigalg_item refuses duplicates and there are 28 codes, a valid list
// stays well below it.
constexpr size_t kMaxTextItems = 56;
// Counts the terminating zero, so an item may have up to 39 characters.
constexpr size_t kMaxItemLength = 40;
constexpr uint32_t kSuiteBMask = SSL_CERT_FLAG_SUITEB_128_LOS;
constexpr int kAlertHandshakeFailure = 40, kAlertIllegalParameter = 47, kAlertProtocolVersion = 70,
              kAlertInternalError = 80;

// The cache has the same row order as kRows, which lets an index from row_of_code be used on
// either.
const TLS_SIGALG_ROW* rows_of(const SSL_CTX* ctx) { return static_cast<const TLS_SIGALG_ROW*>(ctx->sigalg_lookup_cache); }

const TLS_SIGALG_ROW** shared_of(const SSL* s) { return static_cast<const TLS_SIGALG_ROW**>(s->shared_sigalgs); }

bool is_gost(int sig) { return sig == kGost01 || sig == kGost12_256 || sig == kGost12_512; }

bool tls13_method(const SSL* s) { return ssl_is_tls13(s); }

// Dereferences s->cert without a test, so callers need a connection that has its certificate set.
uint32_t suiteb(const SSL* s) { return s->cert->cert_flags & kSuiteBMask; }

// Security bits of a row (a digest of n bytes gives 4n bits, SHA-1 less).
int sigalg_security_bits(const SSL_CTX* ctx, const TLS_SIGALG_ROW* row) {
    const EVP_MD* md = nullptr;
    if (row->hash != 0) {
        // A missing digest gives 0 bits, which tls12_check_peer_sigalg treats as a refusal.
        if (!tls1_sigalg_digest(ctx, row, &md) || md == nullptr) return 0;
        switch (row->hash) {
            case kSha1: return 64;
            case kMd5Sha1: return 67;
            case kMd5: return 39;
            default: {
                // SHA-256 has 32 bytes and so gives 128 bits, SHA-384 has 48 and gives 192. The
                // digests handled above get fixed, lower figures because collisions in them cost
                // less than half their length suggests.
                const int size = EVP_MD_get_size(md);
                return size > 0 ? size * 4 : 0;
            }
        }
    }
    // The Ed25519 and Ed448 rows carry no digest to measure, so their strength is given by code.
    if (row->sigalg == 0x0807) return 128;
    if (row->sigalg == 0x0808) return 224;
    return 0;
}

bool in_list(const uint16_t* list, size_t n, uint16_t code) {
    for (size_t i = 0; i < n; i++)
        if (list[i] == code) return true;
    return false;
}

// Whether the key can sign with the row's digest: the EdDSA keys sign
// the message itself, every other key type a digest.
bool key_signs_with(const EVP_PKEY* pkey, const TLS_SIGALG_ROW* row) {
    const bool eddsa = EVP_PKEY_has_type_name(pkey, "ED25519") || EVP_PKEY_has_type_name(pkey, "ED448");
    return eddsa == (row->hash == 0);
}

// The certificate's own signature is one the peer named in
// signature_algorithms_cert (RFC 8446 4.2.3).
bool cert_sig_acceptable(const SSL* s, X509* x) {
    // A peer that sent no such list sets no condition. With a list, a certificate that is null or
    // whose signature cannot be read is refused.
    if (s->s3.peer_cert_sigalgs == nullptr) return true;
    int mdnid = 0, pknid = 0;
    if (x == nullptr || !X509_signature_info(x, &mdnid, &pknid, nullptr, nullptr)) return false;
    for (size_t i = 0; i < s->s3.peer_cert_sigalgslen; i++) {
        // Codes we do not know or have disabled are skipped, so they cannot vouch for a
        // certificate. The match is on digest and key type, not on the code itself.
        const TLS_SIGALG_ROW* r = tls1_lookup_sigalg(s->ctx, s->s3.peer_cert_sigalgs[i]);
        if (r != nullptr && r->hash == mdnid && r->sig == pknid) return true;
    }
    return false;
}

// RSASSA-PSS needs a modulus of at least 2 x digest + 2 bytes (RFC 8017 9.1.1).
bool pss_key_fits(const SSL_CTX* ctx, const EVP_PKEY* pkey, const TLS_SIGALG_ROW* row) {
    const EVP_MD* md = nullptr;
    if (pkey == nullptr || !tls1_sigalg_digest(ctx, row, &md) || md == nullptr) return false;
    // With SHA-512 the minimum is 2 x 64 + 2 = 130 bytes, so a 1024-bit key of 128 bytes does not
    // fit, while SHA-384 needs 98 and does.
    return EVP_PKEY_query_size(pkey) >= 2 * EVP_MD_get_size(md) + 2;
}

// The certificate and key of the slot are usable with the row; with
// check_cert, the certificate's own signature must be one the peer named.
bool slot_usable(const SSL* s, const TLS_SIGALG_ROW* row, X509* x, EVP_PKEY* pkey, bool check_cert = true) {
    const EVP_MD* md = nullptr;
    if (!tls1_sigalg_digest(s->ctx, row, &md)) return false;
    if (!key_signs_with(pkey, row)) return false;
    return !check_cert || cert_sig_acceptable(s, x);
}

// The passes of a server's choice: first with signature_algorithms_cert
// respected, then, when the peer sent that list and nothing fitted, without
// it: the chain goes anyway and the client decides (RFC 8446 4.4.2.2).
int choice_passes(const SSL* s) { return s->server && s->s3.peer_cert_sigalgs != nullptr ? 2 : 1; }

// Declared early because tls13_find_sig_alg is defined before the function body.
const TLS_SIGALG_ROW* find_tls13_sigalg(SSL* s, X509* x, EVP_PKEY* pkey, bool check_cert);

}  // namespace

extern "C" {

// Copies kRows for this context and clears enabled where the digest or the key type is missing.
// The context's digests must be loaded first. Connections keep pointers into the cache, in
// shared_sigalgs for one, so replacing it while they exist would leave those dangling.
int ssl_setup_sigalg_cache(SSL_CTX* ctx) {
    auto* cache = static_cast<TLS_SIGALG_ROW*>(VARL_malloc(sizeof kRows));
    if (cache == nullptr) return 0;
    EVP_PKEY* probe = EVP_PKEY_new();
    if (probe == nullptr) {
        VARL_free(cache);
        return 0;
    }
    // A failed probe just means that an algorithm is unavailable, so the errors it raises are
    // dropped at the end.
    ERR_place_mark();
    for (size_t i = 0; i < kRowCount; i++) {
        cache[i] = kRows[i];
        if (cache[i].hash != 0 && ssl_digest_by_index(ctx, cache[i].hash_idx) == nullptr) {
            cache[i].enabled = 0;
            continue;
        }
        if (!EVP_PKEY_assign_type(probe, cache[i].sig)) {
            cache[i].enabled = 0;
            continue;
        }
        // Knowing the key type is not enough: the row stays enabled only if a context for it can
        // also be created under the context's property query.
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(ctx->libctx, OBJ_nid2sn(cache[i].sig), ctx->propq);
        if (pctx == nullptr) cache[i].enabled = 0;
        EVP_PKEY_CTX_release(pctx);
    }
    ERR_unwind_to_mark();
    EVP_PKEY_release(probe);
    // The old cache is replaced only once the new one is complete, so a failed allocation leaves
    // it in use.
    VARL_free(ctx->sigalg_lookup_cache);
    ctx->sigalg_lookup_cache = cache;
    return 1;
}

// Returns null for an unknown code, a disabled row, or a context that is null or has no cache yet,
// so callers can treat all of these as "cannot use".
const TLS_SIGALG_ROW* tls1_lookup_sigalg(const SSL_CTX* ctx, uint16_t code) {
    const TLS_SIGALG_ROW* rows = ctx != nullptr ? rows_of(ctx) : nullptr;
    if (rows == nullptr) return nullptr;
    const int i = row_of_code(code);
    return i >= 0 && rows[i].enabled ? &rows[i] : nullptr;
}

// Separates "no digest needed" from "digest unavailable": an Ed25519 row returns 1 with a null
// digest, while a row whose digest is not loaded returns 0.
int tls1_sigalg_digest(const SSL_CTX* ctx, const TLS_SIGALG_ROW* row, const EVP_MD** pmd) {
    if (row == nullptr) return 0;
    const EVP_MD* md = nullptr;
    if (row->hash != 0) {
        md = ssl_digest_by_index(ctx, row->hash_idx);
        if (md == nullptr) return 0;
    }
    if (pmd != nullptr) *pmd = md;
    return 1;
}

// Applies the version rules, then the disabled authentication types, then the GOST conditions, and
// leaves the last word to the security callback. op tells the callback whether the code is being
// offered, shared or checked.
int tls12_sigalg_allowed(const SSL* s, int op, const TLS_SIGALG_ROW* row) {
    if (row == nullptr || !row->enabled) return 0;
    if (row->sig == kDsa && tls13_method(s)) return 0;
    // A client whose minimum is TLS 1.3 can never use DSA, MD5, SHA-1 or SHA-224 in a handshake
    // signature, so it does not offer them.
    if (!s->server && !ssl_is_dtls(s) && s->min_proto_version >= TLS1_3_VERSION &&
        (row->sig == kDsa || row->hash_idx == kIdxMd5 || row->hash_idx == kIdxSha1 || row->hash_idx == kIdxSha224))
        return 0;
    if (ssl_cert_slot_info(static_cast<size_t>(row->sig_idx)) == nullptr ||
        (ssl_cert_slot_info(static_cast<size_t>(row->sig_idx))->amask & s->ctx->disabled_auth_mask) != 0)
        return 0;
    if (is_gost(row->sig)) {
        if (s->server && tls13_method(s)) return 0;
        // A client whose version is still open and may become TLS 1.3 offers GOST only if it also
        // accepts an older version and has at least one GOST key-exchange suite enabled.
        if (!s->server && s->method->version == TLS_ANY_VERSION && s->max_proto_version >= TLS1_3_VERSION) {
            if (s->min_proto_version >= TLS1_3_VERSION) return 0;
            const VARNEL_PTR_STACK* suites = s->cipher_list != nullptr ? s->cipher_list : s->ctx->cipher_list;
            bool found = false;
            for (int i = 0; !found && i < VARNEL_sk_count(suites); i++) {
                const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(suites, i));
                if ((c->kx_mask & (SSL_kGOST | SSL_kGOST18)) != 0 &&
                    !ssl_suite_disabled(const_cast<SSL*>(s), c, SSL_SECOP_CIPHER_SUPPORTED, 0))
                    found = true;
            }
            if (!found) return 0;
        }
    }
    // The callback gets the code as its two wire bytes, so 0x0804 goes as 08 04.
    unsigned char code[2] = {static_cast<unsigned char>(row->sigalg >> 8), static_cast<unsigned char>(row->sigalg)};
    return ssl_run_security_callback(s, op, sigalg_security_bits(s->ctx, row), row->hash, code);
}

// Returns a borrowed list and its length. sent is 1 for the list we send to the peer and 0 for the
// one that governs our own signatures.
size_t tls12_sigalg_list_for(const SSL* s, int sent, const uint16_t** psigs) {
    switch (suiteb(s)) {
        case SSL_CERT_FLAG_SUITEB_128_LOS_ONLY: *psigs = kSuiteB; return 1;
        case SSL_CERT_FLAG_SUITEB_192_LOS: *psigs = kSuiteB + 1; return 1;
        case SSL_CERT_FLAG_SUITEB_128_LOS: *psigs = kSuiteB; return 2;
        default: break;
    }
    // client_sigalgs concerns signatures made by clients: a server sends it when asking for a
    // certificate, and a client signs by it. The other two combinations concern the server's
    // signatures and go on to conf_sigalgs.
    if ((s->server != 0) == (sent != 0) && s->cert->client_sigalgs != nullptr) {
        *psigs = s->cert->client_sigalgs;
        return s->cert->client_sigalgslen;
    }
    if (s->cert->conf_sigalgs != nullptr) {
        *psigs = s->cert->conf_sigalgs;
        return s->cert->conf_sigalgslen;
    }
    *psigs = kDefaultList;
    return sizeof kDefaultList / sizeof kDefaultList[0];
}

int tls12_copy_sigalgs(SSL* s, WPACKET* pkt, const uint16_t* psig, size_t psiglen) {
    bool usable = false;
    for (size_t i = 0; i < psiglen; i++) {
        const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, psig[i]);
        if (row == nullptr || !tls12_sigalg_allowed(s, SSL_SECOP_SIGALG_SUPPORTED, row)) continue;
        if (!WPACKET_put_bytes_u16(pkt, psig[i])) return 0;
        // TLS 1.3 signs with neither PKCS#1 v1.5 nor SHA-1/SHA-224 (RFC 8446 4.2.3).
        if (!tls13_method(s) || (row->sig != kRsa && row->hash != kSha1 && row->hash != kSha224)) usable = true;
    }
    if (!usable) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
        return 0;
    }
    return 1;
}

// Reads the rest of the packet as 16-bit codes: 04 03 08 04 becomes {0x0403, 0x0804}. An empty
// body or an odd length is refused, and on any failure the caller's old list is kept.
int tls1_save_u16(RPACKET* pkt, uint16_t** pdest, size_t* pdestlen) {
    const size_t size = rpacket_remaining(pkt);
    if (size == 0 || (size & 1) != 0) return 0;
    const size_t n = size / 2;
    auto* buf = static_cast<uint16_t*>(VARL_malloc(n * sizeof(uint16_t)));
    if (buf == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (size_t i = 0; i < n; i++) {
        unsigned int v = 0;
        if (!rpacket_get_net_2(pkt, &v)) {
            VARL_free(buf);
            return 0;
        }
        buf[i] = static_cast<uint16_t>(v);
    }
    VARL_free(*pdest);
    *pdest = buf;
    *pdestlen = n;
    return 1;
}

int tls1_save_sigalgs(SSL* s, RPACKET* pkt, int cert) {
    // Versions that do not negotiate signature algorithms ignore the extension and report success.
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) == 0) return 1;
    if (s->cert == nullptr) return 0;
    if (cert) return tls1_save_u16(pkt, &s->s3.peer_cert_sigalgs, &s->s3.peer_cert_sigalgslen);
    return tls1_save_u16(pkt, &s->s3.peer_sigalgs, &s->s3.peer_sigalgslen);
}

// Copies the codes into the client or the general list and frees the previous one. The codes are
// not checked here; the two setters that call it have already taken them from the table.
int tls1_set_raw_sigalgs(SSL_CERT_SET* c, const uint16_t* psigs, size_t salglen, int client) {
    // The extra byte keeps the size above zero for an empty list. The stored pointer is then
    // non-null, which tls12_sigalg_list_for reads as "configured, but empty" and not as a cue for
    // the default.
    auto* sigalgs = static_cast<uint16_t*>(VARL_malloc(salglen * sizeof(uint16_t) + 1));
    if (sigalgs == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (salglen > 0) std::memcpy(sigalgs, psigs, salglen * sizeof(uint16_t));
    uint16_t** list = client ? &c->client_sigalgs : &c->conf_sigalgs;
    size_t* len = client ? &c->client_sigalgslen : &c->conf_sigalgslen;
    VARL_free(*list);
    *list = sigalgs;
    *len = salglen;
    return 1;
}

// Takes pairs of digest and key type, so {672, 6} gives 0x0401 and {672, 912} gives 0x0804, the
// first PSS row with SHA-256. An odd count or a pair without a row fails before the stored list is
// touched.
int tls1_set_sigalgs(SSL_CERT_SET* c, const int* psig_nids, size_t salglen, int client) {
    if ((salglen & 1) != 0) return 0;
    uint16_t codes[kRowCount * 2];
    const size_t n = salglen / 2;
    if (n > sizeof codes / sizeof codes[0]) return 0;
    for (size_t i = 0; i < n; i++) {
        const int hash = psig_nids[2 * i], sig = psig_nids[2 * i + 1];
        const TLS_SIGALG_ROW* found = nullptr;
        for (const TLS_SIGALG_ROW& r : kRows)
            if (r.hash == hash && r.sig == sig) {
                found = &r;
                break;
            }
        if (found == nullptr) return 0;
        codes[i] = found->sigalg;
    }
    return tls1_set_raw_sigalgs(c, codes, n, client);
}

}  // extern "C"

namespace {

// "RSA", "RSA-PSS"/"PSS", "DSA", "ECDSA" name key types; anything else a
// digest by short or long name.
void sigalg_word(const char* word, int* sig, int* hash) {
    if (std::strcmp(word, "RSA") == 0) *sig = kRsa;
    else if (std::strcmp(word, "RSA-PSS") == 0 || std::strcmp(word, "PSS") == 0) *sig = kRsaPss;
    else if (std::strcmp(word, "DSA") == 0) *sig = kDsa;
    else if (std::strcmp(word, "ECDSA") == 0) *sig = kEc;
    else {
        // Leaves hash at 0 for an unknown word, which sigalg_item then refuses.
        int nid = OBJ_short_name_to_nid(word);
        if (nid == 0) nid = OBJ_long_name_to_nid(word);
        *hash = nid;
    }
}

// One item of a text list into codes; false fails the whole list.
bool sigalg_item(const char* item, size_t len, uint16_t* codes, size_t* n) {
    if (item == nullptr || len == 0 || *n >= kMaxTextItems || len >= kMaxItemLength) return false;
    char buf[kMaxItemLength];
    std::memcpy(buf, item, len);
    buf[len] = '\0';
    // No row has code 0, so it can stand for "not found".
    uint16_t code = 0;
    char* plus = std::strchr(buf, '+');
    if (plus == nullptr) {
        for (const TLS_SIGALG_ROW& r : kRows)
            if (r.name != nullptr && std::strcmp(buf, r.name) == 0) {
                code = r.sigalg;
                break;
            }
        if (code == 0) return false;
    } else {
        *plus = '\0';
        const char* second = plus + 1;
        if (buf[0] == '\0' || *second == '\0') return false;
        int sig = 0, hash = 0;
        sigalg_word(buf, &sig, &hash);
        sigalg_word(second, &sig, &hash);
        // Two key types or two digests leave one of these at 0, so RSA+DSA fails here.
        if (sig == 0 || hash == 0) return false;
        for (const TLS_SIGALG_ROW& r : kRows)
            if (r.hash == hash && r.sig == sig) {
                code = r.sigalg;
                break;
            }
        if (code == 0) return false;
    }
    if (in_list(codes, *n, code)) return false;
    codes[(*n)++] = code;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" {

// Splits at colons and trims blanks around each item. An empty item is an error, so an empty
// string and a trailing colon both fail. The codes are stored after the whole string has passed;
// with c null it is only checked.
int tls1_set_sigalgs_text(SSL_CERT_SET* c, const char* str, int client) {
    if (str == nullptr) return 0;
    uint16_t codes[kMaxTextItems];
    size_t n = 0;
    const char* p = str;
    for (;;) {
        const char* end = std::strchr(p, ':');
        const char* stop = end != nullptr ? end : p + std::strlen(p);
        const char* a = p;
        const char* b = stop;
        while (a < b && is_blank(*a)) a++;
        while (b > a && is_blank(b[-1])) b--;
        if (!sigalg_item(a, static_cast<size_t>(b - a), codes, &n)) return 0;
        if (end == nullptr) break;
        p = end + 1;
    }
    if (c == nullptr) return 1;
    return tls1_set_raw_sigalgs(c, codes, n, client);
}

// Intersects our list with the peer's and keeps the order of the preferred one. The peer's list
// must have been saved first. The result holds pointers to cache rows, so only the array itself is
// freed.
int tls1_set_shared_sigalgs(SSL* s) {
    VARL_free(s->shared_sigalgs);
    // Cleared at once, because the allocation below can fail and must not leave a freed pointer
    // behind.
    s->shared_sigalgs = nullptr;
    s->shared_sigalgslen = 0;
    const SSL_CERT_SET* c = s->cert;
    const uint16_t* conf;
    size_t conflen;
    if (!s->server && c->client_sigalgs != nullptr && !suiteb(s)) {
        conf = c->client_sigalgs;
        conflen = c->client_sigalgslen;
    } else if (c->conf_sigalgs != nullptr && !suiteb(s)) {
        conf = c->conf_sigalgs;
        conflen = c->conf_sigalgslen;
    } else {
        conflen = tls12_sigalg_list_for(s, 0, &conf);
    }
    const uint16_t *pref, *allow;
    size_t preflen, allowlen;
    // With ours {0x0403, 0x0804} and the peer's {0x0804, 0x0403}, the first shared row is 0x0403
    // when our order rules and 0x0804 otherwise. Suite B makes our order rule regardless of the
    // option.
    if ((s->options & SSL_OP_CIPHER_SERVER_PREFERENCE) != 0 || suiteb(s)) {
        pref = conf;
        preflen = conflen;
        allow = s->s3.peer_sigalgs;
        allowlen = s->s3.peer_sigalgslen;
    } else {
        allow = conf;
        allowlen = conflen;
        pref = s->s3.peer_sigalgs;
        preflen = s->s3.peer_sigalgslen;
    }
    // One element more than needed, so that an empty preferred list still gets a real allocation
    // and null can be taken as lack of memory.
    auto* shared = static_cast<const TLS_SIGALG_ROW**>(VARL_malloc((preflen + 1) * sizeof(TLS_SIGALG_ROW*)));
    if (shared == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    size_t n = 0;
    for (size_t i = 0; i < preflen; i++) {
        const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, pref[i]);
        if (row != nullptr && tls12_sigalg_allowed(s, SSL_SECOP_SIGALG_SHARED, row) && in_list(allow, allowlen, pref[i]))
            shared[n++] = row;
    }
    s->shared_sigalgs = shared;
    s->shared_sigalgslen = n;
    return 1;
}

// Rebuilds the shared list, then marks each certificate slot that some shared algorithm can sign
// with. The flags are cleared first, so nothing from an earlier list survives.
int tls1_process_sigalgs(SSL* s) {
    uint32_t* valid = s->s3.valid_flags;
    for (int i = 0; i < SSL_CERT_SLOTS; i++) valid[i] = 0;
    if (!tls1_set_shared_sigalgs(s)) return 0;
    const TLS_SIGALG_ROW** shared = shared_of(s);
    for (size_t i = 0; i < s->shared_sigalgslen; i++) {
        const TLS_SIGALG_ROW* row = shared[i];
        // PKCS#1 v1.5 cannot sign a TLS 1.3 handshake, so such a row must not mark the RSA slot as
        // able to sign.
        if (row->sig == kRsa && tls13_method(s)) continue;
        const SSL_CERT_SLOT_INFO* info = ssl_cert_slot_info(static_cast<size_t>(row->sig_idx));
        if (valid[row->sig_idx] == 0 && info != nullptr && (info->amask & s->ctx->disabled_auth_mask) == 0)
            valid[row->sig_idx] = CERT_PKEY_EXPLICIT_SIGN | CERT_PKEY_SIGN;
    }
    return 1;
}

// Prepares the server's view of what it may sign with. If the peer sent a list, an empty
// intersection is fatal here; if it sent none, each slot is judged by its default algorithm.
int tls1_set_server_sigalgs(SSL* s) {
    VARL_free(s->shared_sigalgs);
    s->shared_sigalgs = nullptr;
    s->shared_sigalgslen = 0;
    for (int i = 0; i < SSL_CERT_SLOTS; i++) s->s3.valid_flags[i] = 0;
    if (s->s3.peer_cert_sigalgs != nullptr || s->s3.peer_sigalgs != nullptr) {
        if (!tls1_process_sigalgs(s)) {
            SSLfatal(s, kAlertInternalError, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        if (s->shared_sigalgslen == 0) {
            SSLfatal(s, kAlertHandshakeFailure, SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS);
            return 0;
        }
        return 1;
    }
    const uint16_t* sent;
    const size_t sentlen = tls12_sigalg_list_for(s, 1, &sent);
    for (int i = 0; i < SSL_CERT_SLOTS; i++) {
        const TLS_SIGALG_ROW* row = tls1_legacy_sigalg(s, i);
        // Without CERT_PKEY_EXPLICIT_SIGN, since the peer did not name the algorithm itself.
        if (row != nullptr && in_list(sent, sentlen, row->sigalg)) s->s3.valid_flags[i] = CERT_PKEY_SIGN;
    }
    return 1;
}

// Gives the algorithm implied when none was negotiated. idx names a certificate slot, or is -1 to
// derive it from the chosen suite on a server and from the current key on a client. The row may be
// the static kLegacyRsa and not one from the cache.
const TLS_SIGALG_ROW* tls1_legacy_sigalg(const SSL* s, int idx) {
    if (idx == -1) {
        if (s->server) {
            const SSL_CIPHER* c = s->s3.new_cipher;
            if (c == nullptr) return nullptr;
            idx = -1;
            for (int i = 0; i < SSL_CERT_SLOTS; i++)
                if (ssl_cert_slot_info(static_cast<size_t>(i))->amask & c->auth_mask) {
                    idx = i;
                    break;
                }
            if (idx == -1) return nullptr;
            // Several GOST key types can serve one suite. A suite not limited to the oldest type
            // uses a newer key if one is configured, trying the 512-bit key before the 256-bit
            // one.
            if (idx == SSL_PKEY_GOST01 && c->auth_mask != SSL_aGOST01) {
                for (int i : {SSL_PKEY_GOST12_512, SSL_PKEY_GOST12_256})
                    if (s->cert->pkeys[i].privatekey != nullptr) {
                        idx = i;
                        break;
                    }
            } else if (idx == SSL_PKEY_GOST12_256 && s->cert->pkeys[SSL_PKEY_GOST12_512].privatekey != nullptr) {
                idx = SSL_PKEY_GOST12_512;
            }
        } else {
            // The current key points into the pkeys array, so the difference of the two pointers
            // is its slot number.
            idx = static_cast<int>(s->cert->key - s->cert->pkeys);
        }
    }
    if (idx < 0 || idx >= SSL_CERT_SLOTS) return nullptr;
    // RSA in versions without signature algorithms is the one case that needs the joint MD5 and
    // SHA-1 digest. The rest take the slot's default code; a default of 0 has no row, and the
    // result is null.
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) != 0 || idx != SSL_PKEY_RSA) {
        const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, kDefaultBySlot[idx]);
        if (row == nullptr || !tls1_sigalg_digest(s->ctx, row, nullptr)) return nullptr;
        return tls12_sigalg_allowed(s, SSL_SECOP_SIGALG_SUPPORTED, row) ? row : nullptr;
    }
    return tls12_sigalg_allowed(s, SSL_SECOP_SIGALG_SUPPORTED, &kLegacyRsa) ? &kLegacyRsa : nullptr;
}

// For versions whose messages carry no code: records the algorithm implied by the peer's key type,
// where tls12_check_peer_sigalg would record the one named.
int tls1_set_peer_legacy_sigalg(SSL* s, const EVP_PKEY* pkey) {
    size_t idx;
    if (ssl_cert_slot_by_key(pkey, &idx) == nullptr) return 0;
    const TLS_SIGALG_ROW* row = tls1_legacy_sigalg(s, static_cast<int>(idx));
    if (row == nullptr) return 0;
    s->s3.peer_sigalg = row;
    return 1;
}

// Checks the code the peer signed with against its key, our offer and the security level, and
// stores the row once everything passes. Returns 1 on success, 0 after a fatal alert, and -1, with
// no alert raised here, for a key type that has no certificate slot.
int tls12_check_peer_sigalg(SSL* s, uint16_t sig, EVP_PKEY* pkey) {
    size_t keyslot;
    const SSL_CERT_SLOT_INFO* info = ssl_cert_slot_by_key(pkey, &keyslot);
    if (info == nullptr) return -1;
    int pkeyid = info->nid;
    if (tls13_method(s)) {
        if (pkeyid == kDsa) {
            SSLfatal(s, kAlertIllegalParameter, SSL_R_WRONG_SIGNATURE_TYPE);
            return 0;
        }
        // RFC 8446 4.4.3: RSA keys sign with RSASSA-PSS.
        if (pkeyid == kRsa) pkeyid = kRsaPss;
    }
    const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, sig);
    // A plain RSA key may go with a PSS row below TLS 1.3 as well. In TLS 1.3 the key type was
    // turned into PSS above, so a PKCS#1 v1.5 code no longer matches it.
    if (row == nullptr || (tls13_method(s) && (row->hash == kSha1 || row->hash == kSha224)) ||
        (pkeyid != row->sig && !(row->sig == kRsaPss && pkeyid == kRsa))) {
        SSLfatal(s, kAlertIllegalParameter, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    // Tells apart codes that share digest and key type: 0x0804 belongs to the RSA slot and 0x0809
    // to the RSA-PSS slot, so a key of one kind cannot go with the other's code.
    if (static_cast<int>(keyslot) != row->sig_idx) {
        SSLfatal(s, kAlertIllegalParameter, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    if (pkeyid == kEc) {
        // Asked of the key itself: no legacy copy made per handshake.
        const int form = EVP_PKEY_query_point_form(pkey);
        if (form == 0) {
            SSLfatal(s, kAlertIllegalParameter, SSL_R_ILLEGAL_POINT_COMPRESSION);
            return 0;
        }
        // Stays -1, meaning nothing to look up, for a compressed key in TLS 1.3, which does not
        // negotiate point formats. The values 0, 1 and 2 are those of the point format extension.
        int format = -1;
        if (form == EC_POINT_FORM_UNCOMPRESSED) {
            format = 0;
        } else if (!tls13_method(s)) {
            const int field = EVP_PKEY_query_field_kind(pkey);
            if (field == EC_FIELD_PRIME) format = 1;
            else if (field == EC_FIELD_CHARACTERISTIC_TWO) format = 2;
            else {
                SSLfatal(s, kAlertIllegalParameter, SSL_R_ILLEGAL_POINT_COMPRESSION);
                return 0;
            }
        }
        if (format >= 0 && s->ext.peer_ecpointformats != nullptr) {
            bool listed = false;
            for (size_t i = 0; i < s->ext.peer_ecpointformats_len; i++)
                if (s->ext.peer_ecpointformats[i] == format) listed = true;
            if (!listed) {
                SSLfatal(s, kAlertIllegalParameter, SSL_R_ILLEGAL_POINT_COMPRESSION);
                return 0;
            }
        }
        // In TLS 1.3 and Suite B the code fixes the curve, so 0x0403 needs a P-256 key. In
        // ordinary TLS 1.2 it names just ECDSA with SHA-256, and a P-384 key may use it.
        if (tls13_method(s) || suiteb(s)) {
            if (row->curve != 0 && row->curve != ssl_key_curve_nid(pkey)) {
                SSLfatal(s, kAlertIllegalParameter, SSL_R_WRONG_CURVE);
                return 0;
            }
        }
        // TLS 1.2 checks the curve against our group list instead, since the supported groups also
        // cover certificate keys there.
        if (!tls13_method(s)) {
            if (!tls1_group_acceptable(s, tls_nid_to_group_id(ssl_key_curve_nid(pkey)), 1)) {
                SSLfatal(s, kAlertIllegalParameter, SSL_R_WRONG_CURVE);
                return 0;
            }
            if (suiteb(s) && sig != 0x0403 && sig != 0x0503) {
                SSLfatal(s, kAlertHandshakeFailure, SSL_R_WRONG_SIGNATURE_TYPE);
                return 0;
            }
        }
    } else if (suiteb(s)) {
        SSLfatal(s, kAlertHandshakeFailure, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    const uint16_t* sent;
    const size_t sentlen = tls12_sigalg_list_for(s, 1, &sent);
    // A SHA-1 signature the peer chose although we did not offer it passes
    // unless strict checking or Suite B asks otherwise (RFC 5246 7.4.1.4.1).
    if (!in_list(sent, sentlen, sig) &&
        (row->hash != kSha1 || (s->cert->cert_flags & (SSL_CERT_FLAG_TLS_STRICT | kSuiteBMask)) != 0)) {
        SSLfatal(s, kAlertHandshakeFailure, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    if (!tls1_sigalg_digest(s->ctx, row, nullptr)) {
        SSLfatal(s, kAlertHandshakeFailure, SSL_R_UNKNOWN_DIGEST);
        return 0;
    }
    const int bits = sigalg_security_bits(s->ctx, row);
    unsigned char code[2] = {static_cast<unsigned char>(sig >> 8), static_cast<unsigned char>(sig)};
    // Zero bits means the strength could not be worked out and is refused without asking the
    // callback.
    if (bits == 0 || !ssl_run_security_callback(s, SSL_SECOP_SIGALG_CHECK, bits, row->hash, code)) {
        SSLfatal(s, kAlertHandshakeFailure, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    s->s3.peer_sigalg = row;
    return 1;
}

const TLS_SIGALG_ROW* tls13_find_sig_alg(SSL* s, X509* x, EVP_PKEY* pkey) { return find_tls13_sigalg(s, x, pkey, true); }

}  // extern "C"

namespace {

// Returns the first shared row that TLS 1.3 permits and the key can carry out, or null. With pkey
// null each row is tried with the configured certificate of its slot, and x is ignored; otherwise
// only rows for that key's slot count.
const TLS_SIGALG_ROW* find_tls13_sigalg(SSL* s, X509* x, EVP_PKEY* pkey, bool check_cert) {
    const TLS_SIGALG_ROW** shared = shared_of(s);
    for (size_t i = 0; i < s->shared_sigalgslen; i++) {
        const TLS_SIGALG_ROW* row = shared[i];
        // These may appear in the shared list for the sake of certificate signatures, but TLS 1.3
        // does not allow them in CertificateVerify.
        if (row->hash == kSha1 || row->hash == kSha224 || row->sig == kDsa || row->sig == kRsa) continue;
        if (!tls1_sigalg_digest(s->ctx, row, nullptr)) continue;
        X509* cert = x;
        EVP_PKEY* key = pkey;
        if (key == nullptr) {
            const SSL_CERT_SLOT& slot = s->cert->pkeys[row->sig_idx];
            if (slot.x509 == nullptr || slot.privatekey == nullptr) continue;
            cert = slot.x509;
            key = slot.privatekey;
        } else {
            size_t idx;
            if (ssl_cert_slot_by_key(key, &idx) == nullptr || static_cast<int>(idx) != row->sig_idx) continue;
        }
        if (!slot_usable(s, row, cert, key, check_cert)) continue;
        // The curve must match exactly, so a P-384 key passes over 0x0403 and waits for 0x0503.
        if (row->sig == kEc && row->curve != 0) {
            if (ssl_key_curve_nid(key) != row->curve) continue;
        } else if (row->sig == kRsaPss) {
            if (!pss_key_fits(s->ctx, key, row)) continue;
        }
        return row;
    }
    return nullptr;
}

// RSA key transport: the server's RSA certificate carries the key
// exchange and nothing is signed, so no signature algorithm is needed.
bool rsa_transport_without_signature(SSL* s) {
    const SSL_CIPHER* c = s->s3.new_cipher;
    const SSL_CERT_SLOT& slot = s->cert->pkeys[SSL_PKEY_RSA];
    if (!s->server || c == nullptr || (c->kx_mask & (SSL_kRSA | SSL_kRSAPSK)) == 0 || slot.x509 == nullptr ||
        slot.privatekey == nullptr)
        return false;
    // More than a test: on success the RSA slot becomes the current certificate, and a null sigalg
    // records that nothing is signed.
    if (!ssl_cert_make_current(&s->cert, SSL_PKEY_RSA)) return false;
    s->s3.sigalg = nullptr;
    s->s3.cert_slot = SSL_PKEY_RSA;
    return true;
}
}  // namespace

extern "C" {

// Picks the certificate and algorithm we sign with and makes that slot current. A return of 1 does
// not promise a choice: s3.sigalg stays null when no signature is needed, or when none was found
// and fatalerrs is 0, so callers must look at it.
int tls_choose_sigalg(SSL* s, int fatalerrs) {
    const TLS_SIGALG_ROW* lu = nullptr;
    // Reset first, so that the early returns do not leave the choice of an earlier call in place.
    s->s3.cert_slot = -1;
    s->s3.sigalg = nullptr;
    if (tls13_method(s)) {
        for (int pass = 0; pass < choice_passes(s) && lu == nullptr; pass++)
            lu = find_tls13_sigalg(s, nullptr, nullptr, pass == 0);
        if (lu == nullptr) {
            if (!fatalerrs) return 1;
            SSLfatal(s, kAlertHandshakeFailure, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
            return 0;
        }
    } else {
        const SSL_CIPHER* c = s->s3.new_cipher;
        // A suite that does not authenticate with a certificate needs no signature, and a client
        // without a certificate and key has nothing to sign with.
        if (c == nullptr || (c->auth_mask & SSL_aCERT) == 0) return 1;
        if (!s->server && (s->cert->key->x509 == nullptr || s->cert->key->privatekey == nullptr)) return 1;
        if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) == 0) {
            lu = tls1_legacy_sigalg(s, -1);
            if (lu == nullptr) {
                if (rsa_transport_without_signature(s) || !fatalerrs) return 1;
                // Below TLS 1.2 the version fixes the signature: one the
                // security level refuses leaves a server nothing to serve
                // that version with.
                SSLfatal(s, s->server ? kAlertProtocolVersion : kAlertInternalError,
                         SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
                return 0;
            }
        } else if (s->s3.peer_sigalgs != nullptr) {
            // Zero means no condition on the curve. Under Suite B it is the curve of our EC key,
            // and rows for another curve are passed over.
            int curve = 0;
            if (suiteb(s)) curve = ssl_key_curve_nid(s->cert->pkeys[SSL_PKEY_ECC].privatekey);
            const TLS_SIGALG_ROW** shared = shared_of(s);
            for (int pass = 0; pass < choice_passes(s) && lu == nullptr; pass++) {
                for (size_t i = 0; i < s->shared_sigalgslen; i++) {
                    const TLS_SIGALG_ROW* row = shared[i];
                    if (s->server) {
                        const SSL_CERT_SLOT_INFO* info = ssl_cert_slot_info(static_cast<size_t>(row->sig_idx));
                        if ((info->amask & c->auth_mask) == 0) continue;
                        // An RSA-PSS key may only sign, so it cannot serve a suite that uses RSA
                        // key transport.
                        if (row->sig_idx == SSL_PKEY_RSA_PSS_SIGN && (c->kx_mask & SSL_kRSA) != 0) continue;
                        if ((s->s3.valid_flags[row->sig_idx] & CERT_PKEY_VALID) == 0) continue;
                    } else if (row->sig_idx != s->cert->key - s->cert->pkeys) {
                        continue;
                    }
                    const SSL_CERT_SLOT& slot = s->cert->pkeys[row->sig_idx];
                    if (slot.x509 == nullptr || slot.privatekey == nullptr) continue;
                    if (!slot_usable(s, row, slot.x509, slot.privatekey, pass == 0)) continue;
                    if (row->sig == kRsaPss && !pss_key_fits(s->ctx, slot.privatekey, row)) continue;
                    if (curve != 0 && row->curve != curve) continue;
                    lu = row;
                    break;
                }
            }
            if (lu == nullptr) {
                // For a GOST suite the slot's default algorithm is used even if the peer did not
                // list it, as long as the two sides share at least one algorithm.
                if ((c->auth_mask & (SSL_aGOST01 | SSL_aGOST12)) != 0) {
                    lu = tls1_legacy_sigalg(s, -1);
                    if (lu == nullptr || s->shared_sigalgslen == 0) {
                        if (rsa_transport_without_signature(s) || !fatalerrs) return 1;
                        SSLfatal(s, kAlertHandshakeFailure, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
                        return 0;
                    }
                } else {
                    if (rsa_transport_without_signature(s) || !fatalerrs) return 1;
                    SSLfatal(s, kAlertHandshakeFailure, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
                    return 0;
                }
            }
        } else {
            lu = tls1_legacy_sigalg(s, -1);
            if (lu == nullptr) {
                if (rsa_transport_without_signature(s) || !fatalerrs) return 1;
                SSLfatal(s, kAlertHandshakeFailure, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
                return 0;
            }
            const uint16_t* sent;
            const size_t sentlen = tls12_sigalg_list_for(s, 1, &sent);
            const SSL_CERT_SLOT& slot = s->cert->pkeys[lu->sig_idx];
            // With no list from the peer the choice is the slot's default, such as RSA with SHA-1
            // (0x0201). It must still be in our own list and have a usable certificate, so a
            // configuration without SHA-1 ends here.
            if (!in_list(sent, sentlen, lu->sigalg) || slot.x509 == nullptr || slot.privatekey == nullptr ||
                !slot_usable(s, lu, slot.x509, slot.privatekey)) {
                if (rsa_transport_without_signature(s) || !fatalerrs) return 1;
                SSLfatal(s, kAlertHandshakeFailure, SSL_R_WRONG_SIGNATURE_TYPE);
                return 0;
            }
        }
    }
    // The slot is made current before the result is recorded, so a failure leaves sigalg null and
    // cert_slot at -1.
    if (!ssl_cert_make_current(&s->cert, static_cast<size_t>(lu->sig_idx))) {
        SSLfatal(s, kAlertInternalError, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    s->s3.sigalg = lu;
    s->s3.cert_slot = lu->sig_idx;
    return 1;
}


// Tells whether some enabled ECDSA algorithm in the configured or default list is tied to the
// given curve: 415 is met by 0x0403. Rows without a fixed curve do not count.
int tls_check_sigalg_curve(const SSL* s, int curve) {
    const uint16_t* list;
    size_t n;
    if (s->cert->conf_sigalgs != nullptr) {
        list = s->cert->conf_sigalgs;
        n = s->cert->conf_sigalgslen;
    } else {
        list = kDefaultList;
        n = sizeof kDefaultList / sizeof kDefaultList[0];
    }
    for (size_t i = 0; i < n; i++) {
        const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, list[i]);
        if (row != nullptr && row->sig == kEc && row->curve != 0 && row->curve == curve) return 1;
    }
    return 0;
}

namespace {
int sigalg_at(const TLS_SIGALG_ROW* row, uint16_t code, int* psign, int* phash, int* psignhash, unsigned char* rsig,
              unsigned char* rhash) {
    // The two raw bytes come from the code itself, so 0x0403 gives 4 and 3 even when there is no
    // row; the NIDs are then 0. Null output pointers are skipped.
    if (rhash != nullptr) *rhash = static_cast<unsigned char>(code >> 8);
    if (rsig != nullptr) *rsig = static_cast<unsigned char>(code & 0xff);
    if (psign != nullptr) *psign = row != nullptr ? row->sig : 0;
    if (phash != nullptr) *phash = row != nullptr ? row->hash : 0;
    if (psignhash != nullptr) *psignhash = row != nullptr ? row->sigandhash : 0;
    return 1;
}
}  // namespace

// Returns the number of codes the peer sent, and with idx of 0 or more also describes that one. A
// negative idx asks for the count alone; an idx past the end returns 0.
int SSL_get_peer_sigalg_at(SSL* s, int idx, int* psign, int* phash, int* psignhash, unsigned char* rsig,
                           unsigned char* rhash) {
    const uint16_t* psig = s->s3.peer_sigalgs;
    const size_t numsigalgs = s->s3.peer_sigalgslen;
    // The count is returned as an int, so a larger one is refused, not cut short.
    if (psig == nullptr || numsigalgs > 0x7fffffff) return 0;
    if (idx >= 0) {
        if (static_cast<size_t>(idx) >= numsigalgs) return 0;
        sigalg_at(tls1_lookup_sigalg(s->ctx, psig[idx]), psig[idx], psign, phash, psignhash, rsig, rhash);
    }
    return static_cast<int>(numsigalgs);
}

// Here a negative idx returns 0, so the count comes only with a valid index. Rows in the shared
// list are never null, and their code can be read directly.
int SSL_get_shared_sigalg_at(SSL* s, int idx, int* psign, int* phash, int* psignhash, unsigned char* rsig,
                             unsigned char* rhash) {
    const TLS_SIGALG_ROW** shared = shared_of(s);
    if (shared == nullptr || idx < 0 || static_cast<size_t>(idx) >= s->shared_sigalgslen ||
        s->shared_sigalgslen > 0x7fffffff)
        return 0;
    sigalg_at(shared[idx], shared[idx]->sigalg, psign, phash, psignhash, rsig, rhash);
    return static_cast<int>(s->shared_sigalgslen);
}

// Returns 0 until a peer signature algorithm has been recorded, and leaves *pnid untouched then.
int SSL_peer_signature_type_nid(const SSL* s, int* pnid) {
    if (s->s3.peer_sigalg == nullptr) return 0;
    *pnid = s->s3.peer_sigalg->sig;
    return 1;
}

// Also returns 0 after RSA key transport, where tls_choose_sigalg succeeds with no algorithm set.
int SSL_own_signature_type_nid(const SSL* s, int* pnid) {
    if (s->s3.sigalg == nullptr) return 0;
    *pnid = s->s3.sigalg->sig;
    return 1;
}

// ---- certificate security ----

int ssl_security_cert(const SSL* s, const SSL_CTX* ctx, X509* x, int vfy, int is_ee) {
    const int peer = vfy ? SSL_SECOP_PEER : 0;
    // A key that cannot be decoded is reported as -1 bits and left to the callback to judge, so
    // its errors are dropped.
    ERR_place_mark();
    const EVP_PKEY* pkey = X509_get0_key(x);
    ERR_unwind_to_mark();
    const int keybits = pkey != nullptr ? EVP_PKEY_query_security_bits(pkey) : -1;
    auto ask = [&](int op, int bits, int nid) {
        return s != nullptr ? ssl_run_security_callback(s, op | peer, bits, nid, x)
                            : ssl_ctx_run_security_callback(ctx, op | peer, bits, nid, x);
    };
    if (is_ee) {
        if (!ask(SSL_SECOP_EE_KEY, keybits, 0)) return SSL_R_EE_KEY_TOO_SMALL;
    } else if (!ask(SSL_SECOP_CA_KEY, keybits, 0)) {
        return SSL_R_CA_KEY_TOO_SMALL;
    }
    // A self-signed certificate's own signature says nothing of its trust.
    if ((X509_cached_ext_flags(x) & 0x2000) != 0) return 1;
    int mdnid = 0, pknid = 0, secbits = -1;
    if (!X509_signature_info(x, &mdnid, &pknid, &secbits, nullptr)) secbits = -1;
    // Signatures without a separate digest, such as Ed25519, are reported to the callback under
    // the signature's own NID.
    if (mdnid == 0) mdnid = pknid;
    if (!ask(SSL_SECOP_CA_MD, secbits, mdnid)) return SSL_R_CA_MD_TOO_WEAK;
    return 1;
}

// Checks the end-entity certificate with the stricter role first, then the rest as CAs, and
// returns the first result that is not 1. With x null the first element of sk is the end-entity
// certificate and the CAs start at 1; with x given, all of sk are CAs.
int ssl_security_cert_chain(const SSL* s, VARNEL_PTR_STACK* sk, X509* x, int vfy) {
    int start = 0;
    if (x == nullptr) {
        if (VARNEL_sk_count(sk) <= 0) return ERR_R_INTERNAL_ERROR;
        x = static_cast<X509*>(VARNEL_sk_value(sk, 0));
        start = 1;
    }
    int r = ssl_security_cert(s, nullptr, x, vfy, 1);
    if (r != 1) return r;
    for (int i = start; i < VARNEL_sk_count(sk); i++) {
        r = ssl_security_cert(s, nullptr, static_cast<X509*>(VARNEL_sk_value(sk, i)), vfy, 0);
        if (r != 1) return r;
    }
    return 1;
}

}  // extern "C"
