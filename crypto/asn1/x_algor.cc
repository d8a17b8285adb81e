// Algorithm identifiers, digest infos and validity periods.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/digest_records.h"
#include "varnel/objects.h"
#include "varnel/stack.h"

namespace {

namespace a = tamzel::asn1;

// Describes four ASN.1 structures as constant tables for the shared codec, and adds helpers that
// fill, read, compare and copy an identifier. An identifier is an object plus an optional typed
// parameter, and a null parameter means that the field is absent. X509_ALGOR_assign takes
// ownership of what it is given, and both the digest and the MGF1 builders go through it. For MGF1
// one identifier nests in another: the digest's identifier is packed to DER and becomes the outer
// one's SEQUENCE parameter, which X509_ALGOR_mgf1_decode unpacks again.
constexpr int kNidMgf1 = 911;

// Gives the field macro a struct member to name. Callers of X509_ALGORS_from_der and
// X509_ALGORS_to_der pass the stack pointer itself, not this struct.
struct AlgorList {
    VARNEL_PTR_STACK* algorithms;
};

constexpr auto kAlgorFields = a::fields<X509_ALGOR>({
    TAMZEL_ASN1_FIELD(X509_ALGOR, algorithm, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_ANY_FIELD(X509_ALGOR, parameter, ASN1_FIELD_OPTIONAL, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kAlgor = a::sequence<X509_ALGOR>("X509_ALGOR", kAlgorFields);

constexpr auto kAlgorsFields =
    a::fields<AlgorList>({TAMZEL_ASN1_FIELD(AlgorList, algorithms, ASN1_FIELD_SEQUENCE_OF, 0, X509_ALGOR_item)});
constexpr ASN1_ITEM_DEF kAlgors = a::wrapper("X509_ALGORS", kAlgorsFields);

constexpr auto kSigFields = a::fields<X509_SIG>({
    TAMZEL_ASN1_FIELD(X509_SIG, algor, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509_SIG, digest, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kSig = a::sequence<X509_SIG>("X509_SIG", kSigFields);

// Each bound is an ASN1_TIME, so it can be a UTCTime or a GeneralizedTime.
constexpr auto kValFields = a::fields<X509_VAL>({
    TAMZEL_ASN1_FIELD(X509_VAL, notBefore, 0, 0, ASN1_TIME_item),
    TAMZEL_ASN1_FIELD(X509_VAL, notAfter, 0, 0, ASN1_TIME_item),
});
constexpr ASN1_ITEM_DEF kVal = a::sequence<X509_VAL>("X509_VAL", kValFields);

}  // namespace

TAMZEL_ASN1_ITEM(X509_ALGOR, X509_ALGOR, kAlgor)
TAMZEL_ASN1_ITEM(X509_SIG, X509_SIG, kSig)
TAMZEL_ASN1_ITEM(X509_VAL, X509_VAL, kVal)

using tamzel::asn1::decode_as;
using tamzel::asn1::encode_as;

extern "C" {

const ASN1_ITEM_DEF* X509_ALGORS_item(void) { return &kAlgors; }
VARNEL_PTR_STACK* X509_ALGORS_from_der(VARNEL_PTR_STACK** v, const unsigned char** in, long len) {
    return decode_as(v, in, len, &kAlgors);
}
int X509_ALGORS_to_der(const VARNEL_PTR_STACK* v, unsigned char** out) { return encode_as(v, out, &kAlgors); }

X509_ALGOR* X509_ALGOR_clone(const X509_ALGOR* alg) {
    return static_cast<X509_ALGOR*>(varl_asn1_item_copy(&kAlgor, alg));
}

// On success alg owns aobj, and pval too if the type carries a value. On a 0 return the caller
// still owns both. A ptype of 0 replaces the object and leaves an existing parameter as it was,
// while V_ASN1_UNDEF removes the parameter.
int X509_ALGOR_assign(X509_ALGOR* alg, ASN1_OBJECT* aobj, int ptype, void* pval) {
    if (alg == nullptr)
        return 0;
    // The one step that can fail comes before the old object is freed, so a failure leaves alg as
    // it was.
    if (ptype != V_ASN1_UNDEF && alg->parameter == nullptr) {
        alg->parameter = ASN1_TYPE_create();
        if (alg->parameter == nullptr)
            return 0;
    }
    ASN1_OBJECT_destroy(alg->algorithm);
    alg->algorithm = aobj;
    if (ptype == 0)
        return 1;
    if (ptype == V_ASN1_UNDEF) {
        ASN1_TYPE_destroy(alg->parameter);
        alg->parameter = nullptr;
    } else {
        ASN1_TYPE_assign(alg->parameter, ptype, pval);
    }
    return 1;
}

// The pointers handed out still belong to alg. *ppval is written only if pptype is given and a
// parameter exists, so look at the type before using it.
void X509_ALGOR_read(const ASN1_OBJECT** paobj, int* pptype, const void** ppval, const X509_ALGOR* alg) {
    if (paobj != nullptr)
        *paobj = alg->algorithm;
    if (pptype == nullptr)
        return;
    if (alg->parameter == nullptr) {
        *pptype = V_ASN1_UNDEF;
        return;
    }
    *pptype = alg->parameter->type;
    if (ppval != nullptr)
        *ppval = alg->parameter->value.ptr;
}

int X509_ALGOR_compare(const X509_ALGOR* a, const X509_ALGOR* b) {
    int rv = OBJ_compare(a->algorithm, b->algorithm);
    if (rv != 0)
        return rv;
    // Two absent parameters are equal. If just one is absent, ASN1_TYPE_compare receives a null
    // and decides the order.
    if (a->parameter == nullptr && b->parameter == nullptr)
        return 0;
    return ASN1_TYPE_compare(a->parameter, b->parameter);
}

// Makes a deep copy. dest loses its old contents before src is read, so the two must be different
// objects, and a failure leaves dest partly filled but still fit to destroy.
int X509_ALGOR_copy_into(X509_ALGOR* dest, const X509_ALGOR* src) {
    if (dest == nullptr || src == nullptr)
        return 0;
    ASN1_OBJECT_destroy(dest->algorithm);
    dest->algorithm = nullptr;
    ASN1_TYPE_destroy(dest->parameter);
    dest->parameter = nullptr;
    if (src->algorithm != nullptr && (dest->algorithm = OBJ_dup(src->algorithm)) == nullptr)
        return 0;
    if (src->parameter != nullptr) {
        dest->parameter = ASN1_TYPE_create();
        if (dest->parameter == nullptr)
            return 0;
        if (!ASN1_TYPE_assign_copy(dest->parameter, src->parameter->type, src->parameter->value.ptr))
            return 0;
    }
    return 1;
}

// Returns a new identifier that the caller must free, or null if alg is not MGF1.
X509_ALGOR* X509_ALGOR_mgf1_decode(const X509_ALGOR* alg) {
    if (alg == nullptr || alg->algorithm == nullptr || OBJ_object_to_nid(alg->algorithm) != kNidMgf1)
        return nullptr;
    return static_cast<X509_ALGOR*>(ASN1_TYPE_decode_sequence(&kAlgor, alg->parameter));
}

int X509_ALGOR_assign_md(X509_ALGOR* alg, const EVP_MD* md) {
    // An absent parameter and an explicit NULL (05 00 in DER) encode differently, and the digest's
    // flags decide which one is written.
    const int ptype = (EVP_MD_flags_of(md) & EVP_MD_FLAG_DIGALGID_ABSENT) ? V_ASN1_UNDEF : V_ASN1_NULL;
    return X509_ALGOR_assign(alg, OBJ_nid2obj(EVP_MD_nid_of(md)), ptype, nullptr);
}

// SHA-1 is the default, which is not written.
int X509_ALGOR_new_for_md(X509_ALGOR** palg, const EVP_MD* md) {
    // Success here leaves *palg untouched, so the caller sets it to null beforehand to recognise
    // the default.
    if (md == nullptr || EVP_MD_matches_name(md, "SHA1"))
        return 1;
    X509_ALGOR* alg = X509_ALGOR_create();
    if (alg == nullptr)
        return 0;
    if (!X509_ALGOR_assign_md(alg, md)) {
        X509_ALGOR_destroy(alg);
        return 0;
    }
    *palg = alg;
    return 1;
}

int X509_ALGOR_mgf1_for_md(X509_ALGOR** palg, const EVP_MD* mgf1md) {
    *palg = nullptr;
    if (mgf1md == nullptr || EVP_MD_matches_name(mgf1md, "SHA1"))
        return 1;
    X509_ALGOR* inner = nullptr;
    ASN1_STRING* packed = nullptr;
    if (X509_ALGOR_new_for_md(&inner, mgf1md) && ASN1_item_pack(inner, &kAlgor, &packed) != nullptr) {
        *palg = X509_ALGOR_create();
        if (*palg != nullptr && X509_ALGOR_assign(*palg, OBJ_nid2obj(kNidMgf1), V_ASN1_SEQUENCE, packed))
            packed = nullptr;
    }
    // packed is null by now if the outer identifier took it over; otherwise it is freed here.
    // inner was needed only to produce the DER, so it goes in either case.
    ASN1_STRING_destroy(packed);
    X509_ALGOR_destroy(inner);
    return *palg != nullptr;
}

// A null alg means SHA-1, matching the builders that leave the default out. An unknown digest
// raises an error and gives null.
const EVP_MD* varl_x509_algor_get_md(const X509_ALGOR* alg) {
    if (alg == nullptr)
        return EVP_builtin_sha1();
    const EVP_MD* md = EVP_find_digest_by_name(OBJ_nid2sn(OBJ_object_to_nid(alg->algorithm)));
    if (md == nullptr)
        ASN1_RAISE_AS("varl_x509_algor_get_md", ASN1_R_UNKNOWN_DIGEST);
    return md;
}

void X509_SIG_read(const X509_SIG* sig, const X509_ALGOR** palg, const ASN1_OCTET_STRING** pdigest) {
    if (palg != nullptr)
        *palg = sig->algor;
    if (pdigest != nullptr)
        *pdigest = sig->digest;
}

// Hands out the same pointers as X509_SIG_read but writable; sig still owns them.
void X509_SIG_read_mutable(X509_SIG* sig, X509_ALGOR** palg, ASN1_OCTET_STRING** pdigest) {
    if (palg != nullptr)
        *palg = sig->algor;
    if (pdigest != nullptr)
        *pdigest = sig->digest;
}

}  // extern "C"
