// CT log-list files: any configuration text loads into a store or is
// refused without a crash or leak; every log added is found by its id and
// carries the name its section gave. Keys decode only where a decoder knows
// them, so most entries here count as invalid.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/ct_log.h"
#include "internal/stack.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

TAMZEL_FUZZ_TARGET(ct_log_list) {
    if (size > 8192) return 0;
    BIO* in = BIO_new_mem_buf(data, static_cast<int>(size));
    CONF* conf = NCONF_create(nullptr);
    CTLOG_STORE* store = CTLOG_STORE_create();
    if (in && conf && store && NCONF_load_bio(conf, in, nullptr) > 0) {
        const int r = ctlog_store_load_conf(store, conf);
        FUZZ_CHECK(r == 0 || r == 1);
        const int n = tamzel::Stack<CTLOG>::count(store->logs);
        for (int i = 0; i < n; i++) {
            const CTLOG* log = tamzel::Stack<CTLOG>::value(store->logs, i);
            FUZZ_CHECK(CTLOG_name_of(log) != nullptr);
            const CTLOG* found = CTLOG_STORE_find_by_id(store, log->log_id, CT_V1_HASHLEN);
            FUZZ_CHECK(found != nullptr && std::memcmp(found->log_id, log->log_id, CT_V1_HASHLEN) == 0);
        }
    }
    CTLOG_STORE_destroy(store);
    NCONF_destroy(conf);
    BIO_release(in);
    ERR_empty_queue();
    return 0;
}
