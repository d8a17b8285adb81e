// Reason texts of the HTTP library.
#include "internal/err.h"

namespace {

// Reason 108 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kHttpReasons[] = {
    {0x1e80006c, "asn1 len exceeds max resp len"},
    {0x1e800064, "connect failure"},
    {0x1e800065, "error parsing url"},
    {0x1e800066, "error sending"},
    {0x1e800067, "error receiving"},
    {0x1e800068, "response parse error"},
    {0x1e800069, "received error"},
    {0x1e80006a, "received wrong http version"},
    {0x1e80006b, "tls not enabled"},
    {0x1e80006d, "error parsing asn1 length"},
    {0x1e80006e, "missing asn1 encoding"},
    {0x1e80006f, "missing redirect location"},
    {0x1e800070, "redirection from https to http"},
    {0x1e800071, "response line too long"},
    {0x1e800072, "status code unsupported"},
    {0x1e800073, "too many redirections"},
    {0x1e800074, "redirection not enabled"},
    {0x1e800075, "max resp len exceeded"},
    {0x1e800076, "unexpected content type"},
    {0x1e800077, "error parsing content length"},
    {0x1e800078, "inconsistent content length"},
    {0x1e800079, "missing content type"},
    {0x1e80007a, "sock not supported"},
    {0x1e80007b, "invalid port number"},
    {0x1e80007c, "invalid url scheme"},
    {0x1e80007d, "invalid url path"},
    {0x1e80007e, "header parse error"},
    {0x1e80007f, "server canceled connection"},
    {0x1e800080, "failed reading data"},
    {0x1e800081, "retry timeout"},
    {0, nullptr},
};

}  // namespace

extern "C" int varl_http_error_texts_load(void) { return varl_error_table_load(kHttpReasons); }
