// Stand-in for what the signed public key, certificate sequence and PEM
// holder types use of the certificate and key code.
#include "crypto/asn1/asn1_local.h"
#include "internal/asn1_decl.h"
#include "internal/x509_holders.h"

struct X509_pubkey_st {
    X509_ALGOR* algor;
    ASN1_BIT_STRING* public_key;
};

namespace {

namespace a = tamzel::asn1;

constexpr auto kPubkeyFields = a::fields<X509_PUBKEY>({
    TAMZEL_ASN1_FIELD(X509_PUBKEY, algor, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509_PUBKEY, public_key, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kPubkey = a::sequence<X509_PUBKEY>("X509_PUBKEY", kPubkeyFields);

// A certificate can be neither made, read nor written yet.
int cert_create(ASN1_VALUE**, const ASN1_ITEM_DEF*) {
    ASN1_RAISE_AS("X509_item", ERR_R_UNSUPPORTED);
    return 0;
}
void cert_release(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) { *pval = nullptr; }
int cert_decode(ASN1_VALUE**, const unsigned char**, long, const ASN1_ITEM_DEF*, int, int, char, ASN1_HEADER_CACHE*) {
    ASN1_RAISE_AS("X509_item", ERR_R_UNSUPPORTED);
    return 0;
}
int cert_encode(const ASN1_VALUE**, unsigned char**, const ASN1_ITEM_DEF*, int, int) {
    ASN1_RAISE_AS("X509_item", ERR_R_UNSUPPORTED);
    return -1;
}
constexpr ASN1_EXTERN_HOOKS kCertHooks = {nullptr,     cert_create, cert_release, nullptr, cert_decode,
                                          cert_encode, nullptr,     nullptr,      nullptr};
constexpr ASN1_ITEM_DEF kCert = {ASN1_KIND_EXTERN, -1, nullptr, 0, &kCertHooks, 0, "X509"};

}  // namespace

extern "C" {

const ASN1_ITEM_DEF* X509_PUBKEY_item(void) { return &kPubkey; }
const ASN1_ITEM_DEF* X509_item(void) { return &kCert; }

int X509_PUBKEY_get0_fields(ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen, X509_ALGOR** pa,
                            const X509_PUBKEY* pub) {
    if (ppkalg != nullptr)
        *ppkalg = pub->algor->algorithm;
    if (pk != nullptr) {
        *pk = pub->public_key->data;
        *ppklen = pub->public_key->length;
    }
    if (pa != nullptr)
        *pa = pub->algor;
    return 1;
}

int X509_PUBKEY_set0_fields(X509_PUBKEY* pub, ASN1_OBJECT* aobj, int ptype, void* pval, unsigned char* penc,
                            int penclen) {
    if (!X509_ALGOR_assign(pub->algor, aobj, ptype, pval))
        return 0;
    if (penc == nullptr)
        return 1;
    ASN1_STRING_adopt(pub->public_key, penc, penclen);
    // Whole bytes: no unused bits.
    pub->public_key->flags &= ~0x07;
    pub->public_key->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    return 1;
}

struct evp_pkey_st* X509_PUBKEY_get(const X509_PUBKEY*) { return nullptr; }

void X509_release(struct x509_st*) {}
void X509_CRL_release(struct X509_crl_st*) {}

int EVP_PKEY_print_public_bio(struct bio_st*, const struct evp_pkey_st*, int, struct asn1_pctx_st*) { return 0; }

}  // extern "C"
