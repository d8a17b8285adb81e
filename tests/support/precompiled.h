// Headers nearly every test file includes, parsed once per build (the
// support library precompiles them; every test program reuses the result).
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
