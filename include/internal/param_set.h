/* Setters that either queue a value on a builder or write it into the
 * matching record of an array (a key not in the array is no error). */
#ifndef TAMZEL_INTERNAL_PARAM_SET_H
#define TAMZEL_INTERNAL_PARAM_SET_H

#include <bit>

#include "varnel/bn.h"
#include "varnel/param_build.h"
#include "varnel/stack.h"

int varl_param_put_int(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, int num);
int varl_param_put_long(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, long num);
int varl_param_put_utf8_string(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const char* buf);
int varl_param_put_octet_string(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const void* buf, size_t len);
int varl_param_put_bignum_padded(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const BIGNUM* bn, size_t sz);
int varl_param_put_bignum(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const BIGNUM* bn);
int varl_param_put_bignum_list(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* const* names,
                               const VARNEL_PTR_STACK* numbers);

namespace tamzel::params {

// Big numbers in parameter records are in the host's byte order.
inline int bn_to_native(const BIGNUM* bn, unsigned char* to, size_t size) {
    if constexpr (std::endian::native == std::endian::big)
        return BN_to_bytes_be_padded(bn, to, static_cast<int>(size)) >= 0;
    else
        return BN_to_bytes_le_padded(bn, to, static_cast<int>(size)) >= 0;
}

inline BIGNUM* bn_from_native(const unsigned char* s, size_t size, BIGNUM* ret) {
    if constexpr (std::endian::native == std::endian::big)
        return BN_from_bytes_be(s, static_cast<int>(size), ret);
    else
        return BN_from_bytes_le(s, static_cast<int>(size), ret);
}

}  // namespace tamzel::params

#endif
