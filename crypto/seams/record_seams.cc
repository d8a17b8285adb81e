// What the record layer calls in layers not built yet: the session cache and the
// certificate set's security callback. Each keeps its contract's signature.
#include "ssl/record/record.h"

extern "C" {

// No session is ever cached yet.
void SSL_CTX_drop_session(SSL_CTX*, SSL_SESSION*) {}

// Everything is allowed.
int ssl_run_security_callback(const SSL*, int, int, int, void*) { return 1; }

}  // extern "C"
