// SPDX-License-Identifier: MIT
// The scene's object tree helpers.

#include "platform/scene/LightSource.h"
#include "platform/scene/Scene.h"

#include <gtest/gtest.h>

using namespace tumbler;

// Two objects are named "Twin": the light inside A is found before A's later sibling, so the
// search enters A's children first, and the root is not matched by its own name.
TEST(SceneTest, RootIsNamedObjectsAndObjectsAreFoundDepthFirst) {
    TGLScene Scene;
    EXPECT_EQ(Scene.Objects().Name, "Objects");
    auto& A = Scene.Objects().AddNewChild<TGLDummyCube>();
    A.Name = "A";
    auto& Inner = A.AddNewChild<TGLLightSource>();
    Inner.Name = "Twin";
    auto& Outer = Scene.Objects().AddNewChild<TGLDummyCube>();
    Outer.Name = "Twin";
    EXPECT_EQ(Scene.FindSceneObject("Twin"), &Inner);
    EXPECT_EQ(Scene.FindSceneObject("Objects"), nullptr);
    EXPECT_EQ(Scene.FindSceneObject("none"), nullptr);
    // SceneRoot climbs from a nested object up to the scene's root.
    EXPECT_EQ(&SceneRoot(Inner), &Scene.Objects());
}

TEST(SceneTest, AnObjectIsVisibleOnlyWithAllItsAncestors) {
    TGLScene Scene;
    auto& Group = Scene.Objects().AddNewChild<TGLDummyCube>();
    auto& Child = Group.AddNewChild<TGLDummyCube>();
    EXPECT_TRUE(VisibleInScene(Child));
    Group.Visible = false;
    // The child's own flag is unchanged; hiding its group alone hides it.
    EXPECT_FALSE(VisibleInScene(Child));
    EXPECT_TRUE(VisibleInScene(Scene.Objects()));
}
