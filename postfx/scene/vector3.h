// Three packed 32-bit floats, usable directly as an OpenGL vertex or normal array (three floats per element,
// stride 0), and the small vector operations of mesh preparation. All arithmetic is single precision, in the
// order written here; the mesh files library (vantry_mesh_files) is compiled without floating-point
// contraction, so that no multiply-add is fused and results do not depend on the compiler's choice.
#pragma once

struct Vector3 {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vector3) == 12, "Vector3 must be three tightly packed floats");

// a.x*b.x + a.y*b.y + a.z*b.z
float dot(const Vector3& a, const Vector3& b);
// out = a - b, component-wise; returns out.
Vector3& difference(Vector3& out, const Vector3& a, const Vector3& b);
// a = a + b, component-wise.
void addTo(Vector3& a, const Vector3& b);
// out = u x v; returns out. out may not alias u or v.
Vector3& cross(Vector3& out, const Vector3& u, const Vector3& v);
// v = s * v.
void scaleBy(Vector3& v, float s);
// Scales v to unit length. A vector whose squared length is not positive is scaled by that squared length,
// so a zero vector stays zero.
void normalise(Vector3& v);
