// GLSL ES 3.00 sources for the OpenGL layer: the fixed-function vertex stage and texture stage for one state
// combination each, and the translation of a program's own GLSL 1.10 fragment shader to run after the
// layer's vertex stage, with the alpha test appended to both.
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
// A fragment shader written for GLSL 1.10 with fixed-function vertex processing (gl_Color, gl_TexCoord,
// gl_SecondaryColor, gl_Fog, gl_FogFragCoord, texture2D, texture2DProj, gl_FragColor), as GLSL ES 3.00
// reading the layer's vertex stage; the alpha test is appended.
std::string translatedFragmentShader(const std::string& source);

}  // namespace platform::web
