// Stand-in for what the printers use of the X.509 certificate code: names
// are entry lists laid out by the caller, the one-line name printer prints
// nothing, integers are written in decimal.
#include "internal/x509_print.h"
#include "varnel/bn.h"

extern "C" {

int X509_NAME_entry_count_of(const X509_NAME* name) { return name != nullptr ? name->count : 0; }

X509_NAME_ENTRY* X509_NAME_entry_at(const X509_NAME* name, int loc) {
    if (name == nullptr || loc < 0 || loc >= name->count)
        return nullptr;
    return &name->entries[loc];
}

int X509_NAME_ENTRY_set_of(const X509_NAME_ENTRY* ne) { return ne != nullptr ? ne->set : -1; }

ASN1_OBJECT* X509_NAME_ENTRY_object_of(const X509_NAME_ENTRY* ne) { return ne != nullptr ? ne->object : nullptr; }

ASN1_STRING* X509_NAME_ENTRY_data_of(const X509_NAME_ENTRY* ne) { return ne != nullptr ? ne->value : nullptr; }

int X509_NAME_print(struct bio_st*, const X509_NAME*, int) { return 0; }

char* i2s_ASN1_INTEGER(struct v3_ext_method*, const ASN1_INTEGER* a) {
    if (a == nullptr)
        return nullptr;
    BIGNUM* bn = ASN1_INTEGER_to_bignum(a, nullptr);
    if (bn == nullptr)
        return nullptr;
    char* text = BN_bn2dec(bn);
    BN_destroy(bn);
    return text;
}

}  // extern "C"
