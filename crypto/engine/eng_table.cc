// Engine algorithm tables: which engines offer a NID and which is the
// default, the families of methods over them, and whole-engine registration.
#include <cstring>

#include "internal/engine_impl.h"
#include "internal/init_impl.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/init.h"
#include "varnel/pkey_asn1.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace tamzel::engine {

namespace {

// Candidates for one NID, the latest registered last. While up_to_date is set, the outcome of the
// last search stands, even if it found nothing; a plain registration or a withdrawal clears it.
struct ENGINE_PILE {
    int nid;
    VARNEL_PTR_STACK* engines;  // of ENGINE, no references held
    ENGINE* default_engine;     // holds one functional reference
    int up_to_date;
};

using PileHash = LHash<ENGINE_PILE>;
using Engines = Stack<ENGINE>;

// Hash and comparison look at nid alone, so a key pile on the stack with its other fields empty is
// enough for a lookup.
uint32_t pile_hash(const ENGINE_PILE* p) { return static_cast<uint32_t>(p->nid); }
int pile_compare(const ENGINE_PILE* a, const ENGINE_PILE* b) { return a->nid - b->nid; }

// The values index Tables::table and kKinds gives its size, so a new kind must go before kKinds.
enum Kind { kCipher, kDigest, kPkeyMeth, kPkeyAsn1, kRsa, kDsa, kDh, kEc, kRand, kKinds };

// An entry stays null until an engine first registers for that kind; engine_table_select relies on
// this to answer without the lock.
struct Tables {
    LHASH_TABLE* table[kKinds];
    unsigned int flags;
};
TAMZEL_CELL(Tables, t, {});

// A family with one method per engine has no NID of its own and files its engines under 1. The
// find functions of ENGINE_SINGLE_FAMILY must ask for the same number.
constexpr int kSingleNid[] = {1};

// Adds e to the pile of each listed NID under a single hold of the lock, making the table and
// piles as needed. Nothing is rolled back on failure: NIDs handled before the failing one stay
// registered.
bool register_nids(Kind k, void (*cleanup)(void), ENGINE* e, const int* nids, int count, bool as_default) {
    Locked hold;
    if (!hold) return false;
    LHASH_TABLE*& table = t->table[k];
    if (!table) {
        table = PileHash::create<&pile_hash, &pile_compare>();
        if (!table) return false;
        // Pushed only when the table is created, so each table gets one cleanup.
        // engine_table_cleanup sets the entry back to null, and a later registration then creates
        // the table and pushes the cleanup again.
        engine_cleanup_push_front(cleanup);
    }
    for (int i = 0; i < count; ++i) {
        ENGINE_PILE key{nids[i], nullptr, nullptr, 0};
        ENGINE_PILE* p = PileHash::fetch(table, &key);
        if (!p) {
            p = static_cast<ENGINE_PILE*>(VARL_zalloc(sizeof(ENGINE_PILE)));
            if (!p) return false;
            p->nid = nids[i];
            p->up_to_date = 1;
            p->engines = Engines::create();
            if (!p->engines) {
                VARL_free(p);
                return false;
            }
            // Whether the insert worked is read from the table's failure count. If the count
            // moved, the pile isn't in the table and must be freed here.
            int before = lhash_failures(table);
            PileHash::store(table, p);
            if (lhash_failures(table) != before) {
                Engines::release(p->engines);
                VARL_free(p);
                return false;
            }
        }
        // Removing first keeps an engine from being listed twice and moves it to the end:
        // registering A in [A, B] gives [B, A].
        Engines::remove_item(p->engines, e);
        if (!Engines::append(p->engines, e)) return false;
        // A plain registration leaves an existing default in place; it only allows the next lookup
        // to search if there is no usable default.
        p->up_to_date = 0;
        if (as_default) {
            // The pile's reference to e is taken before the old default's is dropped. If e already
            // is the default, its count goes up and back down, say 1 to 2 to 1, without touching
            // zero. If the init fails, e remains a candidate and the former default stays.
            if (!engine_init_locked(e)) {
                VARL_RAISE_AS("engine_table_register", ERR_LIB_ENGINE, ENGINE_R_INIT_FAILED);
                return false;
            }
            if (p->default_engine) engine_unlocked_finish(p->default_engine, 0);
            p->default_engine = e;
            p->up_to_date = 1;
        }
    }
    return true;
}

// The default is handled apart from the list because it holds a functional reference that has to
// be dropped. With engines [A, B] and default A, withdrawing A leaves [B] and no default, and the
// cleared up_to_date makes the next lookup try B.
void withdraw_from(ENGINE_PILE* p, ENGINE* e) {
    while (Engines::find(p->engines, e) >= 0) {
        Engines::remove_item(p->engines, e);
        p->up_to_date = 0;
    }
    if (p->default_engine == e) {
        engine_unlocked_finish(e, 0);
        p->default_engine = nullptr;
    }
}

void engine_table_withdraw(Kind k, ENGINE* e) {
    Locked hold;
    if (!hold || !t->table[k]) return;
    PileHash::walk_arg<ENGINE, &withdraw_from>(t->table[k], e);
}

// Differs from withdraw_from in leaving default_engine and its functional reference alone; only
// the uncounted list entries go.
void forget_in(ENGINE_PILE* p, ENGINE* e) {
    while (Engines::find(p->engines, e) >= 0) {
        Engines::remove_item(p->engines, e);
        p->up_to_date = 0;
    }
}

// Releasing the list drops no engine references, since it holds none; the default's reference is
// the only one to give back.
void pile_free(ENGINE_PILE* p) {
    Engines::release(p->engines);
    if (p->default_engine) engine_unlocked_finish(p->default_engine, 0);
    VARL_free(p);
}

void engine_table_cleanup(Kind k) {
    Locked hold;
    if (!hold || !t->table[k]) return;
    // The piles are freed while the table can still reach them. Setting the entry to null
    // afterwards sends lookups back to the short answer in engine_table_select.
    PileHash::walk<&pile_free>(t->table[k]);
    lhash_destroy(t->table[k]);
    t->table[k] = nullptr;
}

// The table's pile for nid under the engine lock, once a table exists.
[[gnu::noinline]] ENGINE* select_from_table(Kind k, int nid) {
    // A candidate that fails to start isn't an error of the lookup, so whatever it queued is
    // discarded. Every way out, the failed lock included, must unwind to this mark.
    ERR_place_mark();
    ENGINE* answer = nullptr;
    {
        Locked hold;
        if (!hold) {
            ERR_unwind_to_mark();
            return nullptr;
        }
        ENGINE_PILE key{nid, nullptr, nullptr, 0};
        ENGINE_PILE* p = PileHash::fetch(t->table[k], &key);
        if (p) {
            // This init takes the reference that goes to the caller; the one the pile holds on its
            // default is separate and stays.
            if (p->default_engine && engine_init_locked(p->default_engine)) {
                answer = p->default_engine;
            } else if (p->up_to_date) {
                // No default, or one whose init failed: never hand out an
                // engine without the reference the caller will drop.
                answer = nullptr;
            } else {
                // The first engine that starts wins and becomes the default. With [A, B], no
                // default and A failing its init, B is returned with two new functional
                // references, one for the caller and one for the pile. The next lookup then goes
                // straight to B.
                for (int i = 0; i < Engines::count(p->engines); ++i) {
                    ENGINE* e = Engines::value(p->engines, i);
                    // With ENGINE_TABLE_FLAG_NOINIT set, a lookup doesn't start idle engines: only
                    // those already in functional use are candidates.
                    if (e->funct_refs == 0 && (t->flags & ENGINE_TABLE_FLAG_NOINIT)) continue;
                    if (!engine_init_locked(e)) continue;
                    answer = e;
                    if (p->default_engine != e) {
                        // The pile keeps its own functional reference.
                        engine_init_locked(e);
                        if (p->default_engine) engine_unlocked_finish(p->default_engine, 0);
                        p->default_engine = e;
                    }
                    break;
                }
            }
            // Set even when no engine would start, so a fruitless search isn't repeated on each
            // lookup. The answer stays null until a registration or withdrawal clears the mark.
            p->up_to_date = 1;
        }
    }
    ERR_unwind_to_mark();
    return answer;
}

// Every digest and cipher restart asks this: without a table the answer
// needs no frame, no mark and no lock.
ENGINE* engine_table_select(Kind k, int nid) {
    // Comes before the table test so that engines registered while the configuration loads count
    // for this very lookup. An engine returned from here carries a functional reference that the
    // caller must drop.
    varl_init_load_config();
    if (!t->table[k]) return nullptr;
    return select_from_table(k, nid);
}

// Bundles the callback with its argument, because walk_arg passes a single pointer to doall_one.
struct Doall {
    void (*fn)(int nid, VARNEL_PTR_STACK* engines, ENGINE* def, void* arg);
    void* arg;
};

void doall_one(ENGINE_PILE* p, Doall* d) { d->fn(p->nid, p->engines, p->default_engine, d->arg); }

// The NID list a selector offers; 0 when there is none.
template <class Method>
int selector_nids(int (*sel)(ENGINE*, Method**, const int**, int), ENGINE* e, const int** nids) {
    // Without a selector nids is left untouched, so callers set it to null beforehand.
    if (!sel) return 0;
    // The null method pointer is what switches a selector into list mode, as in
    // software_cipher_selector.
    return tamzel::call(sel, e, static_cast<Method**>(nullptr), nids, 0);
}

// The method a selector offers for `nid`; none with `reason` raised.
template <class Method>
Method* selected(int (*sel)(ENGINE*, Method**, const int**, int), ENGINE* e, int nid, int reason,
                 const char* func) {
    Method* m = nullptr;
    // No selector, a refusal and a success that delivers no method all end the same way. The error
    // is raised under func, the public caller's name.
    if (!sel || !tamzel::call(sel, e, &m, static_cast<const int**>(nullptr), nid) || !m) {
        VARL_RAISE_AS(func, ERR_LIB_ENGINE, reason);
        return nullptr;
    }
    return m;
}

template <class Method>
int offer_by_selector(Kind k, void (*cleanup)(void), int (*sel)(ENGINE*, Method**, const int**, int), ENGINE* e,
                      bool as_default) {
    const int* nids = nullptr;
    int n = selector_nids(sel, e, &nids);
    // An engine with nothing to offer counts as success. ENGINE_offer_as_default needs this to
    // pass over the families that an engine lacks.
    if (n <= 0) return 1;
    return register_nids(k, cleanup, e, nids, n, as_default) ? 1 : 0;
}

// The method is only tested for null. The table records the engine and not the method, so a user
// of the table reads the method from the engine it gets back.
int offer_single(Kind k, void (*cleanup)(void), const void* method, ENGINE* e, bool as_default) {
    if (!method) return 1;
    return register_nids(k, cleanup, e, kSingleNid, 1, as_default) ? 1 : 0;
}

template <int (*Offer)(ENGINE*)>
void offer_all() {
    // Results are ignored, so one engine's failure doesn't stop the rest.
    // ENGINE_FLAGS_NO_REGISTER_ALL isn't consulted here, unlike in ENGINE_offer_everything_all.
    for (ENGINE* e = ENGINE_get_first(); e; e = ENGINE_get_next(e)) Offer(e);
}

}  // namespace

}  // namespace tamzel::engine

using namespace tamzel::engine;

extern "C" {

// Takes no lock itself, so the caller must already hold the engine lock. It covers every kind that
// has a table and leaves the piles' defaults as they are.
void engine_tables_forget_locked(ENGINE* e) {
    for (LHASH_TABLE* table : t->table)
        if (table) PileHash::walk_arg<ENGINE, &forget_in>(table, e);
}

unsigned int ENGINE_table_flags_of(void) { return t->flags; }
// Replaces the whole set of flags; to add one, combine it with ENGINE_table_flags_of first.
void ENGINE_assign_table_flags(unsigned int flags) { t->flags = flags; }

// Walks without taking the lock, so the caller has to hold it, as ENGINE_pkey_asn1_find_str does.
// An unknown kind or a missing table means that fn is never called.
void engine_table_doall(int kind, void (*fn)(int, VARNEL_PTR_STACK*, ENGINE*, void*), void* arg) {
    if (kind < 0 || kind >= kKinds || !t->table[kind]) return;
    Doall d{fn, arg};
    PileHash::walk_arg<Doall, &doall_one>(t->table[kind], &d);
}

// The cleanup list takes functions without arguments, so each kind needs a function of its own to
// carry the kind.
#define ENGINE_CLEANUP(name, kind) \
    void name(void) { engine_table_cleanup(kind); }
ENGINE_CLEANUP(engine_cipher_table_cleanup, kCipher)
ENGINE_CLEANUP(engine_digest_table_cleanup, kDigest)
ENGINE_CLEANUP(engine_pkey_meth_table_cleanup, kPkeyMeth)
ENGINE_CLEANUP(engine_pkey_asn1_table_cleanup, kPkeyAsn1)
ENGINE_CLEANUP(engine_rsa_table_cleanup, kRsa)
ENGINE_CLEANUP(engine_dsa_table_cleanup, kDsa)
ENGINE_CLEANUP(engine_dh_table_cleanup, kDh)
ENGINE_CLEANUP(engine_ec_table_cleanup, kEc)
ENGINE_CLEANUP(engine_rand_table_cleanup, kRand)
#undef ENGINE_CLEANUP

// Families offered through a selector.
#define ENGINE_SELECTOR_FAMILY(kind, cleanup, field, method, offer, offer_default, withdraw_fn, offer_all_fn, find) \
    int offer(ENGINE* e) { return offer_by_selector<method>(kind, &cleanup, e->field, e, false); }                 \
    int offer_default(ENGINE* e) { return offer_by_selector<method>(kind, &cleanup, e->field, e, true); }          \
    void withdraw_fn(ENGINE* e) { engine_table_withdraw(kind, e); }                                                \
    void offer_all_fn(void) { offer_all<&offer>(); }                                                                \
    ENGINE* find(int nid) { return engine_table_select(kind, nid); }

ENGINE_SELECTOR_FAMILY(kCipher, engine_cipher_table_cleanup, cipher_selector, const EVP_CIPHER, ENGINE_offer_ciphers,
                       ENGINE_offer_ciphers_as_default, ENGINE_withdraw_ciphers, ENGINE_offer_all_ciphers,
                       ENGINE_find_cipher_engine)
ENGINE_SELECTOR_FAMILY(kDigest, engine_digest_table_cleanup, digest_selector, const EVP_MD, ENGINE_offer_digests,
                       ENGINE_offer_digests_as_default, ENGINE_withdraw_digests, ENGINE_offer_all_digests,
                       ENGINE_find_digest_engine)
ENGINE_SELECTOR_FAMILY(kPkeyMeth, engine_pkey_meth_table_cleanup, pkey_method_selector, EVP_PKEY_METH_OPS,
                       ENGINE_offer_pkey_meths, ENGINE_offer_pkey_meths_as_default, ENGINE_withdraw_pkey_meths,
                       ENGINE_offer_all_pkey_meths, ENGINE_find_pkey_meth_engine)
ENGINE_SELECTOR_FAMILY(kPkeyAsn1, engine_pkey_asn1_table_cleanup, pkey_asn1_selector, EVP_PKEY_ASN1_OPS,
                       ENGINE_offer_pkey_asn1_meths, ENGINE_offer_pkey_asn1_meths_as_default,
                       ENGINE_withdraw_pkey_asn1_meths, ENGINE_offer_all_pkey_asn1_meths,
                       ENGINE_find_pkey_asn1_engine)
#undef ENGINE_SELECTOR_FAMILY

// Families of one method per engine, registered under NID 1.
#define ENGINE_SINGLE_FAMILY(kind, cleanup, field, offer, offer_default, withdraw_fn, offer_all_fn, find) \
    int offer(ENGINE* e) { return offer_single(kind, &cleanup, e->field, e, false); }                     \
    int offer_default(ENGINE* e) { return offer_single(kind, &cleanup, e->field, e, true); }              \
    void withdraw_fn(ENGINE* e) { engine_table_withdraw(kind, e); }                                       \
    void offer_all_fn(void) { offer_all<&offer>(); }                                                       \
    ENGINE* find(void) { return engine_table_select(kind, 1); }

ENGINE_SINGLE_FAMILY(kRsa, engine_rsa_table_cleanup, rsa_method, ENGINE_offer_rsa, ENGINE_offer_rsa_as_default,
                     ENGINE_withdraw_rsa, ENGINE_offer_all_rsa, ENGINE_find_rsa_engine)
ENGINE_SINGLE_FAMILY(kDsa, engine_dsa_table_cleanup, dsa_method, ENGINE_offer_dsa, ENGINE_offer_dsa_as_default,
                     ENGINE_withdraw_dsa, ENGINE_offer_all_dsa, ENGINE_find_dsa_engine)
ENGINE_SINGLE_FAMILY(kDh, engine_dh_table_cleanup, dh_method, ENGINE_offer_dh, ENGINE_offer_dh_as_default,
                     ENGINE_withdraw_dh, ENGINE_offer_all_dh, ENGINE_find_dh_engine)
ENGINE_SINGLE_FAMILY(kEc, engine_ec_table_cleanup, ec_method, ENGINE_offer_ec, ENGINE_offer_ec_as_default,
                     ENGINE_withdraw_ec, ENGINE_offer_all_ec, ENGINE_find_ec_engine)
ENGINE_SINGLE_FAMILY(kRand, engine_rand_table_cleanup, rand_method, ENGINE_offer_rand, ENGINE_offer_rand_as_default,
                     ENGINE_withdraw_rand, ENGINE_offer_all_rand, ENGINE_find_rand_engine)
#undef ENGINE_SINGLE_FAMILY

const EVP_CIPHER* ENGINE_get_cipher(ENGINE* e, int nid) {
    // Asks the engine's own selector and not the table, so the engine needn't be registered. No
    // reference is taken on it.
    return selected(e->cipher_selector, e, nid, ENGINE_R_UNIMPLEMENTED_CIPHER, __func__);
}

const EVP_MD* ENGINE_get_digest(ENGINE* e, int nid) {
    return selected(e->digest_selector, e, nid, ENGINE_R_UNIMPLEMENTED_DIGEST, __func__);
}

EVP_PKEY_METH_OPS* ENGINE_get_pkey_meth(ENGINE* e, int nid) {
    return selected(e->pkey_method_selector, e, nid, ENGINE_R_UNIMPLEMENTED_PUBLIC_KEY_METHOD, __func__);
}

EVP_PKEY_ASN1_OPS* ENGINE_get_pkey_asn1_meth(ENGINE* e, int nid) {
    // Raises the same reason as ENGINE_get_pkey_meth; only the function name in the error tells
    // the two apart.
    return selected(e->pkey_asn1_selector, e, nid, ENGINE_R_UNIMPLEMENTED_PUBLIC_KEY_METHOD, __func__);
}

namespace {

// Both lengths must agree, so a prefix isn't enough: "RSA" with length 3 doesn't match "RSA-PSS".
// Case is ignored, and name needs no terminator because only length characters of it are read.
bool asn1_name_matches(const EVP_PKEY_ASN1_OPS* m, const char* name, size_t length) {
    const char* pem = nullptr;
    if (!m || !EVP_PKEY_asn1_read_info(nullptr, nullptr, nullptr, nullptr, &pem, m) || !pem)
        return false;
    return std::strlen(pem) == length && VARNEL_compare_nocase_n(pem, name, length) == 0;
}

// State of one search by name: name and length go in, engine and found come out. Both results stay
// null until there is a match.
struct FindStr {
    const char* name;
    size_t length;
    ENGINE* engine;
    const EVP_PKEY_ASN1_OPS* found;
};

void find_str_pile(int nid, VARNEL_PTR_STACK* engines, ENGINE*, void* arg) {
    auto* f = static_cast<FindStr*>(arg);
    // The walk goes on over the remaining piles after a match, so this test is what keeps the
    // first one found.
    if (f->found) return;
    for (int i = 0; i < Engines::count(engines); ++i) {
        ENGINE* e = Engines::value(engines, i);
        EVP_PKEY_ASN1_OPS* m = nullptr;
        // An engine that has no selector or refuses this NID is passed over without raising an
        // error.
        if (!e->pkey_asn1_selector ||
            !tamzel::call(e->pkey_asn1_selector, e, &m, static_cast<const int**>(nullptr), nid))
            continue;
        if (asn1_name_matches(m, f->name, f->length)) {
            f->found = m;
            f->engine = e;
            return;
        }
    }
}

}  // namespace

// Searches one engine through its own NID list, in the order the selector gives, without using the
// tables. The result is null, with no error raised here, when nothing matches.
const EVP_PKEY_ASN1_OPS* ENGINE_pkey_asn1_by_name(ENGINE* e, const char* name, int length) {
    if (!e->pkey_asn1_selector) return nullptr;
    // Only -1 means that name is terminated and should be measured; other negative lengths become
    // 0. For "EC", -1 gives 2 and -5 gives 0.
    size_t len = length == -1 ? std::strlen(name) : static_cast<size_t>(length < 0 ? 0 : length);
    const int* nids = nullptr;
    int n = selector_nids(e->pkey_asn1_selector, e, &nids);
    for (int i = 0; i < n && nids; ++i) {
        EVP_PKEY_ASN1_OPS* m = nullptr;
        if (tamzel::call(e->pkey_asn1_selector, e, &m, static_cast<const int**>(nullptr), nids[i]) &&
            asn1_name_matches(m, name, len))
            return m;
    }
    return nullptr;
}

const EVP_PKEY_ASN1_OPS* ENGINE_pkey_asn1_find_str(ENGINE** engine, const char* name, int length) {
    // Cleared before anything can fail, so the caller never reads a stale engine after a null
    // result.
    if (engine) *engine = nullptr;
    if (!lock_setup(__func__)) return nullptr;
    // Until an engine offers a key-type method there is no table to walk;
    // that is known without the engine lock, as a lookup by NID knows it.
    if (!t->table[kPkeyAsn1]) return nullptr;
    FindStr f{name, length == -1 ? std::strlen(name) : static_cast<size_t>(length < 0 ? 0 : length), nullptr,
              nullptr};
    // Held from the walk until the reference below is counted. The piles hold no references on
    // their listed engines, so without the lock a match could vanish in between.
    Locked hold;
    if (!hold) return nullptr;
    engine_table_doall(kPkeyAsn1, &find_str_pile, &f);
    if (f.found && engine) {
        // A caller that passes engine receives a structural reference and has to release it. One
        // that passes null gets the method alone and no reference.
        f.engine->struct_refs++;
        *engine = f.engine;
    }
    return f.found;
}

int ENGINE_offer_as_default(ENGINE* e, unsigned int flags) {
    struct Step {
        unsigned int bit;
        int (*fn)(ENGINE*);
    };
    static constexpr Step kSteps[] = {
        {ENGINE_METHOD_CIPHERS, &ENGINE_offer_ciphers_as_default},
        {ENGINE_METHOD_DIGESTS, &ENGINE_offer_digests_as_default},
        {ENGINE_METHOD_RSA, &ENGINE_offer_rsa_as_default},
        {ENGINE_METHOD_DSA, &ENGINE_offer_dsa_as_default},
        {ENGINE_METHOD_DH, &ENGINE_offer_dh_as_default},
        {ENGINE_METHOD_EC, &ENGINE_offer_ec_as_default},
        {ENGINE_METHOD_RAND, &ENGINE_offer_rand_as_default},
        {ENGINE_METHOD_PKEY_METHS, &ENGINE_offer_pkey_meths_as_default},
        {ENGINE_METHOD_PKEY_ASN1_METHS, &ENGINE_offer_pkey_asn1_meths_as_default},
    };
    // Families run in table order and the first failure ends the loop; those already registered
    // remain. A set bit for a family that the engine lacks does no harm, since that offer returns
    // 1.
    for (const Step& s : kSteps)
        if ((flags & s.bit) && !s.fn(e)) return 0;
    return 1;
}

namespace {

int default_string_item(const char* item, int length, void* arg) {
    struct Keyword {
        const char* word;
        unsigned int bits;
    };
    // These bits must agree with the ENGINE_METHOD_ constants tested in ENGINE_offer_as_default.
    // Order matters because only the item's own length is compared: "PKEY" also fits the start of
    // "PKEY_CRYPTO", and coming first it gets 0x600, which is 0x200 and 0x400 together.
    static constexpr Keyword kWords[] = {
        {"ALL", 0xffff},  {"RSA", 0x1},         {"DSA", 0x2},         {"DH", 0x4},          {"EC", 0x800},
        {"RAND", 0x8},    {"CIPHERS", 0x40},    {"DIGESTS", 0x80},    {"PKEY", 0x600},      {"PKEY_CRYPTO", 0x200},
        {"PKEY_ASN1", 0x400},
    };
    // Without the length test an empty item would compare zero characters, match "ALL" and select
    // every family.
    if (!item || length <= 0) return 0;
    auto* flags = static_cast<unsigned int*>(arg);
    for (const Keyword& k : kWords) {
        if (std::strncmp(item, k.word, static_cast<size_t>(length)) == 0) {
            *flags |= k.bits;
            return 1;
        }
    }
    return 0;
}

}  // namespace

int ENGINE_set_default_string(ENGINE* e, const char* list) {
    // The bits are gathered over the whole list before the engine is touched, so a bad word
    // registers nothing. "RSA,DH" gives 0x1 | 0x4 = 0x5.
    unsigned int flags = 0;
    if (!CONF_parse_list(list, ',', 1, &default_string_item, &flags)) {
        VARL_RAISE_DATA(ERR_LIB_ENGINE, ENGINE_R_INVALID_STRING, "str=%s", list);
        return 0;
    }
    return ENGINE_offer_as_default(e, flags);
}

// Makes plain offers only, so existing defaults stay. The results aren't looked at: a family that
// fails doesn't hold up the others, and the return value is always 1.
int ENGINE_offer_everything(ENGINE* e) {
    ENGINE_offer_ciphers(e);
    ENGINE_offer_digests(e);
    ENGINE_offer_rsa(e);
    ENGINE_offer_dsa(e);
    ENGINE_offer_dh(e);
    ENGINE_offer_ec(e);
    ENGINE_offer_rand(e);
    ENGINE_offer_pkey_meths(e);
    ENGINE_offer_pkey_asn1_meths(e);
    return 1;
}

int ENGINE_offer_everything_all(void) {
    // Engines marked ENGINE_FLAGS_NO_REGISTER_ALL are left out here but can still be registered
    // one at a time through ENGINE_offer_everything.
    for (ENGINE* e = ENGINE_get_first(); e; e = ENGINE_get_next(e))
        if (!(e->flags & ENGINE_FLAGS_NO_REGISTER_ALL)) ENGINE_offer_everything(e);
    return 1;
}

// Every initialisation call with an engine bit registers the listed engines again.
int varl_engines_register_complete(void) { return ENGINE_offer_everything_all(); }

}  // extern "C"

// Many of these functions, ENGINE_offer_all_ciphers among them, are defined by the family macros
// above, so a search for the name leads to a macro argument and not to a function body.
TAMZEL_SLOT(ENGINE_offer_all_ciphers, ENGINE_offer_all_ciphers);
TAMZEL_SLOT(ENGINE_offer_all_digests, ENGINE_offer_all_digests);
TAMZEL_SLOT(ENGINE_offer_as_default, ENGINE_offer_as_default);
TAMZEL_SLOT(ENGINE_offer_everything_all, ENGINE_offer_everything_all);
TAMZEL_SLOT(ENGINE_find_rsa_engine, ENGINE_find_rsa_engine);
TAMZEL_SLOT(ENGINE_offer_dsa_as_default, ENGINE_offer_dsa_as_default);
TAMZEL_SLOT(ENGINE_find_dh_engine, ENGINE_find_dh_engine);
TAMZEL_SLOT(ENGINE_offer_rand_as_default, ENGINE_offer_rand_as_default);
TAMZEL_SLOT(ENGINE_find_dsa_engine, ENGINE_find_dsa_engine);
TAMZEL_SLOT(ENGINE_offer_rsa_as_default, ENGINE_offer_rsa_as_default);
TAMZEL_SLOT(ENGINE_find_rand_engine, ENGINE_find_rand_engine);
TAMZEL_SLOT(ENGINE_offer_dh_as_default, ENGINE_offer_dh_as_default);
TAMZEL_SLOT(ENGINE_withdraw_ciphers, ENGINE_withdraw_ciphers);
TAMZEL_SLOT(ENGINE_withdraw_rsa, ENGINE_withdraw_rsa);
TAMZEL_SLOT(ENGINE_offer_all_rand, ENGINE_offer_all_rand);
TAMZEL_SLOT(ENGINE_find_digest_engine, ENGINE_find_digest_engine);
TAMZEL_SLOT(ENGINE_offer_dh, ENGINE_offer_dh);
TAMZEL_SLOT(ENGINE_offer_rand, ENGINE_offer_rand);
TAMZEL_SLOT(ENGINE_offer_ciphers, ENGINE_offer_ciphers);
TAMZEL_SLOT(ENGINE_offer_digests_as_default, ENGINE_offer_digests_as_default);
TAMZEL_SLOT(ENGINE_offer_rsa, ENGINE_offer_rsa);
TAMZEL_SLOT(ENGINE_withdraw_dsa, ENGINE_withdraw_dsa);
TAMZEL_SLOT(ENGINE_get_digest, ENGINE_get_digest);
TAMZEL_SLOT(ENGINE_get_cipher, ENGINE_get_cipher);
TAMZEL_SLOT(ENGINE_offer_dsa, ENGINE_offer_dsa);
TAMZEL_SLOT(ENGINE_offer_all_rsa, ENGINE_offer_all_rsa);
TAMZEL_SLOT(ENGINE_withdraw_digests, ENGINE_withdraw_digests);
TAMZEL_SLOT(ENGINE_offer_digests, ENGINE_offer_digests);
TAMZEL_SLOT(ENGINE_offer_all_dh, ENGINE_offer_all_dh);
TAMZEL_SLOT(ENGINE_withdraw_dh, ENGINE_withdraw_dh);
TAMZEL_SLOT(ENGINE_offer_all_dsa, ENGINE_offer_all_dsa);
TAMZEL_SLOT(ENGINE_offer_everything, ENGINE_offer_everything);
TAMZEL_SLOT(ENGINE_find_cipher_engine, ENGINE_find_cipher_engine);
TAMZEL_SLOT(ENGINE_offer_ciphers_as_default, ENGINE_offer_ciphers_as_default);
TAMZEL_SLOT(ENGINE_withdraw_rand, ENGINE_withdraw_rand);
TAMZEL_SLOT(ENGINE_assign_table_flags, ENGINE_assign_table_flags);
TAMZEL_SLOT(ENGINE_table_flags_of, ENGINE_table_flags_of);
TAMZEL_SLOT(ENGINE_set_default_string, ENGINE_set_default_string);
TAMZEL_SLOT(ENGINE_offer_pkey_meths, ENGINE_offer_pkey_meths);
TAMZEL_SLOT(ENGINE_find_pkey_asn1_engine, ENGINE_find_pkey_asn1_engine);
TAMZEL_SLOT(ENGINE_get_pkey_asn1_meth, ENGINE_get_pkey_asn1_meth);
TAMZEL_SLOT(ENGINE_get_pkey_meth, ENGINE_get_pkey_meth);
TAMZEL_SLOT(ENGINE_offer_pkey_asn1_meths_as_default, ENGINE_offer_pkey_asn1_meths_as_default);
TAMZEL_SLOT(ENGINE_pkey_asn1_find_str, ENGINE_pkey_asn1_find_str);
TAMZEL_SLOT(ENGINE_offer_pkey_asn1_meths, ENGINE_offer_pkey_asn1_meths);
TAMZEL_SLOT(ENGINE_offer_pkey_meths_as_default, ENGINE_offer_pkey_meths_as_default);
TAMZEL_SLOT(ENGINE_offer_all_pkey_meths, ENGINE_offer_all_pkey_meths);
TAMZEL_SLOT(ENGINE_pkey_asn1_by_name, ENGINE_pkey_asn1_by_name);
TAMZEL_SLOT(ENGINE_offer_all_pkey_asn1_meths, ENGINE_offer_all_pkey_asn1_meths);
TAMZEL_SLOT(ENGINE_find_pkey_meth_engine, ENGINE_find_pkey_meth_engine);
TAMZEL_SLOT(ENGINE_withdraw_pkey_meths, ENGINE_withdraw_pkey_meths);
TAMZEL_SLOT(ENGINE_withdraw_pkey_asn1_meths, ENGINE_withdraw_pkey_asn1_meths);
TAMZEL_SLOT(ENGINE_find_ec_engine, ENGINE_find_ec_engine);
TAMZEL_SLOT(ENGINE_offer_all_ec, ENGINE_offer_all_ec);
TAMZEL_SLOT(ENGINE_offer_ec, ENGINE_offer_ec);
TAMZEL_SLOT(ENGINE_offer_ec_as_default, ENGINE_offer_ec_as_default);
TAMZEL_SLOT(ENGINE_withdraw_ec, ENGINE_withdraw_ec);
