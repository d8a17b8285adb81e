// libFuzzer target: the configuration parser in both dialects. The first
// input byte picks the dialect; the rest is the file's text. Every load
// either succeeds or fails cleanly; the sanitizers catch the rest.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_target.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

TAMZEL_FUZZ_TARGET(conf_parser) {
    if (size == 0 || size > 65536) return 0;
    const CONF_DIALECT* d = (data[0] & 1) ? NCONF_win32_dialect() : NCONF_default_dialect();
    BIO* in = BIO_new_mem_buf(data + 1, static_cast<int>(size - 1));
    CONF* conf = NCONF_create(d);
    if (in && conf) {
        long line = -1;
        if (NCONF_load_bio(conf, in, &line) == 1) {
            BIO* out = BIO_create(BIO_sink_null());
            NCONF_dump_bio(conf, out);
            BIO_release(out);
            NCONF_get_string(conf, "default", "a");
        } else {
            FUZZ_CHECK(line >= 0);  // a failed load names its line
        }
    }
    NCONF_destroy(conf);
    BIO_release(in);
    ERR_empty_queue();
    return 0;
}
