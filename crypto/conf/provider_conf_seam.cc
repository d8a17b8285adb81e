// Until the provider store exists no provider can be found or created: an
// activation fails the way a provider that cannot be made does (quietly
// with "soft_load"), and an entry to register is dropped.
#include "internal/conf.h"
#include "internal/err.h"

extern "C" int varl_provider_conf_apply(VARL_LIBRARY_CONTEXT*, const CONF_PROVIDER_REQUEST* req) {
    if (!req->activate) return 1;
    if (req->soft_load)
        ERR_empty_queue();
    else
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED);
    return 0;
}
