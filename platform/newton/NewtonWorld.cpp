// SPDX-License-Identifier: MIT
// Worlds: creation, the update with its callbacks and guards, destruction.

#include "platform/newton/NewtonInternal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <utility>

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

// Whether the body's state after a step may stand: finite, and its centre
// within the world bounds.
bool MayStand(const btRigidBody& Rigid) {
    const btVector3& Position = Rigid.getWorldTransform().getOrigin();
    return InsideWorldBounds(Position) && IsFinite(Rigid.getLinearVelocity()) &&
           IsFinite(Rigid.getAngularVelocity());
}

// A body that left the world bounds is frozen there; one whose state is no
// longer finite (which the force limit of NewtonBodyAddForce should prevent)
// is put back, at rest, at its last set pose, and frozen only if that pose
// lies outside the bounds.
void Freeze(NewtonBody& Body) {
    btRigidBody& Rigid = Body.FRigid;
    if (!IsFinite(Rigid.getWorldTransform().getOrigin()) || !IsFinite(Rigid.getLinearVelocity()) ||
        !IsFinite(Rigid.getAngularVelocity())) {
        Rigid.setWorldTransform(Body.FSetPose);
        Rigid.setInterpolationWorldTransform(Body.FSetPose);
    }
    Rigid.setLinearVelocity(btVector3(0, 0, 0));
    Rigid.setAngularVelocity(btVector3(0, 0, 0));
    Rigid.setInterpolationLinearVelocity(btVector3(0, 0, 0));
    Rigid.setInterpolationAngularVelocity(btVector3(0, 0, 0));
    Reregister(Body);
}

// Removes every broadphase pair of a body left out of collision, with its
// contact points: the filter refuses new ones, but pairs made before would
// still be collided and solved.
class TDropLeftOutPairs : public btOverlapCallback {
  public:
    bool processOverlap(btBroadphasePair& Pair) override {
        return Pair.m_pProxy0->m_collisionFilterMask == 0 || Pair.m_pProxy1->m_collisionFilterMask == 0;
    }
};

} // namespace

void NewtonInternal::LeaveOutCrowds(NewtonWorld& World) {
    const std::size_t Count = World.FBodies.size();
    // Bodies are never removed: a world of too few bodies to crowd a cell
    // never left one out.
    if (Count <= static_cast<std::size_t>(tumbler::kCrowdKept)) return;
    World.FCrowdBoxes.resize(Count);
    for (std::size_t I = 0; I < Count; ++I) {
        const NewtonBody& Body = *World.FBodies[I];
        tumbler::TCrowdBox& Crowd = World.FCrowdBoxes[I];
        Crowd.Side = -1; // not sorted: not in the coming step
        // A box is centred on its body's origin, so is its bounds' centre.
        const btVector3& Centre = Body.FRigid.getWorldTransform().getOrigin();
        if (!(Body.FPending ? InsideWorldBounds(Centre) : Body.FInWorld)) continue;
        for (int Axis = 0; Axis < 3; ++Axis)
            Crowd.Centre[Axis] = Centre[Axis];
        Crowd.Side = Body.FCrowdSize;
        Crowd.Volume = Body.FCrowdVolume;
    }
    const std::size_t Out = World.FCrowd.Sort(World.FCrowdBoxes, World.FCrowdLeftOut);
    if (Out == 0 && World.FLeftOutBodies == 0) return; // none left out before or now
    bool Entered = false;
    for (std::size_t I = 0; I < Count; ++I) {
        NewtonBody& Body = *World.FBodies[I];
        const bool LeftOut = World.FCrowdLeftOut[I] != 0;
        Entered = Entered || (LeftOut && !Body.FLeftOut && Body.FInWorld && !Body.FPending);
        SetLeftOut(Body, LeftOut);
    }
    if (Entered) {
        TBulletWorld& Bullet = World.FBullet;
        TDropLeftOutPairs Drop;
        Bullet.FBroadphase.getOverlappingPairCache()->processAllOverlappingPairs(&Drop, &Bullet.FDispatcher);
    }
    if (Out > 0) {
        World.FLimitsReached |= NEWTON_LIMIT_CROWD;
        World.FMostLeftOut =
            std::max(World.FMostLeftOut, static_cast<int>(std::min<std::size_t>(Out, INT_MAX)));
    }
}

int NewtonWorldTakeLimitsReached(const NewtonWorld* ConstWorld, int* MostLeftOut) {
    if (MostLeftOut) *MostLeftOut = 0;
    if (!ConstWorld) return 0;
    NewtonWorld& World = *Mutable(ConstWorld);
    const int Most = std::exchange(World.FMostLeftOut, 0);
    if (MostLeftOut) *MostLeftOut = Most;
    return std::exchange(World.FLimitsReached, 0);
}

void NewtonUpdate(const NewtonWorld* ConstWorld, NewtonFloat Timestep) {
    if (!ConstWorld || !(Timestep > 0) || !std::isfinite(Timestep) || ConstWorld->FUpdating) return;
    NewtonWorld& World = *Mutable(ConstWorld);
    const btScalar Step = std::clamp<btScalar>(Timestep, kMinTimestep, kMaxTimestep);
    const TUpdating Updating(World, Step);

    // By index: a callback may create bodies, which then get their call too.
    // The bodies lie apart in memory, and the callbacks read a few of their
    // fields each (those of NewtonBodyGetMassMatrix and NewtonBodyAddForce):
    // fetched ahead, they are there when wanted.
    constexpr std::size_t kAhead = 4;
    for (std::size_t I = 0; I < World.FBodies.size(); ++I) {
        if (I + kAhead < World.FBodies.size()) {
            const NewtonBody& Next = *World.FBodies[I + kAhead];
            __builtin_prefetch(&Next.FCallback);
            __builtin_prefetch(&Next.FRigid.getLinearVelocity());
            __builtin_prefetch(&Next.FRigid.getTotalForce());
        }
        NewtonBody& Body = *World.FBodies[I];
        if (Body.FCallback) Body.FCallback(&Body);
    }
    LeaveOutCrowds(World);
    RegisterPending(World);

    World.FBullet.Step(Step);
    if (World.FBullet.FPairLimit.TakeRefused()) World.FLimitsReached |= NEWTON_LIMIT_PAIRS;

    // Only bodies that moved can have left: the awake dynamic ones. Collected
    // first, since freezing changes the list walked.
    const btAlignedObjectArray<btRigidBody*>& Dynamic = World.FBullet.FWorld.DynamicBodies();
    for (int I = 0; I < Dynamic.size(); ++I)
        if (Dynamic[I]->isActive() && !MayStand(*Dynamic[I]))
            World.FToCheck.push_back(static_cast<NewtonBody*>(Dynamic[I]->getUserPointer()));
    for (NewtonBody* Body : World.FToCheck)
        Freeze(*Body);
    World.FToCheck.clear();
}
