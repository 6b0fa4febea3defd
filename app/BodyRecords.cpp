// SPDX-License-Identifier: MIT
#include "app/BodyRecords.h"

#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace Unit1 {

using namespace tumbler;

namespace {

// Returns false at the first NaN or infinity among V[0] to V[N-1]; N of 0 gives true.
bool AllFinite(const float* V, int N) {
    for (int I = 0; I < N; ++I)
        if (!std::isfinite(V[I])) return false;
    return true;
}

// Builds the message as Kind, Index and Name in double quotes, then What. Name goes in as it
// stands, quotes included.
[[noreturn]] void RaiseRecord(const char* Kind, int Index, const std::string& Name, const std::string& What) {
    throw Exception(std::string(Kind) + " " + std::to_string(Index) + " \"" + Name +
                    "\" cannot be simulated: " + What);
}

// Each side is printed with %g, so Prefix "its box size" and size (1, 0.5, 2) give "its box size 1
// x 0.5 x 2". Text longer than the 128-byte buffer is cut short.
std::string SizeText(const char* Prefix, const TAffineVector& S) {
    char Text[128];
    std::snprintf(Text, sizeof Text, "%s %g x %g x %g", Prefix, static_cast<double>(S[0]),
                  static_cast<double>(S[1]), static_cast<double>(S[2]));
    return Text;
}

std::string LimitText(float V) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%g", static_cast<double>(V));
    return Text;
}

// A side of exactly 0 passes. Any other side must lie in range, and the range test is negated so
// that a NaN side fails too: 2e-7 fails, 0 and 1 pass.
bool SidesWithinLimits(const TAffineVector& S) {
    for (const float Side : S)
        if (Side != 0 && !(Side >= kSmallestBoxSide && Side <= kLargestBoxSide)) return false;
    return true;
}

std::string SidesOutsideText() {
    return "has a side outside the box sides the engines simulate soundly (0, or " +
           LimitText(kSmallestBoxSide) + " to " + LimitText(kLargestBoxSide) + ")";
}

// The index is checked only by the assert, so a release build reads out of range for a bad
// BodyIndex.
const UQuarnUtilsA1::TQRN1Body& BodyRecord(int BodyIndex) {
    assert(BodyIndex >= 0 && BodyIndex < static_cast<int>(GLFileQRN::Bodys.size()));
    return GLFileQRN::Bodys[static_cast<size_t>(BodyIndex)];
}

} // namespace

bool IsWorldBody(const std::string& Name) {
    return SameText(Name, "World");
}

TMatrix4f QuaternionToSceneMatrix(const TVector4f& Q) {
    double X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    const double Length = std::sqrt(X * X + Y * Y + Z * Z + W * W);
    assert(std::isfinite(Length) && "the quaternion must be finite");
    // A zero or vanishing quaternion gives the identity rather than dividing by its length.
    if (Length <= kDegenerateQuaternionLength) return IdentityHmgMatrix();
    X /= Length;
    Y /= Length;
    Z /= Length;
    W /= Length;
    const auto F = [](double V) { return static_cast<float>(V); };
    // Rows are the rotated axes in row-vector form. For example, Q = (0, 0, 1, 1) normalises to
    // (0, 0, 0.707, 0.707), a 90° turn about Z, and row 0 becomes (0, 1, 0): X maps onto +Y.
    return {{{F(1 - 2 * (Y * Y + Z * Z)), F(2 * (X * Y + Z * W)), F(2 * (X * Z - Y * W)), 0},
             {F(2 * (X * Y - Z * W)), F(1 - 2 * (X * X + Z * Z)), F(2 * (Y * Z + X * W)), 0},
             {F(2 * (X * Z + Y * W)), F(2 * (Y * Z - X * W)), F(1 - 2 * (X * X + Y * Y)), 0},
             {0, 0, 0, 1}}};
}

TVector4f SceneMatrixToQuaternion(const TMatrix4f& M) {
    // Scene matrices hold the rotation transposed: R[i][j] = M[j][i].
    const auto R = [&M](int I, int J) {
        return static_cast<double>(M[static_cast<size_t>(J)][static_cast<size_t>(I)]);
    };
    // With the identity, Trace is 3, so S = 2·sqrt(4) = 4, W = 1 and X = Y = Z = 0.
    const double Trace = R(0, 0) + R(1, 1) + R(2, 2);
    double X, Y, Z, W;
    // The largest of w, x, y, z is found first, so no division is by a
    // small number.
    if (Trace > 0) {
        const double S = 2 * std::sqrt(Trace + 1);
        W = S / 4, X = (R(2, 1) - R(1, 2)) / S, Y = (R(0, 2) - R(2, 0)) / S, Z = (R(1, 0) - R(0, 1)) / S;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        const double S = 2 * std::sqrt(1 + R(0, 0) - R(1, 1) - R(2, 2));
        W = (R(2, 1) - R(1, 2)) / S, X = S / 4, Y = (R(0, 1) + R(1, 0)) / S, Z = (R(0, 2) + R(2, 0)) / S;
    } else if (R(1, 1) > R(2, 2)) {
        const double S = 2 * std::sqrt(1 + R(1, 1) - R(0, 0) - R(2, 2));
        W = (R(0, 2) - R(2, 0)) / S, X = (R(0, 1) + R(1, 0)) / S, Y = S / 4, Z = (R(1, 2) + R(2, 1)) / S;
    } else {
        const double S = 2 * std::sqrt(1 + R(2, 2) - R(0, 0) - R(1, 1));
        W = (R(1, 0) - R(0, 1)) / S, X = (R(0, 2) + R(2, 0)) / S, Y = (R(1, 2) + R(2, 1)) / S, Z = S / 4;
    }
    // q and -q are the same rotation. Dividing by a negative length flips all four parts, so w
    // comes out at least 0.
    const double Sign = W < 0 ? -1 : 1;
    const double Length = std::sqrt(X * X + Y * Y + Z * Z + W * W) * Sign;
    return {static_cast<float>(X / Length), static_cast<float>(Y / Length), static_cast<float>(Z / Length),
            static_cast<float>(W / Length)};
}

TMatrix4f BodyPoseMatrix(const UQuarnUtilsA1::TQRN1Body& B) {
    TMatrix4f M = QuaternionToSceneMatrix(B.Orientation);
    // With row vectors, row 3 carries the translation. Position is copied without any check;
    // CheckBodyPose rejects non-finite values.
    M[3] = {B.Position[0], B.Position[1], B.Position[2], 1};
    return M;
}

void CheckBodyPose(int BodyIndex) {
    const auto& B = BodyRecord(BodyIndex);
    if (!AllFinite(B.Position.data(), 3) || !AllFinite(B.Orientation.data(), 4))
        RaiseRecord("Body", BodyIndex, B.Name, "its position or orientation is not a finite number");
}

void CheckBoxSize(int GeomIndex) {
    assert(GeomIndex >= 0 && GeomIndex < static_cast<int>(GLFileQRN::Geoms.size()));
    const auto& G = GLFileQRN::Geoms[static_cast<size_t>(GeomIndex)];
    // Negative and non-finite sizes are refused before the limit test, so their message says that
    // and not that a side is out of range.
    if (!AllFinite(G.Size.data(), 3) || G.Size[0] < 0 || G.Size[1] < 0 || G.Size[2] < 0)
        RaiseRecord("Geometry", GeomIndex, G.Name,
                    SizeText("its box size", G.Size) + " is negative or not finite");
    if (!SidesWithinLimits(G.Size))
        RaiseRecord("Geometry", GeomIndex, G.Name,
                    SizeText("its box size", G.Size) + " " + SidesOutsideText());
}

void CheckBodyLimits(int BodyIndex) {
    const auto& B = BodyRecord(BodyIndex);
    // Mass 0 passes as a body the engines never move. A NaN mass fails both comparisons, so it is
    // refused.
    const bool MassWithin = B.Mass == 0 || (B.Mass >= kSmallestMass && B.Mass <= kLargestMass);
    if (!MassWithin)
        RaiseBodyMass(BodyIndex, "is outside the masses the engines simulate soundly (0, or " +
                                     LimitText(kSmallestMass) + " to " + LimitText(kLargestMass) + ")");
    // The body's own Size is held to the same side limits as box geometries.
    if (!SidesWithinLimits(B.Size)) RaiseBodyMass(BodyIndex, SidesOutsideText());
}

void RaiseBodyMass(int BodyIndex, const std::string& Outcome) {
    const auto& B = BodyRecord(BodyIndex);
    char Text[64];
    // The mass with %g fits the 64-byte buffer, and SizeText appends " Size a x b x c".
    std::snprintf(Text, sizeof Text, "Mass %g with", static_cast<double>(B.Mass));
    RaiseRecord("Body", BodyIndex, B.Name, Text + SizeText(" Size", B.Size) + " " + Outcome);
}

} // namespace Unit1
