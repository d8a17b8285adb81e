// What the time-stamp tests share: a small PKI made with the library (a
// root, a CA, time-stamping authorities under it, a signer without the
// time-stamp purpose), owning wrappers, requests for data, a responder with
// a serial counter and a clock of the test's own, and the error queue read
// back as library, reason and data.
#ifndef TAMZEL_TESTS_TS_TS_FIXTURES_H
#define TAMZEL_TESTS_TS_TS_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "support/hex.h"
#include "support/issued_certs.h"
#include "support/keygen.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/ts.h"

namespace ts_test {

using tamzel_test::Bytes;
using tamzel_test::Key;
using tamzel_test::certs::Cert;
using tamzel_test::certs::Exts;
using tamzel_test::certs::Made;
using tamzel_test::certs::with;

constexpr int kLibTs = 47;
constexpr int kLibEss = 54;
constexpr const char* kPolicy = "1.3.6.1.4.1.55555.1";
constexpr const char* kOtherPolicy = "1.3.6.1.4.1.55555.2";
constexpr int64_t kTime = 1700000000;  // 2023-11-14T22:13:20Z

template <class T, void (*F)(T*)>
struct Releaser {
    void operator()(T* p) const { F(p); }
};
template <class T, void (*F)(T*)>
using Owned = std::unique_ptr<T, Releaser<T, F>>;

using Req = Owned<TS_REQ, TS_REQ_destroy>;
using Resp = Owned<TS_RESP, TS_RESP_destroy>;
using Info = Owned<TS_TST_INFO, TS_TST_INFO_destroy>;
using RespCtx = Owned<TS_RESP_CTX, TS_RESP_CTX_destroy>;
using VerifyCtx = Owned<TS_VERIFY_CTX, TS_VERIFY_CTX_destroy>;
using P7 = Owned<PKCS7, PKCS7_destroy>;
using Object = Owned<ASN1_OBJECT, ASN1_OBJECT_destroy>;
using Integer = Owned<ASN1_INTEGER, ASN1_INTEGER_destroy>;
inline void release_bio(BIO* b) { BIO_release_chain(b); }
using Bio = Owned<BIO, release_bio>;
inline void release_store(X509_STORE* s) { X509_STORE_release(s); }
using Store = Owned<X509_STORE, release_store>;

inline const Exts kCa = {{"basicConstraints", "critical,CA:TRUE"}, {"keyUsage", "critical,keyCertSign,cRLSign"}};
inline const Exts kTsa = {{"basicConstraints", "critical,CA:FALSE"},
                          {"keyUsage", "critical,digitalSignature"},
                          {"extendedKeyUsage", "critical,timeStamping"}};

struct Pki {
    Made root, ca, tsa, tsa_rsa, tsa_alt, plain;
    bool ok() const {
        for (const Made* m : {&root, &ca, &tsa, &tsa_rsa, &tsa_alt, &plain})
            if (m->cert == nullptr) return false;
        return true;
    }
};

inline Made issue(Key key, const char* cn, long serial, const Exts& exts, const Made* issuer) {
    return tamzel_test::certs::issue(std::move(key), "Tamzel TSA Test", cn, serial, exts, issuer);
}

inline std::unique_ptr<Pki> make_pki() {
    auto p = std::make_unique<Pki>();
    p->root = issue(tamzel_test::ec_key(), "TSA Test Root", 1, kCa, nullptr);
    p->ca = issue(tamzel_test::ec_key(), "TSA Test CA", 2, kCa, &p->root);
    p->tsa = issue(tamzel_test::ec_key(), "Test TSA", 3, kTsa, &p->ca);
    p->tsa_rsa = issue(tamzel_test::rsa_key(2048), "Test TSA RSA", 4, kTsa, &p->ca);
    p->tsa_alt = issue(tamzel_test::ec_key(), "Test TSA Alt", 5,
                       with(kTsa, {{"subjectAltName", "DNS:tsa.test,email:tsa@tsa.test"}}), &p->ca);
    p->plain = issue(tamzel_test::ec_key(), "Plain Signer", 6,
                     {{"basicConstraints", "critical,CA:FALSE"},
                      {"keyUsage", "critical,digitalSignature"},
                      {"extendedKeyUsage", "serverAuth"}},
                     &p->ca);
    return p;
}

// Cases share one PKI, made when the suite starts.
struct WithPki : testing::Test {
    static void SetUpTestSuite() { pki = make_pki().release(); }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(pki != nullptr && pki->ok()); }
    void TearDown() override { ERR_empty_queue(); }
    static inline Pki* pki = nullptr;
};

inline Object object(const char* text) { return Object(OBJ_txt2obj(text, 1)); }
inline Integer integer(long v) {
    Integer i(ASN1_INTEGER_create());
    ASN1_INTEGER_assign_long(i.get(), v);
    return i;
}

inline Bytes digest(const std::string& data, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestOneShot(data.data(), data.size(), out, &len, md, nullptr);
    return Bytes(out, out + len);
}

// What a request asks for; nonce 0 means none.
struct Ask {
    std::string data = "Time-stamp me, please.";
    const EVP_MD* md = EVP_builtin_sha256();
    long nonce = 0x1234567;
    const char* policy = nullptr;
    bool cert_req = true;
    long version = 1;
};

inline Req make_request(const Ask& a) {
    Req req(TS_REQ_create());
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_create();
    X509_ALGOR* alg = X509_ALGOR_create();
    const Bytes h = digest(a.data, a.md);
    bool ok = req != nullptr && imprint != nullptr && alg != nullptr &&
              X509_ALGOR_assign(alg, OBJ_nid2obj(EVP_MD_nid_of(a.md)), V_ASN1_NULL, nullptr) &&
              TS_MSG_IMPRINT_set_algo(imprint, alg) && TS_MSG_IMPRINT_assign_msg(imprint, h.data(), int(h.size())) &&
              TS_REQ_set_msg_imprint(req.get(), imprint) && TS_REQ_assign_version(req.get(), a.version) &&
              TS_REQ_assign_cert_req(req.get(), a.cert_req);
    X509_ALGOR_destroy(alg);
    TS_MSG_IMPRINT_destroy(imprint);
    if (ok && a.nonce != 0) ok = TS_REQ_set_nonce(req.get(), integer(a.nonce).get());
    if (ok && a.policy != nullptr) ok = TS_REQ_set_policy_id(req.get(), object(a.policy).get());
    EXPECT_TRUE(ok) << "making the request";
    return ok ? std::move(req) : nullptr;
}

template <class T>
Bytes der_of(const T* v, int (*to_der)(const T*, unsigned char**)) {
    unsigned char* out = nullptr;
    const int n = to_der(v, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    VARL_free(out);
    return b;
}
inline Bytes der_of(const TS_REQ* r) { return der_of(r, TS_REQ_to_der); }
inline Bytes der_of(const TS_RESP* r) { return der_of(r, TS_RESP_to_der); }
inline Bytes der_of(const TS_TST_INFO* i) { return der_of(i, TS_TST_INFO_to_der); }
inline Bytes der_of(const PKCS7* p) { return der_of(p, PKCS7_to_der); }

inline Resp resp_from(const Bytes& der) {
    const unsigned char* p = der.data();
    return Resp(TS_RESP_from_der(nullptr, &p, long(der.size())));
}
inline Req req_from(const Bytes& der) {
    const unsigned char* p = der.data();
    return Req(TS_REQ_from_der(nullptr, &p, long(der.size())));
}
inline P7 p7_from(const Bytes& der) {
    const unsigned char* p = der.data();
    return P7(PKCS7_from_der(nullptr, &p, long(der.size())));
}

// A clock and a serial counter of the test: every token a number of its
// own, the time the test sets.
struct Clock {
    int64_t sec = kTime;
    int32_t usec = 0;
    int calls = 0;
};
inline int clock_cb(TS_RESP_CTX*, void* arg, int64_t* sec, int32_t* usec) {
    auto* c = static_cast<Clock*>(arg);
    c->calls++;
    *sec = c->sec;
    *usec = c->usec;
    return 1;
}
struct Counter {
    long next = 1000;
};
inline ASN1_INTEGER* counter_cb(TS_RESP_CTX*, void* arg) {
    auto* c = static_cast<Counter*>(arg);
    ASN1_INTEGER* s = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(s, c->next++);
    return s;
}

// A responder for a signer: the test's policy as default, SHA-256 and
// SHA-1 accepted, the test's serial counter and clock.
struct Responder {
    RespCtx ctx{TS_RESP_CTX_create()};
    Counter counter;
    Clock clock;
    Responder(const Made& signer, const Pki& pki) {
        EXPECT_EQ(TS_RESP_CTX_set_signer_cert(ctx.get(), signer.x()), 1);
        EXPECT_EQ(TS_RESP_CTX_use_signer_key(ctx.get(), signer.k()), 1);
        EXPECT_EQ(TS_RESP_CTX_set_def_policy(ctx.get(), object(kPolicy).get()), 1);
        EXPECT_EQ(TS_RESP_CTX_add_md(ctx.get(), EVP_builtin_sha256()), 1);
        EXPECT_EQ(TS_RESP_CTX_add_md(ctx.get(), EVP_builtin_sha1()), 1);
        VARNEL_PTR_STACK* certs = VARNEL_sk_create_empty();
        VARNEL_sk_append(certs, pki.ca.x());
        EXPECT_EQ(TS_RESP_CTX_use_certs(ctx.get(), certs), 1);
        VARNEL_sk_release(certs);
        TS_RESP_CTX_install_serial_cb(ctx.get(), counter_cb, &counter);
        TS_RESP_CTX_install_time_cb(ctx.get(), clock_cb, &clock);
    }
    TS_RESP_CTX* get() const { return ctx.get(); }
    Resp answer(const Bytes& request_der) const {
        BIO* in = BIO_new_mem_buf(request_der.data(), int(request_der.size()));
        Resp r(TS_RESP_create_response(ctx.get(), in));
        BIO_release(in);
        return r;
    }
    Resp answer(const TS_REQ* req) const { return answer(der_of(req)); }
};

inline long status_of(const TS_RESP* r) { return ASN1_INTEGER_value(r->status_info->status); }
inline std::string text_of(const TS_RESP* r) {
    std::string s;
    const VARNEL_PTR_STACK* t = r->status_info->text;
    for (int i = 0; i < VARNEL_sk_count(t); i++) {
        const auto* u = static_cast<const ASN1_STRING*>(VARNEL_sk_value(t, i));
        if (i > 0) s += "|";
        s.append(reinterpret_cast<const char*>(u->data), size_t(u->length));
    }
    return s;
}
// The failure bits set, as a mask.
inline uint32_t failure_bits(const TS_RESP* r) {
    uint32_t m = 0;
    for (int b = 0; b < 32; b++)
        if (r->status_info->failure_info != nullptr && ASN1_BIT_STRING_test_bit(r->status_info->failure_info, b))
            m |= 1u << b;
    return m;
}
inline std::string gen_time(const TS_TST_INFO* info) {
    return std::string(reinterpret_cast<const char*>(info->time->data), size_t(info->time->length));
}

// The error queue, oldest first, emptied.
struct Queued {
    int lib;
    int reason;
    std::string data;
};
inline std::vector<Queued> drain_errors() {
    std::vector<Queued> out;
    const char* data = nullptr;
    int flags = 0;
    uint32_t code;
    while ((code = ERR_take_oldest_line_data(nullptr, nullptr, &data, &flags)) != 0)
        out.push_back({ERR_LIBRARY_ID(code), ERR_REASON_ID(code), (flags & ERR_TXT_STRING) && data ? data : ""});
    return out;
}
inline bool has_reason(const std::vector<Queued>& q, int lib, int reason) {
    for (const Queued& e : q)
        if (e.lib == lib && e.reason == reason) return true;
    return false;
}
inline std::string data_of(const std::vector<Queued>& q, int lib, int reason) {
    for (const Queued& e : q)
        if (e.lib == lib && e.reason == reason) return e.data;
    return "";
}
inline std::string reasons_text(const std::vector<Queued>& q) {
    std::string s;
    for (const Queued& e : q) s += std::to_string(e.lib) + ":" + std::to_string(e.reason) + " ";
    return s;
}

// A store trusting the test root.
inline Store store_of(const Pki& p) {
    Store s(X509_STORE_new());
    X509_STORE_add_cert(s.get(), p.root.x());
    return s;
}

// A verification context from the request, checking the signature against
// the test root.
inline VerifyCtx verify_ctx_for(TS_REQ* req, const Pki& p) {
    VerifyCtx v(TS_REQ_make_verify_ctx(req, nullptr));
    if (v == nullptr) return v;
    TS_VERIFY_CTX_use_store(v.get(), store_of(p).release());
    TS_VERIFY_CTX_or_flags(v.get(), TS_CHECK_SIGNATURE);
    return v;
}

inline std::string contents(BIO* mem) {
    char* data = nullptr;
    const long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &data);
    return n > 0 ? std::string(data, size_t(n)) : std::string();
}

}  // namespace ts_test

#endif
