/*
 * Implements an in-memory BIO whose writes are parsed as requests and whose reads return scripted
 * answers. Written bytes gather in pending until a request is complete; respond then fills out
 * before the write returns, and reads drain it from out_pos.
 */
#include "scripted_bio.h"

#include <cstdlib>
#include <cstring>

namespace http_test {
namespace {

Script* of(BIO* b) { return static_cast<Script*>(BIO_get_impl_data(b)); }

// The leading line break keeps the name from matching inside a longer header name. A head without
// the header counts as having no body.
size_t body_length(const std::string& head) {
    const char* key = "\r\nContent-Length: ";
    size_t at = head.find(key);
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + std::strlen(key), nullptr, 10);
}

int s_write(BIO* b, const char* data, int n) {
    Script* s = of(b);
    s->pending.append(data, static_cast<size_t>(n));
    // One write may complete no request, one or several; an incomplete rest stays in pending for
    // the next write.
    for (;;) {
        size_t end = s->pending.find("\r\n\r\n");
        if (end == std::string::npos) break;
        // Keeps the line break of the last header but not the blank line. "GET / HTTP/1.0" gives
        // end 14 and total 18.
        size_t total = end + 4 + body_length(s->pending.substr(0, end + 2));
        if (s->pending.size() < total) break;
        std::string req = s->pending.substr(0, total);
        s->pending.erase(0, total);
        s->requests.push_back(req);
        // Unread bytes of an earlier answer are dropped, as by a fresh stream.
        s->out.erase(0, s->out.size());
        s->out_pos = 0;
        // The request is already stored, so the first one gets index 0.
        s->out += s->respond(req, static_cast<int>(s->requests.size()) - 1);
    }
    return n;
}

int s_read(BIO* b, char* buf, int n) {
    Script* s = of(b);
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    size_t left = s->out.size() - s->out_pos;
    if (left == 0) return 0;  // the server closed
    size_t k = left < static_cast<size_t>(n) ? left : static_cast<size_t>(n);
    std::memcpy(buf, s->out.data() + s->out_pos, k);
    s->out_pos += k;
    return static_cast<int>(k);
}

long s_ctrl(BIO* b, int cmd, long, void*) {
    Script* s = of(b);
    switch (cmd) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_RESET:
        // Only counted: pending and out keep their contents.
        ++s->resets;
        return 1;
    case BIO_CTRL_DO_STATE_MACHINE:
        ++s->connects;
        return 1;
    case BIO_CTRL_EOF:
        return s->out_pos == s->out.size();
    case BIO_CTRL_PENDING:
        return static_cast<long>(s->out.size() - s->out_pos);
    default:
        return 0;
    }
}

int s_create(BIO* b) {
    BIO_set_ready(b, 1);
    return 1;
}

}  // namespace

BIO* scripted_bio(Script* s) {
    // Built once and shared by all scripted BIOs; per-connection state lives in the Script.
    static BIO_meth* m = [] {
        BIO_meth* t = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x7e, "scripted server");
        BIO_meth_put_write(t, s_write);
        BIO_meth_put_read(t, s_read);
        BIO_meth_put_ctrl(t, s_ctrl);
        BIO_meth_put_create(t, s_create);
        return t;
    }();
    BIO* b = BIO_create(m);
    // Attached after creation, so s_create must not call of().
    if (b != nullptr) BIO_set_impl_data(b, s);
    return b;
}

}  // namespace http_test
