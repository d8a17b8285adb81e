// Named BIT STRING flags, and the hex-block and big-number printers of the
// key printers.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/crypto.h"

namespace {

// Looks up, sets and prints BIT STRING flags through a table of names, and prints bytes and big
// numbers as indented text. The name tables have no count: a row whose lname is null ends them.
// ASN1_print_bignum puts a number of up to 32 bits on one line and hands a longer one to
// ASN1_print_hex_block.
constexpr int kMaxIndent = 128;
constexpr int kBytesPerRow = 15;

// Holds the indent within 0 to 128: -3 becomes 0 and 200 becomes 128, the same limit that
// BIO_pad_spaces is given.
int clamp_indent(int indent) { return indent < 0 ? 0 : (indent > kMaxIndent ? kMaxIndent : indent); }

}  // namespace

extern "C" {

int ASN1_BIT_STRING_print_names(BIO* out, const ASN1_BIT_STRING* bs, const BIT_NAME_ROW* tbl, int indent) {
    bool first = true;
    BIO_format(out, "%*s", indent, "");
    for (const BIT_NAME_ROW* bnam = tbl; bnam->lname != nullptr; bnam++) {
        if (ASN1_BIT_STRING_test_bit(bs, bnam->bitnum)) {
            // The comma goes before a name, not after it, so the list has no trailing one.
            if (!first)
                BIO_puts(out, ", ");
            BIO_puts(out, bnam->lname);
            first = false;
        }
    }
    BIO_puts(out, "\n");
    return 1;
}

// Matches either name with case counting, and the first row that fits wins. Failure is -1 because
// 0 is a valid bit number.
int ASN1_BIT_STRING_bit_by_name(const char* name, const BIT_NAME_ROW* tbl) {
    for (const BIT_NAME_ROW* bnam = tbl; bnam->lname != nullptr; bnam++)
        if ((bnam->sname != nullptr && std::strcmp(bnam->sname, name) == 0) || std::strcmp(bnam->lname, name) == 0)
            return bnam->bitnum;
    return -1;
}

int ASN1_BIT_STRING_put_by_name(ASN1_BIT_STRING* bs, const char* name, int value, const BIT_NAME_ROW* tbl) {
    int bitnum = ASN1_BIT_STRING_bit_by_name(name, tbl);
    if (bitnum < 0)
        return 0;
    // With a null bs the call just tests whether the name is known.
    if (bs != nullptr && !ASN1_BIT_STRING_set_bit(bs, bitnum, value))
        return 0;
    return 1;
}

int ASN1_print_hex_block(BIO* bp, const unsigned char* buf, size_t buflen, int indent) {
    const int pad = clamp_indent(indent);
    for (size_t i = 0; i < buflen; i++) {
        // A row starts at bytes 0, 15, 30 and so on, so 16 bytes give two rows; empty input gives
        // a bare newline.
        if (i % kBytesPerRow == 0) {
            if (i > 0 && BIO_puts(bp, "\n") <= 0)
                return 0;
            if (pad > 0 && BIO_pad_spaces(bp, pad, kMaxIndent) <= 0)
                return 0;
        }
        if (BIO_format(bp, "%02x%s", buf[i], i + 1 == buflen ? "" : ":") <= 0)
            return 0;
    }
    return BIO_puts(bp, "\n") > 0;
}

int ASN1_print_bignum(BIO* bp, const char* number, const BIGNUM* num, unsigned char*, int indent) {
    if (num == nullptr)
        return 1;
    const int pad = clamp_indent(indent);
    if (pad > 0 && BIO_pad_spaces(bp, pad, kMaxIndent) <= 0)
        return 0;
    if (BN_equals_zero(num))
        return BIO_format(bp, "%s 0\n", number) > 0;
    const char* neg = BN_sign_negative(num) ? "-" : "";
    const int bits = BN_bit_length(num);
    // The value is padded to four bytes so the shifts are fixed: 65537 is 00 01 00 01 and prints
    // as 65537 (0x10001).
    if (bits <= 32) {
        unsigned char be[4] = {};
        BN_to_bytes_be_padded(num, be, 4);
        const unsigned long v = static_cast<unsigned long>(be[0]) << 24 | static_cast<unsigned long>(be[1]) << 16 |
                                static_cast<unsigned long>(be[2]) << 8 | be[3];
        return BIO_format(bp, "%s %s%lu (%s0x%lx)\n", number, neg, v, neg, v) > 0;
    }
    // The bytes below hold the magnitude alone, so the sign has to be told here.
    if (BIO_format(bp, "%s%s\n", number, *neg ? " (Negative)" : "") <= 0)
        return 0;
    // Rounds up to whole bytes: 33 bits take 5 bytes with no lead, while 2048 bits take 256 plus a
    // lead byte, 257 in all.
    const size_t n = static_cast<size_t>(bits + 7) / 8;
    const size_t lead = (bits % 8 == 0) ? 1 : 0;  // a 00 byte before a set top bit
    auto* buf = static_cast<unsigned char*>(VARL_malloc(n + lead));
    if (buf == nullptr)
        return 0;
    buf[0] = 0;
    BN_to_bytes_be(num, buf + lead);
    int rv = ASN1_print_hex_block(bp, buf, n + lead, indent + 4);
    // The number may be part of a private key, so the copy is cleared before it is freed, whether
    // or not printing worked.
    VARL_clear_free(buf, n + lead);
    return rv;
}

}  // extern "C"

TAMZEL_SLOT(ASN1_BIT_STRING_print_names, ASN1_BIT_STRING_print_names);
TAMZEL_SLOT(ASN1_BIT_STRING_bit_by_name, ASN1_BIT_STRING_bit_by_name);
TAMZEL_SLOT(ASN1_BIT_STRING_put_by_name, ASN1_BIT_STRING_put_by_name);
TAMZEL_SLOT(ASN1_print_bignum, ASN1_print_bignum);
TAMZEL_SLOT(ASN1_print_hex_block, ASN1_print_hex_block);
