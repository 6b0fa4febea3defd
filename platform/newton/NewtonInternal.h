#pragma once
// The objects behind the opaque handles of Newton.h. A world owns its shapes
// and bodies; a body refers to its world and shape without owning them.

#include "platform/newton/Newton.h"
#include "platform/newton/NewtonSettings.h"

#include <memory>
#include <unordered_map>
#include <vector>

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

    NewtonWorld* FWorld;     // not owned: the world that owns this body
    NewtonCollision* FShape; // not owned: kept alive by FBodyUsers
    btRigidBody FRigid;
    NewtonApplyForceAndTorque FCallback = nullptr;
    void* FUserData = nullptr;
    // The mass matrix as last set (what NewtonBodyGetMassMatrix returns).
    NewtonFloat FMass = 0, FIxx = 0, FIyy = 0, FIzz = 0;
    // The pose last given by NewtonBodySetMatrix (identity at first): where a
    // body whose state stopped being finite is put back.
    btTransform FSetPose = btTransform::getIdentity();
    // Registered in the Bullet world: false while the body is frozen outside
    // the world bounds.
    bool FInWorld = false;

    bool IsDynamic() const { return FMass > 0; }
};

struct NewtonWorld {
    // Declared in this order so that the Bullet world goes first (it still
    // touches the bodies' broadphase entries), then the bodies, then shapes.
    std::unordered_map<const NewtonCollision*, std::unique_ptr<NewtonCollision>> FShapes;
    std::vector<std::unique_ptr<NewtonBody>> FBodies; // creation order
    NewtonBullet::TBulletWorld FBullet;
    // True inside NewtonUpdate: a callback may not update or destroy the
    // world it is called from.
    bool FUpdating = false;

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

// Puts the body into the Bullet world, as static or dynamic by its mass, when
// its centre lies within the world bounds; takes it out otherwise.
void Reregister(NewtonBody& Body);

} // namespace NewtonInternal
