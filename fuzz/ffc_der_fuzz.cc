// DER forms of DH and DSA (DHparams, X9.42 DomainParameters, DSA private
// key, public key and parameters); the first byte picks the form. What
// decodes encodes to bytes that decode and encode to themselves, and the
// input pointer moves only on success.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/err.h"

namespace {

template <class T>
struct Form {
    T* (*decode)(T**, const unsigned char**, long);
    int (*encode)(const T*, unsigned char**);
    void (*release)(T*);
};

const Form<DH> kDh[] = {{DH_params_decode_der, DH_params_encode_der, DH_release},
                        {DH_x942_params_decode_der, DH_x942_params_encode_der, DH_release}};
const Form<DSA> kDsa[] = {{DSA_private_key_decode_der, DSA_private_key_encode_der, DSA_release},
                          {DSA_public_key_decode_der, DSA_public_key_encode_der, DSA_release},
                          {DSA_params_decode_der, DSA_params_encode_der, DSA_release}};

template <class T>
std::vector<unsigned char> der_of(const Form<T>& f, const T* v) {
    unsigned char* der = nullptr;
    const int n = f.encode(v, &der);
    if (n <= 0) return {};
    std::vector<unsigned char> out(der, der + n);
    VARL_free(der);
    return out;
}

template <class T>
void run(const Form<T>& f, const unsigned char* data, size_t size) {
    const unsigned char* p = data;
    T* v = f.decode(nullptr, &p, static_cast<long>(size));
    if (v == nullptr) {
        FUZZ_CHECK(p == data);
        return;
    }
    FUZZ_CHECK(p > data && p <= data + size);
    const std::vector<unsigned char> der = der_of(f, v);
    f.release(v);
    FUZZ_CHECK(!der.empty());
    if (der.empty()) return;
    const unsigned char* q = der.data();
    T* again = f.decode(nullptr, &q, static_cast<long>(der.size()));
    FUZZ_CHECK(again != nullptr && q == der.data() + der.size());
    if (again != nullptr) FUZZ_CHECK(der_of(f, again) == der);
    if (again != nullptr) f.release(again);
}

}  // namespace

TAMZEL_FUZZ_TARGET(ffc_der) {
    if (size < 1 || size > 8192) return 0;
    const unsigned form = data[0] % 5;
    if (form < 2)
        run(kDh[form], data + 1, size - 1);
    else
        run(kDsa[form - 2], data + 1, size - 1);
    ERR_empty_queue();
    return 0;
}
