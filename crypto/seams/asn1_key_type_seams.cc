// Stand-in for the key-type ASN.1 method registry until the ASN.1 codec
// exists: the registry is empty. Tests may install rows of their own.
#include "internal/cells.h"
#include "internal/legacy_names.h"

namespace {

struct Installed {
    const VARL_KEY_TYPE_TEST_ROW* rows;
    int count;
};
TAMZEL_CELL(Installed, key_types, {nullptr, 0});

}  // namespace

extern "C" {

int EVP_PKEY_asn1_method_count(void) { return key_types->rows ? key_types->count : 0; }

const EVP_PKEY_ASN1_METHOD* EVP_PKEY_asn1_method_at(int index) {
    if (index < 0 || index >= EVP_PKEY_asn1_method_count()) return nullptr;
    return reinterpret_cast<const EVP_PKEY_ASN1_METHOD*>(&key_types->rows[index]);
}

int EVP_PKEY_asn1_read_info(int* id, int* base_id, int* flags, const char** description, const char** pem_name,
                            const EVP_PKEY_ASN1_METHOD* method) {
    if (!method) return 0;
    const auto* row = reinterpret_cast<const VARL_KEY_TYPE_TEST_ROW*>(method);
    if (id) *id = row->id;
    if (base_id) *base_id = row->base_id;
    if (flags) *flags = row->flags;
    if (description) *description = nullptr;
    if (pem_name) *pem_name = row->pem_name;
    return 1;
}

void varl_key_types_test_only_install(const VARL_KEY_TYPE_TEST_ROW* rows, int count) {
    *key_types = {rows, rows ? count : 0};
}

}  // extern "C"
