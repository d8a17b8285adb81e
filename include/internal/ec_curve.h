/* The built-in curve table's internal services: curve names, matching
 * explicit parameters against the table, and the hex block of the
 * parameter printer. */
#ifndef TAMZEL_INTERNAL_EC_CURVE_H
#define TAMZEL_INTERNAL_EC_CURVE_H

#include "varnel/bio.h"
#include "varnel/ec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the NID is one of the built-in curves, else 0. */
int ec_builtin_curve_has(int nid);
/* NIST name ("P-256", "B-163", ...) of a curve NID, or NULL. */
const char* ec_nist_name_of_nid(int nid);
/* NID of a NIST name (exact, case-sensitive), or 0. */
int ec_nid_of_nist_name(const char* name);
/* NID of a NIST name, else of a built-in curve's short name ignoring ASCII
 * case; 0 for none or NULL. */
int varl_ec_curve_nid_of_name(const char* name);
/* NID of the first built-in row equal to the group, 0 none, -1 failure;
 * ctx must be given. */
int varl_ec_curve_nid_for_params(const EC_GROUP* group, BN_CTX* ctx);
/* The label, then the octets as lines of 15 colon-separated hex pairs at
 * indent + 4; 1, or 0 when a write fails. */
int ec_print_hex_block(BIO* bp, const char* label, const unsigned char* octets, size_t len, int indent);

#ifdef __cplusplus
}
#endif

#endif
