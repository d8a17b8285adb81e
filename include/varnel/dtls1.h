/* DTLS protocol version numbers. DTLS numbers fall as versions rise; the
 * pre-standard 0x0100 orders as 0xFF00. */
#ifndef VARNEL_DTLS1_H
#define VARNEL_DTLS1_H

#define DTLS1_BAD_VER 0x0100
#define DTLS1_VERSION 0xFEFF
#define DTLS1_2_VERSION 0xFEFD
/* The version of the tables that negotiate any DTLS version. */
#define DTLS_ANY_VERSION 0x1FFFF

#endif
