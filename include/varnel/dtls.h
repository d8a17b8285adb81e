/* DTLS connections: the stateless listener, the payload MTU, SRTP
 * profiles, the retransmission timer and the MTU controls of SSL_control. */
#ifndef VARNEL_DTLS_H
#define VARNEL_DTLS_H

#include "varnel/bio.h"
#include "varnel/ssl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SSL_control commands of DTLS connections. */
#define DTLS_CTRL_SET_MTU 17          /* below 208: 0; else the MTU, returned */
#define DTLS_CTRL_GET_TIMEOUT 73      /* time left in a struct of 32-bit seconds and microseconds: 1, or 0 without a timer */
#define DTLS_CTRL_HANDLE_TIMEOUT 74   /* 0 no timeout, -1 failed, else the retransmission's result */
#define DTLS_CTRL_SET_LINK_MTU 120    /* below 256: 0; else 1 */
#define DTLS_CTRL_GET_LINK_MIN_MTU 121

/* Options of SSL_set_options that concern DTLS. */
#define SSL_OP_NO_QUERY_MTU 0x00001000ULL
#define SSL_OP_COOKIE_EXCHANGE 0x00002000ULL
#define SSL_OP_CISCO_ANYCONNECT 0x00008000ULL

/* Answers the next retransmission delay in microseconds from the previous
 * one (0 for the first flight). Without one the delay starts at 1 s and
 * doubles up to 60 s. */
typedef unsigned int (*DTLS_TIMEOUT_CB)(SSL* s, unsigned int previous_us);
void DTLS_set_timeout_callback(SSL* s, DTLS_TIMEOUT_CB cb);

/* Application bytes that fit one record in a datagram of the connection's
 * MTU under its session's suite; 0 when unknown or no room. */
size_t DTLS_get_payload_mtu(SSL* s);

/* Answers ClientHellos without a valid cookie with HelloVerifyRequests and
 * keeps no state for them (the context's DTLS cookie callbacks make and
 * check the cookies). 1: a ClientHello with a valid cookie arrived,
 * the connection continues with it and the peer's address is in client
 * (when given); 0: nothing yet (would block, or a datagram was dropped
 * with its reason recorded); -1: error. */
int DTLSv1_listen(SSL* s, BIO_ADDR* client);

/* SRTP protection profiles offered and accepted by the use_srtp extension
 * (RFC 5764 4.1.2, RFC 7714 14.2). */
typedef struct srtp_profile_st {
    const char* name;
    uint32_t id;
} SRTP_PROFILE;
/* A colon-separated list of profile names: 0 when stored, 1 when the text
 * is refused (the object's list is then unchanged). */
int SSL_CTX_set_srtp_profile_string(SSL_CTX* ctx, const char* profiles);
int SSL_set_srtp_profile_string(SSL* s, const char* profiles);
/* The connection's list, else its context's: pointers to SRTP_PROFILE. */
VARNEL_PTR_STACK* SSL_get_srtp_profile_list(SSL* s);
const SRTP_PROFILE* SSL_get_negotiated_srtp_profile(SSL* s);

#ifdef __cplusplus
}
#endif

#endif
