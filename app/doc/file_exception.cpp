/*
 * Sorts system error numbers into the causes used for document file errors; several numbers share
 * a cause, and an unlisted one becomes generic.
 */
#include "file_exception.h"

#include <cerrno>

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
    // Opening a folder for writing ends here.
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
