// "X942KDF-ASN1": KM = H(ZZ || OtherInfo) per block, OtherInfo the DER
// structure that names the key-wrap algorithm and carries the counter.
#include <initializer_list>

#include "internal/der.h"
#include "internal/word_io.h"
#include "providers/implementations/kdfs/kdfcommon.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::prov;

constexpr size_t kLimit = size_t{1} << 30;

// Ties a key-wrap cipher to what the KDF needs from it: an object identifier that is already
// DER-encoded and is copied into OtherInfo as it stands, and a key length in bytes.
struct KeyWrapAlg {
    const char* name;
    const unsigned char* oid;
    uint32_t oid_len;
    uint32_t key_len;
};

constexpr unsigned char kAes128Wrap[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x05};
constexpr unsigned char kAes192Wrap[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x19};
constexpr unsigned char kAes256Wrap[] = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2D};
constexpr unsigned char kDes3Wrap[] = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x03, 0x06};

// Adding an algorithm takes just a row here, as find_alg_id walks the whole table. The key length
// is turned into bits when it is encoded, so 24 becomes 192.
constexpr KeyWrapAlg kKeyWraps[] = {
    {"AES-128-WRAP", kAes128Wrap, sizeof kAes128Wrap, 16},
    {"AES-192-WRAP", kAes192Wrap, sizeof kAes192Wrap, 24},
    {"AES-256-WRAP", kAes256Wrap, sizeof kAes256Wrap, 32},
    {"DES3-WRAP", kDes3Wrap, sizeof kDes3Wrap, 24},
};

// cek_oid is null until a "cekalg" is accepted, and then points into the static table above, so
// the context must not free it. acvp is a ready-made encoding that stands in for the party and
// supplementary fields; x942kdf_derive refuses a mix of the two.
struct X942KDF_CONTEXT {
    VARL_PROV_CONTEXT* provctx;
    PROV_DIGEST_HOLDER digest;
    KdfBytes secret;
    KdfBytes acvp;
    KdfBytes partyu, partyv, supp_pub, supp_priv;
    uint32_t key_len;
    const unsigned char* cek_oid;
    uint32_t cek_oid_len;
    int32_t use_keybits;

    static constexpr const char* kNewName = "x942kdf_new";
};

void x942kdf_release(X942KDF_CONTEXT* c) {
    varl_prov_digest_holder_clear(&c->digest);
    // A new KdfBytes field must be added to this list to be released.
    for (KdfBytes* b : {&c->secret, &c->acvp, &c->partyu, &c->partyv, &c->supp_pub, &c->supp_priv}) b->release(true);
}

void x942kdf_defaults(X942KDF_CONTEXT* c) {
    // By default the key length in bits serves as the public supplementary info, until the caller
    // gives its own or turns the flag off.
    c->use_keybits = 1;
}

using Record = KdfRecord<X942KDF_CONTEXT, x942kdf_release, x942kdf_defaults>;

// The name is resolved to a cipher through the library and that cipher is matched against the
// table, so other names the library knows for the same cipher work too. An unknown cipher and one
// outside the table give the same error. The context changes only on success.
int find_alg_id(X942KDF_CONTEXT* c, const VARL_PARAM* p, const VARL_PARAM* params) {
    const char* name = nullptr;
    const char* propq = nullptr;
    if (!utf8_value(p, &name)) return 0;
    const VARL_PARAM* pq = VARL_PARAM_find_const(params, "properties");
    if (pq && !utf8_value(pq, &propq)) return 0;
    EVP_CIPHER* cipher = EVP_CIPHER_obtain(varl_prov_ctx_library_context(c->provctx), name, propq);
    const KeyWrapAlg* found = nullptr;
    for (const KeyWrapAlg& a : kKeyWraps) {
        if (cipher && EVP_CIPHER_matches_name(cipher, a.name)) {
            found = &a;
            break;
        }
    }
    // found points into the static table, not into the cipher, so it stays valid after this
    // release.
    EVP_CIPHER_release(cipher);
    if (!found) {
        VARL_RAISE_AS("find_alg_id", ERR_LIB_PROV, PROV_R_UNSUPPORTED_CEK_ALG);
        return 0;
    }
    c->cek_oid = found->oid;
    c->cek_oid_len = found->oid_len;
    c->key_len = found->key_len;
    return 1;
}

int x942kdf_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<X942KDF_CONTEXT*>(vctx);
    if (!params) return 1;
    if (!varl_prov_digest_holder_load(&c->digest, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    // "secret" has priority over "key", which is then ignored.
    const char* secret = VARL_PARAM_find_const(params, "secret") ? "secret" : "key";
    if (!take_nonempty(params, secret, c->secret, true)) return 0;
    if (!take_nonempty(params, "acvp-info", c->acvp, true)) return 0;
    // "ukm" is a second name for the same field and is read just when "partyu-info" is absent.
    const char* partyu = VARL_PARAM_find_const(params, "partyu-info") ? "partyu-info" : "ukm";
    if (!take_nonempty(params, partyu, c->partyu, true)) return 0;
    if (!take_nonempty(params, "partyv-info", c->partyv, true)) return 0;
    if (!take_flag(params, "use-keybits", &c->use_keybits)) return 0;
    // Explicit public info replaces the key length, and as this runs after the flag is read, it
    // overrides a "use-keybits" in the same call. A later call that turns the flag on again while
    // the info is still stored makes x942kdf_derive fail.
    if (VARL_PARAM_find_const(params, "supp-pubinfo")) {
        c->use_keybits = 0;
        if (!take_nonempty(params, "supp-pubinfo", c->supp_pub, true)) return 0;
    }
    if (!take_nonempty(params, "supp-privinfo", c->supp_priv, true)) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "cekalg");
    if (p && !find_alg_id(c, p, params)) return 0;
    return 1;
}

// OtherInfo written back to front; *counter_from_end is how many bytes of
// the finished encoding start at the counter's OCTET STRING.
int write_other_info(const X942KDF_CONTEXT* c, WPACKET* pkt, size_t* counter_from_end) {
    // An optional field that is not set writes nothing and counts as success, so it does not stop
    // the chain below.
    auto opt = [pkt](int tag, const KdfBytes& b) { return !b.set() || varl_der_emit_octets(pkt, tag, b.data, b.len); };
    // Since the writer works backwards, these calls run in reverse. The finished order is an inner
    // sequence of algorithm identifier and counter, then acvp or the fields tagged 0 to 3. The
    // byte count is taken right after the counter is written, when it equals the counter's
    // distance from the end; moving that call would misplace the counter. The value 1 is a
    // placeholder that hash_kdm overwrites.
    if (!varl_der_seq_open(pkt, -1) || !opt(3, c->supp_priv) || !opt(2, c->supp_pub) ||
        (c->use_keybits && !varl_der_emit_u32_octets(pkt, 2, c->key_len * 8)) || !opt(1, c->partyv) ||
        !opt(0, c->partyu) || (c->acvp.set() && !varl_der_emit_prebuilt(pkt, -1, c->acvp.data, c->acvp.len)) ||
        !varl_der_seq_open(pkt, -1) || !varl_der_emit_u32_octets(pkt, -1, 1) ||
        !WPACKET_bytes_written(pkt, counter_from_end) ||
        !varl_der_emit_prebuilt(pkt, -1, c->cek_oid, c->cek_oid_len) || !varl_der_seq_close(pkt, -1) ||
        !varl_der_seq_close(pkt, -1))
        return 0;
    return WPACKET_complete(pkt);
}

// The encoding in a new buffer and the offset of its counter bytes.
unsigned char* encode_other_info(const X942KDF_CONTEXT* c, size_t* len, size_t* counter_at) {
    // Two passes: the first measures the encoding without a buffer and the second writes it into
    // one of exactly that size. Both must see the same context, or the written == n test below
    // fails.
    WPACKET m{};
    size_t n = 0, unused = 0;
    const bool measured = WPACKET_init_measure_der(&m) && write_other_info(c, &m, &unused) &&
                          WPACKET_bytes_written(&m, &n);
    WPACKET_release(&m);
    if (!measured || n == 0) return nullptr;
    auto* buf = static_cast<unsigned char*>(VARL_zalloc(n));
    if (!buf) return nullptr;
    WPACKET w{};
    size_t from_end = 0, written = 0;
    // An exact fill means that the encoding starts at buf[0]. The counter needs at least 6 bytes:
    // tag, length and four of content. The two 0x04 bytes confirm an OCTET STRING of length 4 at
    // the computed place, before hash_kdm writes there. With n = 60 and from_end = 40 the header
    // is at 20 and the counter at 22.
    const bool ok = WPACKET_init_fixed_der(&w, buf, n) && write_other_info(c, &w, &from_end) &&
                    WPACKET_bytes_written(&w, &written) && written == n && from_end <= n && from_end >= 6 &&
                    buf[n - from_end] == 0x04 && buf[n - from_end + 1] == 0x04;
    WPACKET_release(&w);
    if (!ok) {
        VARL_clear_free(buf, n);
        return nullptr;
    }
    *len = n;
    *counter_at = n - from_end + 2;
    return buf;
}

// Only the four counter bytes differ between blocks, so OtherInfo is encoded once and patched in
// place, which is why enc is not const. counter_at must leave four bytes inside enc.
int hash_kdm(const X942KDF_CONTEXT* c, const EVP_MD* md, unsigned char* enc, size_t enclen, size_t counter_at,
             unsigned char* out, size_t len) {
    if (c->secret.len > kLimit || enclen > kLimit || len > kLimit || len == 0) {
        VARL_RAISE_AS("x942kdf_hash_kdm", ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    auto feed = [c, enc, enclen, counter_at](EVP_MD_CTX* ctx, uint32_t i) {
        // The counter has a fixed width in the encoding, so a new value never changes the DER
        // lengths around it.
        tamzel::word::store_be32(enc + counter_at, i);
        return EVP_DigestUpdate(ctx, c->secret.data, c->secret.len) && EVP_DigestUpdate(ctx, enc, enclen);
    };
    return digest_blocks(md, varl_prov_digest_holder_engine(&c->digest), out, len, feed);
}

int x942kdf_derive(void* vctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    static constexpr char kFn[] = "x942kdf_derive";
    auto* c = static_cast<X942KDF_CONTEXT*>(vctx);
    if (!varl_prov_available() || !x942kdf_set_ctx_params(c, params)) return 0;
    const EVP_MD* md = varl_prov_digest_holder_digest(&c->digest);
    int reason = 0;
    // Conflicting inputs are looked for before missing ones, and just the first problem is
    // reported. These checks belong here and not in the setter, because the fields may arrive over
    // several calls.
    if (c->use_keybits && c->supp_pub.set())
        reason = PROV_R_INVALID_PUBINFO;
    else if (c->acvp.set() && (c->partyu.set() || c->partyv.set() || c->supp_pub.set() || c->supp_priv.set()))
        reason = PROV_R_INVALID_DATA;
    else if (!c->secret.set())
        reason = PROV_R_MISSING_SECRET;
    else if (!md)
        reason = PROV_R_MISSING_MESSAGE_DIGEST;
    else if (!c->cek_oid)
        reason = PROV_R_MISSING_CEK_ALG;
    else if (c->partyu.len > 0x3fffffff)
        reason = PROV_R_INVALID_UKM_LENGTH;
    else if (c->use_keybits && c->key_len > 0xffffff)
        reason = PROV_R_BAD_ENCODING;
    if (reason) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, reason);
        return 0;
    }
    size_t enclen = 0, counter_at = 0;
    // Encoding comes after the checks because it relies on cek_oid being set. The buffer belongs
    // to this function from here on.
    unsigned char* enc = encode_other_info(c, &enclen, &counter_at);
    if (!enc) {
        VARL_RAISE_AS(kFn, ERR_LIB_PROV, PROV_R_BAD_ENCODING);
        return 0;
    }
    const int ok = hash_kdm(c, md, enc, enclen, counter_at, out, len);
    // The encoding can contain the private supplementary info, so it is cleared when freed,
    // whether or not the hashing worked.
    VARL_clear_free(enc, enclen);
    return ok;
}

// The reported size depends on the digest in the context, not on the key length of the chosen wrap
// algorithm.
int x942kdf_get_ctx_params(void* vctx, VARL_PARAM* params) {
    return write_digest_size(params, &static_cast<X942KDF_CONTEXT*>(vctx)->digest, "x942kdf_size");
}

// "ukm" and "partyu-info", like "secret" and "key", are listed separately though each pair fills
// one field.
constexpr VARL_PARAM kSettable[] = {
    VARL_KDF_UTF8("properties"),     VARL_KDF_UTF8("digest"),         VARL_KDF_OCTETS("secret"),
    VARL_KDF_OCTETS("key"),          VARL_KDF_OCTETS("ukm"),          VARL_KDF_OCTETS("acvp-info"),
    VARL_KDF_OCTETS("partyu-info"),  VARL_KDF_OCTETS("partyv-info"),  VARL_KDF_OCTETS("supp-pubinfo"),
    VARL_KDF_OCTETS("supp-privinfo"), VARL_KDF_INT("use-keybits"),    VARL_KDF_UTF8("cekalg"),
    VARL_KDF_END,
};
const VARL_PARAM* x942kdf_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_x942kdf_functions[] = {VARL_KDF_ENTRIES(&Record::make, &Record::dispose, &Record::reset, &x942kdf_derive,
                                                                  &x942kdf_settable, &x942kdf_set_ctx_params, &x942kdf_get_ctx_params)};
