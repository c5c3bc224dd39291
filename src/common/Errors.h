#pragma once
// The general error class. Errors raised below the windows carry a message for the user
// (windows-1251 text); the main window's general handler shows it in a message box.

#include <stdexcept>
#include <string>

namespace qv {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // The text the user is shown (windows-1251): the message itself, unless the error's own
    // message is meant for the developer.
    [[nodiscard]] virtual std::string UserText() const { return what(); }
};

// Raised when a text cannot be converted (a number, the cipher's text form).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Raised when a file cannot be read or written.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

} // namespace qv
