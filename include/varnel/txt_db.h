/* Tables of tab-separated text rows with hash indexes over chosen fields. */
#ifndef VARNEL_TXT_DB_H
#define VARNEL_TXT_DB_H

#include "varnel/bio.h"
#include "varnel/lhash.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DB_ERROR_OK 0
/* The codes are not contiguous: nothing is defined for 4 and 5, so the values do not run on from 3
   to 6. */
#define DB_ERROR_MALLOC 1
#define DB_ERROR_INDEX_CLASH 2
#define DB_ERROR_INDEX_OUT_OF_RANGE 3
#define DB_ERROR_WRONG_NUM_FIELDS 6

typedef char** TXT_DB_ROW;
/* Gets the whole row, an array of field strings, so it can judge by fields other than the indexed
   one. */
typedef int (*TXT_DB_QUALIFIER)(TXT_DB_ROW row);

typedef struct txt_db_st {
    int num_fields;
    VARNEL_PTR_STACK* data; /* of rows */
    LHASH_TABLE** index;
    TXT_DB_QUALIFIER* qual;
    long error;
    long arg1;
    long arg2;
    TXT_DB_ROW arg_row;
} TXT_DB;

TXT_DB* txt_db_load(BIO* in, int num);
long txt_db_save(BIO* out, TXT_DB* db);
/* Each call names one field with its own callbacks. */
int txt_db_build_index(TXT_DB* db, int field, TXT_DB_QUALIFIER qual, LHASH_HASH_FN hash, LHASH_COMP_FN cmp);
void txt_db_destroy(TXT_DB* db);

#ifdef __cplusplus
}
#endif

#endif
