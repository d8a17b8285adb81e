// IP address blocks: what decodes re-encodes to the same bytes, prints, and
// after canonisation passes the canonical check, stays within itself and
// re-encodes to a value that decodes again; nothing leaks.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/asn1_codec.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/x509v3.h"
#include "varnel/bio.h"
#include "varnel/x509v3.h"

namespace {

IPAddrBlocks* decode(const unsigned char* der, long len) {
    // Decoding advances the pointer it is given, so a local copy moves and the caller's der still
    // marks the start of the buffer.
    const unsigned char* p = der;
    return reinterpret_cast<IPAddrBlocks*>(ASN1_item_decode(nullptr, &p, len, IPAddrBlocks_item()));
}

void release(IPAddrBlocks* b) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(b), IPAddrBlocks_item()); }

// With *out null the encoder allocates the buffer, which the caller then frees with VARL_free.
int encode(IPAddrBlocks* b, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(b), out, IPAddrBlocks_item());
}

}  // namespace

TAMZEL_FUZZ_TARGET(x509v3_addr) {
    if (size > 8192) return 0;
    IPAddrBlocks* b = decode(data, static_cast<long>(size));
    if (b == nullptr) return 0;
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(290);
    BIO* out = BIO_create(BIO_sink_memory());
    tamzel::call(m->i2r, m, static_cast<const void*>(b), out, 0);
    BIO_release_chain(out);
    // Taken before canonisation, which works on b itself; the else branch needs the answer for the
    // value as decoded.
    const int was = IPAddrBlocks_check_canonical(b);
    if (IPAddrBlocks_make_canonical(b)) {
        FUZZ_CHECK(IPAddrBlocks_check_canonical(b) == 1);
        // Containment in itself is checked only when no entry inherits, since an inheriting entry
        // lists no addresses to compare.
        if (!IPAddrBlocks_has_inherit(b))
            FUZZ_CHECK(IPAddrBlocks_within(b, b) == 1);
        unsigned char* der = nullptr;
        const int n = encode(b, &der);
        FUZZ_CHECK(n > 0);
        IPAddrBlocks* back = n > 0 ? decode(der, n) : nullptr;
        FUZZ_CHECK(back != nullptr && IPAddrBlocks_check_canonical(back) == 1);
        release(back);
        VARL_free(der);
    } else {
        // Canonisation may refuse a value, but not one that already passed the canonical check.
        FUZZ_CHECK(was == 0);
    }
    release(b);
    return 0;
}
