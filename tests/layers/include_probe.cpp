// One include, as a layer above the platform would write it; the tests in this folder build it with the
// include roots of a postfx library and check whether the header is found.
#include VANTRY_PROBED_HEADER
