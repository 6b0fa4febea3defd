// SPDX-License-Identifier: MIT
#pragma once
// The start-up sequence and the clock loop of the main window, kept free of
// any window or display so that the headless simulator runs the same code.

#include "app/BackEnd.h"
#include "app/BodyRecords.h"
#include "platform/scene/BaseMesh.h"
#include "platform/scene/Cadencer.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace Unit1 {

// The scene file both programs load from the current directory.
inline constexpr const char* kSceneFileName = "ode_world_01.qrn";

// One AttachBox call: the body, the geometry and the mesh object index its
// visual copy was made from (-1 when it has none).
struct TAttachedBox {
    int Body = 0;
    int Geom = 0;
    int Mesh = -1;
};

// The start-up of the main form, in this order: PhysicsWanted := true; load
// FileName into GLFreeForm1; make every mesh object visible; hide
// GLFreeForm1; SetInfoCaption("Bodys:%d Geoms:%d Joints:%d"); BackEnd.Create();
// per body BeginBody and, for its first box geometry, a visual copy under
// DCODE1 (when the first mesh link is valid) and AttachBox; one step.
// Raises whatever a step raised. A failed load keeps what the loader read;
// a failure once the world is being built leaves no world and no visual
// copy (BuildWorld). A lack of memory anywhere in it (also inside the load)
// frees more: the world is destroyed, the visual copies and the loaded meshes
// and skeleton are freed, and EOutOfMemory is raised, so the memory is there
// again for the message. Returns the boxes attached, in AttachBox order. The
// part after the caption is BuildWorld.
std::vector<TAttachedBox> StartUp(tumbler::TGLFreeForm& GLFreeForm1, tumbler::TGLBaseSceneObject& DCODE1,
                                  TBackEnd& BackEnd, const std::string& FileName,
                                  const std::function<void(const std::string&)>& SetInfoCaption);

// What a user can do about E, a failure StartUp raised, shown under its
// message (which stays as it is): for a scene file that is not there, the
// folder it was looked for in (Folder, the current one) and how to put the
// demo scene there; for a damaged one, where and why the load failed
// (GLFileQRN::LoadFailureDetail). "" when there is nothing to add.
std::string StartUpFailureHint(const std::exception& E, const std::string& Folder);

// StartUp after its load: makes every mesh object of GLFreeForm1 visible,
// hides GLFreeForm1, shows the table counts through SetInfoCaption (may be
// empty) and builds the world with the overload below.
std::vector<TAttachedBox> BuildWorld(tumbler::TGLFreeForm& GLFreeForm1, tumbler::TGLBaseSceneObject& DCODE1,
                                     TBackEnd& BackEnd,
                                     const std::function<void(const std::string&)>& SetInfoCaption);

// The world-building part of StartUp, from the tables the last load left:
// BackEnd.Create(); per body BeginBody and, for its first box geometry, a
// visual copy of Source's linked mesh object under DCODE1 (when the first
// mesh link is valid), sharing Source's material library, and AttachBox; one
// step. BackEnd must hold no world. Raises whatever a step raised, after
// undoing the build: the world destroyed (Destroy, then Release) and the
// copies it made deleted from DCODE1, as if it had never been started, so
// that the clock then steps nothing. Time linear in the tables: each body's
// first box geometry is found in one pass over them.
std::vector<TAttachedBox> BuildWorld(const tumbler::TGLBaseMesh& Source, tumbler::TGLBaseSceneObject& DCODE1,
                                     TBackEnd& BackEnd);

// Body record Body joins BackEnd's world (at start-up, or appended to the
// tables while the world runs, between two steps): BeginBody; then, when
// Geom >= 0, a visual copy under DCODE1 of Source's mesh object Mesh when
// 0 <= Mesh < its mesh object count (sharing Source's material library and
// the mesh's storage), and AttachBox(Body, Geom, copy or none). Returns the
// copy, nullptr when none was made. When BeginBody or AttachBox raises, the
// copy is deleted again and the failure goes on to the caller.
tumbler::TGLBaseSceneObject* JoinBody(TBackEnd& BackEnd, const tumbler::TGLBaseMesh& Source,
                                      tumbler::TGLBaseSceneObject& DCODE1, int Body, int Geom, int Mesh);

// The clock's time after Steps steps of Increment seconds: Steps x
// Increment worked out in decimal from Increment's shortest digits (0.0025,
// 0.005), so 11 steps of 0.0025 give 0.0275. SimTime itself adds the
// increment at each step and drifts from that by float rounding
// (0.027499999999999997 after 11 steps): noise of the sum, not time that
// passed. Gives Clock when the product does not fit. What qrnsim and the
// Python module report as the clock.
double ClockTime(long long Steps, double Increment, double Clock);

// The wall-clock time, in seconds, that one cadencer progress event may spend
// stepping. A program that keeps up never reaches it (nor does the catch-up
// after a stall of up to about budget / step cost clock increments). One
// that cannot keep up stops each event here and drops the rest of its
// backlog, so the window still draws and answers input about
// 1 / (budget + drawing time) times a second, and the simulation runs slower
// than real time instead of falling ever further behind.
inline constexpr double kProgressStepBudget = 0.05;

// One progress event of Cadencer, whose time is now NewTime: steps while
// SimTime < NewTime, stopping early (after at least one step) once the steps
// of this event have taken kProgressStepBudget seconds on Cadencer's clock.
// When the budget ends the event before SimTime reaches NewTime, the backlog
// is dropped: the cadencer's time is set back to SimTime, so the next event
// steps only the time that passes from now on. Steps are never skipped or
// changed; only the target moves. Steps nothing when the back-end has no
// world (after a failed start-up), so the loop always ends. Returns the
// number of steps taken. BeforeStep and AfterStep, when given, are called
// before and after each step, and their time counts against the budget (a
// viewer adds the forces of a box the user pulls before a step, and takes a
// recording's frames after it); the programs give none.
int ClockProgress(TBackEnd& BackEnd, tumbler::TGLCadencer& Cadencer, double NewTime,
                  const std::function<void()>& BeforeStep = {}, const std::function<void()>& AfterStep = {});

} // namespace Unit1
