// The PEM decoder: reads one PEM block from the input, decrypts it when its
// headers say it is encrypted (RFC 1421 "Proc-Type: 4,ENCRYPTED"), and hands
// the DER on with what the block's label says about its contents.
#include <string.h>

#include "internal/call.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "varnel/asn1.h"
#include "varnel/decoder.h"
#include "varnel/pem.h"

namespace {

// One PEM label and what it tells the next decoder. A null data_type means that the label does not
// name the key algorithm, as with "PRIVATE KEY"; data_structure is set in each row.
struct LabelRow {
    const char* label;
    int type;
    const char* data_type;
    const char* data_structure;
};

// Labels compare exactly; others are declined.
constexpr LabelRow kLabels[] = {
    {"ENCRYPTED PRIVATE KEY", VARL_OBJECT_PKEY, nullptr, "EncryptedPrivateKeyInfo"},
    {"PRIVATE KEY", VARL_OBJECT_PKEY, nullptr, "PrivateKeyInfo"},
    {"PUBLIC KEY", VARL_OBJECT_PKEY, nullptr, "SubjectPublicKeyInfo"},
    {"DH PARAMETERS", VARL_OBJECT_PKEY, "DH", "type-specific"},
    {"X9.42 DH PARAMETERS", VARL_OBJECT_PKEY, "X9.42 DH", "type-specific"},
    {"DSA PRIVATE KEY", VARL_OBJECT_PKEY, "DSA", "type-specific"},
    {"DSA PUBLIC KEY", VARL_OBJECT_PKEY, "DSA", "type-specific"},
    {"DSA PARAMETERS", VARL_OBJECT_PKEY, "DSA", "type-specific"},
    {"EC PRIVATE KEY", VARL_OBJECT_PKEY, "EC", "type-specific"},
    {"EC PARAMETERS", VARL_OBJECT_PKEY, "EC", "type-specific"},
    {"RSA PRIVATE KEY", VARL_OBJECT_PKEY, "RSA", "type-specific"},
    {"RSA PUBLIC KEY", VARL_OBJECT_PKEY, "RSA", "type-specific"},
    {"CERTIFICATE", VARL_OBJECT_CERT, nullptr, "Certificate"},
    {"TRUSTED CERTIFICATE", VARL_OBJECT_CERT, nullptr, "Certificate"},
    {"X509 CERTIFICATE", VARL_OBJECT_CERT, nullptr, "Certificate"},
    {"X509 CRL", VARL_OBJECT_CRL, nullptr, "CertificateList"},
};

// Returns a pointer into the static table, which the caller must not free, or nullptr for a label
// that is not listed.
const LabelRow* find_label(const char* label) {
    for (const LabelRow& r : kLabels)
        if (strcmp(r.label, label) == 0) return &r;
    return nullptr;
}

// Only a header that opens with the RFC 1421 encryption line marks the
// block as encrypted; other headers (comments and the like) do not.
bool encrypted(const char* header) {
    static constexpr char kProcType[] = "Proc-Type: 4,ENCRYPTED";
    // The prefix is 22 characters long, so the byte tested next is header[22]. A shorter header
    // already fails in strncmp, so that byte is read only when it exists, at worst as the
    // terminating NUL. A longer word such as "ENCRYPTEDX" is refused by the line-end test.
    return strncmp(header, kProcType, sizeof kProcType - 1) == 0 &&
           (header[sizeof kProcType - 1] == '\n' || header[sizeof kProcType - 1] == '\r');
}

// Carries the provider-style callback and its argument through the single user pointer that the
// PEM routines offer.
struct PassAdaptor {
    VARL_PASSPHRASE_CALLBACK* cb;
    void* arg;
};

// Translates between the two callback styles: the provider callback reports success and length
// separately, the PEM one returns the length or -1. The size < 0 test must come before the cast to
// size_t, which would turn a negative size into a huge one.
int pem_pass(char* buf, int size, int, void* u) {
    auto* a = static_cast<PassAdaptor*>(u);
    size_t len = 0;
    if (a->cb == nullptr || size < 0 ||
        !tamzel::call(a->cb, buf, static_cast<size_t>(size), &len, static_cast<const VARL_PARAM*>(nullptr), a->arg))
        return -1;
    return static_cast<int>(len);
}

// The provider context itself serves as the decoder context, so there is nothing to allocate and
// freectx has nothing to release.
void* newctx(void* provctx) { return provctx; }
void freectx(void*) {}

int decode(void* provctx, VARL_SHARED_BIO* cin, int, VARL_OBJECT_CALLBACK* cb, void* cbarg,
           VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_cbarg) {
    BIO* in = varl_prov_bio_over_core(static_cast<VARL_PROV_CONTEXT*>(provctx), cin);
    if (in == nullptr) return 1;
    char* label = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long len = 0;
    const int got = PEM_read_bio_block(in, &label, &header, &der, &len);
    BIO_release(in);
    if (got <= 0) return 1;
    // Decryption updates len to the plaintext length, which is shorter once padding is gone. The
    // original length is kept so that the final wipe covers the whole buffer: 1200 bytes read and
    // 1193 left after decryption still wipes 1200.
    const long read_len = len;
    int ok = 1;
    if (header != nullptr && encrypted(header)) {
        EVP_CIPHER_INFO cipher;
        PassAdaptor pass{pw_cb, pw_cbarg};
        ok = PEM_get_EVP_CIPHER_INFO(header, &cipher) && PEM_do_header(&cipher, der, &len, &pem_pass, &pass);
    }
    // A failed decryption skips the lookup and returns 0; an unlisted label leaves ok at 1, so the
    // block is passed over without an error.
    const LabelRow* row = ok ? find_label(label) : nullptr;
    if (row != nullptr) {
        int type = row->type;
        // Room for the longest case, four values and the terminator. Without a data type there are
        // three values, and n puts the terminator right after them.
        VARL_PARAM params[5];
        int n = 0;
        if (row->data_type != nullptr)
            params[n++] = VARL_PARAM_make_utf8_string("data-type", const_cast<char*>(row->data_type), 0);
        params[n++] = VARL_PARAM_make_utf8_string("data-structure", const_cast<char*>(row->data_structure), 0);
        params[n++] = VARL_PARAM_make_octet_string("data", der, static_cast<size_t>(len));
        params[n++] = VARL_PARAM_make_int("type", &type);
        params[n] = VARL_PARAM_make_terminator();
        ok = tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
    }
    VARL_free(label);
    VARL_free(header);
    // The block may have been a private key: wipe it.
    if (der != nullptr) VARL_clear_free(der, static_cast<size_t>(read_len > 0 ? read_len : 0));
    return ok;
}

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_pem_to_der_decoder_functions[] = {
    {VARL_FUNC_DECODER_NEWCTX, VARL_PROV_FN(&newctx)},
    {VARL_FUNC_DECODER_FREECTX, VARL_PROV_FN(&freectx)},
    {VARL_FUNC_DECODER_DECODE, VARL_PROV_FN(&decode)},
    {0, nullptr},
};
