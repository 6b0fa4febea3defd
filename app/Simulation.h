#pragma once
// The start-up sequence and the clock loop of the main window, kept free of
// any window or display so that the headless simulator runs the same code.

#include "app/BackEnd.h"
#include "platform/scene/BaseMesh.h"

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

// True for the World body: Name equals "World" without regard to ASCII case.
bool IsWorldBody(const std::string& Name);

// The start-up of the main form, in this order: PhysicsWanted := true; load
// FileName into GLFreeForm1; make every mesh object visible; hide
// GLFreeForm1; SetInfoCaption("Bodys:%d Geoms:%d Joints:%d"); BackEnd.Create();
// per body BeginBody and, for its first box geometry, a visual copy under
// DCODE1 (when the first mesh link is valid) and AttachBox; one step.
// Raises whatever a step raised; what was done before stays. Returns the
// boxes attached, in AttachBox order. The part after the caption is BuildWorld.
std::vector<TAttachedBox> StartUp(tumbler::TGLFreeForm& GLFreeForm1, tumbler::TGLBaseSceneObject& DCODE1,
                                  TBackEnd& BackEnd, const std::string& FileName,
                                  const std::function<void(const std::string&)>& SetInfoCaption);

// The world-building part of StartUp, from the tables the last load left:
// BackEnd.Create(); per body BeginBody and, for its first box geometry, a
// visual copy of Source's linked mesh object under DCODE1 (when the first
// mesh link is valid), sharing Source's material library, and AttachBox; one
// step. BackEnd must hold no world. Raises whatever a step raised; what was
// done before stays.
std::vector<TAttachedBox> BuildWorld(const tumbler::TGLBaseMesh& Source, tumbler::TGLBaseSceneObject& DCODE1,
                                     TBackEnd& BackEnd);

// One cadencer progress: steps while SimTime < NewTime. Steps nothing when the
// back-end has no world (after a failed start-up), so the loop always ends.
// Returns the number of steps taken.
int ClockProgress(TBackEnd& BackEnd, double NewTime);

} // namespace Unit1
