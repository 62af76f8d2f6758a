// The glow's blur: seven taps per pass with weights exp(-i/2) at the distances 0 to 3 texels.
#pragma once

// The weight of a tap i texels away (0 to 3), rounded to single precision.
float blurWeight(int distance);
