// What the record layer calls in layers not built yet: the connection's fragment limit and the
// certificate set's security callback. Each keeps its contract's signature.
#include "ssl/record/record.h"

extern "C" {

// No maximum fragment length is negotiated yet.
size_t ssl_send_fragment_limit(const SSL* s) { return s->max_send_fragment; }

// The split size, never above the send fragment.
size_t ssl_split_fragment_limit(const SSL* s) {
    return s->split_send_fragment < s->max_send_fragment ? s->split_send_fragment : s->max_send_fragment;
}

// No session is ever cached yet.
void SSL_CTX_drop_session(SSL_CTX*, SSL_SESSION*) {}

}  // extern "C"
