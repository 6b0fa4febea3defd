// SPDX-License-Identifier: MIT
#pragma once
// The Bullet world behind libNewton: its parts and every fixed setting of the
// world and of its bodies. Internal to the library (not installed with
// Newton.h); the bare-Bullet pile benchmark includes it too, so that the
// library and the bare loop step exactly the same world and cannot drift.

#include "platform/newton/NewtonBalance.h"
#include "platform/newton/NewtonCarry.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <bit>
#include <utility>

namespace NewtonBullet {

// Contacts. Bullet combines two bodies' values by multiplying them, so a
// contact between two boxes has friction 0.64 and restitution 0.09: boxes
// slide a little, barely bounce and stop on a face.
inline constexpr btScalar kFriction = 0.8f;
inline constexpr btScalar kRestitution = 0.3f;

// Damping per second: none on linear motion (free fall follows the forces
// exactly), a little on rotation so that a tumbling box settles.
inline constexpr btScalar kLinearDamping = 0;
inline constexpr btScalar kAngularDamping = 0.05f;

// A body whose island stays below both speeds (units per second, radians per
// second) for two seconds falls asleep: it no longer moves until something
// touches it or its pose or mass is set.
inline constexpr btScalar kLinearSleepSpeed = 0.5f;
inline constexpr btScalar kAngularSleepSpeed = 0.6f;

// Iterations of the sequential-impulse solver per step. A tower of 20 boxes
// needs about 30, visiting the contacts in a new random order each time (in
// a fixed order it leans to one side within seconds, whatever the count); a
// settling pile of a thousand boxes cannot pay that at the programs' real
// time. So a step gets as many as kSolverWork contact visits allow for the
// contact points of its awake bodies, within [kMinSolverIterations,
// kMaxSolverIterations]: full strength up to 400 points (about 100 boxes in
// contact), the former 10 in fixed order from 1,200 on.
inline constexpr int kMinSolverIterations = 10;
inline constexpr int kMaxSolverIterations = 30;
inline constexpr int kSolverWork = 12000;

inline int SolverIterations(int ContactPoints) {
    if (ContactPoints <= kSolverWork / kMaxSolverIterations) return kMaxSolverIterations;
    return std::max(kMinSolverIterations, kSolverWork / ContactPoints);
}

// Continuous collision (ApplyBodySettings): the swept sphere's radius as a
// share of the body's smallest half side, and how far a swept body may move
// into another before the sweep stops it (below the smallest box's half
// side, so that tiny boxes are caught too).
inline constexpr btScalar kSweptSphereShare = 0.8f;
inline constexpr btScalar kAllowedSweepPenetration = 1e-4f;

// World bounds: a body takes part in the simulation only while every
// coordinate of its centre lies within +-kWorldBound; outside, it is frozen.
inline constexpr btScalar kWorldBound = 1e5f;
// No force may take a body faster than this (units per second) in one step.
inline constexpr btScalar kMaxSpeed = 1e5f;

// Box sides and timesteps are taken into these ranges.
inline constexpr btScalar kMinBoxSide = 1e-3f;
inline constexpr btScalar kMaxBoxSide = 1e5f;
inline constexpr btScalar kMinTimestep = 1e-4f;
inline constexpr btScalar kMaxTimestep = 0.1f;
// The masses Bullet simulates bodies with (NewtonInternal::BulletMassOf).
inline constexpr btScalar kMinBulletMass = 1e-3f;
inline constexpr btScalar kMaxBulletMass = 1e3f;
// No body turns more easily than a solid cube of this side of its mass:
// smaller boxes would rock faster than the step can follow, and a tiny box
// resting on another would tip off it.
inline constexpr btScalar kMinTurningSide = 0.05f;
// Nor does any body turn about one axis more than this many times as easily
// as about another: the solver cannot follow a long thin box, whose moment
// about its length is tiny beside the others (1 : 500,000 for a rod
// 100 x 0.1 x 0.1), and its contacts' friction spins it up about its length
// until it rolls off its face.
inline constexpr double kMaxTurningRatio = 100;

// A body whose island would fall asleep but whose speed grew by more than
// this (units per second) since its slowest moment of the sleep interval is
// speeding up, as on a slope steeper than the friction allows: it stays
// awake and its interval starts again. Above the jitter of boxes settling in
// a pile (a few hundredths), which would otherwise keep a pile awake for
// good; a box sliding down at 0.05 units/s^2 or more still counts.
inline constexpr btScalar kSpeedingUp = 0.1f;

// Contact pairs (two bodies whose bounds overlap, each pair holding up to
// four contact points) per body: a new pair of heaped bodies is refused
// when both of its bodies already have this many. Heaped: their centres
// closer than kHeapedShare of the sum of the radii of the spheres inside
// their boxes, so deep in one another that only a heap (boxes made at one
// point, a crowd) puts them there; boxes resting on or beside one another,
// whatever their sizes, lie about that sum apart or more, and their pairs
// always form (a box of a block of cubes face to face overlaps the bounds
// of 26 others). Bodies heaped at one point no longer make pairs of every
// two of them, so pairs, contacts and their memory grow at most linearly
// with the bodies (1,000 boxes at one point: at most 20,000 pairs instead
// of 500,000).
inline constexpr int kMaxPairsPerBody = 20;
inline constexpr btScalar kHeapedShare = 0.5f;

// Keeps the pairs of each body counted (in the body's third user index) and
// refuses new ones past kMaxPairsPerBody, noting that it did (Refused).
// Bullet calls it as the pair cache's filter for every pair about to be
// added, and as its "ghost" callback for every pair added and removed.
class TPairLimit : public btOverlapFilterCallback, public btOverlappingPairCallback {
  public:
    bool needBroadphaseCollision(btBroadphaseProxy* A, btBroadphaseProxy* B) const override {
        // Bullet's own test, which this filter replaces.
        if (!(A->m_collisionFilterGroup & B->m_collisionFilterMask) ||
            !(B->m_collisionFilterGroup & A->m_collisionFilterMask))
            return false;
        if (Pairs(A) < kMaxPairsPerBody || Pairs(B) < kMaxPairsPerBody || !Heaped(Body(A), Body(B)))
            return true;
        FRefused = true;
        return false;
    }
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* A, btBroadphaseProxy* B) override {
        Count(A, 1);
        Count(B, 1);
        return nullptr;
    }
    void* removeOverlappingPair(btBroadphaseProxy* A, btBroadphaseProxy* B, btDispatcher*) override {
        Count(A, -1);
        Count(B, -1);
        return nullptr;
    }
    // Bullet removes such pairs one by one through removeOverlappingPair.
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}

    // Whether a pair was refused for the limit since the last call; forgets it.
    bool TakeRefused() { return std::exchange(FRefused, false); }

  private:
    static btCollisionObject& Body(btBroadphaseProxy* P) {
        return *static_cast<btCollisionObject*>(P->m_clientObject);
    }
    // Whether two boxes lie so deep in one another that only a heap puts
    // them there: their centres closer than half the sum of the radii of
    // the spheres inside them. Boxes resting on or beside one another,
    // whatever their sizes, lie about that sum apart or more.
    static bool Heaped(const btCollisionObject& A, const btCollisionObject& B) {
        const btScalar Reach = (InnerRadius(A) + InnerRadius(B)) * kHeapedShare;
        return (A.getWorldTransform().getOrigin() - B.getWorldTransform().getOrigin()).length2() <
               Reach * Reach;
    }
    static btScalar InnerRadius(const btCollisionObject& Object) {
        const btVector3 Half =
            static_cast<const btBoxShape*>(Object.getCollisionShape())->getHalfExtentsWithMargin();
        return Half[Half.minAxis()];
    }
    static int Pairs(btBroadphaseProxy* P) { return std::max(0, Body(P).getUserIndex3()); }
    static void Count(btBroadphaseProxy* P, int Change) { Body(P).setUserIndex3(Pairs(P) + Change); }

    // Bullet asks through a const function; the note is not the filter's state.
    mutable bool FRefused = false;
};

// A body left out of collision (for a crowd, see NewtonWorld.cpp) has the
// collision filter group and mask 0, which no other body has: the filter
// refuses every pair with it, and continuous collision ignores it.
inline bool LeftOutOfCollision(const btCollisionObject& Object) {
    const btBroadphaseProxy* Proxy = Object.getBroadphaseHandle();
    return Proxy && Proxy->m_collisionFilterMask == 0;
}

// Bullet's discrete dynamics world with a view of its list of dynamic bodies
// (so that a pass over the awake ones after a step need not visit every
// body), and one change to sleeping: Bullet puts a body to sleep after two
// seconds below the sleep speeds whatever it did in them, which freezes a
// body that speeds up slowly from rest; here such a body stays awake.
class TDynamicsWorld : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    const btAlignedObjectArray<btRigidBody*>& DynamicBodies() const { return m_nonStaticRigidBodies; }

    // Bodies in the world left out of collision (LeftOutOfCollision), which
    // whoever leaves them out counts here. Their bounds are not updated: a
    // body left out keeps the bounds it was given then, away from every
    // other body, so the pair search never meets it.
    int FLeftOutBodies = 0;

  protected:
    void updateAabbs() override {
        if (FLeftOutBodies == 0) {
            btDiscreteDynamicsWorld::updateAabbs();
            return;
        }
        // Bullet's own pass, but for the bodies left out.
        for (int I = 0; I < m_collisionObjects.size(); ++I) {
            btCollisionObject* Object = m_collisionObjects[I];
            if ((m_forceUpdateAllAabbs || Object->isActive()) && !LeftOutOfCollision(*Object))
                updateSingleAabb(Object);
        }
    }

    void solveConstraints(btContactSolverInfo& Info) override {
        int Points = 0;
        for (int I = 0; I < m_dispatcher1->getNumManifolds(); ++I) {
            const btPersistentManifold& M = *m_dispatcher1->getManifoldByIndexInternal(I);
            if (M.getBody0()->isActive() || M.getBody1()->isActive()) Points += M.getNumContacts();
        }
        Info.m_numIterations = SolverIterations(Points);
        // Shuffling costs more than the iterations it takes part in (the
        // solver then walks its bodies out of memory order): only steps
        // above the fewest iterations pay it.
        if (Info.m_numIterations > kMinSolverIterations)
            Info.m_solverMode |= SOLVER_RANDMIZE_ORDER;
        else
            Info.m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
        btDiscreteDynamicsWorld::solveConstraints(Info);
    }

    void updateActivationState(btScalar TimeStep) override {
        btDiscreteDynamicsWorld::updateActivationState(TimeStep);
        for (int I = 0; I < m_nonStaticRigidBodies.size(); ++I) {
            btRigidBody& Body = *m_nonStaticRigidBodies[I];
            const int State = Body.getActivationState();
            if (State != ACTIVE_TAG && State != WANTS_DEACTIVATION) continue;
            const btScalar Time = Body.getDeactivationTime();
            if (Time == 0) continue; // not below the sleep speeds
            // The slowest speed of the interval so far, kept in the body's
            // second user index (the library and the benchmark use neither).
            const btScalar Speed = Body.getLinearVelocity().length();
            if (Time <= TimeStep * 1.5f) {
                Body.setUserIndex2(std::bit_cast<int>(Speed)); // the interval starts
                continue;
            }
            const btScalar Slowest = std::min(std::bit_cast<btScalar>(Body.getUserIndex2()), Speed);
            Body.setUserIndex2(std::bit_cast<int>(Slowest));
            if (State == WANTS_DEACTIVATION && Speed - Slowest > kSpeedingUp) {
                Body.setActivationState(ACTIVE_TAG);
                Body.setDeactivationTime(0);
            }
        }
        FBalance.Check(*m_dispatcher1, m_nonStaticRigidBodies, TimeStep);
    }

  private:
    TBalance FBalance;
};

// The parts of one Bullet world, built in dependency order and destroyed in
// reverse. No gravity of its own: every force comes from the caller.
struct TBulletWorld {
    TPairLimit FPairLimit; // used by the broadphase's pair cache
    btDefaultCollisionConfiguration FConfiguration;
    btCollisionDispatcher FDispatcher{&FConfiguration};
    btDbvtBroadphase FBroadphase;
    TCarrySolver FSolver;
    TDynamicsWorld FWorld{&FDispatcher, &FBroadphase, &FSolver, &FConfiguration};

    TBulletWorld() {
        FWorld.setGravity(btVector3(0, 0, 0));
        FBroadphase.getOverlappingPairCache()->setOverlapFilterCallback(&FPairLimit);
        FBroadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&FPairLimit);
        FWorld.getSolverInfo().m_numIterations = kMaxSolverIterations; // per step: SolverIterations
        FWorld.getDispatchInfo().m_allowedCcdPenetration = kAllowedSweepPenetration;
    }
    TBulletWorld(const TBulletWorld&) = delete;
    TBulletWorld& operator=(const TBulletWorld&) = delete;

    // Exactly one step of Timestep seconds (no substeps, no interpolation);
    // forces applied to the bodies act in it and are cleared afterwards.
    void Step(btScalar Timestep) { FWorld.stepSimulation(Timestep, 0); }
};

// Continuous collision: a body that moves more than half its smallest side
// in a step is swept as the sphere inside it, and stops where that sphere
// first touches another body, instead of passing through it. Off (On false)
// for a body left out of collision, whose sweep could meet nothing it may
// touch and would only cost its search.
inline void SetSweep(btRigidBody& Body, bool On) {
    const btVector3 Half =
        static_cast<const btBoxShape*>(Body.getCollisionShape())->getHalfExtentsWithMargin();
    const btScalar Smallest = Half[Half.minAxis()];
    Body.setCcdMotionThreshold(On ? Smallest : 0);
    Body.setCcdSweptSphereRadius(Smallest * kSweptSphereShare);
}

// The fixed settings of every rigid body, applied once at its creation.
// Every body's shape is a box.
inline void ApplyBodySettings(btRigidBody& Body) {
    Body.setFriction(kFriction);
    Body.setRestitution(kRestitution);
    Body.setDamping(kLinearDamping, kAngularDamping);
    Body.setSleepingThresholds(kLinearSleepSpeed, kAngularSleepSpeed);
    SetSweep(Body, true);
}

// The box shape of side lengths Sx, Sy, Sz (already in range).
inline btVector3 BoxHalfExtents(btScalar Sx, btScalar Sy, btScalar Sz) {
    return btVector3(Sx / 2, Sy / 2, Sz / 2);
}

} // namespace NewtonBullet
