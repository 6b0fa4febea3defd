#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

using namespace qrnwriter;

TEST(QrnWriter, PhysicsRecordsHaveTheirOnDiskSizes) {
    TPhysicsChunk P;
    P.Bodies.resize(2);
    P.Geoms.resize(3);
    P.Joints.resize(1);
    P.MeshLinks = {1, 2};
    P.BodyNames = "a\r\nb";
    EXPECT_EQ(P.Payload().size(), 25u + 4 + 8 + 2 * 57 + 3 * 69 + 101);
}
