// Engines made by the tests: owners that release them, callbacks that count,
// a command table, and readers of the error queue.
#ifndef TAMZEL_TESTS_ENGINE_SUPPORT_H
#define TAMZEL_TESTS_ENGINE_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/err.h"
#include "varnel/engine.h"
#include "varnel/err.h"

namespace engine_test {

// One structural reference, dropped at the end of the scope.
struct Owned {
    ENGINE* e = nullptr;
    Owned() = default;
    explicit Owned(ENGINE* x) : e(x) {}
    Owned(Owned&& o) noexcept : e(o.e) { o.e = nullptr; }
    Owned& operator=(Owned&&) = delete;
    ~Owned() {
        if (e) ENGINE_release(e);
    }
};

inline Owned make(const char* id, const char* name) {
    ENGINE* e = ENGINE_new();
    EXPECT_NE(e, nullptr);
    if (id) ENGINE_set_id(e, id);
    if (name) ENGINE_set_name(e, name);
    return Owned(e);
}

// Whether the queue holds an engine error with the reason; empties it.
inline bool queue_has(int reason) {
    bool found = false;
    while (uint32_t code = ERR_take_oldest_code())
        found |= ERR_LIBRARY_ID(code) == ERR_LIB_ENGINE && static_cast<int>(ERR_REASON_ID(code)) == reason;
    return found;
}

// The engine reasons on the queue, oldest first; empties it.
inline std::vector<int> reasons_taken() {
    std::vector<int> out;
    while (uint32_t code = ERR_take_oldest_code())
        if (ERR_LIBRARY_ID(code) == ERR_LIB_ENGINE) out.push_back(static_cast<int>(ERR_REASON_ID(code)));
    return out;
}

// Callback counts kept in the engine's extra data slot 0 stand-in: a
// pointer the callbacks find through a small registry.
struct Counters {
    int init = 0;
    int finish = 0;
    int destroy = 0;
    int init_result = 1;
};

inline std::vector<std::pair<ENGINE*, Counters*>>& counter_registry() {
    static std::vector<std::pair<ENGINE*, Counters*>> r;
    return r;
}
inline Counters* counters_of(ENGINE* e) {
    for (auto& [k, v] : counter_registry())
        if (k == e) return v;
    return nullptr;
}
inline int count_init(ENGINE* e) {
    Counters* c = counters_of(e);
    if (!c) return 1;
    c->init++;
    return c->init_result;
}
inline int count_finish(ENGINE* e) {
    if (Counters* c = counters_of(e)) c->finish++;
    return 1;
}
inline int count_destroy(ENGINE* e) {
    if (Counters* c = counters_of(e)) c->destroy++;
    return 1;
}
inline void attach_counters(ENGINE* e, Counters* c) {
    counter_registry().push_back({e, c});
    ENGINE_assign_init(e, &count_init);
    ENGINE_assign_finish(e, &count_finish);
    ENGINE_assign_destroy(e, &count_destroy);
}

inline struct evp_pkey_st* null_key_loader(ENGINE*, const char*, struct ui_method_st*, void*) { return nullptr; }

// An engine with a command table of its own.
constexpr int kCmdNumber = 200, kCmdString = 201, kCmdNoInput = 202, kCmdInternal = 203;
inline constexpr ENGINE_CMD_DEF kCommands[] = {
    {kCmdNumber, "NUMBER", "a number", ENGINE_CMD_FLAG_NUMERIC},
    {kCmdString, "TEXT", "a string", ENGINE_CMD_FLAG_STRING},
    {kCmdNoInput, "GO", nullptr, ENGINE_CMD_FLAG_NO_INPUT},
    {kCmdInternal, "INTERNAL", "not by string", ENGINE_CMD_FLAG_INTERNAL},
    {0, nullptr, nullptr, 0},
};

struct CtrlLog {
    int last_cmd = 0;
    long last_i = 0;
    std::string last_text;
};
inline CtrlLog*& current_log() {
    static CtrlLog* log = nullptr;
    return log;
}
inline int logging_ctrl(ENGINE*, int cmd, long i, void* p, void (*)(void)) {
    if (CtrlLog* log = current_log()) {
        log->last_cmd = cmd;
        log->last_i = i;
        log->last_text = p ? static_cast<const char*>(p) : "";
    }
    return 1;
}

inline Owned make_with_commands(const char* id, CtrlLog* log = nullptr) {
    Owned o = make(id, "commands");
    current_log() = log;
    ENGINE_assign_ctrl(o.e, &logging_ctrl);
    ENGINE_assign_cmd_table(o.e, kCommands);
    return o;
}

}  // namespace engine_test

#endif
