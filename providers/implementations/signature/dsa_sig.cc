// The "DSA" signature over DSA keys (FIPS 186-4 4.6, 4.7).
#include "internal/dsa.h"
#include "internal/prov_tables.h"
#include "providers/implementations/signature/dsa_family.h"
#include "varnel/dsa.h"

using namespace tamzel::sig;

namespace {

// Binds the shared signature family to DSA keys: each function forwards to a library call and
// adapts argument types, such as the signing flag to 1 or 0. DsaFamily calls these while it sets
// up, signs, verifies and frees, and the resulting class fills the exported table.
struct DsaTraits {
    using Key = DSA;
    // Makes the family check input lengths against the installed digest and ignore "digest-size",
    // which is why the lists below do not offer it.
    static constexpr bool kEcdsa = false;
    static int key_ok(VARL_LIBRARY_CONTEXT* libctx, const DSA* k, bool signing) {
        return varl_dsa_key_security_ok(libctx, k, signing ? 1 : 0);
    }
    static int write_algid(WPACKET* pkt, const DSA* k, int md_nid) {
        return varl_DER_w_dsa_sig_algid(pkt, -1, k, md_nid);
    }
    static int retain(DSA* k) { return DSA_retain(k); }
    static void release(DSA* k) { DSA_release(k); }
    static int max_size(DSA* k) { return DSA_query_size(k); }
    static int sign(const unsigned char* d, int n, unsigned char* sig, unsigned int* len, DSA* k) {
        return varl_dsa_sign_into_der(0, d, n, sig, len, k);
    }
    static int verify(const unsigned char* d, int n, const unsigned char* sig, int len, DSA* k) {
        return DSA_verify_der(0, d, n, sig, len, k);
    }
    static constexpr VARL_PARAM kGettable[] = {{"algorithm-id", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                               {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                               {nullptr, 0, nullptr, 0, 0}};
    static constexpr VARL_PARAM kSettable[] = {{"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                               {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                               {nullptr, 0, nullptr, 0, 0}};
    // Just the terminator: nothing is advertised as settable while a digest operation runs.
    static constexpr VARL_PARAM kSettableDuringDigest[] = {{nullptr, 0, nullptr, 0, 0}};
};

using Dsa = DsaFamily<DsaTraits>;

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_dsa_signature_functions[] = {VARL_DSA_FAMILY_ENTRIES(Dsa)};
