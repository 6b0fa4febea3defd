// SPDX-License-Identifier: MIT
#pragma once
// The objects behind the opaque handles of Newton.h. A world owns its shapes
// and bodies; a body refers to its world and shape without owning them.

#include "platform/CrowdCells.h"
#include "platform/newton/Newton.h"
#include "platform/newton/NewtonSettings.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

static_assert(NewtonBullet::kMaxPairsPerBody == NEWTON_PAIRS_PER_BODY);
static_assert(tumbler::kCrowdKept == NEWTON_CROWD_KEPT);

// A box collision shape. It lives while the caller still holds its reference
// or any body uses it, and in any case until its world is destroyed.
struct NewtonCollision {
    explicit NewtonCollision(NewtonWorld& World, const btVector3& HalfExtents)
        : FWorld(&World), FBox(HalfExtents) {}

    NewtonWorld* FWorld; // not owned: the world that owns this shape
    btBoxShape FBox;
    bool FCallerHolds = true; // until NewtonReleaseCollision
    int FBodyUsers = 0;       // bodies using the shape
};

struct NewtonBody {
    NewtonBody(NewtonWorld& World, NewtonCollision& Shape);

    bool IsDynamic() const { return FMass > 0; }

    // The fields every update reads come first, together.
    NewtonWorld* FWorld; // not owned: the world that owns this body
    NewtonApplyForceAndTorque FCallback = nullptr;
    // The mass matrix as last set (what NewtonBodyGetMassMatrix returns).
    NewtonFloat FMass = 0, FIxx = 0, FIyy = 0, FIzz = 0;
    // Registered in the Bullet world: false while the body is frozen outside
    // the world bounds, and until its first registration.
    bool FInWorld = false;
    // Waiting in the world's FPending for (re-)registration.
    bool FPending = false;
    // Left out of collision for a crowd (NewtonWorld.cpp): while registered,
    // its broadphase entry has filter group and mask 0 and lies at its
    // parking place (ParkingBounds), away from every other body.
    bool FLeftOut = false;
    // The body's place in its world's FBodies.
    std::size_t FIndex = 0;
    // What the crowd pass needs of the box: its diagonal (no shorter than
    // any side of its bounds, however it turns) and its volume.
    double FCrowdSize = 0, FCrowdVolume = 0;
    // Bullet mass / FMass: what a force added is multiplied by (1 while
    // FMass lies within Bullet's mass range, see BulletMassOf).
    double FForceScale = 1;
    void* FUserData = nullptr;
    NewtonCollision* FShape; // not owned: kept alive by FBodyUsers
    btRigidBody FRigid;
    // The pose last given by NewtonBodySetMatrix (identity at first): where a
    // body whose state stopped being finite is put back.
    btTransform FSetPose = btTransform::getIdentity();
};

struct NewtonWorld {
    // Declared in this order so that the Bullet world goes first (it still
    // touches the bodies' broadphase entries), then the bodies, then shapes.
    std::unordered_map<const NewtonCollision*, std::unique_ptr<NewtonCollision>> FShapes;
    std::vector<std::unique_ptr<NewtonBody>> FBodies; // creation order
    // Bodies whose registration in the Bullet world is to be made or changed
    // at the next update (not owned; in the order they were marked).
    std::vector<NewtonBody*> FPending;
    NewtonBullet::TBulletWorld FBullet;
    // True inside NewtonUpdate: a callback may not update or destroy the
    // world it is called from.
    bool FUpdating = false;
    // Bodies found after a step to need freezing (not owned; empty between
    // updates).
    std::vector<NewtonBody*> FToCheck;
    // The timestep forces added now will act over: the current update's
    // inside NewtonUpdate, else the longest one, to be safe.
    btScalar FForceTimestep = NewtonBullet::kMaxTimestep;
    // Bodies with FLeftOut set, registered or not.
    std::size_t FLeftOutBodies = 0;
    // The crowd pass (LeaveOutCrowds), with its storage kept between updates.
    tumbler::TCrowdCells FCrowd;
    std::vector<tumbler::TCrowdBox> FCrowdBoxes; // per body of FBodies
    std::vector<std::uint8_t> FCrowdLeftOut;     // per body of FBodies
    // The limits reached since NewtonWorldTakeLimitsReached last answered
    // (NEWTON_LIMIT_* bits), and the most bodies one update left out.
    int FLimitsReached = 0;
    int FMostLeftOut = 0;

    // Frees the shape once neither the caller nor any body holds it.
    void DropShapeIfUnused(NewtonCollision& Shape);
};

namespace NewtonInternal {

// The API takes const handles throughout (as the 1.x interface does) while
// every call may change the object.
inline NewtonWorld* Mutable(const NewtonWorld* World) {
    return const_cast<NewtonWorld*>(World);
}
inline NewtonBody* Mutable(const NewtonBody* Body) {
    return const_cast<NewtonBody*>(Body);
}

inline bool InsideWorldBounds(const btVector3& P) {
    using NewtonBullet::kWorldBound;
    // Written so that NaN counts as outside.
    return P.x() >= -kWorldBound && P.x() <= kWorldBound && P.y() >= -kWorldBound && P.y() <= kWorldBound &&
           P.z() >= -kWorldBound && P.z() <= kWorldBound;
}

// What Bullet gets for a mass matrix as set. Bullet's solver drops a contact
// between two bodies whose inverse masses are both nearly zero (a mass above
// about 1.4e7 on a static body), and float inverses of extreme masses lose
// the forces acting on them; so Bullet simulates each body with its mass
// taken into [kMinBulletMass, kMaxBulletMass] and its moments scaled alike,
// and every force on it is scaled by ForceScale = that mass / Mass: the body
// accelerates as its own mass would, and only contacts between bodies whose
// masses lie outside the range see the nearer mass. Positive moments are kept
// between those of solid cubes of sides kMinTurningSide and kMaxBoxSide with
// the Bullet mass (see kMinTurningSide), and at least 1 / kMaxTurningRatio of
// the largest; a moment of 0 stays 0 (no turning about that axis). Mass 0 gives all zeros, a static body.
struct TBulletMass {
    btScalar Mass = 0;
    btVector3 Inertia{0, 0, 0};
    double ForceScale = 1;
};
TBulletMass BulletMassOf(NewtonFloat Mass, NewtonFloat Ixx, NewtonFloat Iyy, NewtonFloat Izz);

// Puts the body into the Bullet world, as static or dynamic by its mass, when
// its centre lies within the world bounds; takes it out otherwise.
void Reregister(NewtonBody& Body);

// Queues the body for Reregister at the next update. Registration is
// deferred so that building a body (create, mass, pose) registers it once,
// with its final kind and pose, in creation order: the broadphase then sees
// the same sequence as a plain Bullet program building the same bodies (up
// to kScatteredRegistration of them at once).
void MarkForRegistration(NewtonBody& Body);

// The most bodies one update registers in queue order; more are registered
// in a scattered order (RegisterPending), which keeps the time linear.
inline constexpr std::size_t kScatteredRegistration = 4096;

// Reregisters every queued body: in queue order, or in a scattered order
// when there are more than kScatteredRegistration.
void RegisterPending(NewtonWorld& World);

// The bounds a body left out of collision is given in the broadphase: a
// point of its own far outside the world bounds (every body's a different
// one), where no other body's bounds can reach.
void ParkingBounds(const NewtonBody& Body, btVector3& Min, btVector3& Max);

// Leaves Body out of collision (LeftOut) or brings it back. A registered
// body changes at once: left out, its filter group and mask become 0 and its
// broadphase entry goes to its parking place (its pairs stay until the
// caller drops them); back, it gets Bullet's own filter and its bounds at
// the next step. A body not registered or waiting for its registration is
// registered so.
void SetLeftOut(NewtonBody& Body, bool LeftOut);

// Sorts the bodies that take part in the coming update into crowd cells
// (platform/CrowdCells.h) and leaves those a crowded cell holds beyond its
// first kCrowdKept out of collision for the update; brings back those left
// out before that are no longer. Runs before the queued registrations, which
// then register a body left out at its parking place.
void LeaveOutCrowds(NewtonWorld& World);

} // namespace NewtonInternal
