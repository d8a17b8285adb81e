// Extension values: the first byte picks an extension type, the rest is its
// DER value. What decodes re-encodes to a value that decodes to the same
// encoding again, and prints; the value placed in a certificate is cached
// once (the same answer on every later call) and every purpose gives one of
// its known answers; nothing leaks.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/x509v3_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

using tamzel::x509v3::make_extension;
using tamzel::x509v3::method_value_free;

// The first input byte modulo the table's length picks the entry, so adding or removing one
// changes which type existing inputs reach.
constexpr int kNids[] = {87, 83, 71, 126, 368, 141, 82, 90, 103, 857, 770, 88, 140, 748, 663, 85, 666,
                         84, 143, 177, 398, 1008, 1020, 1093};

// Needs a method with an item: m->it is called here without a test, so the caller checks it first.
int encode(const X509V3_EXT_METHOD* m, const void* v, unsigned char** out) {
    return ASN1_item_encode(static_cast<const ASN1_VALUE*>(v), out, tamzel::call(m->it));
}

// A method may offer any of the three printers, so each is tested; the string and the value list
// they return are freed here.
void print(const X509V3_EXT_METHOD* m, void* v) {
    BIO* out = BIO_create(BIO_sink_memory());
    if (m->i2r != nullptr)
        tamzel::call(m->i2r, m, static_cast<const void*>(v), out, 2);
    if (m->i2s != nullptr)
        VARL_free(tamzel::call(m->i2s, m, static_cast<const void*>(v)));
    if (m->i2v != nullptr)
        X509V3_conf_values_release(tamzel::call(m->i2v, m, static_cast<const void*>(v), nullptr));
    BIO_release_chain(out);
}

}  // namespace

TAMZEL_FUZZ_TARGET(x509v3_ext) {
    if (size < 1 || size > 8192) return 0;
    const int nid = kNids[data[0] % (sizeof kNids / sizeof kNids[0])];
    // The top bit also takes part in the index: with 24 entries, 0x0D and 0x85 (133 % 24 = 13)
    // both pick 748, the second as critical.
    const bool critical = (data[0] & 0x80) != 0;
    const unsigned char* der = data + 1;
    const long len = static_cast<long>(size - 1);
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
    if (m != nullptr && m->it != nullptr) {
        const unsigned char* p = der;
        void* v = ASN1_item_decode(nullptr, &p, len, tamzel::call(m->it));
        if (v != nullptr) {
            unsigned char* once = nullptr;
            const int n1 = encode(m, v, &once);
            FUZZ_CHECK(n1 > 0);
            const unsigned char* q = once;
            void* back = ASN1_item_decode(nullptr, &q, n1, tamzel::call(m->it));
            FUZZ_CHECK(back != nullptr);
            unsigned char* twice = nullptr;
            const int n2 = back != nullptr ? encode(m, back, &twice) : -1;
            // The two encodings are compared with each other, not with the input, which may decode
            // without being in the form the encoder writes.
            FUZZ_CHECK(n2 == n1 && memcmp(once, twice, static_cast<size_t>(n1)) == 0);
            print(m, v);
            // For these two types the value is a stack of DIST_POINT. Names are completed only
            // after both encodings are made, so the comparison above sees the value as decoded.
            if (nid == 103 || nid == 857) {
                X509_NAME* issuer = X509_NAME_create();
                X509_NAME_append_by_txt(issuer, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("ca"),
                                        2, -1, 0);
                for (int i = 0; i < VARNEL_sk_count(static_cast<VARNEL_PTR_STACK*>(v)); i++)
                    DIST_POINT_complete_name(
                        static_cast<DIST_POINT*>(VARNEL_sk_value(static_cast<VARNEL_PTR_STACK*>(v), i))->distpoint,
                        issuer);
                X509_NAME_release(issuer);
            }
            VARL_free(once);
            VARL_free(twice);
            method_value_free(m, back);
            method_value_free(m, v);
        }
    }
    // Runs even when the value did not decode or the type has no item, so the cache also meets
    // malformed extensions.
    X509* x = X509_create();
    X509_EXTENSION* e = make_extension(OBJ_nid2obj(nid), critical ? 1 : 0, der, static_cast<int>(len));
    if (x != nullptr && e != nullptr) {
        x->cert_info.extensions = VARNEL_sk_create_empty();
        VARNEL_sk_append(x->cert_info.extensions, e);
        // The certificate's list now owns the extension; clearing e keeps the release below from
        // freeing it a second time.
        e = nullptr;
        const int first = varl_x509v3_cache_extensions(x);
        const uint32_t flags = X509_cached_ext_flags(x);
        // The cached mark must be set whatever the first call returned, including for a bad
        // extension.
        FUZZ_CHECK((flags & XFLAG_CACHED) != 0);
        FUZZ_CHECK(varl_x509v3_cache_extensions(x) == first && X509_cached_ext_flags(x) == flags);
        // Each purpose id is asked both as end entity (ca 0) and as CA (ca 1).
        for (int id = 1; id <= 9; id++)
            for (int ca = 0; ca <= 1; ca++) {
                const int r = X509_test_purpose(x, id, ca);
                FUZZ_CHECK(r >= -1 && r <= 5);
            }
    }
    X509_EXTENSION_release(e);
    X509_release(x);
    // Refused inputs leave errors queued; emptying the queue keeps them out of the next run.
    ERR_empty_queue();
    return 0;
}
