// Matrices: the three stacks of a context and the GL and GLU calls that load, multiply, push and pop them.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <GL/glu.h>

#include <cmath>
#include <cstring>

namespace platform::web {

// Element (row, column) lives at column * 4 + row. The product a * b applies b to a vertex first:
// with a scaling by 2 and b translating x by 3, r.m[12] is 6; swapped, it is 3.
Matrix multiply(const Matrix& a, const Matrix& b) {
    // The result is built apart from the operands, so a caller may assign it back over one of
    // them.
    Matrix r{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            r.m[column * 4 + row] = sum;
        }
    return r;
}

// Each out element is written while in is still being read, so the two must not overlap.
void transformPoint(const Matrix& a, const float in[4], float out[4]) {
    for (int row = 0; row < 4; ++row)
        out[row] = a.m[row] * in[0] + a.m[4 + row] * in[1] + a.m[8 + row] * in[2] + a.m[12 + row] * in[3];
}

// The inverse transpose of the upper 3 x 3 of a matrix, column-major: what normals are transformed with.
void normalMatrix(const Matrix& a, float out[9]) {
    const float* m = a.m;
    // Each cIJ is the cofactor of m[I * 4 + J], signs included, so the determinant below expands
    // along the first column. A scale of (2, 1, 1) has det 2 and cofactors 1, 2, 2 on the
    // diagonal, giving 0.5, 1, 1.
    const float c00 = m[5] * m[10] - m[9] * m[6], c01 = m[8] * m[6] - m[4] * m[10], c02 = m[4] * m[9] - m[8] * m[5];
    const float c10 = m[9] * m[2] - m[1] * m[10], c11 = m[0] * m[10] - m[8] * m[2], c12 = m[8] * m[1] - m[0] * m[9];
    const float c20 = m[1] * m[6] - m[5] * m[2], c21 = m[4] * m[2] - m[0] * m[6], c22 = m[0] * m[5] - m[4] * m[1];
    float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // A singular matrix has no inverse; dividing by 1 passes the plain cofactors on instead of
    // infinities or NaNs.
    if (det == 0.0f) det = 1.0f;
    // Cofactor matrix / det is the inverse transpose; stored column-major.
    const float r[9] = {c00, c01, c02, c10, c11, c12, c20, c21, c22};
    for (int i = 0; i < 9; ++i) out[i] = r[i] / det;
}

// Callers check cur first. The stack has at least one matrix because glPopMatrix keeps the last
// one. A push may reallocate the vector, so don't hold the reference across it.
Matrix& topMatrix() {
    switch (cur->matrixMode) {
    case GL_PROJECTION: return cur->projection.back();
    case GL_TEXTURE: return cur->textureMatrix.back();
    default: return cur->modelView.back();
    }
}
std::vector<Matrix>& matrixStack() {
    switch (cur->matrixMode) {
    case GL_PROJECTION: return cur->projection;
    case GL_TEXTURE: return cur->textureMatrix;
    default: return cur->modelView;
    }
}

}  // namespace platform::web

using namespace platform::web;

namespace {

// Multiplying on the right means the transform given last reaches the vertices first, as GL
// prescribes.
void multiplyTop(const Matrix& by) {
    Matrix& top = topMatrix();
    top = multiply(top, by);
}

}  // namespace

extern "C" {

void glMatrixMode(GLenum mode) {
    if (cur == nullptr) return;
    // Refusing other modes here lets the default case of the stack selection stand for the
    // model-view stack alone.
    if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) {
        setError(GL_INVALID_ENUM);
        return;
    }
    cur->matrixMode = mode;
}

void glLoadIdentity(void) {
    if (cur != nullptr) topMatrix() = Matrix::identity();
}

// The caller's 16 floats are column-major like Matrix, so they are copied without transposing.
void glLoadMatrixf(const GLfloat* m) {
    if (cur != nullptr && m != nullptr) std::memcpy(topMatrix().m, m, sizeof(Matrix::m));
}

void glMultMatrixf(const GLfloat* m) {
    if (cur == nullptr || m == nullptr) return;
    Matrix by;
    std::memcpy(by.m, m, sizeof(by.m));
    multiplyTop(by);
}

void glPushMatrix(void) {
    if (cur == nullptr) return;
    std::vector<Matrix>& stack = matrixStack();
    // The size counts the bottom matrix, so the model-view stack takes 31 pushes and the others 3
    // before overflow.
    if (stack.size() >= (cur->matrixMode == GL_MODELVIEW ? 32u : 4u)) {
        setError(GL_STACK_OVERFLOW);
        return;
    }
    stack.push_back(stack.back());
}

void glPopMatrix(void) {
    if (cur == nullptr) return;
    std::vector<Matrix>& stack = matrixStack();
    // The bottom matrix must stay, since topMatrix calls back() without checking for an empty
    // stack.
    if (stack.size() <= 1) {
        setError(GL_STACK_UNDERFLOW);
        return;
    }
    stack.pop_back();
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    if (cur == nullptr) return;
    Matrix t = Matrix::identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    multiplyTop(t);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    if (cur == nullptr) return;
    Matrix s = Matrix::identity();
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    multiplyTop(s);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    if (cur == nullptr) return;
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction to normalise, so the current matrix is left alone.
    if (length == 0.0f) return;
    x /= length;
    y /= length;
    z /= length;
    const float radians = angle * 3.14159265358979323846f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians), k = 1.0f - c;
    Matrix r = Matrix::identity();
    // Axis-angle rotation, filled in column by column. For 90 degrees about z, c = 0 and s = 1, so
    // m[1] = 1 and m[4] = -1: the x axis turns onto y.
    r.m[0] = x * x * k + c;
    r.m[1] = y * x * k + z * s;
    r.m[2] = x * z * k - y * s;
    r.m[4] = x * y * k - z * s;
    r.m[5] = y * y * k + c;
    r.m[6] = y * z * k + x * s;
    r.m[8] = x * z * k + y * s;
    r.m[9] = y * z * k - x * s;
    r.m[10] = z * z * k + c;
    multiplyTop(r);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
    // An empty range would divide by zero below; such a call changes nothing and records no error.
    if (cur == nullptr || left == right || bottom == top || zNear == zFar) return;
    Matrix o = Matrix::identity();
    // With left = 0 and right = 800, m[0] is 0.0025 and m[12] is -1, so x = 0 maps to -1 and x =
    // 800 to 1.
    o.m[0] = float(2.0 / (right - left));
    o.m[5] = float(2.0 / (top - bottom));
    o.m[10] = float(-2.0 / (zFar - zNear));
    o.m[12] = float(-(right + left) / (right - left));
    o.m[13] = float(-(top + bottom) / (top - bottom));
    o.m[14] = float(-(zFar + zNear) / (zFar - zNear));
    multiplyTop(o);
}

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    if (cur == nullptr) return;
    const double radians = fovy / 2 * 3.14159265358979323846 / 180;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    // This check must come before the divisions by sine, aspect and deltaZ.
    if (deltaZ == 0 || sine == 0 || aspect == 0) return;
    const double cotangent = std::cos(radians) / sine;
    Matrix p = Matrix::identity();
    p.m[0] = float(cotangent / aspect);
    p.m[5] = float(cotangent);
    p.m[10] = float(-(zFar + zNear) / deltaZ);
    // m[11] = -1 and m[15] = 0 make the clip w equal to -z. With zNear = 1 and zFar = 3, m[10] is
    // -2 and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    p.m[11] = -1;
    p.m[14] = float(-2 * zNear * zFar / deltaZ);
    p.m[15] = 0;
    multiplyTop(p);
}

void gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX, GLdouble centreY, GLdouble centreZ,
               GLdouble upX, GLdouble upY, GLdouble upZ) {
    if (cur == nullptr) return;
    double f[3] = {centreX - eyeX, centreY - eyeY, centreZ - eyeZ};
    double up[3] = {upX, upY, upZ};
    // A zero vector is left as it is, which avoids a division by zero.
    auto normalise = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l != 0)
            for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    normalise(f);
    double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    normalise(s);
    // The up axis is rebuilt from the side and forward axes, so the caller's up vector need not be
    // of unit length or perpendicular to the view.
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    Matrix m = Matrix::identity();
    // The axes form the rows of the rotation; forward is negated because the eye looks down -z.
    for (int i = 0; i < 3; ++i) {
        m.m[i * 4 + 0] = float(s[i]);
        m.m[i * 4 + 1] = float(u[i]);
        m.m[i * 4 + 2] = float(-f[i]);
    }
    multiplyTop(m);
    // This comes after the rotation is multiplied in, so vertices are first moved relative to the
    // eye and then turned.
    glTranslatef(float(-eyeX), float(-eyeY), float(-eyeZ));
}

}  // extern "C"
