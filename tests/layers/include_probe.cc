// Compiled by the layer tests (tests/CMakeLists.txt) with one layer's include
// directories: the header TAMZEL_PROBE_HEADER names is found, or refused
// because it belongs to another layer.
#include TAMZEL_PROBE_HEADER

int main() { return 0; }
