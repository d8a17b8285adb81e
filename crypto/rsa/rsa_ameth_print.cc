// Printing RSA and RSA-PSS keys and RSASSA-PSS signature parameters as text.
#include "internal/rsa_impl.h"

#include "internal/evp_pkey.h"
#include "internal/print.h"
#include "internal/rsa_ameth.h"
#include "internal/rsa_pss_asn1.h"
#include "internal/slots.h"
#include "varnel/bio.h"
#include "varnel/objects.h"
#include "varnel/x509.h"

namespace tamzel::rsa {

namespace {

// Writes keys and PSS parameters as indented text to a BIO. The public and private entry points
// share rsa_ameth_print, which adds the restrictions for RSA-PSS keys through
// rsa_pss_params_print; the signature printer uses that same helper for a signature's parameters.
// The helpers return false at the first failed write, so output may stop partway, and the entry
// points turn that into 0. RSA_print_to_bio wraps a bare RSA in a temporary key object to reach
// the same path.
constexpr int kMaxIndent = 128;
constexpr int kNidRsaPss = 912;

// A zero or negative indent writes nothing and still succeeds; without that test, an empty write
// could be taken for an error.
bool pad(BIO* bp, int indent) { return indent <= 0 || BIO_pad_spaces(bp, indent, kMaxIndent) > 0; }
// Text goes through "%s" so that a percent sign in it is not read as a format directive.
bool puts(BIO* bp, const char* s) { return BIO_format(bp, "%s", s) > 0; }
bool object(BIO* bp, const X509_ALGOR* alg) { return i2a_ASN1_OBJECT(bp, alg->algorithm) > 0; }

// `key`: the restrictions of a key; otherwise a signature's parameters.
bool rsa_pss_params_print(BIO* bp, bool key, const RSA_PSS_PARAMS* p, int indent) {
    if (!pad(bp, indent)) return false;
    // A missing record means different things: a key without one is simply unrestricted, while a
    // signature without one had parameters that could not be decoded.
    if (key && p == nullptr) return puts(bp, "No PSS parameter restrictions\n");
    if (!key && p == nullptr) return puts(bp, "(INVALID PSS PARAMETERS)\n");
    if (key && !puts(bp, "PSS parameter restrictions:")) return false;
    if (!puts(bp, "\n")) return false;
    if (key) indent += 2;
    if (!pad(bp, indent) || !puts(bp, "Hash Algorithm: ")) return false;
    // An absent field stands for its default in the standard, so the default is printed and marked
    // as such.
    if (p->hashAlgorithm != nullptr ? !object(bp, p->hashAlgorithm) : !puts(bp, "sha1 (default)")) return false;
    if (!puts(bp, "\n") || !pad(bp, indent) || !puts(bp, "Mask Algorithm: ")) return false;
    if (p->maskGenAlgorithm != nullptr) {
        if (!object(bp, p->maskGenAlgorithm) || !puts(bp, " with ")) return false;
        // Here a mask algorithm is present, so a missing maskHash means its hash could not be
        // obtained, not that the default applies.
        if (p->maskHash != nullptr ? !object(bp, p->maskHash) : !puts(bp, "INVALID")) return false;
    } else if (!puts(bp, "mgf1 with sha1 (default)")) {
        return false;
    }
    // For a key the salt length is a lower bound on what signatures may use; for a signature it is
    // the actual value.
    if (!puts(bp, "\n") || !pad(bp, indent) || BIO_format(bp, "%s Salt Length: 0x", key ? "Minimum" : "") <= 0)
        return false;
    // The value is printed in hexadecimal, so the default of 20 bytes appears as 14.
    if (p->saltLength != nullptr ? ASN1_INTEGER_print_hex(bp, p->saltLength) <= 0 : !puts(bp, "14 (default)"))
        return false;
    if (!puts(bp, "\n") || !pad(bp, indent) || !puts(bp, "Trailer Field: 0x")) return false;
    if (p->trailerField != nullptr ? ASN1_INTEGER_print_hex(bp, p->trailerField) <= 0 : !puts(bp, "01 (default)"))
        return false;
    return puts(bp, "\n");
}

bool rsa_ameth_print(BIO* bp, const EVP_PKEY* pk, int off, bool priv) {
    const RSA* rsa = static_cast<const RSA*>(pk->pkey);
    const char* name = pk->type == kNidRsaPss ? "RSA-PSS" : "RSA";
    const int extra = RSA_count_extra_primes(rsa);
    // A private print of a key without d falls back to the public layout instead of failing.
    priv = priv && rsa->d != nullptr;
    if (!pad(bp, off)) return false;
    // The total counts p and q as well: one extra prime gives 3.
    if (priv ? BIO_format(bp, "%s Private-Key: (%d bit, %d primes)\n", name, BN_bit_length(rsa->n), 2 + extra) <= 0
             : BIO_format(bp, "%s Public-Key: (%d bit)\n", name, BN_bit_length(rsa->n)) <= 0)
        return false;
    if (!priv) {
        if (!ASN1_print_bignum(bp, "Modulus:", rsa->n, nullptr, off) ||
            !ASN1_print_bignum(bp, "Exponent:", rsa->e, nullptr, off))
            return false;
    } else {
        const struct {
            const char* label;
            const BIGNUM* v;
        } rows[] = {{"modulus:", rsa->n}, {"publicExponent:", rsa->e}, {"privateExponent:", rsa->d},
                    {"prime1:", rsa->p},  {"prime2:", rsa->q},         {"exponent1:", rsa->dmp1},
                    {"exponent2:", rsa->dmq1}, {"coefficient:", rsa->iqmp}};
        for (const auto& r : rows)
            if (!ASN1_print_bignum(bp, r.label, r.v, nullptr, off)) return false;
        for (int i = 0; i < extra; ++i) {
            const RSA_PRIME_INFO* info = prime_info(rsa, i);
            // The longest label is "coefficient" (11 characters) with up to 10 digits, a colon and
            // the terminator, 23 bytes in all.
            char label[24];
            const struct {
                const char* fmt;
                const BIGNUM* v;
            } more[] = {{"prime%d:", info->r}, {"exponent%d:", info->d}, {"coefficient%d:", info->t}};
            for (const auto& m : more) {
                // Numbering continues after prime1 and prime2, so the extra prime at index 0 is
                // printed as prime3.
                BIO_format_into(label, sizeof label, m.fmt, i + 3);
                if (!ASN1_print_bignum(bp, label, m.v, nullptr, off)) return false;
            }
        }
    }
    if (pk->type == kNidRsaPss && !rsa_pss_params_print(bp, true, rsa->pss_params, off)) return false;
    return true;
}

}  // namespace

int rsa_ameth_print_public(BIO* bp, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return rsa_ameth_print(bp, pk, indent, false) ? 1 : 0;
}
int rsa_ameth_print_private(BIO* bp, const EVP_PKEY* pk, int indent, ASN1_PCTX*) {
    return rsa_ameth_print(bp, pk, indent, true) ? 1 : 0;
}

int rsa_ameth_sig_print(BIO* bp, const X509_ALGOR* sigalg, const ASN1_STRING* sig, int indent, ASN1_PCTX*) {
    if (OBJ_object_to_nid(sigalg->algorithm) == kNidRsaPss) {
        RSA_PSS_PARAMS* p = varl_rsa_pss_params_from_algor(sigalg);
        // p may be null here; the printer then writes the invalid-parameters line, and the
        // signature bytes still follow.
        const bool ok = rsa_pss_params_print(bp, false, p, indent);
        RSA_PSS_PARAMS_destroy(p);
        if (!ok) return 0;
    } else if (!puts(bp, "\n")) {
        return 0;
    }
    if (sig != nullptr) return X509_print_signature_bytes(bp, sig, indent);
    return 1;
}

}  // namespace tamzel::rsa

extern "C" int RSA_print_to_bio(BIO* bp, const RSA* rsa, int indent) {
    EVP_PKEY* pk = EVP_PKEY_new();
    // The extra reference is taken before attaching because the key object releases its key when
    // it is freed; without it, the caller's RSA would lose a reference.
    if (pk == nullptr || !RSA_retain(const_cast<RSA*>(rsa)) ||
        !EVP_PKEY_attach_key(pk, 6, const_cast<RSA*>(rsa))) {
        EVP_PKEY_release(pk);
        return 0;
    }
    // The temporary object has type 6, so the output is labelled RSA and shows no PSS
    // restrictions. Private values are included whenever the key has d.
    const int r = tamzel::rsa::rsa_ameth_print_private(bp, pk, indent, nullptr);
    EVP_PKEY_release(pk);
    return r;
}

TAMZEL_SLOT(RSA_print_to_bio, RSA_print_to_bio);
