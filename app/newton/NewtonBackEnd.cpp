// SPDX-License-Identifier: MIT
#include "app/newton/NewtonBackEnd.h"

#include "app/BodyRecords.h"
#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace Unit1 {

using namespace tumbler;

NewtonWorld* NWorld = nullptr;
std::vector<NewtonBody*> NBodies;

namespace {

// The limits TakeNotice tells of (TLimitNotices).
constexpr unsigned kCrowdNotice = 0;
constexpr unsigned kPairNotice = 1;

// Mass, Ixx, Iyy, Izz of a body record: all 0 for the World body; otherwise
// Mass and the moments of a solid box of the body's own Size about its
// centre, worked out in extended precision and stored as float32.
std::array<NewtonFloat, 4> MassMatrixOf(const UQuarnUtilsA1::TQRN1Body& B, bool World) {
    if (World) return {0, 0, 0, 0};
    using TExtended = long double;
    const TExtended M = B.Mass;
    const TExtended X = B.Size[0], Y = B.Size[1], Z = B.Size[2];
    const auto F = [](TExtended V) { return static_cast<NewtonFloat>(V); };
    return {B.Mass, F(M * (Y * Y + Z * Z) / 12), F(M * (X * X + Z * Z) / 12), F(M * (X * X + Y * Y) / 12)};
}

// The scene matrix as the library's 16 floats, row by row.
std::array<NewtonFloat, 16> Flatten(const TMatrix4f& M) {
    std::array<NewtonFloat, 16> Out;
    for (int Row = 0; Row < 4; ++Row)
        for (int Col = 0; Col < 4; ++Col)
            Out[static_cast<size_t>(4 * Row + Col)] = M[static_cast<size_t>(Row)][static_cast<size_t>(Col)];
    return Out;
}

// Refuses body record BodyIndex when its centre lies outside the library's
// world bounds: the library would freeze it where it is from its first step
// (a box hanging in mid-air, or a World box nothing lands on), silently.
void CheckWorldBounds(int BodyIndex) {
    const auto& B = GLFileQRN::Bodys[static_cast<size_t>(BodyIndex)];
    const auto Inside = [](float V) { return V >= -kNewtonWorldBound && V <= kNewtonWorldBound; };
    if (Inside(B.Position[0]) && Inside(B.Position[1]) && Inside(B.Position[2])) return;
    char Text[160];
    std::snprintf(Text, sizeof Text,
                  "its position %g, %g, %g lies outside the world bounds (+-%g on each axis)",
                  static_cast<double>(B.Position[0]), static_cast<double>(B.Position[1]),
                  static_cast<double>(B.Position[2]), static_cast<double>(kNewtonWorldBound));
    throw Exception("Body " + std::to_string(BodyIndex) + " \"" + B.Name + "\" cannot be simulated: " + Text);
}

TMatrix4f BodyMatrix(const NewtonBody* Body) {
    std::array<NewtonFloat, 16> Raw{};
    NewtonBodyGetMatrix(Body, Raw.data());
    TMatrix4f M;
    for (int Row = 0; Row < 4; ++Row)
        for (int Col = 0; Col < 4; ++Col)
            M[static_cast<size_t>(Row)][static_cast<size_t>(Col)] = Raw[static_cast<size_t>(4 * Row + Col)];
    return M;
}

} // namespace

TNewtonBackEnd::TNewtonBackEnd() : TEngineBackEnd("newton", kNewtonClockIncrement, NBodies) {}

TNewtonBackEnd::~TNewtonBackEnd() {
    DestroyNewton1();
    Release();
}

void TNewtonBackEnd::CreateNewton1() {
    assert(FState == TWorldState::None && "only one Newton world may exist at a time");
    assert(NBodies.empty() && "the bodies of an earlier world were not released");
    FIsWorldBody = false;
    FCurrentBodyIndex = -1;
    FNotices.Clear();
    NWorld = NewtonCreate(nullptr, nullptr);
    if (!NWorld) throw Exception("The Newton library could not create a world");
    FState = TWorldState::Alive;
}

void TNewtonBackEnd::BeginBody(int BodyIndex) {
    if (FState != TWorldState::Alive) return;
    assert(BodyIndex >= 0 && BodyIndex < static_cast<int>(GLFileQRN::Bodys.size()));
    FCurrentBodyIndex = BodyIndex;
    FIsWorldBody = Unit1::IsWorldBody(GLFileQRN::Bodys[static_cast<size_t>(BodyIndex)].Name);
}

void TNewtonBackEnd::AttachBox(int BodyIndex, int GeomIndex, TGLBaseSceneObject* VisualCopy) {
    if (FState != TWorldState::Alive) return;
    assert(BodyIndex == FCurrentBodyIndex && "AttachBox belongs to the body of the last BeginBody");
    const auto& B = GLFileQRN::Bodys[static_cast<size_t>(BodyIndex)];
    const auto& G = GLFileQRN::Geoms[static_cast<size_t>(GeomIndex)];

    // The library would quietly leave such a body at the origin or unmoved;
    // the user is told which record it is instead.
    CheckBodyPose(BodyIndex);
    CheckWorldBounds(BodyIndex);
    const std::array<NewtonFloat, 4> Mass = MassMatrixOf(B, FIsWorldBody);
    for (const NewtonFloat V : Mass)
        if (!std::isfinite(V) || V < 0)
            RaiseBodyMass(BodyIndex, "gives a mass or moment of inertia that is negative or not finite");
    if (!FIsWorldBody) CheckBodyLimits(BodyIndex);
    CheckBoxSize(GeomIndex);
    const std::array<NewtonFloat, 16> Pose = Flatten(BodyPoseMatrix(B));

    const TBreakGuard Guard(FState);
    NewtonCollision* const Shape = NewtonCreateBox(NWorld, G.Size[0], G.Size[1], G.Size[2], nullptr);
    NBodies.push_back(nullptr);
    NewtonBody* const Body = NewtonCreateBody(NWorld, Shape);
    NBodies.back() = Body;
    NewtonReleaseCollision(NWorld, Shape);
    NewtonBodySetMassMatrix(Body, Mass[0], Mass[1], Mass[2], Mass[3]);
    NewtonBodySetMatrix(Body, Pose.data());
    NewtonBodySetForceAndTorqueCallback(Body, &TNewtonBackEnd::ApplyGravity);
    NewtonBodySetUserData(Body, VisualCopy);
    Guard.Passed();
}

void TNewtonBackEnd::ApplyGravity(const NewtonBody* Body) {
    NewtonFloat Mass = 0, Ixx = 0, Iyy = 0, Izz = 0;
    NewtonBodyGetMassMatrix(Body, &Mass, &Ixx, &Iyy, &Izz);
    const NewtonFloat Force[3] = {0, 0, static_cast<NewtonFloat>(Mass * -kNewtonGravity)};
    NewtonBodyAddForce(Body, Force);
}

void TNewtonBackEnd::UpdateNewton1() {
    if (FState != TWorldState::Alive) return;
    const TBreakGuard Guard(FState);
    SimTime += kNewtonClockIncrement;
    NewtonUpdate(NWorld, kNewtonStepSize);
    int LeftOut = 0;
    const int Reached = NewtonWorldTakeLimitsReached(NWorld, &LeftOut);
    if (Reached & NEWTON_LIMIT_CROWD)
        FNotices.Say(kCrowdNotice,
                     CrowdNotice("Newton", NEWTON_CROWD_KEPT, static_cast<std::size_t>(LeftOut)));
    if (Reached & NEWTON_LIMIT_PAIRS)
        FNotices.Say(kPairNotice,
                     "A box overlapped more than " + std::to_string(NEWTON_PAIRS_PER_BODY) +
                         " others at once, the most the Newton world pairs a box with: the "
                         "pairs past them were left out, so some boxes may pass into each other");
    MoveVisualCopies(
        NBodies, [](const NewtonBody* Body) { return NewtonBodyGetUserData(Body); },
        [](TGLBaseSceneObject& Copy, const NewtonBody* Body) { Copy.SetMatrix(BodyMatrix(Body)); });
    Guard.Passed();
}

TMatrix4f TNewtonBackEnd::BoxMatrix(int Index) const {
    assert(Index >= 0 && Index < BoxCount() && FState == TWorldState::Alive);
    return BodyMatrix(NBodies[static_cast<size_t>(Index)]);
}

double TNewtonBackEnd::BoxMass(int Index) const {
    if (FState != TWorldState::Alive || Index < 0 || Index >= BoxCount()) return 0;
    NewtonFloat Mass = 0;
    NewtonBodyGetMassMatrix(NBodies[static_cast<size_t>(Index)], &Mass, nullptr, nullptr, nullptr);
    return Mass;
}

bool TNewtonBackEnd::AddForceAtPoint(int Index, const TAffineVector& Force, const TAffineVector& Point) {
    if (!(BoxMass(Index) > 0)) return false;
    for (size_t K = 0; K < 3; ++K)
        if (!std::isfinite(Force[K]) || !std::isfinite(Point[K])) return false;
    const NewtonBody* Body = NBodies[static_cast<size_t>(Index)];
    const TMatrix4f M = BodyMatrix(Body);
    // The lever from the centre of mass, the body's origin, in double: a
    // point near a far-off body loses little to the subtraction.
    std::array<double, 3> Lever, F;
    for (size_t K = 0; K < 3; ++K) {
        Lever[K] = static_cast<double>(Point[K]) - M[3][K];
        F[K] = Force[K];
    }
    const NewtonFloat Linear[3] = {Force[0], Force[1], Force[2]};
    const NewtonFloat Torque[3] = {static_cast<NewtonFloat>(Lever[1] * F[2] - Lever[2] * F[1]),
                                   static_cast<NewtonFloat>(Lever[2] * F[0] - Lever[0] * F[2]),
                                   static_cast<NewtonFloat>(Lever[0] * F[1] - Lever[1] * F[0])};
    NewtonWorldUnfreezeBody(NWorld, Body);
    NewtonBodyAddForce(Body, Linear);
    NewtonBodyAddTorque(Body, Torque);
    return true;
}

void TNewtonBackEnd::DestroyNewton1() {
    if (FState == TWorldState::Alive) NewtonDestroy(NWorld);
    // NWorld and NBodies keep their stale values; nothing uses them until the
    // release and the next CreateNewton1. A broken world is abandoned.
    FState = TWorldState::None;
}

void TNewtonBackEnd::Release() {
    assert(FState == TWorldState::None && "the world is destroyed before the bodies are released");
    FreeHandles(NBodies);
}

} // namespace Unit1
