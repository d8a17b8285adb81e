// Writes the TLS test certificate chains into a directory: for RSA-2048,
// P-256 and Ed25519 a root CA, an intermediate CA and a server leaf; a
// client leaf and an expired leaf under the P-256 intermediate; a leaf
// under a root no test trusts. Private keys are unencrypted PKCS#8 PEM.
//
//   mkchain <directory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "amiga/exec.h"
#include "internal/ecx.h"
#include "tamzel/tamzel.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/ec.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/rand.h"
#include "varnel/rsa.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

constexpr int kNidP256 = 415;

// Set once by main before the first file is written; write_file puts it in front of each name.
std::string g_dir;
// Goes up by one per certificate, so serials are distinct within a run: the RSA family takes 1 to
// 3, the P-256 root 4. The next run starts from 1 again.
long g_serial = 1;

// Names the failed step, prints the queued library errors and ends the program with status 1. As
// it never returns, callers go on as if the step had succeeded.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mkchain: %s failed\n", what);
    ERR_print_to_callback(
        [](const char* line, size_t length, void*) { return static_cast<int>(std::fwrite(line, 1, length, stderr)); },
        nullptr);
    std::exit(1);
}

enum class Alg { rsa, p256, ed25519 };

// Returns a fresh key that the caller must release. A failed step ends the program, so the result
// needs no check.
EVP_PKEY* make_key(Alg alg) {
    EVP_PKEY* pk = EVP_PKEY_new();
    switch (alg) {
        case Alg::rsa: {
            RSA* rsa = RSA_generate_key_with_callback(2048, 65537, nullptr, nullptr);
            if (rsa == nullptr || EVP_PKEY_attach_RSA(pk, rsa) != 1) fail("RSA key generation");
            break;
        }
        case Alg::p256: {
            EC_KEY* ec = EC_KEY_create_by_curve_name(kNidP256);
            if (ec == nullptr || EC_KEY_generate_key(ec) != 1 || EVP_PKEY_attach_EC_KEY(pk, ec) != 1)
                fail("P-256 key generation");
            break;
        }
        case Alg::ed25519: {
            // Key generation through a context makes its own EVP_PKEY when given a null pointer,
            // so the empty one from above is dropped first.
            EVP_PKEY_release(pk);
            pk = nullptr;
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_id(VARL_NID_ED25519, nullptr);
            if (ctx == nullptr || EVP_PKEY_keygen_start(ctx) != 1 || EVP_PKEY_keygen(ctx, &pk) != 1)
                fail("Ed25519 key generation");
            EVP_PKEY_CTX_release(ctx);
            break;
        }
    }
    return pk;
}

void write_file(const std::string& name, BIO* mem) {
    // Reading empties the memory BIO, so each BIO can be written to a file once. The text is
    // complete before the file is opened.
    std::string text;
    char buf[4096];
    int n;
    while ((n = BIO_read_bytes(mem, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    const std::string path = g_dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Closing is checked as well, because buffered data may reach the disk only then and a full
    // disk would otherwise go unnoticed.
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
        fail(path.c_str());
}

void write_key(const std::string& name, const EVP_PKEY* pk) {
    BIO* mem = BIO_create(BIO_sink_memory());
    // With no cipher and no password the PKCS#8 key is written in the clear.
    if (PEM_key_to_pkcs8_pem(mem, pk, nullptr, nullptr, 0, nullptr, nullptr) != 1) fail("writing a key");
    write_file(name, mem);
    BIO_release(mem);
}

// Certificates follow each other in the given order, which matters for a chain file: the leaf goes
// first and its issuer after it.
void write_certs(const std::string& name, std::initializer_list<const X509*> certs) {
    BIO* mem = BIO_create(BIO_sink_memory());
    for (const X509* x : certs)
        if (PEM_write_bio_cert(mem, x) != 1) fail("writing a certificate");
    write_file(name, mem);
    BIO_release(mem);
}

void add_ext(X509* x, X509* issuer, const char* name, const char* value) {
    X509V3_CTX ctx;
    // Gives the extension code both certificates: "hash" is worked out from the key of x, and
    // "keyid" is taken from the issuer's subjectKeyIdentifier. The key must be set before this is
    // called, and the issuer must already have its own extensions.
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_from_conf(nullptr, &ctx, name, value);
    if (ext == nullptr || X509_insert_ext(x, ext, -1) != 1) fail(name);
    // Inserting stored a copy, so the original is released here.
    X509_EXTENSION_release(ext);
}

// Both times are written as YYYYMMDDHHMMSSZ. One ASN1_TIME serves for both ends, which works
// because the set1 calls copy it.
void set_time(X509* x, const char* from, const char* to) {
    ASN1_TIME* t = ASN1_TIME_create();
    if (ASN1_TIME_set_string_X509(t, from) != 1 || X509_set1_validity_start(x, t) != 1) fail("notBefore");
    if (ASN1_TIME_set_string_X509(t, to) != 1 || X509_set1_validity_end(x, t) != 1) fail("notAfter");
    ASN1_TIME_destroy(t);
}

enum class Kind { root, intermediate, server, client };

// What sets one certificate apart from another. The name is only borrowed, so its string must
// outlive the call; the default dates give twenty years of validity.
struct Spec {
    const char* cn;
    Kind kind;
    const char* from = "20260101000000Z";
    const char* to = "20460101000000Z";
};

// A certificate for `key` named `spec.cn`, issued by `issuer` with
// `issuer_key` (self-signed when issuer is NULL).
X509* make_cert(const Spec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, Alg issuer_alg) {
    X509* x = X509_create();
    // Versions are encoded from 0, so 2 means v3, the version that allows extensions.
    X509_set_cert_version(x, 2);
    ASN1_INTEGER* serial = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(serial, g_serial++);
    X509_set1_serial(x, serial);
    ASN1_STRING_destroy(serial);
    X509_NAME* name = X509_NAME_create();
    X509_NAME_append_by_txt(name, "O", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("Tamzel Test"), -1,
                            -1, 0);
    X509_NAME_append_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(spec.cn), -1, -1,
                            0);
    X509_set1_subject(x, name);
    // The issuer name is copied from the issuer's subject, since a verifier links the certificates
    // of a chain by comparing these two names.
    X509_set1_issuer(x, issuer != nullptr ? X509_get0_subject(issuer) : name);
    X509_NAME_release(name);
    set_time(x, spec.from, spec.to);
    if (X509_set1_key(x, key) != 1) fail("setting the key");
    // A root acts as its own authority when its extensions are built.
    X509* authority = issuer != nullptr ? issuer : x;
    switch (spec.kind) {
        case Kind::root:
            add_ext(x, authority, "basicConstraints", "critical,CA:TRUE");
            add_ext(x, authority, "keyUsage", "critical,keyCertSign,cRLSign");
            add_ext(x, authority, "subjectKeyIdentifier", "hash");
            break;
        case Kind::intermediate:
            // Path length 0 lets this CA sign leaves but no further CA below it.
            add_ext(x, authority, "basicConstraints", "critical,CA:TRUE,pathlen:0");
            add_ext(x, authority, "keyUsage", "critical,keyCertSign,cRLSign");
            add_ext(x, authority, "subjectKeyIdentifier", "hash");
            add_ext(x, authority, "authorityKeyIdentifier", "keyid");
            break;
        case Kind::server:
        case Kind::client:
            add_ext(x, authority, "basicConstraints", "critical,CA:FALSE");
            // Key type 6 is RSA. Only such a key can have a secret encrypted to it in the older
            // TLS key exchange, so only it gets keyEncipherment; the other two types just sign.
            add_ext(x, authority, "keyUsage",
                    EVP_PKEY_query_id(key) == 6 ? "critical,digitalSignature,keyEncipherment"
                                              : "critical,digitalSignature");
            add_ext(x, authority, "extendedKeyUsage",
                    spec.kind == Kind::server ? "serverAuth,clientAuth" : "clientAuth");
            add_ext(x, authority, "subjectKeyIdentifier", "hash");
            add_ext(x, authority, "authorityKeyIdentifier", "keyid");
            // Clients check the host against these names, so the server leaf matches both
            // localhost and 127.0.0.1.
            if (spec.kind == Kind::server) add_ext(x, authority, "subjectAltName", "DNS:localhost,IP:127.0.0.1");
            else add_ext(x, authority, "subjectAltName", "DNS:client.localhost");
            break;
    }
    EVP_PKEY* signer = issuer_key != nullptr ? issuer_key : key;
    // The digest follows the signing key, not the key being certified. Ed25519 does its own
    // hashing and takes no separate digest, so null is required there.
    const EVP_MD* md = issuer_alg == Alg::ed25519 ? nullptr : EVP_builtin_sha256();
    // Signing has to come last, as the signature covers the fields and extensions set above.
    // Success returns the signature size, not 1, hence the test against 0.
    if (X509_sign(x, signer, md) <= 0) fail("signing");
    return x;
}

// A key with its certificate, both owned. There is no destructor, so a copy shares the pointers
// and release must be called once per pair.
struct Made {
    EVP_PKEY* key;
    X509* cert;
};

// Makes a key, certifies it and writes both: the file name "rsa_root" gives rsa_root.pem and
// rsa_root_key.pem. Without an issuer the certificate signs itself, and issuer_alg must then equal
// alg.
Made issue(const std::string& file, const Spec& spec, Alg alg, const Made* issuer, Alg issuer_alg) {
    Made m{make_key(alg), nullptr};
    m.cert = make_cert(spec, m.key, issuer != nullptr ? issuer->cert : nullptr,
                       issuer != nullptr ? issuer->key : nullptr, issuer_alg);
    write_certs(file + ".pem", {m.cert});
    write_key(file + "_key.pem", m.key);
    return m;
}

void release(Made& m) {
    X509_release(m.cert);
    EVP_PKEY_release(m.key);
}

void make_all() {
    struct Family {
        const char* prefix;
        const char* label;
        Alg alg;
    };
    const Family families[] = {{"rsa", "RSA", Alg::rsa}, {"p256", "P-256", Alg::p256}, {"ed25519", "Ed25519", Alg::ed25519}};
    for (const Family& f : families) {
        const std::string p = f.prefix;
        const std::string root_cn = std::string("Tamzel Test ") + f.label + " Root CA";
        const std::string int_cn = std::string("Tamzel Test ") + f.label + " Intermediate CA";
        // Each step needs the key and certificate of the one before it, so the order is root,
        // intermediate, leaf.
        Made root = issue(p + "_root", {root_cn.c_str(), Kind::root}, f.alg, nullptr, f.alg);
        Made inter = issue(p + "_int", {int_cn.c_str(), Kind::intermediate}, f.alg, &root, f.alg);
        Made leaf = issue(p + "_leaf", {"localhost", Kind::server}, f.alg, &inter, f.alg);
        // The root is left out, since a verifier has to hold it already as its trust anchor.
        write_certs(p + "_chain.pem", {leaf.cert, inter.cert});
        if (f.alg == Alg::p256) {
            Made client = issue("p256_client", {"client.localhost", Kind::client}, f.alg, &inter, f.alg);
            // Has the same name and issuer as the P-256 leaf, but its validity ended at the start
            // of 2021, so a check of the dates should be what rejects it.
            Made expired = issue("p256_expired",
                                 {"localhost", Kind::server, "20200101000000Z", "20210101000000Z"}, f.alg, &inter,
                                 f.alg);
            release(client);
            release(expired);
        }
        release(leaf);
        release(inter);
        release(root);
    }
    Made unknown_root = issue("unknown_root", {"Tamzel Test Unknown Root CA", Kind::root}, Alg::p256, nullptr, Alg::p256);
    // Signed directly by its root, with no intermediate between them.
    Made unknown_leaf = issue("unknown_leaf", {"localhost", Kind::server}, Alg::p256, &unknown_root, Alg::p256);
    release(unknown_leaf);
    release(unknown_root);
}

}  // namespace

// Returns 2 for wrong usage and 1 when the library can't be opened; a failure while making the
// chains ends in fail(), also with 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkchain <directory>\n");
        return 2;
    }
    g_dir = argv[1];
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::Library* base = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    if (base == nullptr) {
        std::fprintf(stderr, "cannot open " TAMZEL_LIBRARY_NAME "\n");
        return 1;
    }
    amiga::Interface* main_iface = amiga::extended(base)->IMain;
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    using Attach = uint32_t (*)(amiga::Interface*, const amiga::TagItem*);
    // Functions are reached by slot number in the interface's vector table and take the interface
    // itself as first argument. The task is attached before make_all and detached after it, while
    // the library is still open.
    reinterpret_cast<Attach>(main_iface->Vectors[TAMZEL_SLOT_TASK_ATTACH])(main_iface, none);
    // The data base register points to the library's environment only while make_all runs. The
    // program's own value is saved here and put back before detaching.
    void* saved = amiga::data_base_register();
    amiga::set_data_base_register(main_iface->Data.EnvironmentVector);
    make_all();
    amiga::set_data_base_register(saved);
    reinterpret_cast<Attach>(main_iface->Vectors[TAMZEL_SLOT_TASK_DETACH])(main_iface, none);
    exec->CloseLibrary(base);
    return 0;
}
