// The name of a key's group: the "group" parameter of a provider key, the
// curve's short name for a legacy EC or SM2 key.
#include <cstring>

#include "internal/evp_pkey.h"
#include "internal/x509_store.h"
#include "varnel/ec.h"
#include "varnel/objects.h"
#include "varnel/params.h"

extern "C" int EVP_PKEY_query_group_name(const EVP_PKEY* pkey, char* buf, size_t size, size_t* len) {
    if (pkey == nullptr || buf == nullptr || size == 0) return 0;
    size_t n = 0;
    if (pkey->keymgmt != nullptr) {
        VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("group", buf, size), VARL_PARAM_make_terminator()};
        if (!EVP_PKEY_get_params(pkey, params) || !VARL_PARAM_has_result(&params[0])) return 0;
        n = params[0].return_size;
        if (n == 0 || n >= size) return 0;
        buf[n] = '\0';
    } else {
        if ((pkey->type != 408 && pkey->type != 1172) || pkey->pkey == nullptr) return 0;
        const EC_GROUP* group = EC_KEY_peek_group(static_cast<const EC_KEY*>(pkey->pkey));
        const char* sn = group != nullptr ? OBJ_nid2sn(EC_GROUP_query_curve_nid(group)) : nullptr;
        n = sn != nullptr ? std::strlen(sn) : 0;
        if (n == 0 || n >= size) return 0;
        std::memcpy(buf, sn, n + 1);
    }
    if (len != nullptr) *len = n;
    return 1;
}
