// Keys as readable text: a heading with the key size, the selected parts as
// labelled numbers or byte lists, and the domain parameters. The text is
// fixed byte for byte (tests compare it with golden files).
#include <string.h>

#include "internal/call.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/prov.h"
#include "internal/prov_codec_common.h"
#include "internal/prov_tables.h"
#include "internal/rsa.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/encoder.h"
#include "varnel/objects.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

namespace {

void prov_raise(int reason) { VARL_RAISE(ERR_LIB_PROV, reason); }

// A NULL heading prints as the formatter prints a missing string.
const char* or_null(const char* s) { return s != nullptr ? s : "<NULL>"; }

// Success means that at least one character was written, so s must not be empty.
bool put(BIO* out, const char* s) { return BIO_format(out, "%s", s) > 0; }

// The hex lines of a magnitude: four blanks, bytes joined by ':', 15 to a
// line, a leading 00 byte when the top bit is set.
bool hex_lines(BIO* out, const unsigned char* b, size_t n, bool lead_zero) {
    size_t col = 0;
    // The extra zero byte counts towards the 15 on the first line. A 1024-bit modulus with its 128
    // bytes and the zero makes 129, printed as eight full lines and one of 9.
    const size_t total = n + (lead_zero ? 1 : 0);
    for (size_t i = 0; i < total; ++i) {
        // With a leading zero the index into b runs one behind i, so position 1 prints b[0].
        const unsigned v = (lead_zero && i == 0) ? 0 : b[i - (lead_zero ? 1 : 0)];
        if (col == 0 && !put(out, "    ")) return false;
        if (BIO_format(out, "%02x", v) <= 0) return false;
        // The last byte ends its line without a colon, and this is tested before the column count.
        // Exactly 15 bytes therefore give one line and no empty second one, while 16 bytes end the
        // first line with a colon.
        if (i + 1 == total) return put(out, "\n");
        if (!put(out, ":")) return false;
        if (++col == 15) {
            col = 0;
            if (!put(out, "\n")) return false;
        }
    }
    return true;
}

}  // namespace

namespace tamzel::prov::text {

// Prints zero and values of up to 32 bits on the label's line, in decimal and hex, and longer ones
// as hex lines below it. A null label is for callers that have already printed one; a null number
// is a failure, which callers rely on to reject keys with missing parts.
bool text_print_number(BIO* out, const char* label, const BIGNUM* bn) {
    if (bn == nullptr) return false;
    const char* lab = label != nullptr ? label : "";
    const char* blank = label != nullptr ? " " : "";
    if (BN_equals_zero(bn)) return BIO_format(out, "%s%s0\n", lab, blank) > 0;
    const bool neg = BN_sign_negative(bn) != 0;
    const int bits = BN_bit_length(bn);
    if (bits <= 32) {
        unsigned char b[4] = {0, 0, 0, 0};
        // Only the significant bytes are written, so n can be less than 4 and the loop must stop
        // at n. 65537 arrives as 01 00 01, w becomes 1, 256, 65537, and the line reads "65537
        // (0x10001)".
        const int n = BN_to_bytes_be(bn, b);
        uint32_t w = 0;
        for (int i = 0; i < n; ++i) w = (w << 8) | b[i];
        const char* sign = neg ? "-" : "";
        // The bytes hold the magnitude alone, so the sign is put before both forms: minus five
        // prints as "-5 (-0x5)".
        return BIO_format(out, "%s%s%s%u (%s0x%x)\n", lab, blank, sign, static_cast<unsigned>(w), sign,
                          static_cast<unsigned>(w)) > 0;
    }
    if (BIO_format(out, "%s%s\n", lab, neg ? " (Negative)" : "") <= 0) return false;
    // Rounds up to whole bytes: 33 bits need 5 bytes, 1024 bits need 128.
    const size_t len = static_cast<size_t>((bits + 7) / 8);
    auto* buf = static_cast<unsigned char*>(VARL_malloc(len));
    if (buf == nullptr) return false;
    // The top bit of the first byte decides on the leading 00, as in a DER INTEGER, where a set
    // top bit would mean a negative number. A 1023-bit value also fills 128 bytes but gets no
    // extra zero.
    const bool ok = BN_to_bytes_be(bn, buf) == static_cast<int>(len) && hex_lines(out, buf, len, (buf[0] & 0x80) != 0);
    // The number may be a private exponent or prime, so the buffer is wiped on failure too.
    VARL_clear_free(buf, len);
    return ok;
}

bool text_print_bytes(BIO* out, const char* label, const unsigned char* b, size_t n) {
    if (BIO_format(out, "%s\n", or_null(label)) <= 0) return false;
    // hex_lines writes nothing for zero bytes, so the empty line that the format wants comes from
    // here.
    if (n == 0) return put(out, "\n");
    // A byte string is no number, so it never gets a leading 00 and its length shows as it is.
    return hex_lines(out, b, n, false);
}

// A group with a known number is printed by name alone, and a number without a name is a failure.
// Otherwise p and g are required, while the remaining values are printed only when present.
bool text_print_ffc_params(BIO* out, const ffc_params* p) {
    if (p->nid != 0) {
        const char* name = varl_ffc_named_group_peek_name(varl_ffc_named_group_by_id(p->nid));
        return name != nullptr && BIO_format(out, "GROUP: %s\n", name) > 0;
    }
    if (p->p == nullptr || p->g == nullptr) return false;
    // The blanks in the label are part of the fixed layout. A small number adds one more, so 23
    // prints as "P:", four blanks and "23 (0x17)".
    if (!text_print_number(out, "P:   ", p->p)) return false;
    if (p->q != nullptr && !text_print_number(out, "Q:   ", p->q)) return false;
    if (!text_print_number(out, "G:   ", p->g)) return false;
    if (p->j != nullptr && !text_print_number(out, "J:   ", p->j)) return false;
    if (p->seed != nullptr && !text_print_bytes(out, "SEED:", p->seed, p->seedlen)) return false;
    // For gindex and pcounter the unset mark is -1, since 0 is a value that gets printed; for h it
    // is 0.
    if (p->gindex != -1 && BIO_format(out, "gindex: %d\n", p->gindex) <= 0) return false;
    if (p->pcounter != -1 && BIO_format(out, "pcounter: %d\n", p->pcounter) <= 0) return false;
    if (p->h != 0 && BIO_format(out, "h: %d\n", p->h) <= 0) return false;
    return true;
}

}  // namespace tamzel::prov::text

namespace {

using tamzel::prov::text::text_print_bytes;
using tamzel::prov::text::text_print_ffc_params;
using tamzel::prov::text::text_print_number;

// Must stay equal to the number pss_hash_name maps to "SHA1", because it decides where "(default)"
// is printed.
constexpr int kNidSha1 = 64;

// The listed hashes print under these fixed names and not under their short names in the object
// table. Other numbers fall back to that table, which may have no entry, so callers pass the
// result through or_null.
const char* pss_hash_name(int nid) {
    switch (nid) {
        case 64: return "SHA1";
        case 675: return "SHA2-224";
        case 672: return "SHA2-256";
        case 673: return "SHA2-384";
        case 674: return "SHA2-512";
        case 1094: return "SHA2-512/224";
        case 1095: return "SHA2-512/256";
        default: return OBJ_nid2sn(nid);
    }
}

// Four cases: a plain RSA key without settings prints nothing and succeeds; one with settings
// prints a notice and still succeeds; a PSS key without settings is reported as unrestricted; a
// PSS key with settings has them listed.
bool rsa_pss_print(BIO* out, RSA* rsa) {
    const bool pss = RSA_query_flag_bits(rsa, RSA_KIND_MASK) == RSA_KIND_PSS;
    const RSA_PSS_SETTINGS* s = varl_rsa_peek_pss_settings(rsa);
    const bool empty = varl_rsa_pss_settings_empty(s) != 0;
    if (!pss) return empty || put(out, "(INVALID PSS PARAMETERS)\n");
    if (empty) return put(out, "No PSS parameter restrictions\n");
    const int hash = varl_rsa_pss_settings_hash(s), mgf1 = varl_rsa_pss_settings_mgf1_hash(s);
    const int salt = varl_rsa_pss_settings_saltlen(s), trailer = varl_rsa_pss_settings_trailer(s);
    // Marks values equal to the RSASSA-PSS defaults: SHA-1 for both hashes, a salt of 20 bytes and
    // trailer field 1.
    auto dflt = [](bool d) { return d ? " (default)" : ""; };
    // The && chain stops at the first failed write, so the lines come out in this order or the
    // print fails.
    return put(out, "PSS parameter restrictions:\n") &&
           BIO_format(out, "  Hash Algorithm: %s%s\n", or_null(pss_hash_name(hash)), dflt(hash == kNidSha1)) > 0 &&
           BIO_format(out, "  Mask Algorithm: %s with %s%s\n", "MGF1", or_null(pss_hash_name(mgf1)),
                      dflt(mgf1 == kNidSha1)) > 0 &&
           BIO_format(out, "  Minimum Salt Length: %d%s\n", salt, dflt(salt == 20)) > 0 &&
           BIO_format(out, "  Trailer Field: 0x%x%s\n", static_cast<unsigned>(trailer), dflt(trailer == 1)) > 0;
}

// A private selection takes precedence over a public one in the heading and labels. Modulus and
// public exponent are printed whatever the selection, without labels when neither part is
// selected. A failure part-way returns 0 but leaves the text already written.
int rsa_to_text(BIO* out, const void* keydata, int selection) {
    auto* rsa = static_cast<RSA*>(const_cast<void*>(keydata));
    if (out == nullptr || rsa == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const bool priv = (selection & EVP_KEY_PARTS_PRIVATE) != 0;
    const bool pub = (selection & EVP_KEY_PARTS_PUBLIC) != 0;
    const char* heading = priv ? "Private-Key" : pub ? "Public-Key" : "RSA key";
    const char* mod_label = priv ? "modulus:" : pub ? "Modulus:" : nullptr;
    const char* exp_label = priv ? "publicExponent:" : pub ? "Exponent:" : nullptr;
    const int bits = BN_bit_length(RSA_peek_n(rsa));
    // Counts the primes beyond p and q, which is why the heading adds 2.
    const int extra = RSA_count_extra_primes(rsa);
    if (priv ? BIO_format(out, "%s: (%d bit, %d primes)\n", heading, bits, 2 + extra) <= 0
             : BIO_format(out, "%s: (%d bit)\n", heading, bits) <= 0)
        return 0;
    if (!text_print_number(out, mod_label, RSA_peek_n(rsa)) || !text_print_number(out, exp_label, RSA_peek_e(rsa))) return 0;
    if (priv) {
        const struct {
            const char* label;
            const BIGNUM* v;
        } rows[] = {{"privateExponent:", RSA_peek_d(rsa)}, {"prime1:", RSA_peek_p(rsa)},
                    {"prime2:", RSA_peek_q(rsa)},          {"exponent1:", RSA_peek_dmp1(rsa)},
                    {"exponent2:", RSA_peek_dmq1(rsa)},    {"coefficient:", RSA_peek_iqmp(rsa)}};
        // A key that lacks one of these values, such as the CRT exponents, makes text_print_number
        // fail and ends the print with 0.
        for (const auto& r : rows)
            if (!text_print_number(out, r.label, r.v)) return 0;
        const BIGNUM* primes[16];
        const BIGNUM* exps[16];
        const BIGNUM* coeffs[16];
        // The limit is tested first because the two calls after it fill arrays with room for 16
        // entries. Counts that disagree with extra are refused, so the loop below reads filled
        // entries only.
        if (extra > 16 || RSA_peek_extra_primes(rsa, primes) != extra ||
            RSA_peek_extra_crt_params(rsa, exps, coeffs) != extra) {
            VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        for (int i = 0; i < extra; ++i) {
            // p and q were printed as prime1 and prime2, so the first extra prime is number 3.
            const int k = i + 3;
            // The numbered label is written here, so the value is printed with a null label and
            // follows the colon directly.
            if (BIO_format(out, "prime%d:", k) <= 0 || !text_print_number(out, nullptr, primes[i]) ||
                BIO_format(out, "exponent%d:", k) <= 0 || !text_print_number(out, nullptr, exps[i]) ||
                BIO_format(out, "coefficient%d:", k) <= 0 || !text_print_number(out, nullptr, coeffs[i]))
                return 0;
        }
    }
    if ((selection & EVP_KEY_PARTS_OTHER) != 0 && !rsa_pss_print(out, rsa)) return 0;
    return 1;
}

// DH and DSA share one layout; they differ in headings and labels.
struct FfcLayout {
    const char* priv_heading;
    const char* pub_heading;
    const char* param_heading;
    const char* priv_label;
    const char* pub_label;
    // Lets the recommended private length be printed, a line that only the DH layout has.
    bool dh;
};

// First settles the heading and the values from the selection, raising an error for a selected
// part that is absent, and only then starts to write. A key without a needed part therefore
// produces no output at all.
int ffc_to_text(BIO* out, const ffc_params* params, const BIGNUM* privkey, const BIGNUM* pubkey, long length,
                int selection, const FfcLayout& l) {
    const char* heading = nullptr;
    const BIGNUM* priv = nullptr;
    const BIGNUM* pub = nullptr;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) {
        if ((priv = privkey) == nullptr) {
            prov_raise(PROV_R_NOT_A_PRIVATE_KEY);
            return 0;
        }
        heading = l.priv_heading;
        // pub is assigned only when the public part is selected too. Otherwise it stays null, and
        // the public value is neither required nor printed.
        if ((selection & EVP_KEY_PARTS_PUBLIC) != 0 && (pub = pubkey) == nullptr) {
            prov_raise(PROV_R_NOT_A_PUBLIC_KEY);
            return 0;
        }
    } else if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) {
        if ((pub = pubkey) == nullptr) {
            prov_raise(PROV_R_NOT_A_PUBLIC_KEY);
            return 0;
        }
        heading = l.pub_heading;
    } else if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) {
        heading = l.param_heading;
    }
    const bool with_params = (selection & EVP_KEY_PARTS_DOMAIN) != 0;
    // Missing parameters give a different error when they were asked for than when only the
    // heading needs them.
    if (with_params && params == nullptr) {
        prov_raise(PROV_R_NOT_PARAMETERS);
        return 0;
    }
    // Checked even when no parameters are to be printed, because the size in the heading is the
    // bit length of p.
    if (params == nullptr || params->p == nullptr) {
        prov_raise(PROV_R_INVALID_KEY);
        return 0;
    }
    // A selection with no private, public or domain bits leaves heading null, and or_null prints
    // it as "<NULL>".
    if (BIO_format(out, "%s: (%d bit)\n", or_null(heading), BN_bit_length(params->p)) <= 0) return 0;
    if (priv != nullptr && !text_print_number(out, l.priv_label, priv)) return 0;
    if (pub != nullptr && !text_print_number(out, l.pub_label, pub)) return 0;
    if (with_params && !text_print_ffc_params(out, params)) return 0;
    if (l.dh && length > 0 && BIO_format(out, "recommended-private-length: %ld bits\n", length) <= 0) return 0;
    return 1;
}

// The labels differ from those of DSA in length and padding, and the blanks are part of the
// output.
constexpr FfcLayout kDhLayout = {"DH Private-Key", "DH Public-Key", "DH Parameters", "private-key:", "public-key:",
                                 true};
constexpr FfcLayout kDsaLayout = {"Private-Key", "Public-Key", "DSA-Parameters", "priv:", "pub: ", false};

int dh_to_text(BIO* out, const void* keydata, int selection) {
    auto* dh = static_cast<DH*>(const_cast<void*>(keydata));
    if (out == nullptr || dh == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The private length comes from the DH key and is printed only when it is above 0.
    return ffc_to_text(out, varl_dh_peek_ffc_params(dh), DH_peek_priv(dh), DH_peek_pub(dh), DH_query_private_bits(dh),
                       selection, kDhLayout);
}

int dsa_to_text(BIO* out, const void* keydata, int selection) {
    auto* dsa = static_cast<DSA*>(const_cast<void*>(keydata));
    if (out == nullptr || dsa == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // DSA passes 0 for the length, which has no line in its layout.
    return ffc_to_text(out, varl_dsa_peek_ffc_params(dsa), DSA_peek_priv(dsa), DSA_peek_pub(dsa), 0, selection,
                       kDsaLayout);
}

// Encodes a point in two calls: the first, without a buffer, returns the size, and the second must
// write exactly that many bytes. On success the caller frees *out. *out is untouched when the size
// query fails, so callers set it to nullptr beforehand.
bool point_bytes(const EC_GROUP* g, const EC_POINT* pt, int form, unsigned char** out, size_t* len) {
    const size_t n = EC_POINT_point2oct(g, pt, form, nullptr, 0, nullptr);
    if (n == 0) return false;
    *out = static_cast<unsigned char*>(VARL_malloc(n));
    if (*out == nullptr) return false;
    if (EC_POINT_point2oct(g, pt, form, *out, n, nullptr) != n) {
        VARL_free(*out);
        *out = nullptr;
        return false;
    }
    *len = n;
    return true;
}

// Prints the curve by its numbers, in the order field, coefficients, generator, order, cofactor
// and seed. Only the cofactor and the seed may be absent; another missing value ends the print
// with false.
bool ec_explicit_print(BIO* out, const EC_GROUP* g) {
    const int field = EC_GROUP_query_field_kind(g);
    if (BIO_format(out, "Field Type: %s\n", or_null(OBJ_nid2sn(field))) <= 0) return false;
    BIGNUM* p = BN_new();
    BIGNUM* a = BN_new();
    BIGNUM* b = BN_new();
    bool ok = p != nullptr && a != nullptr && b != nullptr && EC_GROUP_get_curve(g, p, a, b, nullptr);
    // For a binary field p holds the reduction polynomial and not a prime, hence the other label.
    // Only the trinomial and pentanomial bases can be printed.
    if (ok && field == EC_FIELD_CHARACTERISTIC_TWO) {
        const int basis = EC_GROUP_query_basis_kind(g);
        ok = (basis == EC_BASIS_TRINOMIAL || basis == EC_BASIS_PENTANOMIAL) &&
             BIO_format(out, "Basis Type: %s\n", or_null(OBJ_nid2sn(basis))) > 0 && text_print_number(out, "Polynomial:", p);
    } else if (ok) {
        ok = text_print_number(out, "Prime:", p);
    }
    ok = ok && text_print_number(out, "A:   ", a) && text_print_number(out, "B:   ", b);
    BN_destroy(p);
    BN_destroy(a);
    BN_destroy(b);
    // Tested after the three numbers are released, so that success and failure share one cleanup.
    if (!ok) return false;
    const int form = EC_GROUP_query_point_form(g);
    const char* label = form == EC_POINT_FORM_UNCOMPRESSED ? "Generator (uncompressed):"
                        : form == EC_POINT_FORM_COMPRESSED ? "Generator (compressed):"
                        : form == EC_POINT_FORM_HYBRID     ? "Generator (hybrid):"
                                                           : nullptr;
    unsigned char* gen = nullptr;
    size_t glen = 0;
    // An unknown point form leaves label null and stops here, before anything is allocated.
    if (label == nullptr || !point_bytes(g, EC_GROUP_peek_generator(g), form, &gen, &glen)) return false;
    ok = text_print_bytes(out, label, gen, glen);
    VARL_free(gen);
    if (!ok || !text_print_number(out, "Order: ", EC_GROUP_peek_order(g))) return false;
    const BIGNUM* cof = EC_GROUP_peek_cofactor(g);
    // A cofactor of zero is treated like a missing one and its line is left out.
    if (cof != nullptr && !BN_equals_zero(cof) && !text_print_number(out, "Cofactor: ", cof)) return false;
    const unsigned char* seed = EC_GROUP_peek_seed(g);
    if (seed != nullptr && !text_print_bytes(out, "Seed:", seed, EC_GROUP_query_seed_length(g))) return false;
    return true;
}

// The group's encoding flag decides between the curve's name and its full parameters, so a
// well-known curve marked for explicit encoding is still printed in numbers.
bool ec_params_print(BIO* out, const EC_GROUP* g) {
    if ((EC_GROUP_query_encoding_kind(g) & EC_ENCODING_NAMED_CURVE) == 0) return ec_explicit_print(out, g);
    const int nid = EC_GROUP_query_curve_nid(g);
    const char* sn = nid != 0 ? OBJ_nid2sn(nid) : nullptr;
    if (sn == nullptr || BIO_format(out, "%s: %s\n", "ASN1 OID", sn) <= 0) return false;
    const char* nist = EC_curve_nid_to_nist(nid);
    // Many curves have no NIST name, so its absence is a success. For P-256 the two lines read
    // "ASN1 OID: prime256v1" and "NIST CURVE: P-256".
    return nist == nullptr || BIO_format(out, "%s: %s\n", "NIST CURVE", nist) > 0;
}

// Both byte strings are prepared before the heading is written, so a missing part or a failed
// conversion leaves the output untouched.
int ec_to_text(BIO* out, const void* keydata, int selection) {
    const auto* ec = static_cast<const EC_KEY*>(keydata);
    if (out == nullptr || ec == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* g = EC_KEY_peek_group(ec);
    if (g == nullptr) {
        prov_raise(PROV_R_INVALID_KEY);
        return 0;
    }
    // These are declared before the first goto because C++ forbids jumping forward past an
    // initialization in the same scope.
    unsigned char* priv = nullptr;
    size_t priv_len = 0;
    unsigned char* pub = nullptr;
    size_t pub_len = 0;
    int ret = 0;
    const char* heading = nullptr;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) {
        const BIGNUM* d = EC_KEY_peek_private_scalar(ec);
        if (d == nullptr) {
            prov_raise(PROV_R_NOT_A_PRIVATE_KEY);
            // Returning directly is right here since nothing has been allocated yet; the later
            // failures go through done.
            return 0;
        }
        // The private value is padded to the byte length of the group order, so its printed length
        // does not reveal or depend on leading zeros. P-521 gives (521 + 7) / 8 = 66 bytes.
        priv_len = static_cast<size_t>((EC_GROUP_query_order_bits(g) + 7) / 8);
        priv = static_cast<unsigned char*>(VARL_malloc(priv_len));
        if (priv == nullptr || BN_to_bytes_be_padded(d, priv, static_cast<int>(priv_len)) <= 0) goto done;
    }
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) {
        const EC_POINT* q = EC_KEY_peek_public_point(ec);
        if (q == nullptr) {
            prov_raise(PROV_R_NOT_A_PUBLIC_KEY);
            goto done;
        }
        if (!point_bytes(g, q, EC_KEY_query_point_form(ec), &pub, &pub_len)) goto done;
    }
    heading = (selection & EVP_KEY_PARTS_PRIVATE) != 0  ? "Private-Key"
              : (selection & EVP_KEY_PARTS_PUBLIC) != 0 ? "Public-Key"
              : (selection & EVP_KEY_PARTS_DOMAIN) != 0 ? "EC-Parameters"
                                                        : nullptr;
    // The size shown is the bit length of the group order, not that of the field.
    if (BIO_format(out, "%s: (%d bit)\n", or_null(heading), EC_GROUP_query_order_bits(g)) <= 0) goto done;
    if (priv != nullptr && !text_print_bytes(out, "priv:", priv, priv_len)) goto done;
    if (pub != nullptr && !text_print_bytes(out, "pub:", pub, pub_len)) goto done;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0 && !ec_params_print(out, g)) goto done;
    ret = 1;
// Success and failure both end here. The private bytes are wiped, while the public ones are only
// freed.
done:
    if (priv != nullptr) VARL_clear_free(priv, priv_len);
    VARL_free(pub);
    return ret;
}

// The default case stands for Ed448, so another key type would carry that name.
const char* ecx_name(const ECX_KEY* key) {
    switch (key->type) {
        case ECX_KEY_TYPE_X25519: return "X25519";
        case ECX_KEY_TYPE_X448: return "X448";
        case ECX_KEY_TYPE_ED25519: return "ED25519";
        default: return "ED448";
    }
}

int ecx_to_text(BIO* out, const void* keydata, int selection) {
    const auto* key = static_cast<const ECX_KEY*>(keydata);
    if (out == nullptr || key == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The longest heading, "ED25519 Private-Key", has 19 characters and its NUL, so 32 bytes are
    // enough.
    char heading[32];
    const char* h = nullptr;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) {
        if (key->privkey == nullptr) {
            prov_raise(PROV_R_NOT_A_PRIVATE_KEY);
            return 0;
        }
        BIO_format_into(heading, sizeof heading, "%s Private-Key", ecx_name(key));
        h = heading;
    } else if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) {
        if (!key->haspubkey) {
            prov_raise(PROV_R_NOT_A_PUBLIC_KEY);
            return 0;
        }
        BIO_format_into(heading, sizeof heading, "%s Public-Key", ecx_name(key));
        h = heading;
    }
    // No size is printed, as the type name fixes it. Without a private or public selection h is
    // null and the line reads "<NULL>:".
    if (BIO_format(out, "%s:\n", or_null(h)) <= 0) return 0;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0 && !text_print_bytes(out, "priv:", key->privkey, key->keylen)) return 0;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0 && !text_print_bytes(out, "pub:", key->pubkey, key->keylen)) return 0;
    return 1;
}

using Printer = int (*)(BIO*, const void*, int);

// The provider context doubles as the encoder context, which is why encode and import_object can
// cast or pass vctx straight on.
void* newctx(void* provctx) { return provctx; }
void freectx(void*) {}

// Wraps the caller's output in a BIO for the printer P and releases the wrapper whatever P
// returns. The object must be a real key: one described by parameters is refused, and has to go
// through import_object first.
template <Printer P>
int encode(void* vctx, VARL_SHARED_BIO* cout, const void* obj, const VARL_PARAM* abstract, int selection,
           VARL_PASSPHRASE_CALLBACK*, void*) {
    if (abstract != nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    BIO* out = varl_prov_bio_over_core(static_cast<VARL_PROV_CONTEXT*>(vctx), cout);
    if (out == nullptr) return 0;
    const int ok = P(out, obj, selection);
    BIO_release(out);
    return ok;
}

// Builds the key through the key manager table Km. free_object must use the same table, so that a
// key is released by the manager that made it.
template <const VARL_DISPATCH_ENTRY* Km>
void* import_object(void* vctx, int selection, const VARL_PARAM params[]) {
    return tamzel::prov::codec::varl_prov_import_key(Km, vctx, selection, params);
}

template <const VARL_DISPATCH_ENTRY* Km>
void free_object(void* obj) {
    tamzel::prov::codec::varl_prov_free_key(Km, obj);
}

}  // namespace

#define FN(f) VARL_PROV_FN(f)
// printer is fixed at compile time as a template argument, and km is passed to both the import and
// the free function, which keeps the two paired.
#define TEXT_ENCODER(table, encode_fn, printer, km)                \
    constexpr auto encode_fn = &encode<printer>;                   \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {               \
        {VARL_FUNC_ENCODER_NEWCTX, FN(&newctx)},                   \
        {VARL_FUNC_ENCODER_FREECTX, FN(&freectx)},                 \
        {VARL_FUNC_ENCODER_ENCODE, FN(encode_fn)},                 \
        {VARL_FUNC_ENCODER_IMPORT_OBJECT, FN(&import_object<km>)}, \
        {VARL_FUNC_ENCODER_FREE_OBJECT, FN(&free_object<km>)},     \
        {0, nullptr},                                              \
    };

// Related types share a printer and differ in the key manager: RSA with RSA-PSS, DH with DHX, EC
// with SM2, and the four curve types. rsa_pss_print tells the two RSA kinds apart from the key's
// own flags, not from the table used.
TEXT_ENCODER(varl_rsa_to_text_encoder_functions, rsa2text_encode, rsa_to_text, varl_rsa_keymgmt_functions)
TEXT_ENCODER(varl_rsapss_to_text_encoder_functions, rsapss2text_encode, rsa_to_text, varl_rsapss_keymgmt_functions)
TEXT_ENCODER(varl_dh_to_text_encoder_functions, dh2text_encode, dh_to_text, varl_dh_keymgmt_functions)
TEXT_ENCODER(varl_dhx_to_text_encoder_functions, dhx2text_encode, dh_to_text, varl_dhx_keymgmt_functions)
TEXT_ENCODER(varl_dsa_to_text_encoder_functions, dsa2text_encode, dsa_to_text, varl_dsa_keymgmt_functions)
TEXT_ENCODER(varl_ec_to_text_encoder_functions, ec2text_encode, ec_to_text, varl_ec_keymgmt_functions)
TEXT_ENCODER(varl_sm2_to_text_encoder_functions, sm22text_encode, ec_to_text, varl_sm2_keymgmt_functions)
TEXT_ENCODER(varl_ed25519_to_text_encoder_functions, ed255192text_encode, ecx_to_text, varl_ed25519_keymgmt_functions)
TEXT_ENCODER(varl_ed448_to_text_encoder_functions, ed4482text_encode, ecx_to_text, varl_ed448_keymgmt_functions)
TEXT_ENCODER(varl_x25519_to_text_encoder_functions, x255192text_encode, ecx_to_text, varl_x25519_keymgmt_functions)
TEXT_ENCODER(varl_x448_to_text_encoder_functions, x4482text_encode, ecx_to_text, varl_x448_keymgmt_functions)
