// What the session code reads of a parsed ClientHello that is not built yet:
// the ClientHello record holds no legacy session id yet, so none is read.
#include "ssl/ssl_sess_local.h"
#include "ssl/statem/statem_local.h"

extern "C" {

void ssl_hello_session_id(const struct tls_hello_info_st*, const unsigned char** id, size_t* len) {
    *id = nullptr;
    *len = 0;
}

}  // extern "C"
