#pragma once
// The Bullet world behind libNewton: its parts and every fixed setting of the
// world and of its bodies. Internal to the library (not installed with
// Newton.h); the bare-Bullet pile benchmark includes it too, so that the
// library and the bare loop step exactly the same world and cannot drift.

#include <btBulletDynamicsCommon.h>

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

// Iterations of the sequential-impulse solver per step.
inline constexpr int kSolverIterations = 10;

// World bounds: a body takes part in the simulation only while every
// coordinate of its centre lies within +-kWorldBound; outside, it is frozen.
inline constexpr btScalar kWorldBound = 1e5f;
// No force may take a body faster than this (units per second) in one step.
inline constexpr btScalar kMaxSpeed = 1e5f;

// Box sides and timesteps are taken into these ranges; positive masses and
// moments of inertia are taken as at least kMinMass.
inline constexpr btScalar kMinBoxSide = 1e-3f;
inline constexpr btScalar kMaxBoxSide = 1e5f;
inline constexpr btScalar kMinTimestep = 1e-4f;
inline constexpr btScalar kMaxTimestep = 0.1f;
inline constexpr btScalar kMinMass = 1e-12f;

// Bullet's discrete dynamics world, unchanged, with a view of its list of
// dynamic bodies (so that a pass over the awake ones after a step need not
// visit every body).
class TDynamicsWorld : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    const btAlignedObjectArray<btRigidBody*>& DynamicBodies() const { return m_nonStaticRigidBodies; }
};

// The parts of one Bullet world, built in dependency order and destroyed in
// reverse. No gravity of its own: every force comes from the caller.
struct TBulletWorld {
    btDefaultCollisionConfiguration FConfiguration;
    btCollisionDispatcher FDispatcher{&FConfiguration};
    btDbvtBroadphase FBroadphase;
    btSequentialImpulseConstraintSolver FSolver;
    TDynamicsWorld FWorld{&FDispatcher, &FBroadphase, &FSolver, &FConfiguration};

    TBulletWorld() {
        FWorld.setGravity(btVector3(0, 0, 0));
        FWorld.getSolverInfo().m_numIterations = kSolverIterations;
    }
    TBulletWorld(const TBulletWorld&) = delete;
    TBulletWorld& operator=(const TBulletWorld&) = delete;

    // Exactly one step of Timestep seconds (no substeps, no interpolation);
    // forces applied to the bodies act in it and are cleared afterwards.
    void Step(btScalar Timestep) { FWorld.stepSimulation(Timestep, 0); }
};

// The fixed settings of every rigid body, applied once at its creation.
inline void ApplyBodySettings(btRigidBody& Body) {
    Body.setFriction(kFriction);
    Body.setRestitution(kRestitution);
    Body.setDamping(kLinearDamping, kAngularDamping);
    Body.setSleepingThresholds(kLinearSleepSpeed, kAngularSleepSpeed);
}

// The box shape of side lengths Sx, Sy, Sz (already in range).
inline btVector3 BoxHalfExtents(btScalar Sx, btScalar Sy, btScalar Sz) {
    return btVector3(Sx / 2, Sy / 2, Sz / 2);
}

} // namespace NewtonBullet
