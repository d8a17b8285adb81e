// Cipher rule strings and the suite lists built from them: the rule words,
// the working list of suites with its add / kill / delete / order / bump
// walks and the strength sort, the built-in default order, the Suite B
// shortcuts, and the TLS 1.3 suite lists merged in front.
#include <cstring>
#include <iterator>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "internal/stack.h"
#include "varnel/conf.h"

namespace {

// Turns a cipher rule string into two suite lists, one in preference order and one sorted by id.
// ssl_create_cipher_list links the enabled suites of the protocol into a List, arranges them in
// the built-in order with none active, then has ssl_cipher_process_rulestr run each item as a walk
// that switches suites on or off or moves them. The suites still active at the end are appended
// after the TLS 1.3 ones, which come from a separate string. Position in the List is the
// preference throughout, so each walk must keep the relative order of the nodes it moves.
enum Rule { kAdd = 1, kKill, kDelete, kOrder, kSpecial, kBump };

// One suite on the working list. An inactive node stays linked, because its position decides where
// a later add will place it; the nodes live in a single array owned by ssl_create_cipher_list, so
// unlinking one frees nothing.
struct Node {
    const SSL_CIPHER* cipher;
    int active;
    Node* next;
    Node* prev;
};

struct List {
    Node* head;
    Node* tail;
};

// Leaving out eNULL here is what keeps the word ALL from adding suites without encryption.
constexpr uint32_t kEncAll = 0xFFFFFFFFu & ~SSL_ENC_eNULL;
// Used by EDH, DHE, EECDH and ECDHE so that they pass over anonymous suites, while kDHE and kECDHE
// set no auth mask and take those too.
constexpr uint32_t kAuthAll = 0xFFFFFFFFu & ~SSL_aNULL;
constexpr uint32_t kEncAes128 = SSL_ENC_AES128CBC | SSL_ENC_AESGCM128 | SSL_ENC_AESCCM128 | SSL_ENC_AESCCM8_128;
constexpr uint32_t kEncAes256 = SSL_ENC_AES256CBC | SSL_ENC_AESGCM256 | SSL_ENC_AESCCM256 | SSL_ENC_AESCCM8_256;
constexpr uint32_t kEncAesCcm = SSL_ENC_AESCCM128 | SSL_ENC_AESCCM256 | SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256;

// A rule word in the suite record's shape; usable 0 tells it from a suite.
constexpr SSL_CIPHER word(const char* name, uint32_t kx, uint32_t auth, uint32_t enc, uint32_t mac, int tls_low = 0,
                          uint32_t strength = 0) {
    // Positional initialisation: the values must stay in the field order of SSL_CIPHER.
    return SSL_CIPHER{0, name, nullptr, 0, kx, auth, enc, mac, tls_low, 0, 0, 0, strength, 0, 0, 0};
}

// A zero field sets no condition, and several bits in one field mean any of them will do. Version
// words are compared for equality with the lowest version of a suite, so TLSv1.2 picks the suites
// that start at TLS 1.2, not everything that can be negotiated there.
constexpr SSL_CIPHER kAliasRows[] = {
    word("ALL", 0, 0, kEncAll, 0),
    word("COMPLEMENTOFALL", 0, 0, SSL_ENC_eNULL, 0),
    word("COMPLEMENTOFDEFAULT", 0, 0, 0, 0, 0, SSL_STRONG_ND),
    word("kRSA", SSL_kRSA, 0, 0, 0),
    word("kEDH", SSL_kDHE, 0, 0, 0),
    word("kDHE", SSL_kDHE, 0, 0, 0),
    word("DH", SSL_kDHE, 0, 0, 0),
    word("kEECDH", SSL_kECDHE, 0, 0, 0),
    word("kECDHE", SSL_kECDHE, 0, 0, 0),
    word("ECDH", SSL_kECDHE, 0, 0, 0),
    word("kPSK", SSL_kPSK, 0, 0, 0),
    word("kRSAPSK", SSL_kRSAPSK, 0, 0, 0),
    word("kECDHEPSK", SSL_kECDHEPSK, 0, 0, 0),
    word("kDHEPSK", SSL_kDHEPSK, 0, 0, 0),
    word("kSRP", SSL_kSRP, 0, 0, 0),
    word("kGOST", SSL_kGOST, 0, 0, 0),
    word("kGOST18", SSL_kGOST18, 0, 0, 0),
    word("aRSA", 0, SSL_aRSA, 0, 0),
    word("aDSS", 0, SSL_aDSS, 0, 0),
    word("DSS", 0, SSL_aDSS, 0, 0),
    word("aNULL", 0, SSL_aNULL, 0, 0),
    word("aECDSA", 0, SSL_aECDSA, 0, 0),
    word("ECDSA", 0, SSL_aECDSA, 0, 0),
    word("aPSK", 0, SSL_aPSK, 0, 0),
    word("aGOST01", 0, SSL_aGOST01, 0, 0),
    word("aGOST12", 0, SSL_aGOST12, 0, 0),
    word("aGOST", 0, SSL_aGOST01 | SSL_aGOST12, 0, 0),
    word("aSRP", 0, SSL_aSRP, 0, 0),
    word("EDH", SSL_kDHE, kAuthAll, 0, 0),
    word("DHE", SSL_kDHE, kAuthAll, 0, 0),
    word("EECDH", SSL_kECDHE, kAuthAll, 0, 0),
    word("ECDHE", SSL_kECDHE, kAuthAll, 0, 0),
    word("NULL", 0, 0, SSL_ENC_eNULL, 0),
    word("RSA", SSL_kRSA, SSL_aRSA, 0, 0),
    word("ADH", SSL_kDHE, SSL_aNULL, 0, 0),
    word("AECDH", SSL_kECDHE, SSL_aNULL, 0, 0),
    word("PSK", SSL_PSK, 0, 0, 0),
    word("SRP", SSL_kSRP, 0, 0, 0),
    word("3DES", 0, 0, SSL_ENC_3DES, 0),
    word("RC4", 0, 0, SSL_ENC_RC4, 0),
    word("RC2", 0, 0, SSL_ENC_RC2, 0),
    word("IDEA", 0, 0, SSL_ENC_IDEA, 0),
    word("SEED", 0, 0, SSL_ENC_SEED, 0),
    word("eNULL", 0, 0, SSL_ENC_eNULL, 0),
    word("GOST89", 0, 0, SSL_ENC_GOST89CNT | SSL_ENC_GOST89CNT12 | SSL_ENC_MAGMA | SSL_ENC_KUZNYECHIK, 0),
    word("AES128", 0, 0, kEncAes128, 0),
    word("AES256", 0, 0, kEncAes256, 0),
    word("AES", 0, 0, kEncAes128 | kEncAes256, 0),
    word("AESGCM", 0, 0, SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256, 0),
    word("AESCCM", 0, 0, kEncAesCcm, 0),
    word("AESCCM8", 0, 0, SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256, 0),
    word("CAMELLIA128", 0, 0, SSL_ENC_CAMELLIA128, 0),
    word("CAMELLIA256", 0, 0, SSL_ENC_CAMELLIA256, 0),
    word("CAMELLIA", 0, 0, SSL_ENC_CAMELLIA128 | SSL_ENC_CAMELLIA256, 0),
    word("CHACHA20", 0, 0, SSL_ENC_CHACHA20, 0),
    word("GOST2012-GOST8912-GOST8912", 0, 0, SSL_ENC_GOST89CNT12, 0),
    word("ARIA", 0, 0, SSL_ENC_ARIAGCM128 | SSL_ENC_ARIAGCM256, 0),
    word("ARIAGCM", 0, 0, SSL_ENC_ARIAGCM128 | SSL_ENC_ARIAGCM256, 0),
    word("ARIA128", 0, 0, SSL_ENC_ARIAGCM128, 0),
    word("ARIA256", 0, 0, SSL_ENC_ARIAGCM256, 0),
    word("CBC", 0, 0,
         SSL_ENC_DES | SSL_ENC_3DES | SSL_ENC_RC2 | SSL_ENC_IDEA | SSL_ENC_AES128CBC | SSL_ENC_AES256CBC |
             SSL_ENC_CAMELLIA128 | SSL_ENC_CAMELLIA256 | SSL_ENC_SEED,
         0),
    word("MD5", 0, 0, 0, SSL_MAC_MD5),
    word("SHA1", 0, 0, 0, SSL_MAC_SHA1),
    word("SHA", 0, 0, 0, SSL_MAC_SHA1),
    word("GOST94", 0, 0, 0, SSL_MAC_GOST94),
    word("GOST89MAC", 0, 0, 0, SSL_MAC_GOST89IMIT | SSL_MAC_GOST89IMIT12),
    word("SHA256", 0, 0, 0, SSL_MAC_SHA256),
    word("SHA384", 0, 0, 0, SSL_MAC_SHA384),
    word("GOST12", 0, 0, 0, SSL_MAC_GOST12),
    word("SSLv3", 0, 0, 0, 0, SSL3_VERSION),
    word("TLSv1", 0, 0, 0, 0, TLS1_VERSION),
    word("TLSv1.0", 0, 0, 0, 0, TLS1_VERSION),
    word("TLSv1.2", 0, 0, 0, 0, TLS1_2_VERSION),
    word("LOW", 0, 0, 0, 0, 0, SSL_STRONG_LOW),
    word("MEDIUM", 0, 0, 0, 0, 0, SSL_STRONG_MEDIUM),
    word("HIGH", 0, 0, 0, 0, 0, SSL_STRONG_HIGH),
    word("FIPS", 0, 0, kEncAll, 0, 0, SSL_STRONG_FIPS),
    word("EDH-DSS-DES-CBC3-SHA", SSL_kDHE, SSL_aDSS, SSL_ENC_3DES, SSL_MAC_SHA1, 0,
         SSL_STRONG_HIGH | SSL_STRONG_FIPS),
    word("EDH-RSA-DES-CBC3-SHA", SSL_kDHE, SSL_aRSA, SSL_ENC_3DES, SSL_MAC_SHA1, 0,
         SSL_STRONG_HIGH | SSL_STRONG_FIPS),
};
static_assert(std::size(kAliasRows) == 79);

// Bits of strength_class that hold the strength classes; SSL_STRONG_ND is tested and merged on its
// own.
constexpr uint32_t kStrengthMask = 0x1F;

bool item_separator(char ch) { return ch == ':' || ch == ' ' || ch == ';' || ch == ','; }

// '-' is a word character because suite names contain it, so it means delete only at the start of
// an item. '=' is needed for SECLEVEL=, and '+' is left out because it joins words.
bool word_char(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
           ch == '.' || ch == '=';
}

// The node must be on the list. Head and tail are moved off it before its links are cleared, and
// it ends with both links null, ready to be put back at either end or left out for good.
void unlink(List& l, Node* n) {
    if (n == l.head) l.head = n->next;
    if (n == l.tail) l.tail = n->prev;
    if (n->prev != nullptr) n->prev->next = n->next;
    if (n->next != nullptr) n->next->prev = n->prev;
    n->next = n->prev = nullptr;
}

void move_to_tail(List& l, Node* n) {
    if (n == l.tail) return;
    unlink(l, n);
    n->prev = l.tail;
    if (l.tail != nullptr) l.tail->next = n;
    l.tail = n;
    if (l.head == nullptr) l.head = n;
}

void move_to_head(List& l, Node* n) {
    if (n == l.head) return;
    unlink(l, n);
    n->next = l.head;
    if (l.head != nullptr) l.head->prev = n;
    l.head = n;
    if (l.tail == nullptr) l.tail = n;
}

// The selection an item (or a step of the default order) stands for.
struct Selection {
    uint32_t id = 0, kx = 0, auth = 0, enc = 0, mac = 0;
    int tls_low = 0;
    uint32_t strength = 0;
};

// With strength_bits at 0 or more, only the exact bit count decides and the selection is ignored;
// the strength sort uses this, and the other callers pass -1. Otherwise every non-zero field must
// agree: masks need one bit in common, id and tls_low must be equal. An empty selection therefore
// matches every suite.
bool matches(const SSL_CIPHER* c, const Selection& sel, int strength_bits) {
    if (strength_bits >= 0) return c->effective_bits == strength_bits;
    if (sel.id != 0 && sel.id != c->id) return false;
    if (sel.kx != 0 && (sel.kx & c->kx_mask) == 0) return false;
    if (sel.auth != 0 && (sel.auth & c->auth_mask) == 0) return false;
    if (sel.enc != 0 && (sel.enc & c->enc_mask) == 0) return false;
    if (sel.mac != 0 && (sel.mac & c->mac_mask) == 0) return false;
    if (sel.tls_low != 0 && sel.tls_low != c->tls_low) return false;
    if ((sel.strength & kStrengthMask) != 0 && (sel.strength & kStrengthMask & c->strength_class) == 0) return false;
    if ((sel.strength & SSL_STRONG_ND) != 0 && (c->strength_class & SSL_STRONG_ND) == 0) return false;
    return true;
}

// One walk over the nodes present when it starts: delete and bump from the
// tail, the others from the head, so moved nodes are never visited twice.
void ssl_cipher_rule_apply(const Selection& sel, int rule, int strength_bits, List& l) {
    // Moving to the head while walking from the tail keeps the relative order: with A B C, bumping
    // A and C handles C first, then A, and gives A C B. A walk from the head would give C A B.
    const bool reverse = rule == kDelete || rule == kBump;
    Node* next = reverse ? l.tail : l.head;
    // The end is fixed before anything moves. Nodes sent to the tail land behind it, so the walk
    // stops before reaching them again; on an empty list it is null and the loop never starts.
    Node* const last = reverse ? l.head : l.tail;
    Node* curr = nullptr;
    while (curr != last && next != nullptr) {
        curr = next;
        // Taken before the switch, since moving or unlinking curr changes its links.
        next = reverse ? curr->prev : curr->next;
        if (!matches(curr->cipher, sel, strength_bits)) continue;
        switch (rule) {
        case kAdd:
            // A suite that is already active keeps its place, so adding it again does not lower
            // its preference.
            if (!curr->active) {
                move_to_tail(l, curr);
                curr->active = 1;
            }
            break;
        case kOrder:
            if (curr->active) move_to_tail(l, curr);
            break;
        case kDelete:
            // A deleted suite goes to the front of the list but stays on it, so a later add can
            // bring it back.
            if (curr->active) {
                move_to_head(l, curr);
                curr->active = 0;
            }
            break;
        case kBump:
            if (curr->active) move_to_head(l, curr);
            break;
        // Unlike delete, this takes the node off the list, so no later item can find it again.
        case kKill:
            unlink(l, curr);
            curr->active = 0;
            break;
        default: break;
        }
    }
}

// Sorts the active suites by falling bit count and keeps the order among equals. Each strength
// present is sent to the tail, strongest first: for 128, 256, 128 the 256 walk gives 128, 128, 256
// and the 128 walk then gives 256, 128, 128.
bool ssl_cipher_strength_sort(List& l) {
    int max_bits = 0;
    for (Node* n = l.head; n != nullptr; n = n->next)
        if (n->active && n->cipher->effective_bits > max_bits) max_bits = n->cipher->effective_bits;
    // One slot for each value from 0 to max_bits, hence the extra one; the counts only serve to
    // skip strengths that no active suite has.
    auto* counts = static_cast<int*>(VARL_zalloc(sizeof(int) * (static_cast<size_t>(max_bits) + 1)));
    if (counts == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return false;
    }
    for (Node* n = l.head; n != nullptr; n = n->next)
        if (n->active && n->cipher->effective_bits >= 0) counts[n->cipher->effective_bits]++;
    for (int i = max_bits; i >= 0; i--)
        if (counts[i] > 0) ssl_cipher_rule_apply(Selection{}, kOrder, i, l);
    VARL_free(counts);
    return true;
}

// Folds one word into the item's selection; false when the item selects
// nothing.
bool combine(Selection& sel, const SSL_CIPHER* w) {
    // Words joined by '+' narrow each other. The first word to set a field supplies its mask and
    // later ones are ANDed in: AES128+AESGCM leaves only SSL_ENC_AESGCM128, while AES128+AES256
    // leaves nothing and the item is dropped.
    uint32_t* acc[] = {&sel.kx, &sel.auth, &sel.enc, &sel.mac};
    const uint32_t add[] = {w->kx_mask, w->auth_mask, w->enc_mask, w->mac_mask};
    for (size_t i = 0; i < std::size(acc); i++) {
        if (add[i] == 0) continue;
        *acc[i] = *acc[i] != 0 ? *acc[i] & add[i] : add[i];
        if (*acc[i] == 0) return false;
    }
    if ((w->strength_class & kStrengthMask) != 0) {
        if ((sel.strength & kStrengthMask) != 0) {
            // The bits outside the strength classes are kept, so an SSL_STRONG_ND set by an
            // earlier word survives the AND.
            sel.strength &= (w->strength_class & kStrengthMask) | ~kStrengthMask;
            if ((sel.strength & kStrengthMask) == 0) return false;
        } else {
            sel.strength = w->strength_class & kStrengthMask;
        }
    }
    sel.strength |= w->strength_class & SSL_STRONG_ND;
    // The last word decides the id: a suite name sets it, and an alias after it clears it, leaving
    // the masks gathered so far to select.
    if (w->usable) {
        sel.id = w->id;
    } else {
        sel.id = 0;
        if (w->tls_low != 0) {
            if (sel.tls_low != 0 && sel.tls_low != w->tls_low) return false;
            sel.tls_low = w->tls_low;
        }
    }
    return true;
}

// Exact match on a word that is not null-terminated: the first len characters must agree and the
// name must end there, so AES does not find AES128. The first hit wins, and the table lists suites
// before aliases.
const SSL_CIPHER* lookup(const SSL_CIPHER* const* words, const char* w, size_t len) {
    for (; *words != nullptr; words++)
        if (std::strncmp((*words)->name, w, len) == 0 && (*words)->name[len] == '\0') return *words;
    return nullptr;
}

// Handles the word after '@'. STRENGTH sorts what is active at this point, so suites added by
// later items are not sorted in.
bool special_command(const char* w, size_t len, List& l, ssl_cert_holder* c) {
    if (len == 8 && std::strncmp(w, "STRENGTH", 8) == 0) return ssl_cipher_strength_sort(l);
    // Exactly one digit from 0 to 5 is accepted. The level is stored as soon as the item is read,
    // and without a certificate holder the command is accepted with no effect.
    if (len == 10 && std::strncmp(w, "SECLEVEL=", 9) == 0 && w[9] >= '0' && w[9] <= '5') {
        if (c == nullptr) return true;
        SSL_CERT_SET* own = ssl_cert_own(c);
        if (own == nullptr) return false;
        own->sec_level = w[9] - '0';
        return true;
    }
    VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_COMMAND);
    return false;
}

// Applies the items from left to right, each to the list the previous ones left. An empty word or
// a failed command makes the result 0 but parsing goes on, so later items still take effect on the
// list. A word not in the table is no error: its item is skipped and the result stays as it was.
int ssl_cipher_process_rulestr(const char* rule_str, List& l, const SSL_CIPHER* const* words, ssl_cert_holder* c) {
    int retval = 1;
    const char* p = rule_str;
    while (*p != '\0') {
        int rule = kAdd;
        switch (*p) {
        case '-': rule = kDelete; p++; break;
        case '+': rule = kOrder; p++; break;
        case '!': rule = kKill; p++; break;
        case '@': rule = kSpecial; p++; break;
        default:
            if (item_separator(*p)) {
                p++;
                continue;
            }
        }
        // Fresh for each item, so conditions gather only across words joined by '+'.
        Selection sel;
        bool found = false;
        const char* w = p;
        size_t len = 0;
        for (;;) {
            w = p;
            len = 0;
            while (word_char(*p)) {
                p++;
                len++;
            }
            if (len == 0) {
                VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_COMMAND);
                retval = 0;
                found = false;
                if (*p != '\0') p++;  // never step past the terminator
                break;
            }
            // A command is a single word and is not looked up in the table.
            if (rule == kSpecial) break;
            const SSL_CIPHER* hit = lookup(words, w, len);
            found = hit != nullptr && combine(sel, hit);
            // An unknown word or an empty intersection ends the item here, and the rest up to the
            // next separator is skipped below without any walk.
            if (!found || *p != '+') break;
            p++;
        }
        if (rule == kSpecial) {
            if (!special_command(w, len, l, c)) retval = 0;
            while (*p != '\0' && !item_separator(*p)) p++;
        } else if (found) {
            ssl_cipher_rule_apply(sel, rule, -1, l);
        } else {
            while (*p != '\0' && !item_separator(*p)) p++;
        }
    }
    return retval;
}

// Suite B 128 is both bits together, so it allows what either single mode allows.
constexpr uint32_t kSuiteBMask = 0x30000, kSuiteB128Only = 0x10000, kSuiteB192 = 0x20000, kSuiteB128 = 0x30000;

// Replaces the caller's whole rule string when Suite B is asked for by keyword or already set in
// the certificate flags; whatever followed the keyword is dropped. False means an error, true with
// an unchanged string means Suite B is not in force.
bool check_suiteb(const SSL_PROTOCOL_TABLE* meth, ssl_cert_holder* c, const char** rule_str) {
    if (c == nullptr) return true;
    uint32_t flags = 0;
    bool comb2 = false;
    // The longer keywords come first because SUITEB128 is a prefix of both SUITEB128ONLY and
    // SUITEB128C2.
    if (std::strncmp(*rule_str, "SUITEB128ONLY", 13) == 0) {
        flags = kSuiteB128Only;
    } else if (std::strncmp(*rule_str, "SUITEB128C2", 11) == 0) {
        // The flags cannot tell C2 from plain SUITEB128, so this choice holds for the current call
        // only; a later call that relies on the stored flags gets both suites.
        comb2 = true;
        flags = kSuiteB128;
    } else if (std::strncmp(*rule_str, "SUITEB128", 9) == 0) {
        flags = kSuiteB128;
    } else if (std::strncmp(*rule_str, "SUITEB192", 9) == 0) {
        flags = kSuiteB192;
    }
    if (flags != 0) {
        SSL_CERT_SET* own = ssl_cert_own(c);
        if (own == nullptr) return false;
        own->cert_flags = (own->cert_flags & ~kSuiteBMask) | flags;
    } else {
        // No keyword given: a mode stored by an earlier call still overrides the new string.
        flags = (*c)->cert_flags & kSuiteBMask;
    }
    if (flags == 0) return true;
    if ((meth->ops->enc_flags & SSL_ENC_FLAG_TLS1_2_CIPHERS) == 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_AT_LEAST_D_TLS_1_2_NEEDED_IN_SUITE_B_MODE);
        return false;
    }
    if (flags == kSuiteB128Only)
        *rule_str = "ECDHE-ECDSA-AES128-GCM-SHA256";
    else if (flags == kSuiteB192 || comb2)
        *rule_str = "ECDHE-ECDSA-AES256-GCM-SHA384";
    else
        *rule_str = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384";
    return true;
}

// Sets the preference order before the strength sort. The ECDHE suites are added, ECDSA ones
// first, then deleted, which parks them inactive at the front in that order. The adds that follow
// go from the front, so within each cipher group ECDHE comes first: AES-GCM, ChaCha20, the other
// AES modes, then the rest. The order steps push less wanted suites to the tail, and RC4, moved
// last, ends up at the very end.
void default_order(List& l) {
    struct Step {
        int rule;
        Selection sel;
    };
    const Step steps[] = {
        {kAdd, {.kx = SSL_kECDHE, .auth = SSL_aECDSA}},
        {kAdd, {.kx = SSL_kECDHE}},
        {kDelete, {.kx = SSL_kECDHE}},
        {kAdd, {.enc = SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256}},
        {kAdd, {.enc = SSL_ENC_CHACHA20}},
        {kAdd, {.enc = SSL_ENC_AES128CBC | SSL_ENC_AES256CBC | kEncAesCcm}},
        {kAdd, {}},
        {kOrder, {.mac = SSL_MAC_MD5}},
        {kOrder, {.auth = SSL_aNULL}},
        {kOrder, {.kx = SSL_kRSA}},
        {kOrder, {.kx = SSL_kPSK}},
        {kOrder, {.enc = SSL_ENC_RC4}},
    };
    for (const Step& s : steps) ssl_cipher_rule_apply(s.sel, s.rule, -1, l);
}

// Runs after the strength sort, so these preferences outrank key length. Each bump goes ahead of
// the one before, which makes the last the strongest: ephemeral AEAD suites lead, then other
// ephemeral ones, then other AEAD ones, then the remaining TLS 1.2 ones. The closing delete
// switches everything off but keeps this order, so a rule string starts from an empty choice.
void default_order_tail(List& l) {
    ssl_cipher_rule_apply({.tls_low = TLS1_2_VERSION}, kBump, -1, l);
    ssl_cipher_rule_apply({.mac = SSL_MAC_AEAD}, kBump, -1, l);
    ssl_cipher_rule_apply({.kx = SSL_kDHE | SSL_kECDHE}, kBump, -1, l);
    ssl_cipher_rule_apply({.kx = SSL_kDHE | SSL_kECDHE, .mac = SSL_MAC_AEAD}, kBump, -1, l);
    ssl_cipher_rule_apply({}, kDelete, -1, l);
}

// Checks only the cipher and the digest, since a TLS 1.3 suite does not fix key exchange or
// authentication. The low byte of digest_pair picks the digest row.
bool disabled_tls13(const SSL_CTX* ctx, const SSL_CIPHER* c) {
    return (c->enc_mask & ctx->disabled_enc_mask) != 0 ||
           (ssl_digest_row_mac_bit(c->digest_pair & 0xff) & ctx->disabled_mac_mask) != 0;
}

int order_by_id(const SSL_CIPHER* const* a, const SSL_CIPHER* const* b) { return ssl_cipher_ptr_id_compare(a, b); }

// An alias whose non-empty mask lies wholly inside the disabled one names
// nothing this context can serve.
bool alias_disabled(const SSL_CIPHER& a, const SSL_CTX* ctx) {
    return (a.kx_mask != 0 && (a.kx_mask & ~ctx->disabled_mkey_mask) == 0) ||
           (a.auth_mask != 0 && (a.auth_mask & ~ctx->disabled_auth_mask) == 0) ||
           (a.enc_mask != 0 && (a.enc_mask & ~ctx->disabled_enc_mask) == 0) ||
           (a.mac_mask != 0 && (a.mac_mask & ~ctx->disabled_mac_mask) == 0);
}

// State passed through CONF_parse_list to ciphersuite_cb; failed marks an allocation error, so
// that set_ciphersuites does not also report a missing match.
struct TLS13Build {
    VARNEL_PTR_STACK* list;
    bool failed;
};

int ciphersuite_cb(const char* item, int length, void* arg) {
    auto* b = static_cast<TLS13Build*>(arg);
    // Room for the terminator limits a name to 79 characters. Empty, overlong and unknown names
    // are skipped by returning 1; only a failed append stops the parse.
    if (item == nullptr || length <= 0 || length >= 80) return 1;
    char name[80];
    std::memcpy(name, item, static_cast<size_t>(length));
    name[length] = '\0';
    const SSL_CIPHER* c = ssl3_cipher_by_standard_name(name);
    if (c == nullptr) return 1;
    if (!VARNEL_sk_append(b->list, c)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        b->failed = true;
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// Builds a copy sorted by id and leaves the given list in its preference order. The old index is
// released only once the new one is complete, so on failure *by_id is unchanged.
int ssl_cipher_list_index_by_id(VARNEL_PTR_STACK** by_id, const VARNEL_PTR_STACK* list) {
    VARNEL_PTR_STACK* tmp = tamzel::Stack<SSL_CIPHER>::create<order_by_id>();
    if (tmp == nullptr) return 0;
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        if (!VARNEL_sk_append(tmp, VARNEL_sk_value(list, i))) {
            VARNEL_sk_release(tmp);
            return 0;
        }
    VARNEL_sk_order(tmp);
    VARNEL_sk_release(*by_id);
    *by_id = tmp;
    return 1;
}

const char* ssl_default_tls13_suites(void) {
    return "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
}
// The '!' items unlink their suites, so text after DEFAULT cannot add them back.
const char* ssl_default_cipher_rules(void) { return "ALL:!COMPLEMENTOFDEFAULT:!eNULL"; }

// Returns the list it also stores in *cipher_list; the slot owns it, so the caller must not
// release the return value. Null means failure, with both old lists still in place. An empty
// result is not a failure here; set_rules checks for that.
VARNEL_PTR_STACK* ssl_create_cipher_list(SSL_CTX* ctx, VARNEL_PTR_STACK* tls13_ciphersuites,
                                         VARNEL_PTR_STACK** cipher_list, VARNEL_PTR_STACK** cipher_list_by_id,
                                         const char* rule_str, ssl_cert_holder* c) {
    if (rule_str == nullptr || cipher_list == nullptr || cipher_list_by_id == nullptr) return nullptr;
    const SSL_PROTOCOL_TABLE* meth = ctx->method;
    if (!check_suiteb(meth, c, &rule_str)) return nullptr;

    const int count = tamzel::call(meth->num_ciphers);
    const bool dtls = (meth->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0;
    // Zeroed memory gives every node its inactive state and null links. At least one node is
    // requested, so a protocol without suites does not ask for zero bytes.
    auto* nodes = static_cast<Node*>(VARL_zalloc(sizeof(Node) * static_cast<size_t>(count > 0 ? count : 1)));
    if (nodes == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    List l{nullptr, nullptr};
    int kept = 0;
    for (int i = 0; i < count; i++) {
        const SSL_CIPHER* sc = tamzel::call(meth->cipher_at, static_cast<unsigned int>(i));
        // Suites this context cannot serve never get a node, so no rule can reach them. A zero
        // lowest version for the protocol family in use also rules a suite out.
        if (sc == nullptr || !sc->usable || (sc->kx_mask & ctx->disabled_mkey_mask) != 0 ||
            (sc->auth_mask & ctx->disabled_auth_mask) != 0 || (sc->enc_mask & ctx->disabled_enc_mask) != 0 ||
            (sc->mac_mask & ctx->disabled_mac_mask) != 0 || (dtls ? sc->dtls_low : sc->tls_low) == 0)
            continue;
        Node* n = &nodes[kept++];
        n->cipher = sc;
        n->prev = l.tail;
        if (l.tail != nullptr) l.tail->next = n;
        l.tail = n;
        if (l.head == nullptr) l.head = n;
    }

    default_order(l);
    if (!ssl_cipher_strength_sort(l)) {
        VARL_free(nodes);
        return nullptr;
    }
    default_order_tail(l);

    // Room for one entry per kept suite, all aliases and the null that ends lookup.
    auto** words = static_cast<const SSL_CIPHER**>(
        VARL_zalloc(sizeof(SSL_CIPHER*) * (static_cast<size_t>(kept) + std::size(kAliasRows) + 1)));
    if (words == nullptr) {
        VARL_free(nodes);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    size_t nw = 0;
    for (Node* n = l.head; n != nullptr; n = n->next) words[nw++] = n->cipher;
    // Aliases left out here become unknown words, whose items the parser skips.
    for (const SSL_CIPHER& a : kAliasRows)
        if (!alias_disabled(a, ctx)) words[nw++] = &a;
    words[nw] = nullptr;

    int ok = 1;
    // DEFAULT counts only at the start of the string. For DEFAULT:!RC4 the default rules run
    // first, then the 7 letters and the colon are skipped and !RC4 works on the same list.
    if (std::strncmp(rule_str, "DEFAULT", 7) == 0) {
        ok = ssl_cipher_process_rulestr(ssl_default_cipher_rules(), l, words, c);
        rule_str += 7;
        if (*rule_str == ':') rule_str++;
    }
    if (ok && *rule_str != '\0') ok = ssl_cipher_process_rulestr(rule_str, l, words, c);
    VARL_free(words);
    if (!ok) {
        VARL_free(nodes);
        return nullptr;
    }

    VARNEL_PTR_STACK* result = VARNEL_sk_create(nullptr);
    if (result == nullptr) {
        VARL_free(nodes);
        return nullptr;
    }
    // Disabled suites are deleted from the list passed in, not just passed over; i stays put after
    // a delete because the next entry has moved into its place.
    for (int i = 0; i < VARNEL_sk_count(tls13_ciphersuites);) {
        const auto* sc = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(tls13_ciphersuites, i));
        if (disabled_tls13(ctx, sc)) {
            VARNEL_sk_delete(tls13_ciphersuites, i);
            continue;
        }
        if (!VARNEL_sk_append(result, sc)) {
            VARL_free(nodes);
            VARNEL_sk_release(result);
            return nullptr;
        }
        i++;
    }
    for (Node* n = l.head; n != nullptr; n = n->next)
        if (n->active && !VARNEL_sk_append(result, n->cipher)) {
            VARL_free(nodes);
            VARNEL_sk_release(result);
            return nullptr;
        }
    VARL_free(nodes);
    // The last step that can fail comes before the old list is released, so both lists change
    // together or not at all.
    if (!ssl_cipher_list_index_by_id(cipher_list_by_id, result)) {
        VARNEL_sk_release(result);
        return nullptr;
    }
    VARNEL_sk_release(*cipher_list);
    *cipher_list = result;
    return result;
}

// Replaces *current only on success. An empty string is valid and installs an empty list, which
// turns the TLS 1.3 suites off; a non-empty string must name at least one known suite.
int set_ciphersuites(VARNEL_PTR_STACK** current, const char* str) {
    TLS13Build b{VARNEL_sk_create(nullptr), false};
    if (b.list == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (*str != '\0' && (CONF_parse_list(str, ':', 1, ciphersuite_cb, &b) <= 0 || VARNEL_sk_count(b.list) == 0)) {
        if (!b.failed) VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
        VARNEL_sk_release(b.list);
        return 0;
    }
    VARNEL_sk_release(*current);
    *current = b.list;
    return 1;
}

// Swaps the TLS 1.3 part of an installed list and leaves the older suites in their order. The work
// is done on a copy, so a failure leaves both lists as they were.
int ssl_tls13_list_merge(SSL_CTX* ctx, VARNEL_PTR_STACK** cipher_list, VARNEL_PTR_STACK** cipher_list_by_id,
                         VARNEL_PTR_STACK* tls13) {
    VARNEL_PTR_STACK* tmp = VARNEL_sk_dup(*cipher_list);
    if (tmp == nullptr) return 0;
    // Looks only at the front, relying on the TLS 1.3 suites having been placed there.
    while (VARNEL_sk_count(tmp) > 0 &&
           static_cast<const SSL_CIPHER*>(VARNEL_sk_value(tmp, 0))->tls_low == TLS1_3_VERSION)
        VARNEL_sk_delete(tmp, 0);
    // Counts inserted suites separately from i: with the second of three disabled, the others go
    // in at 0 and 1.
    int at = 0;
    for (int i = 0; i < VARNEL_sk_count(tls13); i++) {
        const auto* sc = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(tls13, i));
        if (disabled_tls13(ctx, sc)) continue;
        if (!VARNEL_sk_insert(tmp, sc, at++)) {
            VARNEL_sk_release(tmp);
            return 0;
        }
    }
    if (!ssl_cipher_list_index_by_id(cipher_list_by_id, tmp)) {
        VARNEL_sk_release(tmp);
        return 0;
    }
    VARNEL_sk_release(*cipher_list);
    *cipher_list = tmp;
    return 1;
}

int SSL_CTX_set_tls13_suites(SSL_CTX* ctx, const char* str) {
    if (ctx == nullptr || str == nullptr) return 0;
    if (!set_ciphersuites(&ctx->tls13_ciphersuites, str)) return 0;
    // With no list built yet, the suites are only stored; SSL_CTX_set_cipher_list puts them in
    // front when it builds one.
    if (ctx->cipher_list == nullptr) return 1;
    return ssl_tls13_list_merge(ctx, &ctx->cipher_list, &ctx->cipher_list_by_id, ctx->tls13_ciphersuites);
}

int SSL_set_tls13_suites(SSL* s, const char* str) {
    if (s == nullptr || str == nullptr) return 0;
    // The connection gets its own copy of the context's list first, so the merge below does not
    // change the context's list.
    if (s->cipher_list == nullptr && s->ctx->cipher_list != nullptr) {
        s->cipher_list = VARNEL_sk_dup(s->ctx->cipher_list);
        if (s->cipher_list == nullptr) return 0;
    }
    const int ret = set_ciphersuites(&s->tls13_ciphersuites, str);
    if (ret && s->cipher_list != nullptr)
        return ssl_tls13_list_merge(s->ctx, &s->cipher_list, &s->cipher_list_by_id, s->tls13_ciphersuites);
    return ret;
}

}  // extern "C"

namespace {

// The rule-string setters: a list with no suite below TLS 1.3 stays
// installed but is "no cipher match".
int set_rules(SSL_CTX* ctx, VARNEL_PTR_STACK* tls13, VARNEL_PTR_STACK** list, VARNEL_PTR_STACK** by_id,
              const char* str, ssl_cert_holder* c) {
    VARNEL_PTR_STACK* sk = ssl_create_cipher_list(ctx, tls13, list, by_id, str, c);
    if (sk == nullptr) return 0;
    // One suite below TLS 1.3 is enough for success.
    for (int i = 0; i < VARNEL_sk_count(sk); i++)
        if (static_cast<const SSL_CIPHER*>(VARNEL_sk_value(sk, i))->tls_low < TLS1_3_VERSION) return 1;
    VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_CIPHER_MATCH);
    return 0;
}

}  // namespace

extern "C" {

int SSL_CTX_set_cipher_list(SSL_CTX* ctx, const char* str) {
    return set_rules(ctx, ctx->tls13_ciphersuites, &ctx->cipher_list, &ctx->cipher_list_by_id, str, &ctx->cert);
}

int SSL_set_cipher_list(SSL* s, const char* str) {
    // The test is for null, not for empty: a connection that set an empty TLS 1.3 string keeps
    // that choice instead of falling back to the context's suites.
    VARNEL_PTR_STACK* tls13 = s->tls13_ciphersuites != nullptr ? s->tls13_ciphersuites : s->ctx->tls13_ciphersuites;
    return set_rules(s->ctx, tls13, &s->cipher_list, &s->cipher_list_by_id, str, &s->cert);
}

}  // extern "C"
