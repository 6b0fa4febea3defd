// Worlds: creation, the update with its callbacks and guards, destruction.

#include "platform/newton/NewtonInternal.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace NewtonInternal;
using namespace NewtonBullet;

void NewtonWorld::DropShapeIfUnused(NewtonCollision& Shape) {
    if (!Shape.FCallerHolds && Shape.FBodyUsers == 0) FShapes.erase(&Shape);
}

NewtonWorld* NewtonCreate(NewtonAllocMemory Malloc, NewtonFreeMemory Mfree) {
    if (Malloc || Mfree) return nullptr;
    try {
        return new NewtonWorld;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void NewtonDestroy(const NewtonWorld* World) {
    if (!World || World->FUpdating) return;
    delete World;
}

namespace {

// Marks the world as updating with the given step, until the update ends
// however it ends (a callback may throw).
struct TUpdating {
    TUpdating(NewtonWorld& World, btScalar Timestep) : FWorld(World) {
        FWorld.FUpdating = true;
        FWorld.FForceTimestep = Timestep;
    }
    ~TUpdating() {
        FWorld.FUpdating = false;
        FWorld.FForceTimestep = kMaxTimestep;
    }
    NewtonWorld& FWorld;
};

bool IsFinite(const btVector3& V) {
    return std::isfinite(V.x()) && std::isfinite(V.y()) && std::isfinite(V.z());
}

// After the step: a body that left the world bounds is frozen there; one
// whose state is no longer finite (which the force limit of
// NewtonBodyAddForce should prevent) is
// put back at its last set pose, at rest, and frozen only if that pose lies
// outside the bounds.
void CheckAfterStep(NewtonBody& Body) {
    btRigidBody& Rigid = Body.FRigid;
    const btVector3& Position = Rigid.getWorldTransform().getOrigin();
    const bool Finite =
        IsFinite(Position) && IsFinite(Rigid.getLinearVelocity()) && IsFinite(Rigid.getAngularVelocity());
    if (Finite && InsideWorldBounds(Position)) return;
    if (!Finite) {
        Rigid.setWorldTransform(Body.FSetPose);
        Rigid.setInterpolationWorldTransform(Body.FSetPose);
    }
    Rigid.setLinearVelocity(btVector3(0, 0, 0));
    Rigid.setAngularVelocity(btVector3(0, 0, 0));
    Rigid.setInterpolationLinearVelocity(btVector3(0, 0, 0));
    Rigid.setInterpolationAngularVelocity(btVector3(0, 0, 0));
    Reregister(Body);
}

} // namespace

void NewtonUpdate(const NewtonWorld* ConstWorld, NewtonFloat Timestep) {
    if (!ConstWorld || !(Timestep > 0) || !std::isfinite(Timestep) || ConstWorld->FUpdating) return;
    NewtonWorld& World = *Mutable(ConstWorld);
    const btScalar Step = std::clamp<btScalar>(Timestep, kMinTimestep, kMaxTimestep);
    const TUpdating Updating(World, Step);

    // By index: a callback may create bodies, which then get their call too.
    for (std::size_t I = 0; I < World.FBodies.size(); ++I) {
        NewtonBody& Body = *World.FBodies[I];
        if (Body.FCallback) Body.FCallback(&Body);
    }
    RegisterPending(World);

    World.FBullet.Step(Step);

    for (const auto& Body : World.FBodies)
        if (Body->FInWorld && Body->IsDynamic() && Body->FRigid.isActive()) CheckAfterStep(*Body);
}
