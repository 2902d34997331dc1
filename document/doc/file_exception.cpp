/*
 * Turns errno values into the causes of CFileException and finds out why a file's folder cannot be
 * used. Codes without a case of their own become generic.
 */
#include "file_exception.h"

#include <cerrno>
#include <sys/stat.h>

CFileException::Cause CFileException::FromErrno(int error) {
    switch (error) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return accessDenied;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    case EIO:
        return hardIO;
    case ESPIPE:
        return badSeek;
    default:
        return generic;
    }
}

CFileException CFileException::MissingFolder(std::string fileName) {
    const std::size_t slash = fileName.rfind('/');
    // For example, /docs/a.txt gives /docs, /a.txt gives / and a bare name gives the current
    // folder.
    const std::string folder =
        slash == std::string::npos ? std::string(".") : fileName.substr(0, slash ? slash : 1);
    struct stat st {};
    const int error = stat(folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // A folder that turns out to exist leaves error at 0, and ENOENT is recorded instead.
    return CFileException(badPath, std::move(fileName), error ? error : ENOENT);
}
