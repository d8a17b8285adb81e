// A certificate's signature information, filled when its extensions are
// cached.
#include "internal/x509_impl.h"
#include "internal/x509v3.h"

extern "C" int X509_signature_info(X509* x, int* mdnid, int* pknid, int* secbits, uint32_t* flags) {
    X509_test_purpose(x, -1, 0);
    return X509_SIGNATURE_INFO_read(x, mdnid, pknid, secbits, flags);
}
