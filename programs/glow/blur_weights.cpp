/*
 * Computes an exponential fall-off; dividing by 2.0 keeps the halves, so distance 1 gives about
 * 0.61.
 */
#include "programs/glow/blur_weights.h"

#include <cmath>

float blurWeight(int distance) { return static_cast<float>(std::exp(-distance / 2.0)); }
