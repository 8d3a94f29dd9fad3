#pragma once
// The error every failing connector-server call raises. The code says what kind of failure
// it was; the message says what exactly, for a person to read.
#include <QString>

#include <stdexcept>
#include <string>

namespace vorn {

class VornError : public std::runtime_error {
public:
    enum Code {
        ServerClosed = 1,    // the server has closed; every call fails from then on
        UnknownPort,         // no open port of this client has that handle
        NoSuchPhone,         // no plugged phone has that IMEI
        PhoneInUse,          // the phone is already open on another port
        BadTraceFile,        // the file is not a trace file this server can read
        FileError,           // a file could not be created, written, read or renamed
        NotATracePort,       // a replay operation on a live port
        NotALivePort,        // sending or recording on a trace-file port
        InvalidArgument,     // a value outside what the operation accepts
    };

    VornError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    VornError(Code code, const char* message) : VornError(code, std::string(message)) {}
    VornError(Code code, const QString& message) : VornError(code, message.toStdString()) {}
    // A message that names a file, and the reason alone, for a text that names the file itself.
    VornError(Code code, const QString& message, const QString& reason) : VornError(code, message)
    {
        reason_ = reason;
    }

    Code code() const { return code_; }
    QString message() const { return QString::fromStdString(what()); }
    // What failed without the name of the file, where the message names one; else the message.
    QString reason() const { return reason_.isNull() ? message() : reason_; }

private:
    Code code_;
    QString reason_;
};

} // namespace vorn
