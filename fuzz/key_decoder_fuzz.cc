// The decoder chain over any bytes: a context with the built-in key and PEM
// decoders and a construct callback that keeps what it is handed (a decoded
// key must export its public part). Whatever the PEM decoder hands on,
// written back as a PEM block under a label of the same kind, decodes to the
// same bytes, type and structure. The first byte picks the input type; the
// key context for any key type runs over the same bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/evp_pkey.h"
#include "varnel/bio.h"
#include "varnel/decoder.h"
#include "varnel/err.h"
#include "varnel/pem.h"

namespace {

struct Taken {
    bool any = false;
    bool from_pem = false;
    int keys = 0;
    std::string data, type, structure;
    int kind = -1;
};

std::string utf8(const VARL_PARAM* params, const char* key) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    const char* v = nullptr;
    return p != nullptr && VARL_PARAM_read_utf8_view(p, &v) && v != nullptr ? v : "";
}

// A decoded key: its parts come out through the decoder's export.
int key_parts(const VARL_PARAM* params, void*) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "pub");
    const void* v = nullptr;
    size_t n = 0;
    FUZZ_CHECK(p != nullptr && VARL_PARAM_read_octet_view(p, &v, &n) && n > 0);
    return 1;
}

int keep(VARL_DECODER_STEP* step, const VARL_PARAM* params, void* arg) {
    auto* t = static_cast<Taken*>(arg);
    const VARL_PARAM* ref = VARL_PARAM_find_const(params, "reference");
    if (ref != nullptr) {
        FUZZ_CHECK(VARL_DECODER_export(step, ref->data, ref->data_size, &key_parts, t) == 1);
        t->keys++;
        return 0;  // not taken: the decoder frees it
    }
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "data");
    const void* v = nullptr;
    size_t n = 0;
    if (p == nullptr || !VARL_PARAM_read_octet_view(p, &v, &n)) return 0;
    t->any = true;
    const char* in = VARL_DECODER_STEP_input_type_of(step);
    t->from_pem = in != nullptr && (in[0] == 'p' || in[0] == 'P');
    t->data.assign(static_cast<const char*>(v), n);
    t->type = utf8(params, "data-type");
    t->structure = utf8(params, "data-structure");
    p = VARL_PARAM_find_const(params, "type");
    if (p == nullptr || !VARL_PARAM_read_int(p, &t->kind)) t->kind = -1;
    return 1;
}

Taken decode(const uint8_t* data, size_t size, const char* input_type) {
    Taken t;
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new();
    FUZZ_CHECK(ctx != nullptr);
    // The key decoders stand before the PEM decoder, as in a key context.
    for (const char* name : {"X25519", "X448", "ED25519", "ED448"}) {
        for (const char* structure : {"structure=PrivateKeyInfo", "structure=SubjectPublicKeyInfo"}) {
            VARL_DECODER* d = VARL_DECODER_obtain(nullptr, name, structure);
            FUZZ_CHECK(d != nullptr && VARL_DECODER_CTX_add_decoder(ctx, d) == 1);
            VARL_DECODER_release(d);
        }
    }
    VARL_DECODER* spki = VARL_DECODER_obtain(nullptr, "DER", "structure=SubjectPublicKeyInfo");
    FUZZ_CHECK(spki != nullptr && VARL_DECODER_CTX_add_decoder(ctx, spki) == 1);
    VARL_DECODER_release(spki);
    VARL_DECODER* pem = VARL_DECODER_obtain(nullptr, "DER", "input=pem");
    FUZZ_CHECK(pem != nullptr && VARL_DECODER_CTX_add_decoder(ctx, pem) == 1);
    VARL_DECODER_release(pem);
    VARL_DECODER_CTX_set_input_type(ctx, input_type);
    VARL_DECODER_CTX_set_construct(ctx, &keep);
    VARL_DECODER_CTX_set_construct_data(ctx, &t);
    VARL_DECODER_CTX_set_passphrase_bytes(ctx, reinterpret_cast<const unsigned char*>("pass"), 4);
    const unsigned char* p = data;
    size_t left = size;
    if (VARL_DECODER_from_data(ctx, &p, &left) == 1) {
        FUZZ_CHECK(t.any && left <= size && p == data + (size - left));
    } else {
        FUZZ_CHECK(p == data && left == size);
    }
    VARL_DECODER_CTX_destroy(ctx);
    ERR_empty_queue();
    return t;
}

constexpr const char* kLabels[] = {
    "ENCRYPTED PRIVATE KEY", "PRIVATE KEY",   "PUBLIC KEY",      "DH PARAMETERS",     "X9.42 DH PARAMETERS",
    "DSA PRIVATE KEY",       "DSA PUBLIC KEY", "DSA PARAMETERS", "EC PRIVATE KEY",    "EC PARAMETERS",
    "RSA PRIVATE KEY",       "RSA PUBLIC KEY", "CERTIFICATE",    "TRUSTED CERTIFICATE", "X509 CERTIFICATE",
    "X509 CRL",
};

}  // namespace

TAMZEL_FUZZ_TARGET(key_decoder) {
    if (size < 1 || size > 16384) return 0;
    static const char* const kTypes[4] = {nullptr, "PEM", "pem", "DER"};
    const Taken t = decode(data + 1, size - 1, kTypes[data[0] & 3]);
    if (t.any && t.from_pem) {
        bool found = false;
        for (const char* label : kLabels) {
            BIO* out = BIO_create(BIO_sink_memory());
            FUZZ_CHECK(PEM_write_bio(out, label, "", reinterpret_cast<const unsigned char*>(t.data.data()),
                                     static_cast<long>(t.data.size())) > 0 ||
                       t.data.empty());
            char* text = nullptr;
            const long n = BIO_ctrl(out, BIO_CTRL_INFO, 0, &text);
            const Taken again = decode(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n), nullptr);
            BIO_release(out);
            if (again.any && again.type == t.type && again.structure == t.structure && again.kind == t.kind) {
                FUZZ_CHECK(again.data == t.data);
                found = true;
            }
        }
        FUZZ_CHECK(found || t.data.empty());
    }
    EVP_PKEY* k = nullptr;
    VARL_DECODER_CTX* kctx = VARL_DECODER_CTX_new_for_pkey(&k, nullptr, nullptr, nullptr, EVP_KEY_PARTS_ALL, nullptr,
                                                           nullptr);
    if (kctx != nullptr) {
        const unsigned char* p = data + 1;
        size_t left = size - 1;
        VARL_DECODER_from_data(kctx, &p, &left);
        VARL_DECODER_CTX_destroy(kctx);
    }
    EVP_PKEY_release(k);
    ERR_empty_queue();
    return 0;
}
