// The MAC of a CBC-padded TLS or SSLv3 record in constant time: every
// payload byte is read and the same number of blocks is hashed whatever the
// real data length, which only masks select.
#include <cstring>

#include "internal/cells.h"
#include "internal/constant_time.h"
#include "internal/ssl_record_mac.h"
#include "internal/wiped.h"
#include "internal/word_io.h"

namespace {

namespace ct = tamzel::ct;
namespace word = tamzel::word;

// Computes a record MAC by driving the compression function directly, so that the number of calls
// depends on public sizes and not on data_size. varl_tls_cbc_record_mac picks a Row by digest name
// and hands it to record_mac. That hashes the blocks which are full whatever the padding, then a
// fixed number of further ones, where masks place the end marker and the length field and keep the
// one chaining value that is the inner digest. The outer hash goes through EVP. The counter here
// is raised by run_block.
TAMZEL_CELL(unsigned long, block_calls, 0);

constexpr size_t kMaxPayload = 0x100000;
constexpr size_t kMaxSecret = 128;
constexpr size_t kTlsHeader = 13;

// One digest's functions and byte counts. begin, absorb and finish shorten a long secret, and
// begin also starts the inner hash; compress and raw do the record itself. ssl3_pad is how many
// pad bytes SSLv3 puts after the secret.
template <class State>
struct Row {
    int (*begin)(State*);
    int (*absorb)(State*, const void*, size_t);
    int (*finish)(unsigned char*, State*);
    void (*compress)(State*, const unsigned char*);
    void (*raw)(const State*, unsigned char*);
    size_t block, mac, length_field;
    bool little_endian;
    size_t ssl3_pad;
};

// Counts only the compressions made through here, not those inside absorb, finish or the EVP
// calls.
template <class State>
void run_block(const Row<State>& row, State* s, const unsigned char* block) {
    row.compress(s, block);
    ++*block_calls;
}

template <class State>
int record_mac(const Row<State>& row, const EVP_MD* md, unsigned char* out, size_t* outl,
               const unsigned char* header, const unsigned char* data, size_t data_size, size_t payload,
               const unsigned char* secret, size_t secret_len, bool ssl3) {  // CT: data_size
    const size_t B = row.block, S = row.mac, L = row.length_field;
    tamzel::Wiped<State> state;
    if (!row.begin(&state)) return 0;
    // For SSLv3 the header passed in already holds the secret and its pad, followed by 11 bytes.
    // With MD5 that is 16 + 48 + 11 = 75, which runs into a second block.
    const size_t H = ssl3 ? secret_len + row.ssl3_pad + 11 : kTlsHeader;
    // Bounds the blocks in which the message may end, since the MAC and up to 256 padding bytes
    // follow the data. SHA1 under TLS gives (64 + 20 + 255) / 64 + 1 = 6.
    const size_t variance = ssl3 ? 2 : (B + S + 255) / B + 1;
    const size_t len = payload + H;
    // payload counts data, MAC and padding together; without this test the subtraction below would
    // wrap.
    if (len < S + 1) return 0;
    const size_t max_mac_bytes = len - S - 1;
    // Blocks of the longest possible message, with its 0x80 byte and length field. SHA1 with a TLS
    // payload of 512 has len 525 and max_mac_bytes 504, so (504 + 1 + 8 + 63) / 64 = 9.
    const size_t blocks = (max_mac_bytes + 1 + L + B - 1) / B;

    // mac_end and all that comes from it are secret: use them in masks and arithmetic, not in a
    // branch or an index.
    const size_t mac_end = data_size + H;
    const size_t pos = mac_end % B;
    const size_t index_a = mac_end / B;
    // The length field ends this block. With B 64 and L 8, pos 55 keeps it in the block of the
    // 0x80 byte, while pos 56 moves it to the next.
    const size_t index_b = (mac_end + L) / B;

    size_t starting = 0, k = 0;
    // In the SHA1 example 9 > 6 gives starting 3 and k 192; the shortest message ends at 512 - 20
    // - 256 + 13 = 249, so those 192 bytes are message bytes for any padding. The extra 1 for
    // SSLv3 makes starting at least 2, as its header spans two blocks.
    if (blocks > variance + (ssl3 ? 1 : 0)) {
        starting = blocks - variance;
        k = B * starting;
    }

    tamzel::SecretBuffer<128> pad{};
    tamzel::SecretBuffer<64> hashed_key{};
    size_t bits = 8 * mac_end;
    if (!ssl3) {
        if (secret_len > kMaxSecret) return 0;
        // A secret longer than the block is hashed first, as HMAC does.
        if (secret_len > B) {
            tamzel::Wiped<State> ks;
            if (!row.begin(&ks) || !row.absorb(&ks, secret, secret_len) || !row.finish(hashed_key, &ks)) return 0;
            secret = hashed_key;
            secret_len = S;
        }
        if (secret_len) std::memcpy(pad, secret, secret_len);
        for (size_t i = 0; i < B; i++) pad.get()[i] ^= 0x36;
        run_block(row, &state.get(), pad);
        // The pad block is part of the inner message, so the length field must count it.
        bits += 8 * B;
    }

    // kMaxPayload keeps the bit count within 32 bits, so the rest of the field stays zero.
    unsigned char length_bytes[16] = {};
    if (row.little_endian)
        word::store_le32(length_bytes, static_cast<uint32_t>(bits));
    else
        word::store_be32(length_bytes + L - 4, static_cast<uint32_t>(bits));

    tamzel::SecretBuffer<128> first{};
    if (k > 0) {
        if (!ssl3) {
            std::memcpy(first, header, kTlsHeader);
            std::memcpy(&first.get()[kTlsHeader], data, B - kTlsHeader);
            run_block(row, &state.get(), first);
            // The header took the first 13 bytes of block 0, so block i begins 13 bytes earlier in
            // data.
            for (size_t i = 1; i < k / B; i++) run_block(row, &state.get(), data + B * i - kTlsHeader);
        } else {
            if (H <= B) return 0;
            run_block(row, &state.get(), header);
            const size_t rest = H - B;
            std::memcpy(first, header + B, rest);
            std::memcpy(&first.get()[rest], data, B - rest);
            run_block(row, &state.get(), first);
            // The header and the start of data already made two blocks, hence one round fewer than
            // for TLS.
            for (size_t i = 1; i < k / B - 1; i++) run_block(row, &state.get(), data + B * i - rest);
        }
    }

    tamzel::SecretBuffer<64> mac_out{};
    tamzel::SecretBuffer<128> block;
    // Runs variance + 1 times, whatever data_size is.
    for (size_t i = starting; i <= starting + variance; i++) {
        const unsigned char is_a = static_cast<unsigned char>(ct::eq<size_t>(i, index_a));
        const unsigned char is_b = static_cast<unsigned char>(ct::eq<size_t>(i, index_b));
        for (size_t j = 0; j < B; j++, k++) {
            unsigned char b = 0;
            if (k < H)  // public: positions only
                b = header[k];
            else if (k < payload + H)
                b = data[k - H];
            // In block index_a the byte at pos becomes 0x80 and those after it 0; in other blocks
            // both masks are 0 and change nothing.
            const unsigned char past_c = is_a & static_cast<unsigned char>(ct::ge<size_t>(j, pos));
            const unsigned char past_c1 = is_a & static_cast<unsigned char>(ct::ge<size_t>(j, pos + 1));
            b = ct::select<unsigned char>(past_c, 0x80, b);
            b &= static_cast<unsigned char>(~past_c1);
            // In the length block, when it is not the 0x80 block, only zeros.
            b &= static_cast<unsigned char>(~is_b | is_a);
            if (j >= B - L) b = ct::select<unsigned char>(is_b, length_bytes[j - (B - L)], b);
            block.get()[j] = b;
        }
        run_block(row, &state.get(), block);
        row.raw(&state.get(), block);
        // Each block's chaining value is read, but is_b lets through only the one after the length
        // block; the others add zeros.
        for (size_t j = 0; j < S; j++) mac_out.get()[j] |= block.get()[j] & is_b;
    }

    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (!ctx) return 0;
    int ok = EVP_DigestInitEngine(ctx, md, nullptr);
    if (ok && !ssl3) {
        // Turns the inner pad into the outer one without the secret: 0x36 ^ 0x6a is 0x5c.
        for (size_t i = 0; i < B; i++) pad.get()[i] ^= 0x6a;
        ok = EVP_DigestUpdate(ctx, pad, B) && EVP_DigestUpdate(ctx, mac_out, S);
    } else if (ok) {
        // Sized for the largest ssl3_pad, the 48 of MD5.
        unsigned char pad2[48];
        std::memset(pad2, 0x5c, sizeof pad2);
        ok = EVP_DigestUpdate(ctx, secret, secret_len) && EVP_DigestUpdate(ctx, pad2, row.ssl3_pad) &&
             EVP_DigestUpdate(ctx, mac_out, S);
    }
    unsigned int n = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, out, &n);
    EVP_MD_CTX_dispose(ctx);
    if (ok && outl) *outl = n;
    return ok;
}

constexpr Row<MD5_STATE> kMd5 = {MD5_begin, MD5_absorb, MD5_finish, MD5_compress, varl_cbc_md5_final_raw,
                             64, 16, 8, true, 48};
constexpr Row<SHA1_STATE> kSha1 = {SHA1_begin, SHA1_absorb, SHA1_finish, SHA1_compress, varl_cbc_sha1_final_raw,
                               64, 20, 8, false, 40};
// SHA-224 uses the SHA-256 compression and its 32-byte raw output, of which mac keeps the first
// 28.
constexpr Row<SHA256_STATE> kSha224 = {SHA224_begin, SHA224_absorb, SHA224_finish, SHA256_compress,
                                   varl_cbc_sha256_final_raw, 64, 28, 8, false, 40};
constexpr Row<SHA256_STATE> kSha256 = {SHA256_begin, SHA256_absorb, SHA256_finish, SHA256_compress,
                                   varl_cbc_sha256_final_raw, 64, 32, 8, false, 40};
constexpr Row<SHA512_STATE> kSha384 = {SHA384_begin, SHA384_absorb, SHA384_finish, SHA512_compress,
                                   varl_cbc_sha512_final_raw, 128, 48, 16, false, 40};
constexpr Row<SHA512_STATE> kSha512 = {SHA512_begin, SHA512_absorb, SHA512_finish, SHA512_compress,
                                   varl_cbc_sha512_final_raw, 128, 64, 16, false, 40};

}  // namespace

extern "C" {

// Like the three below, writes the chaining words as they stand, with no padding step, in the
// digest's own byte order.
void varl_cbc_md5_final_raw(const MD5_STATE* s, unsigned char* out) {
    word::store_le32(out, s->A);
    word::store_le32(out + 4, s->B);
    word::store_le32(out + 8, s->C);
    word::store_le32(out + 12, s->D);
}

void varl_cbc_sha1_final_raw(const SHA1_STATE* s, unsigned char* out) {
    for (int i = 0; i < 5; i++) word::store_be32(out + 4 * i, s->h[i]);
}

void varl_cbc_sha256_final_raw(const SHA256_STATE* s, unsigned char* out) {
    for (int i = 0; i < 8; i++) word::store_be32(out + 4 * i, s->h[i]);
}

void varl_cbc_sha512_final_raw(const SHA512_STATE* s, unsigned char* out) {
    for (int i = 0; i < 8; i++) word::store_be64(out + 8 * i, s->h[i]);
}

unsigned long varl_tls_cbc_record_mac_blocks(void) { return *block_calls; }

int varl_tls_cbc_record_mac(const EVP_MD* md, unsigned char* out, size_t* outl, const unsigned char* header,
                            const unsigned char* data, size_t data_size, size_t payload_size,
                            const unsigned char* secret, size_t secret_len, int ssl3) {
    if (payload_size >= kMaxPayload || !md) return 0;
    const bool s3 = ssl3 != 0;
    auto run = [&](const auto& row) {
        return record_mac(row, md, out, outl, header, data, data_size, payload_size, secret, secret_len, s3);
    };
    if (EVP_MD_matches_name(md, "MD5")) return run(kMd5);
    if (EVP_MD_matches_name(md, "SHA1")) return run(kSha1);
    if (EVP_MD_matches_name(md, "SHA2-224")) return run(kSha224);
    if (EVP_MD_matches_name(md, "SHA2-256")) return run(kSha256);
    if (EVP_MD_matches_name(md, "SHA2-384")) return run(kSha384);
    if (EVP_MD_matches_name(md, "SHA2-512")) return run(kSha512);
    if (outl) *outl = 0;
    return 0;
}

}  // extern "C"
