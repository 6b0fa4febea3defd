// SPDX-License-Identifier: MIT
#include "tools/qrnconv/PhysicsBake.h"

#include "tools/qrnconv/KeyReduction.h"
#include "tools/qrnconv/Summary.h"
#include "tools/qrnconv/Transform.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace qrnconv {

long long KeyStride(double KeysPerSecond) {
    if (!(KeysPerSecond > 0)) return 1;
    const double Steps = 1 / (KeysPerSecond * kStepSeconds);
    if (!(Steps < static_cast<double>(kMaxBakeSteps))) return kMaxBakeSteps;
    return std::max(1LL, std::llround(Steps));
}

TGltfPose GltfPoseOf(const tumbler::TMatrix4f& M, bool ToYUp) {
    // Scene form: row r is the image of axis r, so the rotation matrix that
    // acts on column vectors has those rows as its columns.
    TMat3 R{};
    for (int Row = 0; Row < 3; ++Row)
        for (int Col = 0; Col < 3; ++Col)
            R[Row][Col] = M[Col][Row];
    const qrnwriter::TVec4 Q = QuaternionOf(R);
    const double Length = std::sqrt(static_cast<double>(Q[0]) * Q[0] + static_cast<double>(Q[1]) * Q[1] +
                                    static_cast<double>(Q[2]) * Q[2] + static_cast<double>(Q[3]) * Q[3]);
    std::array<float, 4> Unit{0, 0, 0, 1};
    if (Length > 0 && std::isfinite(Length))
        for (size_t K = 0; K < 4; ++K)
            Unit[K] = static_cast<float>(Q[K] / Length);
    TGltfPose P;
    P.Translation = {M[3][0], M[3][1], M[3][2]};
    P.Rotation = Unit;
    if (ToYUp) {
        // The quarter turn about +X, (x, y, z) -> (x, z, -y): on positions,
        // and on the axis of the rotation (the vector part), w unchanged.
        P.Translation = {M[3][0], M[3][2], -M[3][1]};
        P.Rotation = {Unit[0], Unit[2], -Unit[1], Unit[3]};
    }
    return P;
}

namespace {

bool Finite(const tumbler::TMatrix4f& M) {
    for (const auto& Row : M)
        for (float V : Row)
            if (!std::isfinite(V)) return false;
    return true;
}

struct TBoxChannels {
    TKeyChannel Translation, Rotation;
};

} // namespace

TBakeResult BakePhysics(Unit1::TBackEnd& BackEnd, const std::vector<TBakedBox>& Boxes, bool ToYUp,
                        const TBakeOptions& Options, const std::function<void(double)>& Progress) {
    TBakeResult Result;
    const long long Stride = KeyStride(Options.KeysPerSecond);
    Result.Stride = Stride;
    if (Options.KeysPerSecond > 0 &&
        std::abs(static_cast<double>(Stride) * kStepSeconds * Options.KeysPerSecond - 1) > 1e-9) {
        char Text[160];
        std::snprintf(Text, sizeof Text,
                      "%g keys a second is not a whole number of %g s steps: a key every %lld steps "
                      "(%g a second) instead",
                      Options.KeysPerSecond, kStepSeconds, Stride,
                      1 / (static_cast<double>(Stride) * kStepSeconds));
        Result.Warnings.push_back(Text);
    }

    // Per coordinate: a position within Tolerance / sqrt 3 in each
    // coordinate is within Tolerance; a turn within Tolerance / (sqrt 3 r)
    // in each coordinate of its rotation vector moves no point of the mesh
    // (within r of the origin) further than Tolerance.
    const double PerCoordinate = Options.Tolerance / std::sqrt(3.0);
    std::vector<TBoxChannels> Channels;
    Channels.reserve(Boxes.size());
    for (const TBakedBox& B : Boxes) {
        const double Radius = std::max(B.Radius, Options.Tolerance);
        const double Turn = Radius > 0 ? PerCoordinate / Radius : 0;
        Channels.push_back({TKeyChannel(TKeyChannel::TKind::Translation, Options.Reduce, PerCoordinate),
                            TKeyChannel(TKeyChannel::TKind::Rotation, Options.Reduce, Turn)});
        if (!Options.Reduce) {
            // A key at 0, every Stride steps and at the last step.
            const auto Keys = static_cast<size_t>(Options.Steps / Stride + 2);
            Channels.back().Translation.Reserve(Keys);
            Channels.back().Rotation.Reserve(Keys);
        }
    }

    const auto Sample = [&](long long Step) {
        const float Time = static_cast<float>(static_cast<double>(Step) * kStepSeconds);
        for (size_t I = 0; I < Boxes.size(); ++I) {
            const tumbler::TMatrix4f M = BackEnd.BoxMatrix(Boxes[I].Box);
            if (!Finite(M))
                throw TConvError(
                    "the simulation put box " + std::to_string(Boxes[I].Box) +
                    " at a pose that is not finite " +
                    (Step == 0 ? std::string("at start-up") : "after step " + std::to_string(Step)));
            const TGltfPose P = GltfPoseOf(M, ToYUp);
            Channels[I].Translation.Add(Time, P.Translation.data());
            Channels[I].Rotation.Add(Time, P.Rotation.data());
        }
    };
    try {
        Sample(0);
        for (long long Step = 1; Step <= Options.Steps; ++Step) {
            if (Progress && Step % 256 == 0) Progress(static_cast<double>(Step) / Options.Steps);
            BackEnd.Step();
            if (Step % Stride == 0 || Step == Options.Steps) Sample(Step);
        }
    } catch (const TConvError&) {
        throw;
    } catch (const std::exception& E) {
        throw TConvError(std::string("the simulation failed: ") + E.what());
    }
    if (const std::string Notice = BackEnd.TakeNotice(); !Notice.empty()) Result.Warnings.push_back(Notice);

    Result.Motions.reserve(Boxes.size());
    for (TBoxChannels& C : Channels) {
        C.Translation.Finish();
        C.Rotation.Finish();
        TNodeMotion Motion;
        Motion.TranslationTimes = C.Translation.TakeTimes();
        Motion.Translations = C.Translation.TakeValues();
        Motion.RotationTimes = C.Rotation.TakeTimes();
        Motion.Rotations = C.Rotation.TakeValues();
        Result.Motions.push_back(std::move(Motion));
    }
    return Result;
}

} // namespace qrnconv
