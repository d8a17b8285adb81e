// EC parameters as text: the curve's name for named groups, else the field,
// coefficients, generator, order, cofactor and seed.
#include "internal/ec_curve.h"
#include "internal/ec_impl.h"
#include "internal/mem.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/objects.h"

using namespace tamzel::ec;

namespace {

// The upper limit for indents. Octet rows may go 4 further, since they sit deeper than their
// label.
constexpr int kMaxIndent = 128;

bool pad(BIO* bp, int indent) { return BIO_pad_spaces(bp, indent, kMaxIndent) > 0; }

bool print_named(BIO* bp, const EC_GROUP* group, int indent) {
    // A group without a curve nid cannot be printed by name. The result is then false, with no
    // switch to the explicit form.
    const int nid = EC_GROUP_query_curve_nid(group);
    if (!pad(bp, indent) || nid == 0) return false;
    if (BIO_format(bp, "ASN1 OID: %s", OBJ_nid2sn(nid)) <= 0 || BIO_format(bp, "\n") <= 0) return false;
    // The NIST line is optional: a curve without such a name still prints successfully.
    if (const char* nist = EC_curve_nid_to_nist(nid))
        if (!pad(bp, indent) || BIO_format(bp, "NIST CURVE: %s\n", nist) <= 0) return false;
    return true;
}

const char* generator_label(int form) {
    switch (form) {
        case EC_POINT_FORM_COMPRESSED:
            return "Generator (compressed):";
        case EC_POINT_FORM_UNCOMPRESSED:
            return "Generator (uncompressed):";
        default:
            return "Generator (hybrid):";
    }
}

// The explicit form; the reason of a failure is raised here.
bool print_explicit(BIO* bp, const EC_GROUP* group, int indent, BN_CTX* ctx) {
    const int field = EC_GROUP_query_field_kind(group);
    BIGNUM* p = BN_new();
    BIGNUM* a = BN_new();
    BIGNUM* b = BN_new();
    unsigned char* gen = nullptr;
    size_t gen_len = 0;
    bool ok = false;
    // The loop runs once and exists so that break reaches the cleanup below. Each break has raised
    // its own error, which is why ECPKParameters_print raises none for this form.
    do {
        if (p == nullptr || a == nullptr || b == nullptr) {
            EC_RAISE_AS("ECPKParameters_print", ERR_R_MALLOC_FAILURE);
            break;
        }
        if (!EC_GROUP_get_curve(group, p, a, b, ctx)) {
            EC_RAISE_AS("ECPKParameters_print", ERR_R_EC_LIB);
            break;
        }
        const EC_POINT* g = EC_GROUP_peek_generator(group);
        const BIGNUM* order = EC_GROUP_peek_order(group);
        const int form = EC_GROUP_query_point_form(group);
        // A length of 0 means the encoding failed. On success gen is a buffer owned here and freed
        // at the end with the same length.
        if (g == nullptr || order == nullptr ||
            (gen_len = EC_POINT_point2buf(group, g, form, &gen, ctx)) == 0) {
            EC_RAISE_AS("ECPKParameters_print", ERR_R_EC_LIB);
            break;
        }
        const BIGNUM* cofactor = EC_GROUP_peek_cofactor(group);
        const unsigned char* seed = EC_GROUP_peek_seed(group);
        const size_t seed_len = EC_GROUP_query_seed_length(group);
        ok = pad(bp, indent) && BIO_format(bp, "Field Type: %s\n", OBJ_nid2sn(field)) > 0;
        const char* modulus = "Prime:";
        // For a binary field p holds the reduction polynomial, not a prime, so only the label
        // changes, and the basis is printed in addition.
        if (ok && field == EC_FIELD_CHARACTERISTIC_TWO) {
            const int basis = EC_GROUP_query_basis_kind(group);
            ok = basis != 0 && pad(bp, indent) && BIO_format(bp, "Basis Type: %s\n", OBJ_nid2sn(basis)) > 0;
            modulus = "Polynomial:";
        }
        // The chain stops at the first write that fails, so the output may end partway. A missing
        // cofactor or seed is skipped and does not count as a failure.
        ok = ok && ASN1_print_bignum(bp, modulus, p, nullptr, indent) && ASN1_print_bignum(bp, "A:   ", a, nullptr, indent) &&
             ASN1_print_bignum(bp, "B:   ", b, nullptr, indent) &&
             ec_print_hex_block(bp, generator_label(form), gen, gen_len, indent) &&
             ASN1_print_bignum(bp, "Order: ", order, nullptr, indent) &&
             (cofactor == nullptr || ASN1_print_bignum(bp, "Cofactor: ", cofactor, nullptr, indent)) &&
             (seed == nullptr || ec_print_hex_block(bp, "Seed:", seed, seed_len, indent));
        if (!ok) EC_RAISE_AS("ECPKParameters_print", ERR_R_BIO_LIB);
    } while (false);
    BN_destroy(p);
    BN_destroy(a);
    BN_destroy(b);
    VARL_clear_free(gen, gen_len);
    return ok;
}

}  // namespace

extern "C" {

int ec_print_hex_block(BIO* bp, const char* label, const unsigned char* octets, size_t len, int indent) {
    // No octets means nothing to print, which counts as success; not even the label is written.
    if (octets == nullptr) return 1;
    const int n = indent >= 1 ? (indent < kMaxIndent ? indent : kMaxIndent) : 0;
    if (BIO_pad_spaces(bp, n, kMaxIndent) <= 0) return 0;
    // Writing an empty label returns 0 without having failed, so 0 is an error only for a label
    // that has text.
    if (BIO_format(bp, "%s", label) <= 0 && label[0] != '\0') return 0;
    for (size_t i = 0; i < len; ++i) {
        // The line break comes before each row, so the label stands alone on its line. 33 octets
        // give rows of 15, 15 and 3, and a full row ends in a colon when more follow.
        if (i % 15 == 0 && (BIO_format(bp, "\n") <= 0 || BIO_pad_spaces(bp, n + 4, kMaxIndent + 4) <= 0)) return 0;
        if (BIO_format(bp, "%02x%s", octets[i], i + 1 == len ? "" : ":") <= 0) return 0;
    }
    // This ends the last row, or the label's line when len is 0.
    return BIO_format(bp, "\n") > 0;
}

int ECPKParameters_print(BIO* bp, const EC_GROUP* group, int indent) {
    if (group == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BN_CTX* ctx = BN_CTX_new_ex(nullptr);
    if (ctx == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // A negative indent is none: numbers' lines then sit at 4 like the blocks'.
    if (indent < 0) indent = 0;
    bool ok;
    // Any encoding other than the explicit one is printed by name. print_named raises nothing
    // itself, so its failure is raised here.
    if (EC_GROUP_query_encoding_kind(group) != EC_ENCODING_EXPLICIT) {
        ok = print_named(bp, group, indent);
        if (!ok) EC_RAISE(ERR_R_BIO_LIB);
    } else {
        ok = print_explicit(bp, group, indent, ctx);
    }
    BN_CTX_destroy(ctx);
    return ok ? 1 : 0;
}

}  // extern "C"
