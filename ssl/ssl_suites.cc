// The cipher-suite tables: the TLS 1.3 suites, the TLS 1.0-1.2 and DTLS
// suites and the two signalling suites, with lookups by id, wire code,
// index and standard name, and the accessors of a suite record.
#include <cstring>
#include <iterator>

#include "internal/call.h"
#include "internal/mem.h"
#include "internal/packet.h"
#include "internal/ssl_impl.h"
#include "varnel/objects.h"

namespace {

#include "ssl/ssl_suite_rows.inc"

// Checks each row's id against the one before it and rejects equality too, so a table that passes
// holds no duplicate ids. A one-row table passes because the loop starts at 1.
template <size_t N>
constexpr bool ascending(const SSL_CIPHER (&rows)[N]) {
    for (size_t i = 1; i < N; i++)
        if (rows[i - 1].id >= rows[i].id) return false;
    return true;
}
// The tables are kept in id order at build time, so the binary searches
// below need no sort at run time.
static_assert(ascending(kTls13Rows) && ascending(kTlsRows) && ascending(kSignallingRows));
// The row counts are pinned, so adding or dropping a suite in the include file fails the build
// until the number here is changed too.
static_assert(std::size(kTls13Rows) == 5 && std::size(kTlsRows) == 167 && std::size(kSignallingRows) == 2);

// Rows with usable clear are skipped. For the others the two bit counts have to agree and the top
// id byte has to be 0x03, the prefix ssl3_cipher_from_code adds and ssl3_cipher_to_code requires,
// so each usable suite in these two tables has a wire code.
template <size_t N>
constexpr bool bits_consistent(const SSL_CIPHER (&rows)[N]) {
    for (const SSL_CIPHER& c : rows)
        if (c.usable && (static_cast<uint32_t>(c.effective_bits) != c.cipher_bits || (c.id >> 24) != 0x03))
            return false;
    return true;
}
static_assert(bits_consistent(kTls13Rows) && bits_consistent(kTlsRows));

// Binary search over the half-open range [lo, hi); rows must be in ascending id order, and n of 0
// gives nullptr at once. With 5 rows the first probe is index 2: an id above that row's moves lo
// to 3, one below it moves hi to 2.
const SSL_CIPHER* search(const SSL_CIPHER* rows, size_t n, uint32_t id) {
    size_t lo = 0, hi = n;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (rows[mid].id == id) return &rows[mid];
        if (rows[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

template <size_t N>
const SSL_CIPHER* by_standard_name(const SSL_CIPHER (&rows)[N], const char* stdname) {
    for (const SSL_CIPHER& c : rows)
        if (c.standard_name != nullptr && std::strcmp(c.standard_name, stdname) == 0) return &c;
    return nullptr;
}

// {bit, object short name} rows of the NID getters.
struct BitName {
    uint32_t bit;
    const char* sn;
};
constexpr BitName kKxNames[] = {
    {SSL_kRSA, "KxRSA"},         {SSL_kECDHE, "KxECDHE"},     {SSL_kDHE, "KxDHE"},     {SSL_kECDHEPSK, "KxECDHE-PSK"},
    {SSL_kDHEPSK, "KxDHE-PSK"}, {SSL_kRSAPSK, "KxRSA_PSK"}, {SSL_kPSK, "KxPSK"},     {SSL_kSRP, "KxSRP"},
    {SSL_kGOST, "KxGOST"},       {SSL_kGOST18, "KxGOST18"},   {0, "KxANY"},
};
constexpr BitName kAuthNames[] = {
    {SSL_aRSA, "AuthRSA"},         {SSL_aECDSA, "AuthECDSA"},     {SSL_aPSK, "AuthPSK"},
    {SSL_aDSS, "AuthDSS"},         {SSL_aGOST01, "AuthGOST01"},   {SSL_aGOST12, "AuthGOST12"},
    {SSL_aSRP, "AuthSRP"},         {SSL_aNULL, "AuthNULL"},       {0, "AuthANY"},
};
// Bit n of the encryption mask; nullptr for eNULL.
constexpr const char* kCipherNames[SSL_ENC_NUM_IDX] = {
    "DES-CBC",          "DES-EDE3-CBC",     "RC4",           "RC2-CBC",        "IDEA-CBC",     nullptr,
    "AES-128-CBC",      "AES-256-CBC",      "CAMELLIA-128-CBC", "CAMELLIA-256-CBC", "gost89-cnt", "SEED-CBC",
    "id-aes128-GCM",    "id-aes256-GCM",    "id-aes128-CCM", "id-aes256-CCM",  "id-aes128-CCM", "id-aes256-CCM",
    "gost89-cnt-12",    "ChaCha20-Poly1305", "ARIA-128-GCM", "ARIA-256-GCM",   "magma-ctr-acpkm", "kuznyechik-ctr-acpkm",
};
// The digest-index table: {MAC bit, digest short name}.
constexpr BitName kDigestRows[SSL_MD_NUM_IDX] = {
    {SSL_MAC_MD5, "MD5"},
    {SSL_MAC_SHA1, "SHA1"},
    {SSL_MAC_GOST94, "md_gost94"},
    {SSL_MAC_GOST89IMIT, "gost-mac"},
    {SSL_MAC_SHA256, "SHA256"},
    {SSL_MAC_SHA384, "SHA384"},
    {SSL_MAC_GOST12, "md_gost12_256"},
    {SSL_MAC_GOST89IMIT12, "gost-mac-12"},
    {SSL_MAC_GOST12_512, "md_gost12_512"},
    {0, "MD5-SHA1"},
    {0, "SHA224"},
    {0, "SHA512"},
    {SSL_MAC_MAGMAOMAC, "magma-mac"},
    {SSL_MAC_KUZNYECHIKOMAC, "kuznyechik-mac"},
};

// Compares the whole mask, not a single bit in it, so a mask combining the bits of two rows finds
// nothing and gives 0. A mask of 0 reaches the closing row, KxANY or AuthANY.
int nid_of_bit(const BitName* rows, size_t n, uint32_t mask) {
    for (size_t i = 0; i < n; i++)
        if (rows[i].bit == mask) return OBJ_short_name_to_nid(rows[i].sn);
    return 0;
}

}  // namespace

extern "C" {

int ssl_sort_suite_tables(void) { return 1; }

// Compares instead of subtracting, because an unsigned difference turned into an int could come
// out with the wrong sign.
int ssl_cipher_row_id_order(const SSL_CIPHER* a, const SSL_CIPHER* b) {
    if (a->id == b->id) return 0;
    return a->id < b->id ? -1 : 1;
}

// Each table gets its own binary search, because the order is only established for the rows inside
// one table.
const SSL_CIPHER* ssl3_cipher_by_id(uint32_t id) {
    if (const SSL_CIPHER* c = search(kTls13Rows, std::size(kTls13Rows), id)) return c;
    if (const SSL_CIPHER* c = search(kTlsRows, std::size(kTlsRows), id)) return c;
    return search(kSignallingRows, std::size(kSignallingRows), id);
}

// Reads exactly two bytes, high byte first: 0x13, 0x01 becomes id 0x03001301.
const SSL_CIPHER* ssl3_cipher_from_code(const unsigned char* code) {
    const uint32_t id = 0x03000000u | (static_cast<uint32_t>(code[0]) << 8) | code[1];
    return ssl3_cipher_by_id(id);
}

// Writes the low 16 bits of the id. A suite whose top id byte is not 0x03 is passed over: nothing
// is written, *len is 0 and the call still succeeds, so a caller has to look at *len to learn
// whether a suite went out. When the write fails, *len is not set.
int ssl3_cipher_to_code(const SSL_CIPHER* c, WPACKET* pkt, size_t* len) {
    if ((c->id & 0xff000000u) != 0x03000000u) {
        *len = 0;
        return 1;
    }
    if (!WPACKET_put_bytes_u16(pkt, c->id & 0xffff)) return 0;
    *len = 2;
    return 1;
}

// Counts kTlsRows only; the TLS 1.3 and signalling rows are not reachable through ssl3_cipher_at.
int ssl3_cipher_count(void) { return static_cast<int>(std::size(kTlsRows)); }

// Walks the table backwards, from the highest id down: with 167 rows, index 0 gives row 166 and
// index 166 gives row 0. An index of 167 or more gives nullptr.
const SSL_CIPHER* ssl3_cipher_at(unsigned int i) {
    constexpr unsigned int n = std::size(kTlsRows);
    return i < n ? &kTlsRows[n - 1 - i] : nullptr;
}

size_t ssl_tls13_cipher_count(void) { return std::size(kTls13Rows); }
const SSL_CIPHER* ssl_tls13_cipher_at(size_t i) { return i < std::size(kTls13Rows) ? &kTls13Rows[i] : nullptr; }

const SSL_CIPHER* ssl3_cipher_by_standard_name(const char* stdname) {
    if (stdname == nullptr) return nullptr;
    if (const SSL_CIPHER* c = by_standard_name(kTls13Rows, stdname)) return c;
    if (const SSL_CIPHER* c = by_standard_name(kTlsRows, stdname)) return c;
    return by_standard_name(kSignallingRows, stdname);
}

const char* SSL_CIPHER_name_for_standard_name(const char* stdname) {
    const SSL_CIPHER* c = ssl3_cipher_by_standard_name(stdname);
    return c != nullptr ? c->name : "(NONE)";
}

const SSL_CIPHER* SSL_CIPHER_find_by_code(SSL* s, const unsigned char* code) {
    return tamzel::call(s->method->cipher_from_code, code);
}

// A nonzero all lets through rows that are known but not usable; with 0 they look the same as an
// unknown code.
const SSL_CIPHER* SSL_cipher_by_code_checked(SSL* s, const unsigned char* code, int all) {
    const SSL_CIPHER* c = SSL_CIPHER_find_by_code(s, code);
    if (c == nullptr || (c->usable == 0 && all == 0)) return nullptr;
    return c;
}

const char* SSL_CIPHER_name_of(const SSL_CIPHER* c) { return c != nullptr ? c->name : "(NONE)"; }

// Can return nullptr for a suite without a standard name; "(NONE)" is only for a null suite.
const char* SSL_CIPHER_standard_name_of(const SSL_CIPHER* c) {
    if (c == nullptr) return "(NONE)";
    return c->standard_name;
}

const char* SSL_CIPHER_version_text(const SSL_CIPHER* c) {
    if (c == nullptr) return "(NONE)";
    // TLS 1.0 reads as "TLSv1.0" here, unlike the protocol's own text.
    if (c->tls_low == TLS1_VERSION) return "TLSv1.0";
    return ssl_version_text(c->tls_low);
}

int SSL_CIPHER_bits_of(const SSL_CIPHER* c, int* alg_bits) {
    if (c == nullptr) return 0;
    if (alg_bits != nullptr) *alg_bits = static_cast<int>(c->cipher_bits);
    return c->effective_bits;
}

uint32_t SSL_CIPHER_id_of(const SSL_CIPHER* c) { return c->id; }
uint16_t SSL_CIPHER_protocol_id_of(const SSL_CIPHER* c) { return static_cast<uint16_t>(c->id & 0xffff); }

int SSL_CIPHER_kx_nid(const SSL_CIPHER* c) { return nid_of_bit(kKxNames, std::size(kKxNames), c->kx_mask); }
int SSL_CIPHER_auth_nid(const SSL_CIPHER* c) { return nid_of_bit(kAuthNames, std::size(kAuthNames), c->auth_mask); }

// Looks for the one position whose bit equals the whole mask and uses it as the index into
// kCipherNames. Positions 14 and 16 share a name, as do 15 and 17, so the NID does not tell those
// suites apart.
int SSL_CIPHER_cipher_nid(const SSL_CIPHER* c) {
    if (c == nullptr) return 0;
    for (int i = 0; i < SSL_ENC_NUM_IDX; i++)
        if (c->enc_mask == (1u << i)) return kCipherNames[i] != nullptr ? OBJ_short_name_to_nid(kCipherNames[i]) : 0;
    return 0;
}

// Skips rows with bit 0; otherwise a suite whose mac_mask is 0 would match the MD5-SHA1 row.
int SSL_CIPHER_digest_nid(const SSL_CIPHER* c) {
    for (const BitName& row : kDigestRows)
        if (row.bit != 0 && row.bit == c->mac_mask) return OBJ_short_name_to_nid(row.sn);
    return 0;
}

int ssl_cipher_row_nid(int idx) {
    if (idx < 0 || idx >= SSL_ENC_NUM_IDX || kCipherNames[idx] == nullptr) return 0;
    return OBJ_short_name_to_nid(kCipherNames[idx]);
}
int ssl_digest_row_nid(int idx) {
    return idx >= 0 && idx < SSL_MD_NUM_IDX ? OBJ_short_name_to_nid(kDigestRows[idx].sn) : 0;
}
uint32_t ssl_digest_row_mac_bit(uint32_t idx) { return idx < SSL_MD_NUM_IDX ? kDigestRows[idx].bit : 0; }

// The low byte of digest_pair is an index into kDigestRows, not a mask: 4 selects SHA256 and 5
// selects SHA384. An index past the table gives nullptr.
const EVP_MD* SSL_CIPHER_handshake_digest_of(const SSL_CIPHER* c) {
    const uint32_t idx = c->digest_pair & 0xff;
    if (idx >= SSL_MD_NUM_IDX) return nullptr;
    return EVP_find_digest_by_name(kDigestRows[idx].sn);
}

int SSL_CIPHER_aead_flag(const SSL_CIPHER* c) { return (c->mac_mask & SSL_MAC_AEAD) != 0; }

// Orderings of suite records by their id as unsigned numbers.
int ssl_cipher_id_compare(const SSL_CIPHER* a, const SSL_CIPHER* b) { return ssl_cipher_row_id_order(a, b); }

int ssl_cipher_row_compare(const void* a, const void* b) {
    return ssl_cipher_row_id_order(static_cast<const SSL_CIPHER*>(a), static_cast<const SSL_CIPHER*>(b));
}

int ssl_cipher_ptr_id_compare(const SSL_CIPHER* const* a, const SSL_CIPHER* const* b) {
    return ssl_cipher_row_id_order(*a, *b);
}

// Reads only the id of key; table must be in ascending id order, as the built-in ones are.
const SSL_CIPHER* ssl_cipher_row_search(const SSL_CIPHER* key, const SSL_CIPHER* table, size_t rows) {
    return search(table, rows, key->id);
}

}  // extern "C"
