// Loading our own certificate and private key: every key type through every
// input form (object, DER bytes, PEM file, DER file) into a context and a
// connection, the RSA-only forms, and the failures each loader reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/ssl_cert/ssl_cert_support.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"

namespace {

using namespace ssl_cert_test;

struct KeyType {
    const char* name;  // fixture stem: <name>.pem and <name>_key.pem
    int pkey_type;
    size_t slot;
};
constexpr KeyType kTypes[] = {
    {"rsa_leaf", 6, SSL_PKEY_RSA},
    {"p256_leaf", 408, SSL_PKEY_ECC},
    {"ed25519_leaf", 1087, SSL_PKEY_ED25519},
};

enum class Form { Object, DerBytes, PemFile, DerFile };
constexpr Form kForms[] = {Form::Object, Form::DerBytes, Form::PemFile, Form::DerFile};
const char* form_name(Form f) {
    switch (f) {
    case Form::Object: return "object";
    case Form::DerBytes: return "DER bytes";
    case Form::PemFile: return "PEM file";
    case Form::DerFile: return "DER file";
    }
    return "?";
}

// What a memory BIO holds after write(bio).
template <class W>
std::string bio_bytes(W write) {
    BIO* b = BIO_create(BIO_sink_memory());
    EXPECT_EQ(write(b), 1);
    char* p = nullptr;
    const long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &p);
    std::string out(p, n > 0 ? static_cast<size_t>(n) : 0);
    BIO_release(b);
    return out;
}

std::string key_der(const std::string& name) {
    Key k = key(name);
    return bio_bytes([&](BIO* b) { return PrivateKey_to_bio(b, k.get()); });
}

std::string rsa_der(const std::string& name) {
    Key k = key(name);
    unsigned char* out = nullptr;
    const int n = RSAPrivateKey_to_der(EVP_PKEY_borrow_RSA(k.get()), &out);
    EXPECT_GT(n, 0);
    std::string d(reinterpret_cast<const char*>(out), n > 0 ? static_cast<size_t>(n) : 0);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return d;
}

// A scratch file, removed with its owner; name() is the library's path.
class ScratchFile {
  public:
    ScratchFile(const std::string& leaf, const std::string& bytes) : leaf_(leaf), host_(::testing::TempDir() + leaf) {
        FILE* f = std::fopen(host_.c_str(), "wb");
        EXPECT_NE(f, nullptr) << host_;
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~ScratchFile() { std::remove(host_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::string name() const { return tmp_lib_path(leaf_); }

  private:
    std::string leaf_, host_;
};

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The certificate and key of `t` through one form into the context or the
// connection; 1 when both loaders accepted.
int load(Tls& t, bool conn, const KeyType& kt, Form form) {
    const std::string stem = kt.name;
    SSL* s = conn ? t.s : nullptr;
    SSL_CTX* ctx = conn ? nullptr : t.ctx;
    int rc = 0, rk = 0;
    switch (form) {
    case Form::Object: {
        Cert x = cert(stem + ".pem");
        Key k = key(stem + "_key.pem");
        rc = s ? SSL_use_certificate(s, x.get()) : SSL_CTX_use_certificate(ctx, x.get());
        rk = s ? SSL_use_PrivateKey(s, k.get()) : SSL_CTX_use_PrivateKey(ctx, k.get());
        break;
    }
    case Form::DerBytes: {
        const std::string c = der(stem + ".pem"), k = key_der(stem + "_key.pem");
        const int clen = static_cast<int>(c.size());
        const long klen = static_cast<long>(k.size());
        rc = s ? SSL_use_certificate_ASN1(s, bytes_of(c), clen) : SSL_CTX_use_certificate_ASN1(ctx, clen, bytes_of(c));
        rk = s ? SSL_use_PrivateKey_ASN1(kt.pkey_type, s, bytes_of(k), klen)
               : SSL_CTX_use_PrivateKey_ASN1(kt.pkey_type, ctx, bytes_of(k), klen);
        break;
    }
    case Form::PemFile: {
        const std::string c = lib_path(stem + ".pem"), k = lib_path(stem + "_key.pem");
        rc = s ? SSL_use_certificate_file(s, c.c_str(), SSL_FILETYPE_PEM)
               : SSL_CTX_use_certificate_file(ctx, c.c_str(), SSL_FILETYPE_PEM);
        rk = s ? SSL_use_PrivateKey_file(s, k.c_str(), SSL_FILETYPE_PEM)
               : SSL_CTX_use_PrivateKey_file(ctx, k.c_str(), SSL_FILETYPE_PEM);
        break;
    }
    case Form::DerFile: {
        ScratchFile c(stem + "_load.der", der(stem + ".pem")), k(stem + "_key_load.der", key_der(stem + "_key.pem"));
        rc = s ? SSL_use_certificate_file(s, c.name().c_str(), SSL_FILETYPE_ASN1)
               : SSL_CTX_use_certificate_file(ctx, c.name().c_str(), SSL_FILETYPE_ASN1);
        rk = s ? SSL_use_PrivateKey_file(s, k.name().c_str(), SSL_FILETYPE_ASN1)
               : SSL_CTX_use_PrivateKey_file(ctx, k.name().c_str(), SSL_FILETYPE_ASN1);
        break;
    }
    }
    return rc == 1 && rk == 1;
}

// The slot of the type holds a matching certificate and key and is current.
void expect_loaded(const SSL_CERT_SET* c, const KeyType& kt) {
    const auto& slot = c->pkeys[kt.slot];
    ASSERT_NE(slot.x509, nullptr);
    ASSERT_NE(slot.privatekey, nullptr);
    EXPECT_EQ(EVP_PKEY_query_id(slot.privatekey), kt.pkey_type);
    EXPECT_EQ(X509_check_private_key(slot.x509, slot.privatekey), 1);
    EXPECT_EQ(c->key, &slot);
}

TEST(SslKeyLoad, EveryKeyTypeThroughEveryForm) {
    for (const KeyType& kt : kTypes) {
        for (Form form : kForms) {
            for (bool conn : {false, true}) {
                SCOPED_TRACE(std::string(kt.name) + " as " + form_name(form) + (conn ? " into the connection" : " into the context"));
                Tls t;
                ASSERT_EQ(load(t, conn, kt, form), 1);
                expect_loaded(conn ? t.s->cert : t.ctx->cert, kt);
                EXPECT_EQ(ERR_peek_oldest_code(), 0u);
            }
        }
    }
}

TEST(SslKeyLoad, RsaKeysInTheirOwnForm) {
    const KeyType& rsa = kTypes[0];
    const std::string der_key = rsa_der("rsa_leaf_key.pem");
    Key k = key("rsa_leaf_key.pem");
    const std::string pem_key = bio_bytes([&](BIO* b) {
        return PEM_write_bio_PrivateKey_traditional(b, k.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    ASSERT_NE(pem_key.find("RSA PRIVATE KEY"), std::string::npos);
    ScratchFile pem_file("rsa_pkcs1.pem", pem_key), der_file("rsa_pkcs1.der", der_key);
    for (int route = 0; route < 4; route++) {
        for (bool conn : {false, true}) {
            SCOPED_TRACE("route " + std::to_string(route) + (conn ? " into the connection" : " into the context"));
            Tls t;
            Cert x = cert("rsa_leaf.pem");
            ASSERT_EQ(conn ? SSL_use_certificate(t.s, x.get()) : SSL_CTX_use_certificate(t.ctx, x.get()), 1);
            int r = 0;
            switch (route) {
            case 0: {
                RSA* obj = EVP_PKEY_acquire_RSA(k.get());
                r = conn ? SSL_use_RSAPrivateKey(t.s, obj) : SSL_CTX_use_RSAPrivateKey(t.ctx, obj);
                RSA_release(obj);
                break;
            }
            case 1:
                r = conn ? SSL_use_RSAPrivateKey_ASN1(t.s, bytes_of(der_key), static_cast<long>(der_key.size()))
                         : SSL_CTX_use_RSAPrivateKey_ASN1(t.ctx, bytes_of(der_key), static_cast<long>(der_key.size()));
                break;
            case 2:
                r = conn ? SSL_use_RSAPrivateKey_file(t.s, pem_file.name().c_str(), SSL_FILETYPE_PEM)
                         : SSL_CTX_use_RSAPrivateKey_file(t.ctx, pem_file.name().c_str(), SSL_FILETYPE_PEM);
                break;
            case 3:
                r = conn ? SSL_use_RSAPrivateKey_file(t.s, der_file.name().c_str(), SSL_FILETYPE_ASN1)
                         : SSL_CTX_use_RSAPrivateKey_file(t.ctx, der_file.name().c_str(), SSL_FILETYPE_ASN1);
                break;
            }
            ASSERT_EQ(r, 1);
            expect_loaded(conn ? t.s->cert : t.ctx->cert, rsa);
        }
    }
}

// Each file loader of the context: (file, type) -> result.
using FileLoader = int (*)(SSL_CTX*, const char*, int);

TEST(SslKeyLoad, FileFailuresNameTheirCause) {
    ScratchFile empty("empty.der", ""), der_cert("leaf_cert.der", der("rsa_leaf.pem")),
        der_key("leaf_key.der", key_der("rsa_leaf_key.pem")), der_rsa("leaf_rsa.der", rsa_der("rsa_leaf_key.pem"));
    const struct {
        const char* what;
        FileLoader load;
        std::string pem;  // a readable PEM file of the loader's kind
        std::string der;  // a readable DER file of the loader's kind
    } loaders[] = {
        {"certificate", SSL_CTX_use_certificate_file, lib_path("rsa_leaf.pem"), der_cert.name()},
        {"private key", SSL_CTX_use_PrivateKey_file, lib_path("rsa_leaf_key.pem"), der_key.name()},
        {"RSA key", SSL_CTX_use_RSAPrivateKey_file, lib_path("rsa_leaf_key.pem"), der_rsa.name()},
    };
    for (const auto& l : loaders) {
        const struct {
            const char* what;
            std::string file;
            int type;
            int reason;
        } cases[] = {
            {"file type 3", l.pem, 3, SSL_R_BAD_SSL_FILETYPE},
            {"file type 0", l.der, 0, SSL_R_BAD_SSL_FILETYPE},
            {"PEM read as DER", l.pem, SSL_FILETYPE_ASN1, ERR_REASON_ID(ERR_R_ASN1_LIB)},
            {"DER read as PEM", l.der, SSL_FILETYPE_PEM, ERR_REASON_ID(ERR_R_PEM_LIB)},
            {"empty DER file", empty.name(), SSL_FILETYPE_ASN1, ERR_REASON_ID(ERR_R_ASN1_LIB)},
            {"no such file", lib_path("no_such_file.pem"), SSL_FILETYPE_PEM, ERR_REASON_ID(ERR_R_SYS_LIB)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(l.what) + ": " + c.what);
            Tls t;
            EXPECT_EQ(l.load(t.ctx, c.file.c_str(), c.type), 0);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(c.reason));
            EXPECT_EQ(t.ctx->cert->pkeys[SSL_PKEY_RSA].x509, nullptr);
            EXPECT_EQ(t.ctx->cert->pkeys[SSL_PKEY_RSA].privatekey, nullptr);
        }
    }
}

TEST(SslKeyLoad, ShortDerBytesAndAForeignKeyAreRefused) {
    const std::string c = der("rsa_leaf.pem"), k = key_der("rsa_leaf_key.pem"), r = rsa_der("rsa_leaf_key.pem");
    Tls t;
    EXPECT_EQ(SSL_CTX_use_certificate_ASN1(t.ctx, static_cast<int>(c.size()) - 1, bytes_of(c)), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_ASN1_LIB)));
    EXPECT_EQ(SSL_CTX_use_PrivateKey_ASN1(6, t.ctx, bytes_of(k), static_cast<long>(k.size()) - 1), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_ASN1_LIB)));
    EXPECT_EQ(SSL_use_RSAPrivateKey_ASN1(t.s, bytes_of(r), static_cast<long>(r.size()) - 1), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_ASN1_LIB)));
    EXPECT_EQ(t.ctx->cert->pkeys[SSL_PKEY_RSA].x509, nullptr);
    EXPECT_EQ(t.s->cert->pkeys[SSL_PKEY_RSA].privatekey, nullptr);
    // A key that is not the certificate's stays out of the slot.
    ERR_empty_queue();
    ASSERT_EQ(SSL_CTX_use_certificate_file(t.ctx, lib_path("rsa_leaf.pem").c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(t.ctx, lib_path("rsa_int_key.pem").c_str(), SSL_FILETYPE_PEM), 0);
    EXPECT_EQ(t.ctx->cert->pkeys[SSL_PKEY_RSA].privatekey, nullptr);
    // Nothing to load.
    EXPECT_EQ(SSL_CTX_use_certificate(t.ctx, nullptr), 0);
    EXPECT_EQ(SSL_use_PrivateKey(t.s, nullptr), 0);
    EXPECT_EQ(SSL_use_RSAPrivateKey(t.s, nullptr), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
}

}  // namespace
