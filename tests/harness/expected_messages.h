// The messages of the exceptions the library raises, as the harness expects
// them word for word: the one copy of their texts in the harness. They are
// written out here, not read from the library's sources, so that a changed
// message fails the harness until it is changed here too.
#pragma once

#include <string>

namespace rararu_test {
namespace expected {

inline std::string nullParameter(const std::string& parameter, const std::string& function)
{
    return "Parameter '" + parameter + "' is null for " + function;
}
// A pointer parameter whose memory cannot be passed; the cause is one of the three below.
inline std::string refusedParameter(const std::string& parameter, const std::string& cause, const std::string& function)
{
    return "Parameter '" + parameter + "' " + cause + " for " + function;
}
constexpr const char* kOffsetOutside = "has a byte offset outside its memory";
constexpr const char* kOffsetMisaligned = "has a byte offset that is not a multiple of the pointer size";
constexpr const char* kTooSmall = "is too small";

constexpr const char* kArrayTooShort = "Array parameter has insufficient size";
constexpr const char* kNullElement = "Input array contains 'null' elements";
constexpr const char* kNullRow = "Array contains 'null' elements";
constexpr const char* kPointerToNull = "Pointer pointing to NULL value";
constexpr const char* kNoDirectAddress = "Failed to obtain direct buffer address";
constexpr const char* kNeitherDirectNorArray = "Buffer is neither direct nor has an array";
constexpr const char* kNestedTooDeeply = "Pointer arrays nested too deeply (an array that contains itself?)";

// OutOfMemoryError, by what was refused
constexpr const char* kNoBufferReference = "Out of memory while creating buffer reference";
constexpr const char* kNoArrayReference = "Out of memory while creating array reference";
constexpr const char* kNoGlobalReference = "Out of memory while creating global reference for pointer data";
constexpr const char* kNoPointerArray = "Out of memory while initializing pointer array";
constexpr const char* kNoHold = "Out of memory while holding a Java array";

} // namespace expected
} // namespace rararu_test
