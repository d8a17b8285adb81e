// A library context with the default and legacy providers, a parameter
// builder, and derivation and digest helpers for the KDF tests.
#ifndef TAMZEL_TESTS_KDF_FIXTURE_H
#define TAMZEL_TESTS_KDF_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "internal/err.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/params.h"
#include "varnel/provider.h"

namespace kdftest {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Gives the KDF tests byte helpers, a parameter builder and a gtest fixture. The fixture opens
// both providers in a library context of its own for each test, and contexts made through ctx are
// kept in a list that TearDown frees. A test usually fills a Params and hands it to derive, which
// makes a new context, calls get() and returns the bytes to compare with digest or hmac output.
// The refusal helpers empty the error queue before and after their derive, so the record they look
// at comes from that call.
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Takes the first operand by value and extends that copy, so calls can be nested without changing
// the caller's data.
inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Parameter arrays whose values live as long as the builder.
class Params {
public:
    Params& str(const char* key, const std::string& v) {
        strs_.push_back(v);
        list_.push_back(VARL_PARAM_make_utf8_string(key, strs_.back().data(), 0));
        return *this;
    }
    Params& oct(const char* key, const Bytes& v) {
        bytes_.push_back(v);
        // data() of an empty vector may be null. Reserving a byte gives a real pointer while the
        // size stays 0, so the value counts as present but empty.
        if (bytes_.back().empty()) bytes_.back().reserve(1);
        list_.push_back(VARL_PARAM_make_octet_string(key, bytes_.back().data(), v.size()));
        return *this;
    }
    Params& i32(const char* key, int v) {
        ints_.push_back(v);
        list_.push_back(VARL_PARAM_make_int(key, &ints_.back()));
        return *this;
    }
    Params& u64(const char* key, uint64_t v) {
        u64s_.push_back(v);
        list_.push_back(VARL_PARAM_make_uint64(key, &u64s_.back()));
        return *this;
    }
    Params& sz(const char* key, size_t v) {
        sizes_.push_back(v);
        list_.push_back(VARL_PARAM_make_size(key, &sizes_.back()));
        return *this;
    }
    // Nothing is copied here beyond the struct: whatever p points at must outlive the last use of
    // the array.
    Params& raw(const VARL_PARAM& p) {
        list_.push_back(p);
        return *this;
    }
    // The terminator goes on a copy, so values can be added after a call and get() called again.
    // The pointer holds until the next get() or the end of the builder.
    const VARL_PARAM* get() {
        done_ = list_;
        done_.push_back(VARL_PARAM_make_terminator());
        return done_.data();
    }

private:
    // Deques, because push_back leaves existing elements where they are. With a vector, growth
    // would move them and break the pointers already stored in list_.
    std::deque<std::string> strs_;
    std::deque<Bytes> bytes_;
    std::deque<int> ints_;
    std::deque<uint64_t> u64s_;
    std::deque<size_t> sizes_;
    std::vector<VARL_PARAM> list_, done_;
};

class KdfTest : public testing::Test {
protected:
    void SetUp() override {
        libctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(deflt_ = VARL_PROVIDER_open(libctx_, "default"), nullptr);
        ASSERT_NE(legacy_ = VARL_PROVIDER_open(libctx_, "legacy"), nullptr);
        ERR_empty_queue();
    }
    void TearDown() override {
        // Order matters: contexts go first, then the providers behind them, then the library
        // context that holds both.
        for (EVP_KDF_CTX* c : ctxs_) EVP_KDF_CTX_dispose(c);
        VARL_PROVIDER_close(legacy_);
        VARL_PROVIDER_close(deflt_);
        VARL_LIBRARY_CONTEXT_destroy(libctx_);
        ERR_empty_queue();
    }
    // A fresh context of the named KDF, released at teardown.
    EVP_KDF_CTX* ctx(const char* name) {
        EVP_KDF* kdf = EVP_KDF_obtain(libctx_, name, nullptr);
        EXPECT_NE(kdf, nullptr) << name;
        if (!kdf) return nullptr;
        EVP_KDF_CTX* c = EVP_KDF_CTX_new(kdf);
        // Released as soon as the context exists; callers carry on with the context alone.
        EVP_KDF_release(kdf);
        if (c) ctxs_.push_back(c);
        return c;
    }
    // Derives len bytes; ok reports the result.
    Bytes derive(const char* name, Params& p, size_t len, int* ok = nullptr) {
        EVP_KDF_CTX* c = ctx(name);
        // At least one byte, so that a zero-length derive still gets a usable pointer. The resize
        // below restores the asked length.
        Bytes out(len ? len : 1);
        // A missing context counts as a failed derive; ctx has already recorded the test failure.
        const int r = c ? EVP_KDF_derive_key(c, out.data(), len, p.get()) : 0;
        if (ok) *ok = r;
        out.resize(len);
        return out;
    }
    // The derive fails and leaves reason as the newest provider record.
    void expect_fails_with(const char* name, Params& p, size_t len, int reason) {
        ERR_empty_queue();
        int ok = 1;
        derive(name, p, len, &ok);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, reason)) << name << " reason " << reason;
        ERR_empty_queue();
    }
    // The derive fails without a record of the KDF's own.
    void expect_fails_silently(const char* name, Params& p, size_t len) {
        ERR_empty_queue();
        int ok = 1;
        derive(name, p, len, &ok);
        EXPECT_EQ(ok, 0);
        // Records of other libraries are tolerated: only a code from the provider library is
        // compared with 0. An empty queue passes as well.
        EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()) == ERR_LIB_PROV ? ERR_peek_newest_code() : 0u, 0u);
        ERR_empty_queue();
    }
    Bytes digest(const char* md, const Bytes& data, const char* propq = nullptr) {
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t n = 0;
        EXPECT_EQ(EVP_DigestQuick(libctx_, md, propq, data.data(), data.size(), out, &n), 1) << md;
        return Bytes(out, out + n);
    }
    Bytes hmac(const char* md, const Bytes& key, const Bytes& data) {
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t n = 0;
        EXPECT_NE(EVP_Q_mac(libctx_, "HMAC", nullptr, md, nullptr, key.data(), key.size(), data.data(), data.size(),
                            out, sizeof out, &n),
                  nullptr);
        return Bytes(out, out + n);
    }
    bool have_mac(const char* name) {
        EVP_MAC* m = EVP_MAC_obtain(libctx_, name, nullptr);
        EVP_MAC_release(m);
        // A failed fetch may leave records. Clearing them also drops older ones, so do not probe
        // between a call and the check of its error.
        ERR_empty_queue();
        return m != nullptr;
    }

    VARL_LIBRARY_CONTEXT* libctx_ = nullptr;
    VARL_PROVIDER* deflt_ = nullptr;
    VARL_PROVIDER* legacy_ = nullptr;
    std::vector<EVP_KDF_CTX*> ctxs_;
};

}  // namespace kdftest

#endif
