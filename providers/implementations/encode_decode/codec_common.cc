// Shared pieces of the built-in key decoders and encoders.
#include "providers/implementations/encode_decode/codec_common.h"

#include "internal/call.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/pem.h"

namespace tamzel::prov::codec {

namespace {

constexpr size_t kMaxDer = 65536;

bool read_exact(VARL_SHARED_BIO* in, unsigned char* out, size_t n) {
    while (n > 0) {
        size_t got = 0;
        if (!varl_prov_core_bio_read_ex(in, out, n, &got) || got == 0) return false;
        out += got;
        n -= got;
    }
    return true;
}

}  // namespace

unsigned char* read_der(VARL_SHARED_BIO* in, size_t* len) {
    unsigned char hdr[4];
    if (!read_exact(in, hdr, 2)) return nullptr;
    size_t hlen = 2, body = hdr[1];
    if ((hdr[1] & 0x80) != 0) {
        // public: lengths are read, not secret.
        const size_t n = hdr[1] & 0x7f;
        if (n == 0 || n > 2 || !read_exact(in, hdr + 2, n)) return nullptr;
        body = n == 1 ? hdr[2] : (static_cast<size_t>(hdr[2]) << 8) | hdr[3];
        hlen += n;
    }
    if (body > kMaxDer) return nullptr;
    auto* der = static_cast<unsigned char*>(VARL_malloc(hlen + body));
    if (der == nullptr) return nullptr;
    __builtin_memcpy(der, hdr, hlen);
    if (!read_exact(in, der + hlen, body)) {
        VARL_clear_free(der, hlen + body);
        return nullptr;
    }
    *len = hlen + body;
    return der;
}

void free_der(unsigned char* der, size_t len) {
    if (der != nullptr) VARL_clear_free(der, len);
}

bool write_out(VARL_SHARED_BIO* out, const void* data, size_t len) {
    size_t written = 0;
    return varl_prov_core_bio_write_ex(out, data, len, &written) && written == len;
}

bool write_maybe_pem(VARL_SHARED_BIO* out, bool pem, const char* label, const unsigned char* der, size_t len) {
    if (!pem) return write_out(out, der, len);
    BIO* mem = BIO_create(BIO_sink_secure_memory());
    bool ok = mem != nullptr && PEM_write_bio(mem, label, "", der, static_cast<long>(len)) > 0;
    char* text = nullptr;
    const long n = ok ? BIO_ctrl(mem, BIO_CTRL_INFO, 0, &text) : -1;
    ok = ok && n > 0 && write_out(out, text, static_cast<size_t>(n));
    BIO_release(mem);
    return ok;
}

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
F keymgmt_fn(const VARL_DISPATCH_ENTRY* table, int id) {
    for (const VARL_DISPATCH_ENTRY* d = table; d->function_id != 0; ++d)
        if (d->function_id == static_cast<uint32_t>(id)) return reinterpret_cast<F>(d->function);
    return nullptr;
}

// Key-manager function ids (operation 10).
constexpr int kKmNew = 1, kKmFree = 10, kKmImport = 40, kKmExport = 42;

}  // namespace

void* keymgmt_import(const VARL_DISPATCH_ENTRY* km, void* provctx, int selection, const VARL_PARAM params[]) {
    const auto mk = keymgmt_fn<void* (*)(void*)>(km, kKmNew);
    const auto imp = keymgmt_fn<int (*)(void*, int, const VARL_PARAM*)>(km, kKmImport);
    if (mk == nullptr || imp == nullptr) return nullptr;
    void* key = tamzel::call(mk, provctx);
    if (key != nullptr && !tamzel::call(imp, key, selection, params)) {
        keymgmt_free(km, key);
        key = nullptr;
    }
    return key;
}

void keymgmt_free(const VARL_DISPATCH_ENTRY* km, void* keydata) {
    const auto fr = keymgmt_fn<void (*)(void*)>(km, kKmFree);
    if (fr != nullptr && keydata != nullptr) tamzel::call(fr, keydata);
}

int keymgmt_export(const VARL_DISPATCH_ENTRY* km, void* keydata, int selection, VARL_EXPORT_CALLBACK* cb,
                   void* cbarg) {
    const auto ex = keymgmt_fn<int (*)(void*, int, VARL_EXPORT_CALLBACK*, void*)>(km, kKmExport);
    return ex != nullptr ? tamzel::call(ex, keydata, selection, cb, cbarg) : 0;
}

}  // namespace tamzel::prov::codec
