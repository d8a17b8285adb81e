// Shared pieces of the built-in key decoders and encoders.
#include "internal/prov_codec_common.h"

#include <string.h>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_keys.h"
#include "varnel/pkcs12.h"
#include "varnel/bio.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pem.h"

namespace tamzel::prov::codec {

namespace {

// Helpers the key decoders and encoders build on. On the way in, they read one DER element from a
// BIO, compare its algorithm with an expected one, and import the key through a key manager's
// dispatch table before passing it on by reference. On the way out, they export a key, encrypt
// PKCS#8 under a passphrase, and write DER or PEM. Buffers that can hold key bytes or a passphrase
// are cleared as they are freed, which is why their lengths travel with them.
constexpr size_t kMaxDer = 65536;
// Both the room offered to the passphrase callback and the length cleared afterwards.
constexpr size_t kMaxPass = 1024;

bool read_exact(VARL_SHARED_BIO* in, unsigned char* out, size_t n) {
    while (n > 0) {
        size_t got = 0;
        // A read may deliver less than asked, so the loop continues with the rest. Success with 0
        // bytes counts as failure, since the loop would otherwise never end.
        if (!varl_prov_core_bio_read_ex(in, out, n, &got) || got == 0) return false;
        out += got;
        n -= got;
    }
    return true;
}

}  // namespace

// Consumes exactly one element, leaving the BIO at the byte after it. *len covers header and body
// and is set only on success; the caller owns the buffer and releases it with free_der.
unsigned char* varl_read_der(VARL_SHARED_BIO* in, size_t* len) {
    unsigned char hdr[4];
    if (!read_exact(in, hdr, 2)) return nullptr;
    size_t hlen = 2, body = hdr[1];
    if ((hdr[1] & 0x80) != 0) {
        // public: lengths are read, not secret.
        const size_t n = hdr[1] & 0x7f;
        // A count of 0 marks the indefinite length form, which DER does not allow.
        if (n == 0 || n > 2 || !read_exact(in, hdr + 2, n)) return nullptr;
        // For the header 30 82 01 0A, n is 2, body is 0x010A = 266 and hlen becomes 4, so 270
        // bytes are returned.
        body = n == 1 ? hdr[2] : (static_cast<size_t>(hdr[2]) << 8) | hdr[3];
        hlen += n;
    }
    if (body > kMaxDer) return nullptr;
    auto* der = static_cast<unsigned char*>(VARL_malloc(hlen + body));
    if (der == nullptr) return nullptr;
    __builtin_memcpy(der, hdr, hlen);
    if (!read_exact(in, der + hlen, body)) {
        // The part already read may be key material, so it is cleared too.
        VARL_clear_free(der, hlen + body);
        return nullptr;
    }
    *len = hlen + body;
    return der;
}

namespace {

// The header of one element with the given tag; on success p is at its
// contents and *len their length, within end.
bool element(const unsigned char*& p, const unsigned char* end, unsigned char tag, size_t* len) {
    if (end - p < 2 || p[0] != tag) return false;
    size_t n = p[1];
    p += 2;
    if ((n & 0x80) != 0) {
        const size_t k = n & 0x7f;
        if (k == 0 || k > 3 || static_cast<size_t>(end - p) < k) return false;
        n = 0;
        for (size_t i = 0; i < k; i++) n = (n << 8) | *p++;
    }
    // Comparing n with the bytes that remain avoids forming a pointer beyond end from an oversized
    // length.
    if (static_cast<size_t>(end - p) < n) return false;
    *len = n;
    return true;
}

}  // namespace

// public: only the headers and the algorithm OID are read.
bool pki_names_other_type(const unsigned char* der, size_t len, int nid) {
    // True needs headers that parse and an OID that differs from the one for nid. Malformed input
    // or a nid without an OID gives false, so false does not prove a match.
    const unsigned char* p = der;
    const unsigned char* end = der + len;
    size_t n = 0;
    if (!element(p, end, 0x30, &n)) return false;
    // Narrowing end to the contents keeps inner elements from reaching past the sequence that
    // holds them.
    end = p + n;
    if (!element(p, end, 0x02, &n)) return false;  // version
    // The version is stepped over, whereas for a sequence p stays at the contents to go inside.
    p += n;
    if (!element(p, end, 0x30, &n)) return false;  // privateKeyAlgorithm
    end = p + n;
    if (!element(p, end, 0x06, &n)) return false;
    const ASN1_OBJECT* oid = OBJ_nid2obj(nid);
    const int olen = oid != nullptr ? OBJ_content_length(oid) : 0;
    if (olen <= 0) return false;
    // The lengths are compared first, so memcmp runs only when both sides have n bytes.
    return n != static_cast<size_t>(olen) || memcmp(p, OBJ_content_bytes(oid), n) != 0;
}

void free_der(unsigned char* der, size_t len) {
    if (der != nullptr) VARL_clear_free(der, len);
}

// A short write is reported as failure, not continued.
bool write_out(VARL_SHARED_BIO* out, const void* data, size_t len) {
    size_t written = 0;
    return varl_prov_core_bio_write_ex(out, data, len, &written) && written == len;
}

bool write_maybe_pem(VARL_SHARED_BIO* out, bool pem, const char* label, const unsigned char* der, size_t len) {
    if (!pem) return write_out(out, der, len);
    BIO* mem = BIO_create(BIO_sink_secure_memory());
    bool ok = mem != nullptr && PEM_write_bio(mem, label, "", der, static_cast<long>(len)) > 0;
    char* text = nullptr;
    // text points into the buffer mem owns, so it must be written out before the release below.
    const long n = ok ? BIO_ctrl(mem, BIO_CTRL_INFO, 0, &text) : -1;
    ok = ok && n > 0 && write_out(out, text, static_cast<size_t>(n));
    BIO_release(mem);
    return ok;
}

// "reference" carries the address of the caller's key pointer, not key data. The parameters live
// on this stack frame, so they are valid only during the callback.
int hand_key(void** key, const char* type, const char* structure, VARL_OBJECT_CALLBACK* cb, void* cbarg) {
    int kind = VARL_OBJECT_PKEY;
    VARL_PARAM params[5] = {
        VARL_PARAM_make_int("type", &kind),
        VARL_PARAM_make_utf8_string("data-type", const_cast<char*>(type), 0),
        VARL_PARAM_make_utf8_string("data-structure", const_cast<char*>(structure), 0),
        VARL_PARAM_make_octet_string("reference", key, sizeof *key),
        VARL_PARAM_make_terminator(),
    };
    return tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
}

namespace {

template <typename F>
F varl_prov_keymgmt_function(const VARL_DISPATCH_ENTRY* table, int id) {
    // An id of 0 ends the table, and the first match wins. The cast is unchecked, so F must be the
    // signature that belongs to the id.
    for (const VARL_DISPATCH_ENTRY* d = table; d->function_id != 0; ++d)
        if (d->function_id == static_cast<uint32_t>(id)) return reinterpret_cast<F>(d->function);
    return nullptr;
}

// Key-manager function ids (operation 10).
constexpr int kKmNew = 1, kKmFree = 10, kKmImport = 40, kKmExport = 42;

}  // namespace

void* varl_prov_import_key(const VARL_DISPATCH_ENTRY* km, void* provctx, int selection, const VARL_PARAM params[]) {
    const auto mk = varl_prov_keymgmt_function<void* (*)(void*)>(km, kKmNew);
    const auto imp = varl_prov_keymgmt_function<int (*)(void*, int, const VARL_PARAM*)>(km, kKmImport);
    if (mk == nullptr || imp == nullptr) return nullptr;
    void* key = tamzel::call(mk, provctx);
    // A key whose import failed is freed here, so the caller gets either an imported key or null.
    if (key != nullptr && !tamzel::call(imp, key, selection, params)) {
        varl_prov_free_key(km, key);
        key = nullptr;
    }
    return key;
}

void varl_prov_free_key(const VARL_DISPATCH_ENTRY* km, void* keydata) {
    const auto fr = varl_prov_keymgmt_function<void (*)(void*)>(km, kKmFree);
    if (fr != nullptr && keydata != nullptr) tamzel::call(fr, keydata);
}

int keymgmt_export(const VARL_DISPATCH_ENTRY* km, void* keydata, int selection, VARL_EXPORT_CALLBACK* cb,
                   void* cbarg) {
    const auto ex = varl_prov_keymgmt_function<int (*)(void*, int, VARL_EXPORT_CALLBACK*, void*)>(km, kKmExport);
    // A table without an export function gives 0.
    return ex != nullptr ? tamzel::call(ex, keydata, selection, cb, cbarg) : 0;
}

int p8info_to_encp8(VARL_LIBRARY_CONTEXT* libctx, const char* cipher_name, const char* propq, const unsigned char* der,
                    int derlen, VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_arg, unsigned char** out) {
    const EVP_CIPHER* cipher = cipher_name != nullptr ? EVP_find_cipher_by_name_ex(libctx, cipher_name) : nullptr;
    if (cipher == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
        return -1;
    }
    const unsigned char* p = der;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, derlen);
    auto* pass = static_cast<char*>(VARL_zalloc(kMaxPass));
    size_t plen = 0;
    // Stays -1 unless encryption succeeds; then it takes the result of X509_SIG_to_der. The
    // cleanup below runs on both paths.
    int n = -1;
    int verify = 1;
    VARL_PARAM info[2] = {VARL_PARAM_make_int("verify", &verify), VARL_PARAM_make_terminator()};
    if (p8 != nullptr && pass != nullptr && pw_cb != nullptr &&
        tamzel::call(pw_cb, pass, kMaxPass, &plen, static_cast<const VARL_PARAM*>(info), pw_arg)) {
        X509_SIG* sig = PKCS8_encrypt_ex(-1, cipher, pass, static_cast<int>(plen), nullptr, 0, 0, p8, libctx, propq);
        if (sig != nullptr) n = X509_SIG_to_der(sig, out);
        X509_SIG_destroy(sig);
    }
    // The full buffer is cleared, not just plen bytes, because a callback that failed may still
    // have written to it.
    if (pass != nullptr) VARL_clear_free(pass, kMaxPass);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return n;
}

// An absent parameter leaves its string alone; a present one replaces it, and a null value resets
// it to null. The old strings are freed, so both pointers must be null or owned heap strings on
// entry.
int set_cipher_params(const VARL_PARAM params[], char** cipher, char** propq) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "cipher");
    if (p != nullptr) {
        const char* name = nullptr;
        if (!VARL_PARAM_read_utf8_view(p, &name)) return 0;
        VARL_free(*cipher);
        *cipher = name != nullptr ? VARL_strdup(name) : nullptr;
        // A null copy is an error only when there was a name to copy.
        if (name != nullptr && *cipher == nullptr) return 0;
    }
    p = VARL_PARAM_find_const(params, "properties");
    if (p != nullptr) {
        const char* q = nullptr;
        if (!VARL_PARAM_read_utf8_view(p, &q)) return 0;
        VARL_free(*propq);
        *propq = q != nullptr ? VARL_strdup(q) : nullptr;
    }
    return 1;
}

namespace {
const VARL_PARAM kSettable[] = {
    {"cipher", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"save-parameters", VARL_PARAM_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
}  // namespace

const VARL_PARAM* settable_cipher_params(void*) { return kSettable; }

// Zeroed memory makes cipher and propq start as null, which set_cipher_params needs because it
// frees the old values. provctx is borrowed, and key_codec_freectx leaves it alone.
void* key_codec_newctx(void* provctx) {
    auto* c = static_cast<KEY2ANY_CONTEXT*>(VARL_zalloc(sizeof(KEY2ANY_CONTEXT)));
    if (c != nullptr) c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}

void key_codec_freectx(void* vctx) {
    auto* c = static_cast<KEY2ANY_CONTEXT*>(vctx);
    if (c == nullptr) return;
    VARL_free(c->cipher);
    VARL_free(c->propq);
    VARL_free(c);
}

int key_codec_set_params(void* vctx, const VARL_PARAM params[]) {
    auto* c = static_cast<KEY2ANY_CONTEXT*>(vctx);
    return set_cipher_params(params, &c->cipher, &c->propq);
}

}  // namespace tamzel::prov::codec
