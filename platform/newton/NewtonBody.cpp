// SPDX-License-Identifier: MIT
// Rigid bodies: creation, mass matrix, pose, callback, user data and forces.

#include "platform/newton/NewtonInternal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

using namespace NewtonInternal;
using namespace NewtonBullet;

NewtonBody::NewtonBody(NewtonWorld& World, NewtonCollision& Shape)
    : FWorld(&World), FShape(&Shape), FRigid(0, nullptr, &Shape.FBox) {
    ApplyBodySettings(FRigid);
    FRigid.setUserPointer(this);
    const btVector3& Half = Shape.FBox.getHalfExtentsWithMargin();
    const double X = Half.x(), Y = Half.y(), Z = Half.z();
    FCrowdSize = 2 * std::sqrt(X * X + Y * Y + Z * Z);
    FCrowdVolume = 8 * X * Y * Z;
}

namespace {

// The collision filter group and mask Bullet gives a body it registers
// without any (btDiscreteDynamicsWorld::addRigidBody): a dynamic body meets
// every body, a static one every body but the static ones.
void SetDefaultFilter(btRigidBody& Rigid, btBroadphaseProxy& Proxy) {
    const bool Dynamic = !Rigid.isStaticOrKinematicObject();
    Proxy.m_collisionFilterGroup =
        Dynamic ? int(btBroadphaseProxy::DefaultFilter) : int(btBroadphaseProxy::StaticFilter);
    Proxy.m_collisionFilterMask = Dynamic
                                      ? int(btBroadphaseProxy::AllFilter)
                                      : int(btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
}

// Moves the broadphase entry of a body left out of collision to its parking
// place, where the search it makes there meets nothing.
void Park(NewtonBody& Body) {
    btVector3 Min, Max;
    ParkingBounds(Body, Min, Max);
    TBulletWorld& Bullet = Body.FWorld->FBullet;
    Bullet.FBroadphase.setAabb(Body.FRigid.getBroadphaseHandle(), Min, Max, &Bullet.FDispatcher);
}

} // namespace

void NewtonInternal::ParkingBounds(const NewtonBody& Body, btVector3& Min, btVector3& Max) {
    // A point of a 256 x 256 x 256 grid, 8 apart (float32 holds every such
    // coordinate exactly), far outside the world bounds (1e5) and any box's
    // reach from them. Bodies get the grid's points in a scattered order (a
    // bijection of the index's low 24 bits): the broadphase's tree, which
    // places a new entry beside the one nearest to it, grows into a chain as
    // deep as its entries when they come one beside the other along a line,
    // and every later entry would walk it.
    constexpr btScalar kParking = 2e7f, kApart = 8;
    constexpr std::uint32_t kLow24 = 0xFFFFFF;
    std::uint32_t H = static_cast<std::uint32_t>(Body.FIndex) & kLow24;
    H = (H * 0x9E3779B1u) & kLow24; // an odd factor: one to one modulo 2^24
    H ^= H >> 12;
    H = (H * 0x85EBCA77u) & kLow24;
    Min = Max = btVector3(kParking + kApart * static_cast<btScalar>(H & 0xFF),
                          kParking + kApart * static_cast<btScalar>((H >> 8) & 0xFF),
                          kParking + kApart * static_cast<btScalar>(H >> 16));
}

void NewtonInternal::SetLeftOut(NewtonBody& Body, bool LeftOut) {
    if (Body.FLeftOut == LeftOut) return;
    Body.FLeftOut = LeftOut;
    if (LeftOut)
        ++Body.FWorld->FLeftOutBodies;
    else
        --Body.FWorld->FLeftOutBodies;
    SetSweep(Body.FRigid, !LeftOut);
    // A body waiting for its registration is registered as it is then.
    if (Body.FPending || !Body.FInWorld) return;
    btBroadphaseProxy& Proxy = *Body.FRigid.getBroadphaseHandle();
    TDynamicsWorld& Bullet = Body.FWorld->FBullet.FWorld;
    if (LeftOut) {
        Proxy.m_collisionFilterGroup = 0;
        Proxy.m_collisionFilterMask = 0;
        ++Bullet.FLeftOutBodies;
        Park(Body);
    } else {
        // Back at its own bounds, and searched there, in the next step's
        // update of the bounds.
        SetDefaultFilter(Body.FRigid, Proxy);
        --Bullet.FLeftOutBodies;
    }
}

void NewtonInternal::Reregister(NewtonBody& Body) {
    TBulletWorld& World = Body.FWorld->FBullet;
    TDynamicsWorld& Bullet = World.FWorld;
    if (Body.FInWorld) {
        if (LeftOutOfCollision(Body.FRigid)) --Bullet.FLeftOutBodies;
        Bullet.removeRigidBody(&Body.FRigid);
        Body.FInWorld = false;
    }
    if (!InsideWorldBounds(Body.FRigid.getWorldTransform().getOrigin())) {
        Body.FRigid.clearForces(); // nothing else would clear them out here
        SetLeftOut(Body, false);
        return;
    }
    if (Body.IsDynamic()) {
        Body.FRigid.forceActivationState(ACTIVE_TAG);
        Body.FRigid.setDeactivationTime(0);
    }
    if (Body.FLeftOut) {
        // Registered without a search where it lies (which in a crowd would
        // meet every body of it), then parked.
        World.FBroadphase.m_deferedcollide = true;
        Bullet.addRigidBody(&Body.FRigid, 0, 0);
        World.FBroadphase.m_deferedcollide = false;
        ++Bullet.FLeftOutBodies;
        Park(Body);
    } else {
        Bullet.addRigidBody(&Body.FRigid);
    }
    Body.FInWorld = true;
}

TBulletMass NewtonInternal::BulletMassOf(NewtonFloat Mass, NewtonFloat Ixx, NewtonFloat Iyy,
                                         NewtonFloat Izz) {
    TBulletMass Out;
    if (!(Mass > 0)) return Out;
    // In double: the scale of a mass near float's smallest overflows float.
    const double BulletMass = std::clamp<double>(Mass, kMinBulletMass, kMaxBulletMass);
    Out.Mass = static_cast<btScalar>(BulletMass);
    Out.ForceScale = BulletMass / Mass;
    const double Lowest = BulletMass * kMinTurningSide * kMinTurningSide / 6,
                 Highest = BulletMass * double(kMaxBoxSide) * kMaxBoxSide / 6;
    const double Largest = std::max({double(Ixx), double(Iyy), double(Izz)}) * Out.ForceScale;
    const double Least = std::max(Lowest, Largest / kMaxTurningRatio);
    const auto Moment = [&](NewtonFloat I) {
        return I > 0 ? static_cast<btScalar>(std::clamp(I * Out.ForceScale, Least, Highest)) : btScalar(0);
    };
    Out.Inertia = btVector3(Moment(Ixx), Moment(Iyy), Moment(Izz));
    return Out;
}

void NewtonInternal::MarkForRegistration(NewtonBody& Body) {
    if (Body.FPending) return;
    Body.FWorld->FPending.push_back(&Body);
    Body.FPending = true;
}

void NewtonInternal::RegisterPending(NewtonWorld& World) {
    // Bullet's broadphase tree places a new entry beside the one nearest to
    // it, so bodies registered one beside the other along a line (a scene's
    // boxes in the order they were made) grow it into a chain as deep as its
    // entries, which every later registration walks: time quadratic in the
    // bodies. A large batch is registered in a scattered order instead, each
    // next body a fixed stride (about 0.618 of the batch, prime to it) on,
    // which keeps the tree shallow. The order of registration decides the
    // order Bullet meets pairs and contacts in, so small batches keep the
    // order they were marked in.
    const std::size_t Count = World.FPending.size();
    std::size_t Stride = 1;
    if (Count > kScatteredRegistration) {
        Stride = static_cast<std::size_t>(static_cast<double>(Count) * 0.6180339887);
        while (std::gcd(Stride, Count) != 1)
            ++Stride;
    }
    for (std::size_t K = 0, I = 0; K < Count; ++K, I = (I + Stride) % Count) {
        NewtonBody* Body = World.FPending[I];
        Body->FPending = false;
        Reregister(*Body);
    }
    World.FPending.clear();
}

namespace {

// Makes List's capacity at least Needed, at least doubling it when it grows.
template <class T> void ReserveDoubling(std::vector<T>& List, std::size_t Needed) {
    if (List.capacity() >= Needed) return;
    List.reserve(std::max(Needed, 2 * List.capacity()));
}

} // namespace

NewtonBody* NewtonCreateBody(const NewtonWorld* ConstWorld, const NewtonCollision* Collision) {
    if (!ConstWorld || !Collision) return nullptr;
    NewtonWorld& World = *Mutable(ConstWorld);
    const auto Found = World.FShapes.find(Collision);
    if (Found == World.FShapes.end()) return nullptr; // freed, or of another world
    NewtonCollision& Shape = *Found->second;
    try {
        // Room for one body more in each list, so that marking it and
        // checking it after a step cannot fail; grown by doubling, since
        // growing to the exact size would copy every list at every body.
        const std::size_t Bodies = World.FBodies.size() + 1;
        ReserveDoubling(World.FBodies, Bodies);
        ReserveDoubling(World.FPending, Bodies);
        ReserveDoubling(World.FToCheck, Bodies);
        World.FBodies.push_back(std::make_unique<NewtonBody>(World, Shape));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    NewtonBody& Body = *World.FBodies.back();
    Body.FIndex = World.FBodies.size() - 1;
    ++Shape.FBodyUsers;
    MarkForRegistration(Body);
    return &Body;
}

namespace {

bool UsableMassValue(NewtonFloat V) {
    return std::isfinite(V) && V >= 0;
}

} // namespace

void NewtonBodySetMassMatrix(const NewtonBody* ConstBody, NewtonFloat Mass, NewtonFloat Ixx, NewtonFloat Iyy,
                             NewtonFloat Izz) {
    if (!ConstBody || !UsableMassValue(Mass) || !UsableMassValue(Ixx) || !UsableMassValue(Iyy) ||
        !UsableMassValue(Izz))
        return;
    NewtonBody& Body = *Mutable(ConstBody);
    const bool WasDynamic = Body.IsDynamic();
    Body.FMass = Mass;
    if (Mass > 0) {
        Body.FIxx = Ixx;
        Body.FIyy = Iyy;
        Body.FIzz = Izz;
    } else {
        // A body the simulation never moves has no use for inertia.
        Body.FIxx = Body.FIyy = Body.FIzz = 0;
    }
    const TBulletMass Bullet = BulletMassOf(Body.FMass, Body.FIxx, Body.FIyy, Body.FIzz);
    Body.FForceScale = Bullet.ForceScale;
    btRigidBody& Rigid = Body.FRigid;
    Rigid.setMassProps(Bullet.Mass, Bullet.Inertia);
    Rigid.updateInertiaTensor();
    Rigid.clearForces();
    if (!Body.IsDynamic()) {
        Rigid.setLinearVelocity(btVector3(0, 0, 0));
        Rigid.setAngularVelocity(btVector3(0, 0, 0));
    }
    // Bullet keeps static and dynamic bodies in different lists and
    // broadphase groups: a change between them needs a new registration.
    if (WasDynamic != Body.IsDynamic())
        MarkForRegistration(Body);
    else if (Body.IsDynamic())
        Rigid.activate(true);
}

void NewtonBodyGetMassMatrix(const NewtonBody* Body, NewtonFloat* Mass, NewtonFloat* Ixx, NewtonFloat* Iyy,
                             NewtonFloat* Izz) {
    if (Mass) *Mass = Body ? Body->FMass : 0;
    if (Ixx) *Ixx = Body ? Body->FIxx : 0;
    if (Iyy) *Iyy = Body ? Body->FIyy : 0;
    if (Izz) *Izz = Body ? Body->FIzz : 0;
}

namespace {

bool RotationIsOrthonormal(const btMatrix3x3& R) {
    const btMatrix3x3 Product = R.transposeTimes(R);
    for (int I = 0; I < 3; ++I)
        for (int J = 0; J < 3; ++J)
            if (std::fabs(Product[I][J] - (I == J ? 1 : 0)) > 1e-4f) return false;
    return R.determinant() > 0;
}

// The rotation part as given when it is one (so that a pose set is the pose
// read back, bit for bit); otherwise the rotation Bullet derives from it, or
// the identity when that quaternion is degenerate.
btMatrix3x3 SafeRotation(const btMatrix3x3& R) {
    if (RotationIsOrthonormal(R)) return R;
    btQuaternion Q;
    R.getRotation(Q);
    const btScalar Length = Q.length();
    if (!(Length > 1e-6f) || !std::isfinite(Length)) return btMatrix3x3::getIdentity();
    return btMatrix3x3(Q / Length);
}

} // namespace

void NewtonBodySetMatrix(const NewtonBody* ConstBody, const NewtonFloat* M) {
    if (!ConstBody || !M) return;
    for (int I = 0; I < 16; ++I)
        if (!std::isfinite(M[I])) return;
    NewtonBody& Body = *Mutable(ConstBody);
    // Row-vector form: row I of M is the body's axis I, a column of Bullet's
    // basis.
    const btMatrix3x3 Basis(M[0], M[4], M[8], M[1], M[5], M[9], M[2], M[6], M[10]);
    const btTransform Pose(SafeRotation(Basis), btVector3(M[12], M[13], M[14]));
    Body.FSetPose = Pose;
    btRigidBody& Rigid = Body.FRigid;
    Rigid.setWorldTransform(Pose);
    Rigid.setInterpolationWorldTransform(Pose);
    Rigid.updateInertiaTensor();
    if (Body.FPending) return; // registered with this pose at the next update
    if (Body.FInWorld != InsideWorldBounds(Pose.getOrigin())) {
        // Entering or leaving the world bounds: a body that comes back from
        // outside starts at rest.
        Rigid.setLinearVelocity(btVector3(0, 0, 0));
        Rigid.setAngularVelocity(btVector3(0, 0, 0));
        MarkForRegistration(Body);
    } else if (Body.FInWorld) {
        // A body left out of collision keeps its parking place until it
        // comes back.
        if (!Body.FLeftOut) Body.FWorld->FBullet.FWorld.updateSingleAabb(&Rigid);
        if (Body.IsDynamic()) Rigid.activate(true);
    }
}

void NewtonBodyGetMatrix(const NewtonBody* Body, NewtonFloat* M) {
    if (!M) return;
    if (!Body) {
        std::fill(M, M + 16, NewtonFloat(0));
        return;
    }
    const btTransform& Pose = Body->FRigid.getWorldTransform();
    const btMatrix3x3& R = Pose.getBasis();
    const btVector3& P = Pose.getOrigin();
    for (int Row = 0; Row < 3; ++Row) {
        M[Row * 4 + 0] = R[0][Row];
        M[Row * 4 + 1] = R[1][Row];
        M[Row * 4 + 2] = R[2][Row];
        M[Row * 4 + 3] = 0;
    }
    M[12] = P.x();
    M[13] = P.y();
    M[14] = P.z();
    M[15] = 1;
}

void NewtonBodySetForceAndTorqueCallback(const NewtonBody* Body, NewtonApplyForceAndTorque Callback) {
    if (Body) Mutable(Body)->FCallback = Callback;
}

void NewtonBodySetUserData(const NewtonBody* Body, void* UserData) {
    if (Body) Mutable(Body)->FUserData = UserData;
}

void* NewtonBodyGetUserData(const NewtonBody* Body) {
    return Body ? Body->FUserData : nullptr;
}

namespace {

// Whether forces added to Body now act at the next step: a dynamic body
// within the world bounds, or one waiting for its registration, which it
// gets before the step if its centre lies within the bounds. Adding to any
// other would pile up a total that nothing clears.
bool TakesForces(const NewtonBody& Body) {
    if (!Body.IsDynamic()) return false;
    return Body.FInWorld || (Body.FPending && InsideWorldBounds(Body.FRigid.getWorldTransform().getOrigin()));
}

} // namespace

void NewtonBodyAddForce(const NewtonBody* ConstBody, const NewtonFloat* Force) {
    if (!ConstBody || !Force) return;
    NewtonBody& Body = *Mutable(ConstBody);
    if (!TakesForces(Body)) return;
    // A force that would make the body's velocity non-finite, or faster than
    // kMaxSpeed, within the step is ignored: inside the step such a body
    // would hand infinities to every body it touches.
    // Bullet moves the body as one of its Bullet mass: the force is scaled
    // to give the acceleration it gives the body's own mass.
    const double Scale = Body.FForceScale;
    const btVector3 F(static_cast<btScalar>(Force[0] * Scale), static_cast<btScalar>(Force[1] * Scale),
                      static_cast<btScalar>(Force[2] * Scale));
    btRigidBody& Rigid = Body.FRigid;
    const btVector3 Velocity =
        Rigid.getLinearVelocity() +
        (Rigid.getTotalForce() + F) * (Rigid.getInvMass() * Body.FWorld->FForceTimestep);
    if (!(Velocity.length2() <= kMaxSpeed * kMaxSpeed)) return; // false for NaN too
    Rigid.applyCentralForce(F);
}

void NewtonBodyAddTorque(const NewtonBody* ConstBody, const NewtonFloat* Torque) {
    if (!ConstBody || !Torque) return;
    NewtonBody& Body = *Mutable(ConstBody);
    if (!TakesForces(Body)) return;
    // Bullet's moments are the body's own scaled by the mass factor (see
    // BulletMassOf): the torque is scaled alike to turn it as its own
    // moments would.
    const double Scale = Body.FForceScale;
    const btVector3 T(static_cast<btScalar>(Torque[0] * Scale), static_cast<btScalar>(Torque[1] * Scale),
                      static_cast<btScalar>(Torque[2] * Scale));
    btRigidBody& Rigid = Body.FRigid;
    const btVector3 Spin = Rigid.getAngularVelocity() + Rigid.getInvInertiaTensorWorld() *
                                                            (Rigid.getTotalTorque() + T) *
                                                            Body.FWorld->FForceTimestep;
    if (!(Spin.length2() <= kMaxSpeed * kMaxSpeed)) return; // false for NaN too
    Rigid.applyTorque(T);
}

void NewtonWorldUnfreezeBody(const NewtonWorld* World, const NewtonBody* ConstBody) {
    if (!World || !ConstBody || ConstBody->FWorld != World) return;
    NewtonBody& Body = *Mutable(ConstBody);
    if (!Body.IsDynamic() || !Body.FInWorld) return;
    Body.FRigid.activate(true);
}
