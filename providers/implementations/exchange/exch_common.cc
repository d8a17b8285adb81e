// The KDF settings of the DH and ECDH exchanges and their secret buffers.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_der_algid.h"
#include "providers/implementations/exchange/exch_local.h"

namespace tamzel::exch {

// Manages the digest, keying material and output length that a KDF step needs, along with zeroed
// buffers for secrets. KdfSettings owns one digest reference and one heap copy of the keying
// material: apply replaces them from parameters, copy_from makes an independent set, and clear
// gives both up and leaves the object ready for reuse. A zero-filled object is a valid empty
// state.
void KdfSettings::clear() {
    EVP_MD_release(md);
    if (ukm != nullptr) VARL_clear_free(ukm, ukmlen);
    md = nullptr;
    ukm = nullptr;
    ukmlen = 0;
    outlen = 0;
}

bool KdfSettings::copy_from(const KdfSettings& src) {
    *this = src;
    // Both pointers still belong to src after the assignment. Clearing them first means a failed
    // copy can be passed to clear without releasing src's digest or keying material.
    md = nullptr;
    ukm = nullptr;
    if (src.md != nullptr) {
        if (!EVP_MD_add_ref(src.md)) return false;
        md = src.md;
    }
    if (src.ukm != nullptr && src.ukmlen != 0) {
        if ((ukm = static_cast<unsigned char*>(VARL_memdup(src.ukm, src.ukmlen))) == nullptr) return false;
    } else {
        ukmlen = 0;
    }
    return true;
}

bool read_name(const VARL_PARAM* p, char* buf, size_t size) {
    char* out = buf;
    return VARL_PARAM_read_utf8_string(p, &out, size) != 0;
}

bool KdfSettings::apply(VARL_LIBRARY_CONTEXT* libctx, const VARL_PARAM* params) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "kdf-digest");
    if (p != nullptr) {
        char name[80] = {0};
        char props[80] = {0};
        if (!read_name(p, name, sizeof name)) return false;
        const VARL_PARAM* pp = VARL_PARAM_find_const(params, "kdf-digest-props");
        if (pp != nullptr && !read_name(pp, props, sizeof props)) return false;
        // The old digest goes before the new one is fetched, so a failed fetch or a refused digest
        // leaves none set.
        EVP_MD_release(md);
        md = EVP_MD_obtain(libctx, name, props);
        if (md == nullptr || !varl_digest_security_ok(libctx, md)) {
            EVP_MD_release(md);
            md = nullptr;
            return false;
        }
    }
    if ((p = VARL_PARAM_find_const(params, "kdf-outlen")) != nullptr && !VARL_PARAM_read_size(p, &outlen))
        return false;
    if ((p = VARL_PARAM_find_const(params, "kdf-ukm")) != nullptr) {
        void* tmp = nullptr;
        size_t n = 0;
        // An empty value skips the read and leaves tmp null, which removes the stored keying
        // material.
        if (p->data != nullptr && p->data_size != 0) {
            if (!VARL_PARAM_read_octets(p, &tmp, 0, &n)) return false;
        }
        if (ukm != nullptr) VARL_clear_free(ukm, ukmlen);
        ukm = static_cast<unsigned char*>(tmp);
        ukmlen = n;
    }
    return true;
}

bool KdfSettings::report(VARL_PARAM* params) const {
    VARL_PARAM* p = VARL_PARAM_find(params, "kdf-digest");
    if (p != nullptr && !VARL_PARAM_write_utf8_string(p, md != nullptr ? EVP_MD_name_of(md) : "")) return false;
    if ((p = VARL_PARAM_find(params, "kdf-outlen")) != nullptr && !VARL_PARAM_write_size(p, outlen)) return false;
    if ((p = VARL_PARAM_find(params, "kdf-ukm")) != nullptr && !VARL_PARAM_write_octet_ref(p, ukm, ukmlen))
        return false;
    return true;
}

// An allocation failure shows only as a null p while n keeps the length, so callers must test p
// before use.
SecretBuffer::SecretBuffer(size_t len) : p(static_cast<unsigned char*>(VARL_zalloc(len))), n(len) {
    if (p == nullptr) VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
}

SecretBuffer::~SecretBuffer() {
    if (p != nullptr) VARL_clear_free(p, n);
}

}  // namespace tamzel::exch
