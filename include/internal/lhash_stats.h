// Statistics texts of a hash table, for the printing entry points.
#ifndef TAMZEL_INTERNAL_LHASH_STATS_H
#define TAMZEL_INTERNAL_LHASH_STATS_H

#include "varnel/lhash.h"

namespace tamzel::lhash {

enum class Stats { summary, nodes, usage };

// A new text (VARL_free it) with the lines of one statistics kind, or NULL.
char* stats_text(const LHASH_TABLE* t, Stats kind);

}  // namespace tamzel::lhash

#endif
