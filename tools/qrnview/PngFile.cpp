// SPDX-License-Identifier: MIT
#include "tools/qrnview/PngFile.h"

#include "tools/cli/OutputFile.h"

#include <QBuffer>
#include <QByteArray>

#include <stdexcept>

namespace qrnview {

void WritePngFile(const QImage& Image, const std::string& Out, const std::string& Shown) {
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    // The image is encoded wholly in memory first, so a failed encoding throws before Out is
    // touched.
    if (Image.isNull() || !Image.save(&Buffer, "PNG"))
        throw std::runtime_error("the picture cannot be encoded");
    try {
        // With an empty Shown, the check against writing over the shown file is skipped.
        if (!Shown.empty()) cli::RefuseInputAsOutput(Out, {Shown});
        cli::WriteFileWhole(Out, Bytes.constData(), static_cast<size_t>(Bytes.size()));
    } catch (const cli::EOutputError& E) {
        // Rethrown as std::runtime_error carrying only the reason.
        throw std::runtime_error(E.Reason());
    }
}

} // namespace qrnview
