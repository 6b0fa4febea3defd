#include "loader/GLFileQRN.h"
#include "platform/Exceptions.h"
#include "platform/scene/BaseMesh.h"
#include "tools/qrnwriter/QrnWriter.h"

#include <gtest/gtest.h>

using namespace tumbler;
using namespace qrnwriter;

namespace {
void LoadBytes(TGLBaseMesh& Owner, const TByteVector& Bytes) {
    TMemoryStream S(Bytes);
    GLFileQRN::TGLQRNVectorFile F(&Owner);
    F.LoadFromStream(S);
}
} // namespace

TEST(Container, EmptyFileWithLowerCaseMagicLoads) {
    TQrnFile File;
    File.Magic = "quarn3d1";
    File.Chunks.push_back(InfoChunk("hello"));
    TGLFreeForm Owner;
    LoadBytes(Owner, File.Build());
    EXPECT_EQ(GLFileQRN::InfoText, "hello");
}
