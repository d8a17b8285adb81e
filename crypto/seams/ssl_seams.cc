// Stand-ins for what the TLS objects call in layers not built yet:
// compression methods and the transcript release. Each keeps its
// contract's signature and does the least that lets contexts and
// connections be made, reset and freed.
#include "ssl/statem/statem_local.h"

extern "C" {

// ---- compression ----

VARNEL_PTR_STACK* SSL_COMP_methods(void) { return nullptr; }
void SSL_COMP_release_methods(void) {}

// ---- record layer ----

void ssl_release_transcript(SSL* s) { ssl3_drop_transcript(s); }

}  // extern "C"
