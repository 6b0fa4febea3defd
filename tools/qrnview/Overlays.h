// SPDX-License-Identifier: MIT
#pragma once
// What qrnview draws over the scene to show the engine's view of it: the
// collision boxes at the engine's poses, body axes, the ground grid, boxes
// without a visual copy, and the highlight of the entry selected in the
// outline. Built as the renderer's overlay from plain inputs.

#include "app/Simulation.h"
#include "loader/UQuarnUtilsA1.h"
#include "platform/gl/SceneRenderer.h"
#include "platform/scene/BaseMesh.h"
#include "tools/qrnview/CameraFit.h"
#include "tools/qrnview/Outline.h"

#include <array>
#include <vector>

namespace qrnview {

// The overlays, each toggled from the View menu and a key.
enum class TOverlay { Collision, Axes, Grid, Unlinked };
inline constexpr int kOverlayCount = 4;
using TOverlaySwitches = std::array<bool, kOverlayCount>; // indexed by TOverlay

// The overlay for the world's Boxes, Poses[i] being box i's pose (empty when
// there is no world: each box then sits at the origin), the loader's Bodys
// and Geoms, the shown component Model (may be nullptr) and Scene, the bounds
// of everything drawn (for the grid). Boxes whose geometry index is outside
// Geoms are left out. The highlighted body is drawn around its box, or at
// its record's position when it has none; the highlighted mesh object
// around its box and, when Model draws it, around its vertices.
tumbler::TSceneOverlay BuildOverlay(const TOverlaySwitches& On, const THighlight& Highlight,
                                    const std::vector<Unit1::TAttachedBox>& Boxes,
                                    const std::vector<tumbler::TMatrix4f>& Poses,
                                    const UQuarnUtilsA1::TQRN1Bodys& Bodys,
                                    const UQuarnUtilsA1::TQRN1Geoms& Geoms, const tumbler::TGLBaseMesh* Model,
                                    const TBounds& Scene);

// Adds the pull of a held box to O: a marker of side Marker at the held
// point Held, a smaller one at Target, and the line between them, drawn
// through everything as wire boxes are.
void AddPullOverlay(tumbler::TSceneOverlay& O, const tumbler::TAffineVector& Held,
                    const tumbler::TAffineVector& Target, float Marker);

} // namespace qrnview
