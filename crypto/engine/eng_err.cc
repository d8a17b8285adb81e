// Reason texts of the engines.
#include "internal/engine_impl.h"
#include "internal/err.h"

namespace {

#define ENGINE_TEXT(r, t) {ERR_PACK_CODE(ERR_LIB_ENGINE, r), t}
// The loader checks the first row for an earlier registration.
const ERR_TEXT_PAIR kEngineReasons[] = {
    ENGINE_TEXT(100, "already loaded"),
    ENGINE_TEXT(101, "unimplemented public key method"),
    ENGINE_TEXT(102, "engine configuration error"),
    ENGINE_TEXT(103, "conflicting engine id"),
    ENGINE_TEXT(104, "DSO failure"),
    ENGINE_TEXT(105, "engine is not in the list"),
    ENGINE_TEXT(106, "finish failed"),
    ENGINE_TEXT(108, "'id' or 'name' missing"),
    ENGINE_TEXT(109, "init failed"),
    ENGINE_TEXT(110, "internal list error"),
    ENGINE_TEXT(112, "not loaded"),
    ENGINE_TEXT(116, "no such engine"),
    ENGINE_TEXT(117, "not initialised"),
    ENGINE_TEXT(119, "ctrl command not implemented"),
    ENGINE_TEXT(120, "no control function"),
    ENGINE_TEXT(125, "no load function"),
    ENGINE_TEXT(128, "failed loading private key"),
    ENGINE_TEXT(129, "failed loading public key"),
    ENGINE_TEXT(130, "no reference"),
    ENGINE_TEXT(132, "dso not found"),
    ENGINE_TEXT(133, "argument is not a number"),
    ENGINE_TEXT(134, "cmd not executable"),
    ENGINE_TEXT(135, "command takes input"),
    ENGINE_TEXT(136, "command takes no input"),
    ENGINE_TEXT(137, "invalid cmd name"),
    ENGINE_TEXT(138, "invalid cmd number"),
    ENGINE_TEXT(143, "invalid argument"),
    ENGINE_TEXT(144, "no index"),
    ENGINE_TEXT(145, "version incompatibility"),
    ENGINE_TEXT(146, "unimplemented cipher"),
    ENGINE_TEXT(147, "unimplemented digest"),
    ENGINE_TEXT(148, "engines section error"),
    ENGINE_TEXT(149, "engine section error"),
    ENGINE_TEXT(150, "invalid string"),
    ENGINE_TEXT(151, "invalid init value"),
    {0, nullptr},
};
#undef ENGINE_TEXT

}  // namespace

extern "C" {

int varl_engine_error_texts_load(void) { return varl_error_table_load(kEngineReasons); }
int ERR_load_ENGINE_texts(void) { return varl_engine_error_texts_load(); }

}  // extern "C"
