// Certificates and CRLs of the committed PKITS files, certificates made from
// them with other fields (their signatures no longer hold; the store does
// not check them), PEM text, and a scratch volume "XS:" on a fresh host
// folder.
#ifndef TAMZEL_TESTS_X509_STORE_FIXTURES_H
#define TAMZEL_TESTS_X509_STORE_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "amiga/standin.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "internal/x509_store.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/store.h"
#include "varnel/ui.h"
#include "varnel/x509_vfy.h"

namespace store_test {

using x509_test::Bytes;

// Lets a unique_ptr drop its one reference; copies of the pointer held by a store keep their own.
struct X509Free {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;
using x509_test::Crl;
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_release(s); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;

using x509_test::pkits_crl;

inline Cert cert(const std::string& pkits_name) { return Cert(x509_test::decode(x509_test::pkits(pkits_name))); }

inline Crl crl(const std::string& pkits_name) { return x509_test::decode_crl(pkits_crl(pkits_name)); }

// A copy of x with its body encoded again after edit(x).
template <class Edit>
Cert edited(const X509* x, Edit edit) {
    // Edits go to a clone, so x stays as it was. A failed clone or encoding gives an empty Cert,
    // which the caller has to test for.
    Cert c(X509_clone(x));
    if (c == nullptr)
        return c;
    edit(c.get());
    if (X509_encode_tbs(c.get(), nullptr) <= 0)
        return nullptr;
    // Going through DER once more gives an object parsed from the edited bytes instead of one
    // patched in memory.
    return Cert(x509_test::decode(x509_test::encode(c.get())));
}

// Subject and issuer stay the same, so the result is a different certificate that shares its name
// with x.
inline Cert with_serial(const X509* x, long serial) {
    return edited(x, [serial](X509* c) { ASN1_INTEGER_assign_long(X509_get_serial(c), serial); });
}

// A self-issued copy: subject and issuer "CN=<cn>".
inline Cert self_issued(const X509* x, const std::string& cn) {
    return edited(x, [&cn](X509* c) {
        X509_NAME* n = X509_NAME_create();
        X509_NAME_append_by_txt(n, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        X509_set1_subject(c, n);
        X509_set1_issuer(c, n);
        // The set1 calls leave n with this lambda, which has to release it.
        X509_NAME_release(n);
    });
}

// Both bounds are seconds since 1970, and either may lie in the past.
inline Cert with_validity(const X509* x, int64_t not_before, int64_t not_after) {
    return edited(x, [=](X509* c) {
        ASN1_TIME_from_epoch(X509_getm_validity_start(c), not_before);
        ASN1_TIME_from_epoch(X509_getm_validity_end(c), not_after);
    });
}

inline std::string pem(const Bytes& der, const std::string& label) {
    // Base64 turns 3 bytes, or a shorter rest, into 4 characters, and the encoder adds a NUL,
    // hence the + 1. For 4 bytes: (4 + 2) / 3 = 2 groups, 8 characters, 9 with the NUL. The resize
    // to n then cuts the NUL off.
    std::string b64(4 * ((der.size() + 2) / 3) + 1, '\0');
    int n = EVP_Base64EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der.data(), static_cast<int>(der.size()));
    b64.resize(static_cast<size_t>(n));
    std::string out = "-----BEGIN " + label + "-----\n";
    // Lines hold 64 characters and the last one the rest: 100 characters give lines of 64 and 36.
    // Empty input gives only the BEGIN and END lines.
    for (size_t i = 0; i < b64.size(); i += 64)
        out += b64.substr(i, 64) + "\n";
    return out + "-----END " + label + "-----\n";
}

inline std::string pem(const X509* x) { return pem(x509_test::encode(x), "CERTIFICATE"); }

// The hash is padded to eight lower-case hex digits: 0x1a2b with kind "r" and suffix 1 gives
// "00001a2b.r1", and with an empty kind and suffix 0 "00001a2b.0".
inline std::string hash_name(unsigned long h, const char* kind, int suffix) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08lx.%s%d", h, kind, suffix);
    return buf;
}

// A loader of the scheme the test names, registered while the object
// lives: a URI opens when fill() gives it results, which its loads hand out
// in order; find() remembers the criterion's kind and name.
class TestLoader {
public:
    using Fill = bool (*)(const std::string& uri, std::vector<VARL_STORE_INFO*>* out);
    // Let only one TestLoader live at a time, whatever its scheme: fill_ is shared by the class,
    // so a second object would replace it and the first destructor to run would clear it.
    explicit TestLoader(const char* scheme, Fill fill) : scheme_(scheme) {
        fill_ = fill;
        loader_ = VARL_STORE_LOADER_new(nullptr, scheme);
        if (loader_ == nullptr) return;
        VARL_STORE_LOADER_put_open(loader_, &open);
        VARL_STORE_LOADER_put_load(loader_, &load);
        VARL_STORE_LOADER_put_eof(loader_, &eof);
        VARL_STORE_LOADER_put_error(loader_, &error);
        VARL_STORE_LOADER_put_close(loader_, &close);
        VARL_STORE_LOADER_put_find(loader_, &find);
        VARL_STORE_LOADER_put_expect(loader_, &expect);
        VARL_STORE_LOADER_put_ctrl(loader_, &ctrl);
        // Stays false when the registration is refused, so tests check ok() first and the
        // destructor removes only what was added.
        added_ = VARL_STORE_add_loader(loader_) == 1;
    }
    ~TestLoader() {
        // Unregister before the release, so that the registry does not keep a pointer to a freed
        // loader.
        if (added_) VARL_STORE_remove_loader(scheme_.c_str());
        VARL_STORE_LOADER_release(loader_);
        fill_ = nullptr;
    }
    TestLoader(const TestLoader&) = delete;
    TestLoader& operator=(const TestLoader&) = delete;
    bool ok() const { return added_; }
    VARL_STORE_LOADER* get() const { return loader_; }
    // These records are static and the constructor does not reset them. A test that counts or
    // compares has to set its starting values itself.
    static inline int searched_kind = 0;
    // Kept as a bare pointer and not released here; look at it only while the name behind the
    // search still lives.
    static inline const X509_NAME* searched_name = nullptr;
    static inline int expected = -1;
    static inline int opens = 0;
    // The last control command and the int its argument pointed to.
    static inline int controlled = 0;
    static inline int control_value = -1;

private:
    // Slots before next are null, because their infos already belong to whoever loaded them.
    struct Ctx {
        std::vector<VARL_STORE_INFO*> infos;
        size_t next = 0;
    };
    static Ctx* of(VARL_STORE_LOADER_CTX* c) { return reinterpret_cast<Ctx*>(c); }
    static VARL_STORE_LOADER_CTX* open(const VARL_STORE_LOADER*, const char* uri, const UI_METH*, void*) {
        // Counts refused opens too.
        opens++;
        auto* c = new Ctx;
        if (fill_ == nullptr || !fill_(uri, &c->infos)) {
            // fill may have added results before it failed; they still belong to the context and
            // go with it.
            for (VARL_STORE_INFO* i : c->infos) VARL_STORE_INFO_release(i);
            delete c;
            return nullptr;
        }
        return reinterpret_cast<VARL_STORE_LOADER_CTX*>(c);
    }
    static VARL_STORE_INFO* load(VARL_STORE_LOADER_CTX* lc, const UI_METH*, void*) {
        Ctx* c = of(lc);
        if (c->next >= c->infos.size()) return nullptr;
        VARL_STORE_INFO* i = c->infos[c->next];
        // Clearing the slot hands the info to the caller. Otherwise close() would release it a
        // second time.
        c->infos[c->next++] = nullptr;
        return i;
    }
    // True as soon as the last info is handed out, and at once for a URI that opened with no
    // results.
    static int eof(VARL_STORE_LOADER_CTX* lc) { return of(lc)->next >= of(lc)->infos.size() ? 1 : 0; }
    static int error(VARL_STORE_LOADER_CTX*) { return 0; }
    static int close(VARL_STORE_LOADER_CTX* lc) {
        for (VARL_STORE_INFO* i : of(lc)->infos) VARL_STORE_INFO_release(i);
        delete of(lc);
        return 1;
    }
    static int ctrl(VARL_STORE_LOADER_CTX*, int cmd, va_list args) {
        controlled = cmd;
        // Takes exactly one pointer to int from the arguments, so a command sent here must pass
        // one; a null pointer is recorded as -1.
        const int* v = va_arg(args, const int*);
        control_value = v != nullptr ? *v : -1;
        return 1;
    }
    // Searches by name only.
    static int find(VARL_STORE_LOADER_CTX* lc, const VARL_STORE_SEARCH* s) {
        const int kind = VARL_STORE_SEARCH_get_kind(s);
        // Without a context the call only asks whether this kind of search is supported, so
        // nothing is recorded.
        if (lc == nullptr) return kind == VARL_STORE_SEARCH_BY_NAME ? 1 : 0;
        searched_kind = kind;
        searched_name = VARL_STORE_SEARCH_view_name(s);
        return kind == VARL_STORE_SEARCH_BY_NAME ? 1 : 0;
    }
    static int expect(VARL_STORE_LOADER_CTX*, int kind) {
        expected = kind;
        return 1;
    }
    // Static because open() is given no pointer to the TestLoader.
    static inline Fill fill_ = nullptr;
    std::string scheme_;
    VARL_STORE_LOADER* loader_ = nullptr;
    bool added_ = false;
};

// The scratch volume "XS:" and the default "Tamzel:" volume both map to a
// fresh host folder; environment overrides are cleared around each test.
class Scratch : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/tamzel-x509store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        amiga::standin::set_assign("XS", dir_.c_str());
        amiga::standin::set_assign("Tamzel", dir_.c_str());
        amiga::standin::set_var("SSL_CERT_FILE", nullptr);
        amiga::standin::set_var("SSL_CERT_DIR", nullptr);
        // Errors left by an earlier test would otherwise be taken for this test's own.
        ERR_empty_queue();
    }
    void TearDown() override {
        amiga::standin::set_assign("XS", nullptr);
        amiga::standin::set_assign("Tamzel", nullptr);
        amiga::standin::set_var("SSL_CERT_FILE", nullptr);
        amiga::standin::set_var("SSL_CERT_DIR", nullptr);
        ERR_empty_queue();
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void write(const std::string& rel, const std::string& text) {
        std::string host = dir_ + "/" + rel;
        // Makes one folder level only: "certs/a.pem" creates "certs", while for "a.pem" the mkdir
        // hits the existing scratch folder and its failure is ignored.
        std::string::size_type slash = host.rfind('/');
        ::mkdir(host.substr(0, slash).c_str(), 0700);
        std::ofstream(host, std::ios::binary) << text;
    }
    void write(const std::string& rel, const Bytes& der) { write(rel, std::string(der.begin(), der.end())); }
    void remove(const std::string& rel) { ::unlink((dir_ + "/" + rel).c_str()); }
    std::string dir_;
};

// A verification context that knows only its store (and a check time).
struct Ctx {
    X509_STORE_CTX ctx{};
    // Borrows the store without taking a reference, so the store must outlive this object; only
    // param is owned.
    explicit Ctx(X509_STORE* store) { ctx.store = store; }
    ~Ctx() { X509_VERIFY_PARAM_release(ctx.param); }
    void at_time(int64_t t) {
        if (ctx.param == nullptr)
            ctx.param = X509_VERIFY_PARAM_new();
        X509_VERIFY_PARAM_set_check_time(ctx.param, t);
    }
};

// The PKITS certificates are valid from 2010 to 2030.
constexpr int64_t kIn2020 = 1577836800;

// Peeks, so the code stays in the queue for later checks.
inline int reason_of_newest() { return ERR_REASON_ID(ERR_peek_newest_code()); }

}  // namespace store_test

#endif
