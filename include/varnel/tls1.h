/* TLS protocol version numbers and the any-version marker of the method
 * tables. */
#ifndef VARNEL_TLS1_H
#define VARNEL_TLS1_H

#define SSL3_VERSION 0x0300
#define TLS1_VERSION 0x0301
#define TLS1_1_VERSION 0x0302
#define TLS1_2_VERSION 0x0303
#define TLS1_3_VERSION 0x0304
#define TLS_MAX_VERSION TLS1_3_VERSION
/* The version of the tables that negotiate any TLS version. */
#define TLS_ANY_VERSION 0x10000

/* Name types of the server_name extension (RFC 6066 3). */
#define TLSEXT_NAMETYPE_host_name 0

#endif
