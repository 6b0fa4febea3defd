// SPDX-License-Identifier: MIT
#pragma once
// The engine back-end contract. Each program supplies exactly one back-end;
// the start-up sequence and the clock loop (Simulation.h) call its steps in a
// fixed order, and the main form knows no engine.

#include "platform/scene/SceneObject.h"
#include "platform/scene/VectorTypes.h"

#include <string>

namespace Unit1 {

// The simulation clock: the time, in seconds, up to which the simulation has
// been advanced. 0 at start; each step adds the back-end's clock increment;
// Start sets it to the cadencer's time.
extern double SimTime;

class TBackEnd {
  public:
    virtual ~TBackEnd() = default;

    // "ode" or "newton": the name the tools print.
    virtual const char* EngineName() const = 0;
    // Seconds added to SimTime by every step.
    virtual double ClockIncrement() const = 0;

    // Creates the engine world with its fixed settings. Raises tumbler::Exception
    // with a message for the user when the engine cannot be had; no world then
    // exists and every other step but Release does nothing.
    virtual void Create() = 0;
    // True between a successful Create and Destroy.
    virtual bool WorldExists() const = 0;

    // Once per body record, in table order, before the body's geometry scan.
    // A record appended to the tables while the world runs joins it the same
    // way, between two steps: BeginBody, then AttachBox for its box.
    virtual void BeginBody(int BodyIndex) = 0;
    // At most once per body, for its first box geometry. VisualCopy, possibly
    // nullptr, is not owned: the form owns it and destroys the world before it.
    virtual void AttachBox(int BodyIndex, int GeomIndex, tumbler::TGLBaseSceneObject* VisualCopy) = 0;

    // One step: SimTime += ClockIncrement(), advance the engine by 0.02 s, set
    // every remembered visual copy's matrix from its engine object.
    virtual void Step() = 0;

    // Releases the engine world; the back-end's list of boxes stays until Release.
    virtual void Destroy() = 0;
    // Frees the back-end's list of remembered engine objects.
    virtual void Release() = 0;

    // A note for the user, once: the world reached a limit that changes the
    // simulation without stopping it (too many contacts in one step). The
    // first call after that returns it, later ones return "" until the
    // world reaches a limit again; "" when none was reached.
    virtual std::string TakeNotice() { return {}; }

    // Boxes made by AttachBox, in call order, and the pose of box Index in
    // scene form (rows 0 to 2 the axes, row 3 the position): the matrix its
    // visual copy gets, also for a box without one. Valid while the world exists.
    virtual int BoxCount() const = 0;
    virtual tumbler::TMatrix4f BoxMatrix(int Index) const = 0;

    // Pushing boxes, an optional part of the contract (the programs never
    // push; a viewer lets the user pull a box). A back-end without it keeps
    // these defaults, which say so: CanPush false, every BoxMass 0, and
    // AddForceAtPoint refuses.
    virtual bool CanPush() const { return false; }
    // The mass box Index moves with, in the engine's own units; 0 for a box
    // the engine never moves (the World body's, a body of mass 0). Valid
    // while the world exists.
    virtual double BoxMass(int Index) const {
        (void)Index;
        return 0;
    }
    // Adds Force (world coordinates) acting at the world point Point to box
    // Index's body for the next step only, waking the body if it rests.
    // Returns false, adding nothing, when the back-end cannot push, the world
    // does not exist, box Index is static (BoxMass 0), or a value is not
    // finite.
    virtual bool AddForceAtPoint(int Index, const tumbler::TAffineVector& Force,
                                 const tumbler::TAffineVector& Point) {
        (void)Index, (void)Force, (void)Point;
        return false;
    }
};

} // namespace Unit1
