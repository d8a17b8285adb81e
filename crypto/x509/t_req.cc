// Certificate requests and CRLs as text.
#include <cstring>

#include "internal/x509_attribute.h"
#include "internal/x509_crl.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "internal/x509_req.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace {

// A request without key info gives null, which print_public_key reports in the text as a key it
// cannot load, not as a failure.
const struct evp_pkey_st* req_key(const X509_REQ* req) {
    const X509_PUBKEY* key = X509_REQ_get0_pubkey_info(req);
    return key != nullptr ? X509_PUBKEY_get0(key) : nullptr;
}

// Selects the string types whose content bytes print_attributes copies out unchanged; a value of
// another type gets a notice in place of its contents.
bool is_text_type(int type) {
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
        return true;
    default:
        return false;
    }
}

bool spaces(BIO* bp, int n) {
    static const char kBlank[] = "                         ";  // 25
    // The bytes come straight from kBlank, so n must not exceed 25; print_attributes pads wider
    // gaps with BIO_format instead. Zero or less writes nothing and succeeds.
    return n <= 0 || BIO_write_bytes(bp, kBlank, n) == n;
}

// 1 printed, 0 a write failed, -1 an attribute without values.
int print_attributes(BIO* bp, X509_REQ* req) {
    if (BIO_format(bp, "%8sAttributes:\n", "") <= 0)
        return 0;
    const int count = X509_REQ_attr_count(req);
    // The test uses the total count, taken before extension attributes are skipped, so a request
    // that carries nothing but extension requests prints the heading alone, without "(none)".
    if (count == 0)
        return BIO_format(bp, "%12s(none)\n", "") > 0 ? 1 : 0;
    for (int i = 0; i < count; i++) {
        X509_ATTRIBUTE* a = X509_REQ_attr_at(req, i);
        ASN1_OBJECT* aobj = X509_ATTRIBUTE_object(a);
        // Extension requests are left to print_requested_extensions, which shows them decoded.
        if (X509_REQ_is_extension_nid(OBJ_object_to_nid(aobj)))
            continue;
        if (BIO_format(bp, "%12s", "") <= 0)
            return 0;
        const int n = i2a_ASN1_OBJECT(bp, aobj);
        const int values = X509_ATTRIBUTE_value_count(a);
        // An attribute is a type with a SET OF values, and an empty set is reported apart from a
        // write failure so that X509_REQ_print_ex can raise a different error. The type has
        // already been written by then.
        if (n > 0 && values == 0)
            return -1;
        // A type that cannot be printed gets a notice, its values are skipped and the loop goes on
        // with the next attribute.
        if (n <= 0) {
            if (!spaces(bp, 25) || BIO_puts(bp, "unable to print attribute\n") <= 0)
                return 0;
            continue;
        }
        for (int j = 0; j < values; j++) {
            // n is the width of the printed type. With n = 10 the first value is padded by 15,
            // which puts its colon at column 37 after the indent of 12, and later values by 25.
            // With n = 30 the pads are 0, then 30, then 25.
            const int pad = j == 0 ? (n < 25 ? 25 - n : 0) : (j == 1 && n > 25 ? n : 25);
            if (pad > 25 ? BIO_format(bp, "%*s", pad, "") < 0 : !spaces(bp, pad))
                return 0;
            if (BIO_puts(bp, ":") <= 0)
                return 0;
            const ASN1_TYPE* at = X509_ATTRIBUTE_value_at(a, j);
            if (at != nullptr && is_text_type(at->type)) {
                const ASN1_STRING* bs = at->value.asn1_string;
                if (BIO_write_bytes(bp, bs->data, bs->length) != bs->length || BIO_puts(bp, "\n") <= 0)
                    return 0;
            } else if (BIO_puts(bp, "unable to print attribute\n") <= 0) {
                return 0;
            }
        }
    }
    return 1;
}

void release_exts(VARNEL_PTR_STACK* exts) {
    VARNEL_sk_release_all(exts, [](void* p) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(p)); });
}

bool print_requested_extensions(BIO* bp, X509_REQ* req, unsigned long cflag) {
    // The list is the caller's to free, which release_exts does on the single way out after the
    // loop. A null list prints nothing, not even the heading, and counts as success.
    VARNEL_PTR_STACK* exts = X509_REQ_get1_extension_list(req);
    if (exts == nullptr)
        return true;
    bool ok = BIO_format(bp, "%12sRequested Extensions:\n", "") > 0;
    for (int i = 0; ok && i < VARNEL_sk_count(exts); i++) {
        const auto* ex = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(exts, i));
        ok = BIO_format(bp, "%16s", "") > 0 && i2a_ASN1_OBJECT(bp, ex->object) > 0 &&
             BIO_format(bp, ": %s\n", ex->critical > 0 ? "critical" : "") > 0;
        // An extension that the printer cannot show is written as its raw value string, at the
        // same indent of 20, and does not make the request fail.
        if (ok && !X509V3_print_extension(bp, ex, cflag, 20)) {
            BIO_format(bp, "%20s", "");
            ASN1_STRING_print_bio(bp, &ex->value);
        }
        ok = ok && BIO_write_bytes(bp, "\n", 1) == 1;
    }
    release_exts(exts);
    return ok;
}

// 1 printed, 0 a write failed, -1 an attribute without values.
int req_print(BIO* bp, X509_REQ* req, unsigned long nmflags, unsigned long cflag) {
    // Each X509_PRINT_NO_ bit set in cflag leaves out one section, so 0 prints the whole request.
    // The first section that fails ends the output, and what was written before it remains.
    if (!(cflag & X509_PRINT_NO_HEADER) &&
        (BIO_write_bytes(bp, "Certificate Request:\n", 21) <= 0 || BIO_write_bytes(bp, "    Data:\n", 10) <= 0))
        return 0;
    if (!(cflag & X509_PRINT_NO_VERSION)) {
        const long v = X509_REQ_version_number(req);
        // Versions are encoded from zero: the value 0 prints as "Version: 1 (0x0)", and any other
        // value is shown as unknown.
        const int r = v == 0 ? BIO_format(bp, "%8sVersion: %ld (0x%lx)\n", "", v + 1, v)
                             : BIO_format(bp, "%8sVersion: Unknown (%ld)\n", "", v);
        if (r <= 0)
            return 0;
    }
    if (!(cflag & X509_PRINT_NO_SUBJECT)) {
        char mlch;
        int nmindent;
        tamzel::x509::name_layout(nmflags, &mlch, &nmindent);
        if (BIO_format(bp, "        Subject:%c", mlch) <= 0 ||
            X509_NAME_print_flags(bp, X509_REQ_get0_subject(req), nmindent, nmflags) < 0 ||
            BIO_write_bytes(bp, "\n", 1) <= 0)
            return 0;
    }
    // The last argument makes a failure to print the key itself fail the request, whereas
    // X509_print_flags passes false and carries on.
    if (!(cflag & X509_PRINT_NO_PUBKEY) && !tamzel::x509::print_public_key(bp, X509_REQ_get0_pubkey_info(req), req_key(req), true))
        return 0;
    if (!(cflag & X509_PRINT_NO_ATTRIBUTES)) {
        // r is handed on unchanged, because -1 and 0 lead to different errors in
        // X509_REQ_print_ex.
        if (const int r = print_attributes(bp, req); r <= 0)
            return r;
    }
    if (!(cflag & X509_PRINT_NO_EXTENSIONS) && !print_requested_extensions(bp, req, cflag))
        return 0;
    if (!(cflag & X509_PRINT_NO_SIGDUMP) && X509_print_signature(bp, &req->sig_alg, req->signature) <= 0)
        return 0;
    return 1;
}

}  // namespace

extern "C" {

int X509_REQ_print_ex(BIO* bp, X509_REQ* req, unsigned long nmflags, unsigned long cflag) {
    // Turns the three-way result into the public 1 or 0, and raises an error that tells an empty
    // attribute from a failed write.
    const int r = req_print(bp, req, nmflags, cflag);
    if (r < 0)
        VARL_RAISE(ERR_LIB_X509, X509_R_INVALID_ATTRIBUTES);
    else if (r == 0)
        VARL_RAISE(ERR_LIB_X509, ERR_R_BUF_LIB);
    return r > 0 ? 1 : 0;
}

int X509_REQ_print_text(BIO* bp, X509_REQ* req) { return X509_REQ_print_ex(bp, req, 0, 0); }

// Prints from top to bottom without looking at the results of the writes, and returns 1 in every
// case.
int X509_CRL_print_flags(BIO* bp, X509_CRL* crl, unsigned long nmflags) {
    BIO_puts(bp, "Certificate Revocation List (CRL):\n");
    const long v = X509_CRL_list_version(crl);
    // The encoded version is one less than the one shown: 1 prints as "Version 2 (0x1)".
    if (v == 0 || v == 1)
        BIO_format(bp, "%8sVersion %ld (0x%lx)\n", "", v + 1, v);
    else
        BIO_format(bp, "%8sVersion unknown (%ld)\n", "", v);
    BIO_puts(bp, "    ");
    // This is the algorithm named inside the signed part. With a null signature just its name is
    // wanted; the outer algorithm and the signature value follow at the very end.
    X509_print_signature(bp, &crl->crl.sig_alg, nullptr);
    BIO_format(bp, "%8sIssuer: ", "");
    X509_NAME_print_flags(bp, X509_CRL_get0_issuer(crl), 0, nmflags);
    BIO_puts(bp, "\n");
    BIO_format(bp, "%8sLast Update: ", "");
    ASN1_TIME_print_bio(bp, X509_CRL_get0_this_update(crl));
    BIO_format(bp, "\n%8sNext Update: ", "");
    // The next update is optional in a CRL, so its absence is printed as NONE.
    if (const ASN1_TIME* next = X509_CRL_get0_next_update(crl); next != nullptr)
        ASN1_TIME_print_bio(bp, next);
    else
        BIO_puts(bp, "NONE");
    BIO_puts(bp, "\n");
    X509V3_print_extensions(bp, "CRL extensions", X509_CRL_get0_ext_list(crl), 0, 8);
    VARNEL_PTR_STACK* revoked = X509_CRL_get0_revoked_list(crl);
    BIO_puts(bp, VARNEL_sk_count(revoked) > 0 ? "Revoked Certificates:\n" : "No Revoked Certificates.\n");
    for (int i = 0; i < VARNEL_sk_count(revoked); i++) {
        const auto* r = static_cast<const X509_REVOKED*>(VARNEL_sk_value(revoked, i));
        BIO_puts(bp, "    Serial Number: ");
        ASN1_INTEGER_print_hex(bp, X509_REVOKED_get0_serial(r));
        BIO_puts(bp, "\n        Revocation Date: ");
        ASN1_TIME_print_bio(bp, X509_REVOKED_get0_date(r));
        BIO_puts(bp, "\n");
        // Entry extensions such as a reason code belong to one revoked certificate and are printed
        // under it, apart from the extensions of the whole list above.
        X509V3_print_extensions(bp, "CRL entry extensions", X509_REVOKED_get0_ext_list(r), 0, 8);
    }
    X509_print_signature(bp, &crl->sig_alg, &crl->signature);
    return 1;
}

int X509_CRL_print_text(BIO* bp, X509_CRL* crl) { return X509_CRL_print_flags(bp, crl, 0); }

}  // extern "C"
