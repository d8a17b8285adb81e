// The OCSP exchange with a time limit of the caller's: what
// OCSP_http_exchange runs with its default, for the library's tests and fuzz
// targets, which need shorter (or no) limits.
#ifndef TAMZEL_INTERNAL_OCSP_HTTP_H
#define TAMZEL_INTERNAL_OCSP_HTTP_H

#include "varnel/ocsp.h"

extern "C" {
// timeout: seconds; 0 the default, negative none.
OCSP_RESPONSE* varl_ocsp_http_exchange_within(BIO* bio, const char* path, const OCSP_REQUEST* req, int timeout);
}

#endif
