// The "file" store loader, directly (the object descriptions it hands on)
// and through the URI store: PEM and DER certificates, CRLs and keys, a
// Microsoft key blob, RFC 8089 file URIs, directories with and without a
// subject search. Files are made on a scratch volume from the PKITS
// certificates and CRLs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "internal/store_impl.h"
#include "support/peer_process.h"
#include "tests/pkey_periph/periph_keys.h"
#include "tests/x509_store/store_fixtures.h"
#include "varnel/encoder.h"
#include "varnel/err.h"
#include "varnel/ui.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace store_test;

// RFC 8410 10.3.
const char* const kEd25519Pem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "-----END PRIVATE KEY-----\n";

// What one load handed on.
struct Seen {
    int type = -1;
    std::string data_type, structure;
    Bytes data;
};

int record(const VARL_PARAM* params, void* arg) {
    auto* out = static_cast<std::vector<Seen>*>(arg);
    Seen s;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "type")) VARL_PARAM_read_int(p, &s.type);
    const char* t = nullptr;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "data-type"); p && VARL_PARAM_read_utf8_view(p, &t))
        s.data_type = t;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "data-structure"); p && VARL_PARAM_read_utf8_view(p, &t))
        s.structure = t;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "data")) {
        const auto* b = static_cast<const unsigned char*>(p->data);
        s.data.assign(b, b + p->data_size);
    }
    out->push_back(s);
    return 1;
}

class FileStore : public Scratch {
protected:
    void TearDown() override {
        if (!old_cwd_.empty()) {
            ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
        }
        Scratch::TearDown();
    }
    // Every object the loader hands on for the URI, loading to its end.
    std::vector<Seen> raw_load(const std::string& uri) {
        std::vector<Seen> seen;
        VARL_STORE_LOADER* l = varl_store_loader_obtain(nullptr, "file", nullptr);
        EXPECT_NE(l, nullptr);
        if (l == nullptr) return seen;
        void* provctx = tamzel::codec::head_provctx(&l->head);
        void* ctx = l->open(provctx, uri.c_str());
        EXPECT_NE(ctx, nullptr) << uri;
        while (ctx != nullptr && !l->eof(ctx) && l->load(ctx, &record, &seen, nullptr, nullptr) == 1) {
        }
        EXPECT_EQ(ERR_peek_newest_code(), 0u) << uri;
        if (ctx != nullptr) l->close(ctx);
        varl_store_loader_release(l);
        return seen;
    }
    // The kinds of every info the store gives for the URI.
    std::vector<int> kinds(const std::string& uri, int expect = 0) {
        std::vector<int> out;
        VARL_STORE_HANDLE* s = VARL_STORE_open_ex(uri.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
        if (s == nullptr) return {-1};
        if (expect != 0) {
            EXPECT_EQ(VARL_STORE_expect(s, expect), 1);
        }
        while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
            out.push_back(VARL_STORE_INFO_get_kind(info));
            VARL_STORE_INFO_release(info);
        }
        EXPECT_EQ(VARL_STORE_at_end(s), 1) << uri;
        EXPECT_EQ(VARL_STORE_failed(s), 0) << uri;
        VARL_STORE_dispose(s);
        return out;
    }
    // Makes the scratch folder the parent of the current directory, so that
    // an absolute DOS path "/x" names its file x.
    void cwd_under_scratch() {
        char buf[4096];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        old_cwd_ = buf;
        ::mkdir((dir_ + "/cwd").c_str(), 0700);
        ASSERT_EQ(::chdir((dir_ + "/cwd").c_str()), 0);
    }
    std::string old_cwd_;
};

TEST_F(FileStore, APemFileGivesOneCertificatePerLoadThenItsEnd) {
    write("two.pem", "junk before\n" + pem(cert("GoodCACert").get()) + pem(cert("TrustAnchorRootCertificate").get()));
    const auto seen = raw_load("XS:two.pem");
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.type, VARL_OBJECT_CERT);
        EXPECT_EQ(s.structure, "Certificate");
    }
    EXPECT_EQ(seen[0].data, x509_test::pkits("GoodCACert"));
    EXPECT_EQ(seen[1].data, x509_test::pkits("TrustAnchorRootCertificate"));
    EXPECT_EQ(kinds("XS:two.pem"), (std::vector<int>{VARL_STORE_INFO_CERT, VARL_STORE_INFO_CERT}));
}

TEST_F(FileStore, RawDerGoesThroughTheStoresOwnDecoder) {
    write("ca.der", x509_test::pkits("GoodCACert"));
    write("ca.crl", pkits_crl("GoodCACRL"));
    auto seen = raw_load("XS:ca.der");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, VARL_OBJECT_UNKNOWN);
    EXPECT_EQ(seen[0].data_type, "");
    EXPECT_EQ(seen[0].data, x509_test::pkits("GoodCACert"));
    EXPECT_EQ(kinds("XS:ca.der"), std::vector<int>{VARL_STORE_INFO_CERT});
    seen = raw_load("XS:ca.crl");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, VARL_OBJECT_UNKNOWN);
    EXPECT_EQ(kinds("XS:ca.crl"), std::vector<int>{VARL_STORE_INFO_CRL});
    write("crl.pem", pem(pkits_crl("GoodCACRL"), "X509 CRL"));
    EXPECT_EQ(kinds("XS:crl.pem"), std::vector<int>{VARL_STORE_INFO_CRL});
}

TEST_F(FileStore, KeyInfosArePassedOnByTheKeyDecodersWithTheirType) {
    Cert ca = cert("GoodCACert");
    X509_PUBKEY* pk = X509_get0_pubkey_info(ca.get());
    unsigned char* der = nullptr;
    const int n = X509_PUBKEY_to_der(pk, &der);
    ASSERT_GT(n, 0);
    write("pub.der", Bytes(der, der + n));
    VARL_free(der);
    auto seen = raw_load("XS:pub.der");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, VARL_OBJECT_PKEY);
    EXPECT_EQ(seen[0].data_type, "rsaEncryption");
    EXPECT_EQ(kinds("XS:pub.der"), std::vector<int>{VARL_STORE_INFO_PUBKEY});
    write("key.pem", std::string(kEd25519Pem));
    seen = raw_load("XS:key.pem");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, VARL_OBJECT_PKEY);
    EXPECT_EQ(seen[0].structure, "PrivateKeyInfo");
    EXPECT_EQ(kinds("XS:key.pem"), std::vector<int>{VARL_STORE_INFO_PKEY});
}

int answer_pass(char* buf, int size, int, void* u) {
    const std::string pass = static_cast<const char*>(u);
    if (size < static_cast<int>(pass.size())) return -1;
    memcpy(buf, pass.data(), pass.size());
    return static_cast<int>(pass.size());
}

// The key as PEM EncryptedPrivateKeyInfo (PBES2 with AES-256-CBC) under pass.
std::string encrypted_pem(EVP_PKEY* key, const std::string& pass) {
    VARL_ENCODER_CTX* e = VARL_ENCODER_CTX_new_for_pkey(key, EVP_KEY_PARTS_ALL, "PEM", "EncryptedPrivateKeyInfo",
                                                        nullptr);
    if (e == nullptr) return "";
    unsigned char* out = nullptr;
    size_t len = 0;
    const bool ok = VARL_ENCODER_CTX_choose_cipher(e, "AES-256-CBC", nullptr) == 1 &&
                    VARL_ENCODER_CTX_set_passphrase_bytes(e, reinterpret_cast<const unsigned char*>(pass.data()),
                                                          pass.size()) == 1 &&
                    VARL_ENCODER_to_data(e, &out, &len) == 1;
    VARL_ENCODER_CTX_destroy(e);
    const std::string enc = ok ? std::string(reinterpret_cast<char*>(out), len) : "";
    VARL_free(out);
    return enc;
}

TEST_F(FileStore, AnEncryptedKeyAsksThroughTheUiMethod) {
    write("key.pem", std::string(kEd25519Pem));
    VARL_STORE_HANDLE* s = VARL_STORE_open_ex("XS:key.pem", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    VARL_STORE_INFO* info = VARL_STORE_load_next(s);
    ASSERT_NE(info, nullptr);
    EVP_PKEY* key = varl_store_info_view_key(info, VARL_STORE_INFO_PKEY);
    ASSERT_NE(key, nullptr);
    const std::string pass = "correct horse";
    const std::string enc = encrypted_pem(key, pass);
    ASSERT_NE(enc.find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    write("enc.pem", enc);
    UI_METH* ui = UI_UTIL_pem_callback_method(&answer_pass, 0);
    ASSERT_NE(ui, nullptr);
    for (const char* given : {"correct horse", "wrong horse"}) {
        const bool right = std::string(given) == pass;
        VARL_STORE_HANDLE* t = VARL_STORE_open_ex("XS:enc.pem", nullptr, nullptr, ui, const_cast<char*>(given), nullptr,
                                                  nullptr, nullptr);
        ASSERT_NE(t, nullptr);
        VARL_STORE_INFO* got = VARL_STORE_load_next(t);
        EXPECT_EQ(got != nullptr, right) << given;
        if (got != nullptr) {
            EXPECT_EQ(VARL_STORE_INFO_get_kind(got), VARL_STORE_INFO_PKEY);
            EXPECT_EQ(EVP_PKEY_compare_keys(varl_store_info_view_key(got, VARL_STORE_INFO_PKEY), key), 1);
        }
        VARL_STORE_INFO_release(got);
        VARL_STORE_dispose(t);
        ERR_empty_queue();
    }
    UI_release_method(ui);
    VARL_STORE_INFO_release(info);
    VARL_STORE_dispose(s);
}

TEST_F(FileStore, AKeyBlobIsPassedOnWhole) {
    // A public key blob: PUBLICKEYBLOB, version 2, CALG_RSA_KEYX, "RSA1",
    // 512 bits, e = 65537, then n little-endian.
    Bytes b = {0x06, 0x02, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00, 'R', 'S', 'A', '1',
               0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00};
    const Bytes n = tamzel_test::hex(periph_test::kRsaN);
    b.insert(b.end(), n.rbegin(), n.rend());
    write("pub.blob", b);
    const auto seen = raw_load("XS:pub.blob");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, VARL_OBJECT_PKEY);
    EXPECT_EQ(seen[0].data, b);
    EXPECT_EQ(kinds("XS:pub.blob"), std::vector<int>{VARL_STORE_INFO_PUBKEY});
    // A blob cut short is nobody's.
    write("short.blob", Bytes(b.begin(), b.end() - 1));
    VARL_STORE_HANDLE* s = VARL_STORE_open_ex("XS:short.blob", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VARL_STORE_load_next(s), nullptr);
    VARL_STORE_dispose(s);
    ERR_empty_queue();
}

TEST_F(FileStore, TheExpectedKindFiltersButNamesComeThrough) {
    write("mixed.pem", std::string(kEd25519Pem) + pem(cert("GoodCACert").get()) +
                           pem(pkits_crl("GoodCACRL"), "X509 CRL"));
    EXPECT_EQ(kinds("XS:mixed.pem"),
              (std::vector<int>{VARL_STORE_INFO_PKEY, VARL_STORE_INFO_CERT, VARL_STORE_INFO_CRL}));
    EXPECT_EQ(kinds("XS:mixed.pem", VARL_STORE_INFO_CERT), std::vector<int>{VARL_STORE_INFO_CERT});
    EXPECT_EQ(kinds("XS:mixed.pem", VARL_STORE_INFO_PKEY), std::vector<int>{VARL_STORE_INFO_PKEY});
    write("d/one.pem", pem(cert("GoodCACert").get()));
    EXPECT_EQ(kinds("XS:d", VARL_STORE_INFO_CRL), std::vector<int>{VARL_STORE_INFO_NAME});
}

TEST_F(FileStore, AnInputTypeLimitsTheOutermostDecoders) {
    write("ca.pem", pem(cert("GoodCACert").get()));
    write("ca.der", x509_test::pkits("GoodCACert"));
    const struct {
        const char* file;
        const char* input;
        bool loads, fails;
    } cases[] = {{"XS:ca.pem", "PEM", true, false},
                 {"XS:ca.pem", "DER", false, true},
                 {"XS:ca.der", "DER", true, false},
                 // The PEM reader looks for a block to the end: nothing left.
                 {"XS:ca.der", "PEM", false, false}};
    for (const auto& c : cases) {
        VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("input-type", const_cast<char*>(c.input), 0),
                               VARL_PARAM_make_terminator()};
        VARL_STORE_HANDLE* s = VARL_STORE_open_ex(c.file, nullptr, nullptr, nullptr, nullptr, params, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        VARL_STORE_INFO* info = VARL_STORE_load_next(s);
        EXPECT_EQ(info != nullptr, c.loads) << c.file << " " << c.input;
        EXPECT_EQ(VARL_STORE_failed(s), c.fails ? 1 : 0) << c.file << " " << c.input;
        VARL_STORE_INFO_release(info);
        VARL_STORE_dispose(s);
        ERR_empty_queue();
    }
}

TEST_F(FileStore, AnEmptyFileEndsAtOnceAndGarbageFails) {
    write("empty.pem", std::string());
    EXPECT_EQ(kinds("XS:empty.pem"), std::vector<int>{});
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    write("junk.bin", std::string("\x30\x03\x02\x01", 4) + std::string(64, 'x'));
    VARL_STORE_HANDLE* s = VARL_STORE_open_ex("XS:junk.bin", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VARL_STORE_load_next(s), nullptr);
    EXPECT_EQ(VARL_STORE_failed(s), 1);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    VARL_STORE_dispose(s);
}

TEST_F(FileStore, FileUrisNameTheSameFile) {
    cwd_under_scratch();
    write("abs/ca.pem", pem(cert("GoodCACert").get()));
    for (const char* uri : {"/abs/ca.pem", "file:/abs/ca.pem", "file:///abs/ca.pem", "file://localhost/abs/ca.pem",
                            "FILE://LOCALHOST/abs/ca.pem", "File:///abs/ca.pem"}) {
        EXPECT_EQ(kinds(uri), std::vector<int>{VARL_STORE_INFO_CERT}) << uri;
        EXPECT_EQ(ERR_peek_newest_code(), 0u) << uri;
    }
}

TEST_F(FileStore, UnservedUrisFailWithTheirReason) {
    cwd_under_scratch();
    write("abs/ca.pem", pem(cert("GoodCACert").get()));
    const struct {
        const char* uri;
        int lib, reason;
    } cases[] = {
        {"file://example.com/abs/ca.pem", ERR_LIB_PROV, 223},
        {"file://localhostx/abs/ca.pem", ERR_LIB_PROV, 223},
        {"file:abs/ca.pem", ERR_LIB_PROV, 219},  // after "file:abs/ca.pem" as a path
        {"file:/abs/missing.pem", ERR_LIB_SYS, 0},
        {"XS:missing.pem", ERR_LIB_SYS, 0},
    };
    VARL_STORE_LOADER* l = varl_store_loader_obtain(nullptr, "file", nullptr);
    ASSERT_NE(l, nullptr);
    for (const auto& c : cases) {
        ERR_empty_queue();
        EXPECT_EQ(l->open(tamzel::codec::head_provctx(&l->head), c.uri), nullptr) << c.uri;
        const uint32_t e = ERR_peek_newest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(e), c.lib) << c.uri;
        if (c.reason != 0) {
            EXPECT_EQ(ERR_REASON_ID(e), c.reason) << c.uri;
        }
    }
    varl_store_loader_release(l);
    // The store tries the path first and keeps the reasons when nothing opens.
    ERR_empty_queue();
    EXPECT_EQ(VARL_STORE_open_ex("file:abs/ca.pem", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
}

TEST_F(FileStore, ADirectoryListsItsEntriesAsNames) {
    write("d/b.pem", pem(cert("GoodCACert").get()));
    write("d/a.pem", pem(cert("TrustAnchorRootCertificate").get()));
    write("d/.hidden", std::string("x"));
    for (const std::string dir : {"XS:d", "XS:d/"}) {
        std::vector<std::string> names;
        VARL_STORE_HANDLE* s = VARL_STORE_open_ex(dir.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
        ASSERT_NE(s, nullptr) << dir;
        while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
            ASSERT_EQ(VARL_STORE_INFO_get_kind(info), VARL_STORE_INFO_NAME);
            names.push_back(VARL_STORE_INFO_view_NAME(info));
            VARL_STORE_INFO_release(info);
        }
        EXPECT_EQ(VARL_STORE_at_end(s), 1);
        VARL_STORE_dispose(s);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"XS:d/a.pem", "XS:d/b.pem"})) << dir;
    }
    // A volume root takes no separator.
    write("root.pem", pem(cert("GoodCACert").get()));
    std::vector<Seen> seen = raw_load("XS:");
    bool found = false;
    for (const Seen& s : seen) found |= std::string(s.data.begin(), s.data.end()) == "XS:root.pem";
    EXPECT_TRUE(found);
    // A search is for directories only.
    VARL_STORE_HANDLE* f = VARL_STORE_open_ex("XS:root.pem", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
    ASSERT_NE(f, nullptr);
    Cert ca = cert("GoodCACert");
    VARL_STORE_SEARCH* by = VARL_STORE_SEARCH_by_name(const_cast<X509_NAME*>(X509_get0_subject(ca.get())));
    ERR_empty_queue();
    EXPECT_EQ(VARL_STORE_find(f, by), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 222);
    VARL_STORE_SEARCH_release(by);
    VARL_STORE_dispose(f);
    ERR_empty_queue();
}

TEST_F(FileStore, ASubjectSearchPicksTheHashedNames) {
    Cert ca = cert("GoodCACert");
    const unsigned long h = X509_subject_dir_hash(ca.get());
    write("h/" + hash_name(h, "", 0), pem(ca.get()));
    write("h/" + hash_name(h, "", 1), pem(ca.get()));
    write("h/" + hash_name(h, "r", 0), pem(pkits_crl("GoodCACRL"), "X509 CRL"));
    write("h/" + hash_name(h, "", 0) + "x", pem(ca.get()));
    write("h/" + hash_name(h + 1, "", 0), pem(ca.get()));
    write("h/other.pem", pem(ca.get()));
    const struct {
        int expect;
        size_t names;
    } cases[] = {{0, 3}, {VARL_STORE_INFO_CERT, 2}, {VARL_STORE_INFO_CRL, 1}, {VARL_STORE_INFO_PKEY, 0}};
    for (const auto& c : cases) {
        VARL_STORE_HANDLE* s = VARL_STORE_open_ex("XS:h", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        VARL_STORE_SEARCH* by = VARL_STORE_SEARCH_by_name(const_cast<X509_NAME*>(X509_get0_subject(ca.get())));
        if (c.expect != 0) {
            ASSERT_EQ(VARL_STORE_expect(s, c.expect), 1);
        }
        ASSERT_EQ(VARL_STORE_find(s, by), 1);
        size_t n = 0;
        while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
            EXPECT_EQ(VARL_STORE_INFO_get_kind(info), VARL_STORE_INFO_NAME);
            n++;
            VARL_STORE_INFO_release(info);
        }
        EXPECT_EQ(n, c.names) << c.expect;
        // Settings are refused once loading has started.
        EXPECT_EQ(VARL_STORE_expect(s, 0), 0);
        const char* why = ERR_reason_text(ERR_peek_newest_code());
        EXPECT_STREQ(why != nullptr ? why : "", "loading started");
        EXPECT_EQ(VARL_STORE_find(s, by), 0);
        ERR_empty_queue();
        VARL_STORE_SEARCH_release(by);
        VARL_STORE_dispose(s);
    }
}

TEST_F(FileStore, TheCertificateStoreFindsThroughADirectoryUri) {
    Cert ca = cert("GoodCACert");
    const unsigned long h = X509_subject_dir_hash(ca.get());
    write("h/" + hash_name(h, "", 0), pem(ca.get()));
    write("h/" + hash_name(h, "r", 0), pem(pkits_crl("GoodCACRL"), "X509 CRL"));
    write("h/" + hash_name(X509_subject_dir_hash(cert("TrustAnchorRootCertificate").get()), "", 0),
          pem(cert("TrustAnchorRootCertificate").get()));
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_uri(s.get(), "XS:h"), 1);
    Ctx ctx(s.get());
    X509_OBJECT* o = X509_STORE_CTX_new_object_by_subject(&ctx.ctx, X509_OBJ_CERT, X509_get0_subject(ca.get()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(X509_compare(X509_OBJECT_get0_cert(o), ca.get()), 0);
    X509_OBJECT_release(o);
    ERR_empty_queue();
}

}  // namespace

namespace {

TEST(StoreAttach, ReadsABioThroughTheFileLoader) {
    const std::string text = "-- two certificates --\n" + store_test::pem(store_test::cert("GoodCACert").get()) +
                             store_test::pem(store_test::cert("TrustAnchorRootCertificate").get());
    BIO* mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    VARL_STORE_HANDLE* s = VARL_STORE_attach(mem, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    std::vector<std::string> subjects;
    while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
        ASSERT_EQ(VARL_STORE_INFO_get_kind(info), VARL_STORE_INFO_CERT);
        char buf[256];
        subjects.push_back(X509_NAME_oneline(X509_get0_subject(VARL_STORE_INFO_view_CERT(info)), buf, sizeof buf));
        VARL_STORE_INFO_release(info);
    }
    EXPECT_EQ(subjects.size(), 2u);
    EXPECT_EQ(VARL_STORE_at_end(s), 1);
    EXPECT_EQ(VARL_STORE_failed(s), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    VARL_STORE_dispose(s);
    BIO_release(mem);
    // No loader for the scheme: nothing attaches.
    mem = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(VARL_STORE_attach(mem, "nosuch", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    BIO_release(mem);
    ERR_empty_queue();
}

// A pass phrase given through a UI method, and how often it was asked for.
struct Asked {
    std::string pass;
    int times = 0;
};
int answer_counted(char* buf, int size, int, void* u) {
    auto* a = static_cast<Asked*>(u);
    a->times++;
    if (size < static_cast<int>(a->pass.size())) return -1;
    memcpy(buf, a->pass.data(), a->pass.size());
    return static_cast<int>(a->pass.size());
}

// A folder of PEM bundles, DER certificates and CRLs, a plain and an
// encrypted PKCS#8 key and a PKCS#12 file that GnuTLS's certtool made from
// a key and certificate of its own and a further certificate: each loads
// through a plain path and a "file:" URI, with and without expectations,
// the objects in their order and equal to the inputs.
class MixedFolder : public FileStore {
protected:
    static constexpr const char* kCerttool = "/usr/bin/certtool";
    void SetUp() override {
        FileStore::SetUp();
        const std::string why = tamzel_test::peer_unavailable(kCerttool);
        if (!why.empty()) GTEST_SKIP() << why;
        cwd_under_scratch();
        const std::string m = dir_ + "/mixed/";
        write("mixed/bundle.pem", pem(cert("GoodCACert").get()) + pem(cert("TrustAnchorRootCertificate").get()));
        write("mixed/ca.der", x509_test::pkits("GoodCACert"));
        write("mixed/ca.crl", pkits_crl("GoodCACRL"));
        write("mixed/plain.pem", std::string(kEd25519Pem));
        write("peer/t.cfg", std::string("cn = Store owner\nexpiration_days = 30\n"));
        const std::string p = dir_ + "/peer/";
        int st = 0;
        std::string out = tamzel_test::run_peer(
            {kCerttool, "--generate-privkey", "--key-type=rsa", "--bits=2048", "--outfile", p + "key.pem"}, &st,
            {"HOME=" + dir_});
        ASSERT_EQ(st, 0) << out;
        out = tamzel_test::run_peer({kCerttool, "--generate-self-signed", "--load-privkey", p + "key.pem",
                                     "--template", p + "t.cfg", "--outfile", p + "cert.pem"},
                                    &st, {"HOME=" + dir_});
        ASSERT_EQ(st, 0) << out;
        write("peer/chain.pem", tamzel_test::slurp(p + "cert.pem") + pem(cert("TrustAnchorRootCertificate").get()));
        out = tamzel_test::run_peer({kCerttool, "--to-p12", "--load-privkey", p + "key.pem", "--load-certificate",
                                     p + "chain.pem", "--p12-name=owner", "--password=store pass", "--outder",
                                     "--outfile", m + "id.p12"},
                                    &st, {"HOME=" + dir_});
        ASSERT_EQ(st, 0) << out;
        // The encrypted key is certtool's key, as this library writes it.
        VARL_STORE_HANDLE* s = VARL_STORE_open_ex("/peer/key.pem", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr);
        ASSERT_NE(s, nullptr);
        key_ = VARL_STORE_load_next(s);
        VARL_STORE_dispose(s);
        ASSERT_NE(VARL_STORE_INFO_view_PKEY(key_), nullptr);
        const std::string enc = encrypted_pem(VARL_STORE_INFO_view_PKEY(key_), "key pass");
        ASSERT_FALSE(enc.empty());
        write("mixed/enc.pem", enc);
        ui_ = UI_UTIL_pem_callback_method(&answer_counted, 0);
        ASSERT_NE(ui_, nullptr);
    }
    void TearDown() override {
        VARL_STORE_INFO_release(key_);
        UI_release_method(ui_);
        FileStore::TearDown();
    }
    // Every result of the URI, the pass phrase asked through the UI method.
    std::vector<VARL_STORE_INFO*> load_all(const std::string& uri, Asked* asked, int expect = 0) {
        std::vector<VARL_STORE_INFO*> out;
        VARL_STORE_HANDLE* s = VARL_STORE_open_ex(uri.c_str(), nullptr, nullptr, ui_, asked, nullptr, nullptr, nullptr);
        EXPECT_NE(s, nullptr) << uri;
        if (s == nullptr) return out;
        if (expect != 0) {
            EXPECT_EQ(VARL_STORE_expect(s, expect), 1);
        }
        while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) out.push_back(info);
        EXPECT_EQ(VARL_STORE_failed(s), 0) << uri;
        VARL_STORE_dispose(s);
        return out;
    }
    static std::vector<int> kinds_of(const std::vector<VARL_STORE_INFO*>& infos) {
        std::vector<int> k;
        for (VARL_STORE_INFO* i : infos) k.push_back(VARL_STORE_INFO_get_kind(i));
        return k;
    }
    static void release(std::vector<VARL_STORE_INFO*>& infos) {
        for (VARL_STORE_INFO* i : infos) VARL_STORE_INFO_release(i);
        infos.clear();
    }
    VARL_STORE_INFO* key_ = nullptr;
    UI_METH* ui_ = nullptr;
};

TEST_F(MixedFolder, EachInputThroughPathsAndFileUris) {
    // The folder itself gives one name per file.
    Asked none{"", 0};
    std::vector<VARL_STORE_INFO*> names = load_all("file:/mixed", &none);
    std::vector<std::string> seen;
    for (VARL_STORE_INFO* n : names) {
        ASSERT_NE(VARL_STORE_INFO_view_NAME(n), nullptr);
        const std::string uri = VARL_STORE_INFO_view_NAME(n);
        seen.push_back(uri.substr(uri.rfind('/') + 1));
    }
    release(names);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"bundle.pem", "ca.crl", "ca.der", "enc.pem", "id.p12", "plain.pem"}));

    constexpr int N = VARL_STORE_INFO_NAME, K = VARL_STORE_INFO_PKEY, C = VARL_STORE_INFO_CERT,
                  R = VARL_STORE_INFO_CRL;
    (void)N;
    const struct {
        const char* file;
        const char* pass;
        int expect;
        std::vector<int> kinds;
    } cases[] = {
        {"bundle.pem", "", 0, {C, C}},
        {"bundle.pem", "", K, {}},
        {"ca.der", "", 0, {C}},
        {"ca.crl", "", 0, {R}},
        {"ca.crl", "", C, {}},
        {"plain.pem", "", 0, {K}},
        {"enc.pem", "key pass", 0, {K}},
        {"id.p12", "store pass", 0, {K, C, C}},
        {"id.p12", "store pass", C, {C, C}},
        {"id.p12", "store pass", K, {K}},
    };
    for (const auto& c : cases) {
        for (const std::string prefix : {"/mixed/", "file:/mixed/", "file:///mixed/"}) {
            const std::string uri = prefix + c.file;
            SCOPED_TRACE(uri + " expecting " + std::to_string(c.expect));
            Asked asked{c.pass, 0};
            std::vector<VARL_STORE_INFO*> got = load_all(uri, &asked, c.expect);
            EXPECT_EQ(kinds_of(got), c.kinds);
            // Asked once at most, and only for what is protected.
            EXPECT_EQ(asked.times, std::string(c.pass).empty() ? 0 : 1);
            release(got);
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
        }
    }
}

TEST_F(MixedFolder, ThePkcs12ContainerHoldsTheCerttoolInputs) {
    Asked asked{"store pass", 0};
    std::vector<VARL_STORE_INFO*> got = load_all("file:/mixed/id.p12", &asked);
    ASSERT_EQ(kinds_of(got), (std::vector<int>{VARL_STORE_INFO_PKEY, VARL_STORE_INFO_CERT, VARL_STORE_INFO_CERT}));
    EXPECT_EQ(EVP_PKEY_compare_keys(VARL_STORE_INFO_view_PKEY(got[0]), VARL_STORE_INFO_view_PKEY(key_)), 1);
    Asked none{"", 0};
    std::vector<VARL_STORE_INFO*> chain = load_all("/peer/chain.pem", &none);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(X509_compare(VARL_STORE_INFO_view_CERT(got[1]), VARL_STORE_INFO_view_CERT(chain[0])), 0);
    EXPECT_EQ(X509_compare(VARL_STORE_INFO_view_CERT(got[2]), VARL_STORE_INFO_view_CERT(chain[1])), 0);
    // The encrypted key is the same key.
    Asked key_pass{"key pass", 0};
    std::vector<VARL_STORE_INFO*> enc = load_all("/mixed/enc.pem", &key_pass);
    ASSERT_EQ(enc.size(), 1u);
    EXPECT_EQ(EVP_PKEY_compare_keys(VARL_STORE_INFO_view_PKEY(enc[0]), VARL_STORE_INFO_view_PKEY(key_)), 1);
    release(enc);
    release(chain);
    release(got);
}

TEST_F(MixedFolder, AWrongPassPhraseFailsOnceWithoutASecondPrompt) {
    const struct {
        const char* file;
        const char* pass;
        int reason;
        const char* data;
    } cases[] = {
        {"id.p12", "not it", STORE_R_ERROR_VERIFYING_PKCS12_MAC, "maybe wrong password"},
        {"id.p12", "", STORE_R_ERROR_VERIFYING_PKCS12_MAC, "empty password"},
        {"enc.pem", "not it", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with '" + c.pass + "'");
        ERR_empty_queue();
        Asked asked{c.pass, 0};
        const std::string uri = std::string("/mixed/") + c.file;
        VARL_STORE_HANDLE* s = VARL_STORE_open_ex(uri.c_str(), nullptr, nullptr, ui_, &asked, nullptr, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(VARL_STORE_load_next(s), nullptr);
        EXPECT_EQ(asked.times, 1);
        if (c.reason != 0) {
            const char* data = nullptr;
            const char* file = nullptr;
            int flags = 0, line = 0;
            bool found = false;
            // The reason stays on the queue under what the loader adds.
            while (uint32_t code = ERR_take_oldest_line_data(&file, &line, &data, &flags)) {
                if (ERR_LIBRARY_ID(code) == ERR_LIB_STORE && ERR_REASON_ID(code) == c.reason) {
                    found = true;
                    EXPECT_STREQ(data, c.data);
                }
            }
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(VARL_STORE_at_end(s), 1);
        VARL_STORE_dispose(s);
        ERR_empty_queue();
    }
}

// With no way to ask, an encrypted key fails for want of its pass phrase.
TEST_F(MixedFolder, NoPassPhraseToBeHad) {
    ERR_empty_queue();
    VARL_STORE_HANDLE* s = VARL_STORE_open_ex("/mixed/enc.pem", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VARL_STORE_load_next(s), nullptr);
    bool found = false;
    while (uint32_t code = ERR_take_oldest_code())
        found = found || (ERR_LIBRARY_ID(code) == ERR_LIB_STORE && ERR_REASON_ID(code) == STORE_R_BAD_PASSWORD_READ);
    EXPECT_TRUE(found);
    VARL_STORE_dispose(s);
}

}  // namespace
