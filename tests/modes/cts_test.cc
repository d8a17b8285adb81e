// CBC ciphertext stealing: RFC 3962 for the swap form, the NIST form by its
// relation to it, both forms (block and CBC function) of each, round trips.
#include <gtest/gtest.h>

#include <cstring>

#include "aes/aes_sets.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

using Fn = size_t (*)(const unsigned char*, unsigned char*, size_t, const void*, unsigned char*, BLOCK128_FN);
using CbcFn = size_t (*)(const unsigned char*, unsigned char*, size_t, const void*, unsigned char*,
                         CBC128_STREAM_FN);

// The CBC-function forms run over the AltiVec set's CBC function; the block
// forms over the table set.
struct Keys {
    // The schedules are passed on as const void*, so the compiler cannot catch one paired with the
    // other set's function: enc and dec go with kTableImpl's block functions, av_enc and av_dec
    // with kAltivecImpl.cbc.
    AES_SCHED enc, dec, av_enc, av_dec;
    // Reads 16 bytes of key whatever its size, as the bit count is fixed at 128.
    explicit Keys(const Bytes& key) {
        AES_prepare_encrypt_schedule(key.data(), 128, &enc);
        AES_prepare_decrypt_schedule(key.data(), 128, &dec);
        AES_altivec_prepare_encrypt_schedule(key.data(), 128, &av_enc);
        AES_altivec_prepare_decrypt_schedule(key.data(), 128, &av_dec);
    }
};

struct Variant {
    const char* name;
    Fn enc, dec;
    CbcFn cbc_enc, cbc_dec;
    // Shortest length the form accepts: 17 for swap, 16 for nist. One byte less must return 0, and
    // the round trips start their lengths here.
    size_t min_len;
};
const Variant kSwap = {"swap", CRYPTO_cts128_swap_encrypt_block, CRYPTO_cts128_swap_decrypt_block,
                       CRYPTO_cts128_swap_encrypt_cbc, CRYPTO_cts128_swap_decrypt_cbc, 17};
const Variant kNist = {"nist", CRYPTO_cts128_nist_encrypt_block, CRYPTO_cts128_nist_decrypt_block,
                       CRYPTO_cts128_nist_encrypt_cbc, CRYPTO_cts128_nist_decrypt_cbc, 16};

struct Result {
    Bytes out, iv;
    size_t rc;
};

// iv is taken by value: the call updates this copy, which comes back in Result.iv as the next IV,
// and the caller's bytes stay as they were.
Result encrypt(const Variant& v, bool cbc_form, const Keys& k, const Bytes& in, Bytes iv) {
    // One block more than the input needs; the resize below cuts it off, so tests compare exactly
    // in.size() bytes.
    Result r{Bytes(in.size() + 16), {}, 0};
    r.rc = cbc_form ? v.cbc_enc(in.data(), r.out.data(), in.size(), &k.av_enc, iv.data(),
                                tamzel::aes::kAltivecImpl.cbc)
                    : v.enc(in.data(), r.out.data(), in.size(), &k.enc, iv.data(), tamzel::aes::kTableImpl.encrypt);
    r.out.resize(in.size());
    r.iv = iv;
    return r;
}

// The CBC form passes the same kAltivecImpl.cbc as encrypt, with v.cbc_dec and the decrypt
// schedule making the difference; the block form needs the set's separate decrypt function.
Result decrypt(const Variant& v, bool cbc_form, const Keys& k, const Bytes& in, Bytes iv) {
    Result r{Bytes(in.size() + 16), {}, 0};
    r.rc = cbc_form ? v.cbc_dec(in.data(), r.out.data(), in.size(), &k.av_dec, iv.data(),
                                tamzel::aes::kAltivecImpl.cbc)
                    : v.dec(in.data(), r.out.data(), in.size(), &k.dec, iv.data(), tamzel::aes::kTableImpl.decrypt);
    r.out.resize(in.size());
    r.iv = iv;
    return r;
}

TEST(Cts, Rfc3962SwapForm) {
    auto cases = load_vectors("rfc3962/aes-cts.txt");
    // Stops a short or empty vector list from letting the loop pass without checking anything.
    ASSERT_EQ(cases.size(), 6u);
    for (const auto& c : cases) {
        Keys k(c.bytes("KEY"));
        const Bytes pt = c.bytes("PLAINTEXT"), ct = c.bytes("CIPHERTEXT"), next = c.bytes("NEXTIV");
        for (bool cbc_form : {false, true}) {
            Result e = encrypt(kSwap, cbc_form, k, pt, c.bytes("IV"));
            EXPECT_EQ(e.rc, pt.size());
            EXPECT_EQ(to_hex(e.out), to_hex(ct)) << pt.size() << (cbc_form ? " cbc" : " block");
            EXPECT_EQ(e.iv, next);
            Result d = decrypt(kSwap, cbc_form, k, ct, c.bytes("IV"));
            EXPECT_EQ(d.rc, ct.size());
            EXPECT_EQ(d.out, pt) << pt.size() << (cbc_form ? " cbc" : " block");
            // Decryption must leave the same next IV as encryption, so either side can carry on
            // the chain.
            EXPECT_EQ(d.iv, next);
        }
    }
}

TEST(Cts, TooShortGivesZero) {
    Keys k(Bytes(16, 1));
    for (bool cbc_form : {false, true}) {
        EXPECT_EQ(encrypt(kSwap, cbc_form, k, Bytes(16), Bytes(16)).rc, 0u);
        EXPECT_EQ(decrypt(kSwap, cbc_form, k, Bytes(16), Bytes(16)).rc, 0u);
        EXPECT_EQ(encrypt(kNist, cbc_form, k, Bytes(15), Bytes(16)).rc, 0u);
        EXPECT_EQ(decrypt(kNist, cbc_form, k, Bytes(15), Bytes(16)).rc, 0u);
    }
}

// The NIST form keeps natural order: with a partial last block it is the
// swap form with its last two blocks exchanged back; with whole blocks it is
// plain CBC.
TEST(Cts, NistFormAgainstSwapFormAndCbc) {
    Keys k(hex("636869636b656e207465726979616b69"));
    Bytes msg(64);
    // The factor 5 is odd, so all 64 bytes differ even after wrapping past 255, and no two
    // plaintext blocks are alike.
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 5 + 1);
    // Starts at 17 because the expected value is built from the swap form, which refuses 16.
    for (size_t len = 17; len <= 64; ++len) {
        const Bytes pt(msg.begin(), msg.begin() + static_cast<long>(len));
        const size_t r = len % 16;
        Result swap = encrypt(kSwap, false, k, pt, Bytes(16));
        Bytes want = swap.out;
        if (r) {
            // swap: ..., final, first r of C(n-1); nist: ..., first r of C(n-1), final.
            const size_t at = len - 16 - r;
            // With len 37, r is 5 and at is 16: the final block sits at 16..31 and the 5 stolen
            // bytes at 32..36. They move to 16..20 and the final block to 21..36. It is saved
            // first because the memmove overwrites its start, and the memmove precedes the memcpy
            // because the latter overwrites 32..36.
            Bytes fin(want.begin() + static_cast<long>(at), want.begin() + static_cast<long>(at + 16));
            std::memmove(want.data() + at, want.data() + at + 16, r);
            std::memcpy(want.data() + at + r, fin.data(), 16);
        } else {
            // Zero, to match the Bytes(16) IV given to encrypt.
            Bytes iv(16);
            CRYPTO_cbc128_chain_encrypt(pt.data(), want.data(), len, &k.enc, iv.data(),
                                        tamzel::aes::kTableImpl.encrypt);
        }
        for (bool cbc_form : {false, true}) {
            Result e = encrypt(kNist, cbc_form, k, pt, Bytes(16));
            EXPECT_EQ(e.rc, len);
            EXPECT_EQ(to_hex(e.out), to_hex(want)) << len << (cbc_form ? " cbc" : " block");
            Result d = decrypt(kNist, cbc_form, k, e.out, Bytes(16));
            EXPECT_EQ(d.rc, len);
            EXPECT_EQ(d.out, pt) << len;
            // No outside value for the next IV is at hand here, so the two directions are held to
            // each other.
            EXPECT_EQ(d.iv, e.iv) << len;
        }
    }
}

TEST(Cts, RoundTripsInPlaceForEveryLength) {
    Keys k(hex("000102030405060708090a0b0c0d0e0f"));
    for (const Variant* v : {&kSwap, &kNist})
        for (bool cbc_form : {false, true})
            for (size_t len = v->min_len; len <= 80; ++len) {
                Bytes buf(len);
                // Mixing in len gives each length its own text.
                for (size_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(i ^ len);
                const Bytes pt = buf;
                // The reference comes from separate buffers; the calls below use buf as both input
                // and output and must match it.
                const Result ref = encrypt(*v, cbc_form, k, pt, Bytes(16, 2));
                Bytes iv(16, 2);
                size_t rc = cbc_form ? v->cbc_enc(buf.data(), buf.data(), len, &k.av_enc, iv.data(),
                                                  tamzel::aes::kAltivecImpl.cbc)
                                     : v->enc(buf.data(), buf.data(), len, &k.enc, iv.data(),
                                              tamzel::aes::kTableImpl.encrypt);
                ASSERT_EQ(rc, len);
                ASSERT_EQ(buf, ref.out) << v->name << " " << len;
                // Encryption has moved the IV on, so the starting value is restored before
                // decrypting.
                iv.assign(16, 2);
                rc = cbc_form ? v->cbc_dec(buf.data(), buf.data(), len, &k.av_dec, iv.data(),
                                           tamzel::aes::kAltivecImpl.cbc)
                              : v->dec(buf.data(), buf.data(), len, &k.dec, iv.data(),
                                       tamzel::aes::kTableImpl.decrypt);
                ASSERT_EQ(rc, len);
                ASSERT_EQ(buf, pt) << v->name << " " << len << (cbc_form ? " cbc" : " block");
                // iv now comes from the in-place decryption, ref.iv from the separate-buffer
                // encryption.
                ASSERT_EQ(iv, ref.iv) << v->name << " " << len;
            }
}

}  // namespace
