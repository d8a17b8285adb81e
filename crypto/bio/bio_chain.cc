// Chains of BIOs: linking, searching, duplication and line reading.
#include "internal/bio.h"
#include "internal/err.h"
#include "internal/slots.h"

extern "C" {

BIO* BIO_chain_append(BIO* head, BIO* chain) {
    if (!head) return chain;
    BIO* last = head;
    while (last->next_bio) last = last->next_bio;
    last->next_bio = chain;
    if (chain) chain->prev_bio = last;
    BIO_ctrl(head, BIO_CTRL_PUSH, 0, last);
    return head;
}

BIO* BIO_unlink(BIO* b) {
    if (!b) return nullptr;
    BIO* next = b->next_bio;
    BIO_ctrl(b, BIO_CTRL_POP, 0, b);
    if (b->prev_bio) b->prev_bio->next_bio = b->next_bio;
    if (b->next_bio) b->next_bio->prev_bio = b->prev_bio;
    b->next_bio = nullptr;
    b->prev_bio = nullptr;
    return next;
}

BIO* BIO_following(BIO* b) { return b ? b->next_bio : nullptr; }

void BIO_link_next(BIO* b, BIO* next) { b->next_bio = next; }

BIO* BIO_find_type(BIO* b, int type) {
    if (!b) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    bool exact = (type & 0xFF) != 0;
    for (; b; b = b->next_bio) {
        if (!b->method) continue;
        int t = b->method->type;
        if (exact ? t == type : (t & type) != 0) return b;
    }
    return nullptr;
}

BIO* BIO_find_retry_bio(BIO* b, int* reason) {
    BIO* last = b;
    for (BIO* cur = b; cur && (cur->flags & BIO_FLAGS_SHOULD_RETRY); cur = cur->next_bio) last = cur;
    if (reason && last) *reason = last->retry_reason;
    return last;
}

int BIO_get_retry_code(const BIO* b) { return b->retry_reason; }
void BIO_set_retry_code(BIO* b, int reason) { b->retry_reason = reason; }

void BIO_take_retry_from_next(BIO* b) {
    BIO* n = b->next_bio;
    if (!n) return;  // nothing behind it: no retry state to copy
    b->flags |= n->flags & BIO_FLAGS_RETRY_MASK;
    b->retry_reason = n->retry_reason;
}

BIO* BIO_duplicate_chain(BIO* in) {
    BIO* head = nullptr;
    BIO* tail = nullptr;
    for (BIO* b = in; b; b = b->next_bio) {
        BIO* nb = BIO_new_ex(nullptr, b->method);
        if (!nb) goto fail;
        nb->callback = b->callback;
        nb->callback_ex = b->callback_ex;
        nb->cb_arg = b->cb_arg;
        nb->init = b->init;
        nb->shutdown = b->shutdown;
        nb->flags = b->flags;
        nb->num = b->num;
        if (!BIO_ctrl(b, BIO_CTRL_DUP, 0, nb) || !CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_BIO, &nb->ex_data, &b->ex_data)) {
            BIO_release(nb);
            goto fail;
        }
        if (!head)
            head = nb;
        else
            BIO_chain_append(tail, nb);
        tail = nb;
    }
    return head;
fail:
    BIO_release_chain(head);
    return nullptr;
}

int bio_get_line_counted(BIO* b, char* buf, int size, int* stored) {
    *stored = 0;
    if (!buf) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (size <= 0) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    *buf = '\0';
    if (!b) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (!b->init) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -1;
    }
    int n = 0;
    int ret = 1;
    size_t got = 1;
    while (n < size - 1) {
        ret = bio_read_intern(b, buf + n, 1, &got);
        if (ret <= 0 || got == 0) break;
        if (buf[n++] == '\n') break;
    }
    buf[n] = '\0';
    *stored = n;
    if ((ret > 0 && got > 0) || n == size - 1) return n;
    if (BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr) != 0) return n;
    return ret > 0 ? 0 : ret;
}

int BIO_get_line(BIO* b, char* buf, int size) {
    int stored;
    return bio_get_line_counted(b, buf, size, &stored);
}

int BIO_pad_spaces(BIO* b, int indent, int max) {
    if (indent < 0) indent = 0;
    if (max < 0) max = 0;  // nothing to write for a negative limit
    if (indent > max) indent = max;
    while (indent-- > 0)
        if (BIO_puts(b, " ") != 1) return 0;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BIO_chain_append, BIO_chain_append);
TAMZEL_SLOT(BIO_unlink, BIO_unlink);
TAMZEL_SLOT(BIO_following, BIO_following);
TAMZEL_SLOT(BIO_link_next, BIO_link_next);
TAMZEL_SLOT(BIO_find_type, BIO_find_type);
TAMZEL_SLOT(BIO_find_retry_bio, BIO_find_retry_bio);
TAMZEL_SLOT(BIO_get_retry_code, BIO_get_retry_code);
TAMZEL_SLOT(BIO_set_retry_code, BIO_set_retry_code);
TAMZEL_SLOT(BIO_take_retry_from_next, BIO_take_retry_from_next);
TAMZEL_SLOT(BIO_duplicate_chain, BIO_duplicate_chain);
TAMZEL_SLOT(BIO_get_line, BIO_get_line);
TAMZEL_SLOT(BIO_pad_spaces, BIO_pad_spaces);
