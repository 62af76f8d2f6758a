/*
 * Small float vector operations that write their result through a reference to the caller's
 * vector; normalise is built from dot and scaleBy.
 */
#include "postfx/scene/vector3.h"

#include <cmath>

float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3& difference(Vector3& out, const Vector3& a, const Vector3& b) {
    out.x = a.x - b.x;
    out.y = a.y - b.y;
    out.z = a.z - b.z;
    return out;
}

void addTo(Vector3& a, const Vector3& b) {
    a.x = a.x + b.x;
    a.y = a.y + b.y;
    a.z = a.z + b.z;
}

Vector3& cross(Vector3& out, const Vector3& u, const Vector3& v) {
    out.x = u.y * v.z - u.z * v.y;
    out.y = u.z * v.x - u.x * v.z;
    out.z = u.x * v.y - u.y * v.x;
    return out;
}

void scaleBy(Vector3& v, float s) {
    v.x = s * v.x;
    v.y = s * v.y;
    v.z = s * v.z;
}

void normalise(Vector3& v) {
    const float d = dot(v, v);
    if (d > 0.0f) {
        const float length = std::sqrt(d);
        scaleBy(v, 1.0f / length);
    } else {
        // Reached when d is zero, and also when it is NaN, since that comparison is false; no
        // division by zero happens, and a NaN spreads to all three components.
        scaleBy(v, d);
    }
}
