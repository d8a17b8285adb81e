// Time-stamp requests, responses and token infos as text for people.
#include <iterator>

#include "crypto/ts/ts_local.h"
#include "internal/mem.h"
#include "varnel/bn.h"
#include "varnel/core.h"
#include "varnel/objects.h"

namespace {

// Writes time-stamp structures to a BIO as labelled lines, from whole responses down to single
// integers. TS_RESP_write_text prints the status and then the token info, if there is one;
// requests and token infos share the helpers for imprints, object identifiers, integers and
// extensions. Absent optional fields appear as "unspecified" so that a label is not left without a
// value. The larger writers mostly ignore the results of the small ones, so their 1 means that the
// structure was walked, not that all output arrived.
constexpr const char* kStatusTexts[] = {"Granted.", "Granted with modifications.", "Rejected.",
                                        "Waiting.", "Revocation warning.",         "Revoked."};

// An optional integer, or "unspecified".
void integer_or_unspecified(BIO* bio, const ASN1_INTEGER* v) {
    if (v == nullptr)
        BIO_puts(bio, "unspecified");
    else
        TS_INTEGER_write_text(bio, v);
}

// The three parts are independently optional: 16 seconds alone prints "0x10 seconds, unspecified
// millis, unspecified micros".
void write_accuracy(BIO* bio, const TS_ACCURACY* a) {
    integer_or_unspecified(bio, a->seconds);
    BIO_puts(bio, " seconds, ");
    integer_or_unspecified(bio, a->millis);
    BIO_puts(bio, " millis, ");
    integer_or_unspecified(bio, a->micros);
    BIO_puts(bio, " micros");
}

void write_tsa(BIO* bio, const GENERAL_NAME* tsa) {
    // The name is converted to a list of name and value pairs first, as the list printer knows how
    // to write those. If the conversion fails, nothing follows the label.
    VARNEL_PTR_STACK* values = GENERAL_NAME_to_values(nullptr, tsa, nullptr);
    if (values != nullptr)
        X509V3_print_value_list(bio, values, 0, 0);
    X509V3_conf_values_release(values);
}

}  // namespace

extern "C" {

int TS_INTEGER_write_text(BIO* bio, const ASN1_INTEGER* num) {
    // Serial numbers and nonces may be wider than any machine integer, so the value goes through a
    // BIGNUM; 255 prints as 0xFF.
    BIGNUM* bn = ASN1_INTEGER_to_bignum(num, nullptr);
    char* hex = bn != nullptr ? BN_bn2hex(bn) : nullptr;
    // Released before the check, so the failing path has nothing left to free.
    BN_destroy(bn);
    if (hex == nullptr)
        return -1;
    const int r = BIO_format(bio, "0x%s", hex) > 0 ? 1 : 0;
    VARL_free(hex);
    return r;
}

int TS_OBJECT_write_text(BIO* bio, const ASN1_OBJECT* obj) {
    // Longer names are cut to fit the buffer, terminator included.
    char name[128];
    OBJ_object_to_text(name, sizeof name, obj, 0);
    // Ends the line itself, unlike the integer writer, so callers must not add a newline.
    BIO_format(bio, "%s\n", name);
    return 1;
}

int TS_ALGOR_write_text(BIO* bio, const X509_ALGOR* alg) {
    const int nid = OBJ_object_to_nid(alg->algorithm);
    // An algorithm without a registered identifier has no name to look up and prints as UNKNOWN.
    const char* name = nid != NID_undef ? OBJ_nid2ln(nid) : nullptr;
    // Passes on the result of the write, a length on success, where the sibling writers return 1.
    return BIO_format(bio, "Hash Algorithm: %s\n", name != nullptr ? name : "UNKNOWN");
}

int TS_MSG_IMPRINT_write_text(BIO* bio, const TS_MSG_IMPRINT* imprint) {
    TS_ALGOR_write_text(bio, imprint->hash_algo);
    BIO_puts(bio, "Message data:\n");
    const ASN1_OCTET_STRING* msg = imprint->hashed_msg;
    // The digest is binary and its length comes from the string, not from the algorithm named
    // above it.
    BIO_hexdump_indented(bio, msg->data, msg->length, 4);
    return 1;
}

int TS_extensions_write_text(BIO* bio, const VARNEL_PTR_STACK* extensions) {
    BIO_puts(bio, "Extensions:\n");
    for (int i = 0; i < VARNEL_sk_count(extensions); i++) {
        auto* ex = static_cast<X509_EXTENSION*>(VARNEL_sk_value(extensions, i));
        // An identifier that cannot be written ends the listing with 0, leaving the remaining
        // extensions unprinted.
        if (i2a_ASN1_OBJECT(bio, X509_EXTENSION_object(ex)) < 0)
            return 0;
        BIO_format(bio, ":%s\n", X509_EXTENSION_is_critical(ex) ? " critical" : "");
        // An extension the printer cannot show falls back to its raw value, after four blanks that
        // match the indent passed here.
        if (!X509V3_print_extension(bio, ex, 0, 4)) {
            BIO_format(bio, "%4s", "");
            ASN1_STRING_print_bio(bio, X509_EXTENSION_value(ex));
        }
        BIO_puts(bio, "\n");
    }
    return 1;
}

int TS_REQ_write_text(BIO* bio, const TS_REQ* req) {
    if (req == nullptr)
        return 0;
    BIO_format(bio, "Version: %d\n", static_cast<int>(TS_REQ_version_of(req)));
    TS_MSG_IMPRINT_write_text(bio, req->msg_imprint);
    BIO_puts(bio, "Policy OID: ");
    // The fallback carries its own newline because TS_OBJECT_write_text ends its line too.
    if (req->policy_id != nullptr)
        TS_OBJECT_write_text(bio, req->policy_id);
    else
        BIO_puts(bio, "unspecified\n");
    BIO_puts(bio, "Nonce: ");
    integer_or_unspecified(bio, req->nonce);
    BIO_puts(bio, "\n");
    BIO_format(bio, "Certificate required: %s\n", req->cert_req ? "yes" : "no");
    TS_extensions_write_text(bio, req->extensions);
    return 1;
}

int TS_TST_INFO_write_text(BIO* bio, const TS_TST_INFO* info) {
    if (info == nullptr)
        return 0;
    BIO_format(bio, "Version: %d\n", static_cast<int>(TS_TST_INFO_version_of(info)));
    BIO_puts(bio, "Policy OID: ");
    TS_OBJECT_write_text(bio, info->policy_id);
    TS_MSG_IMPRINT_write_text(bio, info->msg_imprint);
    BIO_puts(bio, "Serial number: ");
    integer_or_unspecified(bio, info->serial);
    // The leading newline closes the serial number's line, which the integer writer leaves open.
    // The later labels do the same where needed.
    BIO_puts(bio, "\nTime stamp: ");
    ASN1_GENERALIZEDTIME_print_bio(bio, info->time);
    BIO_puts(bio, "\nAccuracy: ");
    if (info->accuracy != nullptr)
        write_accuracy(bio, info->accuracy);
    else
        BIO_puts(bio, "unspecified");
    BIO_puts(bio, "\n");
    BIO_format(bio, "Ordering: %s\n", info->ordering ? "yes" : "no");
    BIO_puts(bio, "Nonce: ");
    integer_or_unspecified(bio, info->nonce);
    BIO_puts(bio, "\nTSA: ");
    if (info->tsa != nullptr)
        write_tsa(bio, info->tsa);
    else
        BIO_puts(bio, "unspecified");
    BIO_puts(bio, "\n");
    TS_extensions_write_text(bio, info->extensions);
    return 1;
}

int TS_STATUS_INFO_write_text(BIO* bio, const TS_STATUS_INFO* si) {
    // Unsigned, so a negative status becomes a huge index and the single bound check below catches
    // it.
    const unsigned long status = static_cast<unsigned long>(ASN1_INTEGER_value(si->status));
    BIO_puts(bio, "Status: ");
    // The status value is the index into the table, so its order must follow the protocol's
    // numbers: 2 prints "Rejected."
    BIO_format(bio, "%s\n", status < std::size(kStatusTexts) ? kStatusTexts[status] : "out of bounds");
    BIO_puts(bio, "Status description: ");
    const int n = VARNEL_sk_count(si->text);
    for (int i = 0; i < n; i++) {
        // The first text stands beside its label, and later ones start on their own lines behind a
        // tab.
        if (i > 0)
            BIO_puts(bio, "\t");
        ASN1_STRING_print_flags(bio, static_cast<const ASN1_STRING*>(VARNEL_sk_value(si->text, i)), 0);
        BIO_puts(bio, "\n");
    }
    if (n <= 0)
        BIO_puts(bio, "unspecified\n");
    BIO_puts(bio, "Failure info: ");
    bool any = false;
    // Walks the table of known bits, not the bit string, so a set bit missing from the table is
    // not shown. any places the commas between names and also tells whether a fallback is needed.
    for (const tamzel::ts::FailureBit& f : tamzel::ts::kFailureBits) {
        if (si->failure_info == nullptr || !ASN1_BIT_STRING_test_bit(si->failure_info, f.bit))
            continue;
        if (any)
            BIO_puts(bio, ", ");
        BIO_puts(bio, f.text);
        any = true;
    }
    if (!any)
        BIO_puts(bio, "unspecified");
    BIO_puts(bio, "\n");
    return 1;
}

int TS_RESP_write_text(BIO* bio, const TS_RESP* resp) {
    BIO_puts(bio, "Status info:\n");
    TS_STATUS_INFO_write_text(bio, resp->status_info);
    BIO_puts(bio, "\nTST info:\n");
    // Null for a response without a token, such as a rejection.
    if (resp->tst_info != nullptr)
        TS_TST_INFO_write_text(bio, resp->tst_info);
    else
        BIO_puts(bio, "Not included.\n");
    return 1;
}

}  // extern "C"
