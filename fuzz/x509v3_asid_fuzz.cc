// AS identifiers: what decodes prints, and after canonisation passes the
// canonical check and re-encodes to a value that decodes again as canonical
// and holds the same identifiers; nothing leaks.
#include "fuzz/fuzz_target.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/x509v3.h"
#include "varnel/bio.h"
#include "varnel/x509v3.h"

TAMZEL_FUZZ_TARGET(x509v3_asid) {
    if (size > 8192) return 0;
    const unsigned char* p = data;
    ASIdentifiers* a = ASIdentifiers_from_der(nullptr, &p, static_cast<long>(size));
    if (a == nullptr) return 0;
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(291);
    BIO* out = BIO_create(BIO_sink_memory());
    tamzel::call(m->i2r, m, static_cast<const void*>(a), out, 0);
    BIO_release_chain(out);
    const int was = ASIdentifiers_check_canonical(a);
    if (ASIdentifiers_make_canonical(a)) {
        FUZZ_CHECK(ASIdentifiers_check_canonical(a) == 1);
        unsigned char* der = nullptr;
        const int n = ASIdentifiers_to_der(a, &der);
        FUZZ_CHECK(n > 0);
        const unsigned char* q = der;
        ASIdentifiers* back = n > 0 ? ASIdentifiers_from_der(nullptr, &q, n) : nullptr;
        FUZZ_CHECK(back != nullptr && ASIdentifiers_check_canonical(back) == 1);
        if (back != nullptr && !ASIdentifiers_has_inherit(a))
            FUZZ_CHECK(ASIdentifiers_within(a, back) == 1 && ASIdentifiers_within(back, a) == 1);
        ASIdentifiers_release(back);
        VARL_free(der);
    } else {
        FUZZ_CHECK(was == 0);
    }
    ASIdentifiers_release(a);
    return 0;
}
