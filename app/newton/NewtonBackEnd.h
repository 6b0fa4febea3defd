// SPDX-License-Identifier: MIT
#pragma once
// The Newton back-end of tumbler_b: one Newton world; for each body record's
// first box geometry one rigid body with a box collision shape of the
// geometry's size, the body's mass (0 for the World body) and the moments of
// inertia of the body's own box, at the record's pose; gravity as a force
// from a per-body callback; one NewtonUpdate of 0.02 s per step. The Newton
// library (platform/newton/Newton.h) is linked when the program loads.

#include "app/BackEnd.h"
#include "app/EngineWorld.h"
#include "platform/newton/Newton.h"

#include <string>
#include <vector>

namespace Unit1 {

// The one world; nullptr before CreateNewton1 (and when it failed). After
// DestroyNewton1 it keeps its stale value, which nothing uses.
extern NewtonWorld* NWorld;
// One entry per AttachBox, in creation order; never shrinks while the world
// lives. Entries go stale with DestroyNewton1; the release frees the array.
extern std::vector<NewtonBody*> NBodies;

// The fixed settings of the Newton world and its clock.
inline constexpr double kNewtonGravity = 9.8; // along -Z, as a force of mass times this
inline constexpr NewtonFloat kNewtonStepSize = 0.02f;
inline constexpr double kNewtonClockIncrement = 0.005;
// The library's world bounds (Newton.h): a body whose centre lies outside
// +-this on any axis takes no part in the simulation.
inline constexpr float kNewtonWorldBound = 1e5f;

// "newton", clock increment 0.005 s. WorldExists() is false again once a
// library call raised in the middle of building or stepping (the world is
// then broken: no more steps, Destroy abandons it).
class TNewtonBackEnd : public TEngineBackEnd<NewtonBody*> {
  public:
    TNewtonBackEnd();
    // Destroys the world if it still exists, then releases.
    ~TNewtonBackEnd() override;

    // The force-and-torque callback of every body: a force of (0, 0, mass *
    // -9.8) at the centre of mass, no torque.
    static void ApplyGravity(const NewtonBody* Body);

    // The back-end contract. Create, Step and Destroy are the Newton steps
    // below (CreateNewton1, UpdateNewton1, DestroyNewton1), which only they
    // call. Only one world may exist in a process at a time.
    void Create() override { CreateNewton1(); }
    // Notes IsWorldBody for the body record; creates nothing.
    void BeginBody(int BodyIndex) override;
    // The ten steps: box shape of the geometry's size, body, shape released,
    // mass (0 for the World body or a record of Mass 0) and moments of inertia
    // of the body's Size, pose from the record, ApplyGravity, VisualCopy (not
    // owned, possibly nullptr) as user data. Raises tumbler::Exception before
    // any library call when the body's position or orientation is not finite
    // or its position lies outside the library's world bounds, its Mass is
    // negative or not finite or gives moments of inertia that are not finite,
    // or the box size is negative or not finite; and when the Mass or a side
    // lies outside the limits both programs share (BodyRecords.h; the World
    // body's Mass and Size are not used).
    void AttachBox(int BodyIndex, int GeomIndex, tumbler::TGLBaseSceneObject* VisualCopy) override;
    void Step() override { UpdateNewton1(); }
    void Destroy() override { DestroyNewton1(); }
    // Frees NBodies (the array only, no library call).
    void Release() override;

    // NewtonBodyGetMatrix of box Index (zeros for a null entry).
    tumbler::TMatrix4f BoxMatrix(int Index) const override;

    // Pushing: the body's mass as set (NewtonBodyGetMassMatrix); the force
    // at the centre of mass and the torque of its lever about it, both added
    // between updates for the next one (Newton.h), the body woken first.
    bool CanPush() const override { return true; }
    double BoxMass(int Index) const override;
    bool AddForceAtPoint(int Index, const tumbler::TAffineVector& Force,
                         const tumbler::TAffineVector& Point) override;

    // What the last BeginBody noted: its body record is the World body.
    bool IsWorldBody() const { return FIsWorldBody; }

    // Once per world for each limit of the library that a step reached
    // (NewtonWorldTakeLimitsReached: a contact pair refused, boxes of a
    // crowd left out of collision): a message saying so.
    std::string TakeNotice() override { return FNotices.Take(); }

  private:
    // NWorld := NewtonCreate(null, null). Raises tumbler::Exception when the
    // library gives no world; no world exists then.
    void CreateNewton1();
    // SimTime += 0.005; NewtonUpdate(NWorld, 0.02); the limits it reached
    // noted for TakeNotice; every body's visual copy takes the body's matrix
    // as its local matrix. Nothing without a world.
    void UpdateNewton1();
    // NewtonDestroy(NWorld). Nothing without a world (no library call on a
    // world that was never created); a broken world is abandoned.
    void DestroyNewton1();

    bool FIsWorldBody = false;
    int FCurrentBodyIndex = -1;
    TLimitNotices FNotices;
};

} // namespace Unit1
