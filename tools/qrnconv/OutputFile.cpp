#include "tools/qrnconv/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qrnconv {

namespace fs = std::filesystem;

namespace {

fs::path FolderOf(const fs::path& Path) {
    const fs::path Parent = Path.parent_path();
    return Parent.empty() ? fs::path(".") : Parent;
}

// ".NAME.XXXXXX" beside Path: hidden, and unique once mkstemp or mkdtemp
// fills in the X's.
std::string TempTemplate(const fs::path& Path) {
    std::string Name = ".";
    Name.append(Path.filename().string()).append(".XXXXXX");
    return (FolderOf(Path) / Name).string();
}

std::runtime_error SystemError(const std::string& What, const fs::path& Path) {
    return std::runtime_error(What + " \"" + Path.string() + "\": " + std::strerror(errno));
}

} // namespace

void WriteFileWhole(const fs::path& Path, const std::vector<uint8_t>& Bytes) {
    std::string Temp = TempTemplate(Path);
    const int Fd = ::mkstemp(Temp.data());
    if (Fd < 0) throw SystemError("cannot create a file in the folder of", Path);
    const auto Fail = [&](const std::string& What) {
        const std::runtime_error E = SystemError(What, Path);
        ::close(Fd);
        ::unlink(Temp.c_str());
        return E;
    };
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) throw Fail("cannot write");
        Done += static_cast<size_t>(N);
    }
    // mkstemp makes the file readable by its owner only; give it the usual
    // permissions of a new file.
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    if (::fchmod(Fd, 0666 & ~Mask) != 0 || ::fsync(Fd) != 0) throw Fail("cannot write");
    if (::close(Fd) != 0) {
        const std::runtime_error E = SystemError("cannot write", Path);
        ::unlink(Temp.c_str());
        throw E;
    }
    if (::rename(Temp.c_str(), Path.c_str()) != 0) {
        const std::runtime_error E = SystemError("cannot write", Path);
        ::unlink(Temp.c_str());
        throw E;
    }
}

TStagingFolder::TStagingFolder(const fs::path& Path) : FTarget(FolderOf(Path)), FFileName(Path.filename()) {
    std::string Temp = TempTemplate(Path);
    if (!::mkdtemp(Temp.data())) throw SystemError("cannot create a folder next to", Path);
    FFolder = Temp;
}

TStagingFolder::~TStagingFolder() {
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
}

std::vector<fs::path> TStagingFolder::Commit() {
    std::vector<fs::path> Names;
    for (const fs::directory_entry& E : fs::directory_iterator(FFolder))
        if (E.path().filename() != FFileName) Names.push_back(E.path().filename());
    if (fs::exists(FFolder / FFileName)) Names.push_back(FFileName);
    for (const fs::path& Name : Names) {
        std::error_code Error;
        fs::rename(FFolder / Name, FTarget / Name, Error);
        if (Error)
            throw std::runtime_error("cannot move \"" + Name.string() + "\" into \"" + FTarget.string() +
                                     "\": " + Error.message());
    }
    return Names;
}

} // namespace qrnconv
