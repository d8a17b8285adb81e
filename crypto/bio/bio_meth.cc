// Method tables made at run time and the numbering of new kinds.
#include "internal/bio.h"
#include "internal/bio_addr.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/threads.h"

namespace {

TAMZEL_CELL(int, type_counter, BIO_TYPE_START);
TAMZEL_CELL(CRYPTO_SHARED_LOCK*, type_lock, nullptr);
TAMZEL_CELL(CRYPTO_ONCE_FLAG, type_lock_once, CRYPTO_ONCE_INIT);

void make_type_lock() { *type_lock = CRYPTO_lock_create(); }

}  // namespace

extern "C" {

int BIO_get_new_index(void) {
    if (!CRYPTO_once(&*type_lock_once, make_type_lock) || !*type_lock) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int n;
    if (!CRYPTO_locked_add(&*type_counter, 1, &n, *type_lock)) return -1;
    return n;
}

void bio_module_cleanup(void) {
    bio_lookup_cleanup();
    CRYPTO_lock_destroy(*type_lock);
    *type_lock = nullptr;
    *type_lock_once = CRYPTO_ONCE_INIT;
}

BIO_meth* BIO_meth_new(int type, const char* name) {
    auto* m = static_cast<BIO_meth*>(VARL_zalloc(sizeof(BIO_meth)));
    char* copy = m ? VARL_strdup(name) : nullptr;
    if (!copy) {
        VARL_free(m);
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    m->type = type;
    m->name = copy;
    return m;
}

void BIO_meth_destroy(BIO_meth* m) {
    if (!m) return;
    VARL_free(const_cast<char*>(m->name));
    VARL_free(m);
}

int BIO_meth_put_write(BIO_meth* m, int (*fn)(BIO*, const char*, int)) {
    m->write = fn;
    m->write_ex = bio_write_adapter;
    return 1;
}
int (*BIO_meth_query_write(const BIO_meth* m))(BIO*, const char*, int) { return m->write; }

int BIO_meth_put_write_ex(BIO_meth* m, int (*fn)(BIO*, const char*, size_t, size_t*)) {
    m->write_ex = fn;
    m->write = nullptr;
    return 1;
}
int (*BIO_meth_query_write_ex(const BIO_meth* m))(BIO*, const char*, size_t, size_t*) { return m->write_ex; }

int BIO_meth_put_read(BIO_meth* m, int (*fn)(BIO*, char*, int)) {
    m->read = fn;
    m->read_ex = bio_read_adapter;
    return 1;
}
int (*BIO_meth_query_read(const BIO_meth* m))(BIO*, char*, int) { return m->read; }

int BIO_meth_put_read_ex(BIO_meth* m, int (*fn)(BIO*, char*, size_t, size_t*)) {
    m->read_ex = fn;
    m->read = nullptr;
    return 1;
}
int (*BIO_meth_query_read_ex(const BIO_meth* m))(BIO*, char*, size_t, size_t*) { return m->read_ex; }

int BIO_meth_put_puts(BIO_meth* m, int (*fn)(BIO*, const char*)) {
    m->puts = fn;
    return 1;
}
int (*BIO_meth_query_puts(const BIO_meth* m))(BIO*, const char*) { return m->puts; }

int BIO_meth_put_gets(BIO_meth* m, int (*fn)(BIO*, char*, int)) {
    m->gets = fn;
    return 1;
}
int (*BIO_meth_query_gets(const BIO_meth* m))(BIO*, char*, int) { return m->gets; }

int BIO_meth_put_ctrl(BIO_meth* m, long (*fn)(BIO*, int, long, void*)) {
    m->ctrl = fn;
    return 1;
}
long (*BIO_meth_query_ctrl(const BIO_meth* m))(BIO*, int, long, void*) { return m->ctrl; }

int BIO_meth_put_create(BIO_meth* m, int (*fn)(BIO*)) {
    m->create = fn;
    return 1;
}
int (*BIO_meth_query_create(const BIO_meth* m))(BIO*) { return m->create; }

int BIO_meth_put_destroy(BIO_meth* m, int (*fn)(BIO*)) {
    m->destroy = fn;
    return 1;
}
int (*BIO_meth_query_destroy(const BIO_meth* m))(BIO*) { return m->destroy; }

int BIO_meth_put_callback_ctrl(BIO_meth* m, long (*fn)(BIO*, int, BIO_info_callback)) {
    m->callback_ctrl = fn;
    return 1;
}
long (*BIO_meth_query_callback_ctrl(const BIO_meth* m))(BIO*, int, BIO_info_callback) { return m->callback_ctrl; }

}  // extern "C"

TAMZEL_SLOT(BIO_get_new_index, BIO_get_new_index);
TAMZEL_SLOT(BIO_meth_new, BIO_meth_new);
TAMZEL_SLOT(BIO_meth_destroy, BIO_meth_destroy);
TAMZEL_SLOT(BIO_meth_put_write, BIO_meth_put_write);
TAMZEL_SLOT(BIO_meth_query_write, BIO_meth_query_write);
TAMZEL_SLOT(BIO_meth_put_write_ex, BIO_meth_put_write_ex);
TAMZEL_SLOT(BIO_meth_query_write_ex, BIO_meth_query_write_ex);
TAMZEL_SLOT(BIO_meth_put_read, BIO_meth_put_read);
TAMZEL_SLOT(BIO_meth_query_read, BIO_meth_query_read);
TAMZEL_SLOT(BIO_meth_put_read_ex, BIO_meth_put_read_ex);
TAMZEL_SLOT(BIO_meth_query_read_ex, BIO_meth_query_read_ex);
TAMZEL_SLOT(BIO_meth_put_puts, BIO_meth_put_puts);
TAMZEL_SLOT(BIO_meth_query_puts, BIO_meth_query_puts);
TAMZEL_SLOT(BIO_meth_put_gets, BIO_meth_put_gets);
TAMZEL_SLOT(BIO_meth_query_gets, BIO_meth_query_gets);
TAMZEL_SLOT(BIO_meth_put_ctrl, BIO_meth_put_ctrl);
TAMZEL_SLOT(BIO_meth_query_ctrl, BIO_meth_query_ctrl);
TAMZEL_SLOT(BIO_meth_put_create, BIO_meth_put_create);
TAMZEL_SLOT(BIO_meth_query_create, BIO_meth_query_create);
TAMZEL_SLOT(BIO_meth_put_destroy, BIO_meth_put_destroy);
TAMZEL_SLOT(BIO_meth_query_destroy, BIO_meth_query_destroy);
TAMZEL_SLOT(BIO_meth_put_callback_ctrl, BIO_meth_put_callback_ctrl);
TAMZEL_SLOT(BIO_meth_query_callback_ctrl, BIO_meth_query_callback_ctrl);
