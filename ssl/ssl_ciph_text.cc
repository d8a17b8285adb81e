// The one-line description of a suite and the texts of its four masks.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/ssl_impl.h"

namespace {

// Turns the masks of a suite into fixed texts and joins them into one padded line. Each mask has
// its own table of MaskText rows, and the SSL_CIPHER_*_text functions search it through text and
// text_of. SSL_CIPHER_description calls all four and formats the line into a buffer.
struct MaskText {
    uint32_t mask;
    const char* text;
};

// Compares the whole mask, not single bits, so a combination needs a row of its own: SSL_aGOST01
// with SSL_aGOST12 gives GOST12, but SSL_aGOST12 alone gives "unknown". The result is a constant
// string that must not be freed.
const char* text_of(const MaskText* rows, size_t n, uint32_t mask) {
    for (size_t i = 0; i < n; i++)
        if (rows[i].mask == mask) return rows[i].text;
    return "unknown";
}

// The zero row covers suites that leave the key exchange open; the cipher and MAC tables have
// none, so a zero mask there reads "unknown".
constexpr MaskText kKx[] = {
    {0, "any"},          {SSL_kRSA, "RSA"},     {SSL_kDHE, "DH"},          {SSL_kECDHE, "ECDH"},
    {SSL_kPSK, "PSK"},   {SSL_kGOST, "GOST"},   {SSL_kSRP, "SRP"},         {SSL_kRSAPSK, "RSAPSK"},
    {SSL_kECDHEPSK, "ECDHEPSK"}, {SSL_kDHEPSK, "DHEPSK"}, {SSL_kGOST18, "GOST18"},
};
constexpr MaskText kAuth[] = {
    {0, "any"},           {SSL_aRSA, "RSA"},         {SSL_aDSS, "DSS"},
    {SSL_aNULL, "None"},  {SSL_aECDSA, "ECDSA"},     {SSL_aPSK, "PSK"},
    {SSL_aGOST01, "GOST01"}, {SSL_aGOST01 | SSL_aGOST12, "GOST12"}, {SSL_aSRP, "SRP"},
};
constexpr MaskText kEnc[] = {
    {SSL_ENC_DES, "DES(56)"},
    {SSL_ENC_3DES, "3DES(168)"},
    {SSL_ENC_RC4, "RC4(128)"},
    {SSL_ENC_RC2, "RC2(128)"},
    {SSL_ENC_IDEA, "IDEA(128)"},
    {SSL_ENC_eNULL, "None"},
    {SSL_ENC_AES128CBC, "AES(128)"},
    {SSL_ENC_AES256CBC, "AES(256)"},
    {SSL_ENC_CAMELLIA128, "Camellia(128)"},
    {SSL_ENC_CAMELLIA256, "Camellia(256)"},
    {SSL_ENC_GOST89CNT, "GOST89(256)"},
    {SSL_ENC_SEED, "SEED(128)"},
    {SSL_ENC_AESGCM128, "AESGCM(128)"},
    {SSL_ENC_AESGCM256, "AESGCM(256)"},
    {SSL_ENC_AESCCM128, "AESCCM(128)"},
    {SSL_ENC_AESCCM256, "AESCCM(256)"},
    {SSL_ENC_AESCCM8_128, "AESCCM8(128)"},
    {SSL_ENC_AESCCM8_256, "AESCCM8(256)"},
    {SSL_ENC_GOST89CNT12, "GOST89(256)"},
    {SSL_ENC_CHACHA20, "CHACHA20/POLY1305(256)"},
    {SSL_ENC_ARIAGCM128, "ARIAGCM(128)"},
    {SSL_ENC_ARIAGCM256, "ARIAGCM(256)"},
    {SSL_ENC_MAGMA, "MAGMA"},
    {SSL_ENC_KUZNYECHIK, "KUZNYECHIK"},
};
constexpr MaskText kMac[] = {
    {SSL_MAC_MD5, "MD5"},         {SSL_MAC_SHA1, "SHA1"},           {SSL_MAC_GOST94, "GOST94"},
    {SSL_MAC_GOST89IMIT, "GOST89"}, {SSL_MAC_GOST89IMIT12, "GOST89"}, {SSL_MAC_SHA256, "SHA256"},
    {SSL_MAC_SHA384, "SHA384"},   {SSL_MAC_AEAD, "AEAD"},           {SSL_MAC_GOST12, "GOST2012"},
    {SSL_MAC_GOST12_512, "GOST2012"},
};

// Takes the row count from the array type, so a table can grow without a size to update.
template <size_t N>
const char* text(const MaskText (&rows)[N], uint32_t mask) {
    return text_of(rows, N, mask);
}

constexpr size_t kDescriptionSize = 128;

}  // namespace

extern "C" {

const char* SSL_CIPHER_kx_text(const SSL_CIPHER* c) { return text(kKx, c->kx_mask); }
const char* SSL_CIPHER_auth_text(const SSL_CIPHER* c) { return text(kAuth, c->auth_mask); }
const char* SSL_CIPHER_enc_text(const SSL_CIPHER* c) { return text(kEnc, c->enc_mask); }
const char* SSL_CIPHER_mac_text(const SSL_CIPHER* c) { return text(kMac, c->mac_mask); }

// With a null buf the line is allocated and the caller must free it. A caller's own buffer must
// hold at least 128 bytes; a smaller one gives null with no error raised.
char* SSL_CIPHER_description(const SSL_CIPHER* c, char* buf, int len) {
    if (buf == nullptr) {
        buf = static_cast<char*>(VARL_malloc(kDescriptionSize));
        if (buf == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        len = static_cast<int>(kDescriptionSize);
    } else if (len < static_cast<int>(kDescriptionSize)) {
        return nullptr;
    }
    // The widths are minimums: padded out, the line takes 96 characters with its newline, which
    // leaves 31 of the 128 bytes for longer values after the terminator.
    BIO_format_into(buf, static_cast<size_t>(len), "%-30s %-7s Kx=%-8s Au=%-5s Enc=%-22s Mac=%-4s\n", c->name,
                    ssl_version_text(c->tls_low), SSL_CIPHER_kx_text(c), SSL_CIPHER_auth_text(c),
                    SSL_CIPHER_enc_text(c), SSL_CIPHER_mac_text(c));
    return buf;
}

}  // extern "C"
