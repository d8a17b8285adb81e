// The client's default transfer: the message as the body of an HTTP POST
// to the context's server (through a proxy, over TLS, on a kept
// connection), the DER response decoded.
#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/print.h"
#include "varnel/x509v3.h"

namespace {

// Sends one request to the context's server by HTTP and returns the decoded answer, or null on
// failure. The request is encoded into a memory BIO, handed to the transfer, and the body that
// comes back is decoded and bound to the context's library settings. The connection is kept in
// ctx->http_ctx between calls, and expects_follow_up decides whether keeping it is asked for at
// all.
constexpr const char* kContentType = "application/pkixcmp";
// 100 KiB (100 * 1024), handed to the transfer as its limit for the response.
constexpr size_t kMaxResponse = 102400;

// Requests after which the server answers again on the same connection.
bool expects_follow_up(int type) {
    return type == VARL_CMP_PKIBODY_IR || type == VARL_CMP_PKIBODY_CR || type == VARL_CMP_PKIBODY_P10CR ||
           type == VARL_CMP_PKIBODY_KUR || type == VARL_CMP_PKIBODY_POLLREQ;
}

}  // namespace

extern "C" {

VARL_CMP_MSG* VARL_CMP_MSG_http_perform(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* req) {
    if (ctx == nullptr || req == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    VARNEL_PTR_STACK* headers = nullptr;
    if (!X509V3_append_value("Pragma", "no-cache", &headers))
        return nullptr;
    VARL_CMP_MSG* res = nullptr;
    BIO* req_mem = ASN1_item_i2d_mem_bio(VARL_CMP_MSG_item(), reinterpret_cast<const ASN1_VALUE*>(req));
    if (req_mem != nullptr) {
        char port[32] = "";
        // Port 0 means not configured and leaves the string empty; 8080 becomes "8080".
        if (ctx->serverPort != 0)
            BIO_format_into(port, sizeof port, "%d", ctx->serverPort);
        // TLS is inferred from the callback argument alone: a non-null http_cb_arg turns it on.
        const int tls = ctx->http_cb_arg != nullptr ? 1 : 0;
        if (ctx->http_ctx == nullptr)
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "connecting to CMP server %s:%s%s",
                         ctx->server != nullptr ? ctx->server : "", port, tls ? " using TLS" : "");
        // The context's keep_alive setting counts only for requests that can lead to another
        // exchange; for the rest, such as a certConf, 0 is passed.
        const int keep_alive = expects_follow_up(VARL_CMP_MSG_body_type(req)) ? ctx->keep_alive : 0;
        BIO* rsp = VARL_HTTP_do_transfer(&ctx->http_ctx, ctx->server, port, ctx->serverPath, tls, ctx->proxy,
                                         ctx->no_proxy, nullptr, nullptr, ctx->http_cb, ctx->http_cb_arg, 0, headers,
                                         kContentType, req_mem, kContentType, 1, kMaxResponse, ctx->msg_timeout,
                                         keep_alive);
        BIO_release(req_mem);
        if (rsp != nullptr)
            res = reinterpret_cast<VARL_CMP_MSG*>(ASN1_item_decode_bio_ex(VARL_CMP_MSG_item(), rsp, nullptr,
                                                                          ctx->libctx, ctx->propq));
        BIO_release(rsp);
        // The transfer gets the address of http_ctx, so a null here shows that no connection was
        // kept; otherwise the next call reuses it.
        if (ctx->http_ctx == nullptr)
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "disconnected from CMP server");
        if (res != nullptr) {
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "finished reading response from CMP server");
            // A response that cannot be bound to the library context is dropped, and the caller
            // sees the same null as for a failed transfer.
            if (!varl_cmp_msg_attach_libctx(res, ctx->libctx, ctx->propq)) {
                VARL_CMP_MSG_release(res);
                res = nullptr;
            }
        }
    }
    X509V3_conf_values_release(headers);
    return res;
}

}  // extern "C"
