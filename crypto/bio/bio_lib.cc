// The BIO object: creation, references, callbacks and the generic cores.
#include <climits>
#include <cstring>

#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/ex_data.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

bool has_callback(const BIO* b) { return b->callback || b->callback_ex; }

// Runs the extended callback, or the plain one through the adapter that
// turns lengths into argi and processed counts into ret.
long bio_invoke_callback(BIO* b, int oper, const char* argp, size_t len, int argi, long argl, long ret,
                     size_t* processed) {
    if (b->callback_ex)
        return tamzel::call(b->callback_ex, b, oper, argp, len, argi, argl, static_cast<int>(ret), processed);
    int bare = oper & ~BIO_CB_RETURN;
    if (bare == BIO_CB_READ || bare == BIO_CB_WRITE || bare == BIO_CB_GETS) {
        if (len > static_cast<size_t>(INT_MAX)) return -1;
        argi = static_cast<int>(len);
    }
    bool counted_after = (oper & BIO_CB_RETURN) && bare != BIO_CB_CTRL && processed;
    if (counted_after && ret > 0) {
        if (*processed > static_cast<size_t>(LONG_MAX)) return -1;
        ret = static_cast<long>(*processed);
    }
    long r = tamzel::call(b->callback, b, oper, argp, argi, argl, ret);
    if (counted_after && r > 0) {
        *processed = static_cast<size_t>(r);
        r = 1;
    }
    return r;
}

}  // namespace

extern "C" {

BIO* BIO_new_ex(VARL_LIBRARY_CONTEXT* libctx, const BIO_meth* method) {
    auto* b = static_cast<BIO*>(VARL_zalloc(sizeof(BIO)));
    if (!b) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    b->libctx = libctx;
    b->method = method;
    b->references = 1;
    b->shutdown = 1;
    if (!varl_crypto_new_ex_data_ex(libctx, CRYPTO_EX_INDEX_BIO, b, &b->ex_data)) {
        VARL_free(b);
        return nullptr;
    }
    b->lock = CRYPTO_lock_create();
    if (!b->lock) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        CRYPTO_release_ex_data(CRYPTO_EX_INDEX_BIO, b, &b->ex_data);
        VARL_free(b);
        return nullptr;
    }
    if (!method || !method->create) {
        b->init = 1;
        return b;
    }
    if (!tamzel::call(method->create, b)) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_INIT_FAIL);
        CRYPTO_release_ex_data(CRYPTO_EX_INDEX_BIO, b, &b->ex_data);
        CRYPTO_lock_destroy(b->lock);
        VARL_free(b);
        return nullptr;
    }
    return b;
}

BIO* BIO_create(const BIO_meth* method) { return BIO_new_ex(nullptr, method); }

int BIO_release(BIO* b) {
    if (!b) return 0;
    int n;
    if (!CRYPTO_locked_add(&b->references, -1, &n, b->lock)) return 0;
    if (n > 0) return 1;
    if (has_callback(b) && bio_invoke_callback(b, BIO_CB_FREE, nullptr, 0, 0, 0, 1, nullptr) <= 0) return 0;
    if (b->method && b->method->destroy) tamzel::call(b->method->destroy, b);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_BIO, b, &b->ex_data);
    CRYPTO_lock_destroy(b->lock);
    VARL_free(b);
    return 1;
}

void BIO_release_void(BIO* b) { BIO_release(b); }

int BIO_retain(BIO* b) {
    int n;
    if (!b || !CRYPTO_locked_add(&b->references, 1, &n, b->lock)) return 0;
    return n > 1;
}

void BIO_release_chain(BIO* b) {
    while (b) {
        int refs = b->references;
        BIO* next = b->next_bio;
        BIO_release(b);
        if (refs > 1) break;  // still held elsewhere: the rest stays with it
        b = next;
    }
}

void BIO_set_impl_data(BIO* b, void* data) { b->ptr = data; }
void* BIO_get_impl_data(BIO* b) { return b->ptr; }
void BIO_set_ready(BIO* b, int ready) { b->init = ready; }
int BIO_is_ready(BIO* b) { return b->init; }
void BIO_set_close_on_free(BIO* b, int close) { b->shutdown = close; }
int BIO_get_close_on_free(BIO* b) { return b->shutdown; }
void BIO_add_flags(BIO* b, int flags) { b->flags |= flags; }
void BIO_remove_flags(BIO* b, int flags) { b->flags &= ~flags; }
int BIO_check_flags(const BIO* b, int mask) { return b->flags & mask; }
void BIO_put_plain_callback(BIO* b, BIO_plain_callback cb) { b->callback = cb; }
BIO_plain_callback BIO_get_plain_callback(const BIO* b) { return b->callback; }
void BIO_put_extended_callback(BIO* b, BIO_extended_callback cb) { b->callback_ex = cb; }
BIO_extended_callback BIO_get_extended_callback(const BIO* b) { return b->callback_ex; }
void BIO_put_callback_argument(BIO* b, char* arg) { b->cb_arg = arg; }
char* BIO_get_callback_argument(const BIO* b) { return b->cb_arg; }
const char* BIO_get_kind_name(const BIO* b) { return b->method->name; }
int BIO_get_type_code(const BIO* b) { return b->method->type; }
int BIO_put_extra_data(BIO* b, int index, void* value) { return CRYPTO_set_ex_data(&b->ex_data, index, value); }
void* BIO_get_extra_data(const BIO* b, int index) { return CRYPTO_fetch_ex_data(&b->ex_data, index); }
uint64_t BIO_bytes_read_total(const BIO* b) { return b ? b->num_read : 0; }
uint64_t BIO_bytes_written_total(const BIO* b) { return b ? b->num_write : 0; }

int bio_read_intern(BIO* b, void* data, size_t dlen, size_t* readbytes) {
    if (!b) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->method || !b->method->read_ex) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    auto* buf = static_cast<char*>(data);
    long ret;
    if (has_callback(b) && (ret = bio_invoke_callback(b, BIO_CB_READ, buf, dlen, 0, 0, 1, nullptr)) <= 0)
        return static_cast<int>(ret);
    if (!b->init) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }
    *readbytes = 0;
    ret = tamzel::call(b->method->read_ex, b, buf, dlen, readbytes);
    if (ret > 0) b->num_read += *readbytes;
    if (has_callback(b)) ret = bio_invoke_callback(b, BIO_CB_READ | BIO_CB_RETURN, buf, dlen, 0, 0, ret, readbytes);
    if (ret > 0 && *readbytes > dlen) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    return static_cast<int>(ret);
}

int bio_write_intern(BIO* b, const void* data, size_t dlen, size_t* written) {
    size_t count = 0;
    if (written) *written = 0;
    if (!b) return 0;
    if (!b->method || !b->method->write_ex) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    auto* buf = static_cast<const char*>(data);
    long ret;
    if (has_callback(b) && (ret = bio_invoke_callback(b, BIO_CB_WRITE, buf, dlen, 0, 0, 1, nullptr)) <= 0)
        return static_cast<int>(ret);
    if (!b->init) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }
    ret = tamzel::call(b->method->write_ex, b, buf, dlen, &count);
    if (ret > 0) b->num_write += count;
    if (has_callback(b)) ret = bio_invoke_callback(b, BIO_CB_WRITE | BIO_CB_RETURN, buf, dlen, 0, 0, ret, &count);
    if (written) *written = count;
    return static_cast<int>(ret);
}

int BIO_read_bytes(BIO* b, void* data, int dlen) {
    if (dlen < 0) return 0;
    size_t n = 0;
    int ret = bio_read_intern(b, data, static_cast<size_t>(dlen), &n);
    return ret > 0 ? static_cast<int>(n) : ret;
}

int BIO_read_counted(BIO* b, void* data, size_t dlen, size_t* readbytes) {
    size_t n = 0;
    int ret = bio_read_intern(b, data, dlen, &n);
    if (readbytes) *readbytes = n;
    return ret > 0;
}

int BIO_write_bytes(BIO* b, const void* data, int dlen) {
    if (dlen <= 0) return 0;
    size_t n = 0;
    int ret = bio_write_intern(b, data, static_cast<size_t>(dlen), &n);
    return ret > 0 ? static_cast<int>(n) : ret;
}

int BIO_write_counted(BIO* b, const void* data, size_t dlen, size_t* written) {
    return bio_write_intern(b, data, dlen, written) > 0 || (b && dlen == 0);
}

int BIO_puts(BIO* b, const char* text) {
    if (!b) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->method || !b->method->puts) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    long ret;
    if (has_callback(b) && (ret = bio_invoke_callback(b, BIO_CB_PUTS, text, 0, 0, 0, 1, nullptr)) <= 0)
        return static_cast<int>(ret);
    if (!b->init) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }
    ret = tamzel::call(b->method->puts, b, text);
    size_t written = 0;
    if (ret > 0) {
        b->num_write += static_cast<uint64_t>(ret);
        written = static_cast<size_t>(ret);
        ret = 1;
    }
    if (has_callback(b)) ret = bio_invoke_callback(b, BIO_CB_PUTS | BIO_CB_RETURN, text, 0, 0, 0, ret, &written);
    if (ret <= 0) return static_cast<int>(ret);
    if (written > static_cast<size_t>(INT_MAX)) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_LENGTH_TOO_LONG);
        return -1;
    }
    return static_cast<int>(written);
}

int BIO_gets(BIO* b, char* buf, int size) {
    if (!b) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->method || !b->method->gets) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    if (size < 0) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    long ret;
    if (has_callback(b) &&
        (ret = bio_invoke_callback(b, BIO_CB_GETS, buf, static_cast<size_t>(size), 0, 0, 1, nullptr)) <= 0)
        return static_cast<int>(ret);
    if (!b->init) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }
    ret = tamzel::call(b->method->gets, b, buf, size);
    size_t got = 0;
    if (ret > 0) {
        got = static_cast<size_t>(ret);
        ret = 1;
    }
    if (has_callback(b))
        ret = bio_invoke_callback(b, BIO_CB_GETS | BIO_CB_RETURN, buf, static_cast<size_t>(size), 0, 0, ret, &got);
    if (ret <= 0) return static_cast<int>(ret);
    return got > static_cast<size_t>(size) ? -1 : static_cast<int>(got);
}

long BIO_ctrl(BIO* b, int cmd, long larg, void* parg) {
    if (!b) return -1;
    if (!b->method || !b->method->ctrl) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    auto* argp = static_cast<const char*>(parg);
    long ret;
    if (has_callback(b) && (ret = bio_invoke_callback(b, BIO_CB_CTRL, argp, 0, cmd, larg, 1, nullptr)) <= 0)
        return ret;
    ret = tamzel::call(b->method->ctrl, b, cmd, larg, parg);
    if (has_callback(b)) ret = bio_invoke_callback(b, BIO_CB_CTRL | BIO_CB_RETURN, argp, 0, cmd, larg, ret, nullptr);
    return ret;
}

long BIO_ctrl_int_arg(BIO* b, int cmd, long larg, int iarg) {
    int value = iarg;
    return BIO_ctrl(b, cmd, larg, &value);
}

void* BIO_ctrl_ptr_result(BIO* b, int cmd, long larg) {
    void* p = nullptr;
    return BIO_ctrl(b, cmd, larg, &p) > 0 ? p : nullptr;
}

long BIO_callback_ctrl(BIO* b, int cmd, BIO_info_callback fp) {
    if (!b) return -2;
    if (cmd != BIO_CTRL_SET_CALLBACK || !b->method || !b->method->callback_ctrl) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNSUPPORTED_METHOD);
        return -2;
    }
    auto* argp = reinterpret_cast<const char*>(&fp);
    long ret;
    if (has_callback(b) && (ret = bio_invoke_callback(b, BIO_CB_CTRL, argp, 0, cmd, 0, 1, nullptr)) <= 0) return ret;
    ret = tamzel::call(b->method->callback_ctrl, b, cmd, fp);
    if (has_callback(b)) ret = bio_invoke_callback(b, BIO_CB_CTRL | BIO_CB_RETURN, argp, 0, cmd, 0, ret, nullptr);
    return ret;
}

int BIO_pending_count(BIO* b) {
    long r = BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr);
    return r < 0 ? 0 : static_cast<int>(r);
}

int BIO_wpending_count(BIO* b) {
    long r = BIO_ctrl(b, BIO_CTRL_WPENDING, 0, nullptr);
    return r < 0 ? 0 : static_cast<int>(r);
}

int bio_write_adapter(BIO* b, const char* data, size_t dlen, size_t* written) {
    if (dlen > static_cast<size_t>(INT_MAX)) dlen = INT_MAX;
    int ret = tamzel::call(b->method->write, b, data, static_cast<int>(dlen));
    *written = ret > 0 ? static_cast<size_t>(ret) : 0;
    return ret > 0 ? 1 : ret;
}

int bio_read_adapter(BIO* b, char* data, size_t dlen, size_t* readbytes) {
    if (dlen > static_cast<size_t>(INT_MAX)) dlen = INT_MAX;
    int ret = tamzel::call(b->method->read, b, data, static_cast<int>(dlen));
    *readbytes = ret > 0 ? static_cast<size_t>(ret) : 0;
    return ret > 0 ? 1 : ret;
}

}  // extern "C"

TAMZEL_SLOT(BIO_new_ex, BIO_new_ex);
TAMZEL_SLOT(BIO_create, BIO_create);
TAMZEL_SLOT(BIO_release, BIO_release);
TAMZEL_SLOT(BIO_release_void, BIO_release_void);
TAMZEL_SLOT(BIO_retain, BIO_retain);
TAMZEL_SLOT(BIO_release_chain, BIO_release_chain);
TAMZEL_SLOT(BIO_set_impl_data, BIO_set_impl_data);
TAMZEL_SLOT(BIO_get_impl_data, BIO_get_impl_data);
TAMZEL_SLOT(BIO_set_ready, BIO_set_ready);
TAMZEL_SLOT(BIO_is_ready, BIO_is_ready);
TAMZEL_SLOT(BIO_set_close_on_free, BIO_set_close_on_free);
TAMZEL_SLOT(BIO_get_close_on_free, BIO_get_close_on_free);
TAMZEL_SLOT(BIO_add_flags, BIO_add_flags);
TAMZEL_SLOT(BIO_remove_flags, BIO_remove_flags);
TAMZEL_SLOT(BIO_check_flags, BIO_check_flags);
TAMZEL_SLOT(BIO_put_plain_callback, BIO_put_plain_callback);
TAMZEL_SLOT(BIO_get_plain_callback, BIO_get_plain_callback);
TAMZEL_SLOT(BIO_put_extended_callback, BIO_put_extended_callback);
TAMZEL_SLOT(BIO_get_extended_callback, BIO_get_extended_callback);
TAMZEL_SLOT(BIO_put_callback_argument, BIO_put_callback_argument);
TAMZEL_SLOT(BIO_get_callback_argument, BIO_get_callback_argument);
TAMZEL_SLOT(BIO_get_kind_name, BIO_get_kind_name);
TAMZEL_SLOT(BIO_get_type_code, BIO_get_type_code);
TAMZEL_SLOT(BIO_read_bytes, BIO_read_bytes);
TAMZEL_SLOT(BIO_read_counted, BIO_read_counted);
TAMZEL_SLOT(BIO_write_bytes, BIO_write_bytes);
TAMZEL_SLOT(BIO_write_counted, BIO_write_counted);
TAMZEL_SLOT(BIO_puts, BIO_puts);
TAMZEL_SLOT(BIO_gets, BIO_gets);
TAMZEL_SLOT(BIO_ctrl, BIO_ctrl);
TAMZEL_SLOT(BIO_ctrl_int_arg, BIO_ctrl_int_arg);
TAMZEL_SLOT(BIO_ctrl_ptr_result, BIO_ctrl_ptr_result);
TAMZEL_SLOT(BIO_pending_count, BIO_pending_count);
TAMZEL_SLOT(BIO_wpending_count, BIO_wpending_count);
TAMZEL_SLOT(BIO_callback_ctrl, BIO_callback_ctrl);
TAMZEL_SLOT(BIO_put_extra_data, BIO_put_extra_data);
TAMZEL_SLOT(BIO_get_extra_data, BIO_get_extra_data);
TAMZEL_SLOT(BIO_bytes_read_total, BIO_bytes_read_total);
TAMZEL_SLOT(BIO_bytes_written_total, BIO_bytes_written_total);
