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

    explicit CFileException(Cause cause = generic, std::string fileName = {}, int osError = 0)
        : m_cause(cause), m_fileName(std::move(fileName)), m_osError(osError) {}
    // The exception of a failed system call: its cause and the errno value.
    static CFileException FromSystemError(int error, std::string fileName) {
        return CFileException(FromErrno(error), std::move(fileName), error);
    }
    // A file whose folder is missing (or no folder): badPath, with the
    // system's reason the folder gives.
    static CFileException MissingFolder(std::string fileName);
    const char* what() const noexcept override { return "file exception"; }

    // The cause for an errno value of a failed open, read or write.
    static Cause FromErrno(int error);

    Cause m_cause;
    std::string m_fileName;
    int m_osError; // the system's errno value, 0 when unknown
};

// An error the user has already been told about: reported with no message.
class CUserException : public std::exception {
public:
    const char* what() const noexcept override { return "user exception"; }
};
