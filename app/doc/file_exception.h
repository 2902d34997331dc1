// The file errors of opening and saving a document, reported by
// CQSlicerDoc::ReportSaveLoadException with the common library's messages.
#pragma once

#include <exception>
#include <string>

class CFileException : public std::exception {
public:
    enum Cause {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(Cause cause = generic, std::string fileName = {})
        : m_cause(cause), m_fileName(std::move(fileName)) {}
    const char* what() const noexcept override { return "file exception"; }

    // The cause for an errno value of a failed open, read or write.
    static Cause FromErrno(int error);

    Cause m_cause;
    std::string m_fileName;
};

// An error the user has already been told about: reported with no message.
class CUserException : public std::exception {
public:
    const char* what() const noexcept override { return "user exception"; }
};
