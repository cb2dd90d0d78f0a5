// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <string>

namespace stillwick {

// Base of every error the system throws. description() is the fixed English
// text that alerts, toasts and logs show.
class Error : public std::exception {
public:
    ~Error() override = default;
    virtual QString description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// An error with its own alert title; only this kind raises an alert in the
// capture flows.
class UserFacingError : public Error {
public:
    UserFacingError(QString title, QString message) : m_title(std::move(title)), m_message(std::move(message)) {}
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QString description() const override { return m_message; }

private:
    QString m_title;
    QString m_message;
};

// The text of any failure as the user reads it: an Error's description, a
// standard exception's message, else a fixed sentence.
QString errorText(std::exception_ptr error);

// An error whose text is decided where it is thrown.
class MessageError : public Error {
public:
    explicit MessageError(QString text) : m_text(std::move(text)) {}
    QString description() const override { return m_text; }

private:
    QString m_text;
};

} // namespace stillwick
