/* DER writing and reading of the few forms the library encodes by hand:
 * signature pairs, INTEGERs, and a back-to-front writer (packet in DER
 * mode) for SEQUENCE, OCTET STRING, NULL and context tags. A tag below 0
 * means no context tag, 0 to 30 an explicit one, anything larger fails. */
#ifndef TAMZEL_INTERNAL_DER_H
#define TAMZEL_INTERNAL_DER_H

#include <cstdint>

#include "internal/packet.h"
#include "varnel/bn.h"

#define VARL_DER_INTEGER 0x02
#define VARL_DER_OCTET_STRING 0x04
#define VARL_DER_NULL 0x05
#define VARL_DER_SEQUENCE 0x30
#define VARL_DER_CONTEXT 0xA0

/* Forward writing into an ordinary packet. */
int varl_der_write_length(WPACKET* pkt, size_t len);
int varl_der_write_integer(WPACKET* pkt, const BIGNUM* n);
int varl_der_write_sig_pair(WPACKET* pkt, const BIGNUM* r, const BIGNUM* s);

/* Reading. */
int varl_der_read_length(RPACKET* pkt, RPACKET* content);
int varl_der_read_integer(RPACKET* pkt, BIGNUM* n);
size_t varl_der_read_sig_pair(BIGNUM* r, BIGNUM* s, const unsigned char** ppin, size_t len);

/* Back-to-front writing: members are written last to first. */
int varl_der_seq_open(WPACKET* pkt, int tag);
int varl_der_seq_close(WPACKET* pkt, int tag);
int varl_der_emit_prebuilt(WPACKET* pkt, int tag, const unsigned char* bytes, size_t len);
int varl_der_emit_octets(WPACKET* pkt, int tag, const unsigned char* bytes, size_t len);
int varl_der_emit_u32_octets(WPACKET* pkt, int tag, uint32_t value);
int varl_der_emit_ulong(WPACKET* pkt, int tag, uint32_t value);
int varl_der_emit_bignum(WPACKET* pkt, int tag, const BIGNUM* n);
int varl_der_emit_null(WPACKET* pkt, int tag);

#endif
