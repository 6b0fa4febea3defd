// SPDX-License-Identifier: MIT
#include "app/ode/ODEBackEnd.h"

#include "app/BodyRecords.h"
#include "app/ode/ODEMatrices.h"
#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <utility>

namespace Unit1 {

using namespace tumbler;

dWorldID ODEWorld = nullptr;
dSpaceID ODESpace = nullptr;
dJointGroupID ContactGroup = nullptr;
std::vector<dGeomID> ODEGeoms;

namespace {

// The limits TakeNotice tells of (TLimitNotices).
constexpr unsigned kContactNotice = 0;
constexpr unsigned kCrowdNotice = 1;

bool PositiveFinite(dReal V) {
    return std::isfinite(V) && V > 0;
}

// The fields of a dMass. dMass's C++ constructor calls dMassSetZero by its
// link-time name, and this back-end reaches ODE only through the loaded
// table, so the mass lives in this plain twin and is handed over by address.
struct TMassData {
    dReal mass;
    dVector3 c;
    dMatrix3 I;
};
static_assert(sizeof(TMassData) == sizeof(dMass) && offsetof(TMassData, c) == offsetof(dMass, c) &&
              offsetof(TMassData, I) == offsetof(dMass, I));

} // namespace

TODEBackEnd::TODEBackEnd(std::vector<std::string> LibraryNames)
    : TEngineBackEnd("ode", kODEClockIncrement, ODEGeoms), FLibraryNames(std::move(LibraryNames)) {}

TODEBackEnd::~TODEBackEnd() {
    DestroyODE1();
    Release();
}

void TODEBackEnd::CreateODE1() {
    assert(!ODEWorld && "only one ODE world may exist at a time");
    assert(ODEGeoms.empty() && "the boxes of an earlier world were not released");
    const TODEApi& Ode = LoadODE(FLibraryNames);
    if (!Ode.dInitODE2(0)) throw Exception("The ODE library " + Ode.FileName + " could not be initialised");
    // The quick stepper shuffles its constraints with ODE's own random
    // generator, whose state outlives a world. Each world starts from the
    // seed of a fresh process, so a world built again runs exactly as the
    // first world of a process does.
    Ode.dRandSetSeed(0);
    FOde = &Ode;
    FState = TWorldState::Alive;
    FOwnsBoxes = true;
    FCurrentBody = nullptr;
    FCurrentBodyIndex = -1;
    FContacts = 0;
    FContactsCut = false;
    FColliding = false;
    FLeftOut.clear();
    FNotices.Clear();
    ODEWorld = Ode.dWorldCreate();
    ODESpace = Ode.dHashSpaceCreate(nullptr);
    Ode.dSpaceSetCleanup(ODESpace, 0);
    ContactGroup = Ode.dJointGroupCreate(0);
    Ode.dWorldSetGravity(ODEWorld, 0, 0, kODEGravityZ);
    Ode.dWorldSetCFM(ODEWorld, kODEGlobalCFM);
}

void TODEBackEnd::BeginBody(int BodyIndex) {
    if (FState != TWorldState::Alive) return;
    const auto& Bodys = GLFileQRN::Bodys;
    assert(BodyIndex >= 0 && BodyIndex < static_cast<int>(Bodys.size()));
    const auto& B = Bodys[static_cast<size_t>(BodyIndex)];
    const TODEApi& Ode = *FOde;
    FCurrentBody = nullptr;
    FCurrentBodyIndex = BodyIndex;
    FStaticAtPose = false;
    if (IsWorldBody(B.Name)) return;

    // ODE's own checks abort the process on these, so they are refused here.
    CheckBodyPose(BodyIndex);
    // A body of Mass 0 is a box nothing moves, as in Newton: ODE has no body
    // of mass 0 (its mass check would stop the process), so the box is
    // static, placed at the record's pose.
    if (B.Mass == 0) {
        CheckBodyLimits(BodyIndex);
        FStaticAtPose = true;
        return;
    }
    const auto RaiseMass = [&] { RaiseBodyMass(BodyIndex, "gives no positive finite mass"); };
    const dReal Total = static_cast<dReal>(B.Mass) * B.Size[0] * B.Size[1] * B.Size[2];
    if (!PositiveFinite(Total)) RaiseMass();
    CheckBodyLimits(BodyIndex);

    const TBreakGuard Guard(FState);
    const dBodyID Body = Ode.dBodyCreate(ODEWorld);
    FCurrentBody = Body;
    Ode.dBodySetPosition(Body, B.Position[0], B.Position[1], B.Position[2]);
    dMatrix3 R;
    RotationToODE(QuaternionToSceneMatrix(B.Orientation), R);
    Ode.dBodySetRotation(Body, R);
    TMassData M;
    dMass* const Mass = reinterpret_cast<dMass*>(&M);
    Ode.dMassSetZero(Mass);
    Ode.dMassSetBox(Mass, B.Mass, B.Size[0], B.Size[1], B.Size[2]);
    if (!PositiveFinite(M.mass) || !PositiveFinite(M.I[0]) || !PositiveFinite(M.I[5]) ||
        !PositiveFinite(M.I[10]))
        RaiseMass();
    Ode.dBodySetMass(Body, Mass);
    Guard.Passed();
}

void TODEBackEnd::AttachBox(int BodyIndex, int GeomIndex, TGLBaseSceneObject* VisualCopy) {
    if (FState != TWorldState::Alive) return;
    assert(BodyIndex == FCurrentBodyIndex && "AttachBox belongs to the body of the last BeginBody");
    const auto& G = GLFileQRN::Geoms[static_cast<size_t>(GeomIndex)];
    const TODEApi& Ode = *FOde;
    CheckBoxSize(GeomIndex);

    const TBreakGuard Guard(FState);
    const dGeomID Geom = Ode.dCreateBox(ODESpace, G.Size[0], G.Size[1], G.Size[2]);
    ODEGeoms.push_back(Geom);
    FParked.push_back(false);
    FVolumes.push_back(static_cast<double>(G.Size[0]) * G.Size[1] * G.Size[2]);
    Ode.dGeomSetBody(Geom, FCurrentBody);
    if (FStaticAtPose) {
        const auto& B = GLFileQRN::Bodys[static_cast<size_t>(BodyIndex)];
        dMatrix3 R;
        RotationToODE(QuaternionToSceneMatrix(B.Orientation), R);
        Ode.dGeomSetPosition(Geom, B.Position[0], B.Position[1], B.Position[2]);
        Ode.dGeomSetRotation(Geom, R);
    }
    Ode.dGeomSetData(Geom, VisualCopy);
    Guard.Passed();
}

void TODEBackEnd::UpdateODE1() {
    if (FState != TWorldState::Alive) return;
    const TODEApi& Ode = *FOde;
    const TBreakGuard Guard(FState);
    SimTime += kODEClockIncrement;
    SortOutBoxes();
    FContacts = 0;
    FContactRoom = ContactBudget();
    FContactsCut = false;
    FColliding = true;
    Ode.dSpaceCollide(ODESpace, this, &TODEBackEnd::NearCallback);
    FColliding = false;
    for (const std::size_t I : FLeftOut)
        Ode.dGeomEnable(ODEGeoms[I]);
    if (!FLeftOut.empty())
        FNotices.Say(kCrowdNotice, CrowdNotice("ODE", tumbler::kCrowdKept, FLeftOut.size()));
    if (FContactsCut)
        FNotices.Say(kContactNotice,
                     "The boxes touched at more than " + std::to_string(FContactRoom) +
                         " points in one step (" + std::to_string(kODEContactsPerBox) +
                         " a box), the most the ODE world takes: the contacts past them were left out, so "
                         "some boxes may pass into each other");
    // The quick stepper answers 0 when it could not get its working memory
    // and then leaves the world as it was.
    if (!Ode.dWorldQuickStep(ODEWorld, kODEStepSize))
        throw EODEFailure("ODE could not get the working memory of a step with " + std::to_string(FContacts) +
                          " contacts");
    MoveVisualCopies(
        ODEGeoms, [&](dGeomID G) { return Ode.dGeomGetData(G); },
        [this](TGLBaseSceneObject& Copy, dGeomID G) { PlaceFromGeom(Copy, G); });
    Ode.dJointGroupEmpty(ContactGroup);
    Guard.Passed();
}

void TODEBackEnd::SortOutBoxes() {
    const std::size_t Count = ODEGeoms.size();
    FCrowdBoxes.resize(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        tumbler::TCrowdBox& Crowd = FCrowdBoxes[I];
        Crowd.Side = -1; // not sorted: parked for good
        if (FParked[I] || !ODEGeoms[I]) continue;
        dReal Box[6];
        FOde->dGeomGetAABB(ODEGeoms[I], Box);
        bool Filed = true, Far = false; // written so that NaN counts as far
        for (int Axis = 0; Axis < 3; ++Axis) {
            if (Box[2 * Axis + 1] - Box[2 * Axis] > kHashSpaceLargestFiledSide) Filed = false;
            for (int End = 0; End < 2; ++End)
                if (!(std::fabs(Box[2 * Axis + End]) < kHashSpaceFarCoordinate)) Far = true;
        }
        if (Filed && Far) {
            FOde->dGeomDisable(ODEGeoms[I]);
            FParked[I] = true;
            continue;
        }
        Crowd.Side = 0;
        for (int Axis = 0; Axis < 3; ++Axis) {
            Crowd.Centre[Axis] = (static_cast<double>(Box[2 * Axis]) + Box[2 * Axis + 1]) / 2;
            Crowd.Side = std::max(Crowd.Side, static_cast<double>(Box[2 * Axis + 1] - Box[2 * Axis]));
        }
        Crowd.Volume = FVolumes[I];
    }
    FLeftOut.clear();
    if (FCrowd.Sort(FCrowdBoxes, FCrowdLeftOut) == 0) return;
    for (std::size_t I = 0; I < Count; ++I)
        if (FCrowdLeftOut[I]) {
            FOde->dGeomDisable(ODEGeoms[I]);
            FLeftOut.push_back(I);
        }
}

int TODEBackEnd::ContactBudget() const {
    const size_t Boxes = std::max<size_t>(ODEGeoms.size(), 1);
    return static_cast<int>(std::min<size_t>(Boxes * kODEContactsPerBox, std::numeric_limits<int>::max()));
}

std::string TODEBackEnd::TakeNotice() {
    return FNotices.Take();
}

void TODEBackEnd::NearCallback(void* Data, dGeomID O1, dGeomID O2) {
    TODEBackEnd& Self = *static_cast<TODEBackEnd*>(Data);
    // Once the budget is spent, every further pair is left without contacts
    // at the cost of this test only: boxes piled into one another make
    // pairs quadratic in their number.
    if (Self.FContacts >= Self.FContactRoom) {
        Self.FContactsCut = true;
        return;
    }
    const TODEApi& Ode = *Self.FOde;
    const dBodyID B1 = Ode.dGeomGetBody(O1);
    const dBodyID B2 = Ode.dGeomGetBody(O2);
    if (!B1 && !B2) return; // two static boxes: a contact would join nothing
    if (B1 && B2 && Ode.dAreConnected(B1, B2)) return;

    // The near callback runs for every touching pair of every step, so
    // only the contacts dCollide fills get their surface: clearing all 32
    // slots (4 KiB) first cost more than the rest of the callback.
    std::array<dContact, kODEContactsPerPair> Contacts;
    int N = Ode.dCollide(O1, O2, kODEContactsPerPair, &Contacts[0].geom, sizeof(dContact));
    if (N > Self.FContactRoom - Self.FContacts) {
        N = Self.FContactRoom - Self.FContacts;
        Self.FContactsCut = true;
    }
    Self.FContacts += N;
    for (int K = 0; K < N; ++K) {
        dContact& C = Contacts[static_cast<size_t>(K)];
        C.surface = {};
        C.surface.mode = dContactBounce;
        C.surface.mu = kODEFriction;
        C.surface.mu2 = kODEFriction2;
        C.surface.bounce = kODEBounce;
        C.surface.bounce_vel = kODEBounceVelocity;
        C.fdir1[0] = C.fdir1[1] = C.fdir1[2] = C.fdir1[3] = 0;
        const dJointID Joint = Ode.dJointCreateContact(ODEWorld, ContactGroup, &C);
        Ode.dJointAttach(Joint, B1, B2);
    }
}

TMatrix4f TODEBackEnd::GeomToMatrix(dGeomID G) const {
    assert(FState == TWorldState::Alive && G);
    return PoseToSceneMatrix(FOde->dGeomGetPosition(G), FOde->dGeomGetRotation(G));
}

void TODEBackEnd::PlaceFromGeom(TGLBaseSceneObject& Object, dGeomID G) const {
    PlaceKeepingScale(Object, GeomToMatrix(G));
}

TMatrix4f TODEBackEnd::BoxMatrix(int Index) const {
    assert(Index >= 0 && Index < BoxCount());
    return GeomToMatrix(ODEGeoms[static_cast<size_t>(Index)]);
}

double TODEBackEnd::BoxMass(int Index) const {
    if (FState != TWorldState::Alive || Index < 0 || Index >= BoxCount()) return 0;
    const dGeomID Geom = ODEGeoms[static_cast<size_t>(Index)];
    const dBodyID Body = Geom ? FOde->dGeomGetBody(Geom) : nullptr;
    if (!Body) return 0;
    TMassData M;
    FOde->dBodyGetMass(Body, reinterpret_cast<dMass*>(&M));
    return M.mass;
}

bool TODEBackEnd::AddForceAtPoint(int Index, const TAffineVector& Force, const TAffineVector& Point) {
    if (!(BoxMass(Index) > 0)) return false;
    for (int K = 0; K < 3; ++K)
        if (!std::isfinite(Force[static_cast<size_t>(K)]) || !std::isfinite(Point[static_cast<size_t>(K)]))
            return false;
    const dBodyID Body = FOde->dGeomGetBody(ODEGeoms[static_cast<size_t>(Index)]);
    FOde->dBodyEnable(Body);
    FOde->dBodyAddForceAtPos(Body, Force[0], Force[1], Force[2], Point[0], Point[1], Point[2]);
    return true;
}

void TODEBackEnd::DestroyODE1() {
    if (FState == TWorldState::None) return;
    if (FState == TWorldState::Alive) {
        const TODEApi& Ode = *FOde;
        // The space leaves its geometries alone (cleanup mode 0), so they
        // are destroyed here: a process that builds world after world (a
        // viewer's reset) would otherwise keep every earlier world's boxes.
        // The entries of ODEGeoms stay as stale handles until the release.
        if (FOwnsBoxes)
            for (const dGeomID Geom : ODEGeoms)
                if (Geom) Ode.dGeomDestroy(Geom);
        Ode.dJointGroupDestroy(ContactGroup);
        Ode.dSpaceDestroy(ODESpace);
        Ode.dWorldDestroy(ODEWorld);
        Ode.dCloseODE();
    } else if (FOde && FColliding) {
        // ODE stopped (or ran out of memory) inside the collision pass, which
        // leaves the space locked: ODE would stop again on every geometry
        // leaving it, the first time inside a destructor, which ends the
        // process. The whole world is abandoned with what it holds.
    } else if (FOde) {
        // A world ODE stopped in is taken apart as far as ODE lets it, so a
        // process that builds world after world does not keep every broken
        // one. A part whose destruction ODE stops on again (a space a cut
        // short collision pass left locked) is abandoned with what it holds.
        // ODE's own per-thread state is left open: the step that stopped
        // left work queued in it, and closing it would stop ODE in a
        // destructor, which ends the process.
        const TODEApi& Ode = *FOde;
        const auto Destroyed = [](auto&& Destroy) {
            try {
                Destroy();
                return true;
            } catch (const EODEFailure&) {
                return false;
            }
        };
        if (ContactGroup) Destroyed([&] { Ode.dJointGroupDestroy(ContactGroup); });
        if (FOwnsBoxes)
            for (const dGeomID Geom : ODEGeoms)
                if (Geom) Destroyed([&] { Ode.dGeomDestroy(Geom); });
        if (ODESpace) Destroyed([&] { Ode.dSpaceDestroy(ODESpace); });
        if (ODEWorld) Destroyed([&] { Ode.dWorldDestroy(ODEWorld); });
    }
    ContactGroup = nullptr;
    ODESpace = nullptr;
    ODEWorld = nullptr;
    FCurrentBody = nullptr;
    FColliding = false;
    FState = TWorldState::None;
}

void TODEBackEnd::Release() {
    if (!FOwnsBoxes) return;
    assert(FState == TWorldState::None && "the world is destroyed before the boxes are released");
    FreeHandles(ODEGeoms);
    std::vector<bool>().swap(FParked);
    std::vector<double>().swap(FVolumes);
    std::vector<tumbler::TCrowdBox>().swap(FCrowdBoxes);
    std::vector<std::uint8_t>().swap(FCrowdLeftOut);
    std::vector<std::size_t>().swap(FLeftOut);
    FOwnsBoxes = false;
}

} // namespace Unit1
