// Files loaded into a certificate store: a file of any bytes read as PEM
// certificates, DER certificates, PEM or DER CRLs, or a PEM bundle leaves a
// store whose cache is in order and holds each object once (every entry is
// found again by its name), and nothing leaks. Input: a byte that picks the
// reader, then the file's bytes.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "amiga/standin.h"
#include "fuzz/fuzz_target.h"
#include "internal/x509_store.h"
#include "varnel/err.h"
#include "varnel/x509_vfy.h"

namespace {

// A scratch volume "FZ:" on a host folder made once, removed at exit.
char scratch_dir[] = "/tmp/tamzel-fuzz-store-XXXXXX";
char scratch_file[sizeof scratch_dir + 3];

const char* scratch_in() {
    static const bool made = [] {
        if (mkdtemp(scratch_dir) == nullptr)
            return false;
        std::snprintf(scratch_file, sizeof scratch_file, "%s/in", scratch_dir);
        amiga::standin::set_assign("FZ", scratch_dir);
        std::atexit([] {
            ::unlink(scratch_file);
            ::rmdir(scratch_dir);
        });
        return true;
    }();
    return made ? scratch_file : nullptr;
}

const X509_NAME* name_of(const X509_OBJECT* o) {
    return X509_OBJECT_type(o) == X509_OBJ_CERT ? X509_get0_subject(X509_OBJECT_get0_cert(o))
                                                : X509_CRL_get0_issuer(X509_OBJECT_get0_crl(o));
}

}  // namespace

TAMZEL_FUZZ_TARGET(x509_store_file) {
    if (size < 1)
        return 0;
    const char* host = scratch_in();
    FILE* f = host != nullptr ? std::fopen(host, "wb") : nullptr;
    if (f == nullptr)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    X509_STORE* store = X509_STORE_new();
    X509_LOOKUP* lu = X509_STORE_add_lookup(store, X509_LOOKUP_file_meth());
    FUZZ_CHECK(lu != nullptr);
    int n = 0;
    switch (data[0] % 5) {
    case 0:
        n = X509_read_cert_file(lu, "FZ:in", X509_FILE_PEM);
        break;
    case 1:
        n = X509_read_cert_file(lu, "FZ:in", X509_FILE_DER);
        break;
    case 2:
        n = X509_load_crl_file(lu, "FZ:in", X509_FILE_PEM);
        break;
    case 3:
        n = X509_load_crl_file(lu, "FZ:in", X509_FILE_DER);
        break;
    default:
        n = X509_read_cert_crl_file(lu, "FZ:in", X509_FILE_PEM);
        break;
    }
    FUZZ_CHECK(n >= 0);
    VARNEL_PTR_STACK* objs = X509_STORE_get0_object_list(store);
    FUZZ_CHECK(VARNEL_sk_in_order(objs));
    for (int i = 0; i < VARNEL_sk_count(objs); i++) {
        auto* o = static_cast<X509_OBJECT*>(VARNEL_sk_value(objs, i));
        int at = X509_OBJECT_index_by_subject(objs, X509_OBJECT_type(o), name_of(o));
        FUZZ_CHECK(at >= 0 && at <= i);
        FUZZ_CHECK(X509_OBJECT_find_match(objs, o) == o);
    }
    X509_STORE_release(store);
    ERR_empty_queue();
    return 0;
}
