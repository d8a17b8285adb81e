// The library names, the common reasons and the reason tables of the
// common, BIO and async libraries, with their loaders.
#include "internal/err_impl.h"
#include "internal/slots.h"

namespace tamzel::err {

// Library names: code library << 23, reason 0.
extern const ERR_TEXT_PAIR kLibraryNames[] = {
    {0x00800000, "unknown library"},
    {0x01000000, "system library"},
    {0x01800000, "bignum routines"},
    {0x02000000, "rsa routines"},
    {0x02800000, "Diffie-Hellman routines"},
    {0x03000000, "digital envelope routines"},
    {0x03800000, "memory buffer routines"},
    {0x04000000, "object identifier routines"},
    {0x04800000, "PEM routines"},
    {0x05000000, "dsa routines"},
    {0x05800000, "x509 certificate routines"},
    {0x06800000, "asn1 encoding routines"},
    {0x07000000, "configuration file routines"},
    {0x07800000, "common varnelcore routines"},
    {0x08000000, "elliptic curve routines"},
    {0x15000000, "ECDSA routines"},
    {0x15800000, "ECDH routines"},
    {0x0a000000, "SSL routines"},
    {0x10000000, "BIO routines"},
    {0x10800000, "PKCS7 routines"},
    {0x11000000, "X509 V3 routines"},
    {0x11800000, "PKCS12 routines"},
    {0x12000000, "random number generator"},
    {0x12800000, "DSO support routines"},
    {0x17800000, "time stamp routines"},
    {0x13000000, "engine routines"},
    {0x13800000, "OCSP routines"},
    {0x14000000, "UI routines"},
    {0x16800000, "FIPS routines"},
    {0x17000000, "CMS routines"},
    {0x1c000000, "CRMF routines"},
    {0x1d000000, "CMP routines"},
    {0x18000000, "HMAC routines"},
    {0x19000000, "CT routines"},
    {0x19800000, "ASYNC routines"},
    {0x1a000000, "KDF routines"},
    {0x16000000, "STORE routines"},
    {0x1a800000, "SM2 routines"},
    {0x1b000000, "ESS routines"},
    {0x1c800000, "Provider routines"},
    {0x1d800000, "ENCODER routines"},
    {0x1e000000, "DECODER routines"},
    {0x1e800000, "HTTP routines"},
    {0, nullptr},
};

// Reasons whose text every library shares (library 0).
extern const ERR_TEXT_PAIR kCommonReasons[] = {
    {0x00080002, "system lib"},
    {0x00080003, "BN lib"},
    {0x00080004, "RSA lib"},
    {0x00080005, "DH lib"},
    {0x00080006, "EVP lib"},
    {0x00080007, "BUF lib"},
    {0x00080008, "OBJ lib"},
    {0x00080009, "PEM lib"},
    {0x0008000a, "DSA lib"},
    {0x0008000b, "X509 lib"},
    {0x0008000d, "ASN1 lib"},
    {0x0008000f, "CRYPTO lib"},
    {0x00080010, "EC lib"},
    {0x00080020, "BIO lib"},
    {0x00080021, "PKCS7 lib"},
    {0x00080022, "X509V3 lib"},
    {0x00080026, "ENGINE lib"},
    {0x00080028, "UI lib"},
    {0x0008002a, "ECDSA lib"},
    {0x0008002c, "VARL_STORE lib"},
    {0x0008003c, "VARL_DECODER lib"},
    {0x000c0000, "fatal"},
    {0x000c0100, "malloc failure"},
    {0x000c0101, "called a function you should not call"},
    {0x000c0102, "passed a null parameter"},
    {0x000c0103, "internal error"},
    {0x000c0104, "called a function that was disabled at compile-time"},
    {0x000c0105, "init fail"},
    {0x00080106, "passed invalid argument"},
    {0x000c0107, "operation fail"},
    {0x000c0108, "invalid provider functions"},
    {0x00080109, "interrupted or cancelled"},
    {0x0008010a, "nested asn1 error"},
    {0x0008010b, "missing asn1 eos"},
    {0x0008010c, "unsupported"},
    {0x0008010d, "fetch failed"},
    {0x0008010e, "invalid property definition"},
    {0x000c010f, "unable to get read lock"},
    {0x000c0110, "unable to get write lock"},
    {0, nullptr},
};

}  // namespace tamzel::err

namespace {

// Each code packs the library above bit 23 and the reason below it: 0x07800075 >> 23 is 15, and
// the low bits 0x75 are reason 117. The rows stand in order of their text, not of their codes,
// which is enough because lookups go through a hash. Two positions do matter: the first row is the
// one varl_error_table_load probes, and the zero row ends the walk over the table, so no real row
// may have code 0 or follow it.
const ERR_TEXT_PAIR kCryptoReasons[] = {
    {0x07800075, "bad algorithm name"},
    {0x07800076, "conflicting names"},
    {0x07800079, "hex string too short"},
    {0x07800066, "illegal hex digit"},
    {0x0780006a, "insufficient data space"},
    {0x0780006b, "insufficient param size"},
    {0x0780006c, "insufficient secure data space"},
    {0x0780007a, "invalid negative value"},
    {0x0780006d, "invalid null argument"},
    {0x0780006e, "invalid varl param type"},
    {0x07800067, "odd number of digits"},
    {0x07800068, "provider already exists"},
    {0x07800069, "provider section error"},
    {0x07800077, "random section error"},
    {0x0780006f, "secure malloc failure"},
    {0x07800070, "string too long"},
    {0x07800071, "too many bytes"},
    {0x07800072, "too many records"},
    {0x07800074, "too small buffer"},
    {0x07800078, "unknown name in random section"},
    {0x07800073, "zero length number"},
    {0, nullptr},
};

// The library part is 32 (0x10000000 >> 23). Reason numbers may repeat between libraries because
// the whole code is the key: 0x10000075 is "unable to bind socket" here, while 0x07800075 in
// kCryptoReasons is "bad algorithm name". Within the table a code must occur once, since a later
// row with an equal code would replace the earlier one.
const ERR_TEXT_PAIR kBioReasons[] = {
    {0x10000064, "accept error"},
    {0x1000008d, "addrinfo addr is not af inet"},
    {0x10000081, "ambiguous host or service"},
    {0x10000065, "bad fopen mode"},
    {0x1000007c, "broken pipe"},
    {0x10000067, "connect error"},
    {0x10000093, "connect timeout"},
    {0x1000006b, "gethostbyname addr is not af inet"},
    {0x10000084, "getsockname error"},
    {0x10000085, "getsockname truncated address"},
    {0x10000086, "getting socktype"},
    {0x1000007d, "invalid argument"},
    {0x10000087, "invalid socket"},
    {0x1000007b, "in use"},
    {0x10000066, "length too long"},
    {0x10000088, "listen v6 only"},
    {0x1000008e, "lookup returned nothing"},
    {0x10000082, "malformed host or service"},
    {0x1000006e, "nbio connect error"},
    {0x1000008f, "no accept addr or service specified"},
    {0x10000090, "no hostname or service specified"},
    {0x10000071, "no port defined"},
    {0x10000080, "no such file"},
    {0x10000068, "transfer error"},
    {0x10000069, "transfer timeout"},
    {0x10000075, "unable to bind socket"},
    {0x10000076, "unable to create socket"},
    {0x10000089, "unable to keepalive"},
    {0x10000077, "unable to listen socket"},
    {0x1000008a, "unable to nodelay"},
    {0x1000008b, "unable to reuseaddr"},
    {0x10000091, "unavailable ip family"},
    {0x10000078, "uninitialized"},
    {0x1000008c, "unknown info type"},
    {0x10000092, "unsupported ip family"},
    {0x10000079, "unsupported method"},
    {0x10000083, "unsupported protocol family"},
    {0x1000007e, "write to read only BIO"},
    {0x1000007a, "WSAStartup"},
    {0, nullptr},
};

// The library part is 51 (0x19800000 >> 23), and the reasons run from 101 to 105 with gaps. A new
// reason can go anywhere between the first row and the zero row.
const ERR_TEXT_PAIR kAsyncReasons[] = {
    {0x19800065, "failed to set pool"},
    {0x19800066, "failed to swap context"},
    {0x19800069, "init failed"},
    {0x19800067, "invalid pool size"},
    {0, nullptr},
};

// The buffer library has no reasons of its own.
const ERR_TEXT_PAIR kBufReasons[] = {
    {0, nullptr},
};

}  // namespace

extern "C" {

// Registers a table at most once in the normal case, using its first row as a probe: if that code
// already has a text, the whole table is taken as present. The result is 1 on every path, also
// when ERR_register_texts returns 0, so it does not tell a caller that the texts are available.
// Two threads that both miss the probe both load the table, and the second stores the same rows
// over the first.
int varl_error_table_load(const ERR_TEXT_PAIR* table) {
    // The code test comes first so that an empty table, whose first row is the zero row, is
    // neither probed nor registered. ERR_reason_text also falls back to the common reasons, so the
    // first row's reason must not be one of theirs: a first row with reason 0x80002 would find
    // "system lib" there and the table would never load. Reason 0x75 of kCryptoReasons has no such
    // twin.
    if (table[0].code && !ERR_reason_text(table[0].code)) ERR_register_texts(table);
    return 1;
}

// Probes with 0x07800075, the first row, so removing just that row from the hash makes the next
// call load the whole table again.
int varl_crypto_error_texts_load(void) { return varl_error_table_load(kCryptoReasons); }
// Probes with 0x10000064, "accept error".
int varl_bio_error_texts_load(void) { return varl_error_table_load(kBioReasons); }
int varl_async_error_texts_load(void) { return varl_error_table_load(kAsyncReasons); }
// Registers nothing, because the zero row is also the first; the call still gives 1, so callers
// can treat this library like the others.
int varl_buf_error_texts_load(void) { return varl_error_table_load(kBufReasons); }
// The same rules hold for this table, which is defined outside this file: a zero row at the end
// and a first reason that the common ones do not contain.
int varl_asn1_error_texts_load(void) { return varl_error_table_load(varl_asn1_reason_table); }

}  // extern "C"
