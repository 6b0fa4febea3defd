// SPDX-License-Identifier: MIT
#pragma once
// The ODE back-end of tumbler_a: one ODE world with a hash space, a dynamic
// body with a box mass for every body record but the World body, an ODE box
// for each body's first box geometry (static for the World body), contacts
// from a near callback with fixed surface parameters, and ODE's iterative
// stepper. ODE is loaded at run time (ODELibrary.h).

#include "app/BackEnd.h"
#include "app/EngineWorld.h"
#include "app/ode/ODELibrary.h"
#include "platform/CrowdCells.h"

#include <ode/ode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Unit1 {

// The one world, its collision space and the group holding one step's
// contact joints; nullptr before CreateODE1 and after DestroyODE1.
extern dWorldID ODEWorld;
extern dSpaceID ODESpace;
extern dJointGroupID ContactGroup;
// One entry per AttachBox, in creation order. DestroyODE1 destroys the
// geometries (the space does not free them), leaving stale handles; Release
// frees the array.
extern std::vector<dGeomID> ODEGeoms;

// The fixed settings of the ODE world and its clock.
inline constexpr dReal kODEGravityZ = -0.55;
inline constexpr dReal kODEGlobalCFM = 1e-5;
inline constexpr dReal kODEStepSize = 0.02;
inline constexpr double kODEClockIncrement = 0.0025;
inline constexpr int kODEContactsPerPair = 32;
// Contacts one step may make, per box of the world: however the boxes lie,
// a step's contact joints (and the solver's work and memory with them) grow
// at most linearly in their number. Ordinary scenes stay far below it (a
// settled pile averages a few per box); boxes piled into one another reach
// it, and the pairs the collision pass meets after that get no contacts.
inline constexpr int kODEContactsPerBox = 32;
inline constexpr dReal kODEFriction = 0.9;
inline constexpr dReal kODEFriction2 = 0;
inline constexpr dReal kODEBounce = 0.8;
inline constexpr dReal kODEBounceVelocity = 0.01;

// ODE's hash space (default levels -3 to 10) files every box up to 2^10 wide
// by the integer index of its cells, the smallest 1/8 wide; boxes farther
// than 2^28 from the origin would overflow that index.
inline constexpr dReal kHashSpaceLargestFiledSide = 1024;
inline constexpr dReal kHashSpaceFarCoordinate = 268435456; // 2^28

// "ode", clock increment 0.0025 s. WorldExists() is false again once ODE
// stopped on an internal error (the world is then broken: no more steps, and
// Destroy takes it apart as far as ODE allows).
class TODEBackEnd : public TEngineBackEnd<dGeomID> {
  public:
    // LibraryNames: the file names ODE is loaded by, tried in order.
    explicit TODEBackEnd(std::vector<std::string> LibraryNames = DefaultODELibraryNames());
    // Destroys the world if it still exists, then releases.
    ~TODEBackEnd() override;

    // The contract's steps are the ODE steps below (CreateODE1, UpdateODE1,
    // DestroyODE1), which only these call. Only one world may exist in a
    // process at a time.
    void Create() override { CreateODE1(); }
    // Raises tumbler::Exception, before creating anything for the record,
    // when the body's position or orientation is not finite or its Mass and
    // Size give no positive finite box mass (ODE would stop on them), or lie
    // outside the limits of CheckBodyLimits. A body of Mass 0 gets no ODE
    // body: its box is static at the record's pose (the World body's stays
    // at the origin).
    void BeginBody(int BodyIndex) override;
    // Raises tumbler::Exception, before creating anything, when the box size
    // is negative or not finite (ODE would stop on it) or outside the limits
    // of CheckBoxSize.
    void AttachBox(int BodyIndex, int GeomIndex, tumbler::TGLBaseSceneObject* VisualCopy) override;
    void Step() override { UpdateODE1(); }
    void Destroy() override { DestroyODE1(); }
    void Release() override;

    // GeomToMatrix of box Index's geometry.
    tumbler::TMatrix4f BoxMatrix(int Index) const override;

    // Pushing: the body's ODE mass (Mass taken as a density: times the
    // body's box volume); dBodyAddForceAtPos, which acts in the next step
    // (ODE clears a body's forces after each), the body enabled first.
    bool CanPush() const override { return true; }
    double BoxMass(int Index) const override;
    bool AddForceAtPoint(int Index, const tumbler::TAffineVector& Force,
                         const tumbler::TAffineVector& Point) override;

    // The body made by the last BeginBody; nullptr for the World body, a
    // body of Mass 0 and before the first.
    dBodyID CurrentBody() const { return FCurrentBody; }

    // The most contacts one step makes: kODEContactsPerBox per box (at
    // least one box's worth).
    int ContactBudget() const;
    // Contacts the last step's collision pass made, and whether it left
    // some out for the budget.
    int ContactsLastStep() const { return FContacts; }
    bool ContactsCutLastStep() const { return FContactsCut; }
    // Boxes the last step left out of its collision pass for crowding
    // (platform/CrowdCells.h).
    int BoxesLeftOutLastStep() const { return static_cast<int>(FLeftOut.size()); }
    // Once per world for each limit, after the first step that reached it
    // (contacts left out for the budget, boxes left out for a crowd): a
    // message saying so.
    std::string TakeNotice() override;

    // Pose of geometry G in scene form. The world must exist.
    tumbler::TMatrix4f GeomToMatrix(dGeomID G) const;
    // Sets Object's matrix from geometry G, keeping Object's scale.
    void PlaceFromGeom(tumbler::TGLBaseSceneObject& Object, dGeomID G) const;

    // Of the world the globals hold (EngineWorld.h); broken when ODE stopped
    // on an internal error.
    using TWorldState = Unit1::TWorldState;

  private:
    // Loads ODE (once per process), then dInitODE2(0), world, hash space
    // without cleanup, contact group, gravity and global CFM. Raises
    // tumbler::Exception naming what is missing when ODE cannot be had; no
    // world exists then.
    void CreateODE1();
    // SimTime += 0.0025; collide; quick step of 0.02 s; move every visual
    // copy to its box; empty the contact group. Nothing without a world.
    // Before the collision pass, a box that has gone so far from the origin
    // (after falling for an hour or more) that ODE's hash space could not
    // file it is taken out of collision for good, and the boxes a crowded
    // cell holds beyond its first kCrowdKept (platform/CrowdCells.h) are
    // taken out of this pass only (the first time, TakeNotice says so), so
    // that the pairs it visits grow linearly with the boxes. The pass makes
    // at most ContactBudget() contacts (the first time it had to leave some
    // out, TakeNotice says so) and none between two static boxes, which
    // would join nothing. When ODE stops on an internal error or runs out
    // of memory (also when the quick stepper reports that it could not get
    // its working memory), raises EODEFailure and the world is broken.
    void UpdateODE1();
    // Box geometries, contact group, space and world destroyed, then
    // dCloseODE. The library stays loaded. Nothing without a world; a broken
    // world is destroyed as far as ODE allows, and what it refuses to destroy
    // is abandoned (all of it when the collision pass was cut short).
    void DestroyODE1();

    // dSpaceCollide's near callback; Data is the back-end.
    static void NearCallback(void* Data, dGeomID O1, dGeomID O2);
    // Takes boxes out of collision for good that the hash space could not
    // file, then disables the boxes of crowded cells past their first
    // kCrowdKept for the coming collision pass (FLeftOut).
    void SortOutBoxes();

    std::vector<std::string> FLibraryNames;
    const TODEApi* FOde = nullptr; // set by the first successful CreateODE1
    bool FOwnsBoxes = false;       // ODEGeoms holds this back-end's boxes
    std::vector<bool> FParked;     // per entry of ODEGeoms: out of collision
    std::vector<double> FVolumes;  // per entry of ODEGeoms: the box's volume
    tumbler::TCrowdCells FCrowd;
    std::vector<tumbler::TCrowdBox> FCrowdBoxes; // per entry of ODEGeoms, for FCrowd
    std::vector<std::uint8_t> FCrowdLeftOut;     // per entry of ODEGeoms, from FCrowd
    std::vector<std::size_t> FLeftOut;           // entries of ODEGeoms left out of this step's pass
    dBodyID FCurrentBody = nullptr;
    int FCurrentBodyIndex = -1;
    // The current record is a body of Mass 0: its box is static, placed at
    // the record's pose.
    bool FStaticAtPose = false;
    int FContacts = 0;         // made by the current or last collision pass
    int FContactRoom = 0;      // the budget of the current collision pass
    bool FContactsCut = false; // the pass left contacts out
    bool FColliding = false;   // inside the collision pass (still, when it raised)
    TLimitNotices FNotices;
};

} // namespace Unit1
