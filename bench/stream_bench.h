// What the streaming benchmarks share: an opener of their own whose
// allocation hooks keep the live total and its peak, a source BIO that
// makes 64 MiB of content as it is read (so none of it is ever held
// whole), and a P-256 signer under a P-256 root.
#ifndef TAMZEL_BENCH_STREAM_BENCH_H
#define TAMZEL_BENCH_STREAM_BENCH_H

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "amiga/exec.h"
#include "tamzel/tamzel.h"
#include "varnel/bio.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {


// Gives streaming benchmarks a large input and a measure of the memory used to process it.
// Entering InOpener opens the library on first use and installs the counting hooks; Content then
// supplies the bytes through a BIO, signer() the key and certificates, and count() turns the
// totals into figures. The counters are plain variables without locking, and each source file that
// includes this header has its own set.
constexpr size_t kContent = size_t{64} << 20;

// Allocation hooks that keep the live total and its peak.
size_t g_live = 0;
// Only rises in this code, so a peak for one run needs it set back to g_live beforehand.
size_t g_peak = 0;
// Room in front of each block for its size. The size needs less, but 16 keeps the returned pointer
// as well aligned as malloc's own.
constexpr size_t kHeader = 16;
// Counts the bytes asked for, not the header: a request of 100 takes 116 from malloc and raises
// g_live by 100.
void* count_alloc(size_t n, const char*, int) {
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (p == nullptr) return nullptr;
    std::memcpy(p, &n, sizeof n);
    g_live += n;
    if (g_live > g_peak) g_peak = g_live;
    return p + kHeader;
}
void count_free(void* q, const char*, int) {
    if (q == nullptr) return;
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    size_t n;
    std::memcpy(&n, p, sizeof n);
    g_live -= n;
    std::free(p);
}
// Always moves the block, so old and new are both live for a moment and the peak sees it: growing
// 100 to 200 touches 300 before settling at 200. If the new block cannot be had, the old one stays
// valid and counted.
void* count_realloc(void* q, size_t n, const char* f, int l) {
    if (q == nullptr) return count_alloc(n, f, l);
    void* r = count_alloc(n, f, l);
    if (r == nullptr) return nullptr;
    size_t old;
    std::memcpy(&old, static_cast<unsigned char*>(q) - kHeader, sizeof old);
    std::memcpy(r, q, old < n ? old : n);
    count_free(q, f, l);
    return r;
}

// The benchmark's own opener, its hooks set before its first allocation.
amiga::Interface* counted_opener() {
    static amiga::Interface* main = [] {
        amiga::Library* base = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
        if (base == nullptr) return static_cast<amiga::Interface*>(nullptr);
        amiga::Interface* m = amiga::extended(base)->IMain;
        void* saved = amiga::data_base_register();
        amiga::set_data_base_register(m->Data.EnvironmentVector);
        // Has to precede the library's first allocation for this opener. A block from another
        // allocator has no size header, and count_free would read and free the wrong address. The
        // opener's data base is switched in just for this call.
        CRYPTO_mem_set_hooks(count_alloc, count_realloc, count_free);
        amiga::set_data_base_register(saved);
        // The benchmark's thread joins it (random generation needs that).
        static const amiga::TagItem no_tags[] = {{amiga::TAG_DONE, 0}};
        reinterpret_cast<uint32_t (*)(amiga::Interface*, const amiga::TagItem*)>(
            m->Vectors[TAMZEL_SLOT_TASK_ATTACH])(m, no_tags);
        return m;
    }();
    return main;
}

// Makes the counted opener current for a scope and restores the previous base afterwards, so
// scopes can nest. The open must have succeeded.
struct InOpener {
    InOpener() : saved(amiga::data_base_register()) {
        amiga::set_data_base_register(counted_opener()->Data.EnvironmentVector);
    }
    ~InOpener() { amiga::set_data_base_register(saved); }
    void* saved;
};

// A source of `left` bytes of a repeating pattern.
struct Source {
    size_t left;
    size_t at;
};
unsigned char g_pattern[65536];

// Copies in runs that stop at the pattern's end. With at = 65530 and 20 bytes wanted, it takes 6
// from the end and then 14 from the start. Once left is 0 it returns 0, which ends the content.
int source_read(BIO* b, char* out, int n) {
    auto* s = static_cast<Source*>(BIO_get_impl_data(b));
    size_t want = static_cast<size_t>(n) < s->left ? static_cast<size_t>(n) : s->left;
    size_t done = 0;
    while (done < want) {
        const size_t off = s->at % sizeof g_pattern;
        size_t k = sizeof g_pattern - off;
        if (k > want - done) k = want - done;
        std::memcpy(out + done, g_pattern + off, k);
        done += k;
        s->at += k;
    }
    s->left -= done;
    return static_cast<int>(done);
}
// Flush succeeds with nothing to do; other requests get 0, including a reset, so reading again
// takes a new Content.
long source_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_meth* source_method() {
    static BIO_meth* m = [] {
        BIO_meth* meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "content source");
        BIO_meth_put_read(meth, source_read);
        BIO_meth_put_ctrl(meth, source_ctrl);
        return meth;
    }();
    return m;
}

// The BIO points at the member s, so a Content must stay where it was built and must not be
// copied.
struct Content {
    Source s{kContent, 0};
    BIO* b;
    Content() : b(BIO_create(source_method())) {
        // i * 31 alone would repeat every 256 bytes; adding i >> 8 shifts each row, so byte 0 is 0
        // but byte 256 is 1.
        for (size_t i = 0; i < sizeof g_pattern; i++) g_pattern[i] = static_cast<unsigned char>(i * 31 + (i >> 8));
        BIO_set_impl_data(b, &s);
        BIO_set_ready(b, 1);
    }
    ~Content() { BIO_release(b); }
};

// A P-256 signer under a P-256 root, for S/MIME signing.
struct Signer {
    EVP_PKEY* root_key = nullptr;
    EVP_PKEY* key = nullptr;
    X509* root = nullptr;
    X509* cert = nullptr;
    X509_STORE* store = nullptr;

    static EVP_PKEY* p256() {
        EVP_PKEY* pk = EVP_PKEY_new();
        EC_KEY* ec = EC_KEY_create_by_curve_name(415);
        EC_KEY_generate_key(ec);
        EVP_PKEY_attach_EC_KEY(pk, ec);
        return pk;
    }
    // A null issuer makes a self-signed root: its own name as issuer, its own key for signing, and
    // CA:TRUE.
    static X509* certify(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuer_key) {
        X509* x = X509_create();
        // The field counts from zero, so 2 means version 3, which extensions require.
        X509_set_cert_version(x, 2);
        ASN1_INTEGER* sn = ASN1_INTEGER_create();
        ASN1_INTEGER_assign_long(sn, serial);
        X509_set1_serial(x, sn);
        ASN1_STRING_destroy(sn);
        X509_NAME* name = X509_NAME_create();
        X509_NAME_append_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set1_subject(x, name);
        X509_set1_issuer(x, issuer != nullptr ? X509_get0_subject(issuer) : name);
        X509_NAME_release(name);
        ASN1_TIME* t = ASN1_TIME_create();
        ASN1_TIME_set_string_X509(t, "20200101000000Z");
        X509_set1_validity_start(x, t);
        ASN1_TIME_set_string_X509(t, "20500101000000Z");
        X509_set1_validity_end(x, t);
        ASN1_TIME_destroy(t);
        X509_set1_key(x, key);
        const char* exts[][2] = {{"basicConstraints", issuer != nullptr ? "critical,CA:FALSE" : "critical,CA:TRUE"},
                                 {"extendedKeyUsage", "emailProtection"}};
        // The root gets only the first extension; the signer also gets the e-mail usage.
        for (int i = 0; i < (issuer != nullptr ? 2 : 1); i++) {
            X509V3_CTX ctx;
            X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
            X509_EXTENSION* e = X509V3_EXT_from_conf(nullptr, &ctx, exts[i][0], exts[i][1]);
            X509_insert_ext(x, e, -1);
            X509_EXTENSION_release(e);
        }
        // Last, because the signature covers everything set above.
        X509_sign(x, issuer_key != nullptr ? issuer_key : key, EVP_builtin_sha256());
        return x;
    }
    Signer() {
        root_key = p256();
        root = certify(root_key, "Bench root", 1, nullptr, nullptr);
        key = p256();
        cert = certify(key, "Bench signer", 2, root, root_key);
        store = X509_STORE_new();
        X509_STORE_add_cert(store, root);
    }
    ~Signer() {
        X509_STORE_release(store);
        X509_release(cert);
        X509_release(root);
        EVP_PKEY_release(key);
        EVP_PKEY_release(root_key);
    }
};

Signer& signer() {
    // Built on the first call and kept until the process ends. Make that call inside InOpener and
    // before noting the starting total, or its memory counts towards the peak.
    static Signer* s = new Signer;
    return *s;
}

// Bytes per second over the content, and the most the library held at
// once beyond what it held at start.
void count(benchmark::State& state, size_t start) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kContent));
    // start must not exceed g_peak, as the subtraction is unsigned; g_live read at the start of
    // the run fits.
    state.counters["peak_bytes"] = static_cast<double>(g_peak - start);
}

}  // namespace

#endif
