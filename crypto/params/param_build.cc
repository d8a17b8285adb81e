// The parameter builder: values are queued, then laid out in one block
// (records, then each value on an 8-byte boundary); secret values go to a
// second block that is wiped when the array is destroyed.
#include "varnel/param_build.h"

#include <cstring>

#include "crypto/params/params_local.h"
#include "internal/err.h"
#include "internal/param_set.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/bn.h"
#include "varnel/stack.h"

// One queued value. Numbers are held in num, while key, bn and string are only borrowed: they must
// stay valid until VARL_PARAM_BLD_to_param has run, and key longer still, since the finished
// record points to it.
struct VARL_PARAM_BLD_ITEM {
    const char* key;
    unsigned int type;
    int secure;
    // Length reported in the finished record; it can differ from the space taken, which blocks
    // holds.
    size_t size;
    // Space in 8-byte units, including a string's NUL, or room for the pointer of a pointer type.
    size_t blocks;
    const BIGNUM* bn;
    const void* string;
    unsigned char num[8];
};

struct varl_param_bld_st {
    // Counts ordinary values only; secret ones are counted in secure_blocks, and the records are
    // added when the array is built.
    size_t total_blocks;
    size_t secure_blocks;
    // Owns the items; their order here becomes the order of the records.
    VARNEL_PTR_STACK* items;
};

namespace {

constexpr size_t kBlock = 8;

// Rounds up: 0 bytes take 0 blocks, 8 take 1 and 9 take 2.
size_t bytes_to_blocks(size_t n) { return (n + kBlock - 1) / kBlock; }

// size is what the record will report, alloc the space to set aside. The item is owned by the
// stack once appended, so callers fill in the rest but do not free it.
VARL_PARAM_BLD_ITEM* param_push(VARL_PARAM_BLD* bld, const char* key, size_t size, size_t alloc, unsigned type,
                                int secure) {
    auto* item = static_cast<VARL_PARAM_BLD_ITEM*>(VARL_zalloc(sizeof(VARL_PARAM_BLD_ITEM)));
    if (!item) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    item->key = key;
    item->type = type;
    item->size = size;
    item->secure = secure;
    item->blocks = bytes_to_blocks(alloc);
    // The stack did not take the item, so it is freed here, before the block totals are touched.
    if (tamzel::Stack<VARL_PARAM_BLD_ITEM>::append(bld->items, item) <= 0) {
        VARL_free(item);
        return nullptr;
    }
    (secure ? bld->secure_blocks : bld->total_blocks) += item->blocks;
    return item;
}

int param_push_num(VARL_PARAM_BLD* bld, const char* key, const void* num, size_t size, unsigned type) {
    VARL_PARAM_BLD_ITEM* item = param_push(bld, key, size, size, type, 0);
    if (!item) return 0;
    if (size > sizeof item->num) {
        VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
        return 0;
    }
    // Copied now, in the machine's own byte order, so the caller's variable may go out of scope.
    std::memcpy(item->num, num, size);
    return 1;
}

// Frees the items but not the keys, strings or big numbers they refer to. With the totals back at
// zero the builder can be filled again.
void free_items(VARL_PARAM_BLD* bld) {
    while (tamzel::Stack<VARL_PARAM_BLD_ITEM>::count(bld->items) > 0)
        VARL_free(tamzel::Stack<VARL_PARAM_BLD_ITEM>::pop(bld->items));
    bld->total_blocks = 0;
    bld->secure_blocks = 0;
}

size_t record_blocks(size_t records) { return bytes_to_blocks(records * sizeof(VARL_PARAM)); }

}  // namespace

extern "C" {

VARL_PARAM_BLD* VARL_PARAM_BLD_create(void) {
    auto* bld = static_cast<VARL_PARAM_BLD*>(VARL_zalloc(sizeof(VARL_PARAM_BLD)));
    if (!bld) return nullptr;
    bld->items = tamzel::Stack<VARL_PARAM_BLD_ITEM>::create();
    if (!bld->items) {
        VARL_free(bld);
        return nullptr;
    }
    return bld;
}

void VARL_PARAM_BLD_destroy(VARL_PARAM_BLD* bld) {
    if (!bld) return;
    free_items(bld);
    tamzel::Stack<VARL_PARAM_BLD_ITEM>::release(bld->items);
    VARL_free(bld);
}

// Like its siblings below, passes the address of its own argument, which param_push_num copies
// before returning. They differ only in the width taken from sizeof and in the type that tells
// readers how to interpret the bytes.
int VARL_PARAM_BLD_queue_int(VARL_PARAM_BLD* b, const char* k, int v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_INTEGER);
}
int VARL_PARAM_BLD_queue_uint(VARL_PARAM_BLD* b, const char* k, unsigned int v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_UNSIGNED_INTEGER);
}
// The width of long depends on the platform, so the record may report 4 or 8 bytes; the 32-bit and
// 64-bit variants have a fixed size.
int VARL_PARAM_BLD_queue_long(VARL_PARAM_BLD* b, const char* k, long v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_INTEGER);
}
int VARL_PARAM_BLD_queue_ulong(VARL_PARAM_BLD* b, const char* k, unsigned long v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_UNSIGNED_INTEGER);
}
int VARL_PARAM_BLD_queue_int32(VARL_PARAM_BLD* b, const char* k, int32_t v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_INTEGER);
}
int VARL_PARAM_BLD_queue_uint32(VARL_PARAM_BLD* b, const char* k, uint32_t v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_UNSIGNED_INTEGER);
}
int VARL_PARAM_BLD_queue_int64(VARL_PARAM_BLD* b, const char* k, int64_t v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_INTEGER);
}
int VARL_PARAM_BLD_queue_uint64(VARL_PARAM_BLD* b, const char* k, uint64_t v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_UNSIGNED_INTEGER);
}
int VARL_PARAM_BLD_queue_size(VARL_PARAM_BLD* b, const char* k, size_t v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_UNSIGNED_INTEGER);
}
int VARL_PARAM_BLD_queue_time(VARL_PARAM_BLD* b, const char* k, time_t v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_INTEGER);
}
int VARL_PARAM_BLD_queue_double(VARL_PARAM_BLD* b, const char* k, double v) {
    return param_push_num(b, k, &v, sizeof v, VARL_PARAM_REAL);
}

// Queues a big number to be written in exactly sz bytes. Only the pointer is kept and the
// conversion happens when the array is built, so a change to bn before then shows in the result. A
// null bn yields sz zero bytes.
int VARL_PARAM_BLD_push_BN_pad(VARL_PARAM_BLD* bld, const char* key, const BIGNUM* bn, size_t sz) {
    int secure = 0;
    if (bn) {
        if (BN_sign_negative(bn)) {
            VARL_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED, "Negative big numbers are unsupported for VARL_PARAM");
            return 0;
        }
        // Whole bytes needed, rounded up: 9 bits take 2 bytes, so sz = 1 would be refused.
        size_t n = (static_cast<size_t>(BN_bit_length(bn)) + 7) / 8;
        if (sz < n) {
            VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
            return 0;
        }
        // Sends the value to the separate block that is wiped on destruction.
        secure = (bn->flags & BN_FLAG_SECURE) ? 1 : 0;
    }
    VARL_PARAM_BLD_ITEM* item = param_push(bld, key, sz, sz, VARL_PARAM_UNSIGNED_INTEGER, secure);
    if (!item) return 0;
    item->bn = bn;
    return 1;
}

int VARL_PARAM_BLD_push_bignum(VARL_PARAM_BLD* bld, const char* key, const BIGNUM* bn) {
    // Uses the smallest size that fits; a null bn or the value zero gives a record of size 0.
    size_t n = bn ? (static_cast<size_t>(BN_bit_length(bn)) + 7) / 8 : 0;
    return VARL_PARAM_BLD_push_BN_pad(bld, key, bn, n);
}

int VARL_PARAM_BLD_push_utf8_string(VARL_PARAM_BLD* bld, const char* key, const char* buf, size_t bsize) {
    // A size of 0 means the text is NUL-terminated and is to be measured.
    if (bsize == 0 && buf) bsize = std::strlen(buf);
    // One byte more than reported is set aside for the NUL: "abc" reports 3 and takes one block,
    // while 8 characters need 9 bytes and take two.
    VARL_PARAM_BLD_ITEM* item = param_push(bld, key, bsize, bsize + 1, VARL_PARAM_UTF8_STRING, 0);
    if (!item) return 0;
    item->string = buf;
    return 1;
}

int VARL_PARAM_BLD_push_utf8_ptr(VARL_PARAM_BLD* bld, const char* key, char* buf, size_t bsize) {
    if (bsize == 0 && buf) bsize = std::strlen(buf);
    // Only the pointer goes into the array, so space is set aside for a pointer while the record
    // reports the text's length. The text itself must outlive the finished array.
    VARL_PARAM_BLD_ITEM* item = param_push(bld, key, bsize, sizeof buf, VARL_PARAM_UTF8_PTR, 0);
    if (!item) return 0;
    item->string = buf;
    return 1;
}

int VARL_PARAM_BLD_push_octet_string(VARL_PARAM_BLD* bld, const char* key, const void* buf, size_t bsize) {
    // The size is taken as given, with no NUL added; the bytes are copied when the array is built.
    // A null buf leaves them zero.
    VARL_PARAM_BLD_ITEM* item = param_push(bld, key, bsize, bsize, VARL_PARAM_OCTET_STRING, 0);
    if (!item) return 0;
    item->string = buf;
    return 1;
}

int VARL_PARAM_BLD_push_octet_ptr(VARL_PARAM_BLD* bld, const char* key, void* buf, size_t bsize) {
    // Stores the pointer, not the bytes, so the buffer must stay valid as long as the array is
    // used.
    VARL_PARAM_BLD_ITEM* item = param_push(bld, key, bsize, sizeof buf, VARL_PARAM_OCTET_PTR, 0);
    if (!item) return 0;
    item->string = buf;
    return 1;
}

// Turns the queue into an array ended by a record with a null key, which the caller frees with
// VARL_PARAM_destroy. On success the builder is emptied; if an allocation fails the items stay
// queued, so the call can be repeated.
VARL_PARAM* VARL_PARAM_BLD_to_param(VARL_PARAM_BLD* bld) {
    auto count = static_cast<size_t>(tamzel::Stack<VARL_PARAM_BLD_ITEM>::count(bld->items));
    // One record more than there are items, for the terminator.
    size_t rblocks = record_blocks(count + 1);
    size_t ssize = bld->secure_blocks * kBlock;
    unsigned char* secret = nullptr;
    if (ssize) {
        secret = static_cast<unsigned char*>(VARL_zalloc(ssize));
        if (!secret) {
            VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_SECURE_MALLOC_FAILURE);
            return nullptr;
        }
    }
    // Records and ordinary values share this block, so a single free releases both. The zero fill
    // also covers padding, NULs and values left unset.
    auto* mem = static_cast<unsigned char*>(VARL_zalloc((rblocks + bld->total_blocks) * kBlock));
    if (!mem) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        VARL_clear_free(secret, ssize);
        return nullptr;
    }
    auto* params = reinterpret_cast<VARL_PARAM*>(mem);
    unsigned char* cursor = mem + rblocks * kBlock;
    unsigned char* scursor = secret;
    for (size_t i = 0; i < count; ++i) {
        auto* item = tamzel::Stack<VARL_PARAM_BLD_ITEM>::value(bld->items, static_cast<int>(i));
        // A reference, so the advance below moves whichever cursor was chosen.
        unsigned char*& at = item->secure ? scursor : cursor;
        unsigned char* dst = at;
        // Advances by whole blocks, which keeps each value on an 8-byte boundary. This must match
        // the totals added in param_push, or values would run past the block.
        at += item->blocks * kBlock;
        params[i] = VARL_PARAM{item->key, item->type, dst, item->size, VARL_PARAM_UNMODIFIED};
        if (item->bn) {
            tamzel::params::bn_to_native(item->bn, dst, item->size);
        } else if (item->type == VARL_PARAM_UTF8_PTR || item->type == VARL_PARAM_OCTET_PTR) {
            // Copies the pointer itself, not what it points to.
            std::memcpy(dst, &item->string, sizeof item->string);
        } else if (item->type == VARL_PARAM_UTF8_STRING || item->type == VARL_PARAM_OCTET_STRING) {
            if (item->string && item->size) std::memcpy(dst, item->string, item->size);
            // The zero fill supplies a UTF-8 string's NUL.
        } else if (item->size <= sizeof item->num) {
            std::memcpy(dst, item->num, item->size);
        }
    }
    // The terminator also carries the address and size of the secret block, the only place where
    // VARL_PARAM_destroy can find them.
    params[count] = VARL_PARAM{nullptr, VARL_PARAM_SECURE_BLOCK, secret, ssize, 0};
    free_items(bld);
    return params;
}

// Expects an array whose terminator has a null key, and walks to it to find the secret block. Data
// behind pointer-type records is not freed.
void VARL_PARAM_destroy(VARL_PARAM* p) {
    if (!p) return;
    VARL_PARAM* end = p;
    while (end->key) ++end;
    // Wiped with its full size, padding included, before the records that lead to it are released.
    if (end->data_type == VARL_PARAM_SECURE_BLOCK && end->data) VARL_clear_free(end->data, end->data_size);
    VARL_free(p);
}

}  // extern "C"

TAMZEL_SLOT(VARL_PARAM_BLD_create, VARL_PARAM_BLD_create);
TAMZEL_SLOT(VARL_PARAM_BLD_destroy, VARL_PARAM_BLD_destroy);
TAMZEL_SLOT(VARL_PARAM_BLD_to_param, VARL_PARAM_BLD_to_param);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_int, VARL_PARAM_BLD_queue_int);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_uint, VARL_PARAM_BLD_queue_uint);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_long, VARL_PARAM_BLD_queue_long);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_ulong, VARL_PARAM_BLD_queue_ulong);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_int32, VARL_PARAM_BLD_queue_int32);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_uint32, VARL_PARAM_BLD_queue_uint32);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_int64, VARL_PARAM_BLD_queue_int64);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_uint64, VARL_PARAM_BLD_queue_uint64);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_size, VARL_PARAM_BLD_queue_size);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_time, VARL_PARAM_BLD_queue_time);
TAMZEL_SLOT(VARL_PARAM_BLD_queue_double, VARL_PARAM_BLD_queue_double);
TAMZEL_SLOT(VARL_PARAM_BLD_push_bignum, VARL_PARAM_BLD_push_bignum);
TAMZEL_SLOT(VARL_PARAM_BLD_push_BN_pad, VARL_PARAM_BLD_push_BN_pad);
TAMZEL_SLOT(VARL_PARAM_BLD_push_utf8_string, VARL_PARAM_BLD_push_utf8_string);
TAMZEL_SLOT(VARL_PARAM_BLD_push_utf8_ptr, VARL_PARAM_BLD_push_utf8_ptr);
TAMZEL_SLOT(VARL_PARAM_BLD_push_octet_string, VARL_PARAM_BLD_push_octet_string);
TAMZEL_SLOT(VARL_PARAM_BLD_push_octet_ptr, VARL_PARAM_BLD_push_octet_ptr);
TAMZEL_SLOT(VARL_PARAM_destroy, VARL_PARAM_destroy);
