// Parameters from text: a value that converts reads back as the text it came
// from (numbers as numbers, strings and octets byte for byte), and hex text
// of whole, valid pairs always converts. Input: a mode byte (type, "hex"
// key, definition size), then the value.
#include <cctype>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

namespace {

// Gives two lower-case digits per byte with no separators, the same form that pairs() produces, so
// the two strings compare directly.
std::string hex_of(const unsigned char* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// Hex pairs, ':' allowed between them: the bytes in lower case, or false.
bool pairs(const std::string& text, std::string& out) {
    std::string digits;
    for (size_t i = 0; i < text.size();) {
        // Colons are skipped wherever a pair could start, also leading or repeated ones: "::01:AB"
        // gives "01ab". Inside a pair they fail, as in "0:1".
        if (text[i] == ':') {
            ++i;
            continue;
        }
        // An odd digit at the end fails here too. The casts are needed because the character
        // functions are undefined for negative char values.
        if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        i += 2;
    }
    // Written only on success. Empty text counts as valid and gives no digits.
    out = digits;
    return true;
}

}  // namespace

TAMZEL_FUZZ_TARGET(param_text) {
    if (size < 1 || size > 512) return 0;
    const unsigned types[] = {VARL_PARAM_INTEGER, VARL_PARAM_UNSIGNED_INTEGER, VARL_PARAM_UTF8_STRING,
                              VARL_PARAM_OCTET_STRING};
    const size_t def_sizes[] = {0, 1, 2, 4, 8, 16, 3, 0};
    // The low two bits pick the type, bit 2 the hex key and bits 3 to 5 the definition size. A
    // first byte of 0x21 means unsigned integer, plain text and def_sizes[4], which is 8 bytes.
    const unsigned type = types[data[0] & 3];
    const bool hex = (data[0] & 4) != 0;
    // String and octet definitions get size 0, so that the length of the value follows from the
    // text.
    const size_t def_size = type == VARL_PARAM_UTF8_STRING || type == VARL_PARAM_OCTET_STRING ? 0 : def_sizes[(data[0] >> 3) & 7];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text = bytes.c_str();  // the text up to a NUL
    VARL_PARAM defs[] = {{"v", type, nullptr, def_size, VARL_PARAM_UNMODIFIED}, VARL_PARAM_make_terminator()};
    VARL_PARAM out{};
    int found = -1;
    const int ok = VARL_PARAM_allocate_from_text(&out, defs, hex ? "hexv" : "v", bytes.data(), bytes.size(), &found);
    // The key must be reported as found even when the value does not convert.
    FUZZ_CHECK(found == 1);
    if (ok) {
        FUZZ_CHECK(std::strcmp(out.key, "v") == 0 && out.data_type == type);
        // A definition with a size fixes the width of the result, however small the number is.
        if (def_size) FUZZ_CHECK(out.data_size == def_size);
    }
    switch (type) {
    case VARL_PARAM_INTEGER:
    case VARL_PARAM_UNSIGNED_INTEGER: {
        if (!ok) break;
        // The text as a number, read here with the big-number readers.
        BIGNUM* want = nullptr;
        // The expected number comes from the same text by a separate route, so a fault in the
        // parameter code can't hide in both sides.
        const int read = hex ? BN_hex2bn(&want, text.c_str()) : BN_from_text(&want, text.c_str());
        FUZZ_CHECK(read != 0);
        // The hex reader returns how many characters it used, and it must have used them all:
        // trailing junk must not convert.
        if (hex) FUZZ_CHECK(read == static_cast<int>(text.size()));
        if (type == VARL_PARAM_UNSIGNED_INTEGER) {
            BIGNUM* got = nullptr;
            FUZZ_CHECK(VARL_PARAM_read_bignum(&out, &got) == 1);
            FUZZ_CHECK(want && got && BN_compare(want, got) == 0);
            BN_destroy(got);
        } else if (out.data_size == 4 || out.data_size == 8) {
            int64_t v = 0;
            FUZZ_CHECK(VARL_PARAM_read_int64(&out, &v) == 1);
            char* dec = want ? BN_bn2dec(want) : nullptr;
            FUZZ_CHECK(dec && std::to_string(v) == dec);
            VARL_free(dec);
        }
        BN_destroy(want);
        break;
    }
    case VARL_PARAM_UTF8_STRING:
        // Plain text always converts to a string, and the hex form is refused for this type.
        FUZZ_CHECK(ok == !hex);
        if (ok) FUZZ_CHECK(out.data_size == text.size() && std::strcmp(static_cast<const char*>(out.data), text.c_str()) == 0);
        break;
    case VARL_PARAM_OCTET_STRING:
        if (hex) {
            std::string want;
            const bool valid = pairs(text, want);
            // Conversion must succeed exactly when pairs() accepts the text, so both wrongly
            // refused and wrongly accepted input are caught.
            FUZZ_CHECK(ok == valid);
            if (ok) FUZZ_CHECK(hex_of(static_cast<const unsigned char*>(out.data), out.data_size) == want);
        } else {
            // Raw octets are compared with the full input, NUL bytes included, not with the text
            // cut at the first NUL.
            FUZZ_CHECK(ok && out.data_size == bytes.size() && std::memcmp(out.data, bytes.data(), bytes.size()) == 0);
        }
        break;
    }
    // The value was allocated by the conversion and belongs to this function only when that
    // succeeded.
    if (ok) VARL_free(out.data);
    ERR_empty_queue();
    return 0;
}
