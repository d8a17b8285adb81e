// Pieces the DH and DSA key-type rows share: parameter strings, DER
// INTEGERs of key values, and the hand-off to a provider key's import.
#include "internal/call.h"
#include "internal/ffc_ameth.h"
#include "internal/mem.h"
#include "varnel/asn1.h"
#include "varnel/bn.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

namespace tamzel::ffc_ameth {

// Moves DH and DSA parameters and key values between DER and ASN.1 objects, and passes built
// parameters to an import function. Ownership differs by helper: sequence_string frees der and
// hand_to_importer destroys bld on success and failure alike, so a caller must not use either
// afterwards.
ASN1_STRING* sequence_string(unsigned char* der, int n) {
    ASN1_STRING* s = n > 0 ? ASN1_STRING_create() : nullptr;
    if (s != nullptr && !ASN1_STRING_set(s, der, n)) {
        ASN1_STRING_destroy(s);
        s = nullptr;
    }
    VARL_free(der);
    return s;
}

// Gives -1 when no ASN1_INTEGER can be made, otherwise the encoder's own result.
int integer_der(const BIGNUM* v, unsigned char** out) {
    ASN1_INTEGER* ai = ASN1_INTEGER_from_bignum(v, nullptr);
    if (ai == nullptr) return -1;
    const int n = ASN1_INTEGER_to_der(ai, out);
    // The temporary repeats the key value, so it is wiped as well as freed.
    ASN1_STRING_destroy_cleansed(ai);
    return n;
}

bool sequence_param(const X509_ALGOR* alg, const unsigned char** p, long* len) {
    const ASN1_OBJECT* obj = nullptr;
    int ptype = 0;
    const void* pval = nullptr;
    X509_ALGOR_read(&obj, &ptype, &pval, alg);
    if (ptype != V_ASN1_SEQUENCE || pval == nullptr) return false;
    // The result points into alg's own string: don't free it or outlive alg.
    const auto* s = static_cast<const ASN1_STRING*>(pval);
    *p = s->data;
    *len = s->length;
    return true;
}

int hand_to_importer(VARL_PARAM_BLD* bld, bool ok, void* importer, void* keydata, int selection) {
    using Importer = int (*)(void* keydata, int selection, const VARL_PARAM* params);
    // With ok false nothing is built or imported, yet bld is still destroyed below.
    VARL_PARAM* params = ok ? VARL_PARAM_BLD_to_param(bld) : nullptr;
    const int r = params != nullptr ? tamzel::call(reinterpret_cast<Importer>(importer), keydata, selection,
                                                   static_cast<const VARL_PARAM*>(params))
                                    : 0;
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    return r;
}

}  // namespace tamzel::ffc_ameth
