// SPDX-License-Identifier: MIT
// Box collision shapes and their references.

#include "platform/newton/NewtonInternal.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace NewtonInternal;
using namespace NewtonBullet;

namespace {

// Sides that are not positive and finite become the smallest side; the rest
// are kept within [kMinBoxSide, kMaxBoxSide].
btScalar SafeSide(NewtonFloat Side) {
    if (!(Side > 0) || !std::isfinite(Side)) return kMinBoxSide;
    return std::clamp<btScalar>(Side, kMinBoxSide, kMaxBoxSide);
}

} // namespace

NewtonCollision* NewtonCreateBox(const NewtonWorld* ConstWorld, NewtonFloat Dx, NewtonFloat Dy,
                                 NewtonFloat Dz,
                                 const NewtonFloat* /*OffsetMatrix: boxes are always centred*/) {
    if (!ConstWorld) return nullptr;
    NewtonWorld& World = *Mutable(ConstWorld);
    try {
        auto Shape = std::make_unique<NewtonCollision>(
            World, BoxHalfExtents(SafeSide(Dx), SafeSide(Dy), SafeSide(Dz)));
        NewtonCollision* Handle = Shape.get();
        World.FShapes.emplace(Handle, std::move(Shape));
        return Handle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void NewtonReleaseCollision(const NewtonWorld* ConstWorld, const NewtonCollision* Collision) {
    if (!ConstWorld || !Collision) return;
    NewtonWorld& World = *Mutable(ConstWorld);
    // Looked up rather than dereferenced: a shape already freed, or one of
    // another world, is then simply not found.
    const auto Found = World.FShapes.find(Collision);
    if (Found == World.FShapes.end()) return;
    NewtonCollision& Shape = *Found->second;
    Shape.FCallerHolds = false;
    World.DropShapeIfUnused(Shape);
}
