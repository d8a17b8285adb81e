// Interface "main": the fixed slots, the retired slots, and the vector table
// made from the slot records of the whole library.
#include <iterator>
#include <utility>
#include <cstdarg>

#include "src/frame/tamzel_base.h"
#include "src/frame/tamzel_glue.h"
#include "internal/slots.h"

using namespace amiga;

extern "C" const tamzel::SlotEntry __start_tamzel_slots[];
extern "C" const tamzel::SlotEntry __stop_tamzel_slots[];

namespace tamzel {

namespace {

constexpr std::pair<uint16_t, uint16_t> kRetired[] = {
    {9, 17}, {28, 28}, {46, 47}, {54, 55}, {61, 62}, {166, 167}, {187, 188}, {190, 191}, {211, 214},
    {216, 219}, {224, 226}, {228, 228}, {245, 246}, {257, 260}, {263, 275}, {290, 290}, {342, 342},
    {358, 358}, {370, 370}, {436, 436}, {449, 449}, {456, 463}, {478, 478}, {507, 507}, {522, 530},
    {534, 536}, {543, 564}, {566, 569}, {571, 576}, {580, 581}, {583, 595}, {597, 621}, {686, 687},
    {689, 691}, {693, 694}, {696, 696}, {754, 754}, {756, 757}, {830, 830}, {867, 868}, {874, 928},
    {960, 960}, {964, 964}, {999, 999}, {1131, 1133}, {1184, 1184}, {1345, 1346}, {1355, 1357},
    {1389, 1389}, {1437, 1438}, {1487, 1495}, {1539, 1539}, {1552, 1553}, {1578, 1582}, {1640, 1641},
    {1815, 1816}, {1896, 1896}, {2005, 2006}, {2257, 2257}, {2259, 2259}, {2275, 2275}, {2289, 2289},
    {2293, 2293}, {2311, 2347}, {2466, 2466}, {2475, 2478}, {2491, 2492}, {2501, 2505}, {2525, 2526},
    {2561, 2561}, {2563, 2563}, {2640, 2640}, {2648, 2649}, {2697, 2699}, {2715, 2715}, {2717, 2717},
    {2722, 2722}, {2724, 2724}, {2726, 2726}, {2728, 2728}, {2739, 2740}, {2742, 2796}, {2827, 2827},
    {2846, 2846}, {2858, 2859}, {2862, 2862}, {2864, 2864}, {2866, 2867}, {2873, 2875}, {2877, 2879},
    {2881, 2882}, {2889, 2889}, {2893, 2893}, {2895, 2895}, {2900, 2900}, {2908, 2908}, {2910, 2912},
    {2916, 2916}, {2920, 2920}, {2922, 2922}, {2924, 2924}, {2927, 2927}, {2933, 2934}, {2936, 2936},
    {2940, 2940}, {2943, 2943}, {2946, 2951}, {2953, 2953}, {2957, 2957}, {2959, 2959}, {2961, 2964},
    {2966, 2966}, {2970, 2970}, {2972, 2972}, {2974, 2974}, {2976, 2978}, {2980, 2980}, {2982, 2985},
    {2988, 2988}, {2990, 2990}, {2992, 2993}, {2997, 2998}, {3043, 3043}, {3085, 3085}, {3205, 3205},
    {3211, 3211}, {3219, 3219}, {3229, 3230}, {3243, 3243}, {3245, 3283}, {3296, 3296}, {3301, 3301},
    {3308, 3309}, {3315, 3316}, {3321, 3321}, {3330, 3330}, {3345, 3345}, {3359, 3360}, {3363, 3363},
    {3366, 3366}, {3368, 3369}, {3372, 3372}, {3385, 3386}, {3389, 3389}, {3391, 3391}, {3393, 3394},
    {3439, 3439}, {3450, 3450}, {3452, 3452}, {3458, 3458}, {3467, 3467}, {3474, 3474}, {3488, 3488},
    {3494, 3494}, {3504, 3504}, {3508, 3508}, {3562, 3562}, {3567, 3567}, {3569, 3569}, {3599, 3599},
    {3624, 3624}, {3652, 3652}, {3662, 3662}, {3665, 3665}, {3710, 3710}, {3723, 3723}, {3731, 3731},
    {3737, 3737}, {3786, 3786}, {3808, 3808}, {3821, 3822}, {3859, 3859}, {3907, 3908}, {3912, 3912},
    {3922, 3922}, {3925, 3925}, {3958, 3966}, {4014, 4014}, {4019, 4021}, {4024, 4024}, {4076, 4076},
    {4078, 4078}, {4083, 4083}, {4152, 4152}, {4160, 4160}, {4370, 4370}, {4464, 4464}, {4772, 4776},
    {4916, 4916}, {5012, 5012}, {5014, 5014}, {5017, 5017}, {5019, 5020}, {5023, 5023}, {5148, 5158},
    {5172, 5172}, {5182, 5182}, {5228, 5229}, {5279, 5280}, {5299, 5299}, {5305, 5305}, {5356, 5356},
    {5370, 5371}, {5386, 5386}, {5460, 5467},
};

constexpr unsigned retired_count() {
    unsigned n = 0;
    for (auto [lo, hi] : kRetired) n += hi - lo + 1u;
    return n;
}
static_assert(retired_count() == 618);

constexpr bool ranges_ordered() {
    for (size_t i = 0; i + 1 < std::size(kRetired); ++i)
        if (kRetired[i].second >= kRetired[i + 1].first || kRetired[i].first > kRetired[i].second) return false;
    return true;
}
static_assert(ranges_ordered());

ULONG main_obtain(Interface*) { return 0; }
ULONG main_release(Interface*) { return 0; }
APTR main_empty(Interface*) { return nullptr; }
Interface* main_reserved(Interface* self) { return self; }

ULONG retired_entry(Interface* self) {
    DataScope scope(self->Data.EnvironmentVector);
    return 0;
}

ULONG unassigned_entry(Interface* self) { return retired_entry(self); }

// The variable-argument forms read tag pairs into an array; a list that ends
// with TAG_MORE continues where that item points.
constexpr unsigned kMaxVarTags = 64;

uint32_t read_var_tags(va_list ap, TagItem (&out)[kMaxVarTags]) {
    for (unsigned i = 0; i < kMaxVarTags; ++i) {
        out[i].ti_Tag = va_arg(ap, Tag);
        if (out[i].ti_Tag == TAG_DONE) {
            out[i].ti_Data = 0;
            return 0;
        }
        out[i].ti_Data = va_arg(ap, uintptr_t);
        if (out[i].ti_Tag == TAG_MORE) return 0;
    }
    return 1;  // too long: refused
}

uint32_t tamzel_task_attach_tags(Interface* self, ...) {
    TagItem tags[kMaxVarTags];
    va_list ap;
    va_start(ap, self);
    uint32_t bad = read_var_tags(ap, tags);
    va_end(ap);
    if (bad) return 1;
    DataScope scope(self->Data.EnvironmentVector);
    return tamzel_task_attach(tags);
}

uint32_t tamzel_task_detach_tags(Interface* self, ...) {
    DataScope scope(self->Data.EnvironmentVector);
    return tamzel_task_detach(nullptr);
}

TAMZEL_SHARED(VecFn, main_vectors[kMainSlots + 1], {});

}  // namespace

TAMZEL_SLOT(5, tamzel_task_attach);
TAMZEL_SLOT(7, tamzel_task_detach);

bool tamzel_slot_retired(unsigned slot) {
    for (auto [lo, hi] : kRetired)
        if (slot >= lo && slot <= hi) return true;
    return false;
}

bool tamzel_slot_fixed(unsigned slot) { return slot <= 8; }

VecFn tamzel_unassigned_entry() { return reinterpret_cast<VecFn>(&unassigned_entry); }

const SlotEntry* tamzel_slot_records_begin() { return __start_tamzel_slots; }
const SlotEntry* tamzel_slot_records_end() { return __stop_tamzel_slots; }

void tamzel_fill_main_vectors() {
    VecFn unassigned = tamzel_unassigned_entry();
    for (unsigned i = 0; i < kMainSlots; ++i)
        main_vectors[i] = tamzel_slot_retired(i) ? reinterpret_cast<VecFn>(&retired_entry) : unassigned;
    main_vectors[0] = reinterpret_cast<VecFn>(&main_obtain);
    main_vectors[1] = reinterpret_cast<VecFn>(&main_release);
    main_vectors[2] = reinterpret_cast<VecFn>(&main_empty);
    main_vectors[3] = reinterpret_cast<VecFn>(&main_empty);
    main_vectors[4] = reinterpret_cast<VecFn>(&main_reserved);
    main_vectors[6] = reinterpret_cast<VecFn>(&tamzel_task_attach_tags);
    main_vectors[8] = reinterpret_cast<VecFn>(&tamzel_task_detach_tags);
    for (const SlotEntry* e = __start_tamzel_slots; e != __stop_tamzel_slots; ++e)
        if (e->slot < kMainSlots && !tamzel_slot_retired(static_cast<unsigned>(e->slot)))
            main_vectors[e->slot] = e->fn;
    main_vectors[kMainSlots] = VEC_END;
}

const VecFn* tamzel_main_vectors() { return main_vectors; }

}  // namespace tamzel
