// Certificates as text, the signature dump shared with requests and CRLs,
// auxiliary trust data, OCSP hashes, brief forms and the verify callback
// that explains a failed verification.
#include <cstring>

#include "internal/call.h"
#include "internal/pkey_asn1.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace tamzel::x509 {

// The character after "Issuer:"/"Subject:" and the name indent.
void name_layout(unsigned long nmflags, char* mlch, int* nmindent) {
    // Flags of 0 give a space and an indent of 16. Otherwise the separator bits decide: 0x40000
    // gives a newline and an indent of 12. kBriefNameFlags, 0x2031F, has 0x20000 under the mask,
    // so it keeps the space and an indent of 0 and the name stays on the label's line.
    constexpr unsigned long kNameFlagsSepMask = 0xF0000UL;
    constexpr unsigned long kNameFlagsMultiline = 0x40000UL;
    *mlch = ' ';
    *nmindent = 0;
    if (nmflags == 0) {
        *nmindent = 16;
    } else if ((nmflags & kNameFlagsSepMask) == kNameFlagsMultiline) {
        *mlch = '\n';
        *nmindent = 12;
    }
}

// Shared by certificates and requests. The algorithm comes from key, while the key material comes
// from the decoded pkey, so an algorithm can still be named when the key could not be decoded.
// With check false, a failure of the final key printing is ignored; failures of the heading lines
// count either way.
bool print_public_key(BIO* bp, const X509_PUBKEY* key, const EVP_PKEY* pkey, bool check) {
    if (BIO_write_bytes(bp, "        Subject Public Key Info:\n", 33) <= 0)
        return false;
    if (BIO_format(bp, "%12sPublic Key Algorithm: ", "") <= 0)
        return false;
    if (key != nullptr && key->algor != nullptr && i2a_ASN1_OBJECT(bp, key->algor->algorithm) <= 0)
        return false;
    if (BIO_puts(bp, "\n") <= 0)
        return false;
    // A key that could not be loaded is part of the report, not an error: the notice is followed
    // by the queued errors that may explain it, and printing goes on with the next section.
    if (pkey == nullptr) {
        BIO_format(bp, "%12sUnable to load Public Key\n", "");
        ERR_print_to_bio(bp);
        return true;
    }
    const int r = EVP_PKEY_print_public_bio(bp, pkey, 16, nullptr);
    return !check || r > 0;
}

}  // namespace tamzel::x509

namespace {

using tamzel::x509::name_layout;
using tamzel::x509::print_public_key;

constexpr unsigned long kBriefNameFlags = 0x2031FUL;

bool print_name_line(BIO* bp, const char* label, const X509_NAME* name, unsigned long nmflags) {
    char mlch;
    int nmindent;
    name_layout(nmflags, &mlch, &nmindent);
    if (BIO_format(bp, "        %s:%c", label, mlch) <= 0)
        return false;
    const int r = X509_NAME_print_flags(bp, name, nmindent, nmflags);
    // The result of the name printer is judged by mode: with flags of 0 it must be at least 1,
    // with other flags a result of 0 also passes.
    if (nmflags == 0 ? r < 1 : r < 0)
        return false;
    return BIO_write_bytes(bp, "\n", 1) > 0;
}

bool print_serial(BIO* bp, const ASN1_INTEGER* bs) {
    if (BIO_write_bytes(bp, "        Serial Number:", 22) <= 0)
        return false;
    // -1 marks a serial to be printed as hex bytes. It stays in place for serials longer than 4
    // bytes, and ASN1_INTEGER_value also gives it for a serial of exactly -1, which therefore
    // takes the hex path too.
    long l = -1;
    if (bs->length <= 4) {
        // The mark removes any error the conversion queues, since a serial that does not convert
        // is simply printed as bytes.
        ERR_place_mark();
        l = ASN1_INTEGER_value(bs);
        ERR_unwind_to_mark();
    }
    const bool negative = bs->type == V_ASN1_NEG_INTEGER;
    if (l != -1) {
        // The sign is printed separately, so the magnitude is what gets formatted: bytes 01 00
        // print as " 256 (0x100)", and the same bytes with the negative type as " -256 (-0x100)".
        unsigned long ul = negative ? static_cast<unsigned long>(-l) : static_cast<unsigned long>(l);
        return BIO_format(bp, " %s%lu (%s0x%lx)\n", negative ? "-" : "", ul, negative ? "-" : "", ul) > 0;
    }
    // The long form starts on a line of its own: five bytes 01 to 05 print as 01:02:03:04:05 after
    // an indent of 12. The last byte is followed by the newline instead of a colon.
    if (BIO_format(bp, "\n%12s%s", "", negative ? " (Negative)" : "") <= 0)
        return false;
    for (int i = 0; i < bs->length; i++)
        if (BIO_format(bp, "%02x%c", bs->data[i], i + 1 == bs->length ? '\n' : ':') <= 0)
            return false;
    return true;
}

// The SHA-1 of the bytes as 20 upper-case hex pairs.
bool print_sha1(BIO* bp, VARL_LIBRARY_CONTEXT* libctx, const char* propq, const unsigned char* data, size_t len) {
    unsigned char md[20];
    size_t mdlen = 0;
    // md has room for exactly one SHA-1 value, and a digest of another length is refused, so the
    // loop below prints no unset bytes.
    if (!EVP_DigestQuick(libctx, "SHA1", propq, data, len, md, &mdlen) || mdlen != sizeof md)
        return false;
    for (unsigned char b : md)
        if (BIO_format(bp, "%02X", b) <= 0)
            return false;
    return true;
}

int print_cert_list(BIO* bp, const VARNEL_PTR_STACK* certs) {
    // An empty list gets a line of its own, so that the reader of a verification report can tell
    // it from a list that was not printed.
    if (VARNEL_sk_count(certs) <= 0)
        return BIO_puts(bp, "    (no certificates)\n") >= 0 ? 1 : 0;
    for (int i = 0; i < VARNEL_sk_count(certs); i++) {
        X509* x = static_cast<X509*>(VARNEL_sk_value(certs, i));
        if (x == nullptr)
            continue;
        // Each certificate appears in brief form with no extra sections, followed by its
        // extensions under X509_PRINT_ONLY_KEY_IDS. A null entry is skipped, but a failed write
        // ends the list.
        if (!varl_x509_print_brief(bp, x, 0) ||
            !X509V3_print_extensions(bp, nullptr, X509_get0_ext_list(x), X509_PRINT_ONLY_KEY_IDS, 8))
            return 0;
    }
    return 1;
}

// For lists whose entries carry their own references, such as the one from
// X509_STORE_get1_all_certs; a borrowed list like ctx->untrusted must not be passed here.
void release_certs(VARNEL_PTR_STACK* certs) {
    VARNEL_sk_release_all(certs, [](void* p) { X509_release(static_cast<X509*>(p)); });
}

}  // namespace

extern "C" {

int X509_print_signature_bytes(BIO* bp, const ASN1_STRING* sig, int indent) {
    const unsigned char* s = sig->data;
    const int n = sig->length;
    for (int i = 0; i < n; i++) {
        // A new line starts before every 18th byte. With 20 bytes, the first line holds 18 and
        // ends in a colon, and the second holds 2 with no colon at the end. Empty data gives just
        // the final newline.
        if ((i % 18) == 0) {
            if (i > 0 && BIO_write_bytes(bp, "\n", 1) <= 0)
                return 0;
            if (indent > 0 && BIO_format(bp, "%*s", indent, "") <= 0)
                return 0;
        }
        if (BIO_format(bp, "%02x%s", s[i], i + 1 == n ? "" : ":") <= 0)
            return 0;
    }
    return BIO_write_bytes(bp, "\n", 1) == 1 ? 1 : 0;
}

// Serves two uses: with a null sig it names the algorithm, with a sig it also dumps the value. The
// name is indented by 4 from wherever the output stands, so a caller that first writes four
// spaces, as X509_print_flags does, gets it at column 8.
int X509_print_signature(BIO* bp, const X509_ALGOR* sigalg, const ASN1_STRING* sig) {
    const int indent = 4;
    if (BIO_format(bp, "%*sSignature Algorithm: ", indent, "") <= 0)
        return 0;
    if (i2a_ASN1_OBJECT(bp, sigalg->algorithm) <= 0)
        return 0;
    if (sig != nullptr && BIO_format(bp, "\n%*sSignature Value:", indent, "") <= 0)
        return 0;
    int md_nid = 0;
    int pkey_nid = 0;
    const int sig_nid = OBJ_object_to_nid(sigalg->algorithm);
    // The signature algorithm is split into digest and key type, and if the key type has its own
    // signature printer, that one finishes the output, including for a null sig. Unknown
    // algorithms and key types without a printer fall through to the plain hex dump.
    if (sig_nid != 0 && OBJ_pair_for_signature(sig_nid, &md_nid, &pkey_nid)) {
        const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_lookup(nullptr, pkey_nid);
        if (ameth != nullptr && ameth->sig_print != nullptr)
            return tamzel::call(ameth->sig_print, bp, sigalg, sig, 8, static_cast<struct asn1_pctx_st*>(nullptr));
    }
    if (BIO_write_bytes(bp, "\n", 1) != 1)
        return 0;
    if (sig != nullptr)
        return X509_print_signature_bytes(bp, sig, 8);
    return 1;
}

int X509_print_aux(BIO* bp, const X509* x, int indent) {
    // A certificate without auxiliary data prints nothing and succeeds, so X509_print_flags can
    // call this for any certificate.
    if (!X509_has_aux(x))
        return 1;
    const auto* aux = static_cast<const X509_CERT_AUX*>(x->aux);
    struct Uses {
        const VARNEL_PTR_STACK* list;
        const char* label;
    };
    const Uses uses[] = {{aux->trust, "Trusted Uses"}, {aux->reject, "Rejected Uses"}};
    for (const Uses& u : uses) {
        // A null list and an empty one print differently: null gives "No Trusted Uses.", while an
        // empty list gives the heading and a blank entry line.
        if (u.list != nullptr) {
            BIO_format(bp, "%*s%s:\n%*s", indent, "", u.label, indent + 2, "");
            for (int i = 0; i < VARNEL_sk_count(u.list); i++) {
                char text[80];
                // The text buffer limits each object name to 79 characters and the terminator.
                OBJ_object_to_text(text, sizeof text, static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(u.list, i)), 0);
                BIO_format(bp, "%s%s", i > 0 ? ", " : "", text);
            }
            BIO_puts(bp, "\n");
        } else {
            BIO_format(bp, "%*sNo %s.\n", indent, "", u.label);
        }
    }
    // The alias is a counted string, so its length is passed as the precision instead of relying
    // on a terminating zero.
    if (aux->alias != nullptr)
        BIO_format(bp, "%*sAlias: %.*s\n", indent, "", aux->alias->length, reinterpret_cast<char*>(aux->alias->data));
    if (aux->keyid != nullptr) {
        BIO_format(bp, "%*sKey Id: ", indent, "");
        for (int i = 0; i < aux->keyid->length; i++)
            BIO_format(bp, "%s%02X", i > 0 ? ":" : "", aux->keyid->data[i]);
        BIO_puts(bp, "\n");
    }
    return 1;
}

// Each X509_PRINT_NO_ bit suppresses one section, so 0 prints everything and a mask of all ones
// but one bit prints that section alone, which varl_x509_print_brief relies on. Sections come out
// in a fixed order, and the first failed one returns 0 with the earlier text already written.
int X509_print_flags(BIO* bp, X509* x, unsigned long nmflags, unsigned long cflag) {
    const X509_CINF* ci = &x->cert_info;
    if (!(cflag & X509_PRINT_NO_HEADER)) {
        if (BIO_write_bytes(bp, "Certificate:\n", 13) <= 0 || BIO_write_bytes(bp, "    Data:\n", 10) <= 0)
            return 0;
    }
    if (!(cflag & X509_PRINT_NO_VERSION)) {
        const long v = X509_version_of(x);
        // The encoded version counts from zero, so 2 prints as "Version: 3 (0x2)"; values outside
        // 0 to 2 are shown undecoded.
        const int r = v >= 0 && v <= 2 ? BIO_format(bp, "%8sVersion: %ld (0x%lx)\n", "", v + 1, v)
                                       : BIO_format(bp, "%8sVersion: Unknown (%ld)\n", "", v);
        if (r <= 0)
            return 0;
    }
    if (!(cflag & X509_PRINT_NO_SERIAL) && !print_serial(bp, &ci->serialNumber))
        return 0;
    if (!(cflag & X509_PRINT_NO_SIGNAME)) {
        // Names the algorithm from the signed part of the certificate; the outer algorithm and the
        // signature value come with the signature dump near the end.
        if (BIO_puts(bp, "    ") <= 0 || X509_print_signature(bp, &ci->signature, nullptr) <= 0)
            return 0;
    }
    if (!(cflag & X509_PRINT_NO_ISSUER) && !print_name_line(bp, "Issuer", ci->issuer, nmflags))
        return 0;
    if (!(cflag & X509_PRINT_NO_VALIDITY)) {
        if (BIO_write_bytes(bp, "        Validity\n", 17) <= 0 ||
            BIO_write_bytes(bp, "            Not Before: ", 24) <= 0 ||
            !ASN1_TIME_print_flags(bp, X509_get0_not_before(x), 0) ||
            BIO_write_bytes(bp, "\n            Not After : ", 25) <= 0 ||
            !ASN1_TIME_print_flags(bp, X509_get0_not_after(x), 0) || BIO_write_bytes(bp, "\n", 1) <= 0)
            return 0;
    }
    if (!(cflag & X509_PRINT_NO_SUBJECT) && !print_name_line(bp, "Subject", ci->subject, nmflags))
        return 0;
    // With check false, a key whose parameters cannot be printed does not stop the rest of the
    // certificate from being shown.
    if (!(cflag & X509_PRINT_NO_PUBKEY) && !print_public_key(bp, ci->key, X509_get0_key(x), false))
        return 0;
    if (!(cflag & X509_PRINT_NO_IDS)) {
        if (ci->issuerUID != nullptr &&
            (BIO_format(bp, "%8sIssuer Unique ID: ", "") <= 0 || !X509_print_signature_bytes(bp, ci->issuerUID, 12)))
            return 0;
        if (ci->subjectUID != nullptr &&
            (BIO_format(bp, "%8sSubject Unique ID: ", "") <= 0 ||
             !X509_print_signature_bytes(bp, ci->subjectUID, 12)))
            return 0;
    }
    if (!(cflag & X509_PRINT_NO_EXTENSIONS) &&
        !X509V3_print_extensions(bp, "X509v3 extensions", ci->extensions, cflag, 8))
        return 0;
    if (!(cflag & X509_PRINT_NO_SIGDUMP) && X509_print_signature(bp, &x->sig_alg, &x->signature) <= 0)
        return 0;
    if (!(cflag & X509_PRINT_NO_AUX) && !X509_print_aux(bp, x, 0))
        return 0;
    return 1;
}

int X509_print_text(BIO* bp, X509* x) { return X509_print_flags(bp, x, 0, 0); }

// Prints the two hashes by which OCSP identifies an issuer, so they are of use when x is the
// certificate of a CA. One is taken over the DER form of the subject name, the other over the
// content of the public key bit string, without its tag, length or the count of unused bits.
int X509_print_ocsp_hashes(BIO* bp, X509* x) {
    if (bp == nullptr || x == nullptr)
        return 0;
    if (BIO_puts(bp, "        Subject OCSP hash: ") <= 0)
        return 0;
    unsigned char* der = nullptr;
    const int len = X509_NAME_to_der(X509_get0_subject(x), &der);
    // The length is tested first, because a zero or negative one must not reach the cast to
    // size_t.
    const bool ok = len > 0 && print_sha1(bp, x->libctx, x->propq, der, static_cast<size_t>(len));
    // Freed before ok is examined, so that the failure path does not leak the encoding.
    VARL_free(der);
    if (!ok || BIO_puts(bp, "\n        Public key OCSP hash: ") <= 0)
        return 0;
    const ASN1_BIT_STRING* key = x->cert_info.key != nullptr ? x->cert_info.key->public_key : nullptr;
    if (key == nullptr || !print_sha1(bp, x->libctx, x->propq, key->data, static_cast<size_t>(key->length)))
        return 0;
    return BIO_puts(bp, "\n") > 0 ? 1 : 0;
}

// Builds a short description from several calls of X509_print_flags, each with all suppress bits
// set except those of the wanted sections. The sections argument names extra ones by their
// X509_PRINT_NO_ bits, with the meaning turned round: X509_PRINT_NO_EXTENSIONS asks for the
// extensions to be shown, and 0 adds nothing.
int varl_x509_print_brief(BIO* bp, X509* x, unsigned long sections) {
    constexpr unsigned long kAll = ~0UL;
    if (x == nullptr)
        return BIO_puts(bp, "    (no certificate)\n") > 0 ? 1 : 0;
    if (BIO_puts(bp, "    certificate\n") <= 0 ||
        !X509_print_flags(bp, x, kBriefNameFlags, kAll & ~X509_PRINT_NO_SUBJECT))
        return 0;
    if (X509_issued_by(x, x) == X509_V_OK) {
        if (BIO_puts(bp, "        self-issued\n") <= 0)
            return 0;
    } else if (BIO_puts(bp, " ") <= 0 || !X509_print_flags(bp, x, kBriefNameFlags, kAll & ~X509_PRINT_NO_ISSUER)) {
        return 0;
    }
    if (!X509_print_flags(bp, x, kBriefNameFlags, kAll & ~(X509_PRINT_NO_SERIAL | X509_PRINT_NO_VALIDITY)))
        return 0;
    // A start date later than now means the certificate is not yet valid; below, an end date
    // earlier than now means it has expired. The notes come after the dates they refer to.
    if (X509_compare_now(X509_get0_not_before(x)) > 0 && BIO_puts(bp, "        not yet valid\n") <= 0)
        return 0;
    if (X509_compare_now(X509_get0_not_after(x)) < 0 && BIO_puts(bp, "        no more valid\n") <= 0)
        return 0;
    // Inverting sections turns the wanted bits off and the others on. X509_PRINT_ONLY_KEY_IDS
    // would be switched on as well and is handed to the extension printer through cflag, so it is
    // cleared separately.
    return X509_print_flags(bp, x, kBriefNameFlags, ~sections & ~X509_PRINT_ONLY_KEY_IDS);
}

// Explains a failure without changing the verdict: ok is returned as it came in, and a success
// passes through with nothing printed. The report is collected in a memory BIO and then attached
// to a newly raised error.
int X509_STORE_CTX_print_verify_cb(int ok, X509_STORE_CTX* ctx) {
    if (ok != 0 || ctx == nullptr)
        return ok;
    const int depth = X509_STORE_CTX_error_depth(ctx);
    const int code = X509_STORE_CTX_last_error(ctx);
    BIO* bio = BIO_create(BIO_sink_memory());
    if (bio == nullptr)
        return 0;
    BIO_format(bio, "%s at depth = %d error = %d (%s)\n",
               ctx->parent != nullptr ? "CRL path validation" : "Certificate verification", depth, code,
               X509_verify_error_text(code));
    // The expected names are read from the parameters of the store, so without a store the
    // mismatch details are left out.
    const X509_VERIFY_PARAM* vpm = ctx->store != nullptr ? X509_STORE_get0_verify_param(ctx->store) : nullptr;
    if (vpm != nullptr) {
        if (code == X509_V_ERR_HOSTNAME_MISMATCH) {
            BIO_puts(bio, "Expected hostname(s) = ");
            // The hosts are fetched by index until the first null, which ends the list.
            for (int i = 0; const char* host = X509_VERIFY_PARAM_host_at(vpm, i); i++)
                BIO_format(bio, "%s%s", i > 0 ? ", " : "", host);
            BIO_puts(bio, "\n");
        } else if (code == X509_V_ERR_EMAIL_MISMATCH) {
            if (const char* email = X509_VERIFY_PARAM_get0_email_addr(vpm); email != nullptr)
                BIO_format(bio, "Expected email address = %s\n", email);
        } else if (code == X509_V_ERR_IP_ADDRESS_MISMATCH) {
            if (char* ip = int_X509_VERIFY_PARAM_get0_ip(const_cast<X509_VERIFY_PARAM*>(vpm)); ip != nullptr) {
                BIO_format(bio, "Expected IP address = %s\n", ip);
                // Despite get0 in its name, the call hands over a string that has to be freed
                // here.
                VARL_free(ip);
            }
        }
    }
    BIO_puts(bio, "Failure for:\n");
    varl_x509_print_brief(bio, X509_STORE_CTX_current_certificate(ctx), X509_PRINT_NO_EXTENSIONS);
    // For these errors the cause may lie in which certificates were at hand, so the report also
    // lists the untrusted ones supplied and those in the trust store.
    switch (code) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_STORE_LOOKUP:
        BIO_puts(bio, "Non-trusted certs:\n");
        print_cert_list(bio, ctx->untrusted);
        BIO_puts(bio, "Certs in trust store:\n");
        if (ctx->store != nullptr) {
            VARNEL_PTR_STACK* certs = X509_STORE_get1_all_certs(ctx->store);
            print_cert_list(bio, certs);
            release_certs(certs);
        } else {
            BIO_puts(bio, "    (no trusted store)\n");
        }
        break;
    default:
        break;
    }
    VARL_RAISE_AS("X509_STORE_CTX_print_verify_cb", ERR_LIB_X509, X509_R_CERTIFICATE_VERIFICATION_FAILED);
    // The text is added to the latest error in the queue, so the raise above has to come first.
    ERR_append_bio_text("\n", bio);
    BIO_release(bio);
    return ok;
}

}  // extern "C"
