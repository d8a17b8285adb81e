// ASN.1 forms of EC data: the ECDSA signature value and its DER, the octet
// form of a public key and the SEC 1 ECPrivateKey (RFC 5915).
#include <cstring>
#include <initializer_list>

#include "internal/der.h"
#include "internal/ec_key_impl.h"
#include "internal/mem.h"
#include "varnel/asn1.h"
#include "varnel/ec_asn1.h"
#include "varnel/objects.h"

using namespace tamzel::ec;

extern "C" {

// Zeroed memory leaves r and s null, so a fresh value holds no numbers until ECDSA_SIG_from_der
// creates them or ECDSA_SIG_adopt_pair installs them.
ECDSA_SIG* ECDSA_SIG_new(void) {
    auto* sig = static_cast<ECDSA_SIG*>(VARL_zalloc(sizeof(ECDSA_SIG)));
    if (sig == nullptr) EC_RAISE(ERR_R_MALLOC_FAILURE);
    return sig;
}

// The value owns r and s and wipes them as it goes, so pointers lent out by the peek functions end
// here too. Null is ignored.
void ECDSA_SIG_release(ECDSA_SIG* sig) {
    if (sig == nullptr) return;
    BN_wipe_and_destroy(sig->r);
    BN_wipe_and_destroy(sig->s);
    VARL_free(sig);
}

// Runs the same writer twice: first on a measuring packet to learn the length, then on a buffer of
// just that size. With out null only the length is returned. With *out null a buffer is allocated
// and *out is left at its start. Otherwise the caller's buffer must have room for the whole
// encoding, and *out moves past it. Failure gives -1 with *out unchanged.
int ECDSA_SIG_to_der(const ECDSA_SIG* sig, unsigned char** out) {
    WPACKET pkt{};
    size_t len = 0;
    if (!WPACKET_init_measure(&pkt, 0)) return -1;
    const bool measured = varl_der_write_sig_pair(&pkt, sig->r, sig->s) && WPACKET_bytes_written(&pkt, &len);
    WPACKET_release(&pkt);
    // The length is returned as an int, so anything above its maximum has to fail here.
    if (!measured || len > 0x7FFFFFFF) return -1;
    if (out == nullptr) return static_cast<int>(len);
    unsigned char* buf = *out;
    const bool own = buf == nullptr;
    if (own && (buf = static_cast<unsigned char*>(VARL_malloc(len))) == nullptr) return -1;
    size_t written = 0;
    // Both passes must agree on the length. *out is assigned only after this chain succeeds, so a
    // half-written buffer is not handed over.
    if (!WPACKET_init_fixed_len(&pkt, buf, len, 0) || !varl_der_write_sig_pair(&pkt, sig->r, sig->s) ||
        !WPACKET_bytes_written(&pkt, &written) || !WPACKET_complete(&pkt) || written != len) {
        WPACKET_release(&pkt);
        if (own) VARL_free(buf);
        return -1;
    }
    *out = own ? buf : buf + len;
    return static_cast<int>(len);
}

// Decodes into *psig when it holds a value, else into a new one, which is also stored in *psig if
// psig was given.
ECDSA_SIG* ECDSA_SIG_from_der(ECDSA_SIG** psig, const unsigned char** in, long len) {
    if (len < 0) return nullptr;
    ECDSA_SIG* sig = psig != nullptr ? *psig : nullptr;
    const bool made = sig == nullptr;
    if (made && (sig = ECDSA_SIG_new()) == nullptr) return nullptr;
    // A reused value may already own r and s. Only the missing ones are created, so nothing is
    // leaked.
    if ((sig->r == nullptr && (sig->r = BN_new()) == nullptr) ||
        (sig->s == nullptr && (sig->s = BN_new()) == nullptr) ||
        varl_der_read_sig_pair(sig->r, sig->s, in, static_cast<size_t>(len)) == 0) {
        // A value supplied through psig remains the caller's to release, even after a failed
        // decode.
        if (made) ECDSA_SIG_release(sig);
        return nullptr;
    }
    if (psig != nullptr && *psig == nullptr) *psig = sig;
    return sig;
}

// Lends the internal pointers without copying. They stay owned by sig and become invalid once it
// is released or adopts another pair.
void ECDSA_SIG_peek_pair(const ECDSA_SIG* sig, const BIGNUM** r, const BIGNUM** s) {
    if (r != nullptr) *r = sig->r;
    if (s != nullptr) *s = sig->s;
}
const BIGNUM* ECDSA_SIG_peek_r(const ECDSA_SIG* sig) { return sig->r; }
const BIGNUM* ECDSA_SIG_peek_s(const ECDSA_SIG* sig) { return sig->s; }

// Takes ownership of r and s on success. A null argument is refused before the old pair is
// touched, so after a 0 return the caller still owns whatever was passed.
int ECDSA_SIG_adopt_pair(ECDSA_SIG* sig, BIGNUM* r, BIGNUM* s) {
    if (r == nullptr || s == nullptr) return 0;
    BN_wipe_and_destroy(sig->r);
    BN_wipe_and_destroy(sig->s);
    sig->r = r;
    sig->s = s;
    return 1;
}

// Encodes the group order as both r and s, because valid values lie below it and cannot need a
// longer INTEGER. For a 256-bit order each INTEGER has 33 content octets, the first a zero sign
// octet, so 35 with its header. Two make 70, and the SEQUENCE header brings the result to 72.
// Returns 0 when there is no order to measure.
int ECDSA_max_signature_size(const EC_KEY* key) {
    if (key == nullptr || key->key_group == nullptr || key->key_group->group_order == nullptr) return 0;
    const BIGNUM* n = key->key_group->group_order;
    // The cast only satisfies the field type. This sig lives on the stack and is not passed to
    // ECDSA_SIG_release, so the group keeps its order.
    ECDSA_SIG sig{const_cast<BIGNUM*>(n), const_cast<BIGNUM*>(n)};
    const int len = ECDSA_SIG_to_der(&sig, nullptr);
    return len < 0 ? 0 : len;
}

// The octets do not name a curve, so *key must exist and already have a group. All len octets are
// taken as the point, and *in advances only on success.
EC_KEY* o2i_ECPublicKey(EC_KEY** key, const unsigned char** in, long len) {
    if (key == nullptr || *key == nullptr || (*key)->key_group == nullptr || in == nullptr || *in == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (len < 0 || !EC_KEY_public_from_octets(*key, *in, static_cast<size_t>(len), nullptr)) {
        EC_RAISE(ERR_R_EC_LIB);
        return nullptr;
    }
    *in += len;
    return *key;
}

// Asks for the length with no buffer first, then encodes in the key's own point_form. Failure is
// reported as 0, unlike the -1 of ECDSA_SIG_to_der.
int i2o_ECPublicKey(const EC_KEY* key, unsigned char** out) {
    if (key == nullptr || key->key_group == nullptr || key->public_point == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* g = key->key_group;
    const size_t len = EC_POINT_point2oct(g, key->public_point, key->point_form, nullptr, 0, nullptr);
    if (out == nullptr || len == 0) return static_cast<int>(len);
    const bool own = *out == nullptr;
    if (own && (*out = static_cast<unsigned char*>(VARL_malloc(len))) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (EC_POINT_point2oct(g, key->public_point, key->point_form, *out, len, nullptr) == 0) {
        EC_RAISE(ERR_R_EC_LIB);
        // A buffer allocated here is freed and *out reset, so the caller is not left with a
        // dangling pointer.
        if (own) {
            VARL_free(*out);
            *out = nullptr;
        }
        return 0;
    }
    // An allocated buffer is returned at its start because the caller must free it. Only a
    // supplied buffer is advanced.
    if (!own) *out += len;
    return static_cast<int>(len);
}

}  // extern "C"

// DER of the domain parameters and of ECPrivateKey. Values are built into a
// growing buffer, content first, each header put in front of its content.
namespace {

constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagBitString = 0x03;
constexpr unsigned char kTagOctetString = 0x04;
constexpr unsigned char kTagSequence = 0x30;
// Context class, constructed, number 0, as explicit tagging requires. It wraps the parameters of
// ECPrivateKey, and number 1 below wraps the public key.
constexpr unsigned char kTagContext0 = 0xA0;
constexpr unsigned char kTagContext1 = 0xA1;

// A DER buffer with a sticky error: once ok_ is false, reserve refuses more room and emit returns
// 0, so a caller can chain writes and test once. To nest elements, note size(), write the content,
// then call wrap with the noted offset. Copying is disabled because the destructor frees buf_.
class DerOut {
public:
    DerOut() = default;
    DerOut(const DerOut&) = delete;
    DerOut& operator=(const DerOut&) = delete;
    // Private-key octets pass through this buffer, so its full capacity is cleared on every exit
    // path.
    ~DerOut() { VARL_clear_free(buf_, cap_); }
    size_t size() const { return len_; }
    bool ok() const { return ok_; }
    const unsigned char* data() const { return buf_; }
    void append(const unsigned char* p, size_t n) {
        if (!reserve(n)) return;
        // With n zero buf_ may still be null, and memcpy needs valid pointers even for no octets.
        if (n != 0) std::memcpy(buf_ + len_, p, n);
        len_ += n;
    }
    // Puts tag and length in front of everything written since `start`.
    void wrap(unsigned char tag, size_t start) {
        // start must be an earlier size() and not exceed len_, or this subtraction wraps around.
        const size_t n = len_ - start;
        // One tag octet, one count octet and up to four length octets fill the six.
        unsigned char hdr[6] = {tag};
        size_t h = 1;
        // Lengths below 128 take the short form, so 66 is written as 42. Longer ones get a count
        // octet first: 200 becomes 81 C8 and 300 becomes 82 01 2C.
        if (n < 0x80) {
            hdr[h++] = static_cast<unsigned char>(n);
        } else {
            size_t bytes = 0;
            for (size_t v = n; v != 0; v >>= 8) ++bytes;
            if (bytes > 4) {
                ok_ = false;
                return;
            }
            hdr[h++] = static_cast<unsigned char>(0x80 | bytes);
            for (size_t i = bytes; i-- > 0;) hdr[h++] = static_cast<unsigned char>(n >> (8 * i));
        }
        // Growing may move buf_, so the addresses below are formed only afterwards. The shifted
        // content overlaps itself, which is why memmove is used.
        if (!reserve(h)) return;
        std::memmove(buf_ + start + h, buf_ + start, n);
        std::memcpy(buf_ + start, hdr, h);
        len_ += h;
    }
    void primitive(unsigned char tag, const unsigned char* p, size_t n) {
        const size_t start = len_;
        append(p, n);
        wrap(tag, start);
    }
    void integer(const BIGNUM* v) {
        if (v == nullptr || BN_sign_negative(v)) {
            ok_ = false;
            return;
        }
        const size_t n = static_cast<size_t>(BN_bit_length(v)) / 8 + 1;
        const size_t start = len_;
        if (!reserve(n)) return;
        if (BN_to_bytes_be_padded(v, buf_ + len_, static_cast<int>(n)) < 0) ok_ = false;
        len_ += n;
        wrap(kTagInteger, start);
    }
    // An INTEGER with its top bit set would read as negative, so a zero octet goes in front: 0x7F
    // gives 02 01 7F, while 0x80 gives 02 02 00 80.
    void small_integer(unsigned char v) {
        const unsigned char b[2] = {0, v};
        primitive(kTagInteger, v & 0x80 ? b : b + 1, v & 0x80 ? 2 : 1);
    }
    void fail() { ok_ = false; }
    // The finished value under the DER convention of the entry points.
    int emit(unsigned char** out) const {
        if (!ok_ || len_ > 0x7FFFFFFF) return 0;
        if (out == nullptr) return static_cast<int>(len_);
        // An allocated buffer leaves *out at its start. A supplied one must have room for len_
        // octets, and *out ends just past them.
        if (*out == nullptr) {
            if ((*out = static_cast<unsigned char*>(VARL_malloc(len_))) == nullptr) {
                EC_RAISE(ERR_R_MALLOC_FAILURE);
                return 0;
            }
            std::memcpy(*out, buf_, len_);
        } else {
            std::memcpy(*out, buf_, len_);
            *out += len_;
        }
        return static_cast<int>(len_);
    }

private:
    bool reserve(size_t n) {
        if (!ok_) return false;
        if (len_ + n <= cap_) return true;
        // Doubling the need keeps reallocations few: an empty buffer asked for 3 octets gets 70.
        // The old capacity goes along so that the outgrown block can be cleared.
        const size_t cap = (len_ + n) * 2 + 64;
        auto* p = static_cast<unsigned char*>(VARL_clear_realloc(buf_, cap_, cap));
        if (p == nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            ok_ = false;
            return false;
        }
        buf_ = p;
        cap_ = cap;
        return true;
    }
    unsigned char* buf_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
    bool ok_ = true;
};

// One element: its tag must be `tag`; content holds its value.
bool read_tlv(RPACKET* pkt, unsigned char tag, RPACKET* content) {
    unsigned int t;
    // Restoring the position on a mismatch lets callers probe for optional elements, since an
    // absent one consumes nothing.
    RPACKET save = *pkt;
    if (!rpacket_get_1(pkt, &t) || t != tag || !varl_der_read_length(pkt, content)) {
        *pkt = save;
        return false;
    }
    return true;
}

// The group's ECPKParameters DER appended to out.
bool write_ecpkparameters(DerOut& out, const EC_GROUP* g) {
    ECPKPARAMETERS* params = EC_GROUP_get_ecpkparameters(g, nullptr);
    // Starting from null makes the encoder allocate. append copies the octets, so der is freed
    // here on both paths.
    unsigned char* der = nullptr;
    const int len = params != nullptr ? ECPKPARAMETERS_to_der(params, &der) : 0;
    ECPKPARAMETERS_destroy(params);
    if (len <= 0) {
        VARL_free(der);
        return false;
    }
    out.append(der, static_cast<size_t>(len));
    VARL_free(der);
    return out.ok();
}

// ECPKParameters DER to a new group; explicit parameters mark it so.
EC_GROUP* read_ecpkparameters(const unsigned char** in, long len) {
    // Decoding moves a local pointer, so *in advances only once a group has been built.
    const unsigned char* p = *in;
    ECPKPARAMETERS* params = ECPKPARAMETERS_from_der(nullptr, &p, len);
    if (params == nullptr) {
        EC_RAISE(EC_R_ASN1_ERROR);
        return nullptr;
    }
    EC_GROUP* g = EC_GROUP_new_from_ecpkparameters(params);
    if (g != nullptr) {
        // Type 1 is the explicit choice. The group may come back as a built-in curve, and this
        // mark records that the input spelled its parameters out.
        if (params->type == 1) g->from_explicit = 1;
        *in = p;
    }
    ECPKPARAMETERS_destroy(params);
    return g;
}

}  // namespace

extern "C" {

// The group's encoding_kind decides whether a curve name or full parameters are written. A null
// group is reported like a failed conversion.
int i2d_ECPKParameters(const EC_GROUP* group, unsigned char** out) {
    ECPKPARAMETERS* params = group != nullptr ? EC_GROUP_get_ecpkparameters(group, nullptr) : nullptr;
    if (params == nullptr) {
        EC_RAISE(EC_R_GROUP2PKPARAMETERS_FAILURE);
        return 0;
    }
    const int len = ECPKPARAMETERS_to_der(params, out);
    ECPKPARAMETERS_destroy(params);
    if (len <= 0) {
        EC_RAISE(EC_R_I2D_ECPKPARAMETERS_FAILURE);
        return 0;
    }
    return len;
}

// Replaces and releases the old *group only after decoding succeeds. With group given, the return
// value is the same pointer that *group now holds, not a second reference.
EC_GROUP* EC_GROUP_decode_ecpkparameters(EC_GROUP** group, const unsigned char** in, long len) {
    if (in == nullptr || *in == nullptr || len < 0) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EC_GROUP* g = read_ecpkparameters(in, len);
    if (g == nullptr) return nullptr;
    if (group != nullptr) {
        EC_GROUP_release(*group);
        *group = g;
    }
    return g;
}

int i2d_ECParameters(const EC_KEY* key, unsigned char** out) {
    if (key == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return i2d_ECPKParameters(key->key_group, out);
}

EC_KEY* d2i_ECParameters(EC_KEY** pkey, const unsigned char** in, long len) {
    if (in == nullptr || *in == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EC_KEY* key = pkey != nullptr ? *pkey : nullptr;
    const bool made = key == nullptr;
    if (made && (key = EC_KEY_create()) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Passing the address of the key's own group swaps it in place, and a failed decode leaves the
    // old group there.
    if (EC_GROUP_decode_ecpkparameters(&key->key_group, in, len) == nullptr) {
        if (made)
            EC_KEY_release(key);
        else
            ++key->change_count;
        return nullptr;
    }
    // The encoding has no place for this flag, so it is set again from the curve.
    if (key->key_group->curve_nid == kSm2CurveNid) key->key_flags |= EC_KEY_SM2_RANGE;
    ++key->change_count;
    if (pkey != nullptr) *pkey = key;
    return key;
}

// Builds the SEQUENCE from the inside out. With 32 private octets, a 10-octet curve name and a
// 65-octet point, the parts take 3 for the version, 34 for the key, 12 for [0] and 70 for [1].
// That is 119 octets of content and 121 in all. The public point is required unless the encoding
// flags leave it out.
int i2d_ECPrivateKey(const EC_KEY* key, unsigned char** out) {
    if (key == nullptr || key->key_group == nullptr ||
        (key->public_point == nullptr && !(key->encoding_flags & EC_KEY_ENC_NO_PUBLIC))) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char* priv = nullptr;
    const size_t priv_len = EC_KEY_priv2buf(key, &priv);
    if (priv_len == 0) {
        EC_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    DerOut der;
    der.small_integer(static_cast<unsigned char>(key->format_version));
    der.primitive(kTagOctetString, priv, priv_len);
    // der now has its own copy, so this one is wiped before any later step can return early.
    VARL_clear_free(priv, priv_len);
    if (!(key->encoding_flags & EC_KEY_ENC_NO_PARAMETERS)) {
        const size_t start = der.size();
        if (!write_ecpkparameters(der, key->key_group)) {
            EC_RAISE(ERR_R_EC_LIB);
            return 0;
        }
        der.wrap(kTagContext0, start);
    }
    if (!(key->encoding_flags & EC_KEY_ENC_NO_PUBLIC)) {
        unsigned char* pub = nullptr;
        const size_t pub_len = EC_KEY_public_to_buf(key, key->point_form, &pub, nullptr);
        if (pub_len == 0) {
            EC_RAISE(ERR_R_EC_LIB);
            return 0;
        }
        // One offset serves both wraps: the BIT STRING header goes in front of the content, then
        // the [1] header in front of that.
        const size_t start = der.size();
        const unsigned char unused = 0;
        der.append(&unused, 1);
        der.append(pub, pub_len);
        VARL_free(pub);
        der.wrap(kTagBitString, start);
        der.wrap(kTagContext1, start);
    }
    der.wrap(kTagSequence, 0);
    if (!der.ok()) {
        EC_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    return der.emit(out);
}

// Parses the outer structure completely before it touches or creates a key, then fills in group,
// private value and public point in that order, since each needs the one before.
EC_KEY* d2i_ECPrivateKey(EC_KEY** pkey, const unsigned char** in, long len) {
    if (in == nullptr || *in == nullptr || len < 0) return nullptr;
    RPACKET pkt, seq, ver, priv, params, pub;
    rpacket_init(&pkt, *in, static_cast<size_t>(len));
    unsigned int version = 0;
    // The version must be a single octet. Above 0x7F it would be a negative INTEGER.
    if (!read_tlv(&pkt, kTagSequence, &seq) || !read_tlv(&seq, kTagInteger, &ver) ||
        rpacket_remaining(&ver) != 1 || !rpacket_get_1(&ver, &version) || version > 0x7F ||
        !read_tlv(&seq, kTagOctetString, &priv)) {
        EC_RAISE(EC_R_DECODE_ERROR);
        return nullptr;
    }
    // params and pub are set only when found, so later code must test these flags before reading
    // them.
    const bool has_params = read_tlv(&seq, kTagContext0, &params);
    const bool has_pub = read_tlv(&seq, kTagContext1, &pub);
    // Catches unknown elements and also [0] placed after [1], as each is probed only once and in
    // order.
    if (rpacket_remaining(&seq) != 0) {
        EC_RAISE(EC_R_DECODE_ERROR);
        return nullptr;
    }
    EC_KEY* key = pkey != nullptr ? *pkey : nullptr;
    const bool made = key == nullptr;
    if (made && (key = EC_KEY_create()) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    bool ok = false;
    do {
        if (has_params) {
            const unsigned char* p = rpacket_data(&params);
            EC_GROUP* g = read_ecpkparameters(&p, static_cast<long>(rpacket_remaining(&params)));
            // The parameters must fill [0] exactly, with no octets left behind them.
            if (g == nullptr || p != rpacket_data(&params) + rpacket_remaining(&params)) {
                EC_GROUP_release(g);
                EC_RAISE(ERR_R_EC_LIB);
                break;
            }
            EC_GROUP_release(key->key_group);
            key->key_group = g;
        }
        // Without [0] the group has to come from the key the caller passed in.
        if (key->key_group == nullptr) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        key->format_version = static_cast<int32_t>(version);
        if (rpacket_remaining(&priv) == 0) {
            EC_RAISE(EC_R_MISSING_PRIVATE_KEY);
            break;
        }
        if (!EC_KEY_oct2priv(key, rpacket_data(&priv), rpacket_remaining(&priv))) break;
        // d must lie in [1, n): a key out of range signs with a wrong value.
        if (!varl_ec_key_private_check(key)) break;
        if (key->key_group->curve_nid == kSm2CurveNid) key->key_flags |= EC_KEY_SM2_RANGE;
        if (has_pub) {
            RPACKET bits;
            // Starting at 1 means that only a count octet read as 0 passes the test below.
            unsigned int unused = 1;
            if (!read_tlv(&pub, kTagBitString, &bits) || rpacket_remaining(&pub) != 0 ||
                !rpacket_get_1(&bits, &unused) || unused != 0 ||
                !EC_KEY_public_from_octets(key, rpacket_data(&bits), rpacket_remaining(&bits), nullptr)) {
                EC_RAISE(ERR_R_EC_LIB);
                break;
            }
            // Q must be d G.
            if (!varl_ec_key_pairwise_check(key, nullptr)) break;
        } else {
            // With no public key in the input, the point is computed from d by the group's method.
            EC_POINT_release(key->public_point);
            if ((key->public_point = EC_POINT_new(key->key_group)) == nullptr) {
                EC_RAISE(ERR_R_EC_LIB);
                break;
            }
            if (key->key_group->method->derive_public == nullptr ||
                !tamzel::call(key->key_group->method->derive_public, key))
                break;
            // Encoding this key again then leaves the public key out, as the input did.
            key->encoding_flags |= EC_KEY_ENC_NO_PUBLIC;
        }
        ok = true;
    } while (false);
    if (!ok) {
        if (made) EC_KEY_release(key);
        return nullptr;
    }
    ++key->change_count;
    // pkt already stands after the SEQUENCE, so *in ends there and any octets that follow are left
    // to the caller.
    if (pkey != nullptr) *pkey = key;
    *in = rpacket_data(&pkt);
    return key;
}

}  // extern "C"
