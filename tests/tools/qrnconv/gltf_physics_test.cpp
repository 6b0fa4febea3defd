// SPDX-License-Identifier: MIT
// Physics in glTF both ways (the Khronos rigid-body extensions): qrn scenes
// round trip through .glb bit for bit in either engine, each collider kind
// becomes its box, static colliders and the ground rule, compound,
// kinematic and the rest of what a qrn scene cannot hold, broken physics
// refused, an imported scene landing where a hand calculation says in both
// engines, and the export writing each box as the engine simulates it.

#include "ConvTestSupport.h"

#include "tests/support/SceneBuilder.h"
#include "tools/demoscene/DemoScene.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <numbers>

using namespace convtest;
using qrninfo::TJson;

namespace {

using Json = nlohmann::ordered_json;

constexpr float kS = 0.70710677f; // sin and cos of 45 degrees in float

// Model written as a .gltf with physics: per node index its
// KHR_physics_rigid_bodies object, the shapes, and more of the top-level
// rigid-body extension (materials, filters, joints).
void WritePhysicsGltf(const fs::path& Path, const TGltfModel& Model, const std::map<size_t, Json>& Nodes,
                      const Json& Shapes, const Json& Top = Json::object()) {
    WriteGltf(Path, Model);
    Json Root = Json::parse(ReadText(Path));
    for (const auto& [Index, Physics] : Nodes)
        Root["nodes"][Index]["extensions"]["KHR_physics_rigid_bodies"] = Physics;
    Root["extensions"]["KHR_implicit_shapes"]["shapes"] = Shapes;
    Root["extensions"]["KHR_physics_rigid_bodies"] = Top;
    Root["extensionsUsed"] = {"KHR_physics_rigid_bodies", "KHR_implicit_shapes"};
    WriteText(Path, Root.dump(1));
}

Json Box(float X, float Y, float Z) {
    return {{"type", "box"}, {"box", {{"size", {X, Y, Z}}}}};
}
Json Collider(int Shape) {
    return {{"collider", {{"geometry", {{"shape", Shape}}}}}};
}
Json Moving(int Shape, Json Motion = Json::object()) {
    Json J = Collider(Shape);
    J["motion"] = std::move(Motion);
    return J;
}

// The bodies of a qrn file as qrninfo reports them.
TJson Bodies(const fs::path& File) {
    return Report(File)["bodys"];
}

void ExpectVector(const TJson& Got, std::initializer_list<float> Want, float Tolerance = 0) {
    ASSERT_EQ(Got.size(), Want.size());
    size_t I = 0;
    for (const float W : Want) {
        if (Tolerance == 0)
            EXPECT_FLOAT_EQ(Got[I].get<float>(), W) << "component " << I;
        else
            EXPECT_NEAR(Got[I].get<float>(), W, Tolerance) << "component " << I;
        ++I;
    }
}

// How many warnings of a conversion's --json output contain Text.
int Warned(const TRun& Run, const std::string& Text) {
    int N = 0;
    const Json Output = Json::parse(Run.Output);
    for (const Json& W : Output["warnings"])
        N += W.get<std::string>().find(Text) != std::string::npos;
    return N;
}

} // namespace

// A qrn scene goes out to .glb and comes back with every body's name,
// position, orientation, size and mass bit for bit, for the engine named
// both ways (the World body's Mass, which no engine reads, comes back 0;
// geometries take their body's name). Simulated, both run the same to the
// last bit. The export carries the mass the engine simulates and the
// engine's contact values, and passes the Khronos validator.
TEST(QrnConvGltfPhysics, QrnScenesRoundTripThroughGlbInEitherEngine) {
    TScratch S;
    demoscene::WriteDemoScene((S / "demo.qrn").string());
    demoscene::WritePileScene((S / "pile.qrn").string(), 60);
    for (const char* Scene : {"demo", "pile"})
        for (const char* Engine : {"ode", "newton"}) {
            SCOPED_TRACE(std::string(Scene) + " " + Engine);
            const fs::path Qrn = S / (std::string(Scene) + ".qrn"), Glb = S / "out.glb",
                           Back = S / "back.qrn";
            const TRun Out = Conv({Qrn.string(), Glb.string(), "--engine", Engine});
            ASSERT_EQ(Out.ExitCode, 0) << Out.Error;
            const TJson Original = Report(Qrn);
            // What the file says.
            const TJson File = ReadGlb(Glb).Json;
            EXPECT_EQ(File["extensionsUsed"], TJson({"KHR_implicit_shapes", "KHR_physics_rigid_bodies"}));
            const TJson& Material = File["extensions"]["KHR_physics_rigid_bodies"]["physicsMaterials"][0];
            EXPECT_FLOAT_EQ(Material["dynamicFriction"].get<float>(),
                            Engine == std::string("ode") ? 0.9f : 0.8f);
            EXPECT_FLOAT_EQ(Material["restitution"].get<float>(), Engine == std::string("ode") ? 0.8f : 0.3f);
            size_t Checked = 0;
            for (const TJson& Node : File["nodes"]) {
                if (!Node.contains("extensions")) continue;
                const TJson& Physics = Node["extensions"]["KHR_physics_rigid_bodies"];
                for (const TJson& B : Original["bodys"]) {
                    if (B["name"] != Node["name"]) continue;
                    const float Mass = B["mass"].get<float>();
                    if (B["name"] == "World") {
                        EXPECT_FALSE(Physics.contains("motion")) << "the World body is static";
                    } else {
                        const double Volume = B["size"][0].get<double>() * B["size"][1].get<float>() *
                                              B["size"][2].get<float>();
                        EXPECT_DOUBLE_EQ(Physics["motion"]["mass"].get<double>(),
                                         Engine == std::string("ode") ? Mass * Volume : Mass);
                    }
                    ++Checked;
                }
            }
            EXPECT_EQ(Checked, Original["bodys"].size());
            if (const TValidation V = ValidateGltf(Glb); V.Available) {
                EXPECT_TRUE(V.Valid) << V.Report;
            }

            const TRun In = Conv({Glb.string(), Back.string(), "--engine", Engine, "--json"});
            ASSERT_EQ(In.ExitCode, 0) << In.Error;
            EXPECT_EQ(Json::parse(In.Output)["warnings"], Json::array());
            const TJson Came = Report(Back);
            ASSERT_EQ(Came["bodys"].size(), Original["bodys"].size());
            for (size_t I = 0; I < Original["bodys"].size(); ++I) {
                TJson Want = Original["bodys"][I];
                if (Want["name"] == "World") Want["mass"] = 0.0;
                EXPECT_EQ(Came["bodys"][I], Want) << "body " << I;
                EXPECT_EQ(Came["geoms"][I]["size"], Original["geoms"][I]["size"]);
            }
            const auto Sim = [&](const fs::path& F) {
                const TRun R =
                    RunProgramArgs(QRNSIM_PATH, {"--engine", Engine, "--steps", "300", "--json", F.string()});
                EXPECT_EQ(R.ExitCode, 0) << R.Error;
                return TJson::parse(R.Output)["boxes"];
            };
            // The same poses; a pile's boxes that shared a mesh object have
            // one each now (the file holds each body's mesh on its node).
            const TJson Before = Sim(Qrn), After = Sim(Back);
            ASSERT_EQ(After.size(), Before.size());
            for (size_t I = 0; I < Before.size(); ++I)
                EXPECT_EQ(After[I]["matrix"], Before[I]["matrix"]) << "box " << I;
        }
    // --no-physics leaves it out; so does a bake, whose animation replaces it.
    for (const std::vector<std::string>& Options :
         {std::vector<std::string>{"--no-physics"}, std::vector<std::string>{"--physics-bake", "10"}}) {
        std::vector<std::string> Args{(S / "demo.qrn").string(), (S / "plain.glb").string()};
        Args.insert(Args.end(), Options.begin(), Options.end());
        ASSERT_EQ(Conv(Args).ExitCode, 0);
        const TJson File = ReadGlb(S / "plain.glb").Json;
        EXPECT_FALSE(File.contains("extensionsUsed")) << Options[0];
        EXPECT_FALSE(File.contains("extensions")) << Options[0];
    }
}

// Each collider kind of a turned, moved node of a Y-up file becomes a body
// at the node's pose in our Z-up frame, with the box that bounds the shape
// (sides along the node's axes, its Y our Z), and without a mass the
// shape's own volume at density 1; every kind but the box says it was
// approximated.
TEST(QrnConvGltfPhysics, EachColliderKindBecomesTheBoxThatBoundsIt) {
    const double Pi = std::numbers::pi;
    struct TCase {
        const char* Kind;
        Json Shape; // null: a collision mesh (the node's own)
        bool Convex;
        std::initializer_list<float> Size; // in our frame
        double Volume;
        const char* Warning;
    };
    const TCase Cases[] = {
        {"box", Box(1, 2, 3), false, {1, 3, 2}, 6, nullptr},
        {"sphere",
         {{"type", "sphere"}, {"sphere", {{"radius", 0.5}}}},
         false,
         {1, 1, 1},
         Pi / 6,
         "sphere colliders"},
        {"capsule",
         {{"type", "capsule"}, {"capsule", {{"height", 2}, {"radiusTop", 0.5}, {"radiusBottom", 0.5}}}},
         false,
         {1, 1, 3},
         Pi * 0.25 * 2 + Pi / 6,
         "capsule colliders"},
        {"cylinder",
         {{"type", "cylinder"}, {"cylinder", {{"height", 2}, {"radiusTop", 0.5}, {"radiusBottom", 0.5}}}},
         false,
         {1, 1, 2},
         Pi * 0.25 * 2,
         "cylinder colliders"},
        {"mesh", nullptr, false, {1, 3, 2}, 6, "mesh colliders"},
        {"convex", nullptr, true, {1, 3, 2}, 6, "convex hull colliders"},
    };
    TScratch S;
    TGltfModel Model;
    Model.Meshes = {CubeMesh("Cube", {1, 2, 3})};
    // Turned a quarter about the file's up axis and moved.
    Model.Nodes = {{"Thing", 0, {1, 2, 3}, {0, kS, 0, kS}}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Kind);
        Json Physics;
        if (C.Shape.is_null()) {
            Physics = {{"collider", {{"geometry", {{"node", 0}, {"convexHull", C.Convex}}}}},
                       {"motion", Json::object()}};
        } else {
            Physics = Moving(0);
        }
        WritePhysicsGltf(S / "thing.gltf", Model, {{0, Physics}},
                         C.Shape.is_null() ? Json::array() : Json::array({C.Shape}));
        for (const char* Engine : {"newton", "ode"}) {
            const TRun Run =
                Conv({(S / "thing.gltf").string(), (S / "thing.qrn").string(), "--engine", Engine, "--json"});
            ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
            EXPECT_EQ(Warned(Run, "approximated by the boxes that bound them"), C.Warning ? 1 : 0);
            if (C.Warning) {
                EXPECT_EQ(Warned(Run, C.Warning), 1);
            }
            const TJson B = Bodies(S / "thing.qrn")[0];
            EXPECT_EQ(B["name"], "Thing");
            ExpectVector(B["position"], {1, -3, 2});
            ExpectVector(B["orientation"], {0, 0, kS, kS});
            ExpectVector(B["size"], C.Size, 1e-6f);
            // Newton takes the mass, ODE a density of the box.
            const double Box = static_cast<double>(*C.Size.begin()) * C.Size.begin()[1] * C.Size.begin()[2];
            EXPECT_NEAR(B["mass"].get<double>(), Engine == std::string("newton") ? C.Volume : C.Volume / Box,
                        1e-6)
                << Engine;
        }
    }
}

// Colliders without a motion are static: the largest below all others
// becomes the World body (named "World", unturned, the scene moved so that
// it is centred on the origin), the others bodies of mass 0 at their own
// pose; --ground picks another (a turned one becomes the box that bounds
// it), never one that moves; two grounds are refused.
TEST(QrnConvGltfPhysics, StaticCollidersAndTheGroundRule) {
    TScratch S;
    TGltfModel Model;
    Model.Meshes = {CubeMesh("Slab", {20, 1, 20}), CubeMesh("Plank", {4, 0.2f, 2}),
                    CubeMesh("Cube", {1, 1, 1})};
    const float Sin = std::sin(0.15f), Cos = std::cos(0.15f); // a turn of 0.3 about the file's Z
    Model.Nodes = {
        {"Floor", 0, {0, -0.5f, 0}}, {"Ramp", 1, {5, 1, 0}, {0, 0, Sin, Cos}}, {"Crate", 2, {0, 2, 0}}};
    const Json Shapes = Json::array({Box(20, 1, 20), Box(4, 0.2f, 2), Box(1, 1, 1)});
    WritePhysicsGltf(S / "scene.gltf", Model,
                     {{0, Collider(0)}, {1, Collider(1)}, {2, Moving(2, {{"mass", 3}})}}, Shapes);
    TRun Run =
        Conv({(S / "scene.gltf").string(), (S / "scene.qrn").string(), "--engine", "newton", "--json"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_EQ(Json::parse(Run.Output)["warnings"], Json::array());
    TJson B = Bodies(S / "scene.qrn");
    ASSERT_EQ(B.size(), 3u);
    EXPECT_EQ(B[0]["name"], "World");
    ExpectVector(B[0]["position"], {0, 0, 0});
    ExpectVector(B[0]["size"], {20, 20, 1});
    EXPECT_EQ(B[0]["mass"], 0.0);
    EXPECT_EQ(B[1]["name"], "Ramp");
    ExpectVector(B[1]["position"], {5, 0, 1.5f});
    ExpectVector(B[1]["orientation"], {0, -Sin, 0, Cos}); // the file's Z is our -Y
    EXPECT_EQ(B[1]["mass"], 0.0);
    ExpectVector(B[2]["position"], {0, 0, 2.5f});
    EXPECT_EQ(B[2]["mass"], 3.0);

    // --ground Ramp: the ramp's turned box becomes the unturned one that
    // bounds it, the floor a static body of mass 0.
    Run = Conv({(S / "scene.gltf").string(), (S / "ramp.qrn").string(), "--ground", "Ramp", "--json"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    EXPECT_EQ(Warned(Run, "the ground is turned"), 1);
    B = Bodies(S / "ramp.qrn");
    EXPECT_EQ(B[1]["name"], "World");
    ExpectVector(B[1]["position"], {0, 0, 0});
    ExpectVector(B[1]["orientation"], {0, 0, 0, 1});
    ExpectVector(B[1]["size"],
                 {4 * std::cos(0.3f) + 0.2f * std::sin(0.3f), 2, 4 * std::sin(0.3f) + 0.2f * std::cos(0.3f)},
                 1e-5f);
    EXPECT_EQ(B[0]["name"], "Floor");
    EXPECT_EQ(B[0]["mass"], 0.0);
    ExpectVector(B[0]["position"], {-5, 0, -1.5f});

    const struct {
        std::vector<std::string> Options;
        const char* Error;
    } Refused[] = {
        {{"--ground", "Crate"},
         "\"Crate\" moves (it has a motion), so it cannot become the static World body"},
        {{"--ground", "Nothing"}, "--ground: no collider node is named \"Nothing\""},
    };
    for (const auto& C : Refused) {
        std::vector<std::string> Args{(S / "scene.gltf").string(), (S / "refused.qrn").string()};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        Run = Conv(Args);
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_NE(Run.Error.find(C.Error), std::string::npos) << Run.Error;
        EXPECT_FALSE(fs::exists(S / "refused.qrn"));
    }
    Model.Nodes[0].Name = "World";
    Model.Nodes[1].Name = "world";
    WritePhysicsGltf(S / "two.gltf", Model, {{0, Collider(0)}, {1, Collider(1)}}, Shapes);
    Run = Conv({(S / "two.gltf").string(), (S / "refused.qrn").string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Error.find("a scene has one ground"), std::string::npos) << Run.Error;
}

// What a qrn scene cannot hold is left out with one warning per kind: a
// body's second collider (it keeps the first one's box, placed through the
// nested node transforms), kinematic bodies (made static), velocities,
// gravity factors, given inertias, joints, collision filters, triggers and
// a physics material that differs from the engine's (both values named); a
// moving body named "World" is renamed, as the engines would keep it still.
TEST(QrnConvGltfPhysics, WhatAQrnSceneCannotHoldIsLeftOutWithOneWarningEach) {
    TScratch S;
    TGltfModel Model;
    Model.Meshes = {CubeMesh("Cube", {1, 1, 1})};
    Model.Nodes = {
        // 0: a compound body turned a quarter about the file's Y; its
        // colliders 1 and 2 one unit to either side.
        {"Compound", -1, {0, 5, 0}, {0, kS, 0, kS}, {1, 1, 1}, {1, 2}},
        {"Left", 0, {1, 0, 0}},
        {"Right", 0, {-1, 0, 0}},
        {"Lift", 0, {3, 1, 0}},
        {"Thrown", 0, {6, 1, 0}},
        {"Floaty", 0, {9, 1, 0}},
        {"Heavy", 0, {12, 1, 0}},
        {"Sensor", 0, {15, 1, 0}},
        {"Hinge", -1, {18, 1, 0}},
        {"Twin", 0, {21, 1, 0}},
        {"world", 0, {24, 1, 0}},
    };
    const Json Sphere = {{"type", "sphere"}, {"sphere", {{"radius", 0.5}}}};
    Json Filtered = Moving(0);
    Filtered["collider"]["collisionFilter"] = 0;
    Filtered["collider"]["physicsMaterial"] = 0;
    WritePhysicsGltf(
        S / "many.gltf", Model,
        {{0, {{"motion", {{"mass", 1}}}}},
         {1, Collider(0)},
         {2, Collider(1)},
         {3, Moving(0, {{"isKinematic", true}})},
         {4, Moving(0, {{"linearVelocity", {1, 0, 0}}, {"angularVelocity", {0, 0, 0}}})},
         {5, Moving(0, {{"gravityFactor", 0.5}})},
         {6, Moving(0, {{"inertiaDiagonal", {1, 2, 3}}})},
         {7, {{"trigger", {{"geometry", {{"shape", 0}}}}}}},
         {8, {{"joint", {{"connectedNode", 9}, {"joint", 0}}}}},
         {9, Filtered},
         {10, Moving(0)}},
        Json::array({Box(1, 1, 1), Sphere}),
        {{"physicsMaterials", {{{"staticFriction", 0.5}, {"dynamicFriction", 0.4}, {"restitution", 0.1}}}},
         {"collisionFilters", {{{"collisionSystems", {"a"}}}}},
         {"physicsJoints", {Json::object()}}});
    const TRun Run = Conv({(S / "many.gltf").string(), (S / "many.qrn").string(), "--json"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    for (const char* Warning : {"keep the first one's box only", "kinematic bodies are made static",
                                "initial velocities are left out", "gravity factors are left out",
                                "given inertias and centres of mass are left out", "joints are left out",
                                "collision filters are left out", "triggers are left out",
                                "physics material 0 (static friction 0.5, dynamic friction 0.4, restitution "
                                "0.1) differs from the ode "
                                "engine's contacts (friction 0.9, restitution 0.8)",
                                "bodies named \"World\" that move are renamed"})
        EXPECT_EQ(Warned(Run, Warning), 1) << Warning;
    EXPECT_EQ(Warned(Run, "sphere"), 0) << "the second collider is not used";
    const TJson B = Bodies(S / "many.qrn");
    ASSERT_EQ(B.size(), 7u); // the trigger and the joint node make no body
    // The compound body is its first collider's box: the parent's turn
    // takes the file's +X to its -Z, so the collider stands at (0, 5, -1),
    // our (0, 1, 5).
    EXPECT_EQ(B[0]["name"], "Compound");
    ExpectVector(B[0]["position"], {0, 1, 5}, 1e-6f); // float's quarter turn is not exact
    ExpectVector(B[0]["orientation"], {0, 0, kS, kS});
    ExpectVector(B[0]["size"], {1, 1, 1});
    EXPECT_EQ(B[1]["name"], "Lift");
    EXPECT_EQ(B[1]["mass"], 0.0);
    EXPECT_EQ(B[2]["mass"], 1.0);
    EXPECT_EQ(B[6]["name"], "world_");
    EXPECT_EQ(B[6]["mass"], 1.0);
}

// A file whose physics is broken is refused with a message naming where,
// nothing written: every index, number and size is checked.
TEST(QrnConvGltfPhysics, BrokenPhysicsIsRefusedWithAMessage) {
    TScratch S;
    TGltfModel Model;
    Model.Meshes = {CubeMesh("Cube", {1, 1, 1})};
    Model.Nodes = {{"Crate", 0, {0, 2, 0}}};
    const struct {
        Json Physics;
        Json Shapes;
        const char* Error;
    } Cases[] = {
        {Moving(5), Json::array({Box(1, 1, 1)}), "node 0 \"Crate\" refers to shape 5, but the file has 1"},
        {Moving(0), Json::array({Box(1, -1, 1)}), "shape 0 needs three positive sizes"},
        {Moving(0), Json::array({{{"type", "sphere"}, {"sphere", {{"radius", 0}}}}}),
         "needs a positive \"radius\""},
        {Moving(0), Json::array({{{"box", {{"size", {1, 1, 1}}}}}}), "shape 0 has no type"},
        {Moving(0, {{"mass", "heavy"}}), Json::array({Box(1, 1, 1)}),
         "has a \"mass\" that is not a finite number"},
        {Moving(0, {{"mass", -1}}), Json::array({Box(1, 1, 1)}), "has a negative mass"},
        {Moving(0, {{"mass", 1e30}}), Json::array({Box(1, 1, 1)}), "outside the masses the engines simulate"},
        {Moving(0, {{"linearVelocity", {1, 2}}}), Json::array({Box(1, 1, 1)}), "is not 3 numbers"},
        {{{"motion", 1}, {"collider", {{"geometry", {{"shape", 0}}}}}},
         Json::array({Box(1, 1, 1)}),
         "has a \"motion\" that is not an object"},
        {{{"collider", {{"geometry", {{"shape", 0}}}, {"physicsMaterial", 2}}}},
         Json::array({Box(1, 1, 1)}),
         "refers to physics material 2, but the file has 0"},
        {{{"collider", {{"geometry", {{"node", 9}}}}}},
         Json::array(),
         "refers to node 9, but the file has 1"},
        {Moving(0), Json::array({Box(1e9f, 1, 1)}), "the engines simulate box sides of"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Error);
        WritePhysicsGltf(S / "broken.gltf", Model, {{0, C.Physics}}, C.Shapes);
        const TRun Run = Conv({(S / "broken.gltf").string(), (S / "broken.qrn").string()});
        EXPECT_EQ(Run.ExitCode, 1);
        EXPECT_NE(Run.Error.find(C.Error), std::string::npos) << Run.Error;
        EXPECT_FALSE(fs::exists(S / "broken.qrn"));
    }
}

// An imported physics scene runs in both engines, and its boxes land where
// a hand calculation says: the floor's top at z = 0.5 once the World box is
// centred on the origin, so the crate (1 high) rests at 1.0; the shelf, a
// static body of mass 0 off the origin (top at 2.0 + 0.5 + 0.1), holds the
// book (1 high) at 3.1; the shelf stays where it is.
TEST(QrnConvGltfPhysics, AnImportedSceneLandsWhereAHandCalculationSaysInBothEngines) {
    TScratch S;
    TGltfModel Model;
    Model.Meshes = {CubeMesh("Slab", {20, 1, 20}), CubeMesh("Board", {2, 0.2f, 2}),
                    CubeMesh("Cube", {1, 1, 1})};
    Model.Nodes = {{"Floor", 0, {0, -0.5f, 0}},
                   {"Shelf", 1, {-5, 2, 0}},
                   {"Crate", 2, {3, 3, 0}},
                   {"Book", 2, {-5, 4, 0}}};
    WritePhysicsGltf(S / "scene.gltf", Model,
                     {{0, Collider(0)}, {1, Collider(1)}, {2, Moving(2, {{"mass", 2}})}, {3, Moving(2)}},
                     Json::array({Box(20, 1, 20), Box(2, 0.2f, 2), Box(1, 1, 1)}));
    for (const char* Engine : {"ode", "newton"}) {
        SCOPED_TRACE(Engine);
        const TRun Import =
            Conv({(S / "scene.gltf").string(), (S / "scene.qrn").string(), "--engine", Engine});
        ASSERT_EQ(Import.ExitCode, 0) << Import.Error;
        const TRun Sim = RunProgramArgs(
            QRNSIM_PATH, {"--engine", Engine, "--steps", "3000", "--json", (S / "scene.qrn").string()});
        ASSERT_EQ(Sim.ExitCode, 0) << Sim.Error;
        const TJson Boxes = TJson::parse(Sim.Output)["boxes"];
        ASSERT_EQ(Boxes.size(), 4u);
        const auto Position = [&](size_t I) {
            const TJson& M = Boxes[I]["matrix"];
            return std::array<float, 3>{M[12].get<float>(), M[13].get<float>(), M[14].get<float>()};
        };
        EXPECT_EQ(Position(1), (std::array<float, 3>{-5, 0, 2.5f})) << "the shelf stays";
        EXPECT_NEAR(Position(2)[2], 1.0f, 0.02f);
        EXPECT_NEAR(Position(2)[0], 3, 0.05f);
        EXPECT_NEAR(Position(3)[2], 3.1f, 0.02f);
        EXPECT_NEAR(Position(3)[0], -5, 0.05f);
    }
}

// The export writes each box as the engine simulates it: the World body and
// a body of mass 0 static (no motion) where the engine keeps them, a body's
// own box, when it differs from its collision box, as its inertia, a box
// without a mesh on a node of its own, a body without a box left out with a
// warning; after --physics-poses N the bodies stand at qrnsim's poses.
TEST(QrnConvGltfPhysics, ExportWritesEachBoxAsTheEngineSimulatesIt) {
    using testsupport::TBodySpec;
    using testsupport::TGeomSpec;
    TScratch S;
    const float Sin = std::sin(0.2f), Cos = std::cos(0.2f);
    testsupport::TSceneSpec Spec({TBodySpec("World", {1, 2, 3}, {10, 10, 1}, {0, 0, 0, 1}, 5),
                                  TBodySpec("Anvil", {4, 0, 2}, {1, 1, 1}, {0, 0, Sin, Cos}, 0),
                                  TBodySpec("Crate", {0, 0, 5}, {1, 2, 3}, {0, 0, 0, 1}, 2),
                                  TBodySpec("Ghost", {3, 3, 5}), TBodySpec("Nobody", {6, 6, 5})},
                                 {TGeomSpec(0, {10, 10, 1}, 1, {0}), TGeomSpec(1, {1, 1, 1}, 1, {1}),
                                  TGeomSpec(2, {1, 1, 1}, 1, {1}), TGeomSpec(3)});
    Spec.MeshGroups = {demoscene::BoxMesh("Ground", {10, 10, 1}, ""),
                       demoscene::BoxMesh("Unit", {1, 1, 1}, "")};
    qrnwriter::WriteFile((S / "scene.qrn").string(), testsupport::BuildScene(Spec));
    for (const char* Engine : {"ode", "newton"}) {
        SCOPED_TRACE(Engine);
        const bool Ode = Engine == std::string("ode");
        const TRun Run =
            Conv({(S / "scene.qrn").string(), (S / "scene.glb").string(), "--engine", Engine, "--json"});
        ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
        EXPECT_EQ(Warned(Run, "1 bodies without a box geometry are left out of the physics"), 1);
        if (const TValidation V = ValidateGltf(S / "scene.glb"); V.Available) {
            EXPECT_TRUE(V.Valid) << V.Report;
        }
        const TJson File = ReadGlb(S / "scene.glb").Json;
        std::map<std::string, TJson> Node;
        for (const TJson& N : File["nodes"])
            Node[N["name"]] = N;
        const auto Physics = [&](const char* Name) {
            return Node[Name]["extensions"]["KHR_physics_rigid_bodies"];
        };
        // Y-up: our (x, y, z) is the file's (x, z, -y).
        EXPECT_FALSE(Physics("World").contains("motion"));
        ExpectVector(Node["World"]["translation"],
                     Ode ? std::initializer_list<float>{0, 0, 0} : std::initializer_list<float>{1, 3, -2});
        EXPECT_FALSE(Physics("Anvil").contains("motion"));
        ExpectVector(Node["Anvil"]["translation"], {4, 2, 0});
        ExpectVector(Node["Anvil"]["rotation"], {0, Sin, 0, Cos});
        // ODE: Mass 2 times the body's box volume 6; Newton: 2. The moments
        // of the body's 1 x 2 x 3 box along the node's axes (ours X, Z, Y).
        const double Mass = Ode ? 12 : 2;
        EXPECT_DOUBLE_EQ(Physics("Crate")["motion"]["mass"].get<double>(), Mass);
        ExpectVector(Physics("Crate")["motion"]["inertiaDiagonal"],
                     {static_cast<float>(Mass * 13 / 12), static_cast<float>(Mass * 5 / 12),
                      static_cast<float>(Mass * 10 / 12)});
        const auto Crate = Physics("Crate")["collider"]["geometry"]["shape"].get<size_t>();
        ExpectVector(File["extensions"]["KHR_implicit_shapes"]["shapes"][Crate]["box"]["size"], {1, 1, 1});
        // The box without a mesh: a node of its own.
        ASSERT_TRUE(Node.count("Ghost"));
        EXPECT_FALSE(Node["Ghost"].contains("mesh"));
        EXPECT_DOUBLE_EQ(Physics("Ghost")["motion"]["mass"].get<double>(), 1);
        EXPECT_EQ(Node.count("Nobody"), 0u);
    }
    // Settled first: the crate's node stands at qrnsim's pose.
    const TRun Run = Conv({(S / "scene.qrn").string(), (S / "posed.glb").string(), "--physics-poses", "100"});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Error;
    const TRun Sim = RunProgramArgs(QRNSIM_PATH, {"--steps", "100", "--json", (S / "scene.qrn").string()});
    ASSERT_EQ(Sim.ExitCode, 0) << Sim.Error;
    const TJson M = TJson::parse(Sim.Output)["boxes"][2]["matrix"];
    const auto Posed = ReadGlb(S / "posed.glb");
    for (const TJson& N : Posed.Json["nodes"])
        if (N["name"] == "Crate")
            ExpectVector(N["translation"], {M[12].get<float>(), M[14].get<float>(), -M[13].get<float>()});
}
