// Signed public keys and challenges, their printer, and the certificate
// sequence.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/slots.h"
#include "internal/x509_holders.h"
#include "varnel/bio.h"
#include "varnel/objects.h"

namespace {

namespace a = tamzel::asn1;

constexpr int kNidCertSequence = 79;
constexpr int kSignatureBytesPerRow = 18;

constexpr auto kSpkacFields = a::fields<NETSCAPE_SPKAC>({
    TAMZEL_ASN1_FIELD(NETSCAPE_SPKAC, pubkey, 0, 0, X509_PUBKEY_item),
    TAMZEL_ASN1_FIELD(NETSCAPE_SPKAC, challenge, 0, 0, ASN1_IA5STRING_item),
});
constexpr ASN1_ITEM_DEF kSpkac = a::sequence<NETSCAPE_SPKAC>("NETSCAPE_SPKAC", kSpkacFields);

// sig_algor is embedded: the identifier lies inside the struct rather than behind a pointer, so
// the printer reaches it with a dot.
constexpr auto kSpkiFields = a::fields<NETSCAPE_SPKI>({
    TAMZEL_ASN1_FIELD(NETSCAPE_SPKI, spkac, 0, 0, NETSCAPE_SPKAC_item),
    TAMZEL_ASN1_FIELD(NETSCAPE_SPKI, sig_algor, ASN1_FIELD_EMBEDDED, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(NETSCAPE_SPKI, signature, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kSpki = a::sequence<NETSCAPE_SPKI>("NETSCAPE_SPKI", kSpkiFields);

// A new sequence names its type.
int cert_sequence_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    // The type can be set only once the structure exists, so other events just report success.
    if (event == ASN1_EVENT_NEW_AFTER)
        reinterpret_cast<NETSCAPE_CERT_SEQUENCE*>(*pval)->type = OBJ_nid2obj(kNidCertSequence);
    return 1;
}
constexpr ASN1_SEQ_HOOKS kCertSeqHooks = a::seq_hooks<NETSCAPE_CERT_SEQUENCE>(0, cert_sequence_event);
// The list sits under an explicit context tag 0 and may be missing altogether.
constexpr auto kCertSeqFields = a::fields<NETSCAPE_CERT_SEQUENCE>({
    TAMZEL_ASN1_FIELD(NETSCAPE_CERT_SEQUENCE, type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(NETSCAPE_CERT_SEQUENCE, certs,
                      ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      X509_item),
});
constexpr ASN1_ITEM_DEF kCertSeq =
    a::sequence<NETSCAPE_CERT_SEQUENCE>("NETSCAPE_CERT_SEQUENCE", kCertSeqFields, &kCertSeqHooks);

// An object with no known NID yields a fixed text.
const char* long_name_of(const ASN1_OBJECT* obj) {
    const int nid = OBJ_object_to_nid(obj);
    return nid == NID_undef ? "UNKNOWN" : OBJ_nid2ln(nid);
}

}  // namespace

TAMZEL_ASN1_ITEM(NETSCAPE_SPKAC, NETSCAPE_SPKAC, kSpkac)
TAMZEL_ASN1_ITEM(NETSCAPE_SPKI, NETSCAPE_SPKI, kSpki)
TAMZEL_ASN1_ITEM(NETSCAPE_CERT_SEQUENCE, NETSCAPE_CERT_SEQUENCE, kCertSeq)

extern "C" {

// Returns 1 whatever the single writes report. spki and its spkac must not be null, as both are
// followed unchecked.
int NETSCAPE_SPKI_print_bio(BIO* out, const NETSCAPE_SPKI* spki) {
    BIO_puts(out, "Netscape SPKI:\n");
    ASN1_OBJECT* spkioid = nullptr;
    X509_PUBKEY_get0_fields(&spkioid, nullptr, nullptr, nullptr, spki->spkac->pubkey);
    BIO_format(out, "  Public Key Algorithm: %s\n", long_name_of(spkioid));
    // This call returns a reference that must be released below, unlike spkioid, which stays with
    // the public key structure. A key that cannot be loaded gets a message, and printing goes on.
    struct evp_pkey_st* pkey = X509_PUBKEY_get(spki->spkac->pubkey);
    if (pkey == nullptr) {
        BIO_puts(out, "  Unable to load public key\n");
    } else {
        EVP_PKEY_print_public_bio(out, pkey, 4, nullptr);
        EVP_PKEY_release(pkey);
    }
    const ASN1_IA5STRING* chal = spki->spkac->challenge;
    // The precision limits the output to the string's length, so no terminator is needed. An empty
    // challenge prints no line.
    if (chal != nullptr && chal->length > 0)
        BIO_format(out, "  Challenge String: %.*s\n", chal->length, reinterpret_cast<const char*>(chal->data));
    BIO_format(out, "  Signature Algorithm: %s", long_name_of(spki->sig_algor.algorithm));
    const ASN1_BIT_STRING* sig = spki->signature;
    const int n = sig != nullptr ? sig->length : 0;
    for (int i = 0; i < n; i++) {
        // Breaks the row before bytes 0, 18, 36 and so on. A 20-byte signature gives rows of 18
        // and 2 bytes, and the first row ends in a colon because only the very last byte goes
        // without one.
        if (i % kSignatureBytesPerRow == 0)
            BIO_puts(out, "\n      ");
        BIO_format(out, "%02x%s", sig->data[i], i + 1 == n ? "" : ":");
    }
    BIO_puts(out, "\n");
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(NETSCAPE_SPKI_print_bio, NETSCAPE_SPKI_print_bio);
TAMZEL_SLOT(NETSCAPE_CERT_SEQUENCE_create, NETSCAPE_CERT_SEQUENCE_create);
TAMZEL_SLOT(NETSCAPE_CERT_SEQUENCE_destroy, NETSCAPE_CERT_SEQUENCE_destroy);
TAMZEL_SLOT(NETSCAPE_CERT_SEQUENCE_from_der, NETSCAPE_CERT_SEQUENCE_from_der);
TAMZEL_SLOT(NETSCAPE_CERT_SEQUENCE_to_der, NETSCAPE_CERT_SEQUENCE_to_der);
TAMZEL_SLOT(NETSCAPE_CERT_SEQUENCE_item, NETSCAPE_CERT_SEQUENCE_item);
