// SPDX-License-Identifier: MIT
// qrnconv --physics-bake: the reduction of key channels (what it keeps,
// and that interpolation gives every dropped sample back within the
// tolerance), and the command: key counts with and without reduction, the
// last keys against qrnsim's poses in both engines, the Khronos validator,
// usage errors and a world that cannot be simulated.

#include "ConvTestSupport.h"

#include "tests/support/SceneBuilder.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnconv/KeyReduction.h"
#include "tools/qrnconv/PhysicsBake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

using namespace convtest;
using qrnconv::TKeyChannel;
using qrninfo::TJson;

namespace {

using TQuat = std::array<double, 4>; // x, y, z, w

TQuat Normalised(TQuat Q) {
    const double L = std::sqrt(Q[0] * Q[0] + Q[1] * Q[1] + Q[2] * Q[2] + Q[3] * Q[3]);
    for (double& V : Q)
        V /= L;
    return Q;
}

// The rotation of Angle about the unit axis (X, Y, Z).
TQuat AxisAngle(double X, double Y, double Z, double Angle) {
    const double S = std::sin(Angle / 2);
    return {X * S, Y * S, Z * S, std::cos(Angle / 2)};
}

TQuat Multiply(const TQuat& A, const TQuat& B) {
    return {A[3] * B[0] + B[3] * A[0] + A[1] * B[2] - A[2] * B[1],
            A[3] * B[1] + B[3] * A[1] + A[2] * B[0] - A[0] * B[2],
            A[3] * B[2] + B[3] * A[2] + A[0] * B[1] - A[1] * B[0],
            A[3] * B[3] - A[0] * B[0] - A[1] * B[1] - A[2] * B[2]};
}

TQuat Conjugate(const TQuat& Q) {
    return {-Q[0], -Q[1], -Q[2], Q[3]};
}

// The angle of the turn between two rotations (of quaternions of about unit
// length, as float32 ones are).
double TurnBetween(const TQuat& A, const TQuat& B) {
    const TQuat D = Multiply(Conjugate(Normalised(A)), Normalised(B));
    return 2 * std::atan2(std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]), std::abs(D[3]));
}

// Spherical linear interpolation as glTF players do it (the shorter way).
TQuat Slerp(TQuat A, TQuat B, double U) {
    A = Normalised(A);
    B = Normalised(B);
    double Dot = A[0] * B[0] + A[1] * B[1] + A[2] * B[2] + A[3] * B[3];
    if (Dot < 0) {
        for (double& V : B)
            V = -V;
        Dot = -Dot;
    }
    if (Dot > 0.9999995) {
        TQuat R;
        for (size_t K = 0; K < 4; ++K)
            R[K] = A[K] + U * (B[K] - A[K]);
        return Normalised(R);
    }
    const double Theta = std::acos(Dot), S = std::sin(Theta);
    const double WA = std::sin((1 - U) * Theta) / S, WB = std::sin(U * Theta) / S;
    TQuat R;
    for (size_t K = 0; K < 4; ++K)
        R[K] = WA * A[K] + WB * B[K];
    return R;
}

// A channel's keys, as the file holds them.
struct TKeys {
    std::vector<float> Times, Values;
    size_t Width = 3;
    size_t Count() const { return Times.size(); }
    const float* At(size_t I) const { return Values.data() + I * Width; }
};

TKeys KeysOf(const TKeyChannel& C) {
    return {C.Times(), C.Values(), C.Width()};
}

// The value the keys give at Time: linear, or spherical for rotations.
std::vector<double> Interpolate(const TKeys& K, double Time) {
    size_t I = 0;
    while (I + 2 < K.Count() && K.Times[I + 1] < Time)
        ++I;
    const double T0 = K.Times[I], T1 = K.Count() > 1 ? K.Times[I + 1] : T0;
    const double U = T1 > T0 ? std::clamp((Time - T0) / (T1 - T0), 0.0, 1.0) : 0;
    const float* A = K.At(I);
    const float* B = K.At(std::min(I + 1, K.Count() - 1));
    if (K.Width == 4) {
        const TQuat Q = Slerp({A[0], A[1], A[2], A[3]}, {B[0], B[1], B[2], B[3]}, U);
        return {Q.begin(), Q.end()};
    }
    return {A[0] + U * (B[0] - A[0]), A[1] + U * (B[1] - A[1]), A[2] + U * (B[2] - A[2])};
}

// A channel fed with Samples values (Width floats from Make(step)) at the
// bake's times, finished.
TKeyChannel Fed(TKeyChannel::TKind Kind, bool Reduce, double Tolerance, int Samples,
                const std::function<std::array<float, 4>(int)>& Make) {
    TKeyChannel C(Kind, Reduce, Tolerance);
    for (int S = 0; S < Samples; ++S)
        C.Add(static_cast<float>(S * qrnconv::kStepSeconds), Make(S).data());
    C.Finish();
    return C;
}

std::array<float, 4> Floats(const TQuat& Q) {
    return {static_cast<float>(Q[0]), static_cast<float>(Q[1]), static_cast<float>(Q[2]),
            static_cast<float>(Q[3])};
}

} // namespace

// A channel that rests, moves at a steady speed or turns at a steady rate
// (interpolation gives those back exactly), or wobbles within the
// tolerance, keeps its first and last samples only; without reduction it
// keeps every one, and a rotation on the far side of the sphere is kept
// with the sign of its neighbour.
TEST(QrnConvKeyReduction, SteadyChannelsKeepTheirFirstAndLastSamples) {
    using TKind = TKeyChannel::TKind;
    constexpr int N = 501;
    constexpr double Tol = 1e-3;
    struct TCase {
        const char* Name;
        TKind Kind;
        std::function<std::array<float, 4>(int)> Make;
    };
    const TCase Cases[] = {
        {"resting", TKind::Translation,
         [](int) {
             return std::array<float, 4>{1, 2, 3, 0};
         }},
        {"sliding", TKind::Translation,
         [](int S) {
             return std::array<float, 4>{0.5f * S * 0.02f, 1, -0.25f * S * 0.02f, 0};
         }},
        {"wobbling", TKind::Translation,
         [](int S) {
             return std::array<float, 4>{static_cast<float>(0.45 * Tol * ((S * 7919) % 3 - 1)), 0, 0, 0};
         }},
        {"still", TKind::Rotation, [](int) { return Floats(AxisAngle(0, 0, 1, 0.3)); }},
        // A steady spin of 0.1 rad/s about a turned axis, 1 rad in all.
        {"spinning", TKind::Rotation,
         [](int S) { return Floats(Multiply(AxisAngle(0.6, 0, 0.8, S * 0.002), AxisAngle(1, 0, 0, 0.2))); }},
        // The same rotation alternately negated: the same turn.
        {"flipping sign", TKind::Rotation,
         [](int S) {
             const std::array<float, 4> Q = Floats(AxisAngle(0, 1, 0, 2.0));
             return S % 2 ? Q : std::array<float, 4>{-Q[0], -Q[1], -Q[2], -Q[3]};
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TKeyChannel Reduced = Fed(C.Kind, true, Tol, N, C.Make);
        ASSERT_EQ(Reduced.KeyCount(), 2u);
        EXPECT_EQ(Reduced.Times().front(), 0.0f);
        EXPECT_EQ(Reduced.Times().back(), static_cast<float>((N - 1) * qrnconv::kStepSeconds));
        const TKeyChannel Every = Fed(C.Kind, false, Tol, N, C.Make);
        ASSERT_EQ(Every.KeyCount(), static_cast<size_t>(N));
        // Every key in the half of the sphere of the one before.
        const TKeys K = KeysOf(Every);
        for (size_t I = 1; C.Kind == TKind::Rotation && I < K.Count(); ++I) {
            double Dot = 0;
            for (size_t D = 0; D < 4; ++D)
                Dot += static_cast<double>(K.At(I)[D]) * K.At(I - 1)[D];
            ASSERT_GE(Dot, 0) << "key " << I;
        }
    }
}

// A box that falls, bounces and tumbles about a changing axis: the reduced
// keys grow fewer as the tolerance grows, and interpolating them gives every
// sample back within the tolerance (each coordinate of a position, sqrt 3
// times it for the angle of a turn), the first and last exactly.
TEST(QrnConvKeyReduction, InterpolationGivesEverySampleBackWithinTheTolerance) {
    constexpr int N = 2001;
    const auto Position = [](int S) {
        const double T = S * qrnconv::kStepSeconds;
        const double Height = 0.5 + 2 * std::abs(std::sin(0.8 * T)); // bounces
        return std::array<float, 4>{static_cast<float>(0.3 * T), static_cast<float>(0.1 * std::sin(T)),
                                    static_cast<float>(Height), 0};
    };
    const auto Turn = [](int S) {
        const double T = S * qrnconv::kStepSeconds;
        TQuat Q{0, 0, 0, 1};
        Q = Multiply(Q, AxisAngle(1, 0, 0, 1.7 * T));
        Q = Multiply(Q, AxisAngle(0, 0.6, 0.8, 0.9 * T * T / 10));
        return Floats(Q);
    };
    size_t MoreMoves = N, MoreTurns = N; // keys at the last tolerance, a larger one
    for (const double Tol : {1e-4, 1e-3, 1e-2}) {
        SCOPED_TRACE(Tol);
        const TKeyChannel Moves = Fed(TKeyChannel::TKind::Translation, true, Tol, N, Position);
        const TKeyChannel Turns = Fed(TKeyChannel::TKind::Rotation, true, Tol, N, Turn);
        EXPECT_LT(Moves.KeyCount(), MoreMoves);
        EXPECT_LT(Turns.KeyCount(), MoreTurns);
        EXPECT_GT(Moves.KeyCount(), 5u);
        EXPECT_GT(Turns.KeyCount(), 5u);
        MoreMoves = Moves.KeyCount();
        MoreTurns = Turns.KeyCount();
        const TKeys M = KeysOf(Moves), R = KeysOf(Turns);
        double WorstMove = 0, WorstTurn = 0;
        for (int S = 0; S < N; ++S) {
            const double Time = static_cast<float>(S * qrnconv::kStepSeconds);
            const std::array<float, 4> P = Position(S), Q = Turn(S);
            const std::vector<double> IP = Interpolate(M, Time), IQ = Interpolate(R, Time);
            for (size_t K = 0; K < 3; ++K)
                WorstMove = std::max(WorstMove, std::abs(IP[K] - P[K]));
            WorstTurn =
                std::max(WorstTurn, TurnBetween({IQ[0], IQ[1], IQ[2], IQ[3]}, {Q[0], Q[1], Q[2], Q[3]}));
        }
        // Beyond the tolerance: float32 rounding of the quaternions.
        EXPECT_LE(WorstMove, Tol);
        EXPECT_LE(WorstTurn, std::sqrt(3.0) * Tol + 1e-6);
        const std::array<float, 4> First = Position(0), Last = Position(N - 1);
        EXPECT_EQ(std::vector<float>(M.At(0), M.At(0) + 3),
                  std::vector<float>(First.begin(), First.begin() + 3));
        EXPECT_EQ(std::vector<float>(M.At(M.Count() - 1), M.At(M.Count() - 1) + 3),
                  std::vector<float>(Last.begin(), Last.begin() + 3));
    }
}

namespace {

// The floats of accessor Index of a .glb (its count times its width).
std::vector<float> AccessorFloats(const TGlb& G, size_t Index) {
    const TJson& A = G.Json.at("accessors").at(Index);
    const TJson& View = G.Json.at("bufferViews").at(A.at("bufferView").get<size_t>());
    const std::string Type = A.at("type");
    const size_t Width = Type == "VEC4" ? 4 : Type == "VEC3" ? 3 : 1;
    const size_t Count = A.at("count").get<size_t>() * Width;
    const size_t At = View.value("byteOffset", size_t{0}) + A.value("byteOffset", size_t{0});
    std::vector<float> Out(Count);
    EXPECT_LE(At + Count * 4, G.Bin.size());
    if (At + Count * 4 <= G.Bin.size()) std::memcpy(Out.data(), G.Bin.data() + At, Count * 4);
    return Out;
}

// The translation and rotation keys of every node the animation moves.
struct TNodeKeys {
    TKeys Translation, Rotation;
};
std::map<size_t, TNodeKeys> AnimatedNodes(const TGlb& G) {
    std::map<size_t, TNodeKeys> Nodes;
    const TJson& Animations = G.Json.at("animations");
    EXPECT_EQ(Animations.size(), 1u);
    if (Animations.empty()) return Nodes;
    const TJson& A = Animations.at(0);
    for (const TJson& C : A.at("channels")) {
        const TJson& S = A.at("samplers").at(C.at("sampler").get<size_t>());
        EXPECT_EQ(S.at("interpolation"), "LINEAR");
        const TJson& Target = C.at("target");
        const bool Turn = Target.at("path") == "rotation";
        TNodeKeys& N = Nodes[Target.at("node").get<size_t>()];
        TKeys Keys{AccessorFloats(G, S.at("input").get<size_t>()),
                   AccessorFloats(G, S.at("output").get<size_t>()), Turn ? size_t{4} : size_t{3}};
        (Turn ? N.Rotation : N.Translation) = std::move(Keys);
    }
    return Nodes;
}

// A World ground with a box resting on it and a box falling from high
// above, each shown by a box mesh.
qrnwriter::TByteVector RestingAndFalling() {
    using testsupport::TBodySpec;
    using testsupport::TGeomSpec;
    testsupport::TSceneSpec Spec({TBodySpec("World", {0, 0, 0}, {20, 20, 1}, {0, 0, 0, 1}, 0),
                                  TBodySpec("Resting", {0, 0, 1}), TBodySpec("Falling", {5, 0, 10})},
                                 {TGeomSpec(0, {20, 20, 1}, 1, {0}), TGeomSpec(1, {1, 1, 1}, 1, {1}),
                                  TGeomSpec(2, {1, 1, 1}, 1, {1})});
    Spec.MeshGroups = {demoscene::BoxMesh("Ground", {20, 20, 1}, ""),
                       demoscene::BoxMesh("Unit", {1, 1, 1}, "")};
    return testsupport::BuildScene(Spec);
}

TRun Bake(const std::vector<std::string>& Args) {
    return RunProgramArgs(QRNCONV_PATH, Args);
}

} // namespace

// Reduced, the ground and the resting box keep two keys per channel, the
// falling box more for its position; unreduced, every channel keeps a key
// per step and one for the start; with a rate, a key every so many steps
// and one for the last step.
TEST(QrnConvBake, KeyCountsWithAndWithoutReduction) {
    TScratch S;
    qrnwriter::WriteFile((S / "scene.qrn").string(), RestingAndFalling());
    const std::string In = (S / "scene.qrn").string(), Out = (S / "baked.glb").string();
    constexpr size_t N = 61;
    for (const char* Engine : {"ode", "newton"}) {
        SCOPED_TRACE(Engine);
        const TRun Reduced =
            Bake({In, Out, "--physics-bake", std::to_string(N), "--engine", Engine, "--json"});
        ASSERT_EQ(Reduced.ExitCode, 0) << Reduced.Error;
        std::map<size_t, TNodeKeys> Nodes = AnimatedNodes(ReadGlb(S / "baked.glb"));
        ASSERT_EQ(Nodes.size(), 3u);
        size_t Keys = 0;
        for (const auto& [Node, K] : Nodes) {
            Keys += K.Translation.Count() + K.Rotation.Count();
            EXPECT_EQ(K.Rotation.Count(), 2u) << "node " << Node;
            if (Node != 2) {
                EXPECT_EQ(K.Translation.Count(), 2u) << "node " << Node;
            }
            EXPECT_EQ(K.Translation.Times.back(), static_cast<float>(N * qrnconv::kStepSeconds));
        }
        EXPECT_GT(Nodes[2].Translation.Count(), 4u);
        EXPECT_EQ(TJson::parse(Reduced.Output)["keys"], Keys);

        const TRun Every =
            Bake({In, Out, "--physics-bake", std::to_string(N), "--engine", Engine, "--no-reduce", "--json"});
        ASSERT_EQ(Every.ExitCode, 0) << Every.Error;
        EXPECT_EQ(TJson::parse(Every.Output)["keys"], 3 * 2 * (N + 1));
        Nodes = AnimatedNodes(ReadGlb(S / "baked.glb"));
        for (const auto& [Node, K] : Nodes) {
            ASSERT_EQ(K.Translation.Count(), N + 1);
            ASSERT_EQ(K.Rotation.Count(), N + 1);
            for (size_t I = 0; I <= N; ++I)
                ASSERT_EQ(K.Rotation.Times[I], static_cast<float>(I * qrnconv::kStepSeconds)) << I;
        }

        // 25 a second is every other step; 30 the nearest to it, said so.
        for (const char* Rate : {"25", "30"}) {
            const TRun Sparse = Bake({In, Out, "--physics-bake", std::to_string(N), "--engine", Engine,
                                      "--no-reduce", "--fps", Rate, "--json"});
            ASSERT_EQ(Sparse.ExitCode, 0) << Sparse.Error;
            EXPECT_EQ(Sparse.Error.find("a key every 2 steps") != std::string::npos,
                      std::string(Rate) == "30")
                << Sparse.Error;
            const TKeys K = AnimatedNodes(ReadGlb(S / "baked.glb"))[1].Translation;
            ASSERT_EQ(K.Count(), N / 2 + 2) << Rate;
            EXPECT_EQ(K.Times[1], 0.04f);
            EXPECT_EQ(K.Times[K.Count() - 2], static_cast<float>((N - 1) * qrnconv::kStepSeconds));
            EXPECT_EQ(K.Times.back(), static_cast<float>(N * qrnconv::kStepSeconds));
        }
    }
}

// The scene stands at qrnsim's start-up poses, and the last keys of every
// box are qrnsim's poses after as many steps: the position bit for bit
// (turned to Y up), the rotation within float32 rounding. Both engines,
// reduced and not.
TEST(QrnConvBake, FirstAndLastKeysAreQrnsimsPoses) {
    TScratch S;
    demoscene::WriteDemoScene((S / "demo.qrn").string());
    const std::string Steps = "200";
    for (const char* Engine : {"ode", "newton"})
        for (const bool Reduce : {true, false}) {
            SCOPED_TRACE(std::string(Engine) + (Reduce ? " reduced" : " every key"));
            std::vector<std::string> Args{(S / "demo.qrn").string(),
                                          (S / "demo.glb").string(),
                                          "--physics-bake",
                                          Steps,
                                          "--engine",
                                          Engine};
            if (!Reduce) Args.push_back("--no-reduce");
            const TRun Run = Bake(Args);
            ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
            const TGlb G = ReadGlb(S / "demo.glb");
            const std::map<size_t, TNodeKeys> Nodes = AnimatedNodes(G);
            for (const std::string& Sim : {std::string("0"), Steps}) {
                const TRun Poses = RunProgramArgs(
                    QRNSIM_PATH, {"--engine", Engine, "--steps", Sim, "--json", (S / "demo.qrn").string()});
                ASSERT_EQ(Poses.ExitCode, 0) << Poses.Error;
                const TJson Report = TJson::parse(Poses.Output);
                const std::vector<std::vector<float>> Matrices = testsupport::RawMatrices(Poses.Output);
                size_t Node = 0;
                for (size_t Box = 0; Box < Matrices.size(); ++Box) {
                    if (Report["boxes"][Box]["mesh"].is_null()) continue;
                    SCOPED_TRACE("box " + std::to_string(Box) + " after " + Sim + " steps");
                    ASSERT_TRUE(Nodes.count(Node));
                    const TNodeKeys& K = Nodes.at(Node);
                    const bool First = Sim == "0";
                    const size_t I = First ? 0 : K.Translation.Count() - 1,
                                 J = First ? 0 : K.Rotation.Count() - 1;
                    const std::vector<float>& M = Matrices[Box];
                    EXPECT_EQ(std::vector<float>(K.Translation.At(I), K.Translation.At(I) + 3),
                              (std::vector<float>{M[12], M[14], -M[13]}));
                    // The rotation back in Z up, as a matrix acting on rows.
                    const float* Q = K.Rotation.At(J);
                    const double X = Q[0], Y = -static_cast<double>(Q[2]), Z = Q[1], W = Q[3];
                    const double R[3][3] = {
                        {1 - 2 * (Y * Y + Z * Z), 2 * (X * Y + Z * W), 2 * (X * Z - Y * W)},
                        {2 * (X * Y - Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z + X * W)},
                        {2 * (X * Z + Y * W), 2 * (Y * Z - X * W), 1 - 2 * (X * X + Y * Y)}};
                    for (size_t Row = 0; Row < 3; ++Row)
                        for (size_t Col = 0; Col < 3; ++Col)
                            EXPECT_NEAR(R[Row][Col], M[4 * Row + Col], 2e-6) << Row << " " << Col;
                    if (First) {
                        // The node stands where the animation starts.
                        const TJson& N = G.Json["nodes"][Node];
                        EXPECT_FALSE(N.contains("matrix"));
                        EXPECT_EQ(N["translation"].get<std::vector<float>>(),
                                  std::vector<float>(K.Translation.At(0), K.Translation.At(0) + 3));
                        EXPECT_EQ(N["rotation"].get<std::vector<float>>(),
                                  std::vector<float>(K.Rotation.At(0), K.Rotation.At(0) + 4));
                    }
                    ++Node;
                }
                EXPECT_EQ(Node, Nodes.size());
            }
        }
}

// Baked files pass the Khronos validator: reduced and not, .glb and .gltf,
// both engines.
TEST(QrnConvBake, BakedFilesPassTheKhronosValidator) {
    TScratch S;
    demoscene::WriteDemoScene((S / "demo.qrn").string());
    if (!ValidateGltf(S / "demo.qrn").Available)
        GTEST_SKIP() << "the Khronos glTF validator (npm package gltf-validator) is not installed; "
                        "scripts/setup installs it";
    const std::vector<std::vector<std::string>> Cases = {
        {"baked.glb", "--physics-bake", "120"},
        {"baked.gltf", "--physics-bake", "120", "--engine", "newton", "--no-reduce"},
        {"sparse.glb", "--physics-bake", "120", "--fps", "10", "--engine", "newton", "--key-tolerance", "0"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C[0]);
        std::vector<std::string> Args{(S / "demo.qrn").string(), (S / C[0]).string()};
        Args.insert(Args.end(), C.begin() + 1, C.end());
        const TRun Run = Bake(Args);
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        const TValidation V = ValidateGltf(S / C[0]);
        EXPECT_TRUE(V.Valid) << V.Report;
    }
}

TEST(QrnConvBake, UsageErrorsAndWorldsThatCannotBeBaked) {
    TScratch S;
    qrnwriter::WriteFile((S / "scene.qrn").string(), RestingAndFalling());
    const std::string Qrn = (S / "scene.qrn").string(), Glb = (S / "out.glb").string();
    const std::vector<std::vector<std::string>> Usage = {
        {Qrn, (S / "out.obj").string(), "--physics-bake", "10"},
        {Qrn, Glb, "--physics-bake", "0"},
        {Qrn, Glb, "--physics-bake", "-3"},
        {Qrn, Glb, "--physics-bake", "1.5"},
        {Qrn, Glb, "--physics-bake", "1000001"},
        {Qrn, Glb, "--physics-bake"},
        {Qrn, Glb, "--physics-bake", "10", "--engine", "bullet"},
        {Qrn, Glb, "--physics-bake", "10", "--physics-poses", "5"},
        {Qrn, Glb, "--physics-bake", "10", "--meshes"},
        {Qrn, Glb, "--physics-bake", "10", "--fps", "0"},
        {Qrn, Glb, "--physics-bake", "10", "--fps", "nan"},
        {Qrn, Glb, "--physics-bake", "10", "--key-tolerance", "-0.1"},
        {Qrn, Glb, "--physics-bake", "10", "--key-tolerance", "0.1", "--no-reduce"},
        {Qrn, Glb, "--fps", "25"},
        {Qrn, Glb, "--no-reduce"},
        {Qrn, Glb, "--key-tolerance", "0.1"},
        {(S / "a.obj").string(), (S / "a.qrn").string(), "--physics-bake", "10"},
    };
    for (const auto& Args : Usage) {
        std::string Joined;
        for (size_t I = 1; I < Args.size(); ++I)
            Joined += Args[I] + " ";
        SCOPED_TRACE(Joined);
        const TRun Run = Conv(Args);
        EXPECT_EQ(Run.ExitCode, 2);
        EXPECT_NE(Run.Error.find("Usage: qrnconv"), std::string::npos) << Run.Error;
    }

    // A body that cannot be simulated (of negative mass, which ODE refuses,
    // and far outside the world bounds, which Newton refuses)
    // and a scene without bodies fail in either engine, with one message
    // and nothing written.
    using testsupport::TBodySpec;
    testsupport::TSceneSpec Weightless({TBodySpec("Box", {0, 0, 1e6f}, {1, 1, 1}, {0, 0, 0, 1}, -1)},
                                       {testsupport::TGeomSpec(0, {1, 1, 1}, 1, {0})});
    Weightless.MeshGroups = {demoscene::BoxMesh("Unit", {1, 1, 1}, "")};
    qrnwriter::WriteFile((S / "weightless.qrn").string(), testsupport::BuildScene(Weightless));
    qrnwriter::TQrnFile Still;
    Still.Chunks = {qrnwriter::MeshChunk({demoscene::BoxMesh("Unit", {1, 1, 1}, "")})};
    qrnwriter::WriteFile((S / "still.qrn").string(), Still.Build());
    for (const char* Engine : {"ode", "newton"})
        for (const auto& [Scene, Message] :
             {std::pair<const char*, const char*>{"weightless.qrn", "cannot be simulated"},
              {"still.qrn", "holds no bodies to bake"}}) {
            SCOPED_TRACE(std::string(Engine) + " " + Scene);
            const TRun Run = Bake({(S / Scene).string(), Glb, "--physics-bake", "10", "--engine", Engine});
            EXPECT_EQ(Run.ExitCode, 1);
            EXPECT_NE(Run.Error.find(Message), std::string::npos) << Run.Error;
            EXPECT_EQ(std::count(Run.Error.begin(), Run.Error.end(), '\n'), 1) << Run.Error;
        }
    EXPECT_EQ(S.Names(), (std::vector<std::string>{"scene.qrn", "still.qrn", "weightless.qrn"}));
}
