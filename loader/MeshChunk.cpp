// The "MSL1" mesh-group reader of unit UQuarnUtilsA1.

#include "loader/UQuarnUtilsA1.h"

#include "platform/Exceptions.h"

namespace UQuarnUtilsA1 {

bool CalcMissingNormals = true;

void ReadMeshGroup(tumbler::TStream&, tumbler::TMeshObjectList&, TQRNGroupsExs&, bool, int32_t) {
    throw tumbler::EReadError("Mesh groups are not read yet");
}

} // namespace UQuarnUtilsA1
