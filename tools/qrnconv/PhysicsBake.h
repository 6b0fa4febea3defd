// SPDX-License-Identifier: MIT
#pragma once
// A physics run baked into animation keys: the world is stepped as qrnsim
// steps it, and every box's pose is sampled in glTF's frame at a fixed
// rate of simulated time, the keys of each translation and rotation reduced
// while the run goes (KeyReduction.h), so a bake's memory grows with the
// keys kept, not with boxes times steps.

#include "app/BackEnd.h"
#include "tools/qrnconv/GltfWriter.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qrnconv {

// The simulated seconds every back-end advances its engine by in one step
// (app/BackEnd.h); the clock increment of SimTime is another figure.
inline constexpr double kStepSeconds = 0.02;

// The most steps a bake takes: its key times, float32 seconds, stay apart
// by far more than their rounding (a million steps are 20,000 s).
inline constexpr long long kMaxBakeSteps = 1000000;

// The default tolerance of key reduction, in scene units (see TBakeOptions).
inline constexpr double kDefaultKeyTolerance = 0.001;

struct TBakeOptions {
    long long Steps = 0; // steps after start-up; 0 bakes nothing
    // Keys per second of simulated time; 0 is one key per step (50).
    double KeysPerSecond = 0;
    // Key reduction: a key is dropped when interpolation puts every point
    // of the box's mesh within 2 Tolerance of where the simulation put it
    // (Tolerance for the position, Tolerance for the turn, over the mesh's
    // radius from the body's origin).
    bool Reduce = true;
    double Tolerance = kDefaultKeyTolerance;
};

// Steps between keys for KeysPerSecond (0: every step): the nearest whole
// number of steps, at least one.
long long KeyStride(double KeysPerSecond);

// A box pose (scene form, as TBackEnd::BoxMatrix gives it) in glTF's
// terms: its translation, bit for bit the matrix's position (axes turned
// to Y up when ToYUp, an exact change), and its rotation as a unit
// quaternion x, y, z, w.
struct TGltfPose {
    std::array<float, 3> Translation;
    std::array<float, 4> Rotation;
};
TGltfPose GltfPoseOf(const tumbler::TMatrix4f& M, bool ToYUp);

// One box to bake: its index in the back-end and the largest distance of
// its mesh's vertices from the body's origin (for the rotation tolerance).
struct TBakedBox {
    int Box = 0;
    double Radius = 0;
};

struct TBakeResult {
    std::vector<TNodeMotion> Motions; // one per box asked for, in order (Child 0)
    long long Stride = 1;             // steps between keys
    std::vector<std::string> Warnings;
};

// Samples the boxes at their present pose (time 0), takes Options.Steps
// steps of BackEnd, sampling every KeyStride steps and after the last, and
// returns each box's kept keys. Raises TConvError when a step fails or a
// pose is not finite. Progress(Fraction), when set, is called now and then.
TBakeResult BakePhysics(Unit1::TBackEnd& BackEnd, const std::vector<TBakedBox>& Boxes, bool ToYUp,
                        const TBakeOptions& Options, const std::function<void(double)>& Progress);

} // namespace qrnconv
