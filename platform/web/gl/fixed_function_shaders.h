// GLSL ES 3.00 sources for the OpenGL layer: the fixed-function vertex stage and texture stage for one state
// combination each. The vertex stage writes what platform/glsl_es_fixed_function.h declares, so it links with
// the texture stage and with a program's own fragment shader alike.
#pragma once

#include <cstdint>
#include <string>

namespace platform::web {

constexpr int maxLights = 8;
constexpr int maxTextureUnits = 4;

// Attribute locations the vertex stage is linked with.
enum Attribute { positionAttribute = 0, normalAttribute, colourAttribute, texCoordAttribute0 };

struct VertexStageKey {
    bool lighting = false;
    uint8_t lights = 0;  // enabled lights, bit per light
    bool twoSided = false;
    bool normalize = false;
    uint32_t packed() const {
        return uint32_t(lighting) | uint32_t(lights) << 1 | uint32_t(twoSided) << 9 | uint32_t(normalize) << 10;
    }
};

// Texture environment modes as the key stores them.
enum EnvironmentMode : uint8_t { envModulate, envReplace, envDecal, envAdd, envBlend };

struct FragmentStageKey {
    uint8_t units = 0;  // units that texture the fragment, bit per unit
    uint8_t modes[maxTextureUnits] = {};
    uint32_t packed() const {
        uint32_t value = units;
        for (int unit = 0; unit < maxTextureUnits; ++unit) value |= uint32_t(modes[unit]) << (4 + 3 * unit);
        return value;
    }
};

std::string vertexStageSource(const VertexStageKey& key);
std::string fragmentStageSource(const FragmentStageKey& key);

}  // namespace platform::web
