// PKCS#7 messages written as DER, PEM and S/MIME (streamed when asked),
// and read from S/MIME.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkcs7.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/objects.h"

namespace {

// Passes PKCS#7 messages to the generic ASN.1 stream, PEM and S/MIME routines, which take an
// ASN1_VALUE and the PKCS7 item describing its layout. Writers differ only in the routine and its
// extra arguments. Reading also carries the library binding of a message given by the caller over
// to the result.
ASN1_VALUE* value_of(PKCS7* p7) { return reinterpret_cast<ASN1_VALUE*>(p7); }

}  // namespace

extern "C" {

int PKCS7_write_der_stream(BIO* out, PKCS7* p7, BIO* in, int flags) {
    return i2d_ASN1_bio_stream(out, value_of(p7), in, flags, PKCS7_item());
}

int PKCS7_write_pem_stream(BIO* out, PKCS7* p7, BIO* in, int flags) {
    return PEM_armour_ASN1_stream(out, value_of(p7), in, flags, "PKCS7", PKCS7_item());
}

// PKCS#7 messages keep the "application/x-pkcs7-" MIME types unless the
// caller asks for the newer names.
int PKCS7_write_smime(BIO* bio, PKCS7* p7, BIO* data, int flags) {
    const int nid = varl_pkcs7_type_nid(p7);
    const VARNEL_PTR_STACK* mdalgs = nid == NID_pkcs7_signed && p7->d.sign != nullptr ? p7->d.sign->md_algs : nullptr;
    // The XOR turns the flag round: left clear by the caller, it reaches the writer set, and the
    // other way about.
    return SMIME_output_ASN1_ex(bio, value_of(p7), data, flags ^ PKCS7_FLAG_NEWMIMETYPE, nid, NID_undef, mdalgs,
                                PKCS7_item(), varl_pkcs7_ctx_libctx(varl_pkcs7_ctx_of(p7)));
}

PKCS7* PKCS7_read_smime_ex(BIO* bio, BIO** bcont, PKCS7** p7) {
    VARL_LIBRARY_CONTEXT* libctx = nullptr;
    char* propq = nullptr;
    if (p7 != nullptr && *p7 != nullptr) {
        libctx = (*p7)->ctx.libctx;
        // The query is copied first, since the parse may write into the message that holds it.
        if ((*p7)->ctx.propq != nullptr && (propq = VARL_strdup((*p7)->ctx.propq)) == nullptr) {
            VARL_RAISE(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
    }
    auto* ret = reinterpret_cast<PKCS7*>(
        SMIME_read_ASN1_ex(bio, 0, bcont, PKCS7_item(), reinterpret_cast<ASN1_VALUE**>(p7), libctx, propq));
    if (ret != nullptr) {
        varl_pkcs7_put_libctx(ret, libctx);
        if (!varl_pkcs7_set1_propq(ret, propq)) {
            // A result the caller can reach through p7 is left for them to release.
            if (p7 == nullptr || *p7 != ret)
                PKCS7_destroy(ret);
            ret = nullptr;
        } else {
            varl_pkcs7_bind_libctx(ret);
        }
    }
    VARL_free(propq);
    return ret;
}

PKCS7* PKCS7_read_smime(BIO* bio, BIO** bcont) { return PKCS7_read_smime_ex(bio, bcont, nullptr); }

}  // extern "C"
