#pragma once
// The error a procedure "raises": a code, the raising class or module, and a description.
// Codes from -1000 down are the program's own; small positive codes are the classic
// run-time errors (5 invalid argument, 6 overflow, 9 index out of range).
#include <QString>

#include <stdexcept>

class AppError : public std::runtime_error {
public:
    AppError(int code, QString source, QString description)
        : std::runtime_error(description.toStdString()),
          code_(code), source_(std::move(source)), description_(std::move(description)) {}

    int code() const { return code_; }
    const QString& source() const { return source_; }
    const QString& description() const { return description_; }

    // The classic run-time errors that built-in operations fail with.
    static constexpr int InvalidArgument = 5;
    static constexpr int Overflow = 6;
    static constexpr int IndexOutOfRange = 9;

    static AppError overflow(const QString& source) { return {Overflow, source, QStringLiteral("Overflow")}; }
    static AppError invalidArgument(const QString& source)
    {
        return {InvalidArgument, source, QStringLiteral("Invalid procedure call or argument")};
    }
    static AppError indexOutOfRange(const QString& source)
    {
        return {IndexOutOfRange, source, QStringLiteral("Subscript out of range")};
    }

private:
    int code_;
    QString source_;
    QString description_;
};
