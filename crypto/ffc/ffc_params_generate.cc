// Generation and verification of p, q and g: FIPS 186-4 appendix A.1.1.2
// (probable primes), A.2.1 (unverifiable g) and A.2.3 (canonical g), and
// the FIPS 186-2 appendix 2 method. One engine per standard does both: in
// generation it fills the record, in verification it recomputes from the
// record's seed and counter and compares.
#include <cstring>

#include "internal/err.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/evp.h"
#include "varnel/rand.h"

namespace {

using tamzel::ffc::Frame;
using tamzel::ffc::Pool;

// Owns what an engine run fetches and allocates.
struct Run {
    EVP_MD* md = nullptr;
    EVP_MD_CTX* mctx = nullptr;
    BN_MONT_CTX* mont = nullptr;
    unsigned char* seed = nullptr;  // allocated when the record has none
    unsigned char* buf = nullptr;
    size_t buflen = 0;
    // Runs on each return path of an engine. A drawn seed can be freed here because
    // varl_ffc_params_store_generation_data gives the record its own copy.
    ~Run() {
        EVP_MD_release(md);
        EVP_MD_CTX_dispose(mctx);
        BN_MONT_CTX_destroy(mont);
        VARL_free(seed);
        if (buf != nullptr) VARL_clear_free(buf, buflen);
    }
};

// Picks the digest and N (0x20 in *res for an N no default digest has).
bool choose_digest(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, size_t L, size_t* N, Run* run,
                   int* res) {
    // With no digest name and N = 0, L picks N (256 from 2048 bits up, else 160) and N picks the
    // digest. With a name and N = 0, N follows the digest's size, so SHA-512 gives 512.
    const char* name = params->mdname;
    if (name == nullptr) {
        if (*N == 0) *N = L >= 2048 ? 256 : 160;
        name = *N == 160 ? "SHA1" : *N == 224 ? "SHA-224" : *N == 256 ? "SHA-256" : nullptr;
        if (name == nullptr) {
            *res = FFC_CHECK_BAD_N;
            return false;
        }
    }
    run->md = EVP_MD_obtain(libctx, name, params->mdprops);
    // The size serves as a divisor and a buffer length later on, so a digest that reports none is
    // refused.
    if (run->md == nullptr || EVP_MD_get_size(run->md) < 1) return false;
    if (*N == 0) *N = 8 * static_cast<size_t>(EVP_MD_get_size(run->md));
    return true;
}

// SP 800-56A rev 3 5.5.1.1 for DH, FIPS 186-4 4.2 for DSA.
bool ffc_validate_LN(size_t L, size_t N, int type) {
    // DH allows just three pairs; DSA sets only lower bounds here, and the caller has already
    // refused L <= N.
    if (type == FFC_PARAM_TYPE_DH) {
        if ((L == 1024 && N == 160) || (L == 2048 && (N == 224 || N == 256))) return true;
        VARL_RAISE(ERR_LIB_DH, DH_R_BAD_FFC_PARAMETERS);
        return false;
    }
    if (type == FFC_PARAM_TYPE_DSA) {
        if (L >= 1024 && N >= 160) return true;
        VARL_RAISE(ERR_LIB_DSA, DSA_R_BAD_FFC_PARAMETERS);
        return false;
    }
    return false;
}

bool digest(Run* run, const unsigned char* in, size_t len, unsigned char* out) {
    return EVP_DigestInitFresh(run->mctx, run->md) && EVP_DigestUpdate(run->mctx, in, len) &&
           EVP_DigestFinal_ex(run->mctx, out, nullptr);
}

// Adds one to a big-endian number, stopping at the first byte that does not wrap: 00 FF becomes 01
// 00. All FF wraps to zeros, which makes this addition modulo 2^(8 * len), as the seed arithmetic
// needs.
void increment_be(unsigned char* buf, size_t len) {
    for (size_t i = len; i-- > 0;)
        if (++buf[i] != 0) break;
}

// Generation takes both of p and q or neither; verification needs the seed
// and counter for p and q, and g when g is to be checked.
bool inputs_ready(const ffc_params* params, bool verify, unsigned flags, int* res) {
    if (!verify) {
        if ((params->p == nullptr) != (params->q == nullptr)) {
            *res = FFC_CHECK_INVALID_PQ;
            return false;
        }
        return true;
    }
    if ((flags & FFC_PARAM_FLAG_VALIDATE_PQ) && (params->seed == nullptr || params->pcounter < 0)) {
        *res = FFC_CHECK_MISSING_SEED_OR_COUNTER;
        return false;
    }
    if ((flags & FFC_PARAM_FLAG_VALIDATE_G) && params->g == nullptr) {
        *res = FFC_CHECK_INVALID_G_OR_MISSING;
        return false;
    }
    return true;
}

// Two nulls do not match here: a null means the record has no number yet, and finish_g must then
// store one.
bool same(const BIGNUM* a, const BIGNUM* b) { return a != nullptr && b != nullptr && BN_compare(a, b) == 0; }

// g = h^e mod p for h = 2, 3, ... until g > 1 (FIPS 186-4 A.2.1).
bool varl_ffc_derive_unverifiable_g(BN_CTX* ctx, BN_MONT_CTX* mont, const BIGNUM* p, const BIGNUM* e, BIGNUM* g,
                           int* hret) {
    Frame f(ctx);
    BIGNUM* h = f.get();
    BIGNUM* pm1 = f.get();
    // h starts at 1 because the loop adds one before each try, and pm1 caps it at p - 2.
    if (pm1 == nullptr || !BN_assign_word(h, 1) || BN_assign(pm1, p) == nullptr || !BN_decrement_by_word(pm1, 1))
        return false;
    for (;;) {
        if (!BN_increment_by_word(h, 1) || BN_compare(h, pm1) >= 0) return false;
        if (!BN_mod_exp_mont(g, h, e, p, ctx, mont)) return false;
        // Since e = (p - 1) / q, a g other than 1 has order q when p and q are prime. For p = 23
        // and q = 11, e is 2 and h = 2 gives g = 4 at once.
        if (!BN_equals_one(g)) break;
    }
    *hret = static_cast<int>(BN_read_word(h));
    return true;
}

// FIPS 186-4 A.2.3: W = H(seed || "ggen" || index || count), g = W^e mod p.
bool derive_canonical_g(Run* run, BN_CTX* ctx, BN_MONT_CTX* mont, const BIGNUM* p, const BIGNUM* e,
                        const unsigned char* seed, size_t seedlen, int gindex, BIGNUM* g) {
    static const unsigned char kGgen[4] = {'g', 'g', 'e', 'n'};
    const int mdsize = EVP_MD_get_size(run->md);
    if (mdsize < 1) return false;
    unsigned char md[EVP_MAX_MD_SIZE];
    Frame f(ctx);
    BIGNUM* w = f.get();
    if (w == nullptr) return false;
    for (unsigned count = 1; count <= 0xFFFF; ++count) {
        // The tail is one byte of index and two of count, high byte first, so index 1 and count
        // 258 give 01 01 02. The count must stay within 16 bits or the hash inputs would repeat.
        const unsigned char tail[3] = {static_cast<unsigned char>(gindex), static_cast<unsigned char>(count >> 8),
                                       static_cast<unsigned char>(count)};
        if (!EVP_DigestInitFresh(run->mctx, run->md) || !EVP_DigestUpdate(run->mctx, seed, seedlen) ||
            !EVP_DigestUpdate(run->mctx, kGgen, sizeof(kGgen)) || !EVP_DigestUpdate(run->mctx, tail, sizeof(tail)) ||
            !EVP_DigestFinal_ex(run->mctx, md, nullptr))
            return false;
        if (BN_from_bytes_be(md, mdsize, w) == nullptr || !BN_mod_exp_mont(g, w, e, p, ctx, mont)) return false;
        if (BN_compare(g, BN_const_one()) > 0) return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Checks that g lies in 2 to p - 1 and that g^q = 1 mod p, which shows that g is in the subgroup
// but not how it was derived. A return of 0 with no flag added is an arithmetic failure.
int varl_ffc_check_unverifiable_g(BN_CTX* ctx, BN_MONT_CTX* mont, const BIGNUM* p, const BIGNUM* q,
                                  const BIGNUM* g, BIGNUM* tmp, int* ret) {
    if (BN_compare(g, BN_const_one()) <= 0 || BN_compare(g, p) >= 0) {
        *ret |= FFC_CHECK_INVALID_G;
        return 0;
    }
    if (!BN_mod_exp_mont(tmp, g, q, p, ctx, mont)) return 0;
    if (!BN_equals_one(tmp)) {
        *ret |= FFC_CHECK_INVALID_G;
        return 0;
    }
    return 1;
}

// FIPS 186-4 A.1.1.2 step 11: p from q and the seed counter in buf.
// 1 found (with *counter), 0 none within the limit (0x1 in *res), -1 error.
static int varl_ffc_search_p(Run* run, BN_CTX* ctx, unsigned char* buf, size_t seedlen, int max_counter, int n,
                    const BIGNUM* q, const BIGNUM* test, size_t L, BIGNUM* p, int* counter, int* res,
                    BN_GENCB* cb) {
    const int mdsize = EVP_MD_get_size(run->md);
    unsigned char md[EVP_MAX_MD_SIZE];
    Frame f(ctx);
    BIGNUM* w = f.get();
    BIGNUM* x = f.get();
    BIGNUM* c = f.get();
    BIGNUM* q2 = f.get();
    BIGNUM* v = f.get();
    if (v == nullptr || !BN_shift_left_one(q2, q)) return -1;
    for (int i = 0;;) {
        BN_make_zero(w);
        for (int j = 0; j <= n; ++j) {
            // buf is stepped before each hash and not reset between candidates, so each candidate
            // uses the n + 1 values after those of the one before. If buf enters holding the seed,
            // the first hash is of seed + 1.
            increment_be(buf, seedlen);
            // Digest j lands at bit 8 * mdsize * j, so the first one is the least significant.
            if (!digest(run, buf, seedlen, md) || BN_from_bytes_be(md, mdsize, v) == nullptr ||
                !BN_lshift(v, v, 8 * mdsize * j) || !BN_sum(w, w, v))
                return -1;
        }
        (void)BN_truncate_bits(w, static_cast<int>(L) - 1);  // 0 only when w is already shorter
        // Adding test sets the top bit of x. Subtracting c - 1, with c = x mod 2q, makes p = 1 mod
        // 2q, so q divides p - 1 and p is odd: for q = 11 and x = 30, c is 8 and p is 30 - 7 = 23.
        // When c is 0 the decrement gives -1 and p = x + 1.
        if (!BN_sum(x, w, test) || !BN_div(nullptr, c, x, q2, ctx) || !BN_decrement_by_word(c, 1) ||
            !BN_difference(p, x, c))
            return -1;
        // The subtraction can take p below 2^(L - 1), one bit short; such a candidate is skipped
        // but still uses up a counter value.
        if (BN_compare(p, test) >= 0) {
            int r = BN_probable_prime_test(p, ctx, cb);
            if (r > 0) {
                *counter = i;
                return 1;
            }
            if (r < 0) return -1;
        }
        // Candidates 0 to max_counter are tried, so a verifier that passes the recorded counter
        // still reaches that candidate.
        if (++i > max_counter) {
            *res |= FFC_CHECK_P_NOT_FOUND;
            return 0;
        }
        if (!BN_GENCB_invoke(cb, 0, i)) return -1;
    }
}

// The g part shared by both engines; p and q are final. canonical: derive
// g by A.2.3 (verify against the record's g when verifying). Returns 0, 1
// or 2 as the engines do.
static int finish_g(Run* run, BN_CTX* ctx, ffc_params* params, int mode, bool verify_g, bool canonical,
                    const BIGNUM* p, const BIGNUM* q, const unsigned char* seed, size_t seedlen, int counter,
                    int* res, BN_GENCB* cb) {
    Frame f(ctx);
    BIGNUM* e = f.get();
    BIGNUM* g = f.get();
    BIGNUM* tmp = f.get();
    int hret = 0;
    if (tmp == nullptr || (run->mont = BN_MONT_CTX_new()) == nullptr || !BN_MONT_CTX_setup(run->mont, p, ctx))
        return 0;
    // The range and order test comes first and applies to a canonical g as well; recomputing the
    // canonical g then confirms its derivation.
    if (verify_g && !varl_ffc_check_unverifiable_g(ctx, run->mont, p, q, params->g, tmp, res)) return 0;
    // e = (p - 1) / q, the exponent that maps a number into the subgroup of order q.
    if (BN_assign(tmp, p) == nullptr || !BN_decrement_by_word(tmp, 1) || !BN_div(e, nullptr, tmp, q, ctx)) return 0;
    if (canonical) {
        if (!derive_canonical_g(run, ctx, run->mont, p, e, seed, seedlen, params->gindex, g)) {
            *res |= FFC_CHECK_INVALID_G_OR_MISSING;
            return 0;
        }
        if (mode == FFC_PARAM_MODE_VERIFY && BN_compare(g, params->g) != 0) {
            *res |= FFC_CHECK_G_MISMATCH;
            return 0;
        }
    } else if (mode == FFC_PARAM_MODE_GENERATE) {
        if (!varl_ffc_derive_unverifiable_g(ctx, run->mont, p, e, g, &hret)) return 0;
    }
    if (!BN_GENCB_invoke(cb, 3, 1)) return 0;
    if (mode == FFC_PARAM_MODE_GENERATE) {
        // Copies are made only of numbers the record lacks or holds with another value. A null np
        // or nq can thus mean keep, and varl_ffc_params_take_pqg leaves that field alone, which is
        // why the failure test asks same again.
        BIGNUM* np = same(p, params->p) ? nullptr : BN_duplicate(p);
        BIGNUM* nq = same(q, params->q) ? nullptr : BN_duplicate(q);
        BIGNUM* ng = BN_duplicate(g);
        if ((np == nullptr && !same(p, params->p)) || (nq == nullptr && !same(q, params->q)) || ng == nullptr) {
            BN_destroy(np);
            BN_destroy(nq);
            BN_destroy(ng);
            return 0;
        }
        // The seed goes in before the numbers change hands, so on failure the copies are still
        // owned here and must be freed.
        if (!varl_ffc_params_store_generation_data(params, seed, seedlen, counter)) {
            BN_destroy(np);
            BN_destroy(nq);
            BN_destroy(ng);
            return 0;
        }
        varl_ffc_params_take_pqg(params, np, nq, ng);
        // hret is still 0 for a canonical g, which has no h.
        params->h = hret;
    }
    // 2 reports a g that passed only the range and order test; other successes give 1.
    return verify_g && !canonical ? 2 : 1;
}

int varl_ffc_params_fips186_4_run(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int mode, int type, size_t L,
                                  size_t N, int* res, BN_GENCB* cb) {
    *res = 0;
    Run run;
    if (!choose_digest(libctx, params, L, &N, &run, res)) return 0;
    const size_t mdsize = static_cast<size_t>(EVP_MD_get_size(run.md));
    const size_t qsize = N / 8;
    if (L <= N || !ffc_validate_LN(L, N, type)) {
        *res = FFC_CHECK_BAD_LN_PAIR;
        return 0;
    }
    // In generation the record's flags are ignored, so whether p is present decides what is made.
    const unsigned flags = mode == FFC_PARAM_MODE_VERIFY ? params->flags : 0;
    const bool verify = mode == FFC_PARAM_MODE_VERIFY;
    Pool pool(libctx);
    if ((run.mctx = EVP_MD_CTX_alloc()) == nullptr || pool.get() == nullptr) return 0;
    BN_CTX* ctx = pool.get();
    Frame f(ctx);
    BIGNUM* p = f.get();
    BIGNUM* q = f.get();
    BIGNUM* test = f.get();
    if (test == nullptr) return 0;
    // Without a recorded length the seed is as long as the digest.
    size_t seedlen = params->seedlen != 0 ? params->seedlen : mdsize;
    unsigned char* seed = params->seed;
    int counter = 0;

    if (!inputs_ready(params, verify, flags, res)) return 0;

    // With p and q given and no request to check them, the search is skipped and only g is
    // handled.
    if (params->p == nullptr || (flags & FFC_PARAM_FLAG_VALIDATE_PQ)) {
        if (seedlen * 8 < N) {
            *res = FFC_CHECK_INVALID_SEED_SIZE;
            return 0;
        }
        // The first buflen bytes take the digest and the bytes of q; the seedlen bytes after them
        // hold the working copy of the seed that varl_ffc_search_p steps.
        run.buflen = seedlen > qsize ? seedlen : qsize;
        if (run.buflen < mdsize) run.buflen = mdsize;
        if ((run.buf = static_cast<unsigned char*>(VARL_zalloc(run.buflen + seedlen))) == nullptr) return 0;
        const bool fresh_seeds = seed == nullptr;
        if (fresh_seeds) {
            if ((run.seed = static_cast<unsigned char*>(VARL_malloc(seedlen))) == nullptr) return 0;
            seed = run.seed;
        }
        // For L = 2048 this is 8191, so up to 8192 candidates are tried for each q.
        const int max_counter = static_cast<int>(4 * L - 1);
        if (verify && params->pcounter > max_counter) {
            *res = FFC_CHECK_INVALID_COUNTER;
            return 0;
        }
        // n + 1 digests cover at least L - 1 bits: L = 2048 with SHA-256 gives n = 7 and eight
        // digests, 2048 bits, which the search cuts to 2047.
        const int n = static_cast<int>((L - 1) / (8 * mdsize));
        // test = 2^(L - 1) is both the top bit added to each candidate and the lower bound for p.
        if (!BN_assign_word(test, 1) || !BN_lshift(test, test, static_cast<int>(L) - 1)) return 0;
        unsigned char* u = run.buf;
        unsigned char* copy = run.buf + run.buflen;
        for (int m = 0;;) {
            // q (A.1.1.2 steps 5 to 9).
            for (;;) {
                if (!BN_GENCB_invoke(cb, 0, m++)) return 0;
                if (fresh_seeds && RAND_bytes_ex(libctx, seed, seedlen, 0) != 1) return 0;
                std::memset(u, 0, run.buflen);
                if (!digest(&run, seed, seedlen, u)) return 0;
                // A digest longer than q gives its last bytes: for N = 224, a 32-byte digest is
                // read from u + 4. A shorter one stays at the front with zeros from the memset
                // behind it.
                unsigned char* qb = mdsize >= qsize ? u + (mdsize - qsize) : u;
                // The top bit makes q exactly N bits long and the low bit makes it odd.
                qb[0] |= 0x80;
                qb[qsize - 1] |= 0x01;
                if (BN_from_bytes_be(qb, static_cast<int>(qsize), q) == nullptr) return 0;
                int r = BN_probable_prime_test(q, ctx, cb);
                if (r > 0) break;
                if (r < 0) return 0;
                // A given seed would yield the same q again, so only drawn seeds retry.
                if (!fresh_seeds) {
                    *res = FFC_CHECK_Q_NOT_PRIME;
                    return 0;
                }
            }
            if (verify && BN_compare(q, params->q) != 0) {
                *res = FFC_CHECK_Q_MISMATCH;
                return 0;
            }
            if (!BN_GENCB_invoke(cb, 2, 0) || !BN_GENCB_invoke(cb, 3, 0)) return 0;
            // The search changes its buffer, and seed must survive unchanged for g and for the
            // record.
            std::memcpy(copy, seed, seedlen);
            const int max = verify ? params->pcounter : max_counter;
            int r = varl_ffc_search_p(&run, ctx, copy, seedlen, max, n, q, test, L, p, &counter, res, cb);
            if (r > 0) break;
            if (r < 0) return 0;
            if (!fresh_seeds) {
                *res |= FFC_CHECK_P_NOT_FOUND;
                return 0;
            }
            *res = 0;
        }
        if (!BN_GENCB_invoke(cb, 2, 1)) return 0;
        // A prime found before the recorded counter is a mismatch too.
        if (verify && (counter != params->pcounter || BN_compare(p, params->p) != 0)) return 0;
        if (verify && !(flags & FFC_PARAM_FLAG_VALIDATE_G)) return 1;
    } else {
        if (BN_assign(p, params->p) == nullptr || BN_assign(q, params->q) == nullptr) return 0;
        counter = params->pcounter;
    }
    // A canonical g needs both a seed and an index, and -1 means no index. A seed drawn above
    // counts as well.
    const bool canonical = seed != nullptr && params->gindex != -1;
    return finish_g(&run, ctx, params, mode, (flags & FFC_PARAM_FLAG_VALIDATE_G) != 0, canonical, p, q, seed,
                    seedlen, counter, res, cb);
}

int varl_ffc_params_fips186_2_run(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int mode, int type, size_t L,
                                  size_t N, int* res, BN_GENCB* cb) {
    (void)type;
    *res = 0;
    Run run;
    if (!choose_digest(libctx, params, L, &N, &run, res)) return 0;
    const size_t mdsize = static_cast<size_t>(EVP_MD_get_size(run.md));
    const size_t qsize = N / 8;
    if (L < 512) {
        *res = FFC_CHECK_BAD_LN_PAIR;
        return 0;
    }
    if ((qsize != 20 && qsize != 28 && qsize != 32) || mdsize < qsize) {
        *res = FFC_CHECK_BAD_N;
        return 0;
    }
    const bool verify = mode == FFC_PARAM_MODE_VERIFY;
    const unsigned flags = verify ? params->flags : 0;
    if (params->seed != nullptr && params->seedlen < qsize) {
        *res = FFC_CHECK_INVALID_SEED_SIZE;
        return 0;
    }
    // L is rounded up to a multiple of 64, so 1000 becomes 1024, and p is made with Lp bits.
    const size_t Lp = (L + 63) / 64 * 64;
    const int max_counter = static_cast<int>(4 * Lp - 1);
    if (!inputs_ready(params, verify, flags, res)) return 0;
    if (verify) {
        if (params->pcounter > max_counter) {
            *res = FFC_CHECK_INVALID_COUNTER;
            return 0;
        }
    }
    Pool pool(libctx);
    if ((run.mctx = EVP_MD_CTX_alloc()) == nullptr || pool.get() == nullptr) return 0;
    BN_CTX* ctx = pool.get();
    Frame f(ctx);
    BIGNUM* p = f.get();
    BIGNUM* q = f.get();
    BIGNUM* test = f.get();
    if (test == nullptr) return 0;
    // The four areas need 2 * qsize + 2 * mdsize bytes and fit because mdsize >= qsize was checked
    // above: qsize 20 and mdsize 32 need 104 of 116 bytes.
    run.buflen = 3 * mdsize + qsize;
    if ((run.buf = static_cast<unsigned char*>(VARL_zalloc(run.buflen))) == nullptr) return 0;
    unsigned char* seed = run.buf;            // qsize bytes
    unsigned char* copy = run.buf + qsize;    // qsize bytes
    unsigned char* u = copy + qsize;          // mdsize bytes
    unsigned char* u2 = u + mdsize;           // mdsize bytes
    int counter = 0;

    if (params->p == nullptr || (flags & FFC_PARAM_FLAG_VALIDATE_PQ)) {
        // The divisor is 160 whatever the digest. A longer digest only adds high bits that the
        // search cuts off: for Lp = 1024, n is 6 and seven digests give at least 1120 bits.
        const int n = static_cast<int>((Lp - 1) / 160);
        if (!BN_assign_word(test, 1) || !BN_lshift(test, test, static_cast<int>(Lp) - 1)) return 0;
        bool record_seed = params->seed != nullptr;
        for (int m = 0;;) {
            // q: U = H(seed) XOR H(seed + 1) (FIPS 186-2 appendix 2.2 steps 1 to 5).
            for (;;) {
                if (!BN_GENCB_invoke(cb, 0, m++)) return 0;
                // Only the first qsize bytes of a longer seed are used, and generation stores just
                // those back in the record.
                if (record_seed)
                    std::memcpy(seed, params->seed, qsize);
                else if (RAND_bytes_ex(libctx, seed, qsize, 0) != 1)
                    return 0;
                std::memcpy(copy, seed, qsize);
                increment_be(copy, qsize);
                if (!digest(&run, seed, qsize, u) || !digest(&run, copy, qsize, u2)) return 0;
                // The first qsize bytes of each digest are combined, where the FIPS 186-4 engine
                // takes the last ones.
                for (size_t i = 0; i < qsize; ++i) u[i] ^= u2[i];
                u[0] |= 0x80;
                u[qsize - 1] |= 0x01;
                if (BN_from_bytes_be(u, static_cast<int>(qsize), q) == nullptr) return 0;
                int r = BN_probable_prime_test(q, ctx, cb);
                if (r > 0) break;
                if (r < 0) return 0;
                if (verify) {
                    *res = FFC_CHECK_Q_NOT_PRIME;
                    return 0;
                }
                // Unlike the FIPS 186-4 engine, generation drops a recorded seed that fails and
                // goes on with random ones.
                record_seed = false;
            }
            if (!BN_GENCB_invoke(cb, 2, 0) || !BN_GENCB_invoke(cb, 3, 0)) return 0;
            // The search hashes seed + 2, seed + 3, ...: copy holds seed + 1.
            const int max = verify ? params->pcounter : max_counter;
            int r = varl_ffc_search_p(&run, ctx, copy, qsize, max, n, q, test, Lp, p, &counter, res, cb);
            if (r > 0) break;
            if (r < 0 || verify) return 0;
            record_seed = false;
            *res = 0;
        }
        if (verify) {
            if (counter != params->pcounter) {
                *res |= FFC_CHECK_COUNTER_MISMATCH;
                return 0;
            }
            if (BN_compare(p, params->p) != 0) {
                *res |= FFC_CHECK_P_MISMATCH;
                return 0;
            }
        }
    } else {
        if (BN_assign(p, params->p) == nullptr || BN_assign(q, params->q) == nullptr) return 0;
        counter = params->pcounter;
        if (params->seed != nullptr)
            std::memcpy(seed, params->seed, qsize);
        else
            seed = nullptr;
    }
    const bool verify_g = (flags & FFC_PARAM_FLAG_VALIDATE_G) != 0;
    if (verify && !verify_g) return 1;
    // canonical is passed as false, so a recorded generator index plays no part in this method.
    int r = finish_g(&run, ctx, params, mode, verify_g, false, p, q, seed, seed == nullptr ? 0 : qsize, counter,
                     res, cb);
    return r == 0 ? 0 : verify_g ? 2 : 1;
}

int varl_ffc_params_fips186_4_make(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int type, size_t L, size_t N,
                                   int* res, BN_GENCB* cb) {
    return varl_ffc_params_fips186_4_run(libctx, params, FFC_PARAM_MODE_GENERATE, type, L, N, res, cb);
}

int varl_ffc_params_fips186_2_make(VARL_LIBRARY_CONTEXT* libctx, ffc_params* params, int type, size_t L, size_t N,
                                   int* res, BN_GENCB* cb) {
    int r = varl_ffc_params_fips186_2_run(libctx, params, FFC_PARAM_MODE_GENERATE, type, L, N, res, cb);
    // The flag marks which method made the numbers; copies and exports of the record carry it on.
    if (r > 0) params->flags |= FFC_PARAM_FLAG_VALIDATE_LEGACY;
    return r;
}

int varl_ffc_params_fips186_4_check(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res,
                                    BN_GENCB* cb) {
    if (params == nullptr || params->p == nullptr || params->q == nullptr) return 0;
    // The cast only fits the signature shared with generation: in verify mode the engine writes
    // nothing to the record. L and N come from the numbers themselves.
    return varl_ffc_params_fips186_4_run(libctx, const_cast<ffc_params*>(params), FFC_PARAM_MODE_VERIFY, type,
                                         BN_bit_length(params->p), BN_bit_length(params->q), res, cb);
}

int varl_ffc_params_fips186_2_check(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res,
                                    BN_GENCB* cb) {
    if (params == nullptr || params->p == nullptr || params->q == nullptr) {
        *res = FFC_CHECK_INVALID_PQ;
        return 0;
    }
    return varl_ffc_params_fips186_2_run(libctx, const_cast<ffc_params*>(params), FFC_PARAM_MODE_VERIFY, type,
                                         BN_bit_length(params->p), BN_bit_length(params->q), res, cb);
}

}  // extern "C"
