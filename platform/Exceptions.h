// SPDX-License-Identifier: MIT
#pragma once
// Exceptions of the platform layer. Every failure the system reports is one of
// these; the text a user sees is Message(), never a class name.

#include <stdexcept>
#include <string>

namespace tumbler {

// Base of every exception the platform, the loader and the programs raise.
class Exception : public std::runtime_error {
  public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

// A failed check of the loader. The text is "%s (%s, line %d)" formed from a
// message, a unit name and a line number (see FormatAssertion).
class EAssertionFailed : public Exception {
  public:
    using Exception::Exception;
};

// The memory a task needed could not be had.
class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// Index outside 0 .. count - 1 of a list.
class EListError : public Exception {
  public:
    using Exception::Exception;
};

// A stream delivered fewer bytes than asked, or a position could not be set.
class EReadError : public Exception {
  public:
    using Exception::Exception;
};

// A file could not be opened ("File not found: ..." and friends).
class EFOpenError : public Exception {
  public:
    using Exception::Exception;
};

// No registered vector-file format handles a file name's extension.
class EInvalidVectorFile : public Exception {
  public:
    using Exception::Exception;
};

// A count or size outside what its type or the data can hold.
class ERangeError : public Exception {
  public:
    using Exception::Exception;
};

// Integer arithmetic on file data that would overflow.
class EIntOverflow : public Exception {
  public:
    using Exception::Exception;
};

// A file that names an image could not be decoded: an unsupported extension,
// data that is not an image of the extension's format, or an image larger
// than the texture loader accepts (kMaxTexturePixels in scene/TextureImage.h).
class EInvalidGraphic : public Exception {
  public:
    using Exception::Exception;
};

// A class-level conversion that is not possible ("Cannot assign a %s to a %s").
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// "%s (%s, line %d)" from Message, UnitName and Line.
std::string FormatAssertion(const std::string& Message, const std::string& UnitName, int Line);

// Raises EAssertionFailed with the text FormatAssertion(Message, UnitName, Line).
[[noreturn]] void RaiseAssertion(const std::string& Message, const std::string& UnitName, int Line);

} // namespace tumbler
