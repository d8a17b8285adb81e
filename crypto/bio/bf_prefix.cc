// The "prefix" filter: a text and an indent at the start of every line.
#include <cstring>

#include "internal/bio.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// Puts a configurable text and a number of spaces in front of each line written, and leaves reads
// untouched. prefix_write splits the input at line ends and sends the pieces on unbuffered;
// linestart carries over between calls, so a line written in several calls gets one prefix.
// prefix_ctrl sets the text and the indent, which may change between writes. A reset or seek makes
// the next byte count as a line start.
struct PrefixCtx {
    char* prefix;     /* owned copy, NULL for none */
    unsigned indent;
    int linestart;    /* the next byte starts a line */
};

PrefixCtx* ctx_of(BIO* b) { return static_cast<PrefixCtx*>(b->ptr); }

int prefix_create(BIO* b) {
    auto* c = static_cast<PrefixCtx*>(VARL_zalloc(sizeof(PrefixCtx)));
    if (!c) return 0;
    c->linestart = 1;
    b->ptr = c;
    b->init = 1;
    return 1;
}

int prefix_destroy(BIO* b) {
    PrefixCtx* c = ctx_of(b);
    if (c) {
        VARL_free(c->prefix);
        VARL_free(c);
    }
    b->ptr = nullptr;
    return 1;
}

// *written counts only the caller's bytes, not the added ones: with prefix "> " and indent 2,
// "a\nb\n" goes out with four extra characters per line but reports 4. A failure midway returns 0
// with *written telling how much had gone out.
int prefix_write(BIO* b, const char* in, size_t inl, size_t* written) {
    PrefixCtx* c = ctx_of(b);
    if (!c) return 0;
    if ((!c->prefix || !*c->prefix) && c->indent == 0) {
        // Tracked even with nothing to add, so that a prefix set later begins at a true line
        // start.
        if (inl > 0) c->linestart = in[inl - 1] == '\n';
        return BIO_write_counted(b->next_bio, in, inl, written);
    }
    *written = 0;
    while (inl > 0) {
        if (c->linestart) {
            size_t dontcare;
            if (c->prefix && *c->prefix &&
                !BIO_write_counted(b->next_bio, c->prefix, std::strlen(c->prefix), &dontcare))
                return 0;
            // An empty string padded to width indent yields exactly that many spaces.
            if (c->indent > 0 && BIO_format(b->next_bio, "%*s", static_cast<int>(c->indent), "") <= 0) return 0;
            c->linestart = 0;
        }
        const void* nl = std::memchr(in, '\n', inl);
        size_t piece = nl ? static_cast<size_t>(static_cast<const char*>(nl) - in) + 1 : inl;
        bool ends_line = nl != nullptr;
        while (piece > 0) {
            size_t w = 0;
            // A success that took 0 bytes also ends the call, since the loop would otherwise not
            // advance.
            if (!BIO_write_counted(b->next_bio, in, piece, &w) || w == 0) return 0;
            in += w;
            inl -= w;
            piece -= w;
            *written += w;
        }
        if (ends_line) c->linestart = 1;
    }
    return 1;
}

int prefix_read(BIO* b, char* out, size_t outl, size_t* readbytes) {
    return BIO_read_counted(b->next_bio, out, outl, readbytes);
}

// Goes through this BIO's own write, not the next one's, so that the text gets its prefixes too.
int prefix_puts(BIO* b, const char* s) { return BIO_write_bytes(b, s, static_cast<int>(std::strlen(s))); }

int prefix_gets(BIO* b, char* out, int size) { return BIO_gets(b->next_bio, out, size); }

long prefix_ctrl(BIO* b, int cmd, long num, void* ptr) {
    PrefixCtx* c = b ? ctx_of(b) : nullptr;
    if (!c) return -1;
    switch (cmd) {
    case BIO_CTRL_RESET:
    case BIO_CTRL_SEEK:
        c->linestart = 1;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_SET_PREFIX: {
        char* copy = nullptr;
        // Copying first keeps the old prefix when memory runs out. A null ptr removes the prefix.
        if (ptr && !(copy = VARL_strdup(static_cast<const char*>(ptr)))) return 0;
        VARL_free(c->prefix);
        c->prefix = copy;
        return 1;
    }
    case BIO_CTRL_SET_INDENT:
        if (num < 0) return 0;
        c->indent = static_cast<unsigned>(num);
        return 1;
    case BIO_CTRL_GET_INDENT:
        return static_cast<long>(c->indent);
    case BIO_CTRL_DUP:
        // The pointer is a new prefix BIO: the next kind must not take it for one of its own.
        return 1;
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

long prefix_callback_ctrl(BIO* b, int cmd, BIO_info_callback fp) { return BIO_callback_ctrl(b->next_bio, cmd, fp); }

constexpr BIO_meth kPrefix = tamzel::bio::make_method({
    .type = BIO_TYPE_BUFFER,
    .name = "prefix",
    .puts = prefix_puts,
    .gets = prefix_gets,
    .ctrl = prefix_ctrl,
    .create = prefix_create,
    .destroy = prefix_destroy,
    .callback_ctrl = prefix_callback_ctrl,
    .write_ex = prefix_write,
    .read_ex = prefix_read,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_prefix(void) { return &kPrefix; }

TAMZEL_SLOT(BIO_filter_prefix, BIO_filter_prefix);
