// Keys, certificates and messages for the PKCS#7 tests: the files of RFC
// 4134 (tests/vectors/rfc4134), certificates made here for keys the
// library generates, and owning wrappers.
#ifndef TAMZEL_TESTS_SUPPORT_PKCS7_FIXTURES_H
#define TAMZEL_TESTS_SUPPORT_PKCS7_FIXTURES_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/hex.h"
#include "support/keygen.h"
#include "support/vectors.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"
#include "varnel/pem.h"
#include "varnel/pkcs7.h"
#include "varnel/stack.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace pkcs7_test {

using tamzel_test::Bytes;
using tamzel_test::Key;

struct P7Free {
    void operator()(PKCS7* p) const { PKCS7_destroy(p); }
};
using P7 = std::unique_ptr<PKCS7, P7Free>;
// Gives back one reference, not necessarily the last: a CertList holding the same certificate
// keeps its own.
struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;
struct CrlFree {
    void operator()(X509_CRL* x) const { X509_CRL_release(x); }
};
using Crl = std::unique_ptr<X509_CRL, CrlFree>;
// Releases from the held BIO down its chain, so a BIO pushed below it must not have a Bio of its
// own as well.
struct BioFree {
    void operator()(BIO* b) const { BIO_release_chain(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_release(s); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;

// A list of certificates that holds its own references.
struct CertList {
    // Made by the member initializer, so both constructors start from an empty list and the second
    // can call add() at once.
    VARNEL_PTR_STACK* sk = VARNEL_sk_create_empty();
    CertList() = default;
    CertList(std::initializer_list<X509*> certs) {
        for (X509* x : certs) add(x);
    }
    // A copy would share sk, and both destructors would release the same references.
    CertList(const CertList&) = delete;
    CertList& operator=(const CertList&) = delete;
    ~CertList() {
        VARNEL_sk_release_all(sk, [](void* x) { X509_release(static_cast<X509*>(x)); });
    }
    // Takes a new reference for the list, which the destructor gives back; the caller's own stays
    // with the caller, so passing cert.get() is fine.
    void add(X509* x) {
        X509_add_ref(x);
        VARNEL_sk_append(sk, x);
    }
    // Lends the stack to library calls; it still belongs to the CertList and must not be used
    // after it.
    operator VARNEL_PTR_STACK*() const { return sk; }
};

// A file that cannot be opened fails the test by name but does not stop it: the caller goes on
// with empty Bytes.
inline Bytes read_vector(const std::string& rel) {
    std::ifstream in(tamzel_test::vectors_dir() + "/" + rel, std::ios::binary);
    EXPECT_TRUE(in.good()) << rel;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline Bytes rfc4134(const std::string& name) { return read_vector("rfc4134/" + name); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline Cert cert_from_der(const Bytes& der) {
    // The parser is given the address of a local pointer, so der itself is untouched whatever it
    // does with p. A null result becomes an empty Cert, which the caller must check.
    const unsigned char* p = der.data();
    return Cert(X509_from_der(nullptr, &p, static_cast<long>(der.size())));
}
inline Cert rfc4134_cert(const std::string& name) { return cert_from_der(rfc4134(name + ".cer")); }

inline Crl rfc4134_crl(const std::string& name) {
    // Kept in a named variable because p points into it during the parse.
    const Bytes der = rfc4134(name + ".crl");
    const unsigned char* p = der.data();
    return Crl(X509_CRL_from_der(nullptr, &p, static_cast<long>(der.size())));
}

// A PKCS#8 PrivateKeyInfo.
inline Key key_from_pkcs8(const Bytes& der) {
    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(der.size()));
    // A failed parse skips the conversion, and the Key returned is then empty.
    EVP_PKEY* k = p8 != nullptr ? EVP_PKEY_from_PKCS8(p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return Key(k);
}
inline Key rfc4134_key(const std::string& name) { return key_from_pkcs8(rfc4134(name + ".pri")); }

inline P7 p7_from_der(const Bytes& der) {
    const unsigned char* p = der.data();
    return P7(PKCS7_from_der(nullptr, &p, static_cast<long>(der.size())));
}
inline Bytes der_of(const PKCS7* p7) {
    // Starting from null makes the encoder allocate the buffer, which is copied before it is
    // released. A failed encoding gives empty Bytes.
    unsigned char* out = nullptr;
    const int n = PKCS7_to_der(p7, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

// A read-only view: the bytes must outlive the BIO, so no temporaries.
inline Bio mem_bio(const std::string& s) { return Bio(BIO_new_mem_buf(s.data(), static_cast<int>(s.size()))); }
inline Bio mem_bio(const Bytes& b) { return Bio(BIO_new_mem_buf(b.data(), static_cast<int>(b.size()))); }
// A temporary picks these overloads over the const reference ones, so passing one fails to compile
// instead of leaving the BIO pointing at freed bytes.
Bio mem_bio(std::string&&) = delete;
Bio mem_bio(Bytes&&) = delete;
inline Bio new_sink() { return Bio(BIO_create(BIO_sink_memory())); }
// What a memory BIO holds.
inline std::string contents(BIO* mem) {
    char* data = nullptr;
    // Yields a pointer into the BIO's own buffer without consuming it, hence the copy; the
    // explicit length keeps zero bytes inside binary data.
    const long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

// A certificate, or a key as PKCS#8, written as PEM into a file.
inline void write_cert_pem(const std::string& file, X509* x) {
    Bio out = new_sink();
    // A failed ASSERT returns from this helper only: the file is not written and the calling test
    // carries on.
    ASSERT_EQ(PEM_write_bio_cert(out.get(), x), 1);
    // The unnamed stream closes at the end of the statement, so the file is complete when the
    // helper returns.
    std::ofstream(file, std::ios::binary) << contents(out.get());
}
inline void write_key_pem(const std::string& file, EVP_PKEY* k) {
    Bio out = new_sink();
    // With no cipher and no passphrase the key is written unencrypted.
    ASSERT_EQ(PEM_key_to_pkcs8_pem(out.get(), k, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::ofstream(file, std::ios::binary) << contents(out.get());
}

// The reason of the newest queued error, 0 when the queue is empty.
inline int newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }
inline int newest_library() { return ERR_LIBRARY_ID(ERR_peek_newest_code()); }

enum class Role { root, signer };

// A certificate for key, named CN=cn, serial `serial`, issued by issuer
// with issuer_key (self-signed without issuer), valid 2020 to 2050. A
// signer carries keyUsage digitalSignature and keyEncipherment and the
// emailProtection purpose, so S/MIME verification accepts it; key_usage
// replaces its keyUsage value, and key_id adds a subject key identifier.
inline Cert make_cert(EVP_PKEY* key, const char* cn, long serial, Role role, X509* issuer = nullptr,
                      EVP_PKEY* issuer_key = nullptr, const char* key_usage = nullptr, bool key_id = false) {
    X509* x = X509_create();
    // Version numbers count from zero: 2 is X.509 v3, which extensions require. From here on ok
    // gathers the result of each step.
    bool ok = x != nullptr && X509_set_cert_version(x, 2) == 1;
    ASN1_INTEGER* sn = ASN1_INTEGER_create();
    ok = ok && ASN1_INTEGER_assign_long(sn, serial) && X509_set1_serial(x, sn) == 1;
    ASN1_STRING_destroy(sn);
    X509_NAME* name = X509_NAME_create();
    ok = ok && X509_NAME_append_by_txt(name, "O", V_ASN1_UTF8STRING,
                                       reinterpret_cast<const unsigned char*>("Tamzel PKCS7 Test"), -1, -1, 0) == 1;
    ok = ok && X509_NAME_append_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn),
                                       -1, -1, 0) == 1;
    // The issuer field repeats the issuer's subject, which is how a chain is linked: under
    // make_chain's root it reads CN=PKCS7 Test Root. Without an issuer both fields get the same
    // name.
    ok = ok && X509_set1_subject(x, name) == 1 &&
         X509_set1_issuer(x, issuer != nullptr ? X509_get0_subject(issuer) : name) == 1;
    X509_NAME_release(name);
    ASN1_TIME* t = ASN1_TIME_create();
    ok = ok && ASN1_TIME_set_string_X509(t, "20200101000000Z") == 1 && X509_set1_validity_start(x, t) == 1 &&
         ASN1_TIME_set_string_X509(t, "20500101000000Z") == 1 && X509_set1_validity_end(x, t) == 1;
    ASN1_TIME_destroy(t);
    ok = ok && X509_set1_key(x, key) == 1;
    // Adds one extension from its configuration text; a failure is kept in ok. Without an issuer
    // the certificate stands as its own issuer in the context.
    auto ext = [&](const char* n, const char* v) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
        X509_EXTENSION* e = X509V3_EXT_from_conf(nullptr, &ctx, n, v);
        ok = ok && e != nullptr && X509_insert_ext(x, e, -1) == 1;
        X509_EXTENSION_release(e);
    };
    if (role == Role::root) {
        ext("basicConstraints", "critical,CA:TRUE");
        ext("keyUsage", "critical,keyCertSign,cRLSign");
    } else {
        ext("basicConstraints", "critical,CA:FALSE");
        ext("keyUsage", key_usage != nullptr ? key_usage : "critical,digitalSignature,keyEncipherment");
        ext("extendedKeyUsage", "emailProtection");
    }
    // The identifier is a hash of the certificate's public key, so this must come after
    // X509_set1_key.
    if (key_id) ext("subjectKeyIdentifier", "hash");
    // Pass issuer and issuer_key together: an issuer alone would be named in the certificate while
    // its own key signs it.
    EVP_PKEY* signer = issuer_key != nullptr ? issuer_key : key;
    // Ed25519 and Ed448 take no separate digest, so X509_sign gets null for them.
    const bool pure = EVP_PKEY_has_type_name(signer, "ED25519") || EVP_PKEY_has_type_name(signer, "ED448");
    // Signing comes last because the signature covers every field and extension set above. Success
    // is a signature length, hence > 0 and not == 1.
    ok = ok && X509_sign(x, signer, pure ? nullptr : EVP_builtin_sha256()) > 0;
    EXPECT_TRUE(ok) << "making the certificate " << cn;
    if (!ok) {
        X509_release(x);
        return Cert();
    }
    return Cert(x);
}

inline Key p256_key() {
    // 5 is the length of "P-256" without its final zero; the empty entry ends the list.
    VARL_PARAM params[] = {{"group", VARL_PARAM_UTF8_STRING, const_cast<char*>("P-256"), 5, 0}, {}};
    return tamzel_test::generate_key("EC", params);
}

// A root and a signer under it.
struct Chain {
    Key root_key;
    Cert root;
    Key key;
    Cert cert;
};
// The root is P-256 with serial 1 whatever the type of key, so only the signer's key type varies
// between tests. The key is moved into the Chain first and then used from there.
inline Chain make_chain(Key key, const char* cn, long serial) {
    Chain c;
    c.root_key = p256_key();
    c.root = make_cert(c.root_key.get(), "PKCS7 Test Root", 1, Role::root);
    c.key = std::move(key);
    c.cert = make_cert(c.key.get(), cn, serial, Role::signer, c.root.get(), c.root_key.get());
    return c;
}

// Only borrows the pointers: a certificate passed with get() is still released by its owner.
inline Store store_of(std::initializer_list<X509*> trusted) {
    Store s(X509_STORE_new());
    for (X509* x : trusted) X509_STORE_add_cert(s.get(), x);
    return s;
}

}  // namespace pkcs7_test

#endif
