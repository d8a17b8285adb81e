// Texts of handshake states and alert values for diagnostics.
#include "internal/ssl_impl.h"

namespace {

// Turns a connection's handshake position and numeric alert values into constant strings for logs
// and diagnostics. State lookups index a table directly by step number, with separate rows for a
// failed connection and for a step outside the table. Alert lookups split one integer into a level
// in bits 8 to 15 and a description in bits 0 to 7, and search a table for the latter. The
// exported functions are thin wrappers over two row finders and return pointers to static strings,
// which the caller must not free.
struct StateText {
    const char* text;
    const char* code;
};
// The code comes before the text here, the reverse of StateText. Both are plain strings, so the
// compiler accepts a row with the two swapped.
struct AlertText {
    // Just the description byte, without the level, since alert_row compares it after masking.
    int value;
    const char* code;
    const char* text;
};

// Long text and short code of each handshake step.
constexpr StateText kStates[50] = {
    {"before SSL initialization", "PINIT"},  // 0
    {"SSL negotiation finished successfully", "SSLOK"},  // 1
    {"DTLS1 read hello verify request", "DRCHV"},  // 2
    {"SSLv3/TLS read server hello", "TRSH"},  // 3
    {"SSLv3/TLS read server certificate", "TRSC"},  // 4
    {"SSLv3/TLS read certificate status", "TRCS"},  // 5
    {"SSLv3/TLS read server key exchange", "TRSKE"},  // 6
    {"SSLv3/TLS read server certificate request", "TRCR"},  // 7
    {"SSLv3/TLS read server done", "TRSD"},  // 8
    {"SSLv3/TLS read server session ticket", "TRST"},  // 9
    {"SSLv3/TLS read change cipher spec", "TRCCS"},  // 10
    {"SSLv3/TLS read finished", "TRFIN"},  // 11
    {"SSLv3/TLS write client hello", "TWCH"},  // 12
    {"SSLv3/TLS write client certificate", "TWCC"},  // 13
    {"SSLv3/TLS write client key exchange", "TWCKE"},  // 14
    {"SSLv3/TLS write certificate verify", "TWCV"},  // 15
    {"SSLv3/TLS write change cipher spec", "TWCCS"},  // 16
    {"SSLv3/TLS write next proto", "TWNP"},  // 17
    {"SSLv3/TLS write finished", "TWFIN"},  // 18
    {"SSLv3/TLS write hello request", "TWHR"},  // 19
    {"SSLv3/TLS read client hello", "TRCH"},  // 20
    {"DTLS1 write hello verify request", "DWCHV"},  // 21
    {"SSLv3/TLS write server hello", "TWSH"},  // 22
    {"SSLv3/TLS write certificate", "TWSC"},  // 23
    {"SSLv3/TLS write key exchange", "TWSKE"},  // 24
    {"SSLv3/TLS write certificate request", "TWCR"},  // 25
    {"SSLv3/TLS write server done", "TWSD"},  // 26
    {"SSLv3/TLS read client certificate", "TRCC"},  // 27
    {"SSLv3/TLS read client key exchange", "TRCKE"},  // 28
    {"SSLv3/TLS read certificate verify", "TRCV"},  // 29
    {"SSLv3/TLS read next proto", "TRNP"},  // 30
    {"SSLv3/TLS read change cipher spec", "TRCCS"},  // 31
    {"SSLv3/TLS read finished", "TRFIN"},  // 32
    {"SSLv3/TLS write session ticket", "TWST"},  // 33
    {"SSLv3/TLS write certificate status", "TWCS"},  // 34
    {"SSLv3/TLS write change cipher spec", "TWCCS"},  // 35
    {"SSLv3/TLS write finished", "TWFIN"},  // 36
    {"TLSv1.3 write encrypted extensions", "TWEE"},  // 37
    {"TLSv1.3 read encrypted extensions", "TREE"},  // 38
    {"TLSv1.3 read server certificate verify", "TRSCV"},  // 39
    {"TLSv1.3 write server certificate verify", "TWSCV"},  // 40
    {"SSLv3/TLS read hello request", "TRHR"},  // 41
    {"TLSv1.3 write server key update", "TWSKU"},  // 42
    {"TLSv1.3 write client key update", "TWCKU"},  // 43
    {"TLSv1.3 read client key update", "TRCKU"},  // 44
    {"TLSv1.3 read server key update", "TRSKU"},  // 45
    {"TLSv1.3 early data", "TED"},  // 46
    {"TLSv1.3 pending early data end", "TPEDE"},  // 47
    {"TLSv1.3 write end of early data", "TWEOED"},  // 48
    {"TLSv1.3 read end of early data", "TWEOED"},  // 49
};

// Alert descriptions (RFC 5246 7.2, RFC 6066 9, RFC 8446 6.2, RFC 7301 3.2); the
// codes name those of the older versions only.
constexpr AlertText kAlerts[] = {
    {0, "CN", "close notify"},
    {10, "UM", "unexpected_message"},
    {20, "BM", "bad record mac"},
    {21, "DC", "decryption failed"},
    {22, "RO", "record overflow"},
    {30, "DF", "decompression failure"},
    {40, "HF", "handshake failure"},
    {41, "NC", "no certificate"},
    {42, "BC", "bad certificate"},
    {43, "UC", "unsupported certificate"},
    {44, "CR", "certificate revoked"},
    {45, "CE", "certificate expired"},
    {46, "CU", "certificate unknown"},
    {47, "IP", "illegal parameter"},
    {48, "CA", "unknown CA"},
    {49, "AD", "access denied"},
    {50, "DE", "decode error"},
    {51, "CY", "decrypt error"},
    {60, "ER", "export restriction"},
    {70, "PV", "protocol version"},
    {71, "IS", "insufficient security"},
    {80, "IE", "internal error"},
    {90, "US", "user canceled"},
    {100, "NR", "no renegotiation"},
    {109, "UK", "missing extension"},
    {110, "UE", "unsupported extension"},
    {111, "CO", "certificate unobtainable"},
    {112, "UN", "unrecognized name"},
    {113, "BR", "bad certificate status response"},
    {114, "BH", "bad certificate hash value"},
    {115, "UP", "unknown PSK identity"},
    {116, "UK", "certificate required"},
    {120, "UK", "no application protocol"},
};

// Scans from the top because description numbers have gaps, such as 0, 10, 20, so they cannot
// serve as indexes. Gives null when no row matches, which callers must check.
const AlertText* alert_row(int value) {
    // Drops the level: 0x0228 becomes 0x28, which is 40, the handshake failure row.
    const int desc = value & 0xff;
    for (const AlertText& a : kAlerts)
        if (a.value == desc) return &a;
    return nullptr;
}

// Never returns null, so the two callers dereference the result unchecked. The two fallback rows
// are static because their addresses outlive the call.
const StateText* state_row(const SSL* s) {
    static constexpr StateText kError = {"error", "SSLERR"};
    static constexpr StateText kUnknown = {"unknown state", "UNKWN"};
    // Failure is tested first, so a failed connection reports the error row whatever step it
    // stopped at.
    if (varl_statem_failed(s)) return &kError;
    const int step = s->statem.step;
    // The position in kStates is the step number, so rows must keep their order, and the bound 50
    // must change together with the table size. Steps -1 and 50 both give the unknown row.
    return step >= 0 && step < 50 ? &kStates[step] : &kUnknown;
}

}  // namespace

extern "C" {

// Some steps share a text, for example 11 and 32, so the string does not identify the step
// uniquely.
const char* SSL_state_text(const SSL* s) { return state_row(s)->text; }
const char* SSL_state_code(const SSL* s) { return state_row(s)->code; }

const char* SSL_alert_level_text(int value) {
    // The mask discards anything above bit 15. For 0x0228 the shift leaves 2, so the level is
    // fatal; a bare description such as 40 has level 0 and falls to the default.
    switch ((value >> 8) & 0xff) {
    case 1: return "warning";
    case 2: return "fatal";
    default: return "unknown";
    }
}

const char* SSL_alert_level_code(int value) {
    switch ((value >> 8) & 0xff) {
    case 1: return "W";
    case 2: return "F";
    default: return "U";
    }
}

const char* SSL_alert_text(int value) {
    const AlertText* a = alert_row(value);
    return a != nullptr ? a->text : "unknown";
}

const char* SSL_alert_code(int value) {
    const AlertText* a = alert_row(value);
    // Some table rows carry this same code, so it does not by itself prove that the description
    // was absent from the table.
    return a != nullptr ? a->code : "UK";
}

}  // extern "C"
