// Policy extensions and the policy tree: the input describes up to three
// certificates below a stand-in anchor, each a count byte then per extension
// a selector byte (certificate policies, mappings, constraints, inhibit
// anyPolicy), a length byte and the DER value; a last byte picks the
// verification flags and requested set. Each value that decodes re-encodes
// to itself and prints; the tree check gives one of its results, a tree only
// with 1 or -2, and every node of it can be walked and printed.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/x509v3_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/x509_vfy.h"

namespace {

using tamzel::x509v3::make_extension;
using tamzel::x509v3::method_value_free;

// Turns the input into certificates built in memory, holding just a subject and a stack of
// extensions, and hands them to the policy check as a chain. One read position runs on across all
// the certificates and stops at the last byte, which is kept for the flags. Each value goes
// through its own codec test before it becomes an extension, and a tree that comes back is walked
// before it is released. The chain owns the certificates and is released last.
constexpr int kNids[] = {89, 747, 401, 748};

// A value that does not decode is passed over in silence. For the rest, the first encoding is the
// reference: it is decoded and encoded again, and the two encodings must match byte for byte. The
// input itself is not compared, nor is it checked that the decoder used all len bytes.
void round_trip(int nid, const unsigned char* der, int len) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
    const unsigned char* p = der;
    void* v = ASN1_item_decode(nullptr, &p, len, tamzel::call(m->it));
    if (v == nullptr)
        return;
    unsigned char* once = nullptr;
    const int n1 = ASN1_item_encode(static_cast<const ASN1_VALUE*>(v), &once, tamzel::call(m->it));
    FUZZ_CHECK(n1 > 0);
    const unsigned char* q = once;
    void* back = ASN1_item_decode(nullptr, &q, n1, tamzel::call(m->it));
    FUZZ_CHECK(back != nullptr);
    unsigned char* twice = nullptr;
    const int n2 = back != nullptr ? ASN1_item_encode(static_cast<const ASN1_VALUE*>(back), &twice, tamzel::call(m->it)) : -1;
    FUZZ_CHECK(n2 == n1 && std::memcmp(once, twice, static_cast<size_t>(n1)) == 0);
    BIO* out = BIO_create(BIO_sink_memory());
    // A method may lack any of these three printing hooks, so each is tested first; what i2v and
    // i2s return belongs to the caller and is freed here.
    if (m->i2r != nullptr)
        tamzel::call(m->i2r, m, static_cast<const void*>(v), out, 2);
    if (m->i2v != nullptr)
        X509V3_conf_values_release(tamzel::call(m->i2v, m, static_cast<const void*>(v), nullptr));
    if (m->i2s != nullptr)
        VARL_free(tamzel::call(m->i2s, m, static_cast<const void*>(v)));
    BIO_release_chain(out);
    VARL_free(once);
    VARL_free(twice);
    method_value_free(m, back);
    method_value_free(m, v);
}

// The extension stack starts empty so that the caller can append to it directly.
X509* cert_named(const char* cn) {
    X509* x = X509_create();
    X509_NAME* n = X509_NAME_create();
    X509_NAME_append_by_txt(n, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn),
                            static_cast<int>(std::strlen(cn)), -1, 0);
    X509_set1_subject(x, n);
    X509_NAME_release(n);
    x->cert_info.extensions = VARNEL_sk_create_empty();
    return x;
}

void walk(const PCY_TREE* tree) {
    BIO* out = BIO_create(BIO_sink_memory());
    for (int k = 0; k < PCY_tree_level_total(tree); k++) {
        const PCY_LEVEL* level = PCY_tree_level_at(tree, k);
        for (int i = 0; i < PCY_level_node_total(level); i++) {
            const PCY_NODE* node = PCY_level_node_at(level, i);
            FUZZ_CHECK(node != nullptr && PCY_node_policy(node) != nullptr);
            // Only nodes of level 0 may lack a parent; a deeper node without one fails here.
            FUZZ_CHECK((k == 0) == (PCY_node_parent(node) == nullptr));
            PCY_node_print(out, node, 0);
        }
    }
    const VARNEL_PTR_STACK* user = PCY_tree_user_set(tree);
    for (int i = 0; i < VARNEL_sk_count(user); i++)
        PCY_node_print(out, static_cast<const PCY_NODE*>(VARNEL_sk_value(user, i)), 0);
    PCY_tree_dump(out, "fuzz", tree, nullptr);
    BIO_release_chain(out);
}

}  // namespace

TAMZEL_FUZZ_TARGET(x509_policy) {
    if (size < 1 || size > 4096) return 0;
    VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
    size_t at = 0;
    const char* names[] = {"c0", "c1", "c2"};
    for (int c = 0; c < 3 && at < size - 1; c++) {
        X509* x = cert_named(names[c]);
        // Gives 0 to 4 extensions: a byte of 7 asks for 2. Fewer are made if the input runs out.
        const int count = data[at++] % 5;
        for (int e = 0; e < count && at + 2 <= size - 1; e++) {
            // The selector's remainder picks the type and its top bit marks the extension
            // critical: 0x82 is 130, 130 % 4 is 2, so it gives a critical 401.
            const int nid = kNids[data[at] % 4];
            const bool critical = (data[at] & 0x80) != 0;
            size_t len = data[at + 1];
            at += 2;
            // Cuts the value short of the flags byte: with size 10, at 5 and a length byte of 20,
            // len becomes 4. The subtraction cannot wrap, since at never exceeds size - 1.
            if (len > size - 1 - at)
                len = size - 1 - at;
            round_trip(nid, data + at, static_cast<int>(len));
            // Made from the raw bytes whether or not they decoded, so the tree check meets
            // malformed values as well.
            X509_EXTENSION* ext = make_extension(OBJ_nid2obj(nid), critical ? 1 : 0, data + at, static_cast<int>(len));
            if (ext != nullptr)
                VARNEL_sk_append(x->cert_info.extensions, ext);
            at += len;
        }
        VARNEL_sk_append(chain, x);
    }
    // The anchor goes in last, after c0 and those that follow, and is present even when the input
    // holds nothing but the flags byte.
    VARNEL_sk_append(chain, cert_named("anchor"));
    const unsigned char last = data[size - 1];
    VARNEL_PTR_STACK* requested = nullptr;
    // Without bit 0 the requested set stays null; with it, the set holds one policy, chosen by bit
    // 1.
    if (last & 1) {
        requested = VARNEL_sk_create_empty();
        VARNEL_sk_append(requested, OBJ_nid2obj((last & 2) ? 746 : 89));
    }
    PCY_TREE* tree = nullptr;
    // Starts outside the accepted values, so the check below also proves that the call wrote it,
    // whatever its result.
    int explicit_policy = -1;
    // Bits 4 to 6 of the last byte move up to bits 8 to 10 of the flags: 0x50 becomes 0x500.
    const int r = PCY_check_chain(&tree, &explicit_policy, chain, requested, (last & 0x70u) << 4u);
    FUZZ_CHECK(r >= -2 && r <= 1);
    FUZZ_CHECK(explicit_policy == 0 || explicit_policy == 1);
    FUZZ_CHECK(tree == nullptr || r == 1 || r == -2);
    if (tree != nullptr)
        walk(tree);
    PCY_tree_release(tree);
    VARNEL_sk_release_all(requested, reinterpret_cast<VARNEL_sk_freefunc>(ASN1_OBJECT_destroy));
    VARNEL_sk_release_all(chain, reinterpret_cast<VARNEL_sk_freefunc>(X509_release));
    ERR_empty_queue();
    return 0;
}
