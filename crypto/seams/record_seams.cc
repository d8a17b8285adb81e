// What the record layer calls in layers not built yet: the session cache and the
// certificate set's security callback. Each keeps its contract's signature.
#include "ssl/record/record.h"

extern "C" {

// No session is ever cached yet.
void SSL_CTX_drop_session(SSL_CTX*, SSL_SESSION*) {}

}  // extern "C"
