// The two RFC 3779 extensions (IP address blocks, AS identifiers) behind one
// record, so that building from text, printing, nesting and resource-set
// checks run over either; chains of certificates carrying one extension
// built from text, checked by a chain walk with every error the callback
// sees recorded.
#ifndef TAMZEL_TESTS_X509V3_RFC3779_FIXTURES_H
#define TAMZEL_TESTS_X509V3_RFC3779_FIXTURES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/x509_store.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509v3/v3_fixtures.h"

namespace v3_test {

// One resource extension: its configuration name and NID, and its decoded
// value's functions taken untyped.
struct Resource {
    const char* name;
    int nid;
    void* (*decode)(const unsigned char** p, long len);
    int (*encode)(void* v, unsigned char** out);
    void (*release)(void* v);
    int (*check_canonical)(void* v);
    int (*has_inherit)(void* v);
    int (*within)(void* child, void* parent);
    int (*check_chain)(X509_STORE_CTX* ctx);
    int (*check_resource_set)(VARNEL_PTR_STACK* chain, void* v, int allow_inherit);
};

// A decoded value of one resource extension, released with it.
class Held {
public:
    Held(const Resource& r, void* v) : r_(&r), v_(v) {}
    Held(Held&& o) noexcept : r_(o.r_), v_(std::exchange(o.v_, nullptr)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (v_ != nullptr) r_->release(v_);
    }
    void* get() const { return v_; }
    void* release() { return std::exchange(v_, nullptr); }

private:
    const Resource* r_;
    void* v_;
};

// The extension built from configuration text, the error queue emptied first.
inline Ext build(const Resource& r, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    ERR_empty_queue();
    return Ext(X509V3_EXT_from_conf(nullptr, &ctx, r.name, value));
}

// The value built from text (nullptr, and a failure, when it is refused).
inline Held value_of(const Resource& r, const char* text) {
    Ext e = build(r, text);
    EXPECT_NE(e, nullptr) << text;
    return Held(r, e != nullptr ? X509V3_EXT_decode(e.get()) : nullptr);
}

inline Held decode(const Resource& r, const std::string& hex) {
    const tamzel_test::Bytes der = tamzel_test::hex(hex);
    const unsigned char* p = der.data();
    return Held(r, r.decode(&p, static_cast<long>(der.size())));
}

inline std::string print(const Resource& r, void* v) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(r.nid);
    asn1_test::MemOut out;
    EXPECT_EQ(m->i2r(m, v, out.get(), 0), 1);
    return out.text();
}

inline std::string encode(const Resource& r, void* v) {
    unsigned char* der = nullptr;
    const int len = r.encode(v, &der);
    std::string hex = len > 0 ? tamzel_test::to_hex(der, static_cast<size_t>(len)) : "";
    VARL_free(der);
    return hex;
}

// DER in hex from parts (contents shorter than 128 bytes).
inline std::string tlv(const std::string& tag, const std::string& body) {
    static const char digits[] = "0123456789abcdef";
    const size_t n = body.size() / 2;
    return tag + digits[n >> 4] + digits[n & 15] + body;
}

// A published example: it decodes to a canonical value with inheritance
// that prints as `printed` and encodes as it came.
inline void check_example(const Resource& r, const std::string& hex, const char* printed) {
    Held v = decode(r, hex);
    ASSERT_NE(v.get(), nullptr);
    EXPECT_EQ(r.check_canonical(v.get()), 1);
    EXPECT_EQ(r.has_inherit(v.get()), 1);
    EXPECT_EQ(print(r, v.get()), printed);
    EXPECT_EQ(encode(r, v.get()), hex);
}

struct BuildCase {
    const char* value;
    const char* printed;  // nullptr: refused
    int reason;           // 0: no reason checked
};

// Each value built from text: a refused one leaves its reason on the queue,
// an accepted one decodes to a canonical value that prints as given.
inline void run_build_cases(const Resource& r, const std::vector<BuildCase>& cases) {
    for (const BuildCase& c : cases) {
        Ext e = build(r, c.value);
        if (c.printed == nullptr) {
            EXPECT_EQ(e, nullptr) << c.value;
            bool found = c.reason == 0;
            while (uint32_t code = ERR_take_oldest_code())
                found = found || static_cast<int>(ERR_REASON_ID(code)) == c.reason;
            EXPECT_TRUE(found) << c.value;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.value;
        Held v(r, X509V3_EXT_decode(e.get()));
        ASSERT_NE(v.get(), nullptr) << c.value;
        EXPECT_EQ(r.check_canonical(v.get()), 1) << c.value;
        EXPECT_EQ(print(r, v.get()), c.printed) << c.value;
    }
}

struct WithinCase {
    const char* child;
    int within;
};

// Each child against one parent; no child is within anything, nothing is
// within no parent.
inline void run_within_cases(const Resource& r, const char* parent_text, const std::vector<WithinCase>& cases) {
    Held parent = value_of(r, parent_text);
    for (const WithinCase& c : cases) {
        Held child = value_of(r, c.child);
        EXPECT_EQ(r.within(child.get(), parent.get()), c.within) << c.child;
    }
    EXPECT_EQ(r.within(nullptr, parent.get()), 1);
    EXPECT_EQ(r.within(parent.get(), nullptr), 0);
}

struct ChainCase {
    std::vector<const char*> certs;  // leaf first; nullptr: no extension
    int result;
    std::vector<std::pair<int, int>> errors;  // (code, depth)
    int answer = 0;                            // the callback's answer to an error
};

struct ChainSeen {
    std::vector<std::pair<int, int>> errors;
    int answer = 0;
};
inline thread_local ChainSeen* g_chain_seen = nullptr;

inline int chain_record_cb(int ok, X509_STORE_CTX* ctx) {
    if (!ok && g_chain_seen != nullptr) {
        g_chain_seen->errors.emplace_back(ctx->error, ctx->error_depth);
        return g_chain_seen->answer;
    }
    return ok;
}

// A certificate with the extension of nid built from value (nullptr: none).
inline Cert cert_with_ext(const char* ext_name, int nid, const char* value) {
    Cert x = cert({{"CN", "x"}});
    if (value != nullptr) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
        Ext e(X509V3_EXT_from_conf(nullptr, &ctx, ext_name, value));
        EXPECT_NE(e, nullptr) << value;
        if (e != nullptr)
            add_ext(x.get(), nid, e->value.data, e->value.length);
    }
    return x;
}

inline void run_chain_case(const char* ext_name, int nid, int (*check)(X509_STORE_CTX*), const ChainCase& c) {
    std::vector<Cert> certs;
    VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
    for (const char* v : c.certs) {
        certs.push_back(cert_with_ext(ext_name, nid, v));
        VARNEL_sk_append(chain, certs.back().get());
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    ctx->chain = chain;
    ctx->verify_cb = chain_record_cb;
    ChainSeen seen;
    seen.answer = c.answer;
    g_chain_seen = &seen;
    EXPECT_EQ(check(ctx), c.result) << c.certs.size() << " " << (c.certs[0] != nullptr ? c.certs[0] : "-");
    g_chain_seen = nullptr;
    EXPECT_EQ(seen.errors, c.errors) << (c.certs[0] != nullptr ? c.certs[0] : "-");
    ctx->chain = nullptr;
    X509_STORE_CTX_release(ctx);
    VARNEL_sk_release(chain);
}

inline void run_chain_case(const Resource& r, const ChainCase& c) { run_chain_case(r.name, r.nid, r.check_chain, c); }

// A resource set against a chain of one CA holding `ca`: inside it holds,
// outside it does not, inheritance only where allowed; no set always holds,
// no chain never.
inline void check_resource_set(const Resource& r, const char* ca_value, const char* inside_value,
                               const char* outside_value, const char* inherit_value) {
    Cert ca = cert_with_ext(r.name, r.nid, ca_value);
    VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
    VARNEL_sk_append(chain, ca.get());
    Held inside = value_of(r, inside_value);
    Held outside = value_of(r, outside_value);
    Held inherit = value_of(r, inherit_value);
    EXPECT_EQ(r.check_resource_set(chain, inside.get(), 0), 1);
    EXPECT_EQ(r.check_resource_set(chain, outside.get(), 0), 0);
    EXPECT_EQ(r.check_resource_set(chain, inherit.get(), 1), 1);
    EXPECT_EQ(r.check_resource_set(chain, inherit.get(), 0), 0);
    EXPECT_EQ(r.check_resource_set(chain, nullptr, 0), 1);
    EXPECT_EQ(r.check_resource_set(nullptr, inside.get(), 1), 0);
    VARNEL_sk_release(chain);
}

}  // namespace v3_test

#endif
