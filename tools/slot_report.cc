// Lists the slots of interface "main" that no implementation fills yet and
// that no row keeps for a function to come.
#include <cstdio>
#include <vector>

#include "src/frame/tamzel_glue.h"

int main() {
    std::vector<bool> taken(tamzel::kMainSlots, false);
    for (unsigned s = 0; s < tamzel::kMainSlots; ++s)
        taken[s] = tamzel::tamzel_slot_fixed(s) || tamzel::tamzel_slot_retired(s);
    for (unsigned s : tamzel::slot::kKept) taken[s] = true;
    for (auto* e = tamzel::tamzel_slot_records_begin(); e != tamzel::tamzel_slot_records_end(); ++e)
        if (e->slot < tamzel::kMainSlots) taken[e->slot] = true;
    unsigned open = 0;
    for (unsigned s = 0; s < tamzel::kMainSlots;) {
        if (taken[s]) {
            ++s;
            continue;
        }
        unsigned e = s;
        while (e + 1 < tamzel::kMainSlots && !taken[e + 1]) ++e;
        if (e == s)
            std::printf("%u\n", s);
        else
            std::printf("%u-%u\n", s, e);
        open += e - s + 1;
        s = e + 1;
    }
    std::fprintf(stderr, "%u slots unassigned\n", open);
    return 0;
}
