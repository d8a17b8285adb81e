// Hand-made ASN.1 types for the codec tests.
#ifndef TAMZEL_TESTS_ASN1_CODEC_TYPES_H
#define TAMZEL_TESTS_ASN1_CODEC_TYPES_H

#include <cstddef>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "varnel/crypto.h"
#include "varnel/stack.h"

namespace codec_types {

// Record ::= SEQUENCE {
//   version [0] EXPLICIT INTEGER OPTIONAL,
//   serial  INTEGER,
//   ok      BOOLEAN DEFAULT TRUE,
//   label   [1] IMPLICIT OCTET STRING OPTIONAL,
//   items   SET OF INTEGER,
//   choice  Either OPTIONAL,
//   extra   ANY }
struct Either {
    int32_t selector;
    union {
        ASN1_OCTET_STRING* octets;
        ASN1_INTEGER* number;
    } d;
};
const ASN1_ITEM_DEF* Either_item();

struct Record {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serial;
    int ok;
    ASN1_OCTET_STRING* label;
    VARNEL_PTR_STACK* items;
    Either* choice;
    ASN1_TYPE* extra;
};
const ASN1_ITEM_DEF* Record_item();

// Typed ::= SEQUENCE { type OBJECT, value ANY DEFINED BY type }, rows for
// sha1 (INTEGER) and rsaEncryption ([0] EXPLICIT OCTET STRING).
struct Typed {
    ASN1_OBJECT* type;
    ASN1_VALUE* value;
};
const ASN1_ITEM_DEF* Typed_item();

// Nest ::= SEQUENCE { next Nest OPTIONAL }
struct Nest {
    Nest* next;
};
const ASN1_ITEM_DEF* Nest_item();

// Pair ::= SEQUENCE { a INTEGER, b INTEGER }
struct Pair {
    ASN1_INTEGER* a;
    ASN1_INTEGER* b;
};
const ASN1_ITEM_DEF* Pair_item();

// Kept ::= SEQUENCE { n INTEGER } that keeps its received encoding and
// counts references.
struct Kept {
    ASN1_INTEGER* n;
    int32_t refs;
    CRYPTO_SHARED_LOCK* lock;
    ASN1_SAVED_ENCODING enc;
};
const ASN1_ITEM_DEF* Kept_item();

// Streamed ::= NDEF SEQUENCE { body [0] EXPLICIT OCTET STRING streamed }
struct Streamed {
    ASN1_OCTET_STRING* body;
};
const ASN1_ITEM_DEF* Streamed_item();

// Refusing ::= SEQUENCE { n INTEGER } whose callback refuses the events in
// refusing_events (a bit per event).
extern int refusing_events;
const ASN1_ITEM_DEF* Refusing_item();

// Fields the declaration checks would refuse, for the decoder's own checks.
const ASN1_ITEM_DEF* OptionalAnyFirst_item();
const ASN1_ITEM_DEF* TaggedAny_item();

}  // namespace codec_types

#endif
