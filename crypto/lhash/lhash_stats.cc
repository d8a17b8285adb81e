// Statistics lines of a hash table. The table keeps no operation counters,
// so those lines always show 0.
#include <cstring>

#include "internal/lhash_stats.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "varnel/bio.h"

namespace tamzel::lhash {
namespace {

// Builds printable reports about a hash table and writes them to a BIO. The three exported
// functions differ in the report kind they hand to print, which gets a heap text from stats_text,
// writes it in one call and frees it. stats_text grows that text line by line through append, so
// running out of memory anywhere drops the whole report instead of printing part of it. The table
// is only read.
constexpr const char* kZeroCounters =
    "num_expands           = 0\n"
    "num_expand_reallocs   = 0\n"
    "num_contracts         = 0\n"
    "num_contract_reallocs = 0\n"
    "num_hash_calls        = 0\n"
    "num_comp_calls        = 0\n"
    "num_insert            = 0\n"
    "num_replace           = 0\n"
    "num_delete            = 0\n"
    "num_no_delete         = 0\n"
    "num_retrieve          = 0\n"
    "num_retrieve_miss     = 0\n"
    "num_hash_comps        = 0\n";

// An empty bucket is a null head, which gives 0.
unsigned long chain_length(const LHASH_NODE* n) {
    unsigned long k = 0;
    for (; n; n = n->next) ++k;
    return k;
}

// Appends formatted text to a heap text.
bool append(char** text, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool append(char** text, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    fmt::Args args(ap);
    char* line = fmt::format_alloc(format, args);
    va_end(ap);
    if (!line) return false;
    // The end is found again with strlen on every call, so the cost of a long report grows with
    // the square of its length.
    size_t old = *text ? std::strlen(*text) : 0, add = std::strlen(line);
    // The result goes into a separate variable because a failed realloc leaves the old block
    // valid, and the caller still has to free it through *text.
    auto* grown = static_cast<char*>(VARL_realloc(*text, old + add + 1));
    if (grown) std::memcpy(grown + old, line, add + 1);
    // The formatted line is freed before the result is tested, so neither outcome leaks it.
    VARL_free(line);
    if (!grown) return false;
    *text = grown;
    return true;
}

}  // namespace

char* stats_text(const LHASH_TABLE* t, Stats kind) {
    char* text = VARL_strdup("");
    // ok holds the first failure; the && chains and the loop condition then skip the remaining
    // appends.
    bool ok = text != nullptr;
    switch (kind) {
    case Stats::summary:
        ok = ok && append(&text, "num_items             = %lu\n", static_cast<unsigned long>(t->count)) &&
             append(&text, "num_nodes             = %u\n", t->active) &&
             append(&text, "num_alloc_nodes       = %u\n", t->allocated) && append(&text, "%s", kZeroCounters);
        break;
    case Stats::nodes:
        for (uint32_t i = 0; ok && i < t->active; ++i)
            ok = append(&text, "node %6u -> %3u\n", i, static_cast<unsigned>(chain_length(t->buckets[i])));
        break;
    case Stats::usage: {
        unsigned long used = 0, n = t->count, b = t->active;
        for (uint32_t i = 0; i < t->active; ++i)
            if (t->buckets[i]) ++used;
        ok = ok && append(&text, "%lu nodes used out of %u\n", used, t->active) && append(&text, "%lu items\n", n);
        // A used bucket implies active is above 0, so this one test guards the divisions by both
        // used and b. Fractions are cut, not rounded: 10 items in 8 buckets with 6 used print load
        // 1.25 and actual load 1.66.
        if (ok && used > 0)
            ok = append(&text, "load %d.%02d  actual load %d.%02d\n", static_cast<int>(n / b),
                        static_cast<int>((n % b) * 100 / b), static_cast<int>(n / used),
                        static_cast<int>((n % used) * 100 / used));
        break;
    }
    }
    if (!ok) {
        VARL_free(text);
        return nullptr;
    }
    return text;
}

}  // namespace tamzel::lhash

namespace {

void print(const LHASH_TABLE* t, BIO* out, tamzel::lhash::Stats kind) {
    // A null table and a failed report both end silently, as the exported functions have no return
    // value.
    if (!t) return;
    char* text = tamzel::lhash::stats_text(t, kind);
    if (!text) return;
    BIO_write_bytes(out, text, static_cast<int>(std::strlen(text)));
    VARL_free(text);
}

}  // namespace

extern "C" {

void lhash_print_stats(const LHASH_TABLE* t, BIO* out) { print(t, out, tamzel::lhash::Stats::summary); }
void lhash_print_node_stats(const LHASH_TABLE* t, BIO* out) { print(t, out, tamzel::lhash::Stats::nodes); }
void lhash_print_usage_stats(const LHASH_TABLE* t, BIO* out) { print(t, out, tamzel::lhash::Stats::usage); }

}  // extern "C"

TAMZEL_SLOT(lhash_print_stats, lhash_print_stats);
TAMZEL_SLOT(lhash_print_node_stats, lhash_print_node_stats);
TAMZEL_SLOT(lhash_print_usage_stats, lhash_print_usage_stats);
