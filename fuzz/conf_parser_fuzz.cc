// libFuzzer target: the configuration parser in both dialects. The first
// input byte picks the dialect; the rest is the file's text. Every load
// either succeeds or fails cleanly; the sanitizers catch the rest.
#include <cstddef>
#include <cstdint>

#include "amiga/exec.h"
#include "tamzel/tamzel.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace {

struct Opened {
    amiga::Library* base = nullptr;
    amiga::Interface* main = nullptr;
};

Opened* opened() {
    static Opened o;
    return &o;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Opened* o = opened();
    o->base = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    if (!o->base) __builtin_trap();
    o->main = amiga::extended(o->base)->IMain;
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    auto attach = reinterpret_cast<uint32_t (*)(amiga::Interface*, const amiga::TagItem*)>(
        o->main->Vectors[TAMZEL_SLOT_TASK_ATTACH]);
    attach(o->main, none);
    // The fuzzer calls back on this thread only: keep the opener's data installed.
    amiga::set_data_base_register(o->main->Data.EnvironmentVector);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
        } else if (line < 0) {
            __builtin_trap();
        }
    }
    NCONF_destroy(conf);
    BIO_release(in);
    ERR_empty_queue();
    return 0;
}
