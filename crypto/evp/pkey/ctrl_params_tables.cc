// The data of the control/parameter translation: the context table
// (controls and control strings of key contexts against parameter names),
// the key table (parameters a key holding a legacy key answers) and the
// fix-ups that adapt values the two vocabularies carry differently.
#include <string.h>

#include "crypto/evp/pkey/ctrl_params_local.h"
#include "internal/dh.h"
#include "internal/ec.h"
#include "internal/ec_curve.h"
#include "internal/err.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "varnel/dh.h"
#include "varnel/asn1.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/rsa.h"

namespace tamzel::evp::ctrl {

namespace {

// Two constant tables match control numbers and strings with parameter names, and a row may name a
// fix-up function. A fix-up is called with a state, before or after the translated call, and works
// on one shared record: action says get or set, p1 and p2 carry the control's arguments, params
// the parameter. It adapts the value around a call to default_fixup_args. What a pre state saves
// in orig_p2 or name_buf is read in the post state. The key table's getters instead find the key
// in p2 and replace it with a value.
constexpr int GET = EVP_CTRL_ACTION_GET;
constexpr int SET = EVP_CTRL_ACTION_SET;
constexpr int NONE = EVP_CTRL_ACTION_NONE;

bool is(int state, int s) { return state == s; }

// Pairs a legacy number with the text used on the parameter side. A null name marks a number that
// is known but has no text.
struct NumName {
    int num;
    const char* name;
};

// Order matters where a number occurs twice: by_num stops at the first hit, so 4 becomes "oaep",
// while by_name accepts "oeap" for 4 as well. 7 has a null name, which lets it be told apart from
// an unknown number.
constexpr NumName kPadModes[] = {{1, "pkcs1"}, {3, "none"}, {4, "oaep"}, {4, "oeap"},
                                 {5, "x931"},  {6, "pss"},  {7, nullptr}};
constexpr NumName kSaltKeywords[] = {{-1, "digest"}, {-3, "max"}, {-2, "auto"}};
// 1 stands for the empty name, which is a valid answer. 0 has a null name, so kdf_kind refuses it
// just as it refuses a number not listed.
constexpr NumName kDhKdfKinds[] = {{1, ""}, {2, "X942KDF-ASN1"}, {0, nullptr}};
constexpr NumName kEcdhKdfKinds[] = {{1, ""}, {2, "X963KDF"}, {0, nullptr}};
constexpr NumName kHkdfModes[] = {{0, "EXTRACT_AND_EXPAND"}, {1, "EXTRACT_ONLY"}, {2, "EXPAND_ONLY"}};
constexpr NumName kDhGenTypes[] = {{3, "group"}, {0, "generator"}, {2, "fips186_4"}, {1, "fips186_2"}};

// Returns the first row with this number, or null. The row found may still have a null name, which
// the caller must test where its table has such rows.
template <size_t N>
const NumName* by_num(const NumName (&t)[N], int num) {
    for (const NumName& r : t)
        if (r.num == num) return &r;
    return nullptr;
}

// A null name finds nothing, and rows without a name are skipped, since strcmp must not be given a
// null pointer. fold selects whether case is ignored.
template <size_t N>
const NumName* by_name(const NumName (&t)[N], const char* name, bool fold) {
    if (name == nullptr) return nullptr;
    for (const NumName& r : t) {
        if (r.name == nullptr) continue;
        if (fold ? equal_ignoring_case(r.name, name) : strcmp(r.name, name) == 0) return &r;
    }
    return nullptr;
}

// Get controls need this when the provider answers in text but the caller expects something else.
// The text lands in name_buf, with p1 giving its size of 50, and orig_p2 keeps the caller's
// pointer for the post state.
void save_and_point_at_buffer(EVP_CTRL_PARAM_WORK* w) {
    w->orig_p2 = w->p2;
    w->p2 = w->name_buf;
    w->p1 = sizeof w->name_buf;
}

// The record may have no key context; look-ups then run with a null library context.
VARL_LIBRARY_CONTEXT* libctx_of(const EVP_CTRL_PARAM_WORK* w) { return w->pctx != nullptr ? w->pctx->libctx : nullptr; }

// ---- digest and cipher names ----

struct MethodNames {
    // Methods pass as untyped pointers so that digests and ciphers can share method_name; the
    // small wrappers below put the real types back.
    const char* (*name_of)(const void* method);
    const void* (*find)(VARL_LIBRARY_CONTEXT* libctx, const char* name);
};

const char* md_name(const void* m) { return EVP_MD_name_of(static_cast<const EVP_MD*>(m)); }
const void* evp_get_digest_in_context(VARL_LIBRARY_CONTEXT* l, const char* n) {
    return EVP_find_digest_by_name_ex(l, n);
}
const char* cipher_name(const void* m) { return EVP_CIPHER_name_of(static_cast<const EVP_CIPHER*>(m)); }
const void* evp_get_cipher_in_context(VARL_LIBRARY_CONTEXT* l, const char* n) {
    return EVP_find_cipher_by_name_ex(l, n);
}

// Controls carry a method pointer, parameters carry its name. A set value is converted before the
// call, pointer to name for a provider and name to pointer for a legacy control. A get value is
// converted after the call, in the opposite sense. Each case is tied to one state and action; the
// other states only run the default fix-up.
int method_name(const MethodNames& m, int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == GET) {
        save_and_point_at_buffer(w);
    } else if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == SET) {
        // With p2 null the control names the method by its NID in p1, and the short name is used.
        const char* n = w->p2 != nullptr ? m.name_of(w->p2) : OBJ_nid2sn(w->p1);
        if (n == nullptr) return 0;
        w->p2 = const_cast<char*>(n);
        w->p1 = static_cast<int>(strlen(n));
    } else if (is(state, EVP_CTRL_STATE_POST_PARAMS_TO_CTRL) && w->action == GET) {
        // A legacy context without a method answers with the empty name rather than failing.
        const char* n = w->p2 != nullptr ? m.name_of(w->p2) : "";
        if (n == nullptr) n = "";
        w->p2 = const_cast<char*>(n);
        w->p1 = static_cast<int>(strlen(n));
    }
    int ret = default_fixup_args(state, row, w);
    if (ret <= 0) return ret;
    if (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS) && w->action == GET) {
        // By now name_buf holds the provider's text. The method found goes to the caller's
        // pointer, not to p2, and p1 is left at 1.
        const void* found = m.find(libctx_of(w), w->name_buf);
        if (w->orig_p2 != nullptr) *static_cast<const void**>(w->orig_p2) = found;
        w->p1 = 1;
    } else if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == SET) {
        // Only after the default fix-up is p2 the name taken from the parameter. An unknown name
        // fails here, before the legacy control runs.
        const void* found = m.find(libctx_of(w), static_cast<const char*>(w->p2));
        if (found == nullptr) return 0;
        w->p2 = const_cast<void*>(found);
        w->p1 = 0;
    }
    return ret;
}

constexpr MethodNames kDigests = {&md_name, &evp_get_digest_in_context};
constexpr MethodNames kCiphers = {&cipher_name, &evp_get_cipher_in_context};

int fixup_digest_name(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    return method_name(kDigests, state, row, w);
}
int fixup_cipher_name(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    return method_name(kCiphers, state, row, w);
}

// ---- derivation kinds ----

template <size_t N>
int kdf_kind(const NumName (&kinds)[N], int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    // One control number serves both for asking and for setting, so its row has the action NONE
    // and p1 decides: -2 asks, other values set. The action must be settled before default_check
    // sees the record.
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        if (w->action != NONE) return 0;
        if (w->p1 == -2) {
            w->action = GET;
            // The caller's p2 is not saved here, because the kind comes back as a number in p1.
            w->p2 = w->name_buf;
            w->p1 = sizeof w->name_buf;
        } else {
            w->action = SET;
        }
    }
    int ret = default_check(state, row, w);
    if (ret <= 0) return ret;
    // In these two cases a number is on its way to the parameter side and becomes a name: for DH,
    // 2 turns into "X942KDF-ASN1" and 1 into the empty string. 0 and unlisted numbers give -2.
    if ((is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == SET) ||
        (is(state, EVP_CTRL_STATE_POST_PARAMS_TO_CTRL) && w->action == GET)) {
        const NumName* k = by_num(kinds, w->p1);
        if (k == nullptr || k->name == nullptr) return -2;
        w->p2 = const_cast<char*>(k->name);
        w->p1 = static_cast<int>(strlen(k->name));
    }
    ret = default_fixup_args(state, row, w);
    if (ret <= 0) return ret;
    if ((is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS) && w->action == GET) ||
        (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == SET)) {
        // The way back ignores case, so "x963kdf" yields 2 for EC. An unknown name leaves -1 in p1
        // and returns -1 as well.
        const NumName* k = by_name(kinds, static_cast<const char*>(w->p2), true);
        w->p2 = nullptr;
        if (k == nullptr) {
            w->p1 = -1;
            return -1;
        }
        w->p1 = k->num;
        return 1;
    }
    // The legacy control has one number for both uses too, so it is asked with the same -2 that
    // callers give.
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == GET) w->p1 = -2;
    return ret;
}

int fixup_dh_kdf_kind(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    return kdf_kind(kDhKdfKinds, state, row, w);
}
int fixup_ecdh_kdf_kind(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    return kdf_kind(kEcdhKdfKinds, state, row, w);
}

// ---- object identifiers ----

int fixup_object_text(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if ((is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == SET) ||
        (is(state, EVP_CTRL_STATE_POST_PARAMS_TO_CTRL) && w->action == GET)) {
        // A null object, or one whose conversion yields no text, ends the translation with 0. The
        // last argument 0 lets known objects appear by name instead of as dotted digits.
        if (w->p2 == nullptr ||
            OBJ_object_to_text(w->name_buf, sizeof w->name_buf, static_cast<const ASN1_OBJECT*>(w->p2), 0) <= 0)
            return 0;
        w->p2 = w->name_buf;
        w->p1 = 0;
    } else if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == GET) {
        // The provider writes the text; the caller's pointer gets the object.
        save_and_point_at_buffer(w);
    }
    int ret = default_fixup_args(state, row, w);
    if (ret <= 0) return ret;
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == SET) {
        // With 0 as the last argument the text may be a name or dotted digits. p2 now holds a new
        // object for the legacy control.
        w->p2 = OBJ_txt2obj(static_cast<const char*>(w->p2), 0);
        if (w->p2 == nullptr) return 0;
    } else if (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS) && w->action == GET) {
        ASN1_OBJECT* o = OBJ_txt2obj(w->name_buf, 0);
        if (o == nullptr) return 0;
        // Either the caller's pointer takes the new object or it is destroyed at once, as nothing
        // else would hold on to it.
        if (w->orig_p2 != nullptr)
            *static_cast<ASN1_OBJECT**>(w->orig_p2) = o;
        else
            ASN1_OBJECT_destroy(o);
        w->p1 = 1;
    }
    return ret;
}

// ---- DH and EC generation ----

const char* ffc_name(int id) {
    // An id with no named group gives null, and the callers differ in what they make of it: the
    // two DH generation fix-ups raise an error, while the group getter leaves the parameter alone.
    const FFC_GROUP_ENTRY* g = varl_ffc_named_group_by_id(id);
    return g != nullptr ? varl_ffc_named_group_peek_name(g) : nullptr;
}

int fix_dh_nid(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != SET) return 0;
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        // The control has the group's id in p1 and the parameter wants the name, so an id without
        // a group is refused before a parameter is built.
        const char* n = ffc_name(w->p1);
        if (n == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        w->p2 = const_cast<char*>(n);
        w->p1 = 0;
    }
    int ret = default_fixup_args(state, row, w);
    // The legacy control takes the group's id.
    if (ret > 0 && is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL)) {
        // The default fix-up has put the parameter's text into p2, so the look-up has to follow
        // it. Afterwards the id in p1 replaces the name and p2 is cleared.
        const FFC_GROUP_ENTRY* g = varl_ffc_named_group_by_name(static_cast<const char*>(w->p2));
        if (g == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        w->p1 = varl_ffc_named_group_peek_id(g);
        w->p2 = nullptr;
    }
    return ret;
}

int fix_dh_nid5114(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != SET) return 0;
    int id = 0;
    bool have = false;
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        id = w->p1;
        have = true;
    } else if (is(state, EVP_CTRL_STATE_PRE_CTRL_STR_TO_PARAMS)) {
        if (w->p2 == nullptr) return 0;
        // Text that is not a number becomes 0, which the 1 to 3 test below rejects with the same
        // error as a number out of range.
        if (!parse_int(static_cast<const char*>(w->p2), &id)) id = 0;
        have = true;
    }
    if (have) {
        // RFC 5114 section 2: the three groups, ids 1 to 3.
        const char* n = id >= 1 && id <= 3 ? ffc_name(id) : nullptr;
        if (n == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        w->p2 = const_cast<char*>(n);
        w->p1 = 0;
    }
    // In the other states have stays false, and the record goes to the default fix-up as it is.
    return default_fixup_args(state, row, w);
}

// Both the control and the control string give a number, which becomes text: 2, or the string "2",
// turns into "fips186_4". On the way to a legacy control the text is matched exactly, case
// included, and becomes the number again.
int fix_dh_paramgen_type(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != SET) return 0;
    int num = 0;
    bool have = false;
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_STR_TO_PARAMS)) {
        have = parse_int(static_cast<const char*>(w->p2), &num);
        if (!have) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
    } else if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        num = w->p1;
        have = true;
    }
    if (have) {
        const NumName* t = by_num(kDhGenTypes, num);
        if (t == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        w->p2 = const_cast<char*>(t->name);
        w->p1 = static_cast<int>(strlen(t->name));
    }
    int ret = default_fixup_args(state, row, w);
    if (ret > 0 && is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL)) {
        const NumName* t = by_name(kDhGenTypes, static_cast<const char*>(w->p2), false);
        if (t == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
            return 0;
        }
        w->p1 = t->num;
        w->p2 = nullptr;
    }
    return ret;
}

// 0 stands for "explicit" and 1 for "named_curve", in both directions. Other values raise an error
// and give -2, unlike an action other than SET, which gives a plain 0.
int fix_ec_param_enc(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != SET) return 0;
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        if (w->p1 == 0) {
            w->p2 = const_cast<char*>("explicit");
        } else if (w->p1 == 1) {
            w->p2 = const_cast<char*>("named_curve");
        } else {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        w->p1 = 0;
    }
    int ret = default_fixup_args(state, row, w);
    if (ret > 0 && is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL)) {
        const char* s = static_cast<const char*>(w->p2);
        // The text is kept in s and p2 is cleared at once, so no path out of this block leaves the
        // name in the control's pointer argument.
        w->p2 = nullptr;
        if (s != nullptr && strcmp(s, "explicit") == 0) {
            w->p1 = 0;
        } else if (s != nullptr && strcmp(s, "named_curve") == 0) {
            w->p1 = 1;
        } else {
            w->p1 = -2;
            VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
    }
    return ret;
}

int fixup_ec_curve_by_nid(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (w->action != SET) return 0;
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        const char* sn = OBJ_nid2sn(w->p1);
        if (sn == nullptr) return 0;
        w->p2 = const_cast<char*>(sn);
        w->p1 = 0;
    }
    int ret = default_fixup_args(state, row, w);
    if (ret > 0 && is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL)) {
        const char* s = static_cast<const char*>(w->p2);
        int nid = OBJ_short_name_to_nid(s);
        // Short names of objects are tried first; a result of 0 sends the same text on to the
        // curve names.
        if (nid == 0) nid = varl_ec_curve_nid_of_name(s);
        w->p1 = nid;
        w->p2 = nullptr;
    }
    return ret;
}

// As with the derivation kinds, the control's row has the action NONE: a p1 of -2 asks and other
// numbers set. A control string has no way to ask, so it sets.
int fixup_ecdh_cofactor_mode(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        if (w->action != NONE) return 0;
        w->action = w->p1 == -2 ? GET : SET;
    } else if (is(state, EVP_CTRL_STATE_PRE_CTRL_STR_TO_PARAMS)) {
        w->action = SET;
    } else if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == NONE) {
        // From the parameter side the action must already be settled, since p1 holds no request
        // that could decide it.
        return 0;
    }
    int ret = default_check(state, row, w);
    if (ret <= 0) return ret;
    // Only -1, 0 and 1 may be set; 2, for one, gives -2 before a parameter is built.
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == SET && (w->p1 < -1 || w->p1 > 1)) return -2;
    ret = default_fixup_args(state, row, w);
    if (ret <= 0) return ret;
    // An answer must be 0 or 1. -1 is accepted as a setting but not as a result, so it and other
    // values are reported as -1 for failure.
    if (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS) && w->action == GET && (w->p1 < 0 || w->p1 > 1)) {
        w->p1 = -1;
        return -1;
    }
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == GET) w->p1 = -2;
    return ret;
}

// ---- RSA ----

int fix_rsa_padding_mode(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    // The mode is a number in controls and may be a name or a number in parameters. Several cases
    // therefore return early without the default fix-up, and the name look-up at the end serves
    // the ones that carry text.
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        if (w->action == GET) {
            save_and_point_at_buffer(w);
        } else if (w->action == SET) {
            // The numeric mode goes to the provider as it is.
            *w->params = VARL_PARAM_make_int("pad-mode", &w->p1);
            // The parameter points at w->p1 itself, so p1 must keep its value until the provider
            // has read it.
            return 1;
        }
    }
    if (is(state, EVP_CTRL_STATE_POST_PARAMS_TO_CTRL) && w->action == GET) {
        const unsigned t = w->params->data_type;
        // The type the caller gave the parameter chooses the answer: an integer record gets the
        // number, another type goes on to the name.
        if (t == VARL_PARAM_INTEGER || t == VARL_PARAM_UNSIGNED_INTEGER) return VARL_PARAM_write_int(w->params, w->p1);
        const NumName* m = by_num(kPadModes, w->p1);
        // Two failures are kept apart. A number such as 2 is not in the list and counts as
        // unknown, while 7 is listed without a name and cannot be given as text. Both end in -2.
        if (m == nullptr) {
            VARL_RAISE_DATA(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, "[action:%d, state:%d] padding number %d",
                            w->action, state, w->p1);
            return -2;
        }
        if (m->name == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
            return -2;
        }
        w->p2 = const_cast<char*>(m->name);
        w->p1 = static_cast<int>(strlen(m->name));
    }
    // The legacy get control stores an int through its pointer, and this flag records that for the
    // driver.
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == GET) w->out_int = true;
    // A numeric mode given as a parameter reaches the control unchanged.
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == SET &&
        w->params->data_type == VARL_PARAM_INTEGER)
        return VARL_PARAM_read_int(w->params, &w->p1);
    int ret = default_fixup_args(state, row, w);
    if (ret <= 0) return ret;
    if ((is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == SET) ||
        (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS) && w->action == GET)) {
        const char* s = static_cast<const char*>(w->p2);
        // The comparison respects case: "pss" gives 6, while "PSS" is unknown and gives -2.
        const NumName* m = by_name(kPadModes, s, false);
        w->p2 = nullptr;
        if (m == nullptr) {
            VARL_RAISE_DATA(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, "[action:%d, state:%d] padding name %s",
                            w->action, state, s != nullptr ? s : "");
            w->p1 = -2;
            return -2;
        }
        if (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS)) {
            // A get answers through the caller's pointer and leaves p1 at 1, whereas a set passes
            // the number itself to the legacy control in p1.
            if (w->orig_p2 != nullptr) *static_cast<int*>(w->orig_p2) = m->num;
            w->p1 = 1;
        } else {
            w->p1 = m->num;
        }
    }
    return ret;
}

// On the parameter side the salt length is text, either one of three keywords or decimal digits.
// -1 becomes "digest" and 32 becomes "32"; on the way back "max" gives -3 and "20" gives 20.
int fixup_pss_salt_length(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == GET) save_and_point_at_buffer(w);
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == GET) w->out_int = true;
    if ((is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == SET) ||
        (is(state, EVP_CTRL_STATE_POST_PARAMS_TO_CTRL) && w->action == GET)) {
        // The text is built in the record's own buffer because p2 must still point at it after
        // this function returns.
        const NumName* k = by_num(kSaltKeywords, w->p1);
        if (k != nullptr)
            put_name(w, k->name);
        else
            format_int(w->name_buf, w->p1);
        w->p2 = w->name_buf;
        w->p1 = static_cast<int>(strlen(w->name_buf));
    }
    int ret = default_fixup_args(state, row, w);
    if (ret <= 0) return ret;
    if ((is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == SET) ||
        (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS) && w->action == GET)) {
        const char* s = static_cast<const char*>(w->p2);
        const NumName* k = by_name(kSaltKeywords, s, false);
        int v = 0;
        // Keywords are tried before digits. Text that is neither ends with 0, and the caller's int
        // is then left unwritten.
        if (k != nullptr)
            v = k->num;
        else if (!parse_int(s, &v))
            return 0;
        w->p2 = nullptr;
        if (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS)) {
            if (w->orig_p2 != nullptr) *static_cast<int*>(w->orig_p2) = v;
            w->p1 = 1;
        } else {
            w->p1 = v;
        }
    }
    return ret;
}

// ---- HKDF mode: the derivation takes the mode's number ----

int fixup_hkdf_mode_name(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    // A number missing from the mode list is stopped here, so 3 gives 0. A listed one stays a
    // number on its way to the provider.
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) && w->action == SET && by_num(kHkdfModes, w->p1) == nullptr)
        return 0;
    // Text is resolved here and the default fix-up is skipped, as the legacy control takes the
    // number in p1: "EXPAND_ONLY" leaves 2 there. The match respects case.
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL) && w->action == SET &&
        w->params->data_type == VARL_PARAM_UTF8_STRING) {
        const char* s = nullptr;
        if (!VARL_PARAM_read_utf8_view(w->params, &s)) return 0;
        const NumName* m = by_name(kHkdfModes, s, false);
        if (m == nullptr) return 0;
        w->p1 = m->num;
        w->p2 = nullptr;
        return 1;
    }
    int ret = default_fixup_args(state, row, w);
    // Failures pass through unchanged, while positive results are levelled to 1.
    return ret <= 0 ? ret : 1;
}

// ---- octets a legacy control takes over (the set0 controls) ----

int fixup_octets_taken(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    const int ret = default_fixup_args(state, row, w);
    // The control accepted the copy made for it: it is the method's now.
    if (ret > 0 && is(state, EVP_CTRL_STATE_POST_PARAMS_TO_CTRL) && w->action == SET) {
        // Clearing both fields removes the record's claim to the buffer. After a failed control
        // they stay set, so the record still answers for it.
        w->allocated_buf = nullptr;
        w->allocated_buf_sz = 0;
    }
    return ret;
}

// ---- distinguishing identifiers ----

// Control 16 copies the identifier into the caller's buffer.
int fixup_distid_copy(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    // The provider's parameter yields a pointer to the identifier, not a copy. out.ptr receives
    // that pointer, and orig_p2 remembers the buffer to be filled in the post state.
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        w->orig_p2 = w->p2;
        w->p2 = &w->out.ptr;
        w->p1 = 0;
    }
    if (is(state, EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL)) {
        int ret = default_check(state, row, w);
        if (ret <= 0) return ret;
        // Ask the length first: the record must hold the whole identifier.
        size_t len = 0;
        // Control 17 is sent through the same context. If the parameter has room for 16 bytes and
        // the identifier has 20, the result is 0 and the copying control does not run.
        if (w->params->data_type != VARL_PARAM_OCTET_STRING ||
            EVP_PKEY_CTX_ctrl(w->pctx, -1, -1, 17, 0, &len) <= 0 || len > w->params->data_size)
            return 0;
        w->sz = len;
        w->p2 = w->params->data;
        return 1;
    }
    if (is(state, EVP_CTRL_STATE_POST_PARAMS_TO_CTRL)) {
        // The legacy control does not fill in the parameter's length, so the one found in the pre
        // state, kept in sz, is reported here.
        w->params->return_size = w->sz;
        return 1;
    }
    int ret = default_fixup_args(state, row, w);
    if (ret > 0 && is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS)) {
        // The length comes from the provider, and the copy is made only if it was set and is not
        // 0. No buffer size comes with this control, so the caller must provide room for the whole
        // identifier, whose length control 17 reports.
        const size_t n = w->params->return_size;
        if (w->orig_p2 != nullptr && w->out.ptr != nullptr && n != 0 && n != VARL_PARAM_UNMODIFIED)
            memcpy(w->orig_p2, w->out.ptr, n);
        w->p1 = 1;
    }
    return ret;
}

// Control 17 stores the identifier's length through its pointer.
int fixup_distid_length(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    // The redirection is the same as for control 16, but the pointer that arrives in out.ptr is
    // not used; the parameter's return_size is what matters.
    if (is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS)) {
        w->orig_p2 = w->p2;
        w->p2 = &w->out.ptr;
        w->p1 = 0;
    }
    int ret = default_fixup_args(state, row, w);
    if (ret <= 0) return ret;
    if (is(state, EVP_CTRL_STATE_POST_CTRL_TO_PARAMS) || is(state, EVP_CTRL_STATE_POST_CTRL_STR_TO_PARAMS)) {
        const size_t n = w->params->return_size;
        // Without a place to store the length, or with a length the provider never set, there is
        // no answer to give and the result is 0.
        if (w->orig_p2 == nullptr || n == VARL_PARAM_UNMODIFIED) return 0;
        *static_cast<size_t*>(w->orig_p2) = n;
        w->p1 = 1;
        return 1;
    }
    // The pre state of a control passes its result on. The states not handled above give 0, so
    // this row does not translate parameter calls to a legacy control.
    return is(state, EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS) ? ret : 0;
}

// ---- key-table getters ----

int base_of(const EVP_CTRL_PARAM_WORK* w) { return EVP_PKEY_base_type(static_cast<const EVP_PKEY*>(w->p2)->type); }
// p2 is the EVP_PKEY only until a getter stores its value there, so this and base_of must be
// called before that. The untyped result may be cast only after base_of has told which key type it
// is.
void* legacy_of(const EVP_CTRL_PARAM_WORK* w) { return static_cast<const EVP_PKEY*>(w->p2)->pkey; }
bool is_dh(int t) { return t == kNidDh || t == kNidDhx; }
bool uint_record(const EVP_CTRL_PARAM_WORK* w) { return w->params->data_type == VARL_PARAM_UNSIGNED_INTEGER; }

// Writes a big number the key holds (NULL: 0).
int put_bignum(EVP_CTRL_PARAM_WORK* w, const EVP_CTRL_PARAM_ROW* row, const BIGNUM* bn) {
    // A missing number, such as the private value of a key that has only its public part, gives 0
    // and leaves p2 alone. So does a record that is not an unsigned integer.
    if (bn == nullptr || !uint_record(w)) return 0;
    w->p2 = const_cast<BIGNUM*>(bn);
    return default_fixup_args(EVP_CTRL_STATE_PKEY, row, w);
}

int get_payload_group_name(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    const int t = base_of(w);
    const char* name = nullptr;
    if (is_dh(t)) {
        name = ffc_name(DH_query_group_id(static_cast<const DH*>(legacy_of(w))));
    } else if (t == kNidEc) {
        const EC_GROUP* g = EC_KEY_peek_group(static_cast<const EC_KEY*>(legacy_of(w)));
        if (g != nullptr) name = VARL_EC_curve_name_of_nid(EC_GROUP_query_curve_nid(g));
    } else {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
        return 0;
    }
    // A key whose group has no name is not an error: the result is 1 and the parameter stays as it
    // was. A key type without groups does fail, above.
    if (name == nullptr) return 1;
    w->p2 = const_cast<char*>(name);
    w->p1 = static_cast<int>(strlen(name));
    return default_fixup_args(state, row, w);
}

// The record's type is tested first, so a wrong one gives 0 with no error raised, while a key type
// other than DH, DHX or EC raises one.
int get_payload_private_key(int, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (!uint_record(w)) return 0;
    const int t = base_of(w);
    if (is_dh(t)) return put_bignum(w, row, DH_peek_priv(static_cast<const DH*>(legacy_of(w))));
    if (t == kNidEc) return put_bignum(w, row, EC_KEY_peek_private_scalar(static_cast<const EC_KEY*>(legacy_of(w))));
    VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
    return 0;
}

// The accepted record depends on the key: DH takes an unsigned integer or octets, DSA only the
// integer, EC only octets. That is why the table row for "pub" has type 0 and the checks are made
// here.
int get_payload_public_key(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    const int t = base_of(w);
    const unsigned rt = w->params->data_type;
    if (is_dh(t)) {
        const DH* dh = static_cast<const DH*>(legacy_of(w));
        if (rt == VARL_PARAM_UNSIGNED_INTEGER) return put_bignum(w, row, DH_peek_pub(dh));
        if (rt != VARL_PARAM_OCTET_STRING) return 0;
        unsigned char* buf = nullptr;
        const size_t n = varl_dh_key2buf(dh, &buf, 0, 1);
        if (n == 0) return 0;
        // The encoder allocated the buffer, and the record takes it over here; it must last as
        // long as p2 points into it.
        w->allocated_buf = buf;
        w->p2 = buf;
        w->sz = n;
        return default_fixup_args(state, row, w);
    }
    if (t == kNidDsa) {
        if (rt != VARL_PARAM_UNSIGNED_INTEGER) return 0;
        const BIGNUM* pub = nullptr;
        DSA_peek_key_pair(static_cast<const DSA*>(legacy_of(w)), &pub, nullptr);
        return put_bignum(w, row, pub);
    }
    if (t == kNidEc) {
        if (rt != VARL_PARAM_OCTET_STRING) return 0;
        const EC_KEY* ec = static_cast<const EC_KEY*>(legacy_of(w));
        const EC_GROUP* g = EC_KEY_peek_group(ec);
        const EC_POINT* pt = EC_KEY_peek_public_point(ec);
        if (g == nullptr || pt == nullptr) return 0;
        BN_CTX* bc = BN_CTX_new_ex(varl_ec_key_peek_libctx(ec));
        if (bc == nullptr) return 0;
        // Without a buffer the encoder only reports the length; the second call must then write
        // exactly that many bytes. On P-256 the compressed form takes 1 + 32 = 33 bytes.
        size_t n = EC_POINT_point2oct(g, pt, EC_POINT_FORM_COMPRESSED, nullptr, 0, bc);
        auto* buf = n != 0 ? static_cast<unsigned char*>(VARL_malloc(n)) : nullptr;
        if (buf != nullptr && EC_POINT_point2oct(g, pt, EC_POINT_FORM_COMPRESSED, buf, n, bc) != n) n = 0;
        BN_CTX_destroy(bc);
        // This is stored before the check, so a buffer whose encoding failed is still held by the
        // record and not lost.
        w->allocated_buf = buf;
        if (buf == nullptr || n == 0) return 0;
        w->p2 = buf;
        w->sz = n;
        return default_fixup_args(state, row, w);
    }
    VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
    return 0;
}

enum class Ffc { P, Q, G };

// One body serves p, q and g, with the choice made at compile time. On a key that is neither DH
// nor DSA, p raises an error, while q and g give a quiet 0.
template <Ffc V>
int ffc_value(int, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    const int t = base_of(w);
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    if (is_dh(t)) {
        DH_peek_pqg(static_cast<const DH*>(legacy_of(w)), &p, &q, &g);
    } else if (t == kNidDsa) {
        DSA_peek_pqg(static_cast<const DSA*>(legacy_of(w)), &p, &q, &g);
    } else {
        if (V == Ffc::P) VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
        return 0;
    }
    // A DH key may have no q; the null pointer then turns into a result of 0 in put_bignum.
    return put_bignum(w, row, V == Ffc::P ? p : V == Ffc::Q ? q : g);
}

enum class RsaPart { N, E, D, Factor, Exponent, Coefficient };

// K counts from 0 within a part while the parameter names count from 1, so "rsa-factor1" is Factor
// with K = 0. N, E and D do not use K.
template <RsaPart V, int K = 0>
int rsa_value(int, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (base_of(w) != kNidRsa) return 0;
    const RSA* rsa = static_cast<const RSA*>(legacy_of(w));
    const BIGNUM* v = nullptr;
    const int extra = RSA_count_extra_primes(rsa);
    const BIGNUM* primes[10] = {};
    const BIGNUM* exps[10] = {};
    const BIGNUM* coeffs[10] = {};
    // Extra primes are those beyond p and q. Up to eight are fetched, which fits the arrays of 10
    // and, with p and q, makes the ten factors the key table lists. With more than eight the
    // arrays stay null.
    if (extra > 0 && extra <= 8) {
        RSA_peek_extra_primes(rsa, primes);
        RSA_peek_extra_crt_params(rsa, exps, coeffs);
    }
    // An index the key does not have gives null, so a two-prime key answers "rsa-factor3" with 0
    // by way of put_bignum.
    auto pick = [extra](const BIGNUM* const* arr, int i) { return i >= 0 && i < extra && extra <= 8 ? arr[i] : nullptr; };
    switch (V) {
    case RsaPart::N: v = RSA_peek_n(rsa); break;
    case RsaPart::E: v = RSA_peek_e(rsa); break;
    case RsaPart::D: v = RSA_peek_d(rsa); break;
    // p and q are not in the array, so the index is shifted by 2: K = 2, which is "rsa-factor3",
    // reads primes[0]. Exponents are shifted in the same way.
    case RsaPart::Factor: v = K == 0 ? RSA_peek_p(rsa) : K == 1 ? RSA_peek_q(rsa) : pick(primes, K - 2); break;
    case RsaPart::Exponent: v = K == 0 ? RSA_peek_dmp1(rsa) : K == 1 ? RSA_peek_dmq1(rsa) : pick(exps, K - 2); break;
    // There is one coefficient fewer than there are primes, so the shift here is 1: K = 1, which
    // is "rsa-coefficient2", reads coeffs[0].
    case RsaPart::Coefficient: v = K == 0 ? RSA_peek_iqmp(rsa) : pick(coeffs, K - 1); break;
    }
    return put_bignum(w, row, v);
}

// The key table's getters of domain parameters and RSA values.
constexpr auto get_dh_dsa_payload_p = &ffc_value<Ffc::P>;
constexpr auto payload_ffc_g = &ffc_value<Ffc::G>;
constexpr auto payload_ffc_q = &ffc_value<Ffc::Q>;
constexpr auto payload_rsa_n = &rsa_value<RsaPart::N>;
constexpr auto payload_rsa_e = &rsa_value<RsaPart::E>;
constexpr auto payload_rsa_d = &rsa_value<RsaPart::D>;
// The key table uses K from 0 to 9 for factors and exponents, but only 0 to 8 for coefficients.
template <int K>
constexpr auto payload_rsa_factor = &rsa_value<RsaPart::Factor, K>;
template <int K>
constexpr auto payload_rsa_exponent = &rsa_value<RsaPart::Exponent, K>;
template <int K>
constexpr auto payload_rsa_coefficient = &rsa_value<RsaPart::Coefficient, K>;

int get_ec_decoded_from_explicit_params(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w) {
    if (base_of(w) != kNidEc) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
        return 0;
    }
    const int flag = varl_ec_key_explicit_params_flag(static_cast<const EC_KEY*>(legacy_of(w)));
    // A negative flag is a failure, not an answer, so it must not reach the parameter.
    if (flag < 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_KEY);
        return 0;
    }
    if (w->params->data_type != VARL_PARAM_INTEGER) return 0;
    // The flag travels as a number in p1. p2 still held the key until now and is cleared so that
    // the default fix-up does not take it for a value.
    w->p1 = flag;
    w->p2 = nullptr;
    return default_fixup_args(state, row, w);
}

// ---- the tables ----

constexpr unsigned INT = VARL_PARAM_INTEGER;
constexpr unsigned UINT = VARL_PARAM_UNSIGNED_INTEGER;
constexpr unsigned UTF8 = VARL_PARAM_UTF8_STRING;
constexpr unsigned OCT = VARL_PARAM_OCTET_STRING;
constexpr unsigned OPTR = VARL_PARAM_OCTET_PTR;

// The arguments are, in order, the action, two key types, the operations, the control number, the
// control string and its hex form, the parameter name and type, and the fix-up. Null stands for a
// string or fix-up the row does not have.
constexpr EVP_CTRL_PARAM_ROW row(int action, int k1, int k2, int op, int ctrl, const char* str, const char* hex,
                                 const char* key, unsigned type, EVP_CTRL_PARAM_FIXUP f) {
    return {action, k1, k2, op, ctrl, str, hex, key, type, f};
}

// Wildcard in the key type and operation columns.
constexpr int kAny = -1;
constexpr int kSig = EVP_PKEY_OP_TYPE_SIG;
constexpr int kCrypt = EVP_PKEY_OP_TYPE_CRYPT;
constexpr int kDerive = EVP_PKEY_OP_DERIVE;
constexpr int kParamgen = EVP_PKEY_OP_PARAMGEN;
constexpr int kKeygen = EVP_PKEY_OP_KEYGEN;
constexpr int kGen = EVP_PKEY_OP_TYPE_GEN;

// Control numbers are reused, so a row is identified by number, key type and operation together:
// 4099 is "dh_rfc5114" for DH generation, "ecdh_cofactor_mode" for EC derivation and
// "rsa_keygen_bits" for RSA key generation. The derivation rows open to any key type overlap with
// the specific ones and stand after them. For an EC derivation 4101 fits both "ecdh_kdf_md" and
// "key", and the EC row comes first.
constexpr EVP_CTRL_PARAM_ROW kContextTable[] = {
    row(SET, kAny, kAny, kSig, 15, "distid", "hexdistid", "distid", OCT, nullptr),
    row(GET, kAny, kAny, kAny, 16, "distid", "hexdistid", "distid", OPTR, &fixup_distid_copy),
    row(GET, kAny, kAny, kAny, 17, nullptr, nullptr, "distid", OPTR, &fixup_distid_length),
    row(NONE, kNidDhx, kNidDhx, kDerive, 4102, nullptr, nullptr, "kdf-type", UTF8, &fixup_dh_kdf_kind),
    row(SET, kNidDhx, kNidDhx, kDerive, 4103, nullptr, nullptr, "kdf-digest", UTF8, &fixup_digest_name),
    row(GET, kNidDhx, kNidDhx, kDerive, 4104, nullptr, nullptr, "kdf-digest", UTF8, &fixup_digest_name),
    row(SET, kNidDhx, kNidDhx, kDerive, 4105, nullptr, nullptr, "kdf-outlen", UINT, nullptr),
    row(GET, kNidDhx, kNidDhx, kDerive, 4106, nullptr, nullptr, "kdf-outlen", UINT, nullptr),
    row(SET, kNidDhx, kNidDhx, kDerive, 4107, nullptr, nullptr, "kdf-ukm", OCT, &fixup_octets_taken),
    row(GET, kNidDhx, kNidDhx, kDerive, 4108, nullptr, nullptr, "kdf-ukm", OPTR, nullptr),
    row(SET, kNidDhx, kNidDhx, kDerive, 4109, nullptr, nullptr, "cekalg", UTF8, &fixup_object_text),
    row(GET, kNidDhx, kNidDhx, kDerive, 4110, nullptr, nullptr, "cekalg", UTF8, &fixup_object_text),
    row(SET, kNidDhx, kNidDhx, kParamgen, 4101, "dh_paramgen_type", nullptr, "type", UTF8, &fix_dh_paramgen_type),
    row(SET, kNidDhx, kNidDhx, kParamgen, 4097, "dh_paramgen_prime_len", nullptr, "pbits", UINT, nullptr),
    row(SET, kNidDhx, kNidDhx, kGen, 4111, "dh_param", nullptr, "group", UTF8, nullptr),
    row(SET, kNidDhx, kNidDhx, kGen, 4099, "dh_rfc5114", nullptr, "group", UTF8, &fix_dh_nid5114),
    row(SET, kNidDh, kNidDh, kParamgen, 4101, "dh_paramgen_type", nullptr, "type", UTF8, &fix_dh_paramgen_type),
    row(SET, kNidDh, kNidDh, kParamgen, 4097, "dh_paramgen_prime_len", nullptr, "pbits", UINT, nullptr),
    row(SET, kNidDh, kNidDh, kGen, 4111, "dh_param", nullptr, "group", UTF8, &fix_dh_nid),
    row(SET, kNidDh, kNidDh, kGen, 4099, "dh_rfc5114", nullptr, "group", UTF8, &fix_dh_nid5114),
    row(SET, kNidDh, kNidDh, kParamgen, 4098, "dh_paramgen_generator", nullptr, "safeprime-generator", INT,
        nullptr),
    row(SET, kNidDhx, kNidDhx, kParamgen, 4100, "dh_paramgen_subprime_len", nullptr, "qbits", UINT, nullptr),
    row(SET, kNidDh, kNidDh, kDerive, 4112, "dh_pad", nullptr, "pad", UINT, nullptr),
    row(SET, kNidDsa, kNidDsa, kParamgen, 4097, "dsa_paramgen_bits", nullptr, "pbits", UINT, nullptr),
    row(SET, kNidDsa, kNidDsa, kParamgen, 4098, "dsa_paramgen_q_bits", nullptr, "qbits", UINT, nullptr),
    row(SET, kNidDsa, kNidDsa, kParamgen, 4099, "dsa_paramgen_md", nullptr, "digest", UTF8, &fixup_digest_name),
    row(SET, kNidEc, kNidEc, kGen, 4098, "ec_param_enc", nullptr, "encoding", UTF8, &fix_ec_param_enc),
    row(SET, kNidEc, kNidEc, kGen, 4097, "ec_paramgen_curve", nullptr, "group", UTF8, &fixup_ec_curve_by_nid),
    row(NONE, kNidEc, kNidEc, kDerive, 4099, "ecdh_cofactor_mode", nullptr, "ecdh-cofactor-mode", INT,
        &fixup_ecdh_cofactor_mode),
    row(NONE, kNidEc, kNidEc, kDerive, 4100, nullptr, nullptr, "kdf-type", UTF8, &fixup_ecdh_kdf_kind),
    row(SET, kNidEc, kNidEc, kDerive, 4101, "ecdh_kdf_md", nullptr, "kdf-digest", UTF8, &fixup_digest_name),
    row(GET, kNidEc, kNidEc, kDerive, 4102, nullptr, nullptr, "kdf-digest", UTF8, &fixup_digest_name),
    row(SET, kNidEc, kNidEc, kDerive, 4103, nullptr, nullptr, "kdf-outlen", UINT, nullptr),
    row(GET, kNidEc, kNidEc, kDerive, 4104, nullptr, nullptr, "kdf-outlen", UINT, nullptr),
    row(SET, kNidEc, kNidEc, kDerive, 4105, nullptr, nullptr, "kdf-ukm", OCT, &fixup_octets_taken),
    row(GET, kNidEc, kNidEc, kDerive, 4106, nullptr, nullptr, "kdf-ukm", OPTR, nullptr),
    row(SET, kNidRsa, kNidRsaPss, kSig | kCrypt, 4097, "rsa_padding_mode", nullptr, "pad-mode", UTF8,
        &fix_rsa_padding_mode),
    row(GET, kNidRsa, kNidRsaPss, kSig | kCrypt, 4102, nullptr, nullptr, "pad-mode", UTF8, &fix_rsa_padding_mode),
    row(SET, kNidRsa, kNidRsaPss, kSig | kCrypt, 4101, "rsa_mgf1_md", nullptr, "mgf1-digest", UTF8,
        &fixup_digest_name),
    row(GET, kNidRsa, kNidRsaPss, kSig | kCrypt, 4104, nullptr, nullptr, "mgf1-digest", UTF8, &fixup_digest_name),
    row(SET, kNidRsa, kNidRsaPss, kSig, 4098, "rsa_pss_saltlen", nullptr, "saltlen", UTF8, &fixup_pss_salt_length),
    row(GET, kNidRsa, kNidRsaPss, kSig, 4103, nullptr, nullptr, "saltlen", UTF8, &fixup_pss_salt_length),
    row(SET, kNidRsa, kNidRsa, kCrypt, 4105, "rsa_oaep_md", nullptr, "digest", UTF8, &fixup_digest_name),
    row(GET, kNidRsa, kNidRsa, kCrypt, 4107, nullptr, nullptr, "digest", UTF8, &fixup_digest_name),
    row(SET, kNidRsa, kNidRsa, kCrypt, 4106, nullptr, "rsa_oaep_label", "oaep-label", OCT, &fixup_octets_taken),
    row(GET, kNidRsa, kNidRsa, kCrypt, 4108, nullptr, nullptr, "oaep-label", OCT, nullptr),
    row(SET, kNidRsaPss, kNidRsaPss, kGen, 1, "rsa_pss_keygen_md", nullptr, "digest", UTF8, &fixup_digest_name),
    row(SET, kNidRsaPss, kNidRsaPss, kGen, 4101, "rsa_pss_keygen_mgf1_md", nullptr, "mgf1-digest", UTF8,
        &fixup_digest_name),
    row(SET, kNidRsaPss, kNidRsaPss, kGen, 4098, "rsa_pss_keygen_saltlen", nullptr, "saltlen", INT, nullptr),
    row(SET, kNidRsa, kNidRsaPss, kKeygen, 4099, "rsa_keygen_bits", nullptr, "bits", UINT, nullptr),
    row(SET, kNidRsa, kNidRsa, kKeygen, 4100, "rsa_keygen_pubexp", nullptr, "e", UINT, nullptr),
    row(SET, kNidRsa, kNidRsa, kKeygen, 4109, "rsa_keygen_primes", nullptr, "primes", UINT, nullptr),
    row(SET, kAny, kAny, kSig, 14, "digestsize", nullptr, "size", UINT, nullptr),
    row(SET, kAny, kAny, kDerive, 4096, "md", nullptr, "digest", UTF8, &fixup_digest_name),
    row(SET, kAny, kAny, kDerive, 4097, "secret", "hexsecret", "secret", OCT, nullptr),
    row(SET, kAny, kAny, kDerive, 4098, "seed", "hexseed", "seed", OCT, nullptr),
    row(SET, kAny, kAny, kDerive, 4099, "md", nullptr, "digest", UTF8, &fixup_digest_name),
    row(SET, kAny, kAny, kDerive, 4100, "salt", "hexsalt", "salt", OCT, nullptr),
    row(SET, kAny, kAny, kDerive, 4101, "key", "hexkey", "key", OCT, nullptr),
    row(SET, kAny, kAny, kDerive, 4102, "info", "hexinfo", "info", OCT, nullptr),
    row(SET, kAny, kAny, kDerive, 4103, "mode", nullptr, "mode", INT, &fixup_hkdf_mode_name),
    row(SET, kAny, kAny, kDerive, 4104, "pass", "hexpass", "pass", OCT, nullptr),
    row(SET, kAny, kAny, kDerive, 4105, "salt", "hexsalt", "salt", OCT, nullptr),
    row(SET, kAny, kAny, kDerive, 4106, "N", nullptr, "n", UINT, nullptr),
    row(SET, kAny, kAny, kDerive, 4107, "r", nullptr, "r", UINT, nullptr),
    row(SET, kAny, kAny, kDerive, 4108, "p", nullptr, "p", UINT, nullptr),
    row(SET, kAny, kAny, kDerive, 4109, "maxmem_bytes", nullptr, "maxmem_bytes", UINT, nullptr),
    row(SET, kAny, kAny, kCrypt | kKeygen, 12, nullptr, nullptr, "cipher", UTF8, &fixup_cipher_name),
    row(SET, kAny, kAny, kKeygen, 6, "key", "hexkey", "priv", OCT, nullptr),
    row(SET, kAny, kAny, kSig, 1, nullptr, nullptr, "digest", UTF8, &fixup_digest_name),
    row(GET, kAny, kAny, kSig, 13, nullptr, nullptr, "digest", UTF8, &fixup_digest_name),
};
// Adding or removing a row stops the build until this number is changed too, so a row lost by
// accident is noticed.
static_assert(sizeof kContextTable / sizeof kContextTable[0] == 71);

// A key row has no control number and no control strings, so its parameter name alone identifies
// it. The action is GET throughout, as these rows only read from a key.
constexpr EVP_CTRL_PARAM_ROW key_row(const char* key, unsigned type, EVP_CTRL_PARAM_FIXUP f) {
    return {GET, kAny, kAny, kAny, 0, nullptr, nullptr, key, type, f};
}

// In the multi-prime rows the number in the name is one more than the template argument:
// "rsa-exponent10" uses 9. The two must be kept in step when rows are edited.
constexpr EVP_CTRL_PARAM_ROW kKeyTable[] = {
    key_row("group", UTF8, &get_payload_group_name),
    key_row("priv", UINT, &get_payload_private_key),
    key_row("pub", 0, &get_payload_public_key),
    key_row("p", UINT, get_dh_dsa_payload_p),
    key_row("g", UINT, payload_ffc_g),
    key_row("q", UINT, payload_ffc_q),
    key_row("n", UINT, payload_rsa_n),
    key_row("e", UINT, payload_rsa_e),
    key_row("d", UINT, payload_rsa_d),
    key_row("rsa-factor1", UINT, payload_rsa_factor<0>),
    key_row("rsa-factor2", UINT, payload_rsa_factor<1>),
    key_row("rsa-factor3", UINT, payload_rsa_factor<2>),
    key_row("rsa-factor4", UINT, payload_rsa_factor<3>),
    key_row("rsa-factor5", UINT, payload_rsa_factor<4>),
    key_row("rsa-factor6", UINT, payload_rsa_factor<5>),
    key_row("rsa-factor7", UINT, payload_rsa_factor<6>),
    key_row("rsa-factor8", UINT, payload_rsa_factor<7>),
    key_row("rsa-factor9", UINT, payload_rsa_factor<8>),
    key_row("rsa-factor10", UINT, payload_rsa_factor<9>),
    key_row("rsa-exponent1", UINT, payload_rsa_exponent<0>),
    key_row("rsa-exponent2", UINT, payload_rsa_exponent<1>),
    key_row("rsa-exponent3", UINT, payload_rsa_exponent<2>),
    key_row("rsa-exponent4", UINT, payload_rsa_exponent<3>),
    key_row("rsa-exponent5", UINT, payload_rsa_exponent<4>),
    key_row("rsa-exponent6", UINT, payload_rsa_exponent<5>),
    key_row("rsa-exponent7", UINT, payload_rsa_exponent<6>),
    key_row("rsa-exponent8", UINT, payload_rsa_exponent<7>),
    key_row("rsa-exponent9", UINT, payload_rsa_exponent<8>),
    key_row("rsa-exponent10", UINT, payload_rsa_exponent<9>),
    key_row("rsa-coefficient1", UINT, payload_rsa_coefficient<0>),
    key_row("rsa-coefficient2", UINT, payload_rsa_coefficient<1>),
    key_row("rsa-coefficient3", UINT, payload_rsa_coefficient<2>),
    key_row("rsa-coefficient4", UINT, payload_rsa_coefficient<3>),
    key_row("rsa-coefficient5", UINT, payload_rsa_coefficient<4>),
    key_row("rsa-coefficient6", UINT, payload_rsa_coefficient<5>),
    key_row("rsa-coefficient7", UINT, payload_rsa_coefficient<6>),
    key_row("rsa-coefficient8", UINT, payload_rsa_coefficient<7>),
    key_row("rsa-coefficient9", UINT, payload_rsa_coefficient<8>),
    key_row("decoded-from-explicit", INT, &get_ec_decoded_from_explicit_params),
};
// The 39 rows are nine up to "d", ten factors, ten exponents, nine coefficients and the one on
// explicit parameters.
static_assert(sizeof kKeyTable / sizeof kKeyTable[0] == 39);

}  // namespace

}  // namespace tamzel::evp::ctrl

extern "C" {

// The array has no end marker, so the count stored through rows, which must not be null, is its
// only bound. The table is constant and lives as long as the program; callers must not free it.
const EVP_CTRL_PARAM_ROW* evp_ctrl_param_context_table(size_t* rows) {
    using tamzel::evp::ctrl::kContextTable;
    *rows = sizeof kContextTable / sizeof kContextTable[0];
    return kContextTable;
}

// The count and lifetime follow the same rules as for the context table. The getters in these rows
// expect the EVP_PKEY itself in p2 when they are called.
const EVP_CTRL_PARAM_ROW* evp_ctrl_param_key_table(size_t* rows) {
    using tamzel::evp::ctrl::kKeyTable;
    *rows = sizeof kKeyTable / sizeof kKeyTable[0];
    return kKeyTable;
}

}  // extern "C"
