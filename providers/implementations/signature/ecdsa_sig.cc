// The "ECDSA" signature over EC keys (X9.62, FIPS 186-4 6.4).
#include "internal/ec.h"
#include "internal/prov_tables.h"
#include "providers/implementations/signature/dsa_family.h"
#include "varnel/ec.h"

using namespace tamzel::sig;

namespace {

// Binds the shared signature family to EC keys by forwarding each step to the matching EC or ECDSA
// library call. Beyond the key type it differs from the DSA record in kEcdsa, which turns on the
// family's separate digest size. DsaFamily combined with this record fills the exported table.
struct EcdsaTraits {
    using Key = EC_KEY;
    // With this set, the family takes input lengths from mdsize, accepts and reports
    // "digest-size", and turns down digest names of 50 characters or more before fetching.
    static constexpr bool kEcdsa = true;
    static int key_ok(VARL_LIBRARY_CONTEXT* libctx, const EC_KEY* k, bool signing) {
        return varl_ec_key_security_ok(libctx, k, signing ? 1 : 0);
    }
    static int write_algid(WPACKET* pkt, const EC_KEY* k, int md_nid) {
        return varl_DER_w_ecdsa_sig_algid(pkt, -1, k, md_nid);
    }
    static int retain(EC_KEY* k) { return EC_KEY_retain(k); }
    static void release(EC_KEY* k) { EC_KEY_release(k); }
    static int max_size(EC_KEY* k) { return ECDSA_max_signature_size(k); }
    static int sign(const unsigned char* d, int n, unsigned char* sig, unsigned int* len, EC_KEY* k) {
        // The two null arguments are the places for a precomputed inverse of k and its r, so the
        // library works out both for each signature.
        return ECDSA_sign_ex(0, d, n, sig, len, nullptr, nullptr, k);
    }
    static int verify(const unsigned char* d, int n, const unsigned char* sig, int len, EC_KEY* k) {
        return ECDSA_verify(0, d, n, sig, len, k);
    }
    // Adds "digest-size" to what DSA reports; get_ctx_params writes it under the same kEcdsa
    // condition.
    static constexpr VARL_PARAM kGettable[] = {{"algorithm-id", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                               {"digest-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
                                               {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                               {nullptr, 0, nullptr, 0, 0}};
    static constexpr VARL_PARAM kSettable[] = {{"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                               {"digest-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
                                               {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                               {"kat", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
                                               {nullptr, 0, nullptr, 0, 0}};
    static constexpr VARL_PARAM kSettableDuringDigest[] = {{"kat", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
                                                           {nullptr, 0, nullptr, 0, 0}};
};

using Ecdsa = DsaFamily<EcdsaTraits>;

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_ecdsa_signature_functions[] = {VARL_DSA_FAMILY_ENTRIES(Ecdsa)};
