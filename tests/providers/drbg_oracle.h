// CTR_DRBG and Hash_DRBG written step by step from their published
// definitions, over the library's AES block function and one-shot digests:
// the reference the mechanisms are compared with at every size.
#ifndef TAMZEL_TESTS_PROVIDERS_DRBG_ORACLE_H
#define TAMZEL_TESTS_PROVIDERS_DRBG_ORACLE_H

#include <string>

#include "support/hex.h"
#include "varnel/aes.h"
#include "varnel/evp.h"

namespace tamzel_test {

// Joins the parts in the order given. A braced part such as {0x80} is a one-byte string.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// a += b modulo 2^(8 * a.size()), both big-endian.
inline void add_into(Bytes& a, const Bytes& b) {
    // Works from the last byte to the first. A shorter b counts as if it had leading zeros, and
    // the final carry is dropped: 00 ff plus 01 gives 01 00, and ff ff plus 01 gives 00 00.
    unsigned carry = 0;
    for (size_t i = 0; i < a.size(); i++) {
        size_t ai = a.size() - 1 - i;
        unsigned s = a[ai] + carry + (i < b.size() ? b[b.size() - 1 - i] : 0);
        a[ai] = static_cast<uint8_t>(s);
        carry = s >> 8;
    }
}

// One digest over the bytes, through the library's one-shot call.
inline Bytes digest_of(const EVP_MD* md, const Bytes& in) {
    // Room for a digest of up to 64 bytes, cut afterwards to the length reported.
    Bytes out(64);
    unsigned int len = 0;
    EVP_DigestOneShot(in.data(), in.size(), out.data(), &len, md, nullptr);
    out.resize(len);
    return out;
}

class CtrOracle {
public:
    // The seed length is the key length plus one 16-byte AES block, since a seed replaces K_ and
    // V_ together: 32 + 16 = 48 for AES-256.
    CtrOracle(size_t keylen, bool df) : keylen_(keylen), seedlen_(keylen + 16), df_(df) {}

    void instantiate(const Bytes& entropy, const Bytes& nonce, const Bytes& pers) {
        // Without the derivation function the nonce plays no part, and the personalisation string
        // is XORed into the entropy.
        Bytes seed = df_ ? block_cipher_df(cat({entropy, nonce, pers}), seedlen_) : xor_pad(entropy, pers);
        K_.assign(keylen_, 0);
        V_.assign(16, 0);
        update(seed);
    }
    void reseed(const Bytes& entropy, const Bytes& adin) {
        // K_ and V_ are not cleared here, so the new seed is mixed into the old state.
        update(df_ ? block_cipher_df(cat({entropy, adin}), seedlen_) : xor_pad(entropy, adin));
    }
    Bytes generate(size_t n, const Bytes& adin) {
        // Stays all zero when there is no additional input. The closing update still runs with it,
        // so the state moves on after each request, even one for 0 bytes.
        Bytes a(seedlen_, 0);
        if (!adin.empty()) {
            a = df_ ? block_cipher_df(adin, seedlen_) : xor_pad(Bytes(seedlen_, 0), adin);
            update(a);
        }
        Bytes out;
        while (out.size() < n) {
            // V_ is stepped before it is encrypted, so the first block comes from V_ + 1. What the
            // last block has beyond n is thrown away.
            inc(V_);
            Bytes b = enc(K_, V_);
            out.insert(out.end(), b.begin(), b.end());
        }
        out.resize(n);
        update(a);
        return out;
    }

private:
    static void inc(Bytes& v) {
        // Big-endian increment: a byte that wraps to 0 passes the carry to the one before it, and
        // a block of all ff becomes all zero.
        for (size_t i = v.size(); i-- > 0;)
            if (++v[i] != 0) break;
    }
    static Bytes enc(const Bytes& key, const Bytes& block) {
        AES_SCHED s;
        AES_prepare_encrypt_schedule(key.data(), static_cast<int>(key.size() * 8), &s);
        Bytes out(16);
        AES_encrypt_block(block.data(), out.data(), &s);
        return out;
    }
    Bytes xor_pad(Bytes a, const Bytes& b) const {
        // Both inputs are fitted to the seed length: short ones count as zero-padded, and bytes
        // past it are ignored.
        a.resize(seedlen_, 0);
        for (size_t i = 0; i < b.size() && i < seedlen_; i++) a[i] ^= b[i];
        return a;
    }
    // Takes at least seedlen_ bytes. With a 24-byte key the seed is 40 bytes, so three blocks are
    // made and 48 bytes cut to 40. K_ is replaced after the loop because the blocks must come from
    // the old key.
    void update(const Bytes& provided) {
        Bytes temp;
        while (temp.size() < seedlen_) {
            inc(V_);
            Bytes b = enc(K_, V_);
            temp.insert(temp.end(), b.begin(), b.end());
        }
        temp.resize(seedlen_);
        for (size_t i = 0; i < seedlen_; i++) temp[i] ^= provided[i];
        K_.assign(temp.begin(), temp.begin() + static_cast<long>(keylen_));
        V_.assign(temp.begin() + static_cast<long>(keylen_), temp.end());
    }
    // CBC-MAC from a zero block. The data length must be a multiple of 16, which the padding in
    // block_cipher_df ensures.
    Bytes bcc(const Bytes& key, const Bytes& data) const {
        Bytes chain(16, 0);
        for (size_t off = 0; off < data.size(); off += 16) {
            for (size_t i = 0; i < 16; i++) chain[i] ^= data[off + i];
            chain = enc(key, chain);
        }
        return chain;
    }
    Bytes block_cipher_df(const Bytes& input, size_t out_len) const {
        // Input length and output length in bytes, the input, then 0x80 and zeros up to a full
        // block. 32 bytes of input make 4 + 4 + 32 + 1 = 41, padded to 48.
        Bytes s = cat({be32(static_cast<uint32_t>(input.size())), be32(static_cast<uint32_t>(out_len)), input, {0x80}});
        while (s.size() % 16) s.push_back(0);
        Bytes key(keylen_);
        for (size_t i = 0; i < keylen_; i++) key[i] = static_cast<uint8_t>(i);
        Bytes temp;
        // Each pass differs in the counter block put before the data. A 16-byte key needs two
        // passes, 24-byte and 32-byte keys need three.
        for (uint32_t i = 0; temp.size() < keylen_ + 16; i++) {
            Bytes iv = be32(i);
            iv.resize(16, 0);
            Bytes b = bcc(key, cat({iv, s}));
            temp.insert(temp.end(), b.begin(), b.end());
        }
        Bytes k(temp.begin(), temp.begin() + static_cast<long>(keylen_));
        Bytes x(temp.begin() + static_cast<long>(keylen_), temp.begin() + static_cast<long>(keylen_ + 16));
        Bytes out;
        while (out.size() < out_len) {
            x = enc(k, x);
            out.insert(out.end(), x.begin(), x.end());
        }
        out.resize(out_len);
        return out;
    }

    size_t keylen_, seedlen_;
    bool df_;
    Bytes K_, V_;
};

class HashOracle {
public:
    explicit HashOracle(const char* digest) : md_(EVP_MD_obtain(nullptr, digest, nullptr)) {
        outlen_ = static_cast<size_t>(EVP_MD_get_size(md_));
        // Seed length in bytes: 440 bits for digests of up to 32 bytes, 888 bits for longer ones.
        seedlen_ = outlen_ <= 32 ? 55 : 111;
    }
    ~HashOracle() { EVP_MD_release(md_); }
    // The destructor releases md_, so a copy would release it twice.
    HashOracle(const HashOracle&) = delete;
    HashOracle& operator=(const HashOracle&) = delete;

    void instantiate(const Bytes& entropy, const Bytes& nonce, const Bytes& pers) {
        V_ = hash_df(cat({entropy, nonce, pers}));
        // C_ is derived from the new V_, so V_ has to be set first.
        C_ = hash_df(cat({{0x00}, V_}));
        counter_ = 1;
    }
    void reseed(const Bytes& entropy, const Bytes& adin) {
        V_ = hash_df(cat({{0x01}, V_, entropy, adin}));
        C_ = hash_df(cat({{0x00}, V_}));
        counter_ = 1;
    }
    Bytes generate(size_t n, const Bytes& adin) {
        if (!adin.empty()) add_into(V_, hash(cat({{0x02}, V_, adin})));
        // The output loop counts up in a copy, so V_ is still the value that the closing hash
        // needs.
        Bytes data = V_, out;
        while (out.size() < n) {
            Bytes w = hash(data);
            out.insert(out.end(), w.begin(), w.end());
            add_into(data, {0x01});
        }
        out.resize(n);
        // Taken before the three additions change V_. The counter is added before it is stepped,
        // so the first request after seeding adds 1.
        Bytes h = hash(cat({{0x03}, V_}));
        add_into(V_, h);
        add_into(V_, C_);
        add_into(V_, be32(counter_));
        counter_++;
        return out;
    }

private:
    Bytes hash(const Bytes& in) const { return digest_of(md_, in); }
    Bytes hash_df(const Bytes& input) const {
        Bytes out;
        // For SHA-256 two passes give 64 bytes, cut to 55. The length field holds bits, here 440.
        for (uint8_t counter = 1; out.size() < seedlen_; counter++) {
            Bytes h = hash(cat({{counter}, be32(static_cast<uint32_t>(seedlen_ * 8)), input}));
            out.insert(out.end(), h.begin(), h.end());
        }
        out.resize(seedlen_);
        return out;
    }

    EVP_MD* md_;
    size_t outlen_, seedlen_;
    Bytes V_, C_;
    uint32_t counter_ = 1;
};

// HMAC over the library's one-shot digest, and HMAC_DRBG over it.
class HmacOracle {
public:
    explicit HmacOracle(const char* digest) : md_(EVP_MD_obtain(nullptr, digest, nullptr)) {
        outlen_ = static_cast<size_t>(EVP_MD_get_size(md_));
    }
    ~HmacOracle() { EVP_MD_release(md_); }
    HmacOracle(const HmacOracle&) = delete;
    HmacOracle& operator=(const HmacOracle&) = delete;

    void instantiate(const Bytes& entropy, const Bytes& nonce, const Bytes& pers) {
        K_.assign(outlen_, 0x00);
        V_.assign(outlen_, 0x01);
        update(cat({entropy, nonce, pers}));
    }
    void reseed(const Bytes& entropy, const Bytes& adin) { update(cat({entropy, adin})); }
    Bytes generate(size_t n, const Bytes& adin) {
        if (!adin.empty()) update(adin);
        Bytes out;
        while (out.size() < n) {
            V_ = hmac(K_, V_);
            out.insert(out.end(), V_.begin(), V_.end());
        }
        out.resize(n);
        // The same additional input goes in again after the output. When it is empty, update still
        // makes its first pass and changes the state.
        update(adin);
        return out;
    }

private:
    Bytes hash(const Bytes& in) const { return digest_of(md_, in); }
    Bytes hmac(const Bytes& key, const Bytes& data) const {
        size_t block = static_cast<size_t>(EVP_MD_get_block_size(md_));
        // A key longer than the digest's block is hashed first; the result is then zero-padded to
        // the block length.
        Bytes k = key.size() > block ? hash(key) : key;
        k.resize(block, 0);
        Bytes ipad(block), opad(block);
        for (size_t i = 0; i < block; i++) {
            ipad[i] = k[i] ^ 0x36;
            opad[i] = k[i] ^ 0x5c;
        }
        return hash(cat({opad, hash(cat({ipad, data}))}));
    }
    void update(const Bytes& provided) {
        // V_ is recomputed under the new K_, so the order of the two lines matters. The second
        // pass, marked 0x01, is left out when there is no data.
        K_ = hmac(K_, cat({V_, {0x00}, provided}));
        V_ = hmac(K_, V_);
        if (provided.empty()) return;
        K_ = hmac(K_, cat({V_, {0x01}, provided}));
        V_ = hmac(K_, V_);
    }

    EVP_MD* md_;
    size_t outlen_;
    Bytes K_, V_;
};

}  // namespace tamzel_test

#endif
