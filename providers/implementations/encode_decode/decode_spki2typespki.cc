// The SubjectPublicKeyInfo decoder: hands a SubjectPublicKeyInfo on
// unchanged, named after the key type its algorithm identifier designates,
// so that only the matching key decoders are tried. An id-ecPublicKey key
// on the SM2 curve (named, or described by explicit parameters) is "SM2".
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/prov_codec_common.h"
#include "varnel/asn1.h"
#include "varnel/ec.h"
#include "varnel/ec_asn1.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace tamzel::prov::codec;

// These two must equal the numbers OBJ_object_to_nid returns, because on_sm2_curve compares
// against them directly.
constexpr int kNidEcPublicKey = 408;
constexpr int kNidSm2 = 1172;

struct Ctx {
    void* provctx;
};

void* newctx(void* provctx) {
    auto* c = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
    if (c != nullptr) c->provctx = provctx;
    return c;
}
void freectx(void* c) { VARL_free(c); }

// Handles both ways of giving EC parameters: an object identifier is compared by number, while a
// SEQUENCE is decoded into a group whose curve is then looked up. Other parameter types, and
// parameters that do not decode, give false.
bool on_sm2_curve(const X509_ALGOR* alg) {
    const ASN1_OBJECT* obj = nullptr;
    int ptype = 0;
    const void* pval = nullptr;
    X509_ALGOR_read(&obj, &ptype, &pval, alg);
    if (OBJ_object_to_nid(obj) != kNidEcPublicKey) return false;
    if (ptype == V_ASN1_OBJECT) return OBJ_object_to_nid(static_cast<const ASN1_OBJECT*>(pval)) == kNidSm2;
    if (ptype != V_ASN1_SEQUENCE) return false;
    const auto* seq = static_cast<const ASN1_STRING*>(pval);
    // Decoding advances the pointer it is given, so it works on the local p and leaves the string
    // alone.
    const unsigned char* p = ASN1_STRING_data_ptr(seq);
    ECPKPARAMETERS* params = ECPKPARAMETERS_from_der(nullptr, &p, ASN1_STRING_get_length(seq));
    EC_GROUP* group = params != nullptr ? EC_GROUP_new_from_ecpkparameters(params) : nullptr;
    const bool sm2 = group != nullptr && EC_GROUP_query_curve_nid(group) == kNidSm2;
    EC_GROUP_release(group);
    ECPKPARAMETERS_destroy(params);
    return sm2;
}

// The algorithm identifier of a SubjectPublicKeyInfo (RFC 5280 section
// 4.1), read without decoding the key; NULL when the bytes are not one.
X509_ALGOR* spki_algorithm(const unsigned char* der, size_t len) {
    const unsigned char* p = der;
    long body = 0;
    int tag = 0, cls = 0;
    const int r = ASN1_get_object(&p, &body, &tag, &cls, static_cast<long>(len));
    // The error bit is tested first, as the other outputs mean nothing after a failed header. The
    // last test demands that the SEQUENCE end exactly where the input ends, so trailing bytes are
    // refused.
    if ((r & ASN1_HEADER_ERROR) != 0 || tag != V_ASN1_SEQUENCE || (r & ASN1_HEADER_CONSTRUCTED) == 0 ||
        p + body != der + len)
        return nullptr;
    const unsigned char* end = p + body;
    // Success moves p past the algorithm to the BIT STRING. For a 44-byte Ed25519 key the outer
    // header takes 2 bytes and the algorithm 7, so p is at offset 9; the BIT STRING header takes 2
    // more, and 11 + 33 = 44 meets end.
    X509_ALGOR* alg = X509_ALGOR_from_der(nullptr, &p, end - p);
    const unsigned char* bits = p;
    long blen = 0;
    if (alg != nullptr) {
        const int b = ASN1_get_object(&bits, &blen, &tag, &cls, end - p);
        if ((b & ASN1_HEADER_ERROR) != 0 || tag != V_ASN1_BIT_STRING || bits + blen != end) {
            X509_ALGOR_destroy(alg);
            alg = nullptr;
        }
    }
    return alg;
}

// Only the name is worked out here; the callback gets the input bytes as they were read. Input
// that is not a SubjectPublicKeyInfo returns 1 without a callback.
int decode(void*, VARL_SHARED_BIO* in, int, VARL_OBJECT_CALLBACK* cb, void* cbarg, VARL_PASSPHRASE_CALLBACK*,
           void*) {
    size_t len = 0;
    unsigned char* der = varl_read_der(in, &len);
    if (der == nullptr) return 1;
    // Removes the errors of a failed probe, since input of another kind is no failure here.
    ERR_place_mark();
    X509_ALGOR* alg = spki_algorithm(der, len);
    ERR_unwind_to_mark();
    int ok = 1;
    char name[50];
    const ASN1_OBJECT* obj = nullptr;
    if (alg != nullptr) X509_ALGOR_read(&obj, nullptr, nullptr, alg);
    const bool sm2 = alg != nullptr && on_sm2_curve(alg);
    // Four bytes, so the terminating NUL is copied too.
    if (sm2) __builtin_memcpy(name, "SM2", 4);
    // Testing sm2 first skips the text conversion, which would overwrite "SM2" with the name of
    // the general EC algorithm.
    if (alg != nullptr && (sm2 || OBJ_object_to_text(name, sizeof name, obj, 0) > 0)) {
        int kind = VARL_OBJECT_PKEY;
        VARL_PARAM params[5] = {
            VARL_PARAM_make_utf8_string("data-type", name, 0),
            VARL_PARAM_make_utf8_string("data-structure", const_cast<char*>("SubjectPublicKeyInfo"), 0),
            VARL_PARAM_make_octet_string("data", der, len),
            VARL_PARAM_make_int("type", &kind),
            VARL_PARAM_make_terminator(),
        };
        ok = tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
    }
    X509_ALGOR_destroy(alg);
    free_der(der, len);
    return ok;
}

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_spki_to_typed_spki_decoder_functions[] = {
    {VARL_FUNC_DECODER_NEWCTX, VARL_PROV_FN(&newctx)},
    {VARL_FUNC_DECODER_FREECTX, VARL_PROV_FN(&freectx)},
    {VARL_FUNC_DECODER_DECODE, VARL_PROV_FN(&decode)},
    {0, nullptr},
};
