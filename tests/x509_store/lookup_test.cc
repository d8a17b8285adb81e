// The file, hashed-directory and URI lookups and the default locations, on
// files written to a scratch volume.
#include <cstring>
#include <map>
#include <vector>

#include "internal/err.h"
#include "tests/x509_store/store_fixtures.h"

namespace {

using namespace store_test;
using x509_test::pkits;

constexpr int kPemNoStartLine = 108;

int objects_of(X509_STORE* s, int type) {
    int n = 0;
    VARNEL_PTR_STACK* objs = X509_STORE_get0_object_list(s);
    for (int i = 0; i < VARNEL_sk_count(objs); i++)
        n += X509_OBJECT_type(static_cast<X509_OBJECT*>(VARNEL_sk_value(objs, i))) == type;
    return n;
}

bool holds(X509_STORE* s, const X509* x) {
    VARNEL_PTR_STACK* objs = X509_STORE_get0_object_list(s);
    for (int i = 0; i < VARNEL_sk_count(objs); i++) {
        X509* c = X509_OBJECT_get0_cert(static_cast<X509_OBJECT*>(VARNEL_sk_value(objs, i)));
        if (c != nullptr && X509_compare(c, x) == 0)
            return true;
    }
    return false;
}

using FileLookup = Scratch;

TEST_F(FileLookup, PemFilesLoadEveryCertificate) {
    Cert a = cert("TrustAnchorRootCertificate"), b = cert("GoodCACert");
    write("two.pem", "leading text\n" + pem(a.get()) + pem(b.get()));
    write("empty.pem", "");
    Store s(X509_STORE_new());
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_file_meth());
    ASSERT_NE(lu, nullptr);
    EXPECT_EQ(X509_read_cert_file(lu, "XS:two.pem", X509_FILE_PEM), 2);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_TRUE(holds(s.get(), a.get()) && holds(s.get(), b.get()));
    // Loading again adds nothing new but counts what it read.
    EXPECT_EQ(X509_read_cert_file(lu, "XS:two.pem", X509_FILE_PEM), 2);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 2);

    EXPECT_EQ(X509_read_cert_file(lu, "XS:empty.pem", X509_FILE_PEM), 0);
    uint32_t e = ERR_peek_newest_code();
    EXPECT_EQ(ERR_LIBRARY_ID(e), ERR_LIB_PEM);
    EXPECT_EQ(ERR_REASON_ID(e), kPemNoStartLine);
}

TEST_F(FileLookup, DerFilesAndFileTypes) {
    write("root.der", pkits("TrustAnchorRootCertificate"));
    write("root.crl", pkits_crl("TrustAnchorRootCRL"));
    Store s(X509_STORE_new());
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_file_meth());
    EXPECT_EQ(X509_read_cert_file(lu, "XS:root.der", X509_FILE_DER), 1);
    EXPECT_EQ(X509_load_crl_file(lu, "XS:root.crl", X509_FILE_DER), 1);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 1);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CRL), 1);
    // A CRL is no certificate.
    ERR_empty_queue();
    EXPECT_EQ(X509_read_cert_file(lu, "XS:root.crl", X509_FILE_DER), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_R_ASN1_LIB);

    struct Case {
        const char* file;
        long type;
        int reason;
    } cases[] = {
        {"XS:root.der", 5, X509_R_BAD_X509_FILETYPE},
        {"XS:missing.der", 5, ERR_R_SYS_LIB},
        {"XS:missing.der", X509_FILE_DER, ERR_R_SYS_LIB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ERR_empty_queue();
        EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_FILE, c.file, c.type, nullptr), 0);
        bool seen = false;
        for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
            seen |= ERR_LIBRARY_ID(code) == ERR_LIB_X509 && ERR_REASON_ID(code) == c.reason;
        EXPECT_TRUE(seen);
    }
    EXPECT_EQ(X509_load_crl_file(lu, "XS:root.crl", 7), 0);
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, "XS:", X509_FILE_PEM, nullptr), 0);
}

TEST_F(FileLookup, BundlesOfCertificatesAndCrls) {
    Cert a = cert("TrustAnchorRootCertificate"), b = cert("GoodCACert");
    // An encrypted key between them is kept as it is, not decoded.
    const std::string key =
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
        "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n"
        "AAECAwQFBgcICQoLDA0ODw==\n-----END RSA PRIVATE KEY-----\n";
    write("bundle.pem", pem(a.get()) + pem(pkits_crl("TrustAnchorRootCRL"), "X509 CRL") + key + pem(b.get()));
    write("keyonly.pem", key);
    write("crls.pem", pem(pkits_crl("TrustAnchorRootCRL"), "X509 CRL") + pem(pkits_crl("GoodCACRL"), "X509 CRL"));
    Store s(X509_STORE_new());
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_file_meth());
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_FILE, "XS:bundle.pem", X509_FILE_PEM, nullptr), 1);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 2);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CRL), 1);
    EXPECT_EQ(X509_read_cert_crl_file(lu, "XS:bundle.pem", X509_FILE_PEM), 3);

    ERR_empty_queue();
    EXPECT_EQ(X509_read_cert_crl_file(lu, "XS:keyonly.pem", X509_FILE_PEM), 0);
    EXPECT_EQ(reason_of_newest(), X509_R_NO_CERTIFICATE_OR_CRL_FOUND);

    // CRL files: the end of the file is no error; the caller's errors stay.
    ERR_empty_queue();
    VARL_RAISE(ERR_LIB_X509, X509_R_AKID_MISMATCH);
    EXPECT_EQ(X509_load_crl_file(lu, "XS:crls.pem", X509_FILE_PEM), 2);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_AKID_MISMATCH);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CRL), 2);
    EXPECT_EQ(X509_load_crl_file(lu, "XS:keyonly.pem", X509_FILE_PEM), 0);
    EXPECT_EQ(reason_of_newest(), ERR_R_PEM_LIB);
}

// ---- hashed directories ----

using DirLookup = Scratch;

TEST_F(DirLookup, DirectoryListsSkipEmptyAndRepeatedPieces) {
    Cert root = cert("TrustAnchorRootCertificate");
    const unsigned long h = X509_subject_dir_hash(root.get());
    write("b/" + hash_name(h, "", 0), pem(root.get()));
    Store s(X509_STORE_new());
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_hashed_dir_meth());
    ASSERT_EQ(X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, "XS:a;;XS:b;XS:a;", X509_FILE_PEM, nullptr), 1);
    ASSERT_EQ(X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, "XS:b", X509_FILE_PEM, nullptr), 1);
    Ctx ctx(s.get());
    X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(root.get()));
    ASSERT_NE(o, nullptr);
    X509_OBJECT_release(o);
    // XS:a is probed once (suffix 0 missing), XS:b once: one file loaded.
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu), 1);

    ERR_empty_queue();
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, "", X509_FILE_PEM, nullptr), 0);
    EXPECT_EQ(reason_of_newest(), X509_R_INVALID_DIRECTORY);
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, nullptr, X509_FILE_PEM, nullptr), 0);
    // Only certificates and CRLs are looked for.
    X509_OBJECT tmp{};
    ERR_empty_queue();
    EXPECT_EQ(X509_LOOKUP_find_by_subject(lu, X509_OBJ_NONE, X509_get0_subject(root.get()), &tmp), 0);
    EXPECT_EQ(reason_of_newest(), X509_R_WRONG_LOOKUP_TYPE);
    EXPECT_EQ(X509_LOOKUP_find_by_subject(lu, X509_OBJ_CERT, nullptr, &tmp), 0);
}

TEST_F(DirLookup, SameSubjectFilesAreAllReadThenServedFromTheCache) {
    // Two self-issued certificates of one name: suffixes 0 and 1.
    Cert newkey = cert("BasicSelfIssuedNewKeyCACert"), oldwithnew = cert("BasicSelfIssuedNewKeyOldWithNewCACert");
    ASSERT_TRUE(newkey && oldwithnew);
    const unsigned long h = X509_subject_dir_hash(newkey.get());
    ASSERT_EQ(h, X509_subject_dir_hash(oldwithnew.get()));
    write("certs/" + hash_name(h, "", 0), pem(newkey.get()));
    write("certs/" + hash_name(h, "", 1), x509_test::pkits("BasicSelfIssuedNewKeyOldWithNewCACert"));
    Store s(X509_STORE_new());
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_hashed_dir_meth());
    ASSERT_EQ(X509_LOOKUP_control(lu, X509_CTRL_ADD_DIR, "XS:certs", X509_FILE_PEM, nullptr), 1);
    Ctx ctx(s.get());
    ERR_empty_queue();
    VARL_RAISE(ERR_LIB_X509, X509_R_AKID_MISMATCH);
    VARNEL_PTR_STACK* l = X509_STORE_CTX_find_certs(&ctx.ctx, X509_get0_subject(newkey.get()));
    // The DER file of suffix 1 is no PEM: only suffix 0 loads, its errors are
    // dropped and the caller's stay.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(VARNEL_sk_count(l), 1);
    VARNEL_sk_release_all(l, [](void* p) { X509_release(static_cast<X509*>(p)); });
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_AKID_MISMATCH);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu), 2);

    // As PEM both load; the file of suffix 2 is missing and ends the scan.
    Store s2(X509_STORE_new());
    write("certs/" + hash_name(h, "", 1), pem(oldwithnew.get()));
    X509_LOOKUP* lu2 = X509_STORE_add_lookup(s2.get(), X509_LOOKUP_hashed_dir_meth());
    ASSERT_EQ(X509_STORE_use_dir(s2.get(), "XS:certs"), 1);
    Ctx ctx2(s2.get());
    l = X509_STORE_CTX_find_certs(&ctx2.ctx, X509_get0_subject(newkey.get()));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(VARNEL_sk_count(l), 2);
    VARNEL_sk_release_all(l, [](void* p) { X509_release(static_cast<X509*>(p)); });
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu2), 2);
    // Cached now: no file is read again.
    l = X509_STORE_CTX_find_certs(&ctx2.ctx, X509_get0_subject(newkey.get()));
    ASSERT_NE(l, nullptr);
    VARNEL_sk_release_all(l, [](void* p) { X509_release(static_cast<X509*>(p)); });
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu2), 2);
    // An issuer found through the directory.
    X509* issuer = nullptr;
    ctx2.at_time(kIn2020);
    ASSERT_EQ(X509_STORE_CTX_find_issuer(&issuer, &ctx2.ctx, oldwithnew.get()), 1);
    X509_release(issuer);
}

TEST_F(DirLookup, CrlScansResumeAtTheMarkedSuffix) {
    Crl root = crl("TrustAnchorRootCRL");
    const unsigned long h = X509_NAME_dir_hash(X509_CRL_get0_issuer(root.get()), nullptr, nullptr, nullptr);
    write("crls/" + hash_name(h, "r", 0), pem(pkits_crl("TrustAnchorRootCRL"), "X509 CRL"));
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_dir(s.get(), "XS:crls"), 1);
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_hashed_dir_meth());
    Ctx ctx(s.get());
    auto crls = [&] {
        VARNEL_PTR_STACK* l = X509_STORE_CTX_find_crls(&ctx.ctx, X509_CRL_get0_issuer(root.get()));
        int n = VARNEL_sk_count(l);
        VARNEL_sk_release_all(l, [](void* p) { X509_CRL_release(static_cast<X509_CRL*>(p)); });
        return n;
    };
    EXPECT_EQ(crls(), 1);
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu), 1);
    // The next request starts at suffix 1 (missing): nothing is read.
    EXPECT_EQ(crls(), 1);
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu), 1);
    // A newer CRL of the issuer (here: other signature bytes) as suffix 1:
    // only that file is read, and it joins the cache.
    Bytes other = pkits_crl("TrustAnchorRootCRL");
    other.back() ^= 1;
    write("crls/" + hash_name(h, "r", 1), pem(other, "X509 CRL"));
    EXPECT_EQ(crls(), 2);
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu), 2);
    EXPECT_EQ(crls(), 2);
    EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu), 2);
}

TEST_F(DirLookup, AStoreOfManyRoots) {
    // 150 roots, one file each in a hashed directory: the first request for
    // a root reads its file (and probes the next suffix), later ones read
    // nothing.
    Cert base = cert("TrustAnchorRootCertificate");
    std::vector<Cert> roots;
    for (int i = 0; i < 150; i++) {
        roots.push_back(self_issued(base.get(), "Root " + std::to_string(i)));
        ASSERT_NE(roots.back(), nullptr);
        write("roots/" + hash_name(X509_subject_dir_hash(roots.back().get()), "", 0), pem(roots.back().get()));
    }
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_dir(s.get(), "XS:roots"), 1);
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_hashed_dir_meth());
    Ctx ctx(s.get());
    for (int round = 0; round < 2; round++) {
        for (const Cert& r : roots) {
            X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(r.get()));
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(X509_compare(X509_OBJECT_get0_cert(o), r.get()), 0);
            X509_OBJECT_release(o);
        }
        EXPECT_EQ(varl_x509_dir_lookup_files_loaded(lu), 150) << "round " << round;
    }
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 150);
}

TEST_F(DirLookup, AVolumeRootTakesNoSlash) {
    Cert root = cert("TrustAnchorRootCertificate");
    write(hash_name(X509_subject_dir_hash(root.get()), "", 0), pem(root.get()));
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_dir(s.get(), "XS:"), 1);
    Ctx ctx(s.get());
    X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(root.get()));
    ASSERT_NE(o, nullptr);
    X509_OBJECT_release(o);
}

// ---- store URIs ----

// Containers by URI: "dir" lists the names "one" and "two"; "one" holds a
// certificate, "two" a CRL; "key" holds a (public) key, then a certificate.
bool containers(const std::string& u, std::vector<VARL_STORE_INFO*>* out) {
    auto add = [out](VARL_STORE_INFO* info) {
        out->push_back(info);
        return info != nullptr;
    };
    auto add_cert = [&add](const char* name) { return add(VARL_STORE_INFO_new_CERT(x509_test::decode(pkits(name)))); };
    if (u == "test:dir")
        return add(VARL_STORE_INFO_new_NAME(VARL_strdup("test:one"))) &&
               add(VARL_STORE_INFO_new_NAME(VARL_strdup("test:two")));
    if (u == "test:one")
        return add_cert("GoodCACert");
    if (u == "test:two") {
        Bytes der = pkits_crl("GoodCACRL");
        const unsigned char* p = der.data();
        return add(VARL_STORE_INFO_new_CRL(X509_CRL_from_der(nullptr, &p, static_cast<long>(der.size()))));
    }
    if (u == "test:key") {
        Cert ca = cert("TrustAnchorRootCertificate");
        EVP_PKEY* key = X509_PUBKEY_get(X509_get0_pubkey_info(ca.get()));
        return add(VARL_STORE_INFO_new_PUBKEY(key)) && add_cert("TrustAnchorRootCertificate");
    }
    if (u == "test:empty")
        return true;
    return false;
}

using UriLookup = Scratch;

TEST_F(UriLookup, LoadingStopsAtNamesAndKeys) {
    TestLoader loader("test", &containers);
    ASSERT_TRUE(loader.ok());
    Store s(X509_STORE_new());
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_store_meth());
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_STORE, "test:dir", 0, nullptr), 0);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 0);
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_STORE, "test:key", 0, nullptr), 0);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 0);
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_STORE, "test:one", 0, nullptr), 1);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 1);
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_STORE, "test:empty", 0, nullptr), 0);
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_STORE, "test:nothing", 0, nullptr), 0);
    EXPECT_EQ(X509_LOOKUP_control(lu, 9, "test:one", 0, nullptr), 0);
}

TEST_F(UriLookup, FindingDescendsOneLevel) {
    TestLoader loader("test", &containers);
    ASSERT_TRUE(loader.ok());
    Cert ca = cert("GoodCACert");
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_uri(s.get(), "test:dir"), 1);
    Ctx ctx(s.get());
    X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(ca.get()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(X509_compare(X509_OBJECT_get0_cert(o), ca.get()), 0);
    X509_OBJECT_release(o);
    // The CRL came along with the same walk.
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CRL), 1);
    EXPECT_EQ(X509_STORE_use_uri(s.get(), nullptr), 0);
}

// ---- default locations ----

using Defaults = Scratch;

TEST_F(Defaults, NamesOfTheDefaultLocations) {
    EXPECT_STREQ(X509_default_private_dir_name(), "Tamzel:private");
    EXPECT_STREQ(X509_default_area_name(), "Tamzel:");
    EXPECT_STREQ(X509_default_cert_dir_name(), "Tamzel:certs");
    EXPECT_STREQ(X509_default_cert_file_name(), "Tamzel:cert.pem");
    EXPECT_STREQ(X509_cert_dir_env_name(), "SSL_CERT_DIR");
    EXPECT_STREQ(X509_cert_file_env_name(), "SSL_CERT_FILE");
}

TEST_F(Defaults, MissingDefaultsAreNoFailureAndLeaveTheCallersErrors) {
    Store s(X509_STORE_new());
    VARL_RAISE(ERR_LIB_X509, X509_R_AKID_MISMATCH);
    EXPECT_EQ(X509_STORE_use_default_locations(s.get()), 1);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_AKID_MISMATCH);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_EQ(VARNEL_sk_count(s->lookups), 3);
}

TEST_F(Defaults, DefaultFileAndDirectory) {
    Cert root = cert("TrustAnchorRootCertificate"), ca = cert("GoodCACert");
    write("cert.pem", pem(root.get()));
    write("certs/" + hash_name(X509_subject_dir_hash(ca.get()), "", 0), pem(ca.get()));
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_default_locations(s.get()), 1);
    EXPECT_TRUE(holds(s.get(), root.get()));
    EXPECT_FALSE(holds(s.get(), ca.get()));
    Ctx ctx(s.get());
    X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(ca.get()));
    ASSERT_NE(o, nullptr);
    X509_OBJECT_release(o);
}

TEST_F(Defaults, EnvironmentOverrides) {
    Cert root = cert("TrustAnchorRootCertificate"), ca = cert("GoodCACert");
    write("other/file.pem", pem(root.get()));
    write("otherdir/" + hash_name(X509_subject_dir_hash(ca.get()), "", 0), pem(ca.get()));
    write("cert.pem", pem(ca.get()));  // not read while SSL_CERT_FILE is set
    amiga::standin::set_var("SSL_CERT_FILE", "XS:other/file.pem");
    amiga::standin::set_var("SSL_CERT_DIR", "XS:nothing;XS:otherdir");
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_default_locations(s.get()), 1);
    EXPECT_EQ(objects_of(s.get(), X509_OBJ_CERT), 1);
    EXPECT_TRUE(holds(s.get(), root.get()));
    Ctx ctx(s.get());
    X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(ca.get()));
    ASSERT_NE(o, nullptr);
    X509_OBJECT_release(o);

    // A default file that does not load reports "loading defaults".
    amiga::standin::set_var("SSL_CERT_FILE", "XS:none.pem");
    X509_LOOKUP* lu = X509_STORE_add_lookup(s.get(), X509_LOOKUP_file_meth());
    ERR_empty_queue();
    EXPECT_EQ(X509_LOOKUP_control(lu, X509_CTRL_LOAD_FILE, nullptr, X509_FILE_DEFAULT, nullptr), 0);
    EXPECT_EQ(reason_of_newest(), X509_R_LOADING_DEFAULTS);
}

TEST_F(Defaults, ReadLocations) {
    Cert root = cert("TrustAnchorRootCertificate");
    write("roots.pem", pem(root.get()));
    Store s(X509_STORE_new());
    EXPECT_EQ(X509_STORE_read_locations(s.get(), nullptr, nullptr), 0);
    EXPECT_EQ(X509_STORE_read_locations(s.get(), "XS:roots.pem", "XS:certs"), 1);
    EXPECT_TRUE(holds(s.get(), root.get()));
    EXPECT_EQ(X509_STORE_read_locations(s.get(), "XS:missing.pem", "XS:certs"), 0);
    EXPECT_EQ(X509_STORE_read_file(s.get(), nullptr), 0);
    EXPECT_EQ(X509_STORE_use_dir(s.get(), nullptr), 0);
    EXPECT_EQ(X509_STORE_use_dir(s.get(), ""), 0);
}

}  // namespace
