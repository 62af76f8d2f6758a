/*
 * Builds GLSL ES 3.00 source text by appending strings, with the key deciding which pieces go in,
 * so a shader holds no branches for state that is off. The vertex stage turns attributes and layer
 * uniforms into colours, texture coordinates and a fog distance. The fragment stage starts from
 * the primary colour, passes it through the texturing units and ends with the alpha test. The two
 * meet only through the varyings' names and types, so a change to an output here must be matched
 * in the shared fragment interface. Nothing is compiled here.
 */
#include "platform/web/gl/fixed_function_shaders.h"

#include "platform/glsl_es_fixed_function.h"

namespace platform::web {
namespace {

// What every fragment stage reads: the vertex stage's outputs, the alpha test and the fog parameters.
std::string fragmentPrelude() { return std::string("#version 300 es\n") + glslEsFixedFunctionInterface; }

}  // namespace

// The fixed locations follow the Attribute enum: texCoordAttribute0 is 3, so the coordinates of
// units 0 to 3 sit at locations 3 to 6.
std::string vertexStageSource(const VertexStageKey& key) {
    std::string s = R"(#version 300 es
precision highp float;
layout(location = 0) in vec4 vtrPosition;
layout(location = 1) in vec3 vtrNormal;
layout(location = 2) in vec4 vtrColour;
layout(location = 3) in vec4 vtrTexCoord0;
layout(location = 4) in vec4 vtrTexCoord1;
layout(location = 5) in vec4 vtrTexCoord2;
layout(location = 6) in vec4 vtrTexCoord3;
uniform mat4 vtrModelView;
uniform mat4 vtrProjection;
uniform mat3 vtrNormalMatrix;
out vec4 vtrFrontColour;
out vec4 vtrBackColour;
out vec4 vtrSecondaryColour;
out vec4 vtrTexCoord[4];
out float vtrFogCoord;
)";
    if (key.lighting) {
        s += R"(struct VtrLight { vec4 ambient; vec4 diffuse; vec4 specular; vec4 position; vec3 spotDirection;
    float spotExponent; float spotCosCutoff; vec3 attenuation; };
struct VtrMaterial { vec4 ambient; vec4 diffuse; vec4 specular; vec4 emission; float shininess; };
uniform VtrLight vtrLights[8];
uniform VtrMaterial vtrMaterials[2];
uniform vec4 vtrSceneAmbient;
vec4 vtrLit(vec3 n, vec3 eye, VtrMaterial m) {
    vec3 c = m.emission.rgb + m.ambient.rgb * vtrSceneAmbient.rgb;
)";
        // The loop runs here, not in the shader: each enabled light gets a block of its own with a
        // constant index. With lights = 5 (binary 101) only lights 0 and 2 are written out.
        for (int light = 0; light < maxLights; ++light) {
            if (!(key.lights & (1u << light))) continue;
            const std::string l = "vtrLights[" + std::to_string(light) + "]";
            // A position with w = 0 is a direction, with no attenuation or spot. The 1e-20 floor
            // avoids dividing by zero for a vertex exactly at the light. A spotCosCutoff of -1,
            // the cosine of 180 degrees, skips the cone test. The halfway vector takes the viewer
            // along +z, not towards the vertex's own eye position.
            s += "    {\n"
                 "        vec3 toLight;\n"
                 "        float factor = 1.0;\n"
                 "        if (" +
                 l +
                 ".position.w != 0.0) {\n"
                 "            vec3 d = " +
                 l + ".position.xyz / " + l +
                 ".position.w - eye;\n"
                 "            float distance = length(d);\n"
                 "            toLight = d / max(distance, 1e-20);\n"
                 "            factor = 1.0 / (" +
                 l + ".attenuation.x + " + l + ".attenuation.y * distance + " + l +
                 ".attenuation.z * distance * distance);\n"
                 "            if (" +
                 l +
                 ".spotCosCutoff > -1.0) {\n"
                 "                float spot = dot(-toLight, normalize(" +
                 l +
                 ".spotDirection));\n"
                 "                factor *= spot < " +
                 l + ".spotCosCutoff ? 0.0 : pow(max(spot, 0.0), " + l +
                 ".spotExponent);\n"
                 "            }\n"
                 "        } else {\n"
                 "            toLight = normalize(" +
                 l +
                 ".position.xyz);\n"
                 "        }\n"
                 "        float diffuse = max(dot(n, toLight), 0.0);\n"
                 "        vec3 halfway = normalize(toLight + vec3(0.0, 0.0, 1.0));\n"
                 "        float specular = diffuse > 0.0 ? pow(max(dot(n, halfway), 0.0), m.shininess) : 0.0;\n"
                 "        c += factor * (" +
                 l + ".ambient.rgb * m.ambient.rgb + diffuse * " + l + ".diffuse.rgb * m.diffuse.rgb + specular * " +
                 l +
                 ".specular.rgb * m.specular.rgb);\n"
                 "    }\n";
        }
        // Clamping waits until every light is summed. Alpha comes from the material's diffuse
        // alone.
        s += "    return vec4(clamp(c, 0.0, 1.0), clamp(m.diffuse.a, 0.0, 1.0));\n}\n";
    }
    s += "void main() {\n"
         "    vec4 eye = vtrModelView * vtrPosition;\n"
         "    gl_Position = vtrProjection * eye;\n";
    // Without key.normalize the normal keeps whatever length the matrix gives it, and that scales
    // the diffuse term. The back colour needs a second lighting pass only when two-sided, with the
    // normal flipped and material 1.
    if (key.lighting) {
        s += std::string("    vec3 n = vtrNormalMatrix * vtrNormal;\n") +
             (key.normalize ? "    n = normalize(n);\n" : "") +
             "    vec3 eyePoint = eye.xyz / eye.w;\n"
             "    vtrFrontColour = vtrLit(n, eyePoint, vtrMaterials[0]);\n" +
             (key.twoSided ? "    vtrBackColour = vtrLit(-n, eyePoint, vtrMaterials[1]);\n"
                           : "    vtrBackColour = vtrFrontColour;\n");
    } else {
        s += "    vtrFrontColour = clamp(vtrColour, 0.0, 1.0);\n"
             "    vtrBackColour = vtrFrontColour;\n";
    }
    // These outputs are written whatever the key says, so a fragment shader may read any of them.
    // The fog distance is positive in front of the eye: eye z = -5 gives 5.
    s += "    vtrSecondaryColour = vec4(0.0);\n"
         "    vtrTexCoord[0] = vtrTexCoord0;\n"
         "    vtrTexCoord[1] = vtrTexCoord1;\n"
         "    vtrTexCoord[2] = vtrTexCoord2;\n"
         "    vtrTexCoord[3] = vtrTexCoord3;\n"
         "    vtrFogCoord = abs(eye.z);\n"
         "}\n";
    return s;
}

std::string fragmentStageSource(const FragmentStageKey& key) {
    std::string s = fragmentPrelude();
    for (int unit = 0; unit < maxTextureUnits; ++unit)
        if (key.units & (1u << unit)) s += "uniform sampler2D vtrTexture" + std::to_string(unit) + ";\n";
    s += "void main() {\n    vec4 c = vtrPrimaryColour();\n";
    // Units run in ascending order and each one works on the colour left by the one before, so the
    // order changes the result.
    for (int unit = 0; unit < maxTextureUnits; ++unit) {
        if (!(key.units & (1u << unit))) continue;
        const std::string u = std::to_string(unit);
        // textureProj divides by the fourth coordinate: (2, 1, 0, 2) samples at (1, 0.5).
        s += "    {\n        vec4 t = textureProj(vtrTexture" + u + ", vtrTexCoord[" + u + "]);\n";
        // Decal leaves the incoming alpha alone, while replace takes the texture's. Add saturates
        // the colour, so 0.7 + 0.6 gives 1.0, but still multiplies alpha. Modulate is handled by
        // the default case.
        switch (key.modes[unit]) {
        case envReplace: s += "        c = t;\n"; break;
        case envDecal: s += "        c.rgb = mix(c.rgb, t.rgb, t.a);\n"; break;
        case envAdd: s += "        c = vec4(min(c.rgb + t.rgb, 1.0), c.a * t.a);\n"; break;
        case envBlend: s += "        c = vec4(c.rgb * (1.0 - t.rgb), c.a * t.a);\n"; break;
        default: s += "        c *= t;\n"; break;
        }
        s += "    }\n";
    }
    // The alpha test sees the colour after the last unit, not the primary colour.
    s += "    vtrFragColour = c;\n"
         "    if (!vtrAlphaPasses(c.a)) discard;\n"
         "}\n";
    return s;
}

}  // namespace platform::web
