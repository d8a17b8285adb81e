// Text form of SCTs and SCT lists, as certificate printing shows them.
#include "internal/ct_log.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/stack.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/objects.h"

namespace {

// Upper-case hex pairs joined by ':', 16 to a line; further lines start
// with `indent` spaces.
void hex_dump(BIO* out, int indent, const unsigned char* data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        // The colon after byte 16 has already been written, so a 17-byte value shows a first line
        // ending in ':' and one pair on the second.
        if (i > 0 && i % 16 == 0) BIO_format(out, "\n%*s", indent, "");
        BIO_format(out, "%02X%s", data[i], i + 1 < len ? ":" : "");
    }
}

// The millisecond timestamp as a GeneralizedTime with its fraction.
void timestamp_print(BIO* out, uint64_t t) {
    // Splits milliseconds into days, seconds and a remainder: 90061007 is 1 day, 3661 seconds and
    // 7 ms, shown as 19700102010101.007Z before it is printed as a date.
    const auto days = static_cast<int>(t / 86400000);
    const auto secs = static_cast<long>((t % 86400000) / 1000);
    // Offsets are counted from time 0, the Unix epoch.
    ASN1_GENERALIZEDTIME* gt = ASN1_GENERALIZEDTIME_adjust(nullptr, 0, days, secs);
    if (!gt) return;
    // Exactly enough: 14 digits, a point, 3 digits, 'Z' and the terminator make 20.
    char text[20];
    // The first 14 characters are the date and time down to seconds. The length test keeps `%.14s`
    // within the data, and the precision drops the original 'Z' so the fraction can go before it.
    if (gt->length >= 14 &&
        BIO_format_into(text, sizeof text, "%.14s.%03dZ", reinterpret_cast<const char*>(gt->data),
                        static_cast<int>(t % 1000)) > 0 &&
        ASN1_GENERALIZEDTIME_assign_text(gt, text)) {
        ASN1_GENERALIZEDTIME_print_bio(out, gt);
    }
    ASN1_GENERALIZEDTIME_destroy(gt);
}

}  // namespace

extern "C" {

// Ends without a newline, so the caller or the list separator supplies it. Labels start at `indent
// + 4` and are 12 characters wide, which puts values, and wrapped hex lines, at `indent + 16`.
void SCT_write_text(const SCT* sct, BIO* out, int indent, const CTLOG_STORE* log_store) {
    BIO_format(out, "%*sSigned Certificate Timestamp:", indent, "");
    BIO_format(out, "\n%*sVersion   : ", indent + 4, "");
    if (sct->version != SCT_VERSION_V1) {
        BIO_format(out, "unknown\n%*s", indent + 16, "");
        // The fields of an unknown version cannot be picked apart, so its stored bytes are shown
        // whole.
        hex_dump(out, indent + 16, sct->sct, sct->sct_len);
        return;
    }
    BIO_puts(out, "v1 (0x0)");
    // The log store is optional. With none, or with a log it does not hold, the name line is left
    // out and the id is still shown.
    const CTLOG* log = log_store ? CTLOG_STORE_find_by_id(log_store, sct->log_id, sct->log_id_len) : nullptr;
    if (log) BIO_format(out, "\n%*sLog       : %s", indent + 4, "", CTLOG_name_of(log));
    BIO_format(out, "\n%*sLog ID    : ", indent + 4, "");
    hex_dump(out, indent + 16, sct->log_id, sct->log_id_len);
    BIO_format(out, "\n%*sTimestamp : ", indent + 4, "");
    timestamp_print(out, sct->timestamp);
    BIO_format(out, "\n%*sExtensions: ", indent + 4, "");
    if (sct->ext_len == 0) {
        BIO_puts(out, "none");
    } else {
        hex_dump(out, indent + 16, sct->ext, sct->ext_len);
    }
    BIO_format(out, "\n%*sSignature : ", indent + 4, "");
    const int nid = SCT_signature_nid_of(sct);
    // An unrecognised algorithm pair is shown as its two raw bytes, the hash first.
    if (nid == NID_undef) {
        BIO_format(out, "%02X%02X", sct->hash_alg, sct->sig_alg);
    } else {
        BIO_puts(out, OBJ_nid2ln(nid));
    }
    // The 12 literal spaces stand in for a label, so the signature starts in the same column as
    // its wrapped lines.
    BIO_format(out, "\n%*s            ", indent + 4, "");
    hex_dump(out, indent + 16, sct->sig, sct->sig_len);
}

void SCT_LIST_write_text(const VARNEL_PTR_STACK* list, BIO* out, int indent, const char* separator,
                         const CTLOG_STORE* log_store) {
    const int n = tamzel::Stack<SCT>::count(list);
    for (int i = 0; i < n; i++) {
        SCT_write_text(tamzel::Stack<SCT>::value(list, i), out, indent, log_store);
        // Written between entries only, not after the last one.
        if (i + 1 < n) BIO_format(out, "%s", separator);
    }
}

}  // extern "C"
